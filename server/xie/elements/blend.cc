// Blend: parser, preparation and the four engines.  Integer results are
// truncated and keep the low bits their unit holds; floats past any integer
// saturate first and NaN gives 0, so every result is defined.
#include "xie/elements/blend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"

namespace {

// elemRaw: type, length, src1, src2, alpha, pad, domain offsets, domain,
// band mask, pad, three constants, alphaConst.
constexpr std::size_t kRawBytes = 40;

// The values index BlendVec, so the order here and the order of that array must stay the same.
enum Variant : int { Mono, Dual, MonoAlpha, DualAlpha };

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
CARD16 Src2Tag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 6);
}
CARD16 AlphaTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 8);
}
CARD16 DomainTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 20);
}
CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[22];
}
double Constant(const PEDef* ped, CARD8 b) {
    return ConvertIEEEtoNative(LoadAt<CARD32>(Raw(ped) + 24 + 4 * b));
}
CARD32 AlphaBits(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 36);
}
double AlphaConst(const PEDef* ped) {
    return ConvertIEEEtoNative(AlphaBits(ped));
}
// MakeBlend packs the inputs that are present in the order src1, src2, alpha, domain. Alpha is
// therefore input 1 without a second source and input 2 with one, and a domain is the last input.
// Meaningful only when there is an alpha tag.
int AlphaInput(const PEDef* ped) {
    return 1 + (Src2Tag(ped) != 0);
}
Variant VariantOf(const PEDef* ped) {
    bool dyadic = Src2Tag(ped) != 0;
    if (AlphaTag(ped)) return dyadic ? DualAlpha : MonoAlpha;
    return dyadic ? Dual : Mono;
}
// Drops mask bits beyond the image's bands: mask 7 on a one-band image gives 1. It depends on
// outBands, which PrepBlend sets.
CARD8 Selected(const PEDef* ped) {
    return static_cast<CARD8>(BandMask(ped) & ((1u << ped->outBands) - 1));
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// Checks the inputs and gives the output the formats of src1. The band mask is trimmed by hand
// here because outBands, which Selected relies on, is not set until the end.
Bool PrepBlend(FloDef* flo, PEDef* ped) {
    double alpha = AlphaConst(ped);
    bool byImage = AlphaTag(ped) != 0;
    // With an alpha image the constant is a divisor, so it must be above 0 and may exceed 1, for
    // instance 255 for byte alpha. Without one it is itself the weight and must lie in 0 to 1.
    // Both tests are negated so that NaN fails them.
    if (byImage ? !(alpha > 0.0) : !(alpha >= 0.0 && alpha <= 1.0)) {
        ErrValue(flo, ped, AlphaBits(ped));
        return FALSE;
    }
    InputDef* in = ped->inFlo;
    const PEDef* s1 = in[0].srcDef;
    if (!s1 || !s1->outBands || s1->outBands > 3) return Fail(flo, ped, xieErrNoFloMatch);
    CARD8 bands = s1->outBands;
    CARD8 mask = static_cast<CARD8>(BandMask(ped) & ((1u << bands) - 1));
    for (CARD8 b = 0; b < bands; b++) {
        CARD8 cls = s1->outFormat[b].dataClass;
        if (cls >= LUT_DATA || ((mask & (1u << b)) && cls == BIT_PIXEL))
            return Fail(flo, ped, xieErrNoFloMatch);
    }
    if (Src2Tag(ped)) {
        const PEDef* s2 = in[1].srcDef;
        if (!s2 || s2->outBands != bands) return Fail(flo, ped, xieErrNoFloMatch);
        for (CARD8 b = 0; b < bands; b++) {
            const FormatRec &f1 = s1->outFormat[b], &f2 = s2->outFormat[b];
            // Sources are compared in the selected bands only, and levels only for constrained
            // data.
            if ((mask & (1u << b)) && (f1.dataClass != f2.dataClass ||
                                       (f1.dataClass < UNCONSTRAINED && f1.levels != f2.levels)))
                return Fail(flo, ped, xieErrNoFloMatch);
        }
        in[1].bands = bands;
        std::copy_n(s2->outFormat, bands, in[1].inFormat);
    }
    if (byImage) {
        InputDef* a = &in[AlphaInput(ped)];
        const PEDef* as = a->srcDef;
        // Only one alpha band is ever received: more would leave bands
        // waiting for alpha lines that never come.
        if (!as || as->outBands != 1 || as->outFormat[0].dataClass >= LUT_DATA)
            return Fail(flo, ped, xieErrNoFloMatch);
        a->bands = 1;
        a->inFormat[0] = as->outFormat[0];
    }
    if (CARD16 domain = DomainTag(ped)) {
        InputDef* d = &in[ped->inCnt - 1];
        const PEDef* ds = d->srcDef;
        // Class 0 stands in for a missing source, so the format is not read through a null
        // pointer.
        CARD8 cls = ds ? ds->outFormat[0].dataClass : 0;
        if (!ds || ds->outBands != 1 || (cls != BIT_PIXEL && cls != ROI_DATA)) {
            ErrDomain(flo, ped, domain);
            return FALSE;
        }
        d->bands = 1;
        d->inFormat[0] = ds->outFormat[0];
    }
    in[0].bands = ped->outBands = bands;
    std::copy_n(s1->outFormat, bands, in[0].inFormat);
    std::copy_n(s1->outFormat, bands, ped->outFormat);
    return TRUE;
}

// Engine private area: per band its routine and coefficients.
struct BlendPvt {
    BlendProc action[3];
    // Their meaning depends on the variant. In Mono, k1 scales src1 and k2 is added; in Dual, k1
    // weighs src2 and k2 weighs src1; with alpha, k1 is the reciprocal of the alpha constant.
    float k1[3], k2[3];
};

BlendPvt* Pvt(PETex* pet) {
    return static_cast<BlendPvt*>(pet->private_);
}

template <typename P> float Load(const void* line, CARD32 i) {
    return static_cast<float>(static_cast<const P*>(line)[i]);
}

// Converting an out-of-range float straight to a narrow integer is undefined, so the value passes
// through 64 bits first. In a byte, 300 is stored as 44 and -1 as 255.
template <typename P> void Store(void* line, CARD32 i, float v) {
    if constexpr (std::is_same_v<P, float>)
        static_cast<P*>(line)[i] = v;
    else
        static_cast<P*>(line)[i] = static_cast<P>(ClampToInteger<std::int64_t>(v));
}

// With alpha 0.25 and constant 100, k1 is 0.75 and k2 is 25, so a pixel of 200 becomes 150 + 25 =
// 175.
template <typename P>
void MonoBlend(CARD32 x, CARD32 n, const void* s1, const void*, const void*, void* d, float k1,
               float k2) {
    for (CARD32 i = x; i < x + n; i++)
        Store<P>(d, i, k1 * Load<P>(s1, i) + k2);
}

template <typename P>
void DualBlend(CARD32 x, CARD32 n, const void* s1, const void* s2, const void*, void* d, float k1,
               float k2) {
    for (CARD32 i = x; i < x + n; i++)
        Store<P>(d, i, k1 * Load<P>(s2, i) + k2 * Load<P>(s1, i));
}

// f is 1 / alphaConst and k2 is the constant divided by alphaConst. With alphaConst 4, constant
// 100 and an alpha pixel of 1, src1 weighs 0.75 and av * k2 adds 25, the same mix as Mono with
// alpha 0.25.
template <typename P, typename A>
void MonoAlphaBlend(CARD32 x, CARD32 n, const void* s1, const void*, const void* a, void* d,
                    float f, float k2) {
    for (CARD32 i = x; i < x + n; i++) {
        float av = Load<A>(a, i);
        Store<P>(d, i, (1.0f - av * f) * Load<P>(s1, i) + av * k2);
    }
}

// The scaled alpha weighs src2 and the remainder src1, so alpha 0 leaves src1 as it was. The last
// coefficient is not used.
template <typename P, typename A>
void DualAlphaBlend(CARD32 x, CARD32 n, const void* s1, const void* s2, const void* a, void* d,
                    float f, float) {
    for (CARD32 i = x; i < x + n; i++) {
        float fa = f * Load<A>(a, i);
        Store<P>(d, i, fa * Load<P>(s2, i) + (1.0f - fa) * Load<P>(s1, i));
    }
}

template <typename P> BlendProc WithAlpha(bool dyadic, CARD8 alphaClass) {
    switch (alphaClass) {
    case BYTE_PIXEL:
        return dyadic ? DualAlphaBlend<P, CARD8> : MonoAlphaBlend<P, CARD8>;
    case PAIR_PIXEL:
        return dyadic ? DualAlphaBlend<P, CARD16> : MonoAlphaBlend<P, CARD16>;
    case QUAD_PIXEL:
        return dyadic ? DualAlphaBlend<P, CARD32> : MonoAlphaBlend<P, CARD32>;
    // PrepBlend lets a bit-class alpha band through, but no routine reads it; the null makes
    // InitializeBlend report that there is no implementation.
    default:
        return nullptr;
    }
}

template <typename P> BlendProc Routine(bool dyadic, CARD8 alphaClass) {
    // Class 0 is how InitializeBlend says that there is no alpha image.
    if (alphaClass) return WithAlpha<P>(dyadic, alphaClass);
    return dyadic ? DualBlend<P> : MonoBlend<P>;
}

Bool CreateBlend(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(BlendPvt), TRUE, FALSE);
}

