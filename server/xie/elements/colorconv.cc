// ConvertFromRGB and ConvertToRGB: parsers, preparations and the Copy and
// Prep operations of their colour-space, white-adjust and gamut techniques.
#include "xie/elements/colorconv.h"

#include <cstdint>
#include <type_traits>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Type, length, source, pad, colour space, parameter words.
constexpr std::size_t kHeader = 12;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

bool Swapped(const FloDef* flo) {
    return flo->reqClient && flo->reqClient->swapped;
}

// The client's block read in host order.
struct Parms {
    const CARD8* at;
    bool swap;
    CARD16 U16(std::size_t off) const {
        CARD16 v = LoadAt<CARD16>(at + off);
        return swap ? Swap16(v) : v;
    }
    CARD32 U32(std::size_t off) const {
        CARD32 v = LoadAt<CARD32>(at + off);
        return swap ? Swap32(v) : v;
    }
    void Floats(double* out, std::size_t off, int count) const {
        for (int i = 0; i < count; i++)
            out[i] = ConvertIEEEtoNative(U32(off + 4 * std::size_t(i)));
    }
};

// The record as techPvt, or null after an Alloc error.
template <typename R> R* NewRecord(FloDef* flo, PEDef* ped) {
    auto* r = static_cast<R*>(XieCalloc(sizeof(R)));
    if (!r) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return nullptr;
    }
    XieFree(ped->techPvt);
    ped->techPvt = r;
    return r;
}

// Looks the gamut technique up and lets it take its (empty) parameters.
void CopyGamut(FloDef* flo, PEDef* ped, const Parms& in, std::size_t at, GamutParams* g) {
    g->gamutTechnique = in.U16(at);
    g->gamutLength = in.U16(at + 2);
    g->gamutEntry = FindTechnique(xieGroupGamut, g->gamutTechnique);
    if (!g->gamutEntry || !g->gamutEntry->copyfnc(flo, ped, nullptr, nullptr, g->gamutLength))
        ErrTechnique(flo, ped, xieGroupGamut, g->gamutTechnique, g->gamutLength);
}

// The record of P (followed by the gamut fields for ConvertToRGB) as
// techPvt, or null after an Alloc error.
template <typename P> P* NewParams(FloDef* flo, PEDef* ped, bool toRGB, GamutParams** gamut) {
    if (!toRGB) return NewRecord<P>(flo, ped);
    auto* r = NewRecord<ToRGBParams<P>>(flo, ped);
    if (!r) return nullptr;
    *gamut = &r->gamut;
    return &r->p;
}

// The CIE techniques: the matrix, then the nested white-adjust technique
// whose parameters follow the fixed part and must lie inside the block.
Bool CopyCIE(FloDef* flo, PEDef* ped, pointer sparms, CARD16 length, bool toRGB) {
    if (!ped->techVec || !TechniqueLengthOk(ped->techVec, length)) return FALSE;
    Parms in{static_cast<const CARD8*>(sparms), Swapped(flo)};
    GamutParams* gamut = nullptr;
    CIEParams* p = NewParams<CIEParams>(flo, ped, toRGB, &gamut);
    if (!p) return TRUE;
    in.Floats(p->matrix, 0, 9);
    p->whiteTechnique = in.U16(36);
    p->whiteLength = in.U16(38);
    std::size_t whiteAt = toRGB ? 44 : 40;
    if (whiteAt + std::size_t{p->whiteLength} * 4 > std::size_t{length} * 4) {
        ErrGeneric(flo, ped, xieErrNoFloLength);
        return TRUE;
    }
    p->whiteEntry = FindTechnique(xieGroupWhiteAdjust, p->whiteTechnique);
    if (!p->whiteEntry || !p->whiteEntry->copyfnc(flo, ped, const_cast<CARD8*>(in.at + whiteAt),
                                                  p->whitePoint, p->whiteLength)) {
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupWhiteAdjust, p->whiteTechnique, p->whiteLength);
        return TRUE;
    }
    if (gamut) CopyGamut(flo, ped, in, 40, gamut);
    return TRUE;
}

