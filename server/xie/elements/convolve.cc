// Convolve: parser, preparation, the CONSTANT technique and its engine.
// Every sum reads only pixels of the line: columns past either edge come
// in as the edge sums, rows past the image as the constant line.
#include "xie/elements/convolve.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Replaces pixels of the selected bands by a weighted sum over a k by k neighbourhood, inside an
// optional process domain. MakeConvolve checks the element and stores the weights as native floats
// in elemPvt, PrepConvolve settles the formats, and miAnalyzeConvolve attaches the engine.
// InitializeConvolveConstant then builds, for each selected band, a line filled with the constant
// and the sums that stand for columns past the edges. An activation runs ConvolveBandTurn for each
// scheduled selected band, which writes output lines while their source lines are held and
// otherwise records how many lines it needs to go on.
CARD8 ConvolveKernelSize(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw)[19];
}

namespace {

constexpr std::size_t kHeader = 24;
// elemPvt: its size word, then the weights from here.
constexpr std::size_t kWeightsAt = 8;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
// Tag 0 means no process domain; MakeConvolve then gives the element one input instead of two.
CARD16 DomainTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 16);
}
const float* Weights(const PEDef* ped) {
    return reinterpret_cast<const float*>(static_cast<const CARD8*>(ped->elemPvt) + kWeightsAt);
}
// Mask bits beyond the bands present are dropped: a mask of 7 on a one-band image selects band 0
// alone.
CARD8 Selected(const PEDef* ped) {
    return static_cast<CARD8>(Raw(ped)[18] & ((1u << ped->outBands) - 1));
}

// techPvt of CONSTANT.
struct ConstantPvt {
    float constant[3];
};

struct ConvolveBand;
// Output pixels x0 .. x0 + count - 1 of the line from the k mapped lines.
using ConvolveProc = void (*)(const ConvolveBand* cb, const float* weights, CARD8* const* lines,
                              void* dst, CARD32 k, CARD32 width, CARD32 x0, CARD32 count);

// State of one selected band, built at initialization and only read while lines are computed. The
// edge tables have 256 entries because k comes from a single byte and so is at most 255.
struct ConvolveBand {
    CARD8* constantLine;
    float constant;
    // left[j]: constant x the weights of columns 0 .. j - 1; right[j]:
    // constant x those of columns j + 1 .. k - 1.
    float left[256];
    float right[256];
    ConvolveProc action;
    double lo, hi;
    CARD32 hiUnit;
};

struct ConvolvePvt {
    ConvolveBand band[3];
};

ConvolvePvt* Pvt(PETex* pet) {
    return static_cast<ConvolvePvt*>(pet->private_);
}

// sum (at least 0, below 2^32) truncated, without the slow change of the
// extended unit's rounding mode: a conversion through double may round up
// by one.
std::uint64_t Truncate(long double sum) {
    auto u = static_cast<std::uint64_t>(static_cast<double>(sum));
    if (static_cast<long double>(u) > sum) --u;
    return u;
}

// The centre column j = n stays within jlo .. jhi for an x on the line, so line[x + j - n] never
// leaves it. With k = 3 and width 5, x = 0 reads columns 1 .. 2 and takes column 0 from left[1]; x
// = 4 reads columns 0 .. 1 and takes column 2 from right[1].
template <typename P>
void ConvolveConstant(const ConvolveBand* cb, const float* weights, CARD8* const* lines, void* dst,
                      CARD32 k, CARD32 width, CARD32 x0, CARD32 count) {
    const std::int64_t n = k / 2;
    for (std::int64_t x = x0; x < std::int64_t{x0} + count; x++) {
        // Columns jlo .. jhi of the kernel fall on the line.
        std::int64_t jlo = std::max<std::int64_t>(0, n - x);
        std::int64_t jhi = std::min<std::int64_t>(2 * n, n + width - 1 - x);
        long double sum = 0;
        for (CARD32 r = 0; r < k; r++) {
            const P* line = reinterpret_cast<const P*>(lines[r]);
            const float* row = weights + std::size_t{r} * k;
            for (std::int64_t j = jlo; j <= jhi; j++)
                sum += static_cast<long double>(row[j]) * static_cast<long double>(line[x + j - n]);
        }
        // The edge sums cover all k rows, so corner cells past both a side and the top or bottom
        // are counted here once and not in the loop above. With a zero constant they are skipped,
        // which also keeps out the NaN that 0 times an infinite weight would give.
        if (cb->constant != 0.0f) sum += cb->left[jlo] + cb->right[jhi];
        P* out = static_cast<P*>(dst);
        if constexpr (std::is_same_v<P, float>) {
            out[x] = static_cast<float>(sum);
        } else {
            // NaN counts as the lower clamp.
            out[x] = !(sum > cb->lo) ? P{0}
                     : sum >= cb->hi ? static_cast<P>(cb->hiUnit)
                                     : static_cast<P>(Truncate(sum));
        }
    }
}

