// MatchHistogram: parser, preparation, the three techniques and the
// engine, which counts the whole image inside the domain, builds the
// table and then maps the same lines in place.  The image stays in the
// source band's strips until it is mapped.
#include "xie/elements/matchhist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/elements/technq.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Builds and runs an engine that reshapes an image's histogram. MakeMatchHistogram copies the
// element and its technique parameters, and preparation checks both before any engine exists.
// InitializeMatchHist picks the line functions for the pixel size and allocates the counts and the
// table. ActivateMatchHist then moves the state through its phases: GatherLines fills the counts
// over one or more activations, BuildTable derives the table from them and a target density, and
// MapLines applies it. Both arrays live in the engine's private state until reset or destroy frees
// them.
constexpr std::size_t kHeader = 24;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
// Zero means that no domain was given, in which case the element has only one input.
CARD16 DomainTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 16);
}
CARD16 TechniqueNumber(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 20);
}

// BuildTable casts techPvt by technique number, so each number must keep the record type that its
// copy function allocated.
struct GaussianPvt {
    double mean, sigma;
};
struct HyperbolicPvt {
    double constant;
    // Any nonzero value mirrors the curve, so that it favours the high levels instead of the low
    // ones.
    CARD8 shape;
};

// Parameter words are still in the client's byte order, unlike the element's header fields, so
// they are converted on each read.
CARD32 Word(const FloDef* flo, pointer sparms, int i) {
    return ClientField32(flo, static_cast<const CARD8*>(sparms) + 4 * i);
}

Bool PrepMatchHistogram(FloDef* flo, PEDef* ped) {
    InputDef* in = ped->inFlo;
    const PEDef* src = in[0].srcDef;
    // Class 0 stands for a missing source or one with several bands, so the test below refuses
    // these together with unsuitable pixel types.
    CARD8 cls = src && src->outBands == 1 ? src->outFormat[0].dataClass : 0;
    if (cls != BYTE_PIXEL && cls != PAIR_PIXEL && cls != QUAD_PIXEL) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    if (!TakeDomain(flo, ped, DomainTag(ped))) return FALSE;
    in[0].bands = ped->outBands = 1;
    in[0].inFormat[0] = ped->outFormat[0] = src->outFormat[0];
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        // A general technique error is raised only if the technique's own check hasn't already
        // recorded a more exact one.
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupHistogram, TechniqueNumber(ped),
                         LoadAt<CARD16>(Raw(ped) + 22));
        return FALSE;
    }
    return TRUE;
}

using HistProc = void (*)(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x,
                          CARD32 n);
using LutProc = void (*)(void* line, const CARD32* table, std::uint64_t size, CARD32 x, CARD32 n);

template <typename P>
void doLut(void* line, const CARD32* table, std::uint64_t size, CARD32 x, CARD32 n) {
    P* p = static_cast<P*>(line);
    // The mask works because size is a power of two, and it keeps any pixel inside the table: with
    // size 256, a value of 300 reads entry 44.
    for (CARD32 i = x; i < x + n; i++)
        p[i] = static_cast<P>(table[p[i] & (size - 1)]);
}

enum Phase : CARD8 { Gather = 1, Build = 2, Map = 3 };

struct MatchHistState {
    Phase phase;
    CARD32 line; // the next line to count
    // Number of entries in both arrays: the levels rounded up to a power of two, and at least 2.
    std::uint64_t size;
    std::uint64_t* counts;
    CARD32* table;
    HistProc hist;
    LutProc lut;
};

MatchHistState* State(PETex* pet) {
    return static_cast<MatchHistState*>(pet->private_);
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

Bool CreateMatchHist(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(MatchHistState), TRUE, FALSE);
}

// Reset and destroy both call this, and so does a new initialization, so the pointers are
// overwritten as they are freed.
void FreeTables(MatchHistState* s) {
    s->counts = static_cast<std::uint64_t*>(XieFree(s->counts));
    s->table = static_cast<CARD32*>(XieFree(s->table));
}

// A level count of 0 stands for the full 32-bit range, 4294967296, which doesn't fit the field
// itself.
std::uint64_t Levels(const FormatRec& f) {
    return f.levels ? f.levels : std::uint64_t{1} << 32;
}

