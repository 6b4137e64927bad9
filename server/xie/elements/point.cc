// Point: pixels mapped through a lookup table, band by band.  Every lookup
// is bounded by the table's entries and by the bytes it holds; an index
// past either maps to 0, as pixels may exceed their band's levels.
#include "xie/elements/point.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/lutroi.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"

namespace {

// elemRaw: type, length, src, LUT, offset x, offset y, domain, band mask.
constexpr std::size_t kRawBytes = 20;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
// Zero means that the element has no domain.
CARD16 DomainTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 16);
}
CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[18];
}

// Zero stands for 2^32 levels, so products and comparisons need 64 bits.
std::uint64_t Levels64(CARD32 levels) {
    return levels ? levels : std::uint64_t{1} << 32;
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// Output band i from the source band's format, with the LUT band's levels
// when selected; false when the LUT is too short for the source's levels.
bool MapBand(PEDef* ped, CARD8 i, const FormatRec& src, const FormatRec* lut) {
    // Size and class come from the source, and only the level count is taken from the table. An
    // unselected band keeps the source's format because its pixels pass unchanged.
    FormatRec& out = ped->outFormat[i];
    out = src;
    out.band = i;
    if (!lut) return true;
    out.levels = lut->levels;
    // The table's height is its number of entries: a source with 256 levels needs at least 256.
    return lut->height >= Levels64(src.levels);
}

// Sorts the request into the cases InitializePoint will find again: three bands into one, one into
// three, or band by band. Input 0 is the image, 1 the table and 2 the domain, if there is one.
Bool PrepPoint(FloDef* flo, PEDef* ped) {
    InputDef* src = &ped->inFlo[0];
    InputDef* lut = &ped->inFlo[1];
    const PEDef* s = src->srcDef;
    const PEDef* l = lut->srcDef;
    if (!s || !l || !s->outBands || !l->outBands) return Fail(flo, ped, xieErrNoFloMatch);
    CARD16 domain = DomainTag(ped);
    CARD8 mask = BandMask(ped);
    src->bands = s->outBands;
    lut->bands = ped->outBands = l->outBands;
    // A domain leaves some pixels unchanged, so source and output bands have to correspond one to
    // one.
    if (domain && s->outBands != l->outBands) return Fail(flo, ped, xieErrNoFloMatch);
    for (CARD8 b = 0; b < s->outBands && b < 3; b++)
        if (s->outFormat[b].dataClass >= UNCONSTRAINED) return Fail(flo, ped, xieErrNoFloMatch);
    for (CARD8 b = 0; b < l->outBands && b < 3; b++)
        if (l->outFormat[b].dataClass != LUT_DATA) return Fail(flo, ped, xieErrNoFloMatch);
    std::copy_n(s->outFormat, 3, src->inFormat);
    std::copy_n(l->outFormat, 3, lut->inFormat);
    if (domain) {
        InputDef* d = &ped->inFlo[2];
        const PEDef* dp = d->srcDef;
        // A missing domain source gives class 0, but the null test below refuses it before the
        // class matters.
        CARD8 cls = dp ? dp->outFormat[0].dataClass : 0;
        if (!dp || dp->outBands != 1 || (cls != BIT_PIXEL && cls != ROI_DATA)) {
            ErrDomain(flo, ped, domain);
            return FALSE;
        }
        d->bands = 1;
        d->inFormat[0] = dp->outFormat[0];
    }
    const FormatRec* sf = src->inFormat;
    const FormatRec* lf = lut->inFormat;
    if (src->bands == 3 && lut->bands == 1) {
        // Combine: the three pixels make one index.
        if (sf[1].width != sf[0].width || sf[2].width != sf[0].width ||
            sf[1].height != sf[0].height || sf[2].height != sf[0].height || mask != 7 || domain)
            return Fail(flo, ped, xieErrNoFloMatch);
        std::uint64_t p = Levels64(sf[0].levels) * Levels64(sf[1].levels);
        // p stays within the table first, so the product fits 64 bits.
        if (p > lf[0].height || p * Levels64(sf[2].levels) > lf[0].height)
            return Fail(flo, ped, xieErrNoFloMatch);
        ped->outFormat[0] = sf[0];
        ped->outFormat[0].levels = lf[0].levels;
    } else if (src->bands == 1 && lut->bands == 3) {
        if (domain) return Fail(flo, ped, xieErrNoFloMatch);
        // All three outputs start from source band 0; a band the mask leaves out becomes a plain
        // copy of it.
        for (CARD8 i = 0; i < 3; i++)
            if (!MapBand(ped, i, sf[0], mask & (1u << i) ? &lf[i] : nullptr))
                return Fail(flo, ped, xieErrNoFloMatch);
    } else {
        if (src->bands != lut->bands || (src->bands != 1 && src->bands != 3))
            return Fail(flo, ped, xieErrNoFloImplementation);
        for (CARD8 i = 0; i < src->bands; i++) {
            bool selected = mask & (1u << i);
            // Inside a domain new values lie beside untouched ones in the same band, so both must
            // have the same number of levels.
            if (!MapBand(ped, i, sf[i], selected ? &lf[i] : nullptr) ||
                (selected && domain && lf[i].levels != sf[i].levels))
                return Fail(flo, ped, xieErrNoFloMatch);
        }
    }
    // The level counts may have changed above, so the formats are brought into line before
    // InitializePoint chooses its routines from the output class.
    if (!UpdateFormatfromLevels(ped)) return Fail(flo, ped, xieErrNoFloMatch);
    return TRUE;
}

// Pixel access by class: 1 bit (least significant first in 32-bit
// words), 2 byte, 3 pair, 4 quad.
template <int C> CARD32 Get(const CARD8* line, CARD32 i) {
    // For bits, pixel 37 is bit 5 of the word at byte 4: 37 >> 5 is 1 and 37 & 31 is 5.
    if constexpr (C == BIT_PIXEL)
        return (LoadAt<CARD32>(line + (i >> 5) * 4) >> (i & 31)) & 1;
    else if constexpr (C == BYTE_PIXEL)
        return line[i];
    else if constexpr (C == PAIR_PIXEL)
        return LoadAt<CARD16>(line + std::size_t{i} * 2);
    else
        return LoadAt<CARD32>(line + std::size_t{i} * 4);
}

template <int C> void Put(CARD8* line, CARD32 i, CARD32 v) {
    if constexpr (C == BIT_PIXEL) {
        CARD8* w = line + (i >> 5) * 4;
        CARD32 bit = CARD32{1} << (i & 31);
        // Reads and rewrites the whole word, keeping the other 31 pixels; a nonzero value counts
        // as 1.
        StoreAt<CARD32>(w, v ? LoadAt<CARD32>(w) | bit : LoadAt<CARD32>(w) & ~bit);
    } else if constexpr (C == BYTE_PIXEL) {
        line[i] = static_cast<CARD8>(v);
    } else if constexpr (C == PAIR_PIXEL) {
        StoreAt<CARD16>(line + std::size_t{i} * 2, static_cast<CARD16>(v));
    } else {
        StoreAt<CARD32>(line + std::size_t{i} * 4, v);
    }
}

// A table entry of the output class (a byte per entry for bit output).
template <int C> CARD32 Entry(const CARD8* lut, CARD32 v) {
    // Does not check v: callers compare it with the usable entries first.
    if constexpr (C <= BYTE_PIXEL)
        return lut[v];
    else if constexpr (C == PAIR_PIXEL)
        return LoadAt<CARD16>(lut + std::size_t{v} * 2);
    else
        return LoadAt<CARD32>(lut + std::size_t{v} * 4);
}

using LineAction = void (*)(const CARD8* src, CARD8* dst, const CARD8* lut, std::uint64_t entries,
                            CARD32 width);

// Both classes are fixed at compile time, so the accessors need no choice per pixel. A pixel is
// read before its own place is written, which lets source and destination be the same line when
// the classes are equal.
template <int In, int Out>
void P11(const CARD8* src, CARD8* dst, const CARD8* lut, std::uint64_t entries, CARD32 width) {
    for (CARD32 i = 0; i < width; i++) {
        CARD32 v = Get<In>(src, i);
        Put<Out>(dst, i, v < entries ? Entry<Out>(lut, v) : 0);
    }
}

// Byte to byte, the common case, without the per-pixel class dispatch.
void P11_BB(const CARD8* src, CARD8* dst, const CARD8* lut, std::uint64_t entries, CARD32 width) {
    // A byte cannot exceed 255, so with 256 entries the bound test can be left out. A smaller
    // table takes the checked route, where index 200 in a table of 128 gives 0.
    if (entries >= 256) {
        for (CARD32 i = 0; i < width; i++)
            dst[i] = lut[src[i]];
    } else {
        P11<BYTE_PIXEL, BYTE_PIXEL>(src, dst, lut, entries, width);
    }
}

// Indexed by (output class - 1) x 4 + (index class - 1).
constexpr LineAction action_pnt11[16] = {
    P11<1, 1>, P11<2, 1>, P11<3, 1>, P11<4, 1>, P11<1, 2>, P11_BB,    P11<3, 2>, P11<4, 2>,
    P11<1, 3>, P11<2, 3>, P11<3, 3>, P11<4, 3>, P11<1, 4>, P11<2, 4>, P11<3, 4>, P11<4, 4>};

// Run-time accessors of one class, for the modes that mix classes.
using GetProc = CARD32 (*)(const CARD8* line, CARD32 i);
using PutProc = void (*)(CARD8* line, CARD32 i, CARD32 v);
using EntryProc = CARD32 (*)(const CARD8* lut, CARD32 v);
// Classes run from 1 to 4, so slot 0 is empty and the class serves as the index in all three
// tables.
constexpr GetProc kGet[5] = {nullptr, Get<1>, Get<2>, Get<3>, Get<4>};
constexpr PutProc kPut[5] = {nullptr, Put<1>, Put<2>, Put<3>, Put<4>};
constexpr EntryProc kEntry[5] = {nullptr, Entry<1>, Entry<2>, Entry<3>, Entry<4>};

// Chosen from the band counts. PerBand and Domain share PointBandLines, Combine makes one index
// from three bands, and Explode runs one band through up to three tables.
enum class Mode : CARD8 { PerBand, Domain, Combine, Explode };

// Filled per output band. Combine has a single output, so band 0 holds its width, put and entry,
// while get and multiplier are set for all three source bands.
struct PointBand {
    LineAction action;
    GetProc get;
    PutProc put;
    EntryProc entry;
    CARD32 width;
    CARD32 entryBytes;
    CARD32 copyBytes; // explode's unselected bands: a line of the source
    std::uint64_t multiplier;
    CARD32 pixelBytes; // a domain's runs: bytes a pixel of one class in and out, 0 for bits
};

struct PointPvt {
    Mode mode;
    std::uint64_t indexMask;
    PointBand band[3];
};

PointPvt* Pvt(PETex* pet) {
    return static_cast<PointPvt*>(pet->private_);
}

Bool CreatePoint(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(PointPvt), TRUE, FALSE);
}

