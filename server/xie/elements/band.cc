// BandCombine and BandSelect: parsers, preparations and their engines.
#include "xie/elements/band.h"

#include "xie/elements/process.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/xieerrors.h"

namespace {

// Builds, checks and runs two elements that route whole bands from inputs to outputs. The Make
// functions build a definition with a preparation vector, whose checks derive the output formats
// from the sources, and the miAnalyze functions attach the engine vector. The engine then passes
// strips from receptor bands to emitter bands. BandSelect's chosen band is kept in the raw element
// and read again at each stage, so preparation, set-up, activation and reset agree on whether band
// 0's bypass is in use.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD8 SelectedBand(const PEDef* ped) {
    return Raw(ped)[6];
}

bool Constrained(CARD8 dataClass) {
    return dataClass < UNCONSTRAINED;
}

// Input 0 sets the rule for all three: either every source is constrained with a depth of at most
// 16, or every source is unconstrained. Constrained sources may still differ in class and levels,
// since each output band keeps its own input's format.
Bool PrepBandCom(FloDef* flo, PEDef* ped) {
    const PEDef* first = ped->inFlo[0].srcDef;
    if (!first || first->outBands != 1) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    bool constrained = Constrained(first->outFormat[0].dataClass);
    for (CARD8 i = 0; i < 3; i++) {
        InputDef* in = &ped->inFlo[i];
        const PEDef* src = in->srcDef;
        if (!src || src->outBands != 1) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        const FormatRec& f = src->outFormat[0];
        bool ok =
            constrained ? Constrained(f.dataClass) && f.depth <= 16 : f.dataClass == UNCONSTRAINED;
        if (!ok) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->bands = 1;
        in->inFormat[0] = f;
        ped->outFormat[i] = f;
        // Overwrites the band number copied from the source, which numbered its band within its
        // own image.
        ped->outFormat[i].band = i;
    }
    ped->outBands = 3;
    return TRUE;
}

Bool PrepBandSel(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    if (!src || src->outBands != 3 || src->outFormat[0].dataClass >= LUT_DATA) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    CARD8 band = SelectedBand(ped);
    // Refused before the value indexes outFormat below or becomes a shift count in
    // InitializeBandSel.
    if (band > 2) {
        ErrValue(flo, ped, band);
        return FALSE;
    }
    in->bands = 3;
    for (CARD8 b = 0; b < 3; b++)
        in->inFormat[b] = src->outFormat[b];
    ped->outBands = 1;
    ped->outFormat[0] = src->outFormat[band];
    ped->outFormat[0].band = 0;
    return TRUE;
}

Bool CreateBandMover(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 0, FALSE, FALSE);
}

Bool InitializeBandCom(FloDef* flo, PEDef* ped) {
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

int ActivateBandCom(FloDef* flo, PEDef*, PETex* pet) {
    for (CARD8 i = 0; i < 3; i++)
        if (!PassBandStrips(flo, pet, &pet->receptor[i], 0, &pet->emitter[i])) return 0;
    return !FloErrorCode(flo);
}

Bool InitializeBandSel(FloDef* flo, PEDef* ped) {
    Receptor* rcp = &ped->peTex->receptor[0];
    CARD8 band = SelectedBand(ped);
    // Band 0 flows on through the bypass, untouched by this element.
    if (!band) return InitReceptor(flo, ped, rcp, 0, 1, 0, 1);
    // Selecting band 2 gives the receive mask 1 << 2 = 4 and an empty bypass mask.
    return InitReceptor(flo, ped, rcp, 0, 1, static_cast<CARD8>(1u << band), 0) &&
           InitEmitter(flo, ped, 0, -1);
}

int ActivateBandSel(FloDef* flo, PEDef* ped, PETex* pet) {
    CARD8 band = SelectedBand(ped);
    if (!band) return 0;
    return PassBandStrips(flo, pet, &pet->receptor[0], band, &pet->emitter[0]) &&
           !FloErrorCode(flo);
}

Bool ResetBandSel(FloDef* flo, PEDef* ped) {
    // With band 0 selected, InitializeBandSel set up no emitter, so there is nothing of that kind
    // to reset.
    if (SelectedBand(ped)) ResetReceptorsAndEmitter(flo, ped);
    return TRUE;
}

} // namespace

const DIVector pBandComVec = {PrepBandCom, nullptr};
const DIVector pBandSelVec = {PrepBandSel, nullptr};
const EngineVector BandComVec = {CreateBandMover, InitializeBandCom,        ActivateBandCom,
                                 NoFlush,         ResetReceptorsAndEmitter, DestroyEngine};
const EngineVector BandSelVec = {CreateBandMover, InitializeBandSel, ActivateBandSel,
                                 NoFlush,         ResetBandSel,      DestroyEngine};

PEDef* MakeBandCom(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeProcessDef(flo, tag, pe, 3, 3, &pBandComVec);
}

PEDef* MakeBandSel(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeProcessDef(flo, tag, pe, 2, 1, &pBandSelVec);
}

Bool miAnalyzeBandCom(FloDef*, PEDef* ped) {
    ped->ddVec = &BandComVec;
    return TRUE;
}

Bool miAnalyzeBandSel(FloDef*, PEDef* ped) {
    ped->ddVec = &BandSelVec;
    return TRUE;
}