// The line must hold the band's own pixel type, because ConvolveConstant reads mapped image lines
// and this one alike through a P pointer.
template <typename P> void FillConstant(CARD8* line, CARD32 width, float c) {
    P v;
    if constexpr (std::is_same_v<P, float>)
        v = c;
    else
        v = static_cast<P>(ClampToInteger<std::int64_t>(c));
    std::fill_n(reinterpret_cast<P*>(line), width, v);
}

// The output formats equal the source formats, since convolution changes neither size nor levels.
Bool PrepConvolve(FloDef* flo, PEDef* ped) {
    InputDef* in = ped->inFlo;
    if (!TakeDomain(flo, ped, DomainTag(ped))) return FALSE;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
    const PEDef* src = in[0].srcDef;
    CARD8 mask = Selected(ped);
    for (CARD8 b = 0; b < bands; b++) {
        CARD8 cls = src->outFormat[b].dataClass;
        // Bit pixels are refused only in selected bands; an unselected bit band is never computed
        // here and may stay.
        if (cls >= LUT_DATA || ((mask & (1u << b)) && cls == BIT_PIXEL)) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in[0].inFormat[b] = ped->outFormat[b] = src->outFormat[b];
    }
    // The technique error is raised only if the technique's own preparation reported nothing, so a
    // more exact error is kept.
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupConvolve, LoadAt<CARD16>(Raw(ped) + 20),
                         LoadAt<CARD16>(Raw(ped) + 22));
        return FALSE;
    }
    return TRUE;
}

Bool CreateConvolveConstant(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(ConvolvePvt), TRUE, FALSE);
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// A failure midway leaves the lines of earlier bands allocated; ResetConvolveConstant frees them
// through the same private area.
Bool InitializeConvolveConstant(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    ConvolvePvt* p = Pvt(pet);
    InputDef* in = ped->inFlo;
    Receptor* rcp = pet->receptor;
    const CARD32 k = ConvolveKernelSize(ped), n = k / 2;
    CARD8 all = static_cast<CARD8>((1u << ped->outBands) - 1);
    CARD8 mask = Selected(ped);
    CARD8 copies = ped->outBands == 3 ? static_cast<CARD8>(mask & 6) : 0;
    CARD16 domain = DomainTag(ped);
    // The domain is the last input. On a three-band image its band 0 also has to serve selected
    // bands 1 and 2, so this is set before the receptors are initialized.
    if (domain && copies) {
        rcp[ped->inCnt - 1].band[0].replicateMask = copies;
        in[ped->inCnt - 1].bands = 3;
    }
    CARD32 height = in[0].inFormat[0].height;
    CARD32 threshold = std::max<CARD32>(1, std::min(n + 1, height));
    if (!InitReceptor(flo, ped, &rcp[0], k, threshold, mask, static_cast<CARD8>(~mask & all)) ||
        !InitProcDomain(flo, ped, domain, static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 8)),
                        static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 12))) ||
        !InitEmitter(flo, ped, 0, -1))
        return FALSE;
    const auto* constants = static_cast<const ConstantPvt*>(ped->techPvt);
    const float* w = Weights(ped);
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        if (!(mask & (1u << b))) continue;
        ConvolveBand* cb = &p->band[b];
        const FormatRec& f = in[0].inFormat[b];
        float c = constants ? constants->constant[b] : 0.0f;
        cb->constant = c;
        // Column sums, built from the outer columns inwards.
        float s[256] = {};
        for (CARD32 r = 0; r < k; r++)
            for (CARD32 j = 0; j < k; j++)
                s[j] += w[std::size_t{r} * k + j];
        float acc = 0;
        for (CARD32 j = 0; j < k; j++) {
            // Each entry is stored before its own column is added, so it excludes column j. Column
            // sums 1, 2, 1 with constant 10 give left = 0, 10, 30 and right = 30, 10, 0.
            cb->left[j] = c * acc;
            acc += s[j];
        }
        acc = 0;
        for (CARD32 j = k; j-- > 0;) {
            cb->right[j] = c * acc;
            acc += s[j];
        }
        Band* band = &rcp[0].band[b];
        cb->constantLine = static_cast<CARD8*>(XieCalloc(std::max<CARD32>(band->unitBytes, 1)));
        if (!cb->constantLine) return Fail(flo, ped, xieErrNoFloAlloc);
        cb->lo = 0;
        // Levels of 0 stand for 2^32, hence the full 32-bit maximum; 256 levels give 255.
        cb->hiUnit = f.levels ? f.levels - 1 : 0xffffffffu;
        cb->hi = static_cast<double>(cb->hiUnit);
        switch (f.dataClass) {
        case BYTE_PIXEL:
            FillConstant<CARD8>(cb->constantLine, f.width, c);
            cb->action = ConvolveConstant<CARD8>;
            break;
        case PAIR_PIXEL:
            FillConstant<CARD16>(cb->constantLine, f.width, c);
            cb->action = ConvolveConstant<CARD16>;
            break;
        case QUAD_PIXEL:
            FillConstant<CARD32>(cb->constantLine, f.width, c);
            cb->action = ConvolveConstant<CARD32>;
            break;
        case UNCONSTRAINED:
            FillConstant<float>(cb->constantLine, f.width, c);
            cb->action = ConvolveConstant<float>;
            cb->hi = 0;
            break;
        default:
            return Fail(flo, ped, xieErrNoFloImplementation);
        }
        for (CARD32 r = 0; r < n; r++)
            band->lineMap[r] = cb->constantLine;
    }
    return TRUE;
}

