// Compare: bitonal images of where pixels compare true with per-band
// constants or with a second image, band by band or, over three bands,
// one bit telling whether every selected band is equal.  Outside the
// domain, and past either source, every bit is 0.
#include "xie/elements/compare.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/swap/swap.h"
#include "xie/elements/dyadic.h"
#include "xie/engines/bitops.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/xieerrors.h"

namespace {

using namespace dyadic;

// The codes start at 1 and run without gaps, so PrepCompare can check an operator by its two ends
// and the kernel tables are indexed by the code less one.
enum : CARD8 { Lt = 1, Le, Eq, Ne, Gt, Ge };

bool Combine(const PEDef* ped) {
    return Raw(ped)[19] != 0;
}
CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[32];
}
// Combine over three bands; a single band with combine set is compared on
// its own.
bool Combined(const PEDef* ped) {
    // The answer depends on inFlo[0].bands, which PrepCompare fills in from the source, so this
    // must not be asked before that.
    return Combine(ped) && ped->inFlo[0].bands == 3;
}
// Mask bits above the source's bands are dropped: with three bands 0x0D & 7 gives 5, bands 0 and
// 2; with one band it gives 1.
CARD8 Selected(const PEDef* ped) {
    return static_cast<CARD8>(BandMask(ped) & ((1u << ped->inFlo[0].bands) - 1));
}

// Records the error and returns FALSE, so that a check can refuse in a single return statement.
Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

bool PixelClass(CARD8 cls) {
    return cls == UNCONSTRAINED || (cls >= BIT_PIXEL && cls <= QUAD_PIXEL);
}

// Settles the inputs first and the output format last. The engine procedures below make no checks
// of their own on the operator, the mask or the classes, and rely on the ones made here.
Bool PrepCompare(FloDef* flo, PEDef* ped) {
    InputDef* in = ped->inFlo;
    const PEDef* s1 = in[0].srcDef;
    if (!s1 || !s1->outBands || s1->outBands > 3) return Fail(flo, ped, xieErrNoFloMatch);
    // Set before Combined is called below, which reads this count.
    CARD8 bands = in[0].bands = s1->outBands;
    CARD8 all = static_cast<CARD8>((1u << bands) - 1);
    CARD8 mask = static_cast<CARD8>(BandMask(ped) & all);
    bool combined = Combined(ped);
    // A combined compare never reads the bands left out of the mask, so their class does not
    // matter; band by band, each band makes an output and must pass.
    CARD8 checked = combined ? mask : all;
    for (CARD8 b = 0; b < bands; b++) {
        CARD8 cls = s1->outFormat[b].dataClass;
        // Constants need a class that one of the kernels can read. With a second image this loop
        // only turns away LUT_DATA and above, and the selected bands go on to TakeSecondSource.
        if ((checked & (1u << b)) && (Src2Tag(ped) ? cls >= LUT_DATA : !PixelClass(cls)))
            return Fail(flo, ped, xieErrNoFloMatch);
    }
    if (Src2Tag(ped) && !TakeSecondSource(flo, ped, checked)) return FALSE;
    if (!TakeDomain(flo, ped)) return FALSE;
    // A band not compared would never make its output, and a combine of
    // no band would read no line.
    if ((!combined && mask != all) || (combined && !mask)) return Fail(flo, ped, xieErrNoFloMatch);
    const FormatRec* f = s1->outFormat;
    if (combined && (mask & 1) &&
        (f[1].width != f[0].width || f[2].width != f[0].width || f[1].height != f[0].height ||
         f[2].height != f[0].height))
        return Fail(flo, ped, xieErrNoFloMatch);
    CARD8 op = Operator(ped);
    if (op < Lt || op > Ge) {
        ErrOperator(flo, ped, op);
        return FALSE;
    }
    // The combined kernels only find out whether bands differ, which has no meaning for an
    // ordering such as Lt.
    if (combined && op != Eq && op != Ne) return Fail(flo, ped, xieErrNoFloMatch);
    std::copy_n(f, bands, in[0].inFormat);
    // A combined compare has a single output band, which takes its size from band 0 even when band
    // 0 is not selected.
    ped->outBands = combined ? 1 : bands;
    for (CARD8 b = 0; b < ped->outBands; b++) {
        FormatRec& o = ped->outFormat[b];
        // The copy brings the source's width and height along; the band number and two levels are
        // then put in before UpdateFormatfromLevels works on the format.
        o = f[b];
        o.band = b;
        o.levels = 2;
    }
    if (!UpdateFormatfromLevels(ped)) return Fail(flo, ped, xieErrNoFloMatch);
    return TRUE;
}

