#include "pex/device/attrocs.h"

#include <cstdint>
#include <cstring>

#include "pex/device/matrix.h"

namespace pexdd {

namespace {

// Attribute commands are kept as given: the command, header included,
// behind the element header, in server form.
template <typename T> T Get(const ddElement* e, std::size_t at) {
    T v;
    std::memcpy(&v, FormOf<CARD8>(e) + at, sizeof v);
    return v;
}

ddPCAttr* P(ddRenderer* r) {
    return r->context->top->pcAttr;
}
ddResolvedAttrs* R(ddRenderer* r) {
    return r->context->resolvedAttrs;
}
bool Asf(ddRenderer* r, int bit) {
    return (P(r)->asfValues >> bit & 1) != 0;
}

// Individual form: into P, and into R when the attribute's source is
// individual; then the GC flag, if any.
template <typename T>
void Individual(ddRenderer* r, int bit, T ddPCAttr::*own, T ddResolvedAttrs::*resolved, T value,
                CARD32 flag = 0) {
    P(r)->*own = value;
    if (!Asf(r, bit)) return;
    R(r)->*resolved = value;
    r->context->flags |= flag;
}
template <typename T>
void Plain(ddRenderer* r, T ddPCAttr::*own, T ddResolvedAttrs::*resolved, T value) {
    P(r)->*own = value;
    R(r)->*resolved = value;
}

// The value bytes of a colour of the type; only the type for others.
void StoreColour(ddColourSpecifier* c, INT16 type, const CARD8* value) {
    c->colourType = type;
    std::size_t n = type == PEXIndexedColour || type == PEXRgb8Colour ? 4
                    : type == PEXRgb16Colour                          ? 8
                    : type >= 1 && type <= 4                          ? 12
                                                                      : 0;
    if (n && value) std::memcpy(&c->colour, value, n);
}

int ColourOC(ddRenderer* r, ddElement* e, int bit, CARD32 flag, ddColourSpecifier ddPCAttr::*own,
             ddColourSpecifier ddResolvedAttrs::*resolved) {
    ddColourSpecifier& c = P(r)->*own;
    // Index and direct forms alike are parsed into a colour of their type.
    const auto* f = FormOf<ddColourOC>(e);
    StoreColour(&c, f->colourType, f->colour);
    if (r->context->top->filterFlags & DD_HIGHLIGHTED) return Success;
    if (!Asf(r, bit)) return Success;
    ddColourSpecifier converted;
    if (miConvertColor(r, &c, P(r)->renderingColourModel, &converted) == Success)
        R(r)->*resolved = converted;
    r->context->flags |= flag;
    return Success;
}

int BundleIndex(ddRenderer* r, INT16 ddPCAttr::*own, INT16 index, CARD32 tables) {
    if (P(r)->*own == index) return Success;
    P(r)->*own = index;
    return ValidateDDContextAttrs(r, r->context, tables, 0, 0);
}

int miNoop(ddRenderer*, ddElement*) {
    return Success;
}
int miTestSetAttribute(ddRenderer*, ddElement*) {
    return Success;
}
int miTestColourOC(ddRenderer*, ddElement*) {
    return Success;
}

int miMarkerType(ddRenderer* r, ddElement* e) {
    Individual(r, 0, &ddPCAttr::markerType, &ddResolvedAttrs::markerType, Get<INT16>(e, 4));
    return Success;
}
int miMarkerScale(ddRenderer* r, ddElement* e) {
    Individual(r, 1, &ddPCAttr::markerScale, &ddResolvedAttrs::markerScale, Get<float>(e, 4));
    return Success;
}
int miMarkerColourOC(ddRenderer* r, ddElement* e) {
    return ColourOC(r, e, 2, DD_MARKER_GC_STALE, &ddPCAttr::markerColour,
                    &ddResolvedAttrs::markerColour);
}
int miMarkerBundleIndex(ddRenderer* r, ddElement* e) {
    return BundleIndex(r, &ddPCAttr::markerBundleIndex, Get<INT16>(e, 4), PEXDynMarkerBundle);
}
int miTextFontIndex(ddRenderer* r, ddElement* e) {
    Individual(r, 3, &ddPCAttr::textFontIndex, &ddResolvedAttrs::textFontIndex, Get<INT16>(e, 4));
    return Success;
}
int miTextPrecision(ddRenderer* r, ddElement* e) {
    Individual(r, 4, &ddPCAttr::textPrecision, &ddResolvedAttrs::textPrecision, Get<INT16>(e, 4));
    return Success;
}
int miCharExpansion(ddRenderer* r, ddElement* e) {
    Individual(r, 5, &ddPCAttr::charExpansion, &ddResolvedAttrs::charExpansion, Get<float>(e, 4));
    return Success;
}
int miCharSpacing(ddRenderer* r, ddElement* e) {
    Individual(r, 6, &ddPCAttr::charSpacing, &ddResolvedAttrs::charSpacing, Get<float>(e, 4));
    return Success;
}
int miTextColourOC(ddRenderer* r, ddElement* e) {
    return ColourOC(r, e, 7, DD_TEXT_GC_STALE, &ddPCAttr::textColour, &ddResolvedAttrs::textColour);
}
int miCharHeight(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::charHeight, &ddResolvedAttrs::charHeight, Get<float>(e, 4));
    return Success;
}
int miCharUpVector(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::charUpVector, &ddResolvedAttrs::charUpVector,
          ddVector2D{Get<float>(e, 4), Get<float>(e, 8)});
    return Success;
}
int miTextPath(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::textPath, &ddResolvedAttrs::textPath, Get<INT16>(e, 4));
    return Success;
}
int miTextAlignment(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::textAlignment, &ddResolvedAttrs::textAlignment,
          ddTextAlignment{Get<INT16>(e, 4), Get<INT16>(e, 6)});
    return Success;
}
int miAtextHeight(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::atextHeight, &ddResolvedAttrs::atextHeight, Get<float>(e, 4));
    return Success;
}
int miAtextUpVector(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::atextUpVector, &ddResolvedAttrs::atextUpVector,
          ddVector2D{Get<float>(e, 4), Get<float>(e, 8)});
    return Success;
}
int miAtextPath(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::atextPath, &ddResolvedAttrs::atextPath, Get<INT16>(e, 4));
    return Success;
}
int miAtextAlignment(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::atextAlignment, &ddResolvedAttrs::atextAlignment,
          ddTextAlignment{Get<INT16>(e, 4), Get<INT16>(e, 6)});
    return Success;
}
int miAtextStyle(ddRenderer* r, ddElement* e) {
    Plain(r, &ddPCAttr::atextStyle, &ddResolvedAttrs::atextStyle, Get<INT16>(e, 4));
    return Success;
}
int miTextBundleIndex(ddRenderer* r, ddElement* e) {
    return BundleIndex(r, &ddPCAttr::textBundleIndex, Get<INT16>(e, 4), PEXDynTextBundle);
}
int miLineType(ddRenderer* r, ddElement* e) {
    Individual(r, 8, &ddPCAttr::lineType, &ddResolvedAttrs::lineType, Get<INT16>(e, 4),
               DD_POLYLINE_GC_STALE);
    return Success;
}
int miLineWidth(ddRenderer* r, ddElement* e) {
    Individual(r, 9, &ddPCAttr::lineWidth, &ddResolvedAttrs::lineWidth, Get<float>(e, 4),
               DD_POLYLINE_GC_STALE);
    return Success;
}
int miLineColourOC(ddRenderer* r, ddElement* e) {
    return ColourOC(r, e, 10, DD_POLYLINE_GC_STALE, &ddPCAttr::lineColour,
                    &ddResolvedAttrs::lineColour);
}
int miCurveApproximation(ddRenderer* r, ddElement* e) {
    Individual(r, 11, &ddPCAttr::curveApproximation, &ddResolvedAttrs::curveApproximation,
               ddCurveApprox{Get<INT16>(e, 4), Get<float>(e, 8)});
    return Success;
}
int miLineBundleIndex(ddRenderer* r, ddElement* e) {
    return BundleIndex(r, &ddPCAttr::lineBundleIndex, Get<INT16>(e, 4), PEXDynLineBundle);
}
int miInteriorStyle(ddRenderer* r, ddElement* e) {
    Individual(r, 13, &ddPCAttr::interiorStyle, &ddResolvedAttrs::interiorStyle, Get<INT16>(e, 4),
               DD_FILLAREA_GC_STALE);
    return Success;
}
int miSurfaceColourOC(ddRenderer* r, ddElement* e) {
    return ColourOC(r, e, 15, DD_FILLAREA_GC_STALE, &ddPCAttr::surfaceColour,
                    &ddResolvedAttrs::surfaceColour);
}
int miSurfaceReflAttr(ddRenderer* r, ddElement* e) {
    ddReflectionAttr& a = P(r)->reflectionAttributes;
    a.ambient = Get<float>(e, 4);
    a.diffuse = Get<float>(e, 8);
    a.specular = Get<float>(e, 12);
    a.specularConc = Get<float>(e, 16);
    a.transmission = Get<float>(e, 20);
    StoreColour(&a.specularColour, Get<INT16>(e, 24), FormOf<CARD8>(e) + 28);
    if (!Asf(r, 18)) return Success;
    ddResolvedAttrs* res = R(r);
    res->reflectionAttributes = a;
    ddColourSpecifier converted;
    if (miConvertColor(r, &a.specularColour, P(r)->renderingColourModel, &converted) == Success)
        res->reflectionAttributes.specularColour = converted;
    return Success;
}
int miSurfaceReflModel(ddRenderer* r, ddElement* e) {
    Individual(r, 17, &ddPCAttr::reflectionModel, &ddResolvedAttrs::reflectionModel,
               Get<INT16>(e, 4));
    return Success;
}
int miSurfaceInterp(ddRenderer* r, ddElement* e) {
    Individual(r, 16, &ddPCAttr::surfaceInterp, &ddResolvedAttrs::surfaceInterp, Get<INT16>(e, 4));
    return Success;
}
int miSurfaceApproximation(ddRenderer* r, ddElement* e) {
    Individual(r, 25, &ddPCAttr::surfaceApproximation, &ddResolvedAttrs::surfaceApproximation,
               ddSurfaceApprox{Get<INT16>(e, 4), Get<float>(e, 8), Get<float>(e, 12)});
    return Success;
}
int miCullingMode(ddRenderer* r, ddElement* e) {
    P(r)->cullingMode = Get<INT16>(e, 4);
    return Success;
}
int miInteriorBundleIndex(ddRenderer* r, ddElement* e) {
    return BundleIndex(r, &ddPCAttr::interiorBundleIndex, Get<INT16>(e, 4), PEXDynInteriorBundle);
}
int miSurfaceEdgeFlag(ddRenderer* r, ddElement* e) {
    Individual(r, 26, &ddPCAttr::surfaceEdgeFlag, &ddResolvedAttrs::surfaceEdgeFlag,
               static_cast<INT16>(Get<CARD8>(e, 4)), DD_EDGE_GC_STALE);
    return Success;
}
int miSurfaceEdgeType(ddRenderer* r, ddElement* e) {
    Individual(r, 27, &ddPCAttr::surfaceEdgeType, &ddResolvedAttrs::surfaceEdgeType,
               Get<INT16>(e, 4), DD_EDGE_GC_STALE);
    return Success;
}
int miSurfaceEdgeWidth(ddRenderer* r, ddElement* e) {
    Individual(r, 28, &ddPCAttr::surfaceEdgeWidth, &ddResolvedAttrs::surfaceEdgeWidth,
               Get<float>(e, 4), DD_EDGE_GC_STALE);
    return Success;
}
int miEdgeColourOC(ddRenderer* r, ddElement* e) {
    return ColourOC(r, e, 29, DD_EDGE_GC_STALE, &ddPCAttr::surfaceEdgeColour,
                    &ddResolvedAttrs::surfaceEdgeColour);
}
int miEdgeBundleIndex(ddRenderer* r, ddElement* e) {
    return BundleIndex(r, &ddPCAttr::edgeBundleIndex, Get<INT16>(e, 4), PEXDynEdgeBundle);
}