// YCbCr and YCC: levels and luma, then the bias or the scale, then for
// ConvertToRGB the gamut technique at gamutAt.
template <typename P>
Bool CopyLuma(FloDef* flo, PEDef* ped, pointer sparms, CARD16 length, bool toRGB,
              std::size_t gamutAt) {
    if (!ped->techVec || !TechniqueLengthOk(ped->techVec, length)) return FALSE;
    Parms in{static_cast<const CARD8*>(sparms), Swapped(flo)};
    GamutParams* gamut = nullptr;
    P* p = NewParams<P>(flo, ped, toRGB, &gamut);
    if (!p) return TRUE;
    for (int b = 0; b < 3; b++)
        p->levels[b] = in.U32(4 * std::size_t(b));
    in.Floats(p->luma, 12, 3);
    if constexpr (std::is_same_v<P, YCbCrParams>)
        in.Floats(p->bias, 24, 3);
    else
        in.Floats(&p->scale, 24, 1);
    if (gamut) CopyGamut(flo, ped, in, gamutAt, gamut);
    return TRUE;
}

// Input 0 and the output take the source's three formats.
void TakeFormats(PEDef* ped) {
    const PEDef* src = ped->inFlo[0].srcDef;
    for (CARD8 b = 0; b < 3; b++)
        ped->inFlo[0].inFormat[b] = ped->outFormat[b] = src->outFormat[b];
}

// Constrained output bands take the technique's levels; false when they
// make no format of three bands.
Bool PrepLevels(PEDef* ped, const CARD32 levels[3]) {
    TakeFormats(ped);
    for (CARD8 b = 0; b < 3; b++)
        if (ped->outFormat[b].dataClass < UNCONSTRAINED) ped->outFormat[b].levels = levels[b];
    return ped->outFormat[0].dataClass >= UNCONSTRAINED || UpdateFormatfromLevels(ped);
}

Bool PrepWhite(FloDef* flo, PEDef* ped, const CIEParams& p) {
    return !p.whiteEntry || p.whiteEntry->prepfnc(flo, ped, const_cast<double*>(p.whitePoint));
}

Bool PrepConvertRGB(FloDef* flo, PEDef* ped, CARD8 group) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    const FormatRec* f = src ? src->outFormat : nullptr;
    bool ok = src && src->outBands == 3 && f[0].dataClass < LUT_DATA;
    for (CARD8 b = 1; ok && b < 3; b++)
        ok = f[b].width == f[0].width && f[b].height == f[0].height &&
             // The engines read all three bands as floats or all as
             // integers of at most 16 bits.
             (f[b].dataClass >= UNCONSTRAINED) == (f[0].dataClass >= UNCONSTRAINED);
    for (CARD8 b = 0; ok && b < 3; b++)
        ok = f[b].dataClass != QUAD_PIXEL && f[b].dataClass < LUT_DATA;
    if (!ok) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    in->bands = ped->outBands = 3;
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        ErrTechnique(flo, ped, group, LoadAt<CARD16>(Raw(ped) + 8), LoadAt<CARD16>(Raw(ped) + 10));
        return FALSE;
    }
    return TRUE;
}

Bool PrepPConvertFromRGB(FloDef* flo, PEDef* ped) {
    return PrepConvertRGB(flo, ped, xieGroupConvertFromRGB);
}

Bool PrepPConvertToRGB(FloDef* flo, PEDef* ped) {
    return PrepConvertRGB(flo, ped, xieGroupConvertToRGB);
}

PEDef* MakeConvertRGB(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD8 group,
                      const DIVector* vec) {
    // The parameters must lie inside the element.
    CARD16 src = SourceOfTechniqueElement(flo, tag, pe, kHeader, 10);
    if (!src) return nullptr;
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, kHeader, 0, PE_PROCESS, vec, {4, 8, 10}, {});
    if (!ped) return nullptr;
    ped->inFlo[0].srcTag = src;
    // A refused technique is recorded; the definition goes with the flo.
    CopyTechnique(flo, ped, pe, kHeader, group, 8);
    return ped;
}

} // namespace