// Declared ahead because the procedure types name it while the structure itself holds pointers of
// those types.
struct CompareBand;
using MonoProc = void (*)(CARD32* out, const CARD8* src, const CompareBand& cb, CARD32 n, CARD32 x);
using DyadProc = void (*)(CARD32* out, const CARD8* s1, const CARD8* s2, CARD32 n, CARD32 x);

// What one band's runs need: the constant as integer and as float, of which ConstOf picks the one
// matching the class, and a kernel for each kind of compare. Initialization fills in both kernels,
// and the presence of a second source decides which is called.
struct CompareBand {
    CARD32 iconst;
    float fconst;
    MonoProc mono;
    DyadProc dyad;
};

struct ComparePvt {
    CompareBand band[3];
    CARD32 width; // of a combined compare: its narrowest band
};

ComparePvt* Pvt(PETex* pet) {
    return static_cast<ComparePvt*>(pet->private_);
}

// Pixels by class index: 0 floats, 1 bits, 2 bytes, 3 pairs, 4 quads.
template <int C> auto Get(const CARD8* line, CARD32 i) {
    // Bits are taken from 32-bit words, lowest bit first: pixel 37 is bit 5 of the word at byte 4.
    // The integer classes widen to CARD32, so one comparison serves them.
    if constexpr (C == 0)
        return LoadAt<float>(line + std::size_t{i} * 4);
    else if constexpr (C == 1)
        return (LoadAt<CARD32>(line + (i >> 5) * 4) >> (i & 31)) & 1;
    else if constexpr (C == 2)
        return CARD32{line[i]};
    else if constexpr (C == 3)
        return CARD32{LoadAt<CARD16>(line + std::size_t{i} * 2)};
    else
        return LoadAt<CARD32>(line + std::size_t{i} * 4);
}
// Gives the constant the type that Get returns for the class, as Holds takes two values of one
// type. For bytes and pairs it is cut to the pixel's width, so an iconst of 0x1FF would compare as
// 0xFF.
template <int C> auto ConstOf(const CompareBand& cb) {
    if constexpr (C == 0)
        return cb.fconst;
    else if constexpr (C == 2)
        return cb.iconst & 0xFF;
    else if constexpr (C == 3)
        return cb.iconst & 0xFFFF;
    else
        return cb.iconst;
}

// The operator is a template argument, so no choice is left to make per pixel. With a NaN on
// either side only Ne holds.
template <CARD8 Op, typename T> bool Holds(T a, T b) {
    if constexpr (Op == Lt) return a < b;
    if constexpr (Op == Le) return a <= b;
    if constexpr (Op == Eq) return a == b;
    if constexpr (Op == Ne) return a != b;
    if constexpr (Op == Gt) return a > b;
    return a >= b;
}

// Writes the bit whether true or false and keeps its 31 neighbours, so a run may start or end in
// the middle of a word. Pixel 37 is bit 5 of out[1].
inline void PutBit(CARD32* out, CARD32 i, bool v) {
    CARD32 bit = CARD32{1} << (i & 31);
    out[i >> 5] = v ? out[i >> 5] | bit : out[i >> 5] & ~bit;
}

// Here and in the kernels below, x counts pixels from the start of the line and indexes source and
// output alike; callers pass the line starts, not pointers moved to the run.
template <int C, CARD8 Op>
void rm(CARD32* out, const CARD8* src, const CompareBand& cb, CARD32 n, CARD32 x) {
    const auto c = ConstOf<C>(cb);
    for (CARD32 i = x; i < x + n; i++)
        PutBit(out, i, Holds<Op>(Get<C>(src, i), c));
}
// Both lines are read as class C, which InitializeCompare takes from the first source's format
// alone.
template <int C, CARD8 Op>
void rd(CARD32* out, const CARD8* s1, const CARD8* s2, CARD32 n, CARD32 x) {
    for (CARD32 i = x; i < x + n; i++)
        PutBit(out, i, Holds<Op>(Get<C>(s1, i), Get<C>(s2, i)));
}
// The combined ones only clear the bits of pixels that differ.
template <int C> void tm(CARD32* out, const CARD8* src, const CompareBand& cb, CARD32 n, CARD32 x) {
    // Bits are never set here, so the caller must set the run to 1 first. The kernels of several
    // bands then act as an AND, in whatever order they run.
    const auto c = ConstOf<C>(cb);
    for (CARD32 i = x; i < x + n; i++)
        if (Get<C>(src, i) != c) PutBit(out, i, false);
}
template <int C> void td(CARD32* out, const CARD8* s1, const CARD8* s2, CARD32 n, CARD32 x) {
    for (CARD32 i = x; i < x + n; i++)
        if (Get<C>(s1, i) != Get<C>(s2, i)) PutBit(out, i, false);
}

