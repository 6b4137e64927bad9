// Constrain (parser, preparation and the HARD-CLIP engine) and the
// Unconstrain element's parser and preparation.
#include "xie/elements/constrain.h"

#include <cstdint>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/engines/engineslots.h"
#include "xie/request/flomanager.h"
#include "xie/request/technq.h"
#include "xie/request/xieerrors.h"
#include "xie/runtime/stripmgr.h"

namespace {

Bool PrepUnconstrain(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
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

constexpr std::size_t kConstrainHeader = 24;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD16 TechniqueNumber(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 20);
}

CARD16 ParameterWords(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 22);
}

Bool PrepPConstrain(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
    CARD32 most = bands == 3 ? 65536 : 16777216;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        if (f.dataClass >= LUT_DATA) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
        in->inFormat[b] = f;
        FormatRec& o = ped->outFormat[b];
        o = FormatRec{};
        o.band = f.band;
        o.interleave = f.interleave;
        o.width = f.width;
        o.height = f.height;
    }
    for (CARD8 b = 0; b < bands; b++) {
        CARD32 levels = LoadAt<CARD32>(Raw(ped) + 8 + 4 * b);
        if (levels > most) {
            ErrValue(flo, ped, levels);
            return FALSE;
        }
        ped->outFormat[b].levels = levels;
    }
    if (!UpdateFormatfromLevels(ped)) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupConstrain, TechniqueNumber(ped), ParameterWords(ped));
        return FALSE;
    }
    return TRUE;
}

// One band's HARD-CLIP: its line routine, or none to pass the strips.
struct ConstrainBand;
using ConstrainProc = void (*)(const void* src, void* dst, const ConstrainBand* cb, CARD32 width);
struct ConstrainBand {
    ConstrainProc action;
    CARD32 clip; // the destination's levels - 1
    float fclip; // the same for float sources
};

ConstrainBand* Bands(PETex* pet) {
    return static_cast<ConstrainBand*>(pet->private_);
}

// Integers into integers: min(v, L - 1), compared unsigned.
template <typename S, typename D>
void HCa(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const S* s = static_cast<const S*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++) {
        CARD32 v = s[x];
        d[x] = static_cast<D>(v < cb->clip ? v : cb->clip);
    }
}

// Floats into integers: clamped into 0 .. L - 1, truncated; NaN gives 0.
template <typename D> void HCf(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const float* s = static_cast<const float*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++) {
        float v = s[x];
        d[x] = !(v > 0.0f) ? 0 : v >= cb->fclip ? static_cast<D>(cb->clip) : static_cast<D>(v);
    }
}

// One bit per pixel, least significant first in 32-bit words, the rest of
// the last word clear.
template <typename Set> void WriteBits(void* dst, CARD32 width, Set set) {
    auto* words = static_cast<CARD32*>(dst);
    for (CARD32 w = 0; w < (width + 31) / 32; w++) {
        CARD32 bits = 0;
        for (CARD32 k = 0; k < 32 && w * 32 + k < width; k++)
            if (set(w * 32 + k)) bits |= 1u << k;
        words[w] = bits;
    }
}

template <typename S> void HCb(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const S* s = static_cast<const S*>(src);
    WriteBits(dst, width, [s](CARD32 x) { return s[x] != 0; });
}

void HCfb(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const float* s = static_cast<const float*>(src);
    WriteBits(dst, width, [s](CARD32 x) { return s[x] >= 1.0f; });
}

// Bits into integers: 0 or 1.
template <typename D> void HCbit(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const auto* words = static_cast<const CARD32*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++)
        d[x] = static_cast<D>((words[x >> 5] >> (x & 31)) & 1u);
}

// Class index: 0 unconstrained, 1 bit, 2 byte, 3 pair, 4 quad.
int ClassIndex(CARD8 dataClass) {
    return dataClass == UNCONSTRAINED ? 0 : dataClass <= QUAD_PIXEL ? dataClass : -1;
}