int miSetAsfValues(ddRenderer* r, ddElement* e) {
    const CARD32 mask = Get<CARD32>(e, 4);
    if (Get<CARD8>(e, 8) == 0)
        P(r)->asfValues &= ~mask;
    else
        P(r)->asfValues |= mask;
    CARD32 t = 0;
    if (mask & 0x7) t |= PEXDynMarkerBundle;
    if (mask & 0xf8) t |= PEXDynTextBundle;
    if (mask & 0x1f00) t |= PEXDynLineBundle;
    if (mask & 0x3ffe000) t |= PEXDynInteriorBundle;
    if (mask & 0x3c000000) t |= PEXDynEdgeBundle;
    return ValidateDDContextAttrs(r, r->context, t, 0, 0);
}

void Matrix4(const ddElement* e, std::size_t at, float m[4][4]) {
    std::memcpy(m, FormOf<CARD8>(e) + at, 16 * sizeof(float));
}
// A 3 x 3 matrix as the 4 x 4 one that leaves z alone.
void Matrix3(const ddElement* e, std::size_t at, float m[4][4]) {
    float a[9];
    std::memcpy(a, FormOf<CARD8>(e) + at, sizeof a);
    const float rows[4][4] = {
        {a[0], a[1], 0, a[2]}, {a[3], a[4], 0, a[5]}, {0, 0, 1, 0}, {a[6], a[7], 0, a[8]}};
    std::memcpy(m, rows, sizeof rows);
}

