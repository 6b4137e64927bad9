// Arithmetic and Math.  Constrained pixels of one source go through a
// table built once per band; two sources and floating-point pixels are
// computed directly.  Every float that becomes a pixel is clamped into the
// band's levels first and NaN gives 0, so each result is defined.
#include "xie/elements/arith.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "xie/elements/dyadic.h"
#include "xie/engines/bitops.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

using namespace dyadic;

// The numbering starts at 1 and its order is relied on: the tables below are indexed by operator -
// 1, and PrepArithMath tests ranges such as Mul to Gamma. A new or moved operator means changing
// those tables and checks together.
enum : CARD8 { Add = 1, Sub, SubRev, Mul, Div, DivRev, Min, Max, Gamma };
enum : CARD8 { Exp = 1, Ln, Log2, Log10, Square, Sqrt };

CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[19];
}
bool IsArith(const PEDef* ped) {
    return ped->elemRaw->elemType == xieElemArithmetic;
}
// Mask bits for bands that do not exist are dropped: with 2 output bands a mask of 7 becomes 3. It
// reads outBands, so it gives a useful answer only once PrepArithMath has set that field.
CARD8 Selected(const PEDef* ped) {
    return static_cast<CARD8>(BandMask(ped) & ((1u << ped->outBands) - 1));
}

// Returning FALSE lets a caller record the error and leave in one statement; SetupBand uses the
// same value as its bool false.
Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// Validates the element against its source and copies the source's formats to input and output, so
// the output keeps the levels and class of the first source. The create and initialize steps rely
// on the band count and formats set here.
Bool PrepArithMath(FloDef* flo, PEDef* ped) {
    InputDef* in = ped->inFlo;
    const PEDef* s1 = in[0].srcDef;
    if (!s1 || !s1->outBands || s1->outBands > 3) return Fail(flo, ped, xieErrNoFloMatch);
    CARD8 bands = s1->outBands;
    // The mask is clipped by the source's band count rather than through Selected, because
    // ped->outBands is not assigned until further down.
    CARD8 mask = static_cast<CARD8>(BandMask(ped) & ((1u << bands) - 1));
    for (CARD8 b = 0; b < bands; b++) {
        CARD8 cls = s1->outFormat[b].dataClass;
        // Classes from LUT_DATA up are refused in each band, selected or not. Bit pixels are
        // refused only in a selected band, since an unselected one is passed on without
        // arithmetic.
        if (cls >= LUT_DATA || ((mask & (1u << b)) && cls == BIT_PIXEL))
            return Fail(flo, ped, xieErrNoFloMatch);
    }
    bool arith = IsArith(ped);
    bool dyadic = arith && Src2Tag(ped);
    if (dyadic && !TakeSecondSource(flo, ped, mask)) return FALSE;
    if (!TakeDomain(flo, ped)) return FALSE;
    in[0].bands = ped->outBands = bands;
    std::copy_n(s1->outFormat, bands, in[0].inFormat);
    std::copy_n(s1->outFormat, bands, ped->outFormat);
    CARD8 op = Operator(ped);
    if (arith) {
        // With two sources only Add, Sub, SubRev, Min and Max get through. The refused operators
        // are the null entries of action_dyadROI, so the two must agree.
        if (op >= Mul && op <= Gamma && op != Min && op != Max && dyadic)
            return Fail(flo, ped, xieErrNoFloSource);
        if (op < Add || op > Gamma) {
            ErrOperator(flo, ped, op);
            return FALSE;
        }
    } else if (op < Exp || op > Sqrt) {
        ErrOperator(flo, ped, op);
        return FALSE;
    }
    return TRUE;
}

struct ArithBand;
// dst, src1 and src2 (null when monadic) lines, n pixels from x.
using ArithProc = void (*)(void* dst, const void* s1, const void* s2, CARD32 n, CARD32 x,
                           const ArithBand& ab);