Bool InitializeMatchHist(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    MatchHistState* s = State(pet);
    const FormatRec& f = ped->inFlo[0].inFormat[0];
    // The counting and mapping functions must agree on the pixel size, so they are chosen as a
    // pair.
    switch (f.dataClass) {
    case BYTE_PIXEL:
        s->hist = doHistB;
        s->lut = doLut<CARD8>;
        break;
    case PAIR_PIXEL:
        s->hist = doHistP;
        s->lut = doLut<CARD16>;
        break;
    case QUAD_PIXEL:
        s->hist = doHistQ;
        s->lut = doLut<CARD32>;
        break;
    default:
        return Fail(flo, ped, xieErrNoFloImplementation);
    }
    std::uint64_t levels = Levels(f);
    // 200 levels give a size of 256, 256 stay at 256, and 1 gives 2.
    s->size = 2;
    while (s->size < levels)
        s->size <<= 1;
    s->phase = Gather;
    s->line = 0;
    FreeTables(s);
    // The cost grows with the levels: 65536 of them take 512 KiB of counts and 256 KiB of table.
    s->counts = static_cast<std::uint64_t*>(XieCalloc(s->size, sizeof(std::uint64_t)));
    s->table = static_cast<CARD32*>(XieCalloc(s->size, sizeof(CARD32)));
    if (!s->counts || !s->table) {
        FreeTables(s);
        return Fail(flo, ped, xieErrNoFloAlloc);
    }
    // Nothing is made before the whole image is held.
    CARD32 height = std::max<CARD32>(f.height, 1);
    return InitReceptor(flo, ped, &pet->receptor[0], 0, height, 1, 0) &&
           InitProcDomain(flo, ped, DomainTag(ped),
                          static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 8)),
                          static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 12))) &&
           InitEmitter(flo, ped, 0, 0);
}

// Calls action(x, n) for every run of the output band's current line
// inside the domain.
template <typename Action> void ForRuns(FloDef* flo, PETex* pet, Band* out, Action action) {
    // A positive run lies inside the domain, a negative one is skipped and zero ends the line.
    // With width 100 and runs of -30, 50 and 40, the action gets (30, 50) and then (80, 20), cut
    // at the edge. Negating in 64 bits also copes with the smallest 32-bit value.
    const std::uint64_t width = out->format->width;
    std::uint64_t x = 0;
    for (INT32 run; (run = pet->getRun(flo, pet, out)) != 0;) {
        std::uint64_t n = run < 0 ? std::uint64_t(-std::int64_t{run}) : std::uint64_t(run);
        if (run > 0 && x < width)
            action(static_cast<CARD32>(x), static_cast<CARD32>(std::min(n, width - x)));
        x += n;
    }
}

// Counts the lines from s->line on; false while some are still to come.
bool GatherLines(FloDef* flo, PEDef* ped, PETex* pet, MatchHistState* s) {
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    const CARD32 height = in->format->height;
    bool done = true;
    for (; s->line < height && !FloErrorCode(flo); s->line++) {
        // The band is placed by hand, and the cleared data pointer makes SrcLine look the line up
        // afresh.
        in->curUnit = s->line;
        in->curData = nullptr;
        CARD8* line = SrcLine(flo, pet, in);
        // The domain is read for the output band's line number.
        out->curUnit = s->line;
        // A line counts only when both its pixels and its domain are there. Otherwise s->line
        // stays put and the next activation retries it, so no line is counted twice.
        if (!line || !pet->syncDomain(flo, ped, out, FALSE)) {
            done = false;
            break;
        }
        ForRuns(flo, pet, out,
                [&](CARD32 x, CARD32 n) { s->hist(line, s->counts, s->size, x, n); });
    }
    // Gathering borrowed the output band's line number, so it goes back to 0 for mapping to start
    // at the top.
    out->curUnit = 0;
    out->curData = nullptr;
    in->curData = nullptr;
    return done && !FloErrorCode(flo);
}

bool BuildTable(FloDef* flo, PEDef* ped, MatchHistState* s) {
    std::uint64_t levels = std::min(Levels(ped->inFlo[0].inFormat[0]), s->size);
    // Scratch space for the density, which match_hist overwrites with its running sum. It is freed
    // on every way out.
    auto* t = static_cast<float*>(XieMalloc(levels, sizeof(float)));
    if (!t) return Fail(flo, ped, xieErrNoFloAlloc);
    switch (ped->techVec ? ped->techVec->number : 0) {
    case xieTecHistogramFlat:
        flat_pdf(t, levels);
        break;
    case xieTecHistogramGaussian: {
        const auto* g = static_cast<const GaussianPvt*>(ped->techPvt);
        gauss_pdf(t, levels, g->mean, g->sigma);
        break;
    }
    case xieTecHistogramHyperbolic: {
        const auto* h = static_cast<const HyperbolicPvt*>(ped->techPvt);
        hyper_pdf(t, levels, h->constant, h->shape != 0);
        break;
    }
    default:
        XieFree(t);
        return Fail(flo, ped, xieErrNoFloImplementation);
    }
    match_hist(s->counts, t, s->table, levels);
    XieFree(t);
    // Pixel values at or above the levels map to 0: with 200 levels and size 256, these are
    // entries 200 to 255.
    std::fill(s->table + levels, s->table + s->size, 0u);
    return true;
}