void Compose(float local[4][4], INT16 composition, const float m[4][4]) {
    float out[4][4];
    switch (composition) {
    case 0:
        miComposeMatrices(out, local, m);
        break;
    case 1:
        miComposeMatrices(out, m, local);
        break;
    case 2:
        miMatCopy(m, out);
        break;
    default:
        return;
    }
    miMatCopy(out, local);
}

int miLocalTransform(ddRenderer* r, ddElement* e) {
    float m[4][4];
    Matrix4(e, 8, m);
    Compose(P(r)->localTransform, Get<INT16>(e, 4), m);
    miUpdateModelMatrices(r->context);
    return Success;
}
int miLocalTransform2D(ddRenderer* r, ddElement* e) {
    float m[4][4];
    Matrix3(e, 8, m);
    Compose(P(r)->localTransform, Get<INT16>(e, 4), m);
    miUpdateModelMatrices(r->context);
    return Success;
}
int miGlobalTransform(ddRenderer* r, ddElement* e) {
    Matrix4(e, 4, P(r)->globalTransform);
    miUpdateModelMatrices(r->context);
    return Success;
}
int miGlobalTransform2D(ddRenderer* r, ddElement* e) {
    Matrix3(e, 4, P(r)->globalTransform);
    miUpdateModelMatrices(r->context);
    return Success;
}