// The table entry for pixel i.
using BuildProc = CARD32 (*)(std::uint64_t i, const ArithBand& ab);

// What SetupBand works out for one band and the line routines then only read. The lut is owned
// here and freed by ClearArith; it is filled only when action is one of the LutRun routines.
// SetupBand sets levels, lutSize and iconst for constrained bands only.
struct ArithBand {
    ArithProc action;
    PassCopyProc passive;
    CARD32* lut;
    std::uint64_t levels;
    std::uint64_t lutSize;
    // The constant is kept twice: iconst in whole levels for the table's Add, Sub, SubRev, Min and
    // Max, and fconst for the other table operators and for floating-point pixels.
    CARD32 iconst;
    float fconst;
};

struct ArithPvt {
    ArithBand band[3];
};

ArithPvt* Pvt(PETex* pet) {
    return static_cast<ArithPvt*>(pet->private_);
}

// Unconstrained first, then the constrained classes by their value.
int ClassIndex(CARD8 cls) {
    if (cls == UNCONSTRAINED) return 0;
    // The class value doubles as the row number of the action tables, which have five rows. Any
    // other class gives -1, which SetupBand must reject before indexing.
    return cls >= BIT_PIXEL && cls <= QUAD_PIXEL ? cls : -1;
}

// v as a float; past the float range it saturates.
float Single(double v) {
    // NaN is passed through for the caller to deal with. The clamp below also turns infinities
    // into the largest finite float, so a quotient that overflows still compares and rounds
    // normally.
    if (v != v) return static_cast<float>(v);
    return static_cast<float>(std::clamp(v, double{-FLT_MAX}, double{FLT_MAX}));
}

// v + 0.5 as a float, clamped to 0 .. levels - 0.5 and truncated.
CARD32 Rounded(double v, std::uint64_t levels) {
    double t = Single(Single(v) + 0.5);
    // Written as a negation so that NaN, which fails every comparison, also ends as 0. With 256
    // levels, 2.5 becomes 3.0 and gives 3, while 300 is cut to 255.5 and gives 255.
    if (!(t > 0)) return 0;
    double top = static_cast<double>(levels) - 0.5;
    return static_cast<CARD32>(ClampToInteger<std::int64_t>(std::min(t, top)));
}

template <typename P>
void LutPixels(P* dp, const P* sp, CARD32 n, CARD32 x, const CARD32* lut, std::uint64_t size) {
    // Masking replaces a bounds check, so size must be a power of two. A pixel beyond the table
    // wraps: with 256 entries, pixel 300 reads entry 44.
    const std::uint64_t m = size - 1;
    for (CARD32 i = x; i < x + n; i++)
        dp[i] = static_cast<P>(lut[sp[i] & m]);
}

template <typename P>
void LutRun(void* d, const void* s, const void*, CARD32 n, CARD32 x, const ArithBand& ab) {
    LutPixels(static_cast<P*>(d), static_cast<const P*>(s), n, x, ab.lut, ab.lutSize);
}

template <typename P, CARD8 Op>
void DyadInt(void* d, const void* s1, const void* s2, CARD32 n, CARD32 x, const ArithBand& ab) {
    auto* dp = static_cast<P*>(d);
    const auto* p1 = static_cast<const P*>(s1);
    const auto* p2 = static_cast<const P*>(s2);
    for (CARD32 i = x; i < x + n; i++) {
        // Widening to 64 bits keeps the sum of two 32-bit pixels from wrapping before it is
        // compared with levels. For 256 levels, 200 + 100 gives 255, and 100 - 200 gives 0. Min
        // and Max need no limit, as they return one of the inputs.
        std::uint64_t a = p1[i], b = p2[i], r;
        if constexpr (Op == Add)
            r = a + b < ab.levels ? a + b : ab.levels - 1;
        else if constexpr (Op == Sub)
            r = a > b ? a - b : 0;
        else if constexpr (Op == SubRev)
            r = b > a ? b - a : 0;
        else if constexpr (Op == Min)
            r = std::min(a, b);
        else
            r = std::max(a, b);
        dp[i] = static_cast<P>(r);
    }
}

