// Steps the primitive pipelines share, between their own stages.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#include "pex/device/dderror.h"
#include "pex/device/ddrender.h"
#include "pex/device/drawprocs.h"
#include "pex/device/listgrow.h"
#include "pex/device/matrix.h"
#include "pex/device/ocforms.h"
#include "pex/device/pipelists.h"

namespace pexdd {

// A point type with homogeneous float coordinates, or 2D device ones; the
// other groups kept.
constexpr CARD16 miHomogeneousType(CARD16 type) {
    return static_cast<CARD16>((type & ~(DD_DIM_MASK | DD_INT_POINT)) | DD_HOMOGENOUS_POINT);
}
constexpr CARD16 miDeviceType(CARD16 type) {
    return static_cast<CARD16>((type & ~(DD_DIM_MASK | DD_INT_POINT)) | DD_2D_POINT | DD_INT_POINT);
}

// The size in bytes of the command at `at` when it is another of `type`
// and fits in what is left (at least its header is there); 0 otherwise.
inline std::size_t miLikeCommandSize(const CARD8* commands, std::size_t at, std::size_t bytes,
                                     INT16 type) {
    INT16 t;
    CARD16 length;
    std::memcpy(&t, commands + at, 2);
    std::memcpy(&length, commands + at + 2, 2);
    const std::size_t size = std::size_t{length} * 4;
    return t == type && length != 0 && size <= bytes - at ? size : 0;
}

// Whether every one of count clipping-space vertices is inside the cube
// (NaN and infinities are not).
inline bool miVerticesInsideCube(const float (*cc)[4], CARD32 count) {
    constexpr float Largest = std::numeric_limits<float>::max();
    bool inside = true;
    for (CARD32 i = 0; i < count; i++)
        inside &= std::fabs(cc[i][0]) <= cc[i][3] && std::fabs(cc[i][1]) <= cc[i][3] &&
                  std::fabs(cc[i][2]) <= cc[i][3] && cc[i][3] <= Largest;
    return inside;
}

// One command of a batch taken out of it: parsed and run through the whole
// pipeline, as it would be alone.  *parsed says whether it got as far as
// running.
inline int miRunCommandAlone(ddRenderer* r, const CARD8* oc, INT16 type, bool* parsed) {
    ddElement* element = nullptr;
    CARD16 length;
    std::memcpy(&length, oc + 2, 2);
    *parsed = ParseOutputCommand(oc, std::size_t{length} * 4, &element) == Success && element;
    if (!*parsed) return PexErrorBase + PEXOutputCommandError;
    const int err = r->executeTable[type](r, element);
    DestroyOutputCommand(element);
    return err;
}

// Whether the level's attributes ask for model clipping.
inline bool miModelClipping(const DynamicDDContext* level) {
    return level->pcAttr && level->pcAttr->modelClip == 0;
}

// Vertex colours of any model as RGB float (a list without them as it is).
inline int miRgbFloatVertices(ddRenderer* r, ddPointList** list) {
    if (!((*list)->pointType & DD_COLOUR_MASK)) return Success;
    ddPointList* next = nullptr;
    if (int st = miConvertVertexColors(r, *list, PEXRgbFloatColour, &next); st != Success)
        return st;
    *list = next;
    return Success;
}

// to emptied as a list of the type and flags with room for lists sublists:
// 0 or BadAlloc.
inline int miStartList(ddPointList* to, CARD16 type, CARD16 flags, std::uint64_t lists) {
    to->numLists = 0;
    to->pointType = type;
    to->flags = flags;
    return GrowSubListsBy16(to, lists);
}

// to: in's sublists vertex for vertex as type, each(s, v, w) writing
// vertex w from vertex v of sublist s.  0, BadAlloc or the first failure
// of each (to holds the sublists done).
template <typename Each>
int miMapVertices(const ddPointList* in, ddPointList* to, CARD16 type, Each each) {
    if (miStartList(to, type, in->flags, in->numLists) != Success) return BadAlloc;
    const std::size_t inSize = LayoutOf(in->pointType).size, outSize = LayoutOf(type).size;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        ddPointSubList& d = to->lists[s];
        d.numPoints = 0;
        if (miGrowSublistPoints(&d, type, from.numPoints) != Success) return BadAlloc;
        for (CARD32 j = 0; j < from.numPoints; j++)
            if (int st = each(s, from.points + j * inSize, d.points + j * outSize); st != Success)
                return st;
        d.numPoints = from.numPoints;
        to->numLists++;
    }
    return Success;
}