// Guards the class tables, which would be indexed out of range by a class outside these four.
bool Pixel(CARD8 cls) {
    return cls >= BIT_PIXEL && cls <= QUAD_PIXEL;
}

// Multipliers and index mask of combine, in 64 bits: the least
// significant band first when the table says so, else the last.
void SetupCombine(PEDef* ped, PointPvt* p) {
    const FormatRec* sf = ped->inFlo[0].inFormat;
    std::uint64_t l0 = Levels64(sf[0].levels), l1 = Levels64(sf[1].levels),
                  l2 = Levels64(sf[2].levels);
    // Preparation made sure the table holds the product, so none of this
    // passes 2^32.
    std::uint64_t m[3], product;
    // With levels 8, 8 and 4 and a table width of 1, the multipliers are 1, 8 and 64, so pixels 3,
    // 2, 1 give 3 + 16 + 64 = 83. Otherwise they are 32, 4 and 1, and the same pixels give 96 + 8
    // + 1 = 105.
    if (ped->inFlo[1].inFormat[0].width == 1) {
        m[0] = 1, m[1] = l0, m[2] = l0 * l1;
        product = m[2] * l2;
    } else {
        m[2] = 1, m[1] = l2, m[0] = l2 * l1;
        product = m[0] * l0;
    }
    // Raising tiny products also keeps the count of leading zeros below from being asked about 0,
    // for which it is undefined.
    if (product <= 2) product = 4;
    // The bits needed for the highest index: 256 combinations need 8 and mask with 255, 300 need 9
    // and mask with 511. An index between the table's end and the mask is caught later by Look.
    int bits = 64 - __builtin_clzll(product - 1);
    p->indexMask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    for (int b = 0; b < 3; b++)
        p->band[b].multiplier = m[b];
}