void MapLines(FloDef* flo, PEDef* ped, PETex* pet, MatchHistState* s) {
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    CARD32 bytes = std::min(out->unitBytes, in->unitBytes);
    CARD8* src = SrcLine(flo, pet, in);
    CARD8* dst = src ? DstLine(flo, pet, out) : nullptr;
    while (src && dst && !FloErrorCode(flo)) {
        // If the domain isn't ready, the loop stops before this line is changed, and the bands
        // keep their position.
        if (!pet->syncDomain(flo, ped, out, TRUE)) break;
        // The whole line is copied and only the runs are mapped, so pixels outside the domain keep
        // their source value. No copy is needed when both bands share the buffer.
        if (src != dst) std::memcpy(dst, src, bytes);
        ForRuns(flo, pet, out, [&](CARD32 x, CARD32 n) { s->lut(dst, s->table, s->size, x, n); });
        src = NextSrcLine(flo, pet, in);
        dst = NextDstLine(flo, pet, out);
    }
    flo->stripVec->free_data(flo, pet, in);
    // The output ends only after its last line was written, and only if the band is still wanted.
    if (!FloErrorCode(flo) && out->curUnit >= out->format->height && (pet->emitting & 1))
        FinishOutput(flo, pet, out);
}

int ActivateMatchHist(FloDef* flo, PEDef* ped, PETex* pet) {
    MatchHistState* s = State(pet);
    if (s->phase == Gather) {
        // Waiting for more data returns nonzero, and a recorded error returns 0.
        if (!GatherLines(flo, ped, pet, s)) return !FloErrorCode(flo);
        s->phase = Build;
    }
    if (s->phase == Build) {
        if (!BuildTable(flo, ped, s)) return 0;
        Band* in = &pet->receptor[0].band[0];
        // The input goes back to its first line for mapping. This works because gathering never
        // calls free_data, so the counted lines are still held.
        in->curUnit = 0;
        in->curData = nullptr;
        s->phase = Map;
    }
    MapLines(flo, ped, pet, s);
    return !FloErrorCode(flo);
}

Bool ResetMatchHist(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex) FreeTables(State(pet));
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

Bool DestroyMatchHist(FloDef* flo, PEDef* ped) {
    // The tables hang off the private state, so they must be freed before DestroyEngine takes the
    // engine down.
    if (PETex* pet = ped->peTex) FreeTables(State(pet));
    return DestroyEngine(flo, ped);
}

} // namespace

void flat_pdf(float* t, std::uint64_t levels) {
    std::fill_n(t, levels, static_cast<float>(1.0 / static_cast<double>(levels)));
}

void gauss_pdf(float* t, std::uint64_t levels, double mean, double sigma) {
    // This is 1 over the square root of two pi. Leaving sigma out of the factor is harmless,
    // because match_hist divides by the total.
    const double scale = 1.0 / std::sqrt(6.283185307179586);
    for (std::uint64_t i = 0; i < levels; i++) {
        double d = static_cast<double>(i) - mean;
        t[i] = static_cast<float>(std::exp(-(d * d) / (2 * sigma * sigma)) * scale);
    }
}

void hyper_pdf(float* t, std::uint64_t levels, double constant, bool shape) {
    const double log = std::log(1.0 + 1.0 / constant);
    for (std::uint64_t i = 0; i < levels; i++) {
        // With 8 levels and shape set, level 0 uses j = 7 and level 7 uses j = 0. For a constant
        // of 1 without shape, the first two densities are about 1.44 and 0.72.
        double j = static_cast<double>(shape ? levels - 1 - i : i);
        t[i] = static_cast<float>(1.0 / ((constant + j) * log));
    }
}