template <Variant V> Bool InitializeBlend(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    BlendPvt* p = Pvt(pet);
    InputDef* in = ped->inFlo;
    CARD8 all = static_cast<CARD8>((1u << ped->outBands) - 1);
    CARD8 mask = Selected(ped);
    // Bands 1 and 2, if selected, need their own copy of the single alpha or domain band; band 0
    // uses the original. Mask 5 on three bands gives copies 4. One-band images need none.
    CARD8 copies = ped->outBands == 3 ? static_cast<CARD8>(mask & 6) : 0;
    CARD16 domain = DomainTag(ped);
    constexpr bool alpha = V == MonoAlpha || V == DualAlpha;
    constexpr bool dyadic = V == Dual || V == DualAlpha;
    Receptor* rcp = pet->receptor;
    // An earlier run may have stopped keeping the inputs in step.
    pet->syncInputs = TRUE;
    // One domain or alpha band serves every selected band.
    if (domain && copies) {
        rcp[ped->inCnt - 1].band[0].replicateMask = copies;
        in[ped->inCnt - 1].bands = 3;
    }
    if (alpha) rcp[AlphaInput(ped)].band[0].replicateMask = copies;
    // Selected bands are received and the remaining ones bypass the element: mask 5 of three bands
    // receives 5 and bypasses 2. The replicate masks are set before the receptors are initialized.
    // src2 has no bypass, since its unselected bands are not part of the result.
    if (!InitReceptor(flo, ped, &rcp[0], 0, 1, mask, static_cast<CARD8>(~mask & all)) ||
        (dyadic && !InitReceptor(flo, ped, &rcp[1], 0, 1, mask, 0)) ||
        (alpha && !InitReceptor(flo, ped, &rcp[AlphaInput(ped)], 0, 1, 1, 0)) ||
        !InitProcDomain(flo, ped, domain, static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 12)),
                        static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 16))) ||
        !InitEmitter(flo, ped, 0, 0))
        return FALSE;
    double a = AlphaConst(ped);
    CARD8 alphaClass = alpha ? in[AlphaInput(ped)].inFormat[0].dataClass : 0;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        p->action[b] = ChooseBlend(dyadic, in[0].inFormat[b].dataClass, alphaClass);
        if (!p->action[b]) return Fail(flo, ped, xieErrNoFloImplementation);
        double c = dyadic ? 0.0 : Constant(ped, b);
        // The divisions are reached only with an alpha image, for which PrepBlend has ensured that
        // the constant is above 0.
        double k1 = V == Mono ? 1.0 - a : V == Dual ? a : 1.0 / a;
        double k2 = V == Mono ? c * a : V == Dual ? 1.0 - a : c / a;
        p->k1[b] = static_cast<float>(k1);
        p->k2[b] = static_cast<float>(k2);
    }
    return TRUE;
}

