// Constrain (parser, preparation and the HARD-CLIP engine) and the
// Unconstrain element's parser and preparation.
#include "xie/elements/constrain.h"

#include <cstdint>
#include <type_traits>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/elements/technq.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Describes a source's bands as 32-bit floats for one element, and clips or scales them into
// integers of stated levels for the other. A parser builds the definition and copies the
// technique's parameters, preparation fixes the output formats and checks the parameters against
// them, and miAnalyzeConstrain attaches the engine. Initialization picks a line routine per band
// from the source class, the destination class and the technique, and keeps its constants in a
// ConstrainBand. Activation runs that routine over the lines, or passes the strips on untouched
// where there is none. Order matters: the parameter checks and the choice of routine read levels
// and classes that preparation has filled in.
Bool PrepUnconstrain(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        // The product is formed in 64 bits so that the test below sees the true size: a width of
        // 134217728 gives 4294967296, one more than the 32-bit pitch can hold.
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

// Bytes before the technique's parameters; the last header field, at offset 22, counts the
// parameter words.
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
    // The larger ceiling keeps the top value, 16777215, exact in a float, so fclip in
    // ChooseHardClip loses nothing, and it lets 16777215 << 6 fit the fixed point of ScaleInto.
    CARD32 most = bands == 3 ? 65536 : 16777216;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        if (f.dataClass >= LUT_DATA) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
        in->inFormat[b] = f;
        FormatRec& o = ped->outFormat[b];
        // The record starts empty rather than as a copy of the source's, so that no class, depth
        // or pitch of the source survives; those have to follow from the levels set below.
        o = FormatRec{};
        o.band = f.band;
        o.interleave = f.interleave;
        o.width = f.width;
        o.height = f.height;
    }
    for (CARD8 b = 0; b < bands; b++) {
        // The levels are three words from offset 8, so band 2 is read at offset 16 and a one-band
        // element uses just the first.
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
    // The levels must be in place by now, since CLIP-SCALE's check compares its output bounds with
    // them. A check that recorded an error of its own keeps it; the Technique error is raised when
    // none stands.
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupConstrain, TechniqueNumber(ped), ParameterWords(ped));
        return FALSE;
    }
    return TRUE;
}

// CLIP-SCALE's parameters in host order: input bounds as doubles, output
// bounds as integers.
struct ClipScalePvt {
    double inLow[3], inHigh[3];
    CARD32 outLow[3], outHigh[3];
};

// One band's routine (none to pass the strips) and what it needs.
struct ConstrainBand;
using ConstrainProc = void (*)(const void* src, void* dst, const ConstrainBand* cb, CARD32 width);
// Filled by InitializeConstrain and only read while lines run. HARD-CLIP sets clip and fclip;
// CLIP-SCALE sets the output bounds and the float input bounds, then the further fields its chosen
// routine reads.
struct ConstrainBand {
    ConstrainProc action;
    CARD32 clip; // HARD-CLIP: the destination's levels - 1
    float fclip; // the same for float sources
    // CLIP-SCALE: input bounds, output bounds, slope and offset (fixed
    // point with shift bits for integer sources).
    CARD32 loI, hiI;
    float lo, hi;
    CARD32 oL, oH;
    CARD32 k, b;
    int shift;
    float slope, offset;
    CARD32 threshold; // bit destinations
    float fthreshold;
    CARD32 out0, out1; // bit sources
};

// CreateConstrain sizes the private area for three of these, which is why the loops over bands
// also stop at 3.
ConstrainBand* Bands(PETex* pet) {
    return static_cast<ConstrainBand*>(pet->private_);
}

// Integers into integers: min(v, L - 1), compared unsigned.
template <typename S, typename D>
void HCa(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const S* s = static_cast<const S*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++) {
        // Widening first makes this a comparison of CARD32 values whatever the source unit. With
        // 16 levels clip is 15, so 200 becomes 15 and 9 stays 9.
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
        // The negated test catches NaN along with zero and negatives. The upper test must come
        // before the cast, because converting a float beyond the integer's range is undefined.
        // With 256 levels 254.9 gives 254 and 300.0 gives 255.
        d[x] = !(v > 0.0f) ? 0 : v >= cb->fclip ? static_cast<D>(cb->clip) : static_cast<D>(v);
    }
}