// The untested last return is Gamma. DivRev gives the constant itself for a zero pixel instead of
// dividing by it. Min and Max yield the constant when the pixel is NaN, because the comparison is
// then false. Results are not clamped, as unconstrained pixels have no levels.
template <CARD8 Op> float MonoValue(float x, float c) {
    if constexpr (Op == Add) return c + x;
    if constexpr (Op == Sub) return x - c;
    if constexpr (Op == SubRev) return c - x;
    if constexpr (Op == Mul) return c * x;
    if constexpr (Op == Div) return x / c;
    if constexpr (Op == DivRev) return x == 0 ? c : c / x;
    if constexpr (Op == Min) return c > x ? x : c;
    if constexpr (Op == Max) return c < x ? x : c;
    return std::pow(x, c);
}

template <CARD8 Op>
void MonoReal(void* d, const void* s, const void*, CARD32 n, CARD32 x, const ArithBand& ab) {
    auto* dp = static_cast<float*>(d);
    const auto* sp = static_cast<const float*>(s);
    for (CARD32 i = x; i < x + n; i++)
        dp[i] = MonoValue<Op>(sp[i], ab.fconst);
}

template <CARD8 Op>
void DyadReal(void* d, const void* s1, const void* s2, CARD32 n, CARD32 x, const ArithBand&) {
    auto* dp = static_cast<float*>(d);
    const auto* p1 = static_cast<const float*>(s1);
    const auto* p2 = static_cast<const float*>(s2);
    for (CARD32 i = x; i < x + n; i++) {
        // The order of the operands matters for NaN: each comparison is then false, so Min and Max
        // return the second source's pixel.
        float a = p1[i], b = p2[i];
        if constexpr (Op == Add)
            dp[i] = a + b;
        else if constexpr (Op == Sub)
            dp[i] = a - b;
        else if constexpr (Op == SubRev)
            dp[i] = b - a;
        else if constexpr (Op == Min)
            dp[i] = a < b ? a : b;
        else
            dp[i] = a > b ? a : b;
    }
}

// Above kExpLimit the exponential is not evaluated and kLargest is used, which keeps the result
// finite. BuildMath applies the same limit, so both paths switch at the same input.
constexpr float kExpLimit = 86.7228394f, kLargest = 3.4028235e38f;
constexpr float kLog2e = static_cast<float>(1.4426950408889634);
constexpr float kLog10e = static_cast<float>(0.4342944819032518);

// Logarithms of zero, negative or NaN pixels give 0, as do square roots of negative or NaN ones,
// so no new infinity or NaN comes from these. Log2 and Log10 scale the natural logarithm: for 8,
// 2.0794 * 1.4427 is about 3.
template <CARD8 Op> float MathValue(float x) {
    if constexpr (Op == Exp) return x <= kExpLimit ? std::exp(x) : kLargest;
    if constexpr (Op == Ln) return x > 0 ? std::log(x) : 0.0f;
    if constexpr (Op == Log2) return x > 0 ? std::log(x) * kLog2e : 0.0f;
    if constexpr (Op == Log10) return x > 0 ? std::log(x) * kLog10e : 0.0f;
    if constexpr (Op == Square) return x * x;
    return x >= 0 ? std::sqrt(x) : 0.0f;
}

template <CARD8 Op>
void MathReal(void* d, const void* s, const void*, CARD32 n, CARD32 x, const ArithBand&) {
    auto* dp = static_cast<float*>(d);
    const auto* sp = static_cast<const float*>(s);
    for (CARD32 i = x; i < x + n; i++)
        dp[i] = MathValue<Op>(sp[i]);
}