void match_hist(const std::uint64_t* counts, float* t, CARD32* table, std::uint64_t levels) {
    long double total = 0;
    for (std::uint64_t i = 0; i < levels; i++)
        total += t[i];
    // The running sums are scaled to end near 1, whatever the density's own total. A total of 0
    // skips the division.
    const long double scale = total == 0 ? 1.0L : 1.0L / total;
    long double run = 0;
    for (std::uint64_t j = 0; j < levels; j++) {
        run += t[j];
        t[j] = static_cast<float>(run * scale);
    }
    // The pixel count may pass 32 bits.
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < levels; i++)
        n += counts[i];
    // Each search starts at the level found for the previous value, so brighter pixels never map
    // below darker ones.
    std::uint64_t have = 0, m = 0;
    for (std::uint64_t l = 0; l < levels; l++) {
        have += counts[l];
        // With no pixels counted, for example under an empty domain, the fraction is 0 and nothing
        // is divided by zero.
        auto p = static_cast<float>(n ? static_cast<double>(have) / static_cast<double>(n)
                                      : static_cast<double>(have));
        float best = 99;
        std::uint64_t at = m;
        // Walks up while the distance to the cumulative density shrinks and steps back once it
        // grows. Counts of 4, 0, 0, 4 against a flat target of 0.25, 0.5, 0.75, 1 give fractions
        // 0.5, 0.5, 0.5, 1 and so the table 1, 1, 1, 3.
        for (;;) {
            if (at >= levels) {
                at = levels - 1;
                break;
            }
            float d = std::fabs(p - t[at]);
            if (d == 0) break;
            if (d > best) {
                at--;
                break;
            }
            best = d;
            at++;
        }
        table[l] = static_cast<CARD32>(at);
        m = at;
    }
}

const DIVector pMatchHistogramVec = {PrepMatchHistogram, nullptr};
const EngineVector MatchHistVec = {CreateMatchHist, InitializeMatchHist, ActivateMatchHist,
                                   NoFlush,         ResetMatchHist,      DestroyMatchHist};

Bool CopyPHistogramFlat(FloDef*, PEDef*, pointer, pointer, CARD16 length) {
    return length == 0;
}

Bool CopyPHistogramGaussian(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    // The length counts 4-byte words: the mean, then sigma.
    if (length != 2) return FALSE;
    // Accepted after a failed allocation, so that the Alloc error stands.
    if (auto* p = NewTechniquePvt<GaussianPvt>(flo, ped)) {
        p->mean = ConvertIEEEtoNative(Word(flo, sparms, 0));
        p->sigma = ConvertIEEEtoNative(Word(flo, sparms, 1));
    }
    return TRUE;
}

Bool CopyPHistogramHyperbolic(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    if (length != 2) return FALSE;
    if (auto* p = NewTechniquePvt<HyperbolicPvt>(flo, ped)) {
        // The shape is the first byte of word 0 and needs no swapping. The constant fills word 1.
        p->shape = static_cast<const CARD8*>(sparms)[0];
        p->constant = ConvertIEEEtoNative(Word(flo, sparms, 1));
    }
    return TRUE;
}

Bool PrepPHistogramFlat(FloDef*, PEDef*, pointer) {
    return TRUE;
}

Bool PrepPHistogramGaussian(FloDef*, PEDef*, pointer parms) {
    const auto* p = static_cast<const GaussianPvt*>(parms);
    // gauss_pdf divides by sigma squared, so zero is refused, and a NaN fails the comparison too.
    return p && p->sigma > 0;
}

Bool PrepPHistogramHyperbolic(FloDef*, PEDef*, pointer parms) {
    const auto* p = static_cast<const HyperbolicPvt*>(parms);
    // hyper_pdf takes the logarithm of 1 + 1/constant, which must be positive: 2 gives 1.5 and -2
    // gives 0.5, but -0.5 would give -1.
    return p && (p->constant < -1 || p->constant > 0);
}

PEDef* MakeMatchHistogram(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    CARD16 src = SourceOfTechniqueElement(flo, tag, pe, kHeader, 22);
    if (!src) return nullptr;
    // Read from the client's element with conversion, because the number of inputs must be known
    // before the swapped copy is made.
    CARD16 domain = ClientField16(flo, pe, 16);
    PEDef* ped = MakeClientDef(flo, tag, pe, domain ? 2 : 1, std::size_t{pe->elemLength} * 4, 0,
                               PE_PROCESS, &pMatchHistogramVec, {4, 16, 20, 22}, {8, 12});
    if (!ped) return nullptr;
    // Input 0 is the image and input 1 the optional domain.
    ped->inFlo[0].srcTag = src;
    if (domain) ped->inFlo[1].srcTag = domain;
    // A refused technique is recorded; the definition goes with the flo.
    CopyProcessTechnique(flo, ped, pe, kHeader, xieGroupHistogram, 20);
    return ped;
}

Bool miAnalyzeMatchHist(FloDef*, PEDef* ped) {
    ped->ddVec = &MatchHistVec;
    return TRUE;
}
