// The fill-area pipeline.
#include "pex/device/fillarea.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "pex/device/ddcontext.h"

#include "pex/device/clipplane.h"
#include "pex/device/dderror.h"
#include "pex/device/drawprocs.h"
#include "pex/device/lighting.h"
#include "pex/device/listgrow.h"
#include "pex/device/matrix.h"
#include "pex/device/pathcopy.h"
#include "pex/device/pipelists.h"
#include "pex/device/polyline.h"
#include "pex/device/primsteps.h"
#include "pex/device/transform.h"

namespace pexdd {

namespace {

int ClipPlane(const ddPointList* in, ddPointList* to, const miClipPlane& plane) {
    if (miStartList(to, in->pointType, in->flags, in->numLists) != Success) return BadAlloc;
    const VertexLayout l = LayoutOf(in->pointType);
    const bool rgb = (in->pointType & DD_COLOUR_MASK) == 0x80;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& src = in->lists[s];
        const CARD32 count = src.numPoints;
        if (count < 2) continue;
        ddPointSubList& d = to->lists[to->numLists];
        if (miGrowSublistPoints(&d, to->pointType, 2 * std::uint64_t{count} + 2) != Success)
            return BadAlloc;
        const bool closed = std::memcmp(src.points, src.points + (count - 1) * l.size, 16) == 0;
        const CARD32 edges = closed ? count - 1 : count;
        CARD32 n = 0;
        const CARD8* u = src.points;
        float gu = plane.Value(u);
        if (miInsidePlane(gu)) std::memcpy(d.points, u, l.size), n = 1;
        for (CARD32 j = 1; j <= edges; j++) {
            const CARD8* v = src.points + (j % count) * l.size;
            const float gv = plane.Value(v);
            if (miInsidePlane(gu) && miInsidePlane(gv)) {
                std::memcpy(d.points + n++ * l.size, v, l.size);
            } else if (miInsidePlane(gv)) {
                if (std::isfinite(gu) && std::isfinite(gv))
                    miCrossing(u, v, gu, gv, l, rgb, d.points + n++ * l.size);
                std::memcpy(d.points + n++ * l.size, v, l.size);
            } else if (miInsidePlane(gu) && std::isfinite(gu) && std::isfinite(gv)) {
                CARD8* at = d.points + n++ * l.size;
                miCrossing(v, u, gv, gu, l, rgb, at);
                // The edge that follows runs along the boundary.
                if (l.edge) std::memset(at + l.edgeAt, 0, l.edge);
            }
            u = v;
            gu = gv;
        }
        if (n >= 1 && std::memcmp(d.points, d.points + (n - 1) * l.size, 16) != 0)
            std::memcpy(d.points + n * l.size, d.points, l.size), n++;
        if (n < 2) continue;
        d.numPoints = n;
        to->numLists++;
    }
    return Success;
}

// What the plane passes make of contours wholly inside: each of two or
// more vertices as it is, closed by a copy of its first vertex when its
// last one lies elsewhere.
int CloseContours(const ddPointList* in, ddPointList* to) {
    if (miStartList(to, in->pointType, in->flags, in->numLists) != Success) return BadAlloc;
    const std::size_t size = LayoutOf(in->pointType).size;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& src = in->lists[s];
        const CARD32 count = src.numPoints;
        if (count < 2) continue;
        ddPointSubList& d = to->lists[to->numLists];
        if (miGrowSublistPoints(&d, to->pointType, std::uint64_t{count} + 1) != Success)
            return BadAlloc;
        std::memcpy(d.points, src.points, count * size);
        d.numPoints = count;
        if (std::memcmp(src.points, src.points + (count - 1) * size, 16) != 0)
            std::memcpy(d.points + count * size, src.points, size), d.numPoints++;
        to->numLists++;
    }
    return Success;
}