// One bit per pixel, least significant first in 32-bit words, the rest of
// the last word clear.
template <typename Set> void WriteBits(void* dst, CARD32 width, Set set) {
    auto* words = static_cast<CARD32*>(dst);
    // Whole words are written, so the destination needs room for the width rounded up to 32 bits:
    // a width of 40 writes two words, the second with at most its low 8 bits set.
    for (CARD32 w = 0; w < (width + 31) / 32; w++) {
        CARD32 bits = 0;
        for (CARD32 k = 0; k < 32 && w * 32 + k < width; k++)
            if (set(w * 32 + k)) bits |= 1u << k;
        words[w] = bits;
    }
}

template <typename S> void HCb(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const S* s = static_cast<const S*>(src);
    // For two levels, min(v, 1) is simply whether v is nonzero.
    WriteBits(dst, width, [s](CARD32 x) { return s[x] != 0; });
}

void HCfb(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const float* s = static_cast<const float*>(src);
    // Truncating and clipping to 1 amount to this test: 0.9 gives 0, 1.0 and 7.5 give 1, and NaN
    // fails the comparison and gives 0.
    WriteBits(dst, width, [s](CARD32 x) { return s[x] >= 1.0f; });
}

// Bits into integers: 0 or 1.
template <typename D> void HCbit(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const auto* words = static_cast<const CARD32*>(src);
    D* d = static_cast<D*>(dst);
    // Pixel 37 is bit 5 of word 1, since 37 >> 5 is 1 and 37 & 31 is 5.
    for (CARD32 x = 0; x < width; x++)
        d[x] = static_cast<D>((words[x >> 5] >> (x & 31)) & 1u);
}

// Class index: 0 unconstrained, 1 bit, 2 byte, 3 pair, 4 quad.
int ClassIndex(CARD8 dataClass) {
    // The integer classes serve as their own index, so the switches on this result depend on their
    // numbering from 1 to 4.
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
    // Levels of 0 stand for 2^32, whose top value 4294967295 comes out right only if the
    // subtraction is done in 64 bits.
    std::uint64_t srcTop = (s.levels ? std::uint64_t{s.levels} : std::uint64_t{1} << 32) - 1;
    // The unit must match as well as the range. From 200 levels into 256 both sides are bytes and
    // 199 fits under 255, so the strips pass; the same values going into pairs still have to be
    // copied.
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

// CLIP-SCALE of integers in fixed point: rising (K >= 0) or falling.
// The sum wraps at 32 bits, as the slope and offset were made to.
template <typename S, typename D, bool Rising>
void CSint(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const S* s = static_cast<const S*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++) {
        CARD32 v = s[x];
        // Worked out for values outside the bounds too, where the result means nothing; the tests
        // below then pick an output bound instead.
        CARD32 scaled = (cb->b + cb->k * v) >> cb->shift;
        CARD32 r = Rising ? (v >= cb->hiI  ? cb->oH
                             : v > cb->loI ? scaled
                                           : cb->oL)
                          : (v >= cb->loI  ? cb->oL
                             : v > cb->hiI ? scaled
                                           : cb->oH);
        d[x] = static_cast<D>(r);
    }
}

// CLIP-SCALE of floats; NaN falls below every bound.
template <typename D, bool Rising>
void CSfloat(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const float* s = static_cast<const float*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++) {
        float v = s[x];
        // Evaluated only between the bounds. NaN fails both comparisons and takes the last branch,
        // which is oL when rising and oH when falling.
        auto scaled = [&] { return ClampToInteger<CARD32>(cb->offset + cb->slope * v); };
        CARD32 r = Rising ? (v >= cb->hi  ? cb->oH
                             : v > cb->lo ? scaled()
                                          : cb->oL)
                          : (v >= cb->lo  ? cb->oL
                             : v > cb->hi ? scaled()
                                          : cb->oH);
        d[x] = static_cast<D>(r);
    }
}

