// Engine slots and band steps that many elements' engines share.
#pragma once

#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/texstruct.h"
#include "xie/runtime/xiemalloc.h"

inline Bool DestroyEngine(FloDef*, PEDef* ped) {
    ped->peTex = static_cast<PETex*>(XieFree(ped->peTex));
    ped->ddVec = nullptr;
    return TRUE;
}

inline Bool NoFlush(FloDef*, PEDef*) {
    return TRUE;
}

inline Bool ResetReceptorsAndEmitter(FloDef*, PEDef* ped) {
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

// Consumes every unit the input band holds and releases it.
inline void ConsumeAll(FloDef* flo, PETex* pet, Band* in) {
    in->curUnit = in->keptEnd;
    flo->stripVec->free_data(flo, pet, in);
}

// Ends an output band whose data is all made: its last strip is final and
// everything goes on.
inline void FinishOutput(FloDef* flo, PETex* pet, Band* out) {
    if (Strip* last = ListLast(&out->strips)) last->final = 1;
    out->final = 1;
    out->curUnit = out->keptEnd;
    out->curData = nullptr;
    flo->stripVec->put_data(flo, pet, out);
    if (ListEmpty(&out->strips)) flo->stripVec->disable_dst(flo, pet, out);
}

// Runs line(source, output) over every line both bands have now, then
// releases the consumed input and ends the output once its last line is
// made.
template <typename Line> void RunLines(FloDef* flo, PETex* pet, Band* in, Band* out, Line line) {
    CARD8* src = SrcLine(flo, pet, in);
    CARD8* dst = src ? DstLine(flo, pet, out) : nullptr;
    while (src && dst && !FloErrorCode(flo)) {
        line(src, dst);
        // Both advance, so that they stay on the same line.
        src = NextSrcLine(flo, pet, in);
        dst = NextDstLine(flo, pet, out);
    }
    flo->stripVec->free_data(flo, pet, in);
    if (!FloErrorCode(flo) && out->curUnit >= out->format->height &&
        (pet->emitting & (1u << out->bandNumber)))
        FinishOutput(flo, pet, out);
}