template <typename D> ConstrainProc FromAny(int source) {
    switch (source) {
    case 0:
        return HCf<D>;
    case 1:
        return HCbit<D>;
    case 2:
        return HCa<CARD8, D>;
    case 3:
        return HCa<CARD16, D>;
    default:
        return HCa<CARD32, D>;
    }
}

// The band's routine: none where every source value already fits.
ConstrainProc ChooseHardClip(const FormatRec& s, const FormatRec& d, ConstrainBand* cb) {
    int si = ClassIndex(s.dataClass), di = ClassIndex(d.dataClass);
    cb->clip = d.levels - 1;
    cb->fclip = static_cast<float>(cb->clip);
    std::uint64_t srcTop = (s.levels ? std::uint64_t{s.levels} : std::uint64_t{1} << 32) - 1;
    if (si == di && srcTop <= cb->clip) return nullptr;
    switch (di) {
    case 1:
        return si == 0 ? HCfb : si == 2 ? HCb<CARD8> : si == 3 ? HCb<CARD16> : HCb<CARD32>;
    case 2:
        return FromAny<CARD8>(si);
    case 3:
        return FromAny<CARD16>(si);
    default:
        return FromAny<CARD32>(si);
    }
}

Bool CreateConstrain(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(ConstrainBand), FALSE, FALSE);
}

Bool InitializeConstrain(FloDef* flo, PEDef* ped) {
    if (!InitReceptors(flo, ped, 0, 1) || !InitEmitter(flo, ped, 0, -1)) return FALSE;
    PETex* pet = ped->peTex;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        ConstrainBand* cb = &Bands(pet)[b];
        cb->action = ChooseHardClip(ped->inFlo[0].inFormat[b], ped->outFormat[b], cb);
    }
    return TRUE;
}

int ActivateConstrain(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        ConstrainBand* cb = &Bands(pet)[b];
        Band* in = &rcp->band[b];
        Band* out = &pet->emitter[b];
        if (!cb->action) {
            if (!PassBandStrips(flo, pet, rcp, b, out)) return 0;
            continue;
        }
        CARD32 width = in->format->width;
        RunLines(flo, pet, in, out,
                 [&](CARD8* src, CARD8* dst) { cb->action(src, dst, cb, width); });
    }
    return !FloErrorCode(flo);
}

} // namespace

const DIVector pUnconstrainVec = {PrepUnconstrain, nullptr};

PEDef* MakeUnconstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeProcessDef(flo, tag, pe, 2, 1, &pUnconstrainVec);
}

const DIVector pConstrainVec = {PrepPConstrain, nullptr};
const EngineVector ConstrainVec = {CreateConstrain, InitializeConstrain,      ActivateConstrain,
                                   NoFlush,         ResetReceptorsAndEmitter, DestroyEngine};

Bool CopyPConstrainStandard(FloDef*, PEDef*, pointer, pointer, CARD16 length) {
    return length == 0;
}

Bool PrepPConstrainStandard(FloDef*, PEDef*, pointer) {
    return TRUE;
}

PEDef* MakeConstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    const auto* body = reinterpret_cast<const CARD8*>(pe);
    CARD16 words = pe->elemLength > 5 ? LoadAt<CARD16>(body + 22) : 0;
    if (pe->elemLength > 5 && flo->reqClient && flo->reqClient->swapped) words = Swap16(words);
    if (pe->elemLength <= 5 || pe->elemLength < 6u + words) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, 0, PE_PROCESS,
                               &pConstrainVec, {4, 20, 22}, {8, 12, 16});
    if (!ped) return nullptr;
    CARD16 src = LoadAt<CARD16>(Raw(ped) + 4);
    if (!src) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        FreePEDef(ped);
        return nullptr;
    }
    ped->inFlo[0].srcTag = src;
    // A refused technique is recorded; the definition goes with the flo.
    CopyTechnique(flo, ped, pe, kConstrainHeader, xieGroupConstrain, 20);
    return ped;
}

Bool miAnalyzeConstrain(FloDef* flo, PEDef* ped) {
    CARD16 number = TechniqueNumber(ped);
    if (number != xieTecClipScale && number != xieTecHardClip) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    ped->ddVec = &ConstrainVec;
    return TRUE;
}
