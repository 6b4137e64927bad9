// An element's definition record: made with its inputs, freed with its
// strips and private parts.
#include <cstring>

#include "core/swap/swap.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/xiemalloc.h"

// The record and its InputDef array share one block, while the raw element and the private part
// are blocks of their own.
PEDef* MakePEDef(std::size_t inputs, std::size_t rawSize, std::size_t pvtSize) {
    if (inputs > 0xffff) return nullptr;
    auto* ped = static_cast<PEDef*>(XieCalloc(sizeof(PEDef) + inputs * sizeof(InputDef)));
    if (!ped) return nullptr;
    ped->elemRaw = static_cast<xieTypElement*>(rawSize ? XieCalloc(rawSize) : nullptr);
    ped->elemPvt = pvtSize ? XieCalloc(pvtSize) : nullptr;
    // A size of 0 leaves its pointer null without being an error. The private size must also fit
    // the 32-bit word it is stored in below.
    if ((rawSize && !ped->elemRaw) || (pvtSize && !ped->elemPvt) || pvtSize > 0xffffffffu) {
        FreePEDef(ped);
        return nullptr;
    }
    if (ped->elemPvt) StoreAt<CARD32>(ped->elemPvt, static_cast<CARD32>(pvtSize));
    ped->peFlags = PE_MODIFIED;
    for (int b = 0; b < 3; b++) {
        ListInit(&ped->outStrips[b]);
        ped->outFormat[b].band = static_cast<CARD8>(b);
    }
    // The inputs start right behind the record, so they go with it and are never freed by
    // themselves.
    ped->inFlo = reinterpret_cast<InputDef*>(ped + 1);
    ped->inCnt = static_cast<CARD16>(inputs);
    for (std::size_t i = 0; i < inputs; i++) {
        ped->inFlo[i].index = static_cast<CARD8>(i);
        for (int b = 0; b < 3; b++)
            ped->inFlo[i].inFormat[b].band = static_cast<CARD8>(b);
    }
    return ped;
}

// The null result lets a caller clear its pointer in the same statement.
PEDef* FreePEDef(PEDef* ped) {
    if (!ped) return nullptr;
    for (StripLst& list : ped->outStrips)
        if (!ListEmpty(&list)) FreeStrips(&list);
    XieFree(ped->elemRaw);
    XieFree(ped->elemPvt);
    XieFree(ped->techPvt);
    XieFree(ped);
    return nullptr;
}