// The square of wide pixels is exact in 64 bits.
template <typename P>
void SquareInt(void* d, const void* s, const void*, CARD32 n, CARD32 x, const ArithBand& ab) {
    auto* dp = static_cast<P*>(d);
    const auto* sp = static_cast<const P*>(s);
    for (CARD32 i = x; i < x + n; i++) {
        std::uint64_t v = sp[i];
        // The limit is applied before narrowing to P; otherwise 300 squared, 90000, would lose its
        // high bits in a 16-bit pixel instead of becoming 65535 with 65536 levels.
        dp[i] = static_cast<P>(std::min(v * v, ab.levels - 1));
    }
}

// The null entries are Mul, Div, DivRev and Gamma, which have no two-source form. SetupBand treats
// a null that reaches it as a missing implementation.
template <typename P> constexpr std::array<ArithProc, 9> DyadFamily() {
    return {DyadInt<P, Add>, DyadInt<P, Sub>, DyadInt<P, SubRev>, nullptr, nullptr,
            nullptr,         DyadInt<P, Min>, DyadInt<P, Max>,    nullptr};
}

// By class index and operator - 1.
constexpr std::array<ArithProc, 9> action_dyadROI[5] = {
    {DyadReal<Add>, DyadReal<Sub>, DyadReal<SubRev>, nullptr, nullptr, nullptr, DyadReal<Min>,
     DyadReal<Max>, nullptr},
    {},
    DyadFamily<CARD8>(),
    DyadFamily<CARD16>(),
    DyadFamily<CARD32>()};
// Only floating-point pixels are computed directly here. The empty rows are null throughout, which
// is what sends constrained bands to action_lut and a table.
constexpr std::array<ArithProc, 9> action_monoROI[5] = {
    {MonoReal<Add>, MonoReal<Sub>, MonoReal<SubRev>, MonoReal<Mul>, MonoReal<Div>, MonoReal<DivRev>,
     MonoReal<Min>, MonoReal<Max>, MonoReal<Gamma>},
    {},
    {},
    {},
    {}};
constexpr ArithProc action_lut[5] = {nullptr, nullptr, LutRun<CARD8>, LutRun<CARD16>,
                                     LutRun<CARD32>};
// Square on 16-bit and 32-bit pixels has a direct routine and so needs no table. Byte pixels have
// an empty row and take the table for all six functions.
constexpr std::array<ArithProc, 6> action_mathROI[5] = {
    {MathReal<Exp>, MathReal<Ln>, MathReal<Log2>, MathReal<Log10>, MathReal<Square>,
     MathReal<Sqrt>},
    {},
    {},
    {nullptr, nullptr, nullptr, nullptr, SquareInt<CARD16>, nullptr},
    {nullptr, nullptr, nullptr, nullptr, SquareInt<CARD32>, nullptr}};

// Computes one table entry. Add, Sub, SubRev, Min and Max stay in integers and saturate where
// needed: with 256 levels, 250 + 10 gives 255. Mul, Div, DivRev and Gamma work in double and rely
// on Rounded to bring the result into range, so 200 * 1.5 gives 255.
template <CARD8 Op> CARD32 BuildMono(std::uint64_t i, const ArithBand& ab) {
    const std::uint64_t L = ab.levels, k = ab.iconst;
    const double c = ab.fconst, v = static_cast<double>(i);
    if constexpr (Op == Add) return static_cast<CARD32>(i + k < L ? i + k : L - 1);
    if constexpr (Op == Sub) return static_cast<CARD32>(i > k ? i - k : 0);
    if constexpr (Op == SubRev) return static_cast<CARD32>(i < k ? k - i : 0);
    if constexpr (Op == Mul) return Rounded(v * c, L);
    if constexpr (Op == Div) return Rounded(v / c, L);
    if constexpr (Op == DivRev) return Rounded(i ? c / v : c, L);
    if constexpr (Op == Min) return static_cast<CARD32>(i < k ? i : k);
    if constexpr (Op == Max) return static_cast<CARD32>(i > k ? i : k);
    // Gamma scales the pixel to 0 .. 1, raises it and scales back. With 256 levels and constant 2,
    // pixel 64 gives 255 * (64/255)^2, about 16.06, hence 16. With a single level the division is
    // 0/0, and the entry still ends as 0.
    const double top = static_cast<double>(L - 1);
    return Rounded(Single(top * std::pow(v / top, c)), L);
}