// Decides the mode, collects the line routines per band, and then sets up receptors and emitter to
// suit the mode.
Bool InitializePoint(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    PointPvt* p = Pvt(pet);
    const InputDef* in = ped->inFlo;
    CARD8 srcBands = in[0].bands, lutBands = in[1].bands;
    CARD8 all = static_cast<CARD8>((1u << ped->outBands) - 1);
    // Mask bits beyond the output bands are dropped, so that no receptor is set up for a band that
    // does not exist.
    CARD8 mask = BandMask(ped) & all;
    CARD16 domain = DomainTag(ped);
    if (srcBands == 3 && lutBands == 1)
        p->mode = Mode::Combine;
    else if (srcBands == 1 && lutBands == 3)
        p->mode = Mode::Explode;
    else if (srcBands == lutBands && (srcBands == 1 || srcBands == 3))
        p->mode = domain ? Mode::Domain : Mode::PerBand;
    else
        return Fail(flo, ped, xieErrNoFloImplementation);
    for (CARD8 b = 0; b < ped->outBands; b++) {
        // Explode reads source band 0 for all its outputs.
        const FormatRec& f = in[0].inFormat[p->mode == Mode::Explode ? 0 : b];
        const FormatRec& o = ped->outFormat[b];
        if (!Pixel(f.dataClass) || !Pixel(o.dataClass))
            return Fail(flo, ped, xieErrNoFloImplementation);
        // Pair pixels (3) into byte output (2) take slot (2 - 1) * 4 + (3 - 1) = 6, which is
        // P11<3, 2>. The pitch is in bits, hence the division by 8. The last value is 1, 2 or 4
        // bytes when input and output share a byte, pair or quad class; it is 0 for bits and for
        // differing classes.
        p->band[b] = {action_pnt11[(o.dataClass - 1) * 4 + (f.dataClass - 1)],
                      kGet[f.dataClass],
                      kPut[o.dataClass],
                      kEntry[o.dataClass],
                      f.width,
                      LutEntryBytes(o.levels),
                      std::min(f.pitch, o.pitch) / 8,
                      1,
                      f.dataClass == o.dataClass && f.dataClass != BIT_PIXEL
                          ? CARD32{1} << (f.dataClass - BYTE_PIXEL)
                          : 0};
    }
    Receptor* src = &pet->receptor[0];
    Receptor* lut = &pet->receptor[1];
    switch (p->mode) {
    case Mode::Combine:
        // The loop above ran for the single output band only, so the readers of all three source
        // bands are set here.
        for (CARD8 b = 0; b < 3; b++) {
            const FormatRec& f = in[0].inFormat[b];
            if (!Pixel(f.dataClass)) return Fail(flo, ped, xieErrNoFloImplementation);
            p->band[b].get = kGet[f.dataClass];
        }
        SetupCombine(ped, p);
        pet->syncBands = TRUE;
        return InitReceptor(flo, ped, src, 0, 1, 7, 0) && InitReceptor(flo, ped, lut, 0, 1, 1, 0) &&
               InitEmitter(flo, ped, 0, -1);
    case Mode::Explode:
        pet->syncBands = mask == 7;
        return InitReceptor(flo, ped, src, 0, 1, 1, 0) &&
               InitReceptor(flo, ped, lut, 0, 1, mask, 0) && InitEmitter(flo, ped, 0, -1);
    case Mode::PerBand:
    case Mode::Domain:
        break;
    }
    // Unselected bands are passed by instead of being processed, since ActivatePoint skips them:
    // with three bands and mask 5, band 1 is bypassed.
    CARD8 bypass = static_cast<CARD8>(~mask & all);
    if (!InitReceptor(flo, ped, src, 0, 1, mask, bypass) ||
        !InitReceptor(flo, ped, lut, 0, 1, mask, 0))
        return FALSE;
    if (!domain) return InitEmitter(flo, ped, 0, -1);
    const CARD8* raw = Raw(ped);
    // The domain's offsets at bytes 8 and 12 are signed.
    return InitEmitter(flo, ped, 0, 0) &&
           InitProcDomain(flo, ped, domain, static_cast<INT32>(LoadAt<CARD32>(raw + 8)),
                          static_cast<INT32>(LoadAt<CARD32>(raw + 12)));
}