// The entries must stay in the order of the operator enum, in this row and in DyadRow.
template <int C> constexpr std::array<MonoProc, 6> MonoRow() {
    return {rm<C, Lt>, rm<C, Le>, rm<C, Eq>, rm<C, Ne>, rm<C, Gt>, rm<C, Ge>};
}
template <int C> constexpr std::array<DyadProc, 6> DyadRow() {
    return {rd<C, Lt>, rd<C, Le>, rd<C, Eq>, rd<C, Ne>, rd<C, Gt>, rd<C, Ge>};
}
// By class index, then operator - 1.
constexpr std::array<MonoProc, 6> action_monoROI[5] = {MonoRow<0>(), MonoRow<1>(), MonoRow<2>(),
                                                       MonoRow<3>(), MonoRow<4>()};
constexpr std::array<DyadProc, 6> action_dyadROI[5] = {DyadRow<0>(), DyadRow<1>(), DyadRow<2>(),
                                                       DyadRow<3>(), DyadRow<4>()};
// No operator index is needed: Eq is what the kernels leave behind, and CompareTripleLines gets Ne
// by inverting the run.
constexpr MonoProc action_mtrip[5] = {tm<0>, tm<1>, tm<2>, tm<3>, tm<4>};
constexpr DyadProc action_dtrip[5] = {td<0>, td<1>, td<2>, td<3>, td<4>};

// The pixel classes serve as their own table index, while UNCONSTRAINED falls to 0, the floats.
int ClassIndex(CARD8 cls) {
    return cls >= BIT_PIXEL && cls <= QUAD_PIXEL ? cls : 0;
}

Bool CreateCompare(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(ComparePvt), TRUE, FALSE);
}

// Chooses the kernels and constants of each band once, so that activation only has to call them,
// then readies receptors, domain and emitter. The first step that fails ends the chain and gives
// FALSE.
Bool InitializeCompare(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    ComparePvt* p = Pvt(pet);
    const InputDef* in = ped->inFlo;
    bool dyadic = Src2Tag(ped) != 0, combined = Combined(ped);
    // PrepCompare has held the operator to Lt through Ge, so op is 0 to 5 and stays inside the
    // table rows.
    CARD8 mask = Selected(ped), op = static_cast<CARD8>(Operator(ped) - 1);
    // Starts at the output's width and shrinks in the loop: with an output of 100 and selected
    // bands 100 and 80 wide it ends at 80.
    p->width = ped->outFormat[0].width;
    for (CARD8 b = 0; b < in[0].bands; b++) {
        const FormatRec& f = in[0].inFormat[b];
        int ci = ClassIndex(f.dataClass);
        CompareBand& cb = p->band[b];
        cb.mono = combined ? action_mtrip[ci] : action_monoROI[ci][op];
        cb.dyad = combined ? action_dtrip[ci] : action_dyadROI[ci][op];
        double c = dyadic ? 0.0 : Constant(ped, b);
        // A double beyond float's range has no defined conversion, so it is held to the largest
        // finite float: 1e39 and infinity both become about 3.4e38. An infinite pixel therefore
        // still compares greater than an infinite constant.
        cb.fconst =
            static_cast<float>(std::clamp(c, -3.4028234663852886e38, 3.4028234663852886e38));
        // A NaN stays NaN, so that Ne holds for each pixel compared and the other operators for
        // none.
        if (c != c) cb.fconst = static_cast<float>(c);
        cb.iconst = LevelConstant(c, Levels64(f.levels));
        // Runs are cut where the narrowest compared band ends.
        if (combined && (mask & (1u << b)))
            p->width = std::min(p->width, DyadicWidth(pet, b, dyadic));
    }
    Receptor* rcp = pet->receptor;
    pet->syncInputs = TRUE;
    // A combined compare needs the same line of its selected bands at once; otherwise each band
    // can go at its own pace.
    pet->syncBands = combined;
    if (!combined) ReplicateDomain(ped, mask);
    return InitReceptor(flo, ped, &rcp[0], 0, 1, mask, 0) &&
           (!dyadic || InitReceptor(flo, ped, &rcp[1], 0, 1, mask, 0)) &&
           InitProcDomain(flo, ped, DomainTag(ped), DomainX(ped), DomainY(ped)) &&
           InitEmitter(flo, ped, 0, -1) && !FloErrorCode(flo);
}

