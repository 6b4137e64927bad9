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
#include "xie/request/flomanager.h"
#include "xie/request/xieerrors.h"
#include "xie/runtime/stripmgr.h"

namespace {

// elemRaw: type, length, src, LUT, offset x, offset y, domain, band mask.
constexpr std::size_t kRawBytes = 20;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
CARD16 DomainTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 16);
}
CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[18];
}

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
    FormatRec& out = ped->outFormat[i];
    out = src;
    out.band = i;
    if (!lut) return true;
    out.levels = lut->levels;
    return lut->height >= Levels64(src.levels);
}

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
        if (p > (std::uint64_t{1} << 32) || p * Levels64(sf[2].levels) > lf[0].height)
            return Fail(flo, ped, xieErrNoFloMatch);
        ped->outFormat[0] = sf[0];
        ped->outFormat[0].levels = lf[0].levels;
    } else if (src->bands == 1 && lut->bands == 3) {
        if (domain) return Fail(flo, ped, xieErrNoFloMatch);
        for (CARD8 i = 0; i < 3; i++)
            if (!MapBand(ped, i, sf[0], mask & (1u << i) ? &lf[i] : nullptr))
                return Fail(flo, ped, xieErrNoFloMatch);
    } else {
        if (src->bands != lut->bands || (src->bands != 1 && src->bands != 3))
            return Fail(flo, ped, xieErrNoFloImplementation);
        for (CARD8 i = 0; i < src->bands; i++) {
            bool selected = mask & (1u << i);
            if (!MapBand(ped, i, sf[i], selected ? &lf[i] : nullptr) ||
                (selected && domain && lf[i].levels != sf[i].levels))
                return Fail(flo, ped, xieErrNoFloMatch);
        }
    }
    if (!UpdateFormatfromLevels(ped)) return Fail(flo, ped, xieErrNoFloMatch);
    return TRUE;
}

// Pixel access by class: 1 bit (least significant first in 32-bit
// words), 2 byte, 3 pair, 4 quad.
template <int C> CARD32 Get(const CARD8* line, CARD32 i) {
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
    if constexpr (C <= BYTE_PIXEL)
        return lut[v];
    else if constexpr (C == PAIR_PIXEL)
        return LoadAt<CARD16>(lut + std::size_t{v} * 2);
    else
        return LoadAt<CARD32>(lut + std::size_t{v} * 4);
}

using LineAction = void (*)(const CARD8* src, CARD8* dst, const CARD8* lut, std::uint64_t entries,
                            CARD32 width);

template <int In, int Out>
void P11(const CARD8* src, CARD8* dst, const CARD8* lut, std::uint64_t entries, CARD32 width) {
    for (CARD32 i = 0; i < width; i++) {
        CARD32 v = Get<In>(src, i);
        Put<Out>(dst, i, v < entries ? Entry<Out>(lut, v) : 0);
    }
}

// Byte to byte, the common case, without the per-pixel class dispatch.
void P11_BB(const CARD8* src, CARD8* dst, const CARD8* lut, std::uint64_t entries, CARD32 width) {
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

struct PointBand {
    LineAction action;
    CARD32 width;
    CARD32 entryBytes;
};

struct PointPvt {
    PointBand band[3];
};

PointPvt* Pvt(PETex* pet) {
    return static_cast<PointPvt*>(pet->private_);
}

Bool CreatePoint(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(PointPvt), TRUE, FALSE);
}

Bool InitializePoint(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    const InputDef* in = ped->inFlo;
    if (in[0].bands != in[1].bands || DomainTag(ped))
        return Fail(flo, ped, xieErrNoFloImplementation);
    CARD8 mask = BandMask(ped) & ((1u << in[0].bands) - 1);
    for (CARD8 b = 0; b < in[0].bands; b++) {
        const FormatRec& f = in[0].inFormat[b];
        const FormatRec& o = ped->outFormat[b];
        if (f.dataClass < BIT_PIXEL || f.dataClass > QUAD_PIXEL || o.dataClass < BIT_PIXEL ||
            o.dataClass > QUAD_PIXEL)
            return Fail(flo, ped, xieErrNoFloImplementation);
        Pvt(pet)->band[b] = {action_pnt11[(o.dataClass - 1) * 4 + (f.dataClass - 1)], f.width,
                             LutEntryBytes(o.levels)};
    }
    CARD8 bypass = static_cast<CARD8>(~mask & ((1u << in[0].bands) - 1));
    return InitReceptor(flo, ped, &pet->receptor[0], 0, 1, mask, bypass) &&
           InitReceptor(flo, ped, &pet->receptor[1], 0, 1, mask, 0) && InitEmitter(flo, ped, 0, -1);
}

// The whole table of a LUT band once its final strip is in; null before.
const CARD8* Table(FloDef* flo, PETex* pet, Band* lut, std::uint64_t* bytes) {
    if (!lut->final || !BandHolds(lut)) return nullptr;
    lut->curUnit = lut->keptStart;
    const CARD8* at = flo->stripVec->get_data(flo, pet, lut, lut->keptEnd - lut->keptStart, FALSE);
    *bytes = at ? lut->stripEnd - lut->curUnit : 0;
    return at;
}

int ActivatePoint(FloDef* flo, PEDef* ped, PETex* pet) {
    CARD8 mask = BandMask(ped);
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        if (!(mask & (1u << b))) continue;
        const PointBand& pb = Pvt(pet)->band[b];
        Band* in = &pet->receptor[0].band[b];
        Band* lb = &pet->receptor[1].band[b];
        Band* out = &pet->emitter[b];
        std::uint64_t bytes = 0;
        const CARD8* lut = Table(flo, pet, lb, &bytes);
        if (!lut) continue;
        std::uint64_t entries = std::min<std::uint64_t>(bytes / pb.entryBytes, lb->format->height);
        CARD8* src = SrcLine(flo, pet, in);
        CARD8* dst = src ? DstLine(flo, pet, out) : nullptr;
        while (src && dst && !FloErrorCode(flo)) {
            pb.action(src, dst, lut, entries, pb.width);
            src = NextSrcLine(flo, pet, in);
            dst = NextDstLine(flo, pet, out);
        }
        flo->stripVec->free_data(flo, pet, in);
        if (out->curUnit >= out->format->height) {
            flo->stripVec->put_data(flo, pet, out);
            ConsumeAll(flo, pet, lb);
        }
    }
    return 1;
}

Bool ResetPoint(FloDef* flo, PEDef* ped) {
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

const DIVector pPointVec = {PrepPoint, nullptr};
const EngineVector PointVec = {CreatePoint, InitializePoint, ActivatePoint,
                               NoFlush,     ResetPoint,      DestroyEngine};

PEDef* MakePoint(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength != kRawBytes / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    const auto* raw = reinterpret_cast<const CARD8*>(pe);
    bool swap = flo->reqClient && flo->reqClient->swapped;
    auto tagAt = [&](int at) {
        CARD16 v = LoadAt<CARD16>(raw + at);
        return swap ? Swap16(v) : v;
    };
    if (!tagAt(4) || !tagAt(6)) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        return nullptr;
    }
    CARD16 domain = tagAt(16);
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