// The whole table of a LUT band once its final strip is in; null before.
const CARD8* Table(FloDef* flo, PETex* pet, Band* lut, std::uint64_t* bytes) {
    // An index may hit any entry, so lines cannot start on part of a table.
    if (!lut->final || !BandHolds(lut)) return nullptr;
    // Goes back to the first kept byte so that the request below spans the whole table. The table
    // is not consumed here, which is why it can be fetched again at each activation until EndBand.
    lut->curUnit = lut->keptStart;
    const CARD8* at = flo->stripVec->get_data(flo, pet, lut, lut->keptEnd - lut->keptStart, FALSE);
    *bytes = at ? lut->stripEnd - lut->curUnit : 0;
    return at;
}

// The table of LUT band b and its usable entries; null before it is whole.
const CARD8* TableOf(FloDef* flo, PETex* pet, CARD8 b, CARD32 entryBytes, std::uint64_t* entries) {
    // Both limits count: 1000 bytes of 2-byte entries hold 500, so a table declared with 512 is
    // used up to 500.
    Band* lb = &pet->receptor[1].band[b];
    std::uint64_t bytes = 0;
    const CARD8* lut = Table(flo, pet, lb, &bytes);
    *entries = lut ? std::min<std::uint64_t>(bytes / entryBytes, lb->format->height) : 0;
    return lut;
}

