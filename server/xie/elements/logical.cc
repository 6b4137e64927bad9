// Logical: the sixteen two-operand bit operations between the pixels of an
// image and a per-band constant or the pixels of a second image, a whole
// line a word at a time, or bit ranges in place inside a process domain.
#include "xie/elements/logical.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "xie/elements/dyadic.h"
#include "xie/elements/process.h"
#include "xie/engines/bitops.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/xieerrors.h"

namespace {

using namespace dyadic;

// Combines pixels with a constant or a second image by one of sixteen bit operations, chosen
// through tables indexed by the operator byte. PrepLogic refuses operators of 16 and above, which
// is what lets LogicBandLines index the tables unchecked. InitializeLogic works out the constant
// and the bit widths of each band once, and ActivateLogic uses them for the scheduled bands.
// Without a domain whole lines are computed; with one, src1 is carried into the output and just
// the bits inside the domain change.
constexpr CARD8 kOperators = 16;

CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[19];
}
// Drops mask bits of bands the image lacks, so it is meaningful once PrepLogic has set outBands.
CARD8 Selected(const PEDef* ped) {
    return static_cast<CARD8>(BandMask(ped) & ((1u << ped->outBands) - 1));
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

Bool PrepLogic(FloDef* flo, PEDef* ped) {
    InputDef* in = ped->inFlo;
    const PEDef* s1 = in[0].srcDef;
    if (!s1 || !s1->outBands || s1->outBands > 3 || s1->outFormat[0].dataClass >= UNCONSTRAINED)
        return Fail(flo, ped, xieErrNoFloMatch);
    CARD8 bands = s1->outBands;
    CARD8 mask = static_cast<CARD8>(BandMask(ped) & ((1u << bands) - 1));
    for (CARD8 b = 0; b < bands; b++) {
        // Bit operations stay in range only when the levels are a power of two: with 200 levels,
        // 199 | 56 would give 255. Levels of 0 count as 2^32 and pass, and unselected bands are
        // not held to this.
        std::uint64_t levels = Levels64(s1->outFormat[b].levels);
        if ((mask & (1u << b)) && (levels & (levels - 1))) return Fail(flo, ped, xieErrNoFloMatch);
    }
    if (Src2Tag(ped) && !TakeSecondSource(flo, ped, mask)) return FALSE;
    if (!TakeDomain(flo, ped)) return FALSE;
    if (Operator(ped) >= kOperators) {
        ErrOperator(flo, ped, Operator(ped));
        return FALSE;
    }
    in[0].bands = ped->outBands = bands;
    std::copy_n(s1->outFormat, bands, in[0].inFormat);
    std::copy_n(s1->outFormat, bands, ped->outFormat);
    return TRUE;
}

// S is the constant or the src2 bits, D the src1 bits.
template <CARD8 Op> constexpr CARD32 Apply(CARD32 s, CARD32 d) {
    // The numbers follow the X GC functions, from GXclear at 0 to GXset at 15, which the default
    // serves. For operator 4, s 0xF0 and d 0x3C give 0x0C.
    switch (Op) {
    case 0:
        return 0;
    case 1:
        return s & d;
    case 2:
        return s & ~d;
    case 3:
        return s;
    case 4:
        return ~s & d;
    case 5:
        return d;
    case 6:
        return s ^ d;
    case 7:
        return s | d;
    case 8:
        return ~(s | d);
    case 9:
        return ~s ^ d;
    case 10:
        return ~d;
    case 11:
        return s | ~d;
    case 12:
        return ~s;
    case 13:
        return ~s | d;
    case 14:
        return ~(s & d);
    default:
        return ~0u;
    }
}

CARD32 Words(CARD32 bits) {
    // The sum is done in 64 bits so that a pitch near 2^32 does not wrap; 33 bits take 2 words.
    return static_cast<CARD32>((std::uint64_t{bits} + 31) / 32);
}

using MonoLine = void (*)(CARD32* dst, const CARD32* src, CARD32 cnst, CARD32 bits);
using DyadLine = void (*)(CARD32* dst, const CARD32* s1, const CARD32* s2, CARD32 bits);
using MonoRange = void (*)(CARD32* dst, CARD32 cnst, CARD32 bits, CARD32 first);
using DyadRange = void (*)(CARD32* dst, const CARD32* s2, CARD32 bits, CARD32 first);

// Works on whole words, so padding bits in the last word are changed too and both lines must be
// backed up to a word boundary.
template <CARD8 Op> void mono(CARD32* dst, const CARD32* src, CARD32 cnst, CARD32 bits) {
    for (CARD32 i = 0, n = Words(bits); i < n; i++)
        dst[i] = Apply<Op>(cnst, src[i]);
}
// Src2 is S and src1 is D; exchanging them would alter the operations that are not symmetric, such
// as 2 and 4.
template <CARD8 Op> void dyad(CARD32* dst, const CARD32* s1, const CARD32* s2, CARD32 bits) {
    for (CARD32 i = 0, n = Words(bits); i < n; i++)
        dst[i] = Apply<Op>(s2[i], s1[i]);
}
template <CARD8 Op> void mroi(CARD32* dst, CARD32 cnst, CARD32 bits, CARD32 first) {
    // Operator 5 yields D, which is already in place.
    if constexpr (Op == 5) return;
    ForRunWords(dst, bits, first,
                [cnst](CARD32& w, CARD32 m) { w = (w & ~m) | (Apply<Op>(cnst, w) & m); });
}
template <CARD8 Op> void droi(CARD32* dst, const CARD32* s2, CARD32 bits, CARD32 first) {
    // The word's distance from dst is its index in the line, so src2 is read at the same bit
    // positions as the output.
    ForRunWords(dst, bits, first, [dst, s2](CARD32& w, CARD32 m) {
        w = (w & ~m) | (Apply<Op>(s2[&w - dst], w) & m);
    });
}

template <typename T, template <CARD8> typename F, std::size_t... I>
constexpr std::array<T, kOperators> Table(std::index_sequence<I...>) {
    return {F<static_cast<CARD8>(I)>::value...};
}
// A function template cannot be passed as a template template argument, so these structs carry the
// instantiations into Table.
template <CARD8 Op> struct Mono { static constexpr MonoLine value = mono<Op>; };
template <CARD8 Op> struct Dyad { static constexpr DyadLine value = dyad<Op>; };
template <CARD8 Op> struct MonoRoi { static constexpr MonoRange value = mroi<Op>; };
template <CARD8 Op> struct DyadRoi { static constexpr DyadRange value = droi<Op>; };

using Ops = std::make_index_sequence<kOperators>;
constexpr auto action_mono = Table<MonoLine, Mono>(Ops{});
constexpr auto action_dyad = Table<DyadLine, Dyad>(Ops{});
constexpr auto action_monoROI = Table<MonoRange, MonoRoi>(Ops{});
constexpr auto action_dyadROI = Table<DyadRange, DyadRoi>(Ops{});

struct LogicBandAction {
    CARD32 cnst;     // the constant over a word
    CARD32 tailBits; // src1 bits past src2's line
    CARD32 width;    // bits of the whole-line dyadic action
    CARD32 shift;    // log2 of the bits a pixel takes
};

struct LogicPvt {
    LogicBandAction band[3];
};

LogicPvt* Pvt(PETex* pet) {
    return static_cast<LogicPvt*>(pet->private_);
}

Bool CreateLogic(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(LogicPvt), TRUE, FALSE);
}