CARD32* AsWords(CARD8* line) {
    return reinterpret_cast<CARD32*>(line);
}

// The output lines still to come, all 0: the sources end before them.
void ZeroRest(FloDef* flo, PETex* pet, Band* out) {
    // DstLine is asked for only while lines remain, so an output already complete is left alone.
    CARD32 height = out->format->height;
    CARD8* dst = out->curUnit < height ? DstLine(flo, pet, out) : nullptr;
    while (dst && !FloErrorCode(flo)) {
        std::memset(dst, 0, out->unitBytes);
        dst = NextDstLine(flo, pet, out);
        // A full strip handed on: the next line starts a new one.
        if (!dst && out->curUnit < height && !FloErrorCode(flo)) dst = DstLine(flo, pet, out);
    }
}

// Ends the lines of the sources given: when src1 is over the rest of
// src2 is dropped; when src2 is, the rest of src1 and the output lines
// left are 0.
void EndCompare(FloDef* flo, PETex* pet, Band* const* s1, Band* const* s2, CARD8 count, bool ended1,
                bool ended2, Band* out) {
    // After an error the bands are left as they are, for reset to clear up.
    if (FloErrorCode(flo)) return;
    for (CARD8 i = 0; i < count; i++) {
        // When both sides ended, or neither did, each only gives back the data it has used. A side
        // that outlasts the other is disabled instead, as its remaining lines will not be read.
        if (ended2 && !ended1)
            flo->stripVec->disable_src(flo, pet, s1[i], TRUE);
        else
            flo->stripVec->free_data(flo, pet, s1[i]);
        if (!s2[i]) continue;
        if (ended1 && !ended2)
            flo->stripVec->disable_src(flo, pet, s2[i], TRUE);
        else
            flo->stripVec->free_data(flo, pet, s2[i]);
    }
    // The output's height comes from the first source, so it is when the second ends early that
    // lines are left to fill.
    if (!ended1 && ended2) ZeroRest(flo, pet, out);
    if (out->curUnit >= out->format->height) flo->stripVec->put_data(flo, pet, out);
}

// Lets WalkLines step through sources and output together and hands it the work for one line. The
// source lines it leaves in l1 and l2 then tell EndCompare which side is over.
void CompareBandLines(FloDef* flo, PEDef* ped, PETex* pet, CARD8 b) {
    const CompareBand& cb = Pvt(pet)->band[b];
    bool dyadic = Src2Tag(ped) != 0;
    Band* s1 = &pet->receptor[0].band[b];
    Band* s2 = dyadic ? &pet->receptor[1].band[b] : nullptr;
    Band* out = &pet->emitter[b];
    const std::uint64_t w = DyadicWidth(pet, b, dyadic);
    auto line = [&](CARD8* l1, CARD8* l2, CARD8* dst) {
        // Clearing the whole line first gives the 0 bits outside the domain and past the sources,
        // as the kernels write only within their runs.
        std::memset(dst, 0, out->unitBytes);
        ForRuns(flo, pet, out, [&](std::uint64_t x, std::uint64_t n, bool inside) {
            // With w 80, a run of 40 from 60 ends at min(100, 80) and compares 20 pixels, while a
            // run from 90 is skipped. The sum is 64 bits wide, so it cannot wrap, and the count
            // fits CARD32 once cut.
            std::uint64_t end = std::min(x + n, w);
            if (!inside || x >= end) return;
            auto count = static_cast<CARD32>(end - x);
            if (dyadic)
                cb.dyad(AsWords(dst), l1, l2, count, static_cast<CARD32>(x));
            else
                cb.mono(AsWords(dst), l1, cb, count, static_cast<CARD32>(x));
        });
    };
    CARD8 *l1 = nullptr, *l2 = nullptr;
    WalkLines(flo, ped, pet, s1, s2, out, line, &l1, &l2);
    EndCompare(flo, pet, &s1, &s2, 1, SourceEnded(s1, l1), SourceEnded(s2, l2), out);
}