// Into one bit: above the threshold when rising, at or below it when not.
template <typename S, bool Rising>
void CSthreshold(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const S* s = static_cast<const S*>(src);
    // Floats compare with fthreshold and integers with threshold, so ThresholdBits has to set the
    // one that matches S. NaN fails either comparison and gives 0.
    if constexpr (std::is_same_v<S, float>)
        WriteBits(dst, width,
                  [s, t = cb->fthreshold](CARD32 x) { return Rising ? s[x] > t : s[x] <= t; });
    else
        WriteBits(dst, width,
                  [s, t = cb->threshold](CARD32 x) { return Rising ? s[x] > t : s[x] <= t; });
}

// For outputs that do not depend on the pixel; the source line is not read.
template <bool Set> void FillBitLine(const void*, void* dst, const ConstrainBand*, CARD32 width) {
    WriteBits(dst, width, [](CARD32) { return Set; });
}

// Bits into bits, copied or inverted.
template <bool Invert>
void BitLine(const void* src, void* dst, const ConstrainBand*, CARD32 width) {
    const auto* s = static_cast<const CARD32*>(src);
    // Going bit by bit, rather than complementing whole words, keeps the bits past the width clear
    // when inverting.
    WriteBits(dst, width,
              [s](CARD32 x) { return (((s[x >> 5] >> (x & 31)) & 1u) != 0) != Invert; });
}

// Bits into integers: out0 or out1.
template <typename D>
void CSbit(const void* src, void* dst, const ConstrainBand* cb, CARD32 width) {
    const auto* words = static_cast<const CARD32*>(src);
    D* d = static_cast<D*>(dst);
    for (CARD32 x = 0; x < width; x++)
        d[x] = static_cast<D>((words[x >> 5] >> (x & 31)) & 1u ? cb->out1 : cb->out0);
}

// The float line through the bounds: slope and offset in single precision,
// the output span taken unsigned.
void ScaleEquation(ConstrainBand* cb, double lo, double hi) {
    float low = static_cast<float>(lo);
    // Input 0 to 2 onto output 10 to 110 gives a slope of 50 and an offset of 10, so 1.0 maps to
    // 60. The input bounds must differ, which PrepPConstrainClipScale has checked.
    cb->slope = static_cast<float>(cb->oH - cb->oL) / (static_cast<float>(hi) - low);
    cb->offset = static_cast<float>(cb->oL) - low * cb->slope;
}

// The outputs of a bit source's two values.
void FixBits(ConstrainBand* cb, double lo, double hi) {
    float low = static_cast<float>(lo), high = static_cast<float>(hi);
    if (low == 0.0f && high == 1.0f) {
        cb->out0 = cb->oL, cb->out1 = cb->oH;
        return;
    }
    if (low == 1.0f && high == 0.0f) {
        cb->out0 = cb->oH, cb->out1 = cb->oL;
        return;
    }
    ScaleEquation(cb, lo, hi);
    // A value at or past a bound takes that bound's output exactly; between them the added 0.5
    // rounds. With input 0 to 4 and output 0 to 10, out(0) is 0 and out(1) converts 2.5 + 0.5,
    // giving 3.
    auto out = [&](float x) {
        bool below = low < high ? x <= low : x >= low;
        bool above = low < high ? x >= high : x <= high;
        return below   ? cb->oL
               : above ? cb->oH
                       : ClampToInteger<CARD32>(cb->offset + cb->slope * x + 0.5f);
    };
    cb->out0 = out(0.0f);
    cb->out1 = out(1.0f);
}

template <typename S> CARD32 SourceWidth(double v) {
    // Limits the bound to what S can hold and returns it widened, so that the line routines
    // compare CARD32 with CARD32.
    return ClampToInteger<S>(v);
}

template <typename S, typename D> ConstrainProc ScaleInteger(bool rising) {
    return rising ? CSint<S, D, true> : CSint<S, D, false>;
}