CARD32 PixelShift(std::uint64_t levels) {
    // Pixels take 1, 8, 16 or 32 bits, so 16 levels still give 3. LogicConstant replicates by the
    // same limits, and the two must change together.
    return levels <= 2 ? 0 : levels <= 256 ? 3 : levels <= 65536 ? 4 : 5;
}

Bool InitializeLogic(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    LogicPvt* p = Pvt(pet);
    CARD8 all = static_cast<CARD8>((1u << ped->outBands) - 1);
    CARD8 mask = Selected(ped);
    bool dyadic = Src2Tag(ped) != 0, domain = DomainTag(ped) != 0;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        const FormatRec& f = ped->outFormat[b];
        LogicBandAction& lb = p->band[b];
        lb.cnst = dyadic ? 0 : LogicConstant(f.levels, Constant(ped, b));
        lb.shift = PixelShift(Levels64(f.levels));
        lb.width = f.pitch;
        lb.tailBits = 0;
        // If src2's lines are shorter, the operation stops at their end and the rest is copied
        // from src1: pitches of 800 and 640 give width 640 and tailBits 160. With a domain the
        // runs are clipped instead.
        if (dyadic && !domain) {
            CARD32 pitch2 = ped->inFlo[1].inFormat[b].pitch;
            if (f.pitch > pitch2) lb.width = pitch2, lb.tailBits = f.pitch - pitch2;
        }
    }
    Receptor* rcp = pet->receptor;
    // Set again on each initialization, because EndDyadicBand clears it once src2 runs out.
    pet->syncInputs = TRUE;
    ReplicateDomain(ped, mask);
    // Unselected bands are passed by the engine: with three bands and a mask of 5, band 1 is the
    // one bypassed.
    if (!InitReceptor(flo, ped, &rcp[0], 0, 1, mask, static_cast<CARD8>(~mask & all)) ||
        (mask && dyadic && !InitReceptor(flo, ped, &rcp[1], 0, 1, mask, 0)) ||
        !InitProcDomain(flo, ped, DomainTag(ped), DomainX(ped), DomainY(ped)))
        return FALSE;
    // With an empty mask there is no band to write and no emitter is set up. A domain lets the
    // output share input 0's lines, as pixels outside it stay the same.
    return (!mask || InitEmitter(flo, ped, 0, domain ? 0 : -1)) && !FloErrorCode(flo);
}