const DIVector pConvertFromRGBVec = {PrepPConvertFromRGB, nullptr};
const DIVector pConvertToRGBVec = {PrepPConvertToRGB, nullptr};

PEDef* MakeConvertFromRGB(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeConvertRGB(flo, tag, pe, xieGroupConvertFromRGB, &pConvertFromRGBVec);
}

PEDef* MakeConvertToRGB(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeConvertRGB(flo, tag, pe, xieGroupConvertToRGB, &pConvertToRGBVec);
}

Bool CopyPConvertFromRGBCIE(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    return CopyCIE(flo, ped, sparms, length, false);
}
Bool CopyPConvertToRGBCIE(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    return CopyCIE(flo, ped, sparms, length, true);
}
Bool CopyPConvertFromRGBYCbCr(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    return CopyLuma<YCbCrParams>(flo, ped, sparms, length, false, 0);
}
Bool CopyPConvertToRGBYCbCr(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    return CopyLuma<YCbCrParams>(flo, ped, sparms, length, true, 36);
}
Bool CopyPConvertFromRGBYCC(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    return CopyLuma<YCCParams>(flo, ped, sparms, length, false, 0);
}
Bool CopyPConvertToRGBYCC(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    return CopyLuma<YCCParams>(flo, ped, sparms, length, true, 28);
}

// ConvertToRGB's records start with ConvertFromRGB's, so both read them
// alike.
Bool PrepPConvertFromRGBCIE(FloDef* flo, PEDef* ped, pointer parms) {
    if (!parms) return FALSE;
    TakeFormats(ped);
    for (CARD8 b = 0; b < 3; b++) {
        FormatRec& o = ped->outFormat[b];
        std::uint64_t pitch = std::uint64_t{o.width} * 32;
        if (pitch > UINT32_MAX) return FALSE;
        o.dataClass = UNCONSTRAINED;
        o.depth = 32;
        o.levels = 0;
        o.stride = 32;
        o.pitch = static_cast<CARD32>(pitch);
    }
    return PrepWhite(flo, ped, *static_cast<const CIEParams*>(parms));
}

Bool PrepPConvertToRGBCIE(FloDef* flo, PEDef* ped, pointer parms) {
    if (!parms) return FALSE;
    TakeFormats(ped);
    if (ped->outFormat[0].dataClass != UNCONSTRAINED) return FALSE;
    return PrepWhite(flo, ped, *static_cast<const CIEParams*>(parms));
}

Bool PrepPConvertFromRGBYCbCr(FloDef*, PEDef* ped, pointer parms) {
    return parms && PrepLevels(ped, static_cast<const YCbCrParams*>(parms)->levels);
}

Bool PrepPConvertFromRGBYCC(FloDef*, PEDef* ped, pointer parms) {
    if (!parms) return FALSE;
    const YCCParams& p = *static_cast<const YCCParams*>(parms);
    // Written so that a NaN scale is refused too.
    return PrepLevels(ped, p.levels) && p.scale >= 0.001;
}

Bool CopyPWhiteAdjustNone(FloDef*, PEDef*, pointer, pointer, CARD16 length) {
    return length == 0;
}

Bool CopyPWhiteAdjustCIELabShift(FloDef* flo, PEDef*, pointer sparms, pointer whitePoint,
                                 CARD16 length) {
    const TechniqueEntry* self = FindTechnique(xieGroupWhiteAdjust, xieTecWhiteAdjustCIELabShift);
    if (!self || !TechniqueLengthOk(self, length)) return FALSE;
    Parms in{static_cast<const CARD8*>(sparms), Swapped(flo)};
    in.Floats(static_cast<double*>(whitePoint), 0, 3);
    return TRUE;
}

Bool PrepPWhiteAdjustNone(FloDef*, PEDef*, pointer) {
    return TRUE;
}

Bool PrepPWhiteAdjustCIELabShift(FloDef*, PEDef*, pointer) {
    return TRUE;
}

Bool CopyPGamut(FloDef*, PEDef*, pointer, pointer, CARD16 length) {
    return length == 0;
}

Bool PrepPGamut(FloDef*, PEDef*, pointer) {
    return TRUE;
}