// The bound is tested in 64 bits, before the index is narrowed, so that a large one cannot wrap
// round to a valid entry.
CARD32 Look(const PointBand& pb, const CARD8* lut, std::uint64_t entries, std::uint64_t v) {
    return v < entries ? pb.entry(lut, static_cast<CARD32>(v)) : 0;
}

// After the output band's last line, the tables it used go too.
void EndBand(FloDef* flo, PETex* pet, Band* out, Band* lut) {
    // Until the last line is out the table is still needed by later activations.
    if (out->curUnit < out->format->height) return;
    flo->stripVec->put_data(flo, pet, out);
    ConsumeAll(flo, pet, lut);
}

// One band through its table, the whole line or, with a domain, its runs
// in place.
// False while the band's table is not whole.
bool PointBandLines(FloDef* flo, PEDef* ped, PETex* pet, CARD8 b, bool domain) {
    // The result speaks of the table alone: true also comes back when the lines have run out and
    // more are to follow.
    const PointBand& pb = Pvt(pet)->band[b];
    Band* in = &pet->receptor[0].band[b];
    Band* out = &pet->emitter[b];
    std::uint64_t entries = 0;
    const CARD8* lut = TableOf(flo, pet, b, pb.entryBytes, &entries);
    if (!lut) return false;
    CARD8* src = SrcLine(flo, pet, in);
    // An output line is asked for only when there is a source line to fill it.
    CARD8* dst = src ? DstLine(flo, pet, out) : nullptr;
    while (src && dst && !FloErrorCode(flo)) {
        if (!domain) {
            pb.action(src, dst, lut, entries, pb.width);
        } else {
            // Without the domain's data for this line the loop stops before either side has moved
            // on, so the line is taken up again next time.
            if (!pet->syncDomain(flo, ped, out, TRUE)) break;
            // Pixels outside the domain must reach the output as they are, so the line is copied
            // first and the runs are changed in place. The copy is left out when both already
            // share the line.
            if (src != dst) std::memcpy(dst, src, std::min(in->unitBytes, out->unitBytes));
            CARD32 x = 0;
            // Positive runs lie inside the domain, negative ones outside, and 0 ends the line. In
            // a line of 10, the runs -3, 4, -1, 5 change pixels 3 to 6 and 8 to 9, the last run
            // being cut from 13 to 10.
            for (INT32 run; (run = pet->getRun(flo, pet, out)) != 0;) {
                if (run < 0) {
                    // Negated in 64 bits, because the smallest INT32 has no positive counterpart.
                    x += static_cast<CARD32>(-static_cast<std::int64_t>(run));
                    continue;
                }
                const auto stop = static_cast<CARD32>(
                    std::min<std::uint64_t>(std::uint64_t{x} + static_cast<CARD32>(run), pb.width));
                // The run starts beyond the line, so there is nothing to change.
                if (x >= stop) continue;
                // Whole pixels of a run go through the line action in place.
                if (pb.pixelBytes) {
                    CARD8* at = dst + std::size_t{x} * pb.pixelBytes;
                    pb.action(at, at, lut, entries, stop - x);
                    x = stop;
                }
                // Reached with pixels left when pixelBytes is 0: bits may start within a byte,
                // which the line action cannot address.
                for (; x < stop; x++)
                    pb.put(dst, x, Look(pb, lut, entries, pb.get(dst, x)));
            }
        }
        src = NextSrcLine(flo, pet, in);
        dst = NextDstLine(flo, pet, out);
    }
    flo->stripVec->free_data(flo, pet, in);
    EndBand(flo, pet, out, &pet->receptor[1].band[b]);
    return true;
}

