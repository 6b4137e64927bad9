// BandExtract: parser, preparation and engine.
#include "xie/elements/bandext.h"

#include <cmath>
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// elemRaw: type, length, src, pad, levels, bias, three coefficients.
constexpr std::size_t kRawBytes = 28;
// Sums at or past this many levels are refused: their fixed-point form
// would not fit.
constexpr double kLimit = 33554432.0;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

// elemPvt: its size, then bias and coefficients as doubles.
struct BandExtDef {
    // MakeBandExt fills this once from the raw element, so later runs of the engine need no
    // further conversion.
    CARD32 size;
    double bias;
    double constant[3];
};

const BandExtDef* Def(const PEDef* ped) {
    return static_cast<const BandExtDef*>(ped->elemPvt);
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// The three bands must agree in width and height because the engine walks them with one x and one
// line step. Levels and depth may differ between constrained bands; the set-up handles each band
// by its own.
Bool PrepBandExt(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    if (!src || src->outBands != 3) return Fail(flo, ped, xieErrNoFloMatch);
    const FormatRec* f = src->outFormat;
    bool floats = f[0].dataClass == UNCONSTRAINED;
    for (CARD8 b = 0; b < 3; b++) {
        // Every band of the class band 0 has (constrained or floats): a
        // line is read at the size its class says.
        bool fits = floats ? f[b].dataClass == UNCONSTRAINED : f[b].dataClass < UNCONSTRAINED;
        if (!fits || f[b].width != f[0].width || f[b].height != f[0].height)
            return Fail(flo, ped, xieErrNoFloMatch);
    }
    in->bands = 3;
    for (CARD8 b = 0; b < 3; b++)
        in->inFormat[b] = f[b];
    ped->outBands = 1;
    // The output takes its size from band 0. A float result keeps the whole format, while a
    // constrained one gets the requested levels, which must be stored before
    // UpdateFormatfromLevels derives the rest from them.
    ped->outFormat[0] = f[0];
    if (floats) return TRUE;
    ped->outFormat[0].levels = LoadAt<CARD32>(Raw(ped) + 8);
    if (!UpdateFormatfromLevels(ped)) return Fail(flo, ped, xieErrNoFloMatch);
    return TRUE;
}

BandExtState* State(PETex* pet) {
    return static_cast<BandExtState*>(pet->private_);
}

template <typename T> CARD32 At(const void* line, CARD32 x) {
    return static_cast<const T*>(line)[x];
}

template <typename O> void Put(void* out, CARD32 x, std::int64_t v) {
    static_cast<O*>(out)[x] = static_cast<O>(v);
}

// Fixed point to the output: F >> 6, clamped into 0 .. top when asked.
std::int64_t FromFixed(std::int64_t f, CARD32 top, bool clamp) {
    if (clamp) {
        if (f < 0) return 0;
        // The bound is the first sum that would shift to top + 1. With top 255 it is 256 * 64 =
        // 16384, while 16383 >> 6 is still 255.
        if (f >= (std::int64_t{top} + 1) * 64) return top;
    }
    return f >> 6;
}

// maskOrShift has two readings here. In shift mode it holds left shifts and the sum is in whole
// units; otherwise it holds index masks, and the table entries and ibias are in 64ths.
// InitializeBandExt must therefore set shiftMode, ibias and maskOrShift as one consistent set.
template <typename O, typename S>
void Extract(void* out, const void* b0, const void* b1, const void* b2, CARD32 width, CARD32 top,
             const BandExtState* st) {
    const CARD32* m = st->maskOrShift;
    if (st->shiftMode) {
        for (CARD32 x = 0; x < width; x++) {
            // Pixels are widened to 64 bits before the shift, so high bits survive until the clamp
            // has looked at them.
            std::int64_t s = (std::int64_t{At<S>(b0, x)} << m[0]) +
                             (std::int64_t{At<S>(b1, x)} << m[1]) +
                             (std::int64_t{At<S>(b2, x)} << m[2]) + st->ibias;
            if (st->clamp) s = s < 0 ? 0 : s > top ? top : s;
            Put<O>(out, x, s);
        }
        return;
    }
    const std::int64_t *t0 = st->table[0], *t1 = st->table[1], *t2 = st->table[2];
    for (CARD32 x = 0; x < width; x++) {
        std::int64_t f =
            st->ibias + t0[At<S>(b0, x) & m[0]] + t1[At<S>(b1, x) & m[1]] + t2[At<S>(b2, x) & m[2]];
        Put<O>(out, x, FromFixed(f, top, st->clamp));
    }
}

void extRR(void* out, const void* b0, const void* b1, const void* b2, CARD32 width, CARD32,
           const BandExtState* st) {
    const auto *s0 = static_cast<const float*>(b0), *s1 = static_cast<const float*>(b1),
               *s2 = static_cast<const float*>(b2);
    auto* d = static_cast<float*>(out);
    const float* c = st->fcoef;
    // Single-precision addition depends on order, so summing from band 2 down to band 0 is part of
    // the result; reordering could change the last bits.
    for (CARD32 x = 0; x < width; x++)
        d[x] = s2[x] * c[2] + s1[x] * c[1] + s0[x] * c[0] + st->fbias;
}

// Pixel x is bit x & 31 of word x >> 5, lowest bit first: pixel 37 is bit 5 of word 1. A clear bit
// adds nothing, which matches table[0], the product for value 0. The table must exist, and it
// does, because a two-level band is never given the Shift kind.
void acc_b(std::int64_t* accum, const void* line, CARD32 width, CARD32, const std::int64_t* table) {
    const auto* words = static_cast<const CARD32*>(line);
    for (CARD32 x = 0; x < width; x++)
        if ((words[x >> 5] >> (x & 31)) & 1u) accum[x] += table[1];
}

template <typename S>
void AccumulateUnits(std::int64_t* accum, const void* line, CARD32 width, CARD32 maskOrShift,
                     const std::int64_t* table) {
    // A null table means the coefficient is a power of two and maskOrShift is a shift that already
    // includes the 6 fraction bits. A coefficient of 4 arrives as 2 + 6 = 8, so pixel 3 adds 768,
    // which is 12 * 64.
    if (table) {
        for (CARD32 x = 0; x < width; x++)
            accum[x] += table[At<S>(line, x) & maskOrShift];
    } else {
        for (CARD32 x = 0; x < width; x++)
            accum[x] += std::int64_t{At<S>(line, x)} << maskOrShift;
    }
}

void out_b(void* out, const std::int64_t* accum, CARD32 width, CARD32, bool) {
    auto* words = static_cast<CARD32*>(out);
    for (CARD32 w = 0; w < (width + 31) / 32; w++) {
        CARD32 bits = 0;
        // The second test stops at the line's width, leaving the unused bits of the last word
        // zero.
        for (CARD32 k = 0; k < 32 && w * 32 + k < width; k++)
            if (accum[w * 32 + k] > 0) bits |= 1u << k;
        words[w] = bits;
    }
}

template <typename O>
void OutputUnits(void* out, const std::int64_t* accum, CARD32 width, CARD32 top, bool clamp) {
    for (CARD32 x = 0; x < width; x++)
        Put<O>(out, x, FromFixed(accum[x], top, clamp));
}

// Whole-line routines by (output class - 1) * 3 + (source class - 1);
// no class has a row of its own for 32-bit sources, which are refused.
constexpr ExtractProc action_extract[12] = {nullptr,
                                            nullptr,
                                            nullptr, // bit output
                                            nullptr,
                                            Extract<CARD8, CARD8>,
                                            Extract<CARD8, CARD16>, // byte
                                            nullptr,
                                            Extract<CARD16, CARD8>,
                                            Extract<CARD16, CARD16>, // pair
                                            nullptr,
                                            Extract<CARD32, CARD8>,
                                            Extract<CARD32, CARD16>}; // quad
constexpr AccumulateProc action_accumulate[3] = {acc_b, AccumulateUnits<CARD8>,
                                                 AccumulateUnits<CARD16>};
constexpr OutputProc action_output[4] = {out_b, OutputUnits<CARD8>, OutputUnits<CARD16>,
                                         OutputUnits<CARD32>};

// How a band's share is formed: by shifting the pixel, not at all, or by looking up a precomputed
// product.
enum class Kind { Shift, Skip, Table };

Bool CreateBandExt(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(BandExtState), FALSE, TRUE);
}

