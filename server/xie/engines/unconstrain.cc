// Unconstrain: constrained lines cast to single precision, band by band.
#include "xie/engines/unconstrain.h"

#include "xie/engines/engineslots.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"

// Casts every pixel to the float of the same number, with no scaling. InitializeUnconstrain picks
// one cast per band from the pixel class and keeps it in the element's private area;
// ActivateUnconstrain then hands that cast to RunLines for each band. Activation therefore relies
// on an earlier successful initialization, because it calls the stored pointer without testing it.
void CastBit(const void* src, float* dst, CARD32 count) {
    const auto* words = static_cast<const CARD32*>(src);
    CARD32 whole = count >> 5;
    for (CARD32 w = 0; w < whole; w++) {
        CARD32 bits = words[w];
        for (int k = 0; k < 32; k++)
            *dst++ = static_cast<float>((bits >> k) & 1u);
    }
    // The last word is read only when count is not a multiple of 32: 70 pixels take two whole
    // words, then the low 6 bits of words[2].
    if (CARD32 rest = count & 31) {
        CARD32 bits = words[whole];
        for (CARD32 k = 0; k < rest; k++)
            *dst++ = static_cast<float>((bits >> k) & 1u);
    }
}

namespace {

// CARD8 and CARD16 values are exact in a float; a CARD32 above 2^24 is rounded to a nearby one, so
// 16777217 becomes 16777216.
template <typename T> void CastUnits(const void* src, float* dst, CARD32 count) {
    const T* s = static_cast<const T*>(src);
    for (CARD32 x = 0; x < count; x++)
        dst[x] = static_cast<float>(s[x]);
}

// Per band, the cast of its class, or none.
struct UnconstrainPvt {
    CastProc action[3];
};

UnconstrainPvt* Pvt(PETex* pet) {
    return static_cast<UnconstrainPvt*>(pet->private_);
}

Bool CreateUnconstrain(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(UnconstrainPvt), FALSE, FALSE);
}

CastProc CastOf(const FormatRec& f) {
    switch (f.dataClass) {
    case BIT_PIXEL:
        // The level count matters for bit pixels alone; the other classes are chosen by storage
        // width.
        return f.levels == 1 ? CastNothing : CastBit;
    case BYTE_PIXEL:
        return CastByte;
    case PAIR_PIXEL:
        return CastPair;
    case QUAD_PIXEL:
        return CastQuad;
    default:
        return nullptr;
    }
}

Bool InitializeUnconstrain(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    if (!InitReceptors(flo, ped, 0, 1) || !InitEmitter(flo, ped, 0, -1)) return FALSE;
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        Pvt(pet)->action[b] = CastOf(ped->inFlo[0].inFormat[b]);
        // A class without a cast ends here with an error on the flo, before activation could call
        // a null pointer.
        if (!Pvt(pet)->action[b]) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
    }
    return TRUE;
}

int ActivateUnconstrain(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        Band* in = &rcp->band[b];
        Band* out = &pet->emitter[b];
        CastProc cast = Pvt(pet)->action[b];
        CARD32 width = in->format->width;
        RunLines(flo, pet, in, out,
                 [&](CARD8* src, CARD8* dst) { cast(src, reinterpret_cast<float*>(dst), width); });
    }
    // An error that RunLines leaves on the flo is what makes the activation fail.
    return !FloErrorCode(flo);
}

} // namespace

void CastByte(const void* src, float* dst, CARD32 count) {
    CastUnits<CARD8>(src, dst, count);
}

void CastPair(const void* src, float* dst, CARD32 count) {
    CastUnits<CARD16>(src, dst, count);
}

void CastQuad(const void* src, float* dst, CARD32 count) {
    CastUnits<CARD32>(src, dst, count);
}

void CastNothing(const void*, float* dst, CARD32 count) {
    for (CARD32 x = 0; x < count; x++)
        dst[x] = 0.0f;
}

const EngineVector UnconstrainVec = {CreateUnconstrain,        InitializeUnconstrain,
                                     ActivateUnconstrain,      NoFlush,
                                     ResetReceptorsAndEmitter, DestroyEngine};

Bool miAnalyzeUnconstrain(FloDef*, PEDef* ped) {
    ped->ddVec = &UnconstrainVec;
    return TRUE;
}