// CloseContours where the list lies, when it is one of the context's
// scratch lists (nothing else reads it after the clip) and every contour
// has two or more vertices and room for one more: false, untouched, else.
bool CloseInPlace(ddContext* c, ddPointList* in) {
    bool scratch = false;
    for (ddPointList& l : c->pointLists)
        scratch = scratch || &l == in;
    if (!scratch) return false;
    const std::size_t size = LayoutOf(in->pointType).size;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& sub = in->lists[s];
        if (sub.numPoints < 2 || (std::uint64_t{sub.numPoints} + 1) * size > sub.maxData)
            return false;
    }
    for (CARD32 s = 0; s < in->numLists; s++) {
        ddPointSubList& sub = in->lists[s];
        const CARD32 count = sub.numPoints;
        if (std::memcmp(sub.points, sub.points + (count - 1) * size, 16) != 0)
            std::memcpy(sub.points + count * size, sub.points, size), sub.numPoints++;
    }
    return true;
}

bool HasNormal(const ddFacetList* f) {
    return f && f->facetType >= 8 && f->facetType <= 15;
}
bool HasColour(const ddFacetList* f) {
    return f && f->facetType != 0 && f->facetType != 8;
}

bool MovesFacetNormals(const ddFacetList* f) {
    return HasNormal(f) && f->numFacets;
}

// The colour a vertex without one takes: the facet's, else the surface's.
void BaseColour(ddRenderer* r, const ddFacetList* facets, float rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    if (HasColour(facets) && facets->numFacets && facets->facets)
        std::memcpy(rgb, facets->facets, 12);
    else
        miRgbOfColour(r, r->context->resolvedAttrs->surfaceColour, rgb);
}

void FacetNormal(const ddPointList* list, const ddFacetList* facets, float n[3]) {
    if (HasNormal(facets) && facets->numFacets && facets->facets)
        std::memcpy(n, facets->facets + (HasColour(facets) ? 12 : 0), 12);
    else
        miFillAreaNormal(list, n);
}

} // namespace

int miLightFillArea(ddRenderer* r, ddContext* c, ddPointList* in, ddFacetList* facets,
                    ddPointList** out, ddFacetList** outFacets) {
    *out = in;
    *outFacets = facets;
    const VertexLayout l = LayoutOf(in->pointType);
    const bool rgb = (in->pointType & DD_COLOUR_MASK) == 0x80;
    float base[3];
    BaseColour(r, facets, base);
    float facetNormal[3];
    FacetNormal(in, facets, facetNormal);
    int st;
    if (c->resolvedAttrs->surfaceInterp == 1) {
        // Flat: one colour, lit at the first vertex with the mean colour.
        float colour[3] = {base[0], base[1], base[2]};
        if (rgb) {
            double sum[3] = {0, 0, 0};
            std::uint64_t n = 0;
            for (CARD32 s = 0; s < in->numLists; s++)
                for (CARD32 j = 0; j < in->lists[s].numPoints; j++, n++)
                    for (int i = 0; i < 3; i++) {
                        float v;
                        std::memcpy(&v, in->lists[s].points + j * l.size + l.colourAt + 4 * i, 4);
                        sum[i] += v;
                    }
            if (n)
                for (int i = 0; i < 3; i++)
                    colour[i] = static_cast<float>(sum[i] / static_cast<double>(n));
        }
        float point[3] = {0, 0, 0};
        if (in->numLists && in->lists[0].numPoints) std::memcpy(point, in->lists[0].points, 12);
        ddFacetList* f = miNextFacetList(c);
        if (miGrowFacets(f, DD_FACET_RGBFLOAT, 1) != Success) return BadAlloc;
        f->facetType = DD_FACET_RGBFLOAT;
        float lit[3];
        if ((st = miApply_Lighting(r, c, point, colour, facetNormal, lit)) != Success) return st;
        std::memcpy(f->facets, lit, sizeof lit);
        f->numFacets = 1;
        *outFacets = f;
        return miFilterPath(c, in, out, FilterCoords | FilterEdge);
    }
    // Per vertex: coordinates and the lit colour.
    const CARD16 outType = DD_HOMOGENOUS_POINT | 0x80;
    ddPointList* to = miNextPointList(c);
    *out = to;
    st = miMapVertices(in, to, outType, [&](CARD32, const CARD8* v, CARD8* w) {
        float point[3], colour[3], normal[3], lit[3];
        std::memcpy(point, v, 12);
        std::memcpy(colour, rgb ? reinterpret_cast<const float*>(v + l.colourAt) : base, 12);
        std::memcpy(normal, l.normal ? reinterpret_cast<const float*>(v + l.normalAt) : facetNormal,
                    12);
        if (int err = miApply_Lighting(r, c, point, colour, normal, lit); err != Success)
            return err;
        std::memcpy(w, v, 16);
        std::memcpy(w + 16, lit, 12);
        return int{Success};
    });
    if (st != Success) return st;
    *outFacets = nullptr;
    return Success;
}