// The function is applied to the pixel number itself, not to a 0 .. 1 fraction, and then rounded
// into the levels. With 256 levels, Ln of 255 is 5.54 and gives 6, while Exp of 6 is about 403 and
// gives 255. Entry 0 is 0 for the logarithms.
template <CARD8 Op> CARD32 BuildMath(std::uint64_t i, const ArithBand& ab) {
    const auto v = static_cast<double>(i);
    double r;
    if constexpr (Op == Exp)
        r = v <= kExpLimit ? Single(std::exp(v)) : kLargest;
    else if constexpr (Op == Ln)
        r = i ? Single(std::log(v)) : 0.0;
    else if constexpr (Op == Log2)
        r = i ? Single(std::log(v)) * kLog2e : 0.0f;
    else if constexpr (Op == Log10)
        r = i ? Single(std::log(v)) * kLog10e : 0.0f;
    else if constexpr (Op == Square)
        r = v * v;
    else
        r = Single(std::sqrt(v));
    return Rounded(r, ab.levels);
}

constexpr BuildProc prep_mono[9] = {BuildMono<Add>, BuildMono<Sub>, BuildMono<SubRev>,
                                    BuildMono<Mul>, BuildMono<Div>, BuildMono<DivRev>,
                                    BuildMono<Min>, BuildMono<Max>, BuildMono<Gamma>};
constexpr BuildProc prep_math[6] = {BuildMath<Exp>,   BuildMath<Ln>,     BuildMath<Log2>,
                                    BuildMath<Log10>, BuildMath<Square>, BuildMath<Sqrt>};

// Visits all three bands, including those SetupBand never touched, so each lut must be either null
// or a table from XieCalloc.
void ClearArith(PETex* pet) {
    if (!pet) return;
    for (ArithBand& ab : Pvt(pet)->band)
        ab.lut = static_cast<CARD32*>(XieFree(ab.lut));
}

// The routine and, for the table path, the table of band b.
bool SetupBand(FloDef* flo, PEDef* ped, ArithBand& ab, CARD8 b) {
    const FormatRec& f = ped->inFlo[0].inFormat[b];
    int ci = ClassIndex(f.dataClass);
    if (ci < 0) return Fail(flo, ped, xieErrNoFloImplementation);
    bool arith = IsArith(ped), dyadic = arith && Src2Tag(ped);
    // From here op counts from 0 to index the tables, which is why the test for Div below adds the
    // 1 back.
    CARD8 op = static_cast<CARD8>(Operator(ped) - 1);
    double c = dyadic || !arith ? 0.0 : Constant(ped, b);
    ab.fconst = Single(c);
    // A zero divisor is replaced by 1, so Div then leaves pixels unchanged. The test follows the
    // conversion to float because a tiny constant such as 1e-60 becomes zero only there.
    if (arith && op + 1 == Div && ab.fconst == 0) ab.fconst = 1.0f;
    if (f.dataClass < UNCONSTRAINED) {
        ab.levels = Levels64(f.levels);
        ab.lutSize = ArithTableSize(ab.levels);
        ab.iconst = LevelConstant(c, ab.levels);
    }
    BuildProc build = nullptr;
    if (dyadic) {
        ab.action = action_dyadROI[ci][op];
    } else if (arith) {
        ab.action = action_monoROI[ci][op];
        // A direct routine wins when there is one. Otherwise the assignment inside the condition
        // picks the table routine for the pixel size, and build is set only if that exists.
        if (!ab.action && (ab.action = action_lut[ci])) build = prep_mono[op];
    } else {
        ab.action = action_mathROI[ci][op];
        if (!ab.action && (ab.action = action_lut[ci])) build = prep_math[op];
    }
    if (!ab.action) return Fail(flo, ped, xieErrNoFloImplementation);
    ab.passive = passive_copy[ci];
    if (!build) return true;
    ab.lut = static_cast<CARD32*>(XieCalloc(ab.lutSize, sizeof(CARD32)));
    if (!ab.lut) return Fail(flo, ped, xieErrNoFloAlloc);
    // Entries run over the levels, not over lutSize: 200 levels fill 200 of 256 entries. The build
    // routine reads levels, iconst and fconst from ab, so they must be set before this loop.
    for (std::uint64_t i = 0; i < ab.levels; i++)
        ab.lut[i] = build(i, ab);
    return true;
}