int miModelClip(ddRenderer* r, ddElement* e) {
    P(r)->modelClip = Get<CARD8>(e, 4);
    return Success;
}

int miSetMCVolume(ddRenderer* r, ddElement* e) {
    const auto* f = FormOf<ddMCVolumeOC>(e);
    puList* volume = P(r)->modelClipVolume;
    if (!volume) return BadAlloc;
    const CARD32 n = f->halfspaces ? f->halfspaces->numObj : 0;
    // A volume past the bound is refused whole and the level keeps its own.
    const std::uint64_t kept = f->operatorType == 2 ? volume->numObj : 0;
    if (kept + n > kMaxModelClipPlanes) return BadAlloc;
    if (kept == 0) volume->numObj = 0;
    r->context->flags |= DD_MCVOLUME_STALE;
    const DynamicDDContext* level = r->context->top;
    float normals[4][4];
    miMatCopy(level->mcToWc, normals);
    miMatInverseTranspose(normals);
    for (CARD32 i = 0; i < n; i++) {
        ddHalfSpace h = static_cast<const ddHalfSpace*>(f->halfspaces->pList)[i];
        const float p[4] = {h.orig_point.x, h.orig_point.y, h.orig_point.z, 1.0f};
        float q[4];
        miTransformPoint(p, level->mcToWc, q);
        h.point = {q[0], q[1], q[2], q[3]};
        const float v[3] = {h.orig_vector.x, h.orig_vector.y, h.orig_vector.z};
        float u[3];
        miTransformVector(v, normals, u);
        h.vector = {u[0], u[1], u[2]};
        if (puAddToList(&h, 1, volume) != Success) return BadAlloc;
    }
    return Success;
}