// frexp gives a fraction in [0.5, 1), which is exactly 0.5 for powers of two: 8 is 0.5 * 2^4, so e
// is 4 and the logarithm 3. The negated comparison also turns away NaN, along with negative values
// and fractions such as 0.5, which would need a right shift.
bool PowerOfTwo(float c, int* log2c) {
    int e = 0;
    if (!(c >= 1.0f) || std::frexp(c, &e) != 0.5f) return false;
    *log2c = e - 1;
    return true;
}

Bool FreeTables(BandExtState* st) {
    for (auto& t : st->table)
        t = static_cast<std::int64_t*>(XieFree(t));
    st->accum = static_cast<std::int64_t*>(XieFree(st->accum));
    return TRUE;
}

// Chooses the routines and builds their tables. The order matters: the sum's bounds decide clamp,
// the kinds and the chosen routine decide shiftMode, and shiftMode decides the scale of ibias and
// the meaning of maskOrShift. When an allocation fails, what was already allocated stays in the
// state, where FreeTables can find it.
Bool InitializeBandExt(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    BandExtState* st = State(pet);
    // Must come before the state is overwritten, or the pointers to an earlier run's tables would
    // be lost.
    FreeTables(st);
    *st = BandExtState{};
    const FormatRec* f = ped->inFlo[0].inFormat;
    const FormatRec& o = ped->outFormat[0];
    const BandExtDef* def = Def(ped);
    Receptor* rcp = &pet->receptor[0];
    if (f[0].dataClass == UNCONSTRAINED) {
        st->extract = extRR;
        st->fbias = static_cast<float>(def->bias);
        for (int k = 0; k < 3; k++)
            st->fcoef[k] = static_cast<float>(def->constant[k]);
        st->processed = 7;
        return InitReceptor(flo, ped, rcp, 0, 1, 7, 0) && InitEmitter(flo, ped, 0, -1);
    }
    // No routine reads 32-bit source pixels.
    for (int k = 0; k < 3; k++)
        if (f[k].dataClass == QUAD_PIXEL) return Fail(flo, ped, xieErrNoFloImplementation);
    float c[3];
    // lo and hi bound the sum over all legal pixels: negative terms lower lo, the others raise hi.
    // With 256 levels in each band, coefficients 0.5, -1 and 2 and bias 10, hi is 10 + 127.5 + 510
    // = 647.5 and lo is 10 - 255 = -245.
    double lo = def->bias, hi = def->bias;
    for (int k = 0; k < 3; k++) {
        c[k] = static_cast<float>(def->constant[k]);
        // A levels value of 0 stands for 2^32 levels, so its largest pixel is 4294967295.
        double term = double{f[k].levels ? f[k].levels - 1.0 : 4294967295.0} * c[k];
        (c[k] < 0 ? lo : hi) += term;
    }
    if (hi >= kLimit || lo <= -kLimit) {
        ErrValue(flo, ped,
                 static_cast<CARD32>(ClampToInteger<std::int64_t>(hi >= kLimit ? hi : lo)));
        return FALSE;
    }
    Kind kind[3];
    int shift[3] = {};
    bool allShift = true;
    for (int k = 0; k < 3; k++) {
        // At least three levels are required so that two-level bands go to a table, which acc_b
        // needs. A coefficient of 1 counts as a power of two with shift 0.
        if (f[k].levels >= 3 && PowerOfTwo(c[k], &shift[k]))
            kind[k] = Kind::Shift;
        else if (f[k].levels < 2 || c[k] == 0.0f)
            kind[k] = Kind::Skip;
        else
            kind[k] = Kind::Table;
        allShift &= kind[k] == Kind::Shift;
    }
    // A whole-line routine reads all three bands at one unit size, so mixed classes take the
    // accumulator path. So do bit sources and bit outputs, whose entries in action_extract are
    // null.
    bool sameClass = f[0].dataClass == f[1].dataClass && f[0].dataClass == f[2].dataClass;
    if (sameClass && o.dataClass >= BIT_PIXEL && o.dataClass <= QUAD_PIXEL)
        st->extract = action_extract[(o.dataClass - 1) * 3 + (f[0].dataClass - 1)];
    if (st->extract) {
        st->processed = 7;
    } else {
        // The extra element keeps the request above zero even for a width of 0.
        st->accum = static_cast<std::int64_t*>(XieMalloc(std::uint64_t{o.width} + 1, 8));
        if (!st->accum) return Fail(flo, ped, xieErrNoFloAlloc);
        st->output = action_output[o.dataClass - 1];
        for (int k = 0; k < 3; k++) {
            if (kind[k] == Kind::Skip) continue;
            st->accumulate[k] = action_accumulate[f[k].dataClass - 1];
            st->processed |= static_cast<CARD8>(1u << k);
        }
    }
    CARD32 levels = o.levels;
    // Clamping is needed only if a bound leaves the output range. hi may lie between levels - 1
    // and levels, since dropping the fraction brings it back: 255.9 becomes 255 with 256 levels.
    st->clamp = lo < 0 || hi >= static_cast<double>(levels ? levels : 4294967296.0);
    st->shiftMode = st->extract && allShift;
    // The bias must have the scale of the sum it joins: a bias of 3 is stored as 3 in shift mode
    // and as 192 otherwise.
    st->ibias = st->shiftMode ? ClampToInteger<std::int64_t>(def->bias)
                              : ClampToInteger<std::int64_t>(def->bias * 64);
    // Packed addition works only because no clamp is needed: each byte's sum then stays within the
    // output's levels, and no carry reaches the neighbouring pixel.
    if (st->shiftMode && !st->clamp && st->extract == Extract<CARD8, CARD8>) {
        // Four pixels a word need whole words in every line.
        bool words = o.pitch % 32 == 0;
        for (int k = 0; k < 3; k++)
            words &= f[k].pitch % 32 == 0;
        if (words) {
            st->extract = extB4;
            // Copies the bias into each of the four bytes: 5 becomes 0x05050505.
            st->ibias *= 0x01010101;
        }
    }
    for (int k = 0; k < 3; k++) {
        // Extract's table path reads a table for every band, including those of kind Shift or
        // Skip. On the accumulator path only Table bands need one.
        if ((st->extract && !st->shiftMode) || kind[k] == Kind::Table) {
            std::uint64_t entries = std::uint64_t{1} << f[k].depth;
            std::int64_t* t = static_cast<std::int64_t*>(XieMalloc(entries, 8));
            if (!t) return Fail(flo, ped, xieErrNoFloAlloc);
            // Tables span 2^depth entries rather than levels, so any masked pixel is a valid
            // index. With 200 levels at depth 8, entries 200 to 255 are zero. A coefficient of 0.5
            // gives entry 3 the value 96, which is 1.5 in 64ths.
            for (std::uint64_t v = 0; v < entries; v++)
                t[v] = v < f[k].levels ? ClampToInteger<std::int64_t>(static_cast<double>(c[k]) *
                                                                      static_cast<double>(v * 64))
                                       : 0;
            st->table[k] = t;
            st->maskOrShift[k] = static_cast<CARD32>(entries - 1);
        } else if (kind[k] == Kind::Shift) {
            st->maskOrShift[k] = static_cast<CARD32>(shift[k] + (st->shiftMode ? 0 : 6));
        }
    }
    // With every band skipped the output is the bias alone; band 0 still
    // arrives to give the lines their pace.
    CARD8 receive = st->processed ? st->processed : 1;
    return InitReceptor(flo, ped, rcp, 0, 1, receive, 0) && InitEmitter(flo, ped, 0, -1);
}