// Source lines lo .. hi feed output line y.
void SourceRange(std::uint64_t y, std::uint64_t n, std::uint64_t height, std::uint64_t* lo,
                 std::uint64_t* hi) {
    *lo = y > n ? y - n : 0;
    *hi = std::min(y + n, height - 1);
}

// Writes as many output lines as the held source lines allow, then sets up the input for the next
// call. out->curUnit is the only record of progress, so a later call resumes at the line where
// this one stopped.
void ConvolveBandTurn(FloDef* flo, PEDef* ped, PETex* pet, CARD8 b) {
    ConvolveBand* cb = &Pvt(pet)->band[b];
    Band* in = &pet->receptor[0].band[b];
    Band* out = &pet->emitter[b];
    const CARD32 k = ConvolveKernelSize(ped), n = k / 2;
    const CARD32 width = out->format->width, height = out->format->height;
    const float* w = Weights(ped);
    CARD32 bytes = std::min(out->unitBytes, in->unitBytes);
    std::uint64_t lo = 0, hi = 0;
    while (!FloErrorCode(flo) && out->curUnit < height) {
        std::uint64_t y = out->curUnit;
        SourceRange(y, n, height, &lo, &hi);
        // Stops when the last source line needed has not arrived, or when the first is no longer
        // held.
        if (in->keptEnd <= hi || lo < in->keptStart) break;
        for (CARD32 r = 0; r < k; r++)
            in->lineMap[r] = cb->constantLine;
        if (!flo->stripVec->map_data(flo, pet, in, static_cast<CARD32>(lo + n - y),
                                     static_cast<CARD32>(lo), static_cast<CARD32>(hi - lo + 1),
                                     FALSE))
            break;
        CARD8* dst = DstLine(flo, pet, out);
        if (!dst || !pet->syncDomain(flo, ped, out, TRUE)) break;
        // The source line is copied first, so pixels outside the domain keep their values; the
        // action overwrites only those inside. It reads from the mapped lines and not from dst, so
        // finished results never feed later sums.
        std::memcpy(dst, in->lineMap[n], bytes);
        std::uint64_t x = 0;
        // A positive run lies inside the domain, a negative one outside, and 0 ends the line. Both
        // advance x, and the part of a run past the width is cut off.
        for (INT32 run; (run = pet->getRun(flo, pet, out)) != 0;) {
            std::uint64_t len = run < 0 ? std::uint64_t(-std::int64_t{run}) : std::uint64_t(run);
            if (run > 0 && x < width)
                cb->action(cb, w, in->lineMap, dst, k, width, static_cast<CARD32>(x),
                           static_cast<CARD32>(std::min<std::uint64_t>(len, width - x)));
            x += len;
        }
        NextDstLine(flo, pet, out);
    }
    if (FloErrorCode(flo)) return;
    if (out->curUnit >= height) {
        // The image is complete, so whatever input is left is consumed without being looked at.
        in->threshold = 1;
        ConsumeAll(flo, pet, in);
        if (pet->emitting & (1u << b)) FinishOutput(flo, pet, out);
        return;
    }
    // Lines before the next output line's first are done with.
    SourceRange(out->curUnit, n, height, &lo, &hi);
    // free_data comes last, after curUnit names the oldest line still wanted. The cached pointer
    // belonged to the former position and is cleared.
    in->curUnit = static_cast<CARD32>(std::max<std::uint64_t>(lo, in->keptStart));
    in->curData = nullptr;
    in->threshold = static_cast<CARD32>(hi + 1 - in->curUnit);
    flo->stripVec->free_data(flo, pet, in);
}