int miRestoreMCV(ddRenderer* r, ddElement*) {
    r->context->flags |= DD_MCVOLUME_STALE;
    const DynamicDDContext* level = r->context->top;
    puList* volume = level->pcAttr->modelClipVolume;
    if (!volume) return BadAlloc;
    if (level->next && level->next->pcAttr->modelClipVolume)
        return puCopyList(level->next->pcAttr->modelClipVolume, volume) == Success ? Success
                                                                                   : BadAlloc;
    volume->numObj = 0;
    return Success;
}

int miViewIndex(ddRenderer* r, ddElement* e) {
    const INT16 index = Get<INT16>(e, 4);
    if (P(r)->viewIndex == index) return Success;
    P(r)->viewIndex = index;
    (void)miBldCC_xform(r, r->context);
    return Success;
}

int miLightStateOC(ddRenderer* r, ddElement* e) {
    const auto* f = FormOf<ddLightStateOC>(e);
    puList* lights = P(r)->lightState;
    if (!lights) return Success;
    if (f->enable && f->enable->numObj) (void)puMergeLists(lights, f->enable, lights);
    if (f->disable) {
        const auto* off = static_cast<const CARD16*>(f->disable->pList);
        for (CARD32 i = 0; i < f->disable->numObj; i++)
            (void)puRemoveFromList(&off[i], lights);
    }
    return Success;
}

int miDepthCueIndex(ddRenderer* r, ddElement* e) {
    P(r)->depthCueIndex = Get<INT16>(e, 4);
    r->context->flags |= DD_DEPTHCUE_STALE;
    return ValidateDDContextAttrs(r, r->context, 0x800000, 0, 0);
}
int miPickId(ddRenderer* r, ddElement* e) {
    P(r)->pickId = Get<CARD32>(e, 4);
    return Success;
}
int miColourApproxIndex(ddRenderer* r, ddElement* e) {
    P(r)->colourApproxIndex = Get<INT16>(e, 4);
    return Success;
}
int miRenderingColourModel(ddRenderer* r, ddElement* e) {
    P(r)->renderingColourModel = Get<INT16>(e, 4);
    return Success;
}

int miParaSurfCharacteristics(ddRenderer* r, ddElement* e) {
    const auto* f = FormOf<ddPSurfaceCharsOC>(e);
    ddPSCharacteristics& c = P(r)->parametricSurfaceCharacteristics;
    c.type = f->pscType;
    if (!f->data) return Success;
    if (f->pscType == 3) {
        const auto* iso = static_cast<const ddIsoCurves*>(f->data);
        std::memcpy(c.data, iso, sizeof *iso);
    } else if (f->pscType == 4 || f->pscType == 5) {
        // Origin, direction and count; the values stay with the command.
        const auto* level = static_cast<const ddLevelCurves*>(f->data);
        std::memcpy(c.data, level->origin, sizeof level->origin);
        std::memcpy(c.data + 12, level->direction, sizeof level->direction);
        std::memcpy(c.data + 24, &level->numberIntersections, 4);
    }
    return Success;
}