// Model clipping: the list into homogeneous model coordinates of type and
// through clip(context, in, &out, 0), a list clipper's signature.
template <typename Clip>
int miModelClip(ddRenderer* r, ddContext* c, ddPointList** list, CARD16 type, Clip clip) {
    if (int st = ComputeMCVolume(r, c); st != Success) return st;
    ddPointList* next = nullptr;
    if (int st = miTransform(c, *list, &next, ident4x4, ident4x4, type); st != Success) return st;
    *list = next;
    if (int st = clip(c, *list, &next, CARD16{0}); st != Success) return st;
    *list = next;
    return Success;
}

// n made the normal matrix of m again when the context's flag bit says it
// is stale.
inline void miRefreshNormals(ddContext* c, CARD32 bit, const float m[4][4], float n[4][4]) {
    if (!(c->flags & bit)) return;
    miMatCopy(m, n);
    miMatInverseTranspose(n);
    c->flags &= ~bit;
}

// One transform step: the vertices by m as type with n, m's normal matrix,
// refreshed first when normals are moved at all, and the facet normals by
// n too with moveFacets.
inline int miTransformStep(ddContext* c, ddPointList** list, ddFacetList** facets, bool normals,
                           bool moveFacets, CARD32 bit, const float m[4][4], float n[4][4],
                           CARD16 type) {
    if (normals) miRefreshNormals(c, bit, m, n);
    ddPointList* next = nullptr;
    if (int st = miTransform(c, *list, &next, m, n, type); st != Success) return st;
    *list = next;
    if (moveFacets) {
        ddFacetList* f = nullptr;
        if (int st = miFacetTransform(c, *facets, &f, n); st != Success) return st;
        *facets = f;
    }
    return Success;
}

// A lighting stage: in world coordinates, lit vertices or facets out.
using miLightStage = int (*)(ddRenderer*, ddContext*, ddPointList*, ddFacetList*, ddPointList**,
                             ddFacetList**);

// The vertices and facet normals from model to clipping coordinates: in
// one step without lighting, else into world coordinates, through light
// and on.  normals() says before each step whether it moves normals at
// all, movesFacets(facets) whether it moves the facets' normals.
template <typename Normals>
int miModelToClip(ddRenderer* r, ddContext* c, ddPointList** list, ddFacetList** facets,
                  CARD16 homogeneous, Normals normals, bool (*movesFacets)(const ddFacetList*),
                  miLightStage light) {
    DynamicDDContext* level = c->top;
    auto step = [&](CARD32 bit, const float m[4][4], float n[4][4], CARD16 type) {
        return miTransformStep(c, list, facets, normals(), movesFacets(*facets), bit, m, n, type);
    };
    if (c->resolvedAttrs->reflectionModel == 1)
        return step(DD_MCTOCC_NORMAL_STALE, level->mcToCc, c->mcToCcNormal, homogeneous);
    if (int st = step(DD_MCTOWC_NORMAL_STALE, level->mcToWc, c->mcToWcNormal, homogeneous);
        st != Success)
        return st;
    ddPointList* lit = nullptr;
    ddFacetList* litFacets = nullptr;
    if (int st = light(r, c, *list, *facets, &lit, &litFacets); st != Success) return st;
    *list = lit;
    *facets = litFacets;
    return step(DD_WCTOCC_NORMAL_STALE, level->wcToCc, c->wcToCcNormal,
                miHomogeneousType((*list)->pointType));
}

} // namespace pexdd