// The current line of an input band, or null for an input not present.
CARD8* Line(FloDef* flo, PETex* pet, Band* band, bool next) {
    if (!band) return nullptr;
    return next ? NextSrcLine(flo, pet, band) : SrcLine(flo, pet, band);
}

// Tells a finished source from one that is merely waiting for more strips: both give a null line,
// but only the finished one is final. An input that is not present never counts as ended.
bool Ended(const Band* band, const CARD8* line) {
    return band && !line && band->final;
}

// Blends as many lines of one band as all its inputs can supply, then decides whether the band is
// finished, goes on with src1 alone, or waits for more data.
template <Variant V> void BlendBand(FloDef* flo, PEDef* ped, PETex* pet, CARD8 b) {
    constexpr bool alpha = V == MonoAlpha || V == DualAlpha;
    constexpr bool dyadic = V == Dual || V == DualAlpha;
    BlendPvt* p = Pvt(pet);
    Band* s1 = &pet->receptor[0].band[b];
    Band* s2 = dyadic ? &pet->receptor[1].band[b] : nullptr;
    // For three-band images the alpha band was replicated, so each band reads its own copy at its
    // own pace; otherwise there is just band 0.
    Band* a = alpha ? &pet->receptor[AlphaInput(ped)].band[ped->outBands == 3 ? b : 0] : nullptr;
    Band* out = &pet->emitter[b];
    CARD32 width = out->format->width;
    // Blending stops at the narrowest input; to the right of it the output keeps src1's pixels.
    if (s2) width = std::min(width, s2->format->width);
    if (a) width = std::min(width, a->format->width);
    CARD8* l1 = Line(flo, pet, s1, false);
    CARD8* l2 = Line(flo, pet, s2, false);
    CARD8* la = Line(flo, pet, a, false);
    auto present = [&] { return l1 && (!s2 || l2) && (!a || la); };
    CARD8* dst = present() ? DstLine(flo, pet, out) : nullptr;
    while (!FloErrorCode(flo) && present() && dst) {
        if (!pet->syncDomain(flo, ped, out, TRUE)) break;
        // Copying the whole src1 line first gives the pixels outside the domain and beyond the
        // common width their final value. The copy is skipped when source and destination share
        // the line, which memcpy must not be given.
        if (l1 != dst) std::memcpy(dst, l1, std::min(out->unitBytes, s1->unitBytes));
        std::uint64_t x = 0;
        // Positive runs lie inside the domain, negative ones are skipped and zero ends the line.
        // Runs of -10, 20 and -70 blend pixels 10 to 29.
        for (INT32 run; (run = pet->getRun(flo, pet, out)) != 0;) {
            // Negated in 64 bits, because the lowest INT32 has no positive counterpart in 32 bits.
            std::uint64_t n = run < 0 ? std::uint64_t(-std::int64_t{run}) : std::uint64_t(run);
            // Runs may reach past the common width. This test also keeps width - x from wrapping
            // below zero.
            if (run > 0 && x < width) {
                auto count = static_cast<CARD32>(std::min<std::uint64_t>(n, width - x));
                p->action[b](static_cast<CARD32>(x), count, l1, l2, la, dst, p->k1[b], p->k2[b]);
            }
            x += n;
        }
        l1 = Line(flo, pet, s1, true);
        l2 = Line(flo, pet, s2, true);
        la = Line(flo, pet, a, true);
        dst = NextDstLine(flo, pet, out);
    }
    if (FloErrorCode(flo)) return;
    auto release = [&](Band* band) {
        if (band) flo->stripVec->free_data(flo, pet, band);
    };
    if (Ended(s1, l1)) {
        // The rest of the other source is not needed.
        if (s2) flo->stripVec->disable_src(flo, pet, s2, TRUE);
        release(s1);
    } else if (Ended(s2, l2) || Ended(a, la)) {
        // The rest of src1 goes on unchanged.
        pet->syncInputs = FALSE;
        if (s2 && l2) flo->stripVec->disable_src(flo, pet, s2, TRUE);
        release(a);
        flo->stripVec->bypass_src(flo, pet, s1);
        // Leaves before the final put_data, because src1's remaining lines now travel through the
        // bypass instead of this loop.
        return;
    } else {
        // No source has ended, so the band is only short of data; the lines already used are
        // released and a later activation resumes.
        release(s1);
        release(s2);
        release(a);
    }
    if (out->curUnit >= out->format->height) flo->stripVec->put_data(flo, pet, out);
}