// Produces output lines as long as every received band has one. Running out of input is not an
// error: the strips are released and the call succeeds, with the bands' positions left for the
// next activation.
int ActivateBandExt(FloDef* flo, PEDef*, PETex* pet) {
    BandExtState* st = State(pet);
    Band* in = pet->receptor[0].band;
    Band* out = &pet->emitter[0];
    CARD8 receive = st->processed ? st->processed : 1;
    CARD32 width = out->format->width;
    // Levels of 0 wrap to 0xFFFFFFFF, the top of a 2^32-level output.
    CARD32 top = out->format->levels - 1;
    const CARD8* line[3] = {};
    // Every received band is fetched even after one has come back null, because &= does not
    // short-circuit. Bands outside the mask keep a null line, which is harmless since they have no
    // accumulate routine.
    auto lines = [&](bool next) {
        bool all = true;
        for (CARD8 b = 0; b < 3; b++)
            if (receive & (1u << b))
                all &= (line[b] = next ? NextSrcLine(flo, pet, &in[b])
                                       : SrcLine(flo, pet, &in[b])) != nullptr;
        return all;
    };
    bool have = lines(false);
    CARD8* dst = have ? DstLine(flo, pet, out) : nullptr;
    while (have && dst && !FloErrorCode(flo)) {
        if (st->extract) {
            st->extract(dst, line[0], line[1], line[2], width, top, st);
        } else {
            // Each line starts again from the bias; without this the previous line's sums would
            // carry over.
            for (CARD32 x = 0; x < width; x++)
                st->accum[x] = st->ibias;
            for (CARD8 b = 0; b < 3; b++)
                if (st->accumulate[b])
                    st->accumulate[b](st->accum, line[b], width, st->maskOrShift[b], st->table[b]);
            st->output(dst, st->accum, width, top, st->clamp);
        }
        have = lines(true);
        dst = NextDstLine(flo, pet, out);
    }
    for (CARD8 b = 0; b < 3; b++)
        if (receive & (1u << b)) flo->stripVec->free_data(flo, pet, &in[b]);
    // curUnit reaches the height once the last line has been written, so an activation that stops
    // earlier does not finish the output.
    if (!FloErrorCode(flo) && out->curUnit >= out->format->height) FinishOutput(flo, pet, out);
    return !FloErrorCode(flo);
}