CARD32* AsWords(CARD8* line) {
    return reinterpret_cast<CARD32*>(line);
}

void LogicBandLines(FloDef* flo, PEDef* ped, PETex* pet, CARD8 b) {
    const LogicBandAction& lb = Pvt(pet)->band[b];
    CARD8 op = Operator(ped);
    bool dyadic = Src2Tag(ped) != 0, domain = DomainTag(ped) != 0;
    Band* s1 = &pet->receptor[0].band[b];
    Band* s2 = dyadic ? &pet->receptor[1].band[b] : nullptr;
    Band* out = &pet->emitter[b];
    if (!dyadic && !domain) {
        CARD32 pitch = s1->format->pitch;
        RunLines(flo, pet, s1, out, [&](CARD8* src, CARD8* dst) {
            action_mono[op](AsWords(dst), AsWords(src), lb.cnst, pitch);
        });
        return;
    }
    const std::uint64_t w = DyadicWidth(pet, b, dyadic);
    auto line = [&](CARD8* l1, CARD8* l2, CARD8* dst) {
        if (!domain) {
            action_dyad[op](AsWords(dst), AsWords(l1), AsWords(l2), lb.width);
            if (lb.tailBits) passcopy_bit(dst, l1, lb.tailBits, lb.width);
            return;
        }
        // The output must hold src1 before the runs change parts of it; when both are the same
        // line there is nothing to copy.
        if (dst != l1) std::memcpy(dst, l1, std::min(out->unitBytes, s1->unitBytes));
        ForRuns(flo, pet, out, [&](std::uint64_t x, std::uint64_t n, bool inside) {
            // Runs are in pixels and are cut at the narrower source. With w 100 and 8-bit pixels,
            // a run of 30 from 90 ends at 100 and gives 80 bits starting at bit 720.
            std::uint64_t end = dyadic ? std::min(x + n, w) : x + n;
            if (!inside || x >= end) return;
            auto bits = static_cast<CARD32>((end - x) << lb.shift);
            auto first = static_cast<CARD32>(x << lb.shift);
            if (dyadic)
                action_dyadROI[op](AsWords(dst), AsWords(l2), bits, first);
            else
                action_monoROI[op](AsWords(dst), lb.cnst, bits, first);
        });
    };
    // The lines the walk stopped at tell EndDyadicBand which source, if either, has ended.
    CARD8 *l1 = nullptr, *l2 = nullptr;
    WalkLines(flo, ped, pet, s1, s2, out, line, &l1, &l2);
    EndDyadicBand(flo, pet, s1, s2, out, l1, l2);
}

int ActivateLogic(FloDef* flo, PEDef* ped, PETex* pet) {
    // The selection is applied again so that bypassed bands are left alone even if they are
    // scheduled.
    CARD8 mask = static_cast<CARD8>(pet->scheduledBands & Selected(ped));
    for (CARD8 b = 0; b < ped->outBands && b < 3 && !FloErrorCode(flo); b++)
        if (mask & (1u << b)) LogicBandLines(flo, ped, pet, b);
    return !FloErrorCode(flo);
}

Bool ResetLogic(FloDef* flo, PEDef* ped) {
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

CARD32 LogicConstant(CARD32 levels, double value) {
    std::uint64_t l = Levels64(levels);
    // The value is repeated across the word so that one operation covers the pixels packed in it:
    // 0x12 at 256 levels becomes 0x12121212, and 1 at two levels becomes all ones. Fewer than two
    // levels leave 0 as the one possible pixel.
    CARD32 v = LevelConstant(value, l);
    if (l < 2) return 0;
    if (l == 2) return v & 1 ? ~0u : 0;
    if (l <= 256) return (v & 0xFF) * 0x01010101u;
    if (l <= 65536) return (v & 0xFFFF) * 0x00010001u;
    return v;
}

void LogicDyadicLine(CARD8 op, CARD32* dst, const CARD32* src1, const CARD32* src2, CARD32 bits) {
    // An operator out of range leaves dst untouched, as callers here need not have passed
    // PrepLogic.
    if (op < kOperators) action_dyad[op](dst, src1, src2, bits);
}

const DIVector pLogicVec = {PrepLogic, nullptr};
const EngineVector LogicVec = {CreateLogic, InitializeLogic, ActivateLogic,
                               NoFlush,     ResetLogic,      DestroyEngine};

PEDef* MakeLogic(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // Eight words are 32 bytes, which ends just after the third constant at offset 28.
    return MakeDyadicDef(flo, tag, pe, 8, true, true, &pLogicVec);
}

Bool miAnalyzeLogic(FloDef*, PEDef* ped) {
    ped->ddVec = &LogicVec;
    return TRUE;
}