// Walks the selected bands in step and makes one output line from each set of source lines.
void CompareTripleLines(FloDef* flo, PEDef* ped, PETex* pet) {
    const ComparePvt* p = Pvt(pet);
    bool dyadic = Src2Tag(ped) != 0, ne = Operator(ped) != Eq;
    CARD8 mask = Selected(ped), count = 0, which[3];
    Band *s1[3], *s2[3];
    CARD8 *l1[3], *l2[3];
    for (CARD8 b = 0; b < 3; b++)
        if (mask & (1u << b)) {
            // The selected bands are packed to the front, so which keeps the real number for
            // finding the constants: mask 5 gives count 2 and which {0, 2}.
            which[count] = b;
            s1[count] = &pet->receptor[0].band[b];
            s2[count] = dyadic ? &pet->receptor[1].band[b] : nullptr;
            count++;
        }
    Band* out = &pet->emitter[0];
    bool ended1 = false, ended2 = false;
    auto lines = [&](bool next) {
        bool all = true;
        for (CARD8 i = 0; i < count; i++) {
            // The loop goes on after a band without a line, so that the bands all advance equally
            // and the ended flags take in each of them.
            l1[i] = next ? NextSrcLine(flo, pet, s1[i]) : SrcLine(flo, pet, s1[i]);
            l2[i] = !s2[i] ? nullptr
                    : next ? NextSrcLine(flo, pet, s2[i])
                           : SrcLine(flo, pet, s2[i]);
            ended1 |= SourceEnded(s1[i], l1[i]);
            ended2 |= SourceEnded(s2[i], l2[i]);
            all &= l1[i] && (!s2[i] || l2[i]);
        }
        return all;
    };
    bool have = lines(false);
    CARD8* dst = have ? DstLine(flo, pet, out) : nullptr;
    while (have && dst && !FloErrorCode(flo)) {
        if (!pet->syncDomain(flo, ped, out, TRUE)) break;
        std::memset(dst, 0, out->unitBytes);
        ForRuns(flo, pet, out, [&](std::uint64_t x, std::uint64_t n, bool inside) {
            std::uint64_t end = std::min<std::uint64_t>(x + n, p->width);
            if (!inside || x >= end) return;
            auto run = static_cast<CARD32>(end - x), at = static_cast<CARD32>(x);
            // Each pixel starts as equal and any differing band clears it. Pixels 5 and 7 against
            // constants 5 and 8 keep the bit in the first band and lose it in the second: 0 for
            // Eq, and 1 for Ne after the inversion.
            action_set(AsWords(dst), run, at);
            for (CARD8 i = 0; i < count; i++) {
                const CompareBand& cb = p->band[which[i]];
                if (dyadic)
                    cb.dyad(AsWords(dst), l1[i], l2[i], run, at);
                else
                    cb.mono(AsWords(dst), l1[i], cb, run, at);
            }
            // Only the run is inverted; doing the whole line would turn the pixels outside the
            // domain to 1.
            if (ne) action_invert(AsWords(dst), run, at);
        });
        have = lines(true);
        // Stepped even when a source has run out, so that the line just written is behind the
        // output before EndCompare looks at curUnit.
        dst = NextDstLine(flo, pet, out);
    }
    EndCompare(flo, pet, s1, s2, count, ended1, ended2, out);
}

// A combined compare takes its bands together, whatever scheduledBands says; otherwise only bands
// both scheduled and selected are run, stopping at the first error. The result is nonzero when the
// flo has no error.
int ActivateCompare(FloDef* flo, PEDef* ped, PETex* pet) {
    if (Combined(ped)) {
        CompareTripleLines(flo, ped, pet);
        return !FloErrorCode(flo);
    }
    CARD8 mask = static_cast<CARD8>(pet->scheduledBands & Selected(ped));
    for (CARD8 b = 0; b < ped->outBands && b < 3 && !FloErrorCode(flo); b++)
        if (mask & (1u << b)) CompareBandLines(flo, ped, pet, b);
    return !FloErrorCode(flo);
}

Bool ResetCompare(FloDef* flo, PEDef* ped) {
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

const DIVector pCompareVec = {PrepCompare, nullptr};
// Nothing is held back between activations except in the bands themselves, so there is nothing to
// flush.
const EngineVector CompareVec = {CreateCompare, InitializeCompare, ActivateCompare,
                                 NoFlush,       ResetCompare,      DestroyEngine};

PEDef* MakeCompare(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeDyadicDef(flo, tag, pe, 9, true, true, &pCompareVec);
}

// Attaches the engine without conditions, as the kernel tables cover the classes that ClassIndex
// can return.
Bool miAnalyzeCompare(FloDef*, PEDef* ped) {
    ped->ddVec = &CompareVec;
    return TRUE;
}