template <Variant V> int ActivateBlend(FloDef* flo, PEDef* ped, PETex* pet) {
    // Limits the work to bands that are both scheduled and selected; the others have no receptor
    // data to blend here.
    CARD8 mask = static_cast<CARD8>(pet->scheduledBands & Selected(ped));
    for (CARD8 b = 0; b < ped->outBands && b < 3 && !FloErrorCode(flo); b++)
        if (mask & (1u << b)) BlendBand<V>(flo, ped, pet, b);
    return !FloErrorCode(flo);
}

Bool ResetBlend(FloDef* flo, PEDef* ped) {
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

template <Variant V> constexpr EngineVector Engine() {
    return {CreateBlend, InitializeBlend<V>, ActivateBlend<V>, NoFlush, ResetBlend, DestroyEngine};
}

} // namespace

// Picks the template instance by pixel class first and alpha class second. Null means that no
// routine exists for the pair, and the caller must check for it.
BlendProc ChooseBlend(bool dyadic, CARD8 pixelClass, CARD8 alphaClass) {
    switch (pixelClass) {
    case BYTE_PIXEL:
        return Routine<CARD8>(dyadic, alphaClass);
    case PAIR_PIXEL:
        return Routine<CARD16>(dyadic, alphaClass);
    case QUAD_PIXEL:
        return Routine<CARD32>(dyadic, alphaClass);
    case UNCONSTRAINED:
        return Routine<float>(dyadic, alphaClass);
    default:
        return nullptr;
    }
}