template <typename D> ConstrainProc ScaleInto(int source, ConstrainBand* cb, double lo, double hi) {
    // The shifts fit the largest output of each unit: 255 << 22, 65535 << 14 and 16777215 << 6 are
    // all just below 2^30, which leaves room for the rounding half.
    constexpr int shift = sizeof(D) == 1 ? 22 : sizeof(D) == 2 ? 14 : 6;
    if (source == 1) {
        FixBits(cb, lo, hi);
        return CSbit<D>;
    }
    if (source == 0) {
        ScaleEquation(cb, lo, hi);
        return cb->slope >= 0.0f ? CSfloat<D, true> : CSfloat<D, false>;
    }
    // K saturates into 32 bits; B is taken modulo 2^32.
    cb->shift = shift;
    CARD32 span = (cb->oH - cb->oL) << shift;
    auto k = ClampToInteger<std::int32_t>(static_cast<double>(span) / (hi - lo));
    cb->k = static_cast<CARD32>(k);
    auto low = static_cast<CARD32>(ClampToInteger<std::int64_t>(lo));
    // The last term is one half in fixed point, so the later shift rounds to nearest. For byte
    // output with input 0 to 200 and output 0 to 100, k and b are both 2^21; a value of 101 sums
    // to 102 * 2^21, which shifted by 22 is 51.
    cb->b = (cb->oL << shift) - low * cb->k + (1u << (shift - 1));
    // The sign of k decides the order of the end tests. With input 200 to 0 and output 0 to 100, k
    // is -2^21 and b is 201 * 2^21, so a value of 100 gives 101 * 2^21 >> 22, or 50.
    bool rising = k >= 0;
    switch (source) {
    case 2:
        cb->loI = SourceWidth<CARD8>(lo + 0.5), cb->hiI = SourceWidth<CARD8>(hi + 0.5);
        return ScaleInteger<CARD8, D>(rising);
    case 3:
        cb->loI = SourceWidth<CARD16>(lo + 0.5), cb->hiI = SourceWidth<CARD16>(hi + 0.5);
        return ScaleInteger<CARD16, D>(rising);
    default:
        cb->loI = SourceWidth<CARD32>(lo + 0.5), cb->hiI = SourceWidth<CARD32>(hi + 0.5);
        return ScaleInteger<CARD32, D>(rising);
    }
}

ConstrainProc ThresholdBits(int source, ConstrainBand* cb, double lo, double hi) {
    if (source == 1) {
        FixBits(cb, lo, hi);
        // Two different outputs are 0 and 1 in some order, so a nonzero out0 means that the bits
        // are inverted; equal outputs need no look at the source.
        if (cb->out0 != cb->out1) return cb->out0 ? BitLine<true> : BitLine<false>;
        return cb->out0 ? FillBitLine<true> : FillBitLine<false>;
    }
    if (cb->oL == cb->oH) return cb->oL ? FillBitLine<true> : FillBitLine<false>;
    bool rising = hi > lo;
    // The cut lies halfway between the input bounds. Input 50 to 150 gives 100, so 101 becomes 1
    // and 100 becomes 0; with input 150 to 50, values up to 100 become 1.
    double t = (lo + hi) * 0.5;
    switch (source) {
    case 0:
        cb->fthreshold = (static_cast<float>(lo) + static_cast<float>(hi)) * 0.5f;
        return rising ? CSthreshold<float, true> : CSthreshold<float, false>;
    case 2:
        cb->threshold = SourceWidth<CARD8>(t);
        return rising ? CSthreshold<CARD8, true> : CSthreshold<CARD8, false>;
    case 3:
        cb->threshold = SourceWidth<CARD16>(t);
        return rising ? CSthreshold<CARD16, true> : CSthreshold<CARD16, false>;
    default:
        cb->threshold = SourceWidth<CARD32>(t);
        return rising ? CSthreshold<CARD32, true> : CSthreshold<CARD32, false>;
    }
}