int miAddToNameSet(ddRenderer* r, ddElement* e) {
    ddNameMask& set = r->context->top->currentNameSet;
    const CARD32 count = e->length > 0 ? e->length - 1u : 0u;
    const bool add = e->elementType == 73;
    for (CARD32 i = 0; i < count; i++) {
        const CARD32 name = Get<CARD32>(e, 4 + std::size_t{i} * 4);
        if (name > 255) continue;
        if (add)
            set.bits[name / 32] |= CARD32{1} << (name % 32);
        else
            set.bits[name / 32] &= ~(CARD32{1} << (name % 32));
    }
    return ValidateFilters(r, r->context, 0x30003);
}

} // namespace

void miUpdateModelMatrices(ddContext* context) {
    DynamicDDContext* level = context->top;
    const ddPCAttr* p = level->pcAttr;
    miComposeMatrices(level->mcToWc, p->globalTransform, p->localTransform);
    miComposeMatrices(level->mcToNpc, level->wcToNpc, level->mcToWc);
    miComposeMatrices(level->mcToCc, level->wcToCc, level->mcToWc);
    miComposeMatrices(level->mcToDc, level->ccToDc, level->mcToCc);
    context->flags |= DD_MCVOLUME_STALE | DD_MCTOWC_NORMAL_STALE | DD_WCTOCC_NORMAL_STALE |
                      DD_MCTOCC_NORMAL_STALE;
}

void InstallAttributeHandlers(ddExecuteTable& t) {
    t[0] = miNoop;
    t[1] = miMarkerType;
    t[2] = miMarkerScale;
    t[3] = t[4] = miMarkerColourOC;
    t[5] = miMarkerBundleIndex;
    t[6] = miTextFontIndex;
    t[7] = miTextPrecision;
    t[8] = miCharExpansion;
    t[9] = miCharSpacing;
    t[10] = t[11] = miTextColourOC;
    t[12] = miCharHeight;
    t[13] = miCharUpVector;
    t[14] = miTextPath;
    t[15] = miTextAlignment;
    t[16] = miAtextHeight;
    t[17] = miAtextUpVector;
    t[18] = miAtextPath;
    t[19] = miAtextAlignment;
    t[20] = miAtextStyle;
    t[21] = miTextBundleIndex;
    t[22] = miLineType;
    t[23] = miLineWidth;
    t[24] = t[25] = miLineColourOC;
    t[26] = miCurveApproximation;
    t[27] = miTestSetAttribute;
    t[28] = miLineBundleIndex;
    t[29] = miInteriorStyle;
    t[30] = miTestSetAttribute;
    t[31] = t[32] = miSurfaceColourOC;
    t[33] = miSurfaceReflAttr;
    t[34] = miSurfaceReflModel;
    t[35] = miSurfaceInterp;
    t[36] = t[37] = miTestSetAttribute;
    t[38] = t[39] = miTestColourOC;
    t[40] = t[41] = t[42] = miTestSetAttribute;
    t[43] = miSurfaceApproximation;
    t[44] = miCullingMode;
    t[45] = t[46] = t[47] = t[48] = miTestSetAttribute;
    t[49] = miInteriorBundleIndex;
    t[50] = miSurfaceEdgeFlag;
    t[51] = miSurfaceEdgeType;
    t[52] = miSurfaceEdgeWidth;
    t[53] = t[54] = miEdgeColourOC;
    t[55] = miEdgeBundleIndex;
    t[56] = miSetAsfValues;
    t[57] = miLocalTransform;
    t[58] = miLocalTransform2D;
    t[59] = miGlobalTransform;
    t[60] = miGlobalTransform2D;
    t[61] = miModelClip;
    t[62] = t[63] = miSetMCVolume;
    t[64] = miRestoreMCV;
    t[65] = miViewIndex;
    t[66] = miLightStateOC;
    t[67] = miDepthCueIndex;
    t[68] = miPickId;
    t[69] = miTestSetAttribute;
    t[70] = miColourApproxIndex;
    t[71] = miRenderingColourModel;
    t[72] = miParaSurfCharacteristics;
    t[73] = t[74] = miAddToNameSet;
    t[76] = t[77] = t[78] = miNoop;
    t[OcNoop] = miNoop;
}

} // namespace pexdd