const DIVector pBlendVec = {PrepBlend, nullptr};
const EngineVector BlendVec[4] = {Engine<Mono>(), Engine<Dual>(), Engine<MonoAlpha>(),
                                  Engine<DualAlpha>()};

PEDef* MakeBlend(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength != kRawBytes / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    const auto* raw = reinterpret_cast<const CARD8*>(pe);
    bool swap = flo->reqClient && flo->reqClient->swapped;
    // The tags are needed before the definition exists, to count its inputs, so they are read from
    // the client's request and swapped here when its byte order differs.
    auto tagAt = [&](int at) {
        CARD16 v = LoadAt<CARD16>(raw + at);
        return swap ? Swap16(v) : v;
    };
    CARD16 src1 = tagAt(4), src2 = tagAt(6), alpha = tagAt(8), domain = tagAt(20);
    if (!src1) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        return nullptr;
    }
    std::size_t inputs = 1 + (src2 != 0) + (alpha != 0) + (domain != 0);
    PEDef* ped = MakeClientDef(flo, tag, pe, inputs, kRawBytes, 0, PE_PROCESS, &pBlendVec,
                               {4, 6, 8, 20}, {12, 16, 24, 28, 32, 36});
    if (!ped) return nullptr;
    // Packs the tags without gaps. AlphaInput and the use of inCnt - 1 for the domain both rest on
    // this order.
    std::size_t i = 0;
    for (CARD16 src : {src1, src2, alpha, domain})
        if (src) ped->inFlo[i++].srcTag = src;
    return ped;
}

Bool miAnalyzeBlend(FloDef*, PEDef* ped) {
    ped->ddVec = &BlendVec[VariantOf(ped)];
    return TRUE;
}