int miClipFillArea(ddContext* c, ddPointList* in, ddPointList** out, CARD16 mode) {
    if ((in->pointType & (DD_DIM_MASK | DD_INT_POINT)) != DD_HOMOGENOUS_POINT) {
        *out = nullptr;
        return 1;
    }
    *out = in;
    if (c->resolvedAttrs->surfaceEdgeFlag && !(in->pointType & DD_EDGE)) {
        if (int st = miAddEdgeFlag(c, in, out); st != Success) return st;
        in = *out;
    }
    if (mode != 0 && miInsideCube(in)) {
        if (CloseInPlace(c, in)) return Success;
        *out = miNextPointList(c);
        return CloseContours(in, *out);
    }
    ddPointList* ping[2] = {miNextPointList(c), miNextPointList(c)};
    const CARD32 planes = miPassPlanes(c, mode);
    ddPointList* from = in;
    for (CARD32 k = 0; k < planes; k++) {
        ddPointList* to = ping[(k + 1) % 2];
        *out = to;
        if (int st = ClipPlane(from, to, miPassPlane(c, mode, k)); st != Success) return st;
        from = to;
    }
    return Success;
}

void miFillAreaNormal(const ddPointList* list, float normal[3]) {
    const std::size_t size = LayoutOf(list->pointType).size;
    const bool ints = list->pointType & DD_INT_POINT;
    const int dims = (list->pointType & DD_DIM_MASK) == DD_2D_POINT ? 2 : 3;
    auto at = [&](const CARD8* v, float p[3]) {
        p[2] = 0;
        for (int i = 0; i < dims; i++) {
            if (ints) {
                INT16 x;
                std::memcpy(&x, v + 2 * i, 2);
                p[i] = x;
            } else {
                std::memcpy(&p[i], v + 4 * i, 4);
            }
        }
    };
    for (CARD32 s = 0; s < list->numLists; s++) {
        const ddPointSubList& sub = list->lists[s];
        for (CARD32 j = 0; j + 2 < sub.numPoints; j++) {
            float a[3], b[3], c[3];
            at(sub.points + j * size, a);
            at(sub.points + (j + 1) * size, b);
            at(sub.points + (j + 2) * size, c);
            const float u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            const float w[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                          u[0] * w[1] - u[1] * w[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(len >= 1e-30f)) continue;
            for (int i = 0; i < 3; i++)
                normal[i] = n[i] / len;
            return;
        }
    }
    // Nothing to take a normal from: one facing the viewer.
    normal[0] = normal[1] = 0.0f;
    normal[2] = 1.0f;
}

bool miFillAreaKept(const ddPointList* list, const ddFacetList* facets, INT16 cullingMode) {
    float n[3];
    FacetNormal(list, facets, n);
    return cullingMode == 1 ? n[2] >= 0.0f : n[2] < 0.0f;
}

int miFillArea(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    DynamicDDContext* level = c->top;
    auto* form = FormOf<ddFillAreaOC>(e);
    ddPointList* list = &form->points;
    ddFacetList* facets = form->pFacets;
    ddPointList* next = nullptr;
    int st;
    if ((st = miRgbFloatVertices(r, &list)) != Success) return st;
    if (facets && HasColour(facets)) {
        ddFacetList* f = nullptr;
        if ((st = miConvertFacetColors(r, facets, PEXRgbFloatColour, &f)) != Success) return st;
        facets = f;
    }
    const CARD16 homogeneous = miHomogeneousType(list->pointType);
    if (miModelClipping(level)) {
        if ((st = miModelClip(r, c, &list, homogeneous, miClipFillArea)) != Success) return st;
        if (list->numLists == 0) return Success;
    }
    // Whether there were normals before lighting decides for every step.
    const bool hadNormals = (list->pointType & DD_NORMAL) || HasNormal(facets);
    auto normals = [hadNormals] { return hadNormals; };
    if ((st = miModelToClip(r, c, &list, &facets, homogeneous, normals, MovesFacetNormals,
                            miLightFillArea)) != Success)
        return st;
    if ((st = miClipFillArea(c, list, &next, 1)) != Success) return st;
    list = next;
    if (list->numLists == 0) return Success;
    const ddPCAttr* pc = level->pcAttr;
    if (pc && pc->cullingMode != 0 && !miFillAreaKept(list, facets, pc->cullingMode))
        return Success;
    if (pc && pc->depthCueIndex != 0) {
        float base[3];
        BaseColour(r, facets, base);
        if ((st = miDepthCueList(r, list, &next, base)) != Success) return st;
        list = next;
    }
    if ((st = miTransform(c, list, &next, level->ccToDc, nullptr, miDeviceType(list->pointType))) !=
        Success)
        return st;
    ddFillAreaPrim prim{next, facets, form->shape, form->ignoreEdges};
    return c->primitives.fillArea(r, c, &prim);
}

namespace {

// Whether the state lets short fill areas of the type be drawn straight
// from their bytes: no lighting, edges, depth cueing or model clipping.
bool PlainFills(const ddRenderer* r, INT16 type) {
    const ddContext* c = r->context;
    if (!c || !c->top || r->mode != MI_REND_DRAWING) return false;
    if (type != OcFillArea && type != OcFillArea2D) return false;
    const DynamicDDContext* level = c->top;
    const ddPCAttr* pc = level->pcAttr;
    return r->executeTable[type] == miFillArea && !miModelClipping(level) &&
           c->resolvedAttrs->reflectionModel == 1 && !c->resolvedAttrs->surfaceEdgeFlag &&
           !(pc && pc->depthCueIndex != 0);
}

// Short ones only: their vertices go through in storage of their own.
constexpr CARD32 kShort = 64;

// The vertices of a plain fill-area command of size bytes, or 0 when it
// has too few or too many for the short way.
CARD32 ShortCount(bool twoD, std::size_t size) {
    if (size < 8) return 0;
    // Constant divisors: no division instruction per command.
    const auto count = static_cast<CARD32>(twoD ? (size - 8) / 8 : (size - 8) / 12);
    return count >= 2 && count <= kShort ? count : 0;
}

// Draws one short fill area whose vertices are inside the cube, from its
// clipping and device coordinates, under the culling mode of the batch.
// *primed: whether the polygon procedure drew the last one, with nothing
// changed since; set for the next.
int DrawInside(ddRenderer* r, const CARD8* oc, CARD32 count, const float (*cc)[4],
               const INT16 (*device)[2], INT16 culling, bool* primed) {
    ddContext* c = r->context;
    // Closed as the clip closes a contour inside the cube; the copies with
    // the closing vertex are made only where they are read.
    const bool closed = std::memcmp(cc[0], cc[count - 1], sizeof cc[0]) == 0;
    const CARD32 n = closed ? count : count + 1;
    ddFacetList none{DD_FACET_NONE, 0, 0, nullptr};
    if (culling != 0) {
        float ring[kShort + 1][4];
        std::memcpy(ring, cc, count * sizeof cc[0]);
        std::memcpy(ring[count], cc[0], sizeof cc[0]);
        ddPointSubList ccSub{n, 0, reinterpret_cast<CARD8*>(ring)};
        const ddPointList ccList{DD_HOMOGENOUS_POINT, 0, 1, 1, &ccSub};
        if (!miFillAreaKept(&ccList, &none, culling)) return Success;
    }
    CARD16 shape;
    std::memcpy(&shape, oc + 4, 2);
    INT16 ring[kShort + 1][2];
    if (*primed && n >= 4) {
        // The points the polygon call takes of the closed contour: all but
        // its last, on the first.
        const int st = miFillAgain(r, c, reinterpret_cast<Point*>(const_cast<INT16*>(device[0])),
                                   static_cast<int>(n - 1), shape);
        if (st != 1) return st;
    }
    std::memcpy(ring, device, count * sizeof device[0]);
    std::memcpy(ring[count], device[0], sizeof device[0]);
    if (*primed && n < 4) {
        const int st =
            miFillAgain(r, c, reinterpret_cast<Point*>(ring), static_cast<int>(n), shape);
        if (st != 1) return st;
    }
    ddPointSubList deviceSub{n, 0, reinterpret_cast<CARD8*>(ring)};
    ddPointList dc{DD_2D_POINT | DD_INT_POINT, 0, 1, 1, &deviceSub};
    ddFillAreaPrim prim{&dc, &none, shape, oc[6]};
    const int st = c->primitives.fillArea(r, c, &prim);
    *primed = c->primitives.fillArea == miRenderFillAreaProc && st == Success;
    return st;
}

} // namespace

int miFillAreaCommands(ddRenderer* r, INT16 type, const CARD8* commands, std::size_t bytes,
                       CARD32 most, std::size_t* used, CARD32* done) {
    *used = 0;
    *done = 0;
    if (!PlainFills(r, type)) return 1;
    const bool twoD = type == OcFillArea2D;
    // A batch: the commands' vertices packed, through both matrices in one
    // pass.  Each then draws as it would alone, in order.
    constexpr CARD32 kCommands = 64, kVertices = 256;
    const CARD8* ocs[kCommands];
    CARD32 counts[kCommands];
    float in[kVertices * 3];
    float cc[kVertices][4];
    INT16 device[kVertices][2];
    DynamicDDContext* level = r->context->top;
    std::size_t at = 0;
    CARD32 k = 0, vertices = 0;
    auto* to = reinterpret_cast<CARD8*>(in);
    for (; k < kCommands && k < most && bytes - at >= 4; k++) {
        const CARD8* oc = commands + at;
        const std::size_t size = miLikeCommandSize(commands, at, bytes, type);
        if (!size) break;
        const CARD32 count = ShortCount(twoD, size);
        if (!count || vertices + count > kVertices) break;
        // Vertex by vertex: copies of a known size; a triangle, the common
        // case, as one.
        const CARD8* from = oc + 8;
        if (count == 3)
            twoD ? std::memcpy(to + vertices * 8, from, 24)
                 : std::memcpy(to + vertices * 12, from, 36);
        else if (twoD)
            for (CARD32 v = 0; v < count; v++)
                std::memcpy(to + (vertices + v) * 8, from + v * 8, 8);
        else
            for (CARD32 v = 0; v < count; v++)
                std::memcpy(to + (vertices + v) * 12, from + v * 12, 12);
        ocs[k] = oc;
        counts[k] = count;
        vertices += count;
        at += size;
    }
    if (!k) return 1;
    const bool allInside =
        TransformInsideToDevice(to, twoD, vertices, level->mcToCc, level->ccToDc, cc, device);
    // Drawing changes no attribute: the culling mode holds for the batch.
    const ddPCAttr* pc = level->pcAttr;
    const INT16 culling = pc ? pc->cullingMode : 0;
    CARD32 first = 0;
    bool primed = false;
    for (CARD32 j = 0; j < k; j++) {
        const CARD32 count = counts[j];
        float(*v)[4] = cc + first;
        INT16(*d)[2] = device + first;
        first += count;
        // The one whose vertices are not all inside goes the whole way, as
        // it would alone.
        if (!allInside && !miVerticesInsideCube(v, count)) {
            bool parsed;
            const int err = miRunCommandAlone(r, ocs[j], type, &parsed);
            *done = parsed ? j + 1 : j;
            primed = false;
            if (err != Success) return err;
            continue;
        }
        *done = j + 1;
        if (int err = DrawInside(r, ocs[j], count, v, d, culling, &primed)) return err;
    }
    *used = at;
    return Success;
}

} // namespace pexdd
