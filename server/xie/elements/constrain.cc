// The Unconstrain element's parser and preparation.
#include "xie/elements/constrain.h"

#include <cstdint>

#include "xie/elements/process.h"
#include "xie/request/xieerrors.h"

namespace {

Bool PrepUnconstrain(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = src ? src->outBands : 0;
    if (!bands || bands > 3) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    in->bands = ped->outBands = bands;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        std::uint64_t pitch = std::uint64_t{f.width} * 32;
        // A line of floats must be addressable in bits.
        if (f.dataClass >= LUT_DATA || pitch > UINT32_MAX) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = f;
        FormatRec& o = ped->outFormat[b];
        o = f;
        o.dataClass = UNCONSTRAINED;
        o.depth = 32;
        o.levels = 0;
        o.stride = 32;
        o.pitch = static_cast<CARD32>(pitch);
    }
    return TRUE;
}

} // namespace

const DIVector pUnconstrainVec = {PrepUnconstrain, nullptr};

PEDef* MakeUnconstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeProcessDef(flo, tag, pe, 2, 1, &pUnconstrainVec);
}