bool CombineLines(FloDef* flo, PETex* pet) {
    const PointPvt* p = Pvt(pet);
    // Band 0 describes the output side; the source side is read through band[b] below.
    const PointBand& pb = p->band[0];
    Band* in = pet->receptor[0].band;
    Band* out = &pet->emitter[0];
    std::uint64_t entries = 0;
    const CARD8* lut = TableOf(flo, pet, 0, pb.entryBytes, &entries);
    if (!lut) return false;
    const CARD8* src[3];
    auto lines = [&](bool next) {
        bool all = true;
        // Uses &= and not a short-circuit test, so that all three bands are fetched or moved on
        // even if the first has no line. Otherwise they would get out of step.
        for (int b = 0; b < 3; b++)
            all &= (src[b] = next ? NextSrcLine(flo, pet, &in[b]) : SrcLine(flo, pet, &in[b])) !=
                   nullptr;
        return all;
    };
    bool have = lines(false);
    CARD8* dst = have ? DstLine(flo, pet, out) : nullptr;
    while (have && dst && !FloErrorCode(flo)) {
        for (CARD32 x = 0; x < pb.width; x++) {
            // Summed in 64 bits, then masked, and finally checked against the usable entries by
            // Look.
            std::uint64_t index = 0;
            for (int b = 0; b < 3; b++)
                index += p->band[b].multiplier * p->band[b].get(src[b], x);
            pb.put(dst, x, Look(pb, lut, entries, index & p->indexMask));
        }
        have = lines(true);
        dst = NextDstLine(flo, pet, out);
    }
    for (int b = 0; b < 3; b++)
        flo->stripVec->free_data(flo, pet, &in[b]);
    EndBand(flo, pet, out, &pet->receptor[1].band[0]);
    return true;
}