// Only selected bands get a routine and perhaps a table. When a later band fails, tables already
// built stay in the private data, where ClearArith can find them.
Bool CreateArith(FloDef* flo, PEDef* ped) {
    if (!MakePETex(flo, ped, sizeof(ArithPvt), TRUE, FALSE)) return FALSE;
    ArithPvt* p = Pvt(ped->peTex);
    CARD8 mask = Selected(ped);
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++)
        if ((mask & (1u << b)) && !SetupBand(flo, ped, p->band[b], b)) return FALSE;
    return TRUE;
}

Bool InitializeArith(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    CARD8 all = static_cast<CARD8>((1u << ped->outBands) - 1);
    CARD8 mask = Selected(ped);
    Receptor* rcp = pet->receptor;
    // An earlier run may have stopped keeping the inputs in step.
    pet->syncInputs = TRUE;
    ReplicateDomain(ped, mask);
    // Unselected bands of the first source go in the last argument, apart from the processed ones;
    // the second source is set up for the selected bands alone. The chain stops at the first step
    // that fails.
    return InitReceptor(flo, ped, &rcp[0], 0, 1, mask, static_cast<CARD8>(~mask & all)) &&
           (!Src2Tag(ped) || InitReceptor(flo, ped, &rcp[1], 0, 1, mask, 0)) &&
           InitProcDomain(flo, ped, DomainTag(ped), DomainX(ped), DomainY(ped)) &&
           InitEmitter(flo, ped, 0, 0) && !FloErrorCode(flo);
}

void ArithBandLines(FloDef* flo, PEDef* ped, PETex* pet, CARD8 b) {
    const ArithBand& ab = Pvt(pet)->band[b];
    bool dyadic = IsArith(ped) && Src2Tag(ped);
    Band* s1 = &pet->receptor[0].band[b];
    Band* s2 = dyadic ? &pet->receptor[1].band[b] : nullptr;
    Band* out = &pet->emitter[b];
    // w is the width the arithmetic may cover, while full is the first source's width, which the
    // output line follows. Where the second image is narrower, the rest of the line comes from the
    // first source.
    const std::uint64_t w = DyadicWidth(pet, b, dyadic), full = s1->format->width;
    CARD8 *l1 = nullptr, *l2 = nullptr;
    auto line = [&](CARD8* src1, CARD8* src2, CARD8* dst) {
        ForRuns(flo, pet, out, [&](std::uint64_t x, std::uint64_t n, bool inside) {
            // Runs are clipped to the line, and an empty one returns early, which also gives the
            // clamp below ordered bounds. With w 60 and full 100, an inside run of 50 pixels from
            // 40 ends at 90: pixels 40 to 59 are processed and 60 to 89 copied. Outside the domain
            // cut equals x, so the whole run is copied.
            std::uint64_t end = std::min(x + n, full);
            if (x >= end) return;
            // Only the part within both sources is processed.
            std::uint64_t cut = inside ? std::clamp(w, x, end) : x;
            if (cut > x)
                ab.action(dst, src1, src2, static_cast<CARD32>(cut - x), static_cast<CARD32>(x),
                          ab);
            // When the output line is the first source's own line, the unprocessed pixels are
            // already in place and need no copy.
            if (end > cut && dst != src1)
                ab.passive(dst, src1, static_cast<CARD32>(end - cut), static_cast<CARD32>(cut));
        });
    };
    WalkLines(flo, ped, pet, s1, s2, out, line, &l1, &l2);
    EndDyadicBand(flo, pet, s1, s2, out, l1, l2);
}

