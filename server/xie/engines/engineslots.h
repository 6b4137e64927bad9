// Engine slots and band steps that many elements' engines share.
#pragma once

#include "xie/request/flomanager.h"
#include "xie/request/texstruct.h"
#include "xie/request/xiemalloc.h"
#include "xie/runtime/strips.h"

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