ConstrainProc ChooseClipScale(const FormatRec& s, const FormatRec& d, ConstrainBand* cb,
                              const ClipScalePvt* p, CARD8 b) {
    int si = ClassIndex(s.dataClass), di = ClassIndex(d.dataClass);
    double lo = p->inLow[b], hi = p->inHigh[b];
    cb->oL = p->outLow[b];
    cb->oH = p->outHigh[b];
    cb->lo = static_cast<float>(lo);
    cb->hi = static_cast<float>(hi);
    switch (di) {
    case 1:
        return ThresholdBits(si, cb, lo, hi);
    case 2:
        return ScaleInto<CARD8>(si, cb, lo, hi);
    case 3:
        return ScaleInto<CARD16>(si, cb, lo, hi);
    default:
        return ScaleInto<CARD32>(si, cb, lo, hi);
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
        const FormatRec& s = ped->inFlo[0].inFormat[b];
        // Chosen once here, so that the line loop carries no tests of class or technique. techPvt
        // is read as a ClipScalePvt only under CLIP-SCALE, whose copy routine stores one.
        cb->action = TechniqueNumber(ped) == xieTecClipScale
                         ? ChooseClipScale(s, ped->outFormat[b], cb,
                                           static_cast<const ClipScalePvt*>(ped->techPvt), b)
                         : ChooseHardClip(s, ped->outFormat[b], cb);
    }
    return TRUE;
}

int ActivateConstrain(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        ConstrainBand* cb = &Bands(pet)[b];
        Band* in = &rcp->band[b];
        Band* out = &pet->emitter[b];
        // Decided band by band, since one may already fit its levels while another needs clipping.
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
    // There is nowhere to put parameters, so a nonzero word count refuses the technique.
    return length == 0;
}

Bool PrepPConstrainStandard(FloDef*, PEDef*, pointer) {
    return TRUE;
}

Bool CopyPConstrainClipScale(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    if (length != 12) return FALSE;
    auto* p = static_cast<ClipScalePvt*>(XieCalloc(sizeof(ClipScalePvt)));
    // Accepted, so that the Alloc error stands alone.
    if (!p) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return TRUE;
    }
    // The parameters are still in the client's byte order, so a word has to be swapped before its
    // bits are read as a float.
    bool swap = flo->reqClient && flo->reqClient->swapped;
    auto word = [&](int i) {
        CARD32 v = LoadAt<CARD32>(static_cast<const CARD8*>(sparms) + 4 * i);
        return swap ? Swap32(v) : v;
    };
    for (int b = 0; b < 3; b++) {
        // The words are grouped by bound and not by band: band 1 takes words 1, 4, 7 and 10.
        p->inLow[b] = ConvertIEEEtoNative(word(b));
        p->inHigh[b] = ConvertIEEEtoNative(word(3 + b));
        p->outLow[b] = word(6 + b);
        p->outHigh[b] = word(9 + b);
    }
    // Drops a block left by an earlier copy; the new one belongs to techPvt from here on.
    XieFree(ped->techPvt);
    ped->techPvt = p;
    return TRUE;
}

Bool PrepPConstrainClipScale(FloDef*, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const ClipScalePvt*>(parms);
    if (!p) return FALSE;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        CARD32 top = ped->outFormat[b].levels - 1;
        // Equal input bounds would make the slope divide by zero. An output bound may reach levels
        // - 1: with 256 levels 255 passes and 256 is refused.
        if (p->inLow[b] == p->inHigh[b] || p->outLow[b] > top || p->outHigh[b] > top) return FALSE;
    }
    return TRUE;
}

PEDef* MakeConstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    CARD16 src = SourceOfTechniqueElement(flo, tag, pe, kConstrainHeader, 22);
    if (!src) return nullptr;
    // The definition takes the element at its full length, so the parameters come with it. The two
    // lists are the offsets of its 16-bit fields and of the three level words.
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, 0, PE_PROCESS,
                               &pConstrainVec, {4, 20, 22}, {8, 12, 16});
    if (!ped) return nullptr;
    ped->inFlo[0].srcTag = src;
    // A refused technique is recorded; the definition goes with the flo.
    CopyTechnique(flo, ped, pe, kConstrainHeader, xieGroupConstrain, 20);
    return ped;
}

Bool miAnalyzeConstrain(FloDef* flo, PEDef* ped) {
    CARD16 number = TechniqueNumber(ped);
    // InitializeConstrain treats whatever is not CLIP-SCALE as HARD-CLIP, so other technique
    // numbers have to be stopped here.
    if (number != xieTecClipScale && number != xieTecHardClip) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    ped->ddVec = &ConstrainVec;
    return TRUE;
}