Bool ResetBandExt(FloDef* flo, PEDef* ped) {
    BandExtState* st = State(ped->peTex);
    FreeTables(st);
    for (auto& a : st->accumulate)
        a = nullptr;
    st->extract = nullptr;
    st->output = nullptr;
    return ResetReceptorsAndEmitter(flo, ped);
}

Bool DestroyBandExt(FloDef* flo, PEDef* ped) {
    // The tables hang off the private state, so they must be released while the PETex still
    // exists. It is absent if the engine was never created.
    if (ped->peTex) FreeTables(State(ped->peTex));
    return DestroyEngine(flo, ped);
}

} // namespace

// Adds four byte pixels per word without masking, so it relies on the checks in InitializeBandExt.
// The word count rounds up: a width of 5 takes 2 words and also writes the 3 bytes after the last
// pixel, hence the demand for line pitches of whole words.
void extB4(void* out, const void* b0, const void* b1, const void* b2, CARD32 width, CARD32,
           const BandExtState* st) {
    const auto *w0 = static_cast<const CARD32*>(b0), *w1 = static_cast<const CARD32*>(b1),
               *w2 = static_cast<const CARD32*>(b2);
    auto* d = static_cast<CARD32*>(out);
    const CARD32* s = st->maskOrShift;
    auto bias = static_cast<CARD32>(st->ibias);
    for (CARD32 i = 0; i < (width + 3) / 4; i++)
        d[i] = (w0[i] << s[0]) + (w1[i] << s[1]) + (w2[i] << s[2]) + bias;
}