int ActivateArith(FloDef* flo, PEDef* ped, PETex* pet) {
    // ActivateArith handles only bands that are both scheduled and selected. Others may have a
    // null action, because CreateArith skipped them.
    CARD8 mask = static_cast<CARD8>(pet->scheduledBands & Selected(ped));
    for (CARD8 b = 0; b < ped->outBands && b < 3 && !FloErrorCode(flo); b++)
        if (mask & (1u << b)) ArithBandLines(flo, ped, pet, b);
    return !FloErrorCode(flo);
}

Bool ResetArith(FloDef* flo, PEDef* ped) {
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

Bool DestroyArith(FloDef* flo, PEDef* ped) {
    // The tables are reached through peTex, so they are freed before the engine itself is torn
    // down.
    ClearArith(ped->peTex);
    return DestroyEngine(flo, ped);
}

} // namespace

std::uint64_t ArithTableSize(std::uint64_t levels) {
    // Doubling from 2 gives the power of two that the mask in LutPixels needs: 1 gives 2, 200
    // gives 256 and 257 gives 512. The 64-bit type leaves room for 2^32 levels.
    std::uint64_t size = 2;
    while (size < levels)
        size <<= 1;
    return size;
}

// Repeats SetupBand's preparation of the constant, including the replacement of a zero divisor,
// without allocating a table. The two must be changed together or the entries will differ from
// those the engine uses. An operator outside Add to Gamma gives 0; i is not checked against
// levels.
CARD32 ArithTableEntry(CARD8 op, std::uint64_t levels, double constant, std::uint64_t i) {
    ArithBand ab{};
    ab.levels = levels;
    ab.fconst = Single(constant);
    if (op == Div && ab.fconst == 0) ab.fconst = 1.0f;
    ab.iconst = LevelConstant(constant, levels);
    return op >= Add && op <= Gamma ? prep_mono[op - 1](i, ab) : 0;
}

void ArithTableBytes(CARD8* dst, const CARD8* src, CARD32 n, CARD32 x, const CARD32* lut,
                     std::uint64_t size) {
    LutPixels(dst, src, n, x, lut, size);
}

// Both elements share one preparation routine and one set of engine routines. IsArith tells them
// apart at run time by the element type, so a change to any shared routine affects both.
const DIVector pArithVec = {PrepArithMath, nullptr};
const DIVector pMathVec = {PrepArithMath, nullptr};
const EngineVector ArithVec = {CreateArith, InitializeArith, ActivateArith,
                               NoFlush,     ResetArith,      DestroyArith};
const EngineVector MathVec = {CreateArith, InitializeArith, ActivateArith,
                              NoFlush,     ResetArith,      DestroyArith};

PEDef* MakeArith(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeDyadicDef(flo, tag, pe, 8, true, true, &pArithVec);
}

PEDef* MakeMath(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeDyadicDef(flo, tag, pe, 5, false, false, &pMathVec);
}

Bool miAnalyzeArith(FloDef*, PEDef* ped) {
    ped->ddVec = &ArithVec;
    return TRUE;
}

Bool miAnalyzeMath(FloDef*, PEDef* ped) {
    ped->ddVec = &MathVec;
    return TRUE;
}
