// The parsing, preparation and line steps Arithmetic, Math, Logical and
// Compare share.
#include "xie/elements/dyadic.h"

#include <algorithm>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/xieerrors.h"

namespace dyadic {

// Builds and checks the definitions of elements with two operands, and closes their bands once the
// line loop stops. MakeDyadicDef lays the inputs out as src1, src2 if there is one, and the domain
// last; TakeSecondSource, TakeDomain and ReplicateDomain find their input by that order. Src2
// therefore counts as present when there are more inputs than src1 and the domain account for:
// with a domain, two inputs mean no src2 and three mean there is one.
CARD16 Src2Tag(const PEDef* ped) {
    // Math keeps a pad there; it has no input for it.
    return ped->inCnt > 1 + (DomainTag(ped) != 0) ? LoadAt<CARD16>(Raw(ped) + 6) : 0;
}
CARD16 DomainTag(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 16);
}
INT32 DomainX(const PEDef* ped) {
    return static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 8));
}
INT32 DomainY(const PEDef* ped) {
    return static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 12));
}
double Constant(const PEDef* ped, CARD8 band) {
    return ConvertIEEEtoNative(LoadAt<CARD32>(Raw(ped) + 20 + 4 * band));
}

CARD32 LevelConstant(double c, std::uint64_t levels) {
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(c > 0)) return 0;
    // Clamped before the cast, since converting a double out of range is undefined. With 256
    // levels 3.5 becomes 4 and 300 becomes 255; levels must be at least 1, or levels - 1 wraps.
    auto v = ClampToInteger<std::int64_t>(c + 0.5);
    return static_cast<CARD32>(std::min<std::uint64_t>(static_cast<std::uint64_t>(v), levels - 1));
}

PEDef* MakeDyadicDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD16 words, bool second,
                     bool constants, const DIVector* vec) {
    if (pe->elemLength != words) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    const auto* raw = reinterpret_cast<const CARD8*>(pe);
    bool swap = flo->reqClient && flo->reqClient->swapped;
    // The tags are read from the request, still in the client's byte order, because the number of
    // inputs must be known before MakeClientDef can be called.
    auto tagAt = [&](int at) {
        CARD16 v = LoadAt<CARD16>(raw + at);
        return swap ? Swap16(v) : v;
    };
    CARD16 src1 = tagAt(4), src2 = second ? tagAt(6) : 0, domain = tagAt(16);
    if (!src1) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        return nullptr;
    }
    std::size_t inputs = 1 + (src2 != 0) + (domain != 0);
    std::size_t bytes = std::size_t{words} * 4;
    PEDef* ped = constants ? MakeClientDef(flo, tag, pe, inputs, bytes, 0, PE_PROCESS, vec,
                                           {4, 6, 16}, {8, 12, 20, 24, 28})
                           : MakeClientDef(flo, tag, pe, inputs, bytes, 0, PE_PROCESS, vec,
                                           {4, 6, 16}, {8, 12});
    if (!ped) return nullptr;
    // Absent tags leave no gap: src1 5, src2 0 and domain 9 give two inputs with the tags 5 and 9.
    std::size_t i = 0;
    for (CARD16 src : {src1, src2, domain})
        if (src) ped->inFlo[i++].srcTag = src;
    return ped;
}

bool TakeSecondSource(FloDef* flo, PEDef* ped, CARD8 checked) {
    const PEDef* s1 = ped->inFlo[0].srcDef;
    const PEDef* s2 = ped->inFlo[1].srcDef;
    if (!s1 || !s2 || s2->outBands != s1->outBands || s1->outBands > 3) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return false;
    }
    for (CARD8 b = 0; b < s1->outBands; b++) {
        const FormatRec &f1 = s1->outFormat[b], &f2 = s2->outFormat[b];
        // A band outside the mask may differ: checked 5 compares bands 0 and 2. Levels mean
        // nothing for unconstrained data and are not compared there.
        if ((checked & (1u << b)) && (f1.dataClass != f2.dataClass ||
                                      (f1.dataClass < UNCONSTRAINED && f1.levels != f2.levels))) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return false;
        }
    }
    ped->inFlo[1].bands = s2->outBands;
    std::copy_n(s2->outFormat, s2->outBands, ped->inFlo[1].inFormat);
    return true;
}

bool TakeDomain(FloDef* flo, PEDef* ped) {
    CARD16 domain = DomainTag(ped);
    if (!domain) return true;
    InputDef* d = &ped->inFlo[ped->inCnt - 1];
    const PEDef* ds = d->srcDef;
    CARD8 cls = ds ? ds->outFormat[0].dataClass : 0;
    if (!ds || ds->outBands != 1 || (cls != BIT_PIXEL && cls != ROI_DATA)) {
        ErrDomain(flo, ped, domain);
        return false;
    }
    d->bands = 1;
    d->inFormat[0] = ds->outFormat[0];
    return true;
}

void ReplicateDomain(PEDef* ped, CARD8 selected) {
    // Band 0 has the domain itself, so copies go to bands 1 and 2 at most: selected 7 gives 6, and
    // selected 1 gives 0 and needs no copy.
    CARD8 copies = ped->inFlo[0].bands == 3 ? static_cast<CARD8>(selected & 6) : 0;
    if (!DomainTag(ped) || !copies) return;
    ped->peTex->receptor[ped->inCnt - 1].band[0].replicateMask = copies;
    ped->inFlo[ped->inCnt - 1].bands = 3;
}

CARD32 DyadicWidth(const PETex* pet, CARD8 b, bool second) {
    CARD32 w = pet->receptor[0].band[b].format->width;
    if (second) w = std::min(w, pet->receptor[1].band[b].format->width);
    return w;
}

// A missing line alone can mean that more data is still to come; the source is over when the band
// is also final.
bool SourceEnded(const Band* band, const CARD8* line) {
    return band && !line && band->final;
}

void EndDyadicBand(FloDef* flo, PETex* pet, Band* s1, Band* s2, Band* out, const CARD8* l1,
                   const CARD8* l2) {
    if (FloErrorCode(flo)) return;
    // Src1 is tested first, so when both sources end together the output is finished here rather
    // than bypassed.
    if (SourceEnded(s1, l1)) {
        if (s2) flo->stripVec->disable_src(flo, pet, s2, TRUE);
        flo->stripVec->free_data(flo, pet, s1);
    } else if (SourceEnded(s2, l2)) {
        // The rest of src1 goes on unchanged.
        pet->syncInputs = FALSE;
        flo->stripVec->bypass_src(flo, pet, s1);
        return;
    } else {
        flo->stripVec->free_data(flo, pet, s1);
        if (s2) flo->stripVec->free_data(flo, pet, s2);
    }
    // A partly filled output is kept, so that a later activation can go on from curUnit.
    if (out->curUnit >= out->format->height) flo->stripVec->put_data(flo, pet, out);
}

} // namespace dyadic