void extBB(void* out, const void* b0, const void* b1, const void* b2, CARD32 width, CARD32 top,
           const BandExtState* st) {
    Extract<CARD8, CARD8>(out, b0, b1, b2, width, top, st);
}

const DIVector pBandExtVec = {PrepBandExt, nullptr};
const EngineVector BandExtVec = {CreateBandExt, InitializeBandExt, ActivateBandExt,
                                 NoFlush,       ResetBandExt,      DestroyBandExt};

PEDef* MakeBandExt(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // elemLength counts four-byte units, so the element must be exactly 7 of them.
    if (pe->elemLength != kRawBytes / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    // The two lists give the offsets of the 16-bit and the 32-bit fields, matching the LoadAt
    // reads of the definition's raw element. A new field must be added to its list as well.
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, kRawBytes, sizeof(BandExtDef), PE_PROCESS,
                               &pBandExtVec, {4}, {8, 12, 16, 20, 24});
    if (!ped) return nullptr;
    CARD16 src = LoadAt<CARD16>(Raw(ped) + 4);
    if (!src) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        // The definition already exists at this point, so this exit has to free it.
        FreePEDef(ped);
        return nullptr;
    }
    ped->inFlo[0].srcTag = src;
    auto* def = static_cast<BandExtDef*>(ped->elemPvt);
    def->size = sizeof(BandExtDef);
    def->bias = ConvertIEEEtoNative(LoadAt<CARD32>(Raw(ped) + 12));
    for (int k = 0; k < 3; k++)
        def->constant[k] = ConvertIEEEtoNative(LoadAt<CARD32>(Raw(ped) + 16 + 4 * k));
    return ped;
}

Bool miAnalyzeBandExt(FloDef*, PEDef* ped) {
    ped->ddVec = &BandExtVec;
    return TRUE;
}
