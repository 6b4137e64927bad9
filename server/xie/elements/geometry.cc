// Geometry: parser, preparation, the four techniques' Copy and Prep and
// the choice of engine.
#include "xie/elements/geometry.h"

#include <algorithm>
#include <cstdint>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/elements/technq.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Parses and prepares an affine resampling and picks its engine by technique. MakeGeometry reads
// the 56-byte header and hands the parameters behind it to the technique's Copy function;
// PrepGeometry then gives the selected bands their new size and runs the technique's own
// preparation. A technique refused while parsing does not stop MakeGeometry, so PrepGeometry has
// to cope with a null techVec. miAnalyzeGeometry maps four techniques onto two engines.
constexpr std::size_t kHeader = 56;

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

Bool PrepGeometry(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
    auto* def = static_cast<GeometryDef*>(ped->elemPvt);
    const CARD8* raw = Raw(ped);
    CARD32 width = LoadAt<CARD32>(raw + 8), height = LoadAt<CARD32>(raw + 12);
    if (!width || !height || width > kWidestMadeLine) {
        // Reports the offending number: 0 if either size is 0, else the width that is too large.
        ErrValue(flo, ped, height ? width : 0);
        return FALSE;
    }
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        if (f.dataClass >= LUT_DATA) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = ped->outFormat[b] = f;
        // A single band is resampled whatever the mask says. With three bands a mask of 5
        // resamples 0 and 2, and band 1 keeps the source's format.
        def->processed[b] = bands == 1 || (raw[6] & (1u << b));
        if (!def->processed[b]) continue;
        // Lines are addressed in bits of 32 bits.
        std::uint64_t pitch = (std::uint64_t{width} * f.stride + 31) / 32 * 32;
        // The width comes from the client, so the pitch is computed in 64 bits and refused if
        // FormatRec's 32-bit field could not hold it.
        if (pitch > UINT32_MAX) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        FormatRec& o = ped->outFormat[b];
        o.width = width;
        o.height = height;
        o.pitch = static_cast<CARD32>(pitch);
    }
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        // The technique's preparation may have recorded an error of its own, which must not be
        // followed by a second one.
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupGeometry, LoadAt<CARD16>(raw + 52),
                         LoadAt<CARD16>(raw + 54));
        return FALSE;
    }
    return TRUE;
}

} // namespace

const DIVector pGeometryVec = {PrepGeometry, nullptr};

Bool CopyGeomNearestNeighbor(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    // The length counts 4-byte words. FALSE means the parameters are refused; a failed allocation
    // returns TRUE, as it says nothing about them.
    if (length > 1) return FALSE;
    auto* p = NewTechniquePvt<CARD32>(flo, ped);
    if (!p) return TRUE;
    *p = length ? static_cast<const CARD8*>(sparms)[0] : 2;
    return TRUE;
}

Bool CopyGeomNoParams(FloDef*, PEDef*, pointer, pointer, CARD16 length) {
    return length == 0;
}

Bool CopyGeomGaussian(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    if (length != 3) return FALSE;
    const auto* s = static_cast<const CARD8*>(sparms);
    auto word = [&](int i) { return ClientField32(flo, s + 4 * i); };
    double sigma = ConvertIEEEtoNative(word(1)), normalize = ConvertIEEEtoNative(word(2));
    // The negated test also refuses a NaN normalize. The first two bytes need no swapping, unlike
    // the two words, which are still in the client's order.
    if (!s[0] || sigma == 0 || !(normalize > 0)) return FALSE;
    auto* p = NewTechniquePvt<GeomGaussianPvt>(flo, ped);
    if (!p) return TRUE;
    p->radius = s[0];
    p->simple = s[1];
    p->sigma = sigma;
    p->normalize = normalize;
    return TRUE;
}

Bool PrepGeomStandard(FloDef*, PEDef*, pointer) {
    return TRUE;
}

PEDef* MakeGeometry(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    CARD16 src = SourceOfTechniqueElement(flo, tag, pe, kHeader, 54);
    if (!src) return nullptr;
    const auto* body = reinterpret_cast<const CARD8*>(pe);
    PEDef* ped =
        MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, sizeof(GeometryDef),
                      PE_PROCESS, &pGeometryVec, {4, 52, 54}, {8, 12});
    if (!ped) return nullptr;
    ped->inFlo[0].srcTag = src;
    auto* def = static_cast<GeometryDef*>(ped->elemPvt);
    // The order is that of the nine floats on the wire, from offset 16 to 48; moving an entry
    // changes which coefficient is loaded. These words are not in the swap list above, so
    // ClientField32 reads them from the request.
    double* values[] = {&def->a,  &def->b,           &def->c,           &def->d,          &def->tx,
                        &def->ty, &def->constant[0], &def->constant[1], &def->constant[2]};
    for (int i = 0; i < 9; i++)
        *values[i] = ConvertIEEEtoNative(ClientField32(flo, body + 16 + 4 * i));
    // A refused technique is recorded; the definition goes with the flo.
    CopyProcessTechnique(flo, ped, pe, kHeader, xieGroupGeometry, 52);
    return ped;
}

Bool miAnalyzeGeometry(FloDef* flo, PEDef* ped) {
    // No technique counts as 0 and ends in the Implementation error.
    switch (ped->techVec ? ped->techVec->number : 0) {
    case xieTecGeomAntialias:
    case xieTecGeomGaussian:
        ped->ddVec = &AntiAliasVec;
        return TRUE;
    case xieTecGeomBilinearInterp:
    case xieTecGeomNearestNeighbor:
        ped->ddVec = &NearestNeighborVec;
        return TRUE;
    default:
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
}