// One source band into three: selected bands through their tables, the
// others copied.
bool ExplodeLines(FloDef* flo, PEDef* ped, PETex* pet) {
    const PointPvt* p = Pvt(pet);
    CARD8 mask = BandMask(ped);
    Band* in = &pet->receptor[0].band[0];
    // A null entry marks an unselected band, which the line loop below copies.
    const CARD8* lut[3] = {};
    std::uint64_t entries[3] = {};
    // All selected tables must be whole before the first line, because the three outputs advance
    // together from one source line.
    for (CARD8 b = 0; b < 3; b++)
        if ((mask & (1u << b)) &&
            !(lut[b] = TableOf(flo, pet, b, p->band[b].entryBytes, &entries[b])))
            return false;
    CARD8* src = SrcLine(flo, pet, in);
    while (src && !FloErrorCode(flo)) {
        CARD8* dst[3];
        bool all = true;
        // Tried for all three bands. If one has no room, the loop ends before writing, and as no
        // band was advanced the same source line serves the next attempt.
        for (CARD8 b = 0; b < 3; b++)
            all &= (dst[b] = DstLine(flo, pet, &pet->emitter[b])) != nullptr;
        if (!all) break;
        for (CARD8 b = 0; b < 3; b++) {
            if (lut[b])
                p->band[b].action(src, dst[b], lut[b], entries[b], p->band[b].width);
            else
                std::memcpy(dst[b], src, p->band[b].copyBytes);
        }
        src = NextSrcLine(flo, pet, in);
        for (CARD8 b = 0; b < 3; b++)
            NextDstLine(flo, pet, &pet->emitter[b]);
    }
    flo->stripVec->free_data(flo, pet, in);
    for (CARD8 b = 0; b < 3; b++)
        EndBand(flo, pet, &pet->emitter[b], &pet->receptor[1].band[b]);
    return true;
}

// 0 while a table is still arriving: its strips schedule the element
// again.
int ActivatePoint(FloDef* flo, PEDef* ped, PETex* pet) {
    // The boolean results become the activation's 1 or 0.
    switch (Pvt(pet)->mode) {
    case Mode::Combine:
        return CombineLines(flo, pet);
    case Mode::Explode:
        return ExplodeLines(flo, ped, pet);
    case Mode::PerBand:
    case Mode::Domain:
        break;
    }
    bool whole = true;
    // &= lets the other selected bands do their lines even when one table is still incomplete;
    // bands outside the mask are bypassed and need no work here.
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++)
        if (BandMask(ped) & (1u << b))
            whole &= PointBandLines(flo, ped, pet, b, Pvt(pet)->mode == Mode::Domain);
    return whole;
}

// Run without asking whether the element has a domain.
Bool ResetPoint(FloDef* flo, PEDef* ped) {
    ResetProcDomain(ped);
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

const DIVector pPointVec = {PrepPoint, nullptr};
const EngineVector PointVec = {CreatePoint, InitializePoint, ActivatePoint,
                               NoFlush,     ResetPoint,      DestroyEngine};

PEDef* MakePoint(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // The element has a fixed size of exactly 5 words.
    if (pe->elemLength != kRawBytes / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    const auto* raw = reinterpret_cast<const CARD8*>(pe);
    bool swap = flo->reqClient && flo->reqClient->swapped;
    // Reads the request itself, which is still in the client's byte order, so it swaps on its own;
    // MakeClientDef is given the field offsets for the element's copy.
    auto tagAt = [&](int at) {
        CARD16 v = LoadAt<CARD16>(raw + at);
        return swap ? Swap16(v) : v;
    };
    // The image and the table are both required, while a domain tag of 0 is allowed.
    if (!tagAt(4) || !tagAt(6)) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        return nullptr;
    }
    CARD16 domain = tagAt(16);
    // The third input exists only with a domain, and PrepPoint relies on that when it reads
    // inFlo[2]. The offsets list the 16-bit fields and then the 32-bit ones; the band mask at byte
    // 18 is a single byte and needs no swap.
    PEDef* ped = MakeClientDef(flo, tag, pe, domain ? 3 : 2, kRawBytes, 0, PE_PROCESS, &pPointVec,
                               {4, 6, 16}, {8, 12});
    if (!ped) return nullptr;
    ped->inFlo[0].srcTag = tagAt(4);
    ped->inFlo[1].srcTag = tagAt(6);
    if (domain) ped->inFlo[2].srcTag = domain;
    return ped;
}

Bool miAnalyzePoint(FloDef*, PEDef* ped) {
    ped->ddVec = &PointVec;
    return TRUE;
}