int ActivateConvolveConstant(FloDef* flo, PEDef* ped, PETex* pet) {
    CARD8 mask = static_cast<CARD8>(pet->scheduledBands & Selected(ped));
    for (CARD8 b = 0; b < ped->outBands && b < 3 && !FloErrorCode(flo); b++)
        if (mask & (1u << b)) ConvolveBandTurn(flo, ped, pet, b);
    return !FloErrorCode(flo);
}

// The private area may be absent if creation failed. Clearing the pointers keeps a second reset
// from freeing a line twice.
Bool ResetConvolveConstant(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex) {
        for (ConvolveBand& cb : Pvt(pet)->band) {
            cb.constantLine = static_cast<CARD8*>(XieFree(cb.constantLine));
            cb.action = nullptr;
        }
    }
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

const DIVector pConvolveVec = {PrepConvolve, nullptr};
const EngineVector ConvolveConstantVec = {CreateConvolveConstant,   InitializeConvolveConstant,
                                          ActivateConvolveConstant, NoFlush,
                                          ResetConvolveConstant,    DestroyEngine};

// FALSE is returned only for a wrong length. Without parameters techPvt gets no constants, and
// initialization then uses 0 for each band.
Bool CopyConvolveConstant(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    if (length != 0 && length != 3) return FALSE;
    if (!length) return TRUE;
    auto* p = NewTechniquePvt<ConstantPvt>(flo, ped);
    if (!p) return TRUE;
    for (int b = 0; b < 3; b++)
        p->constant[b] = static_cast<float>(
            ConvertIEEEtoNative(ClientField32(flo, static_cast<const CARD8*>(sparms) + 4 * b)));
    return TRUE;
}

Bool PrepConvolveStandard(FloDef*, PEDef*, pointer) {
    return TRUE;
}

// The fixed header is checked before body[19] is read, since the kernel size decides how long the
// rest must be. For k = 3 that is 6 header words, 9 weights and the technique's parameter words.
PEDef* MakeConvolve(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength < kHeader / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    const auto* body = reinterpret_cast<const CARD8*>(pe);
    const std::size_t k = body[19];
    const std::size_t weights = k * k;
    // The kernel and the parameters must lie inside the element.
    CARD16 src = SourceOfElement(flo, tag, pe, kHeader / 4 + weights + ClientField16(flo, pe, 22));
    if (!src) return nullptr;
    CARD16 domain = ClientField16(flo, pe, 16);
    // The two lists give the offsets of the 16-bit and 32-bit fields, matching the later reads
    // from elemRaw. The weights are in neither list, as they are converted separately into
    // elemPvt.
    PEDef* ped = MakeClientDef(flo, tag, pe, domain ? 2 : 1, std::size_t{pe->elemLength} * 4,
                               kWeightsAt + 4 * weights, PE_PROCESS, &pConvolveVec, {4, 16, 20, 22},
                               {8, 12});
    if (!ped) return nullptr;
    auto* w = reinterpret_cast<float*>(static_cast<CARD8*>(ped->elemPvt) + kWeightsAt);
    for (std::size_t i = 0; i < weights; i++)
        w[i] = static_cast<float>(ConvertIEEEtoNative(ClientField32(flo, body + kHeader + 4 * i)));
    ped->inFlo[0].srcTag = src;
    if (domain) ped->inFlo[1].srcTag = domain;
    // An even side, 0 included, has no centre pixel. The definition is still returned, with the
    // error recorded in the flo.
    if (k % 2 == 0) {
        ErrValue(flo, ped, static_cast<CARD32>(k));
        return ped;
    }
    // A refused technique is recorded; the definition goes with the flo.
    CopyProcessTechnique(flo, ped, pe, kHeader + 4 * weights, xieGroupConvolve, 20);
    return ped;
}

// Also fails when no technique was recorded for the element.
Bool miAnalyzeConvolve(FloDef* flo, PEDef* ped) {
    if (!ped->techVec || ped->techVec->number != xieTecConvolveConstant) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    ped->ddVec = &ConvolveConstantVec;
    return TRUE;
}
