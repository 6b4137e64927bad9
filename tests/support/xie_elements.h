// Element types of the tests' own for the photoflo graph: a header, an
// input count (16-bit) and that many sources (16-bit), in the client's
// byte order, parsed into a definition of the given class.
#pragma once

#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/request/flo.h"
#include "xie/request/xieerrors.h"

namespace tsupport {

inline PEDef* ParseTestElement(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD8 flags,
                               const DIVector* diVec) {
    const auto* bytes = reinterpret_cast<const CARD8*>(pe);
    std::size_t size = std::size_t{pe->elemLength} * 4;
    bool swap = flo->reqClient->swapped;
    auto get16 = [&](std::size_t at) {
        CARD16 v = LoadAt<CARD16>(bytes + at);
        return swap ? Swap16(v) : v;
    };
    CARD16 n = size >= 6 ? get16(4) : 0;
    if (size < 6 || size < 6 + 2 * std::size_t{n}) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped = MakePEDef(n, size, 8);
    if (!ped) {
        FloError(flo, tag, pe->elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(ped->elemRaw, bytes, size);
    ped->diVec = diVec;
    ped->phototag = tag;
    ped->peFlags |= flags;
    for (CARD16 i = 0; i < n; i++)
        ped->inFlo[i].srcTag = get16(6 + 2 * i);
    return ped;
}

} // namespace tsupport
