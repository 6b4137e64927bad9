// The triangle-strip pipeline and its stages other than clipping.
#include "pex/device/tristrip.h"

#include <cmath>
#include <cstring>
#include <limits>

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

// The test is a range, so it relies on the facet types that carry normals standing together from
// DD_FACET_NORM to DD_FACET_CIE_NORM. It looks at the type alone: a list can pass and still hold
// no facets, which is why readers of the data also ask miHasFacets.
bool FacetNormals(const ddFacetList* f) {
    return f && f->facetType >= DD_FACET_NORM && f->facetType <= DD_FACET_CIE_NORM;
}
bool FacetColours(const ddFacetList* f) {
    return f && f->facetType != DD_FACET_NONE && f->facetType != DD_FACET_NORM &&
           f->facetType <= DD_FACET_CIE_NORM;
}
bool MovesFacetNormals(const ddFacetList* f) {
    return FacetNormals(f) && miHasFacets(f);
}
bool RgbVertices(CARD16 type) {
    // All the colour bits are compared, not just one, so a vertex type with another colour format
    // does not pass. Callers then read three floats at colourAt.
    return (type & DD_COLOUR_MASK) == 0x80;
}

std::uint64_t CountTriangles(const ddPointList* l) {
    // The total is 64 bits wide because the sum over many strips can pass 32. A strip of n
    // vertices gives n - 2 triangles, and shorter ones are skipped, since 2 - 2 adds nothing and 1
    // - 2 would wrap.
    std::uint64_t t = 0;
    for (CARD32 s = 0; s < l->numLists; s++)
        if (l->lists[s].numPoints >= 3) t += l->lists[s].numPoints - 2;
    return t;
}

// Calls fn(sublist, k, t) for triangle k of each strip, t counting on.
template <typename Fn> void EachTriangle(const ddPointList* l, Fn fn) {
    // t is the facet index used throughout: strips of 5 and 4 vertices give t 0 to 2 and then 3 to
    // 4. The bound is written k + 2 < numPoints so that strips of 0 or 1 vertices do not wrap. fn
    // cannot end the walk; a callback that fails has to ignore the remaining calls itself.
    std::uint64_t t = 0;
    for (CARD32 s = 0; s < l->numLists; s++) {
        const ddPointSubList& sub = l->lists[s];
        for (CARD32 k = 0; k + 2 < sub.numPoints; k++, t++)
            fn(sub, k, t);
    }
}

// The coordinates of a floating-point vertex (z 0 in 2D).
void Coords(const CARD8* v, CARD16 type, float p[3]) {
    p[2] = 0.0f;
    // Homogeneous vertices give their x, y and z as stored; w is neither read nor divided by.
    std::memcpy(p, v, (type & DD_DIM_MASK) == DD_2D_POINT ? 8 : 12);
}

void TriangleNormalOf(const ddPointSubList& s, CARD16 type, CARD32 k, float n[3]) {
    const std::size_t size = VertexSize(type);
    float a[3], b[3], c[3];
    Coords(s.points + k * size, type, a);
    Coords(s.points + (k + 1) * size, type, b);
    Coords(s.points + (k + 2) * size, type, c);
    // Winding alternates along a strip, so odd triangles ask for the swapped cross product and all
    // triangles of a flat strip face the same way.
    miTriangleNormal(a, b, c, k % 2 != 0, n);
}

// Facet i of a list with data, the last one standing in beyond its count.
const CARD8* FacetAt(const ddFacetList* f, std::uint64_t i) {
    // The list must not be empty: with numFacets 0 the subtraction would wrap. Callers ask
    // miHasFacets first. With 3 facets, triangle 7 reads facet 2.
    if (i >= f->numFacets) i = f->numFacets - 1;
    return f->facets + i * FacetSize(f->facetType);
}

void SurfaceRgb(ddRenderer* r, float rgb[3]) {
    // Black is set first, so rgb holds defined values whatever the conversion does with the
    // surface colour.
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    miRgbOfColour(r, r->context->resolvedAttrs->surfaceColour, rgb);
}

// Bytes of a facet's colour (0 for none).
std::size_t FacetColourBytes(CARD32 type) {
    if (type == DD_FACET_NONE || type == DD_FACET_NORM || type > DD_FACET_CIE_NORM) return 0;
    // A colour type with a normal is the plain colour type with bit 8 set, so clearing the bit
    // gives the type whose whole size is the colour. Calculate_TriStrip_Facet_Normal adds 8 to go
    // the other way.
    return FacetSize(type & ~CARD32{8});
}

// A facet's RGB colour, or fallback when it has none in RGB float.
void FacetRgb(const ddFacetList* f, std::uint64_t i, const float fallback[3], float rgb[3]) {
    // Colours in other formats count as absent here, so facets have to go through
    // miConvertFacetColors before this sees them, as miTriangleStrip does.
    const bool rgbFacet =
        f && (f->facetType == DD_FACET_RGBFLOAT || f->facetType == DD_FACET_RGBFLOAT_NORM);
    if (rgbFacet && miHasFacets(f))
        std::memcpy(rgb, FacetAt(f, i), 12);
    else
        std::memcpy(rgb, fallback, 12);
}

void FacetNormal(const ddFacetList* f, std::uint64_t i, float n[3]) {
    // A zero normal stands for no normal. In a facet the normal follows the colour, so its offset
    // is the colour's size, 0 for DD_FACET_NORM.
    n[0] = n[1] = n[2] = 0.0f;
    if (!FacetNormals(f) || !miHasFacets(f)) return;
    std::memcpy(n, FacetAt(f, i) + FacetColourBytes(f->facetType), 12);
}

// The kept side of a triangle whose normal has the CC z given.
bool Kept(float nz, INT16 mode) {
    // The comparisons are negated so that a zero normal, as miTriangleNormal gives for a
    // degenerate triangle, is kept under either mode, and so is a NaN. Every mode but 1 takes the
    // second test, 0 included, so callers must not ask when culling is off.
    if (mode == 1) return !(nz < 0.0f);
    return !(nz > 0.0f);
}

} // namespace

bool miHasFacets(const ddFacetList* f) {
    // The size test also turns away types FacetSize does not know, so that code past this check
    // can step through the data by a non-zero size.
    return f && f->facetType != DD_FACET_NONE && f->numFacets && f->facets &&
           FacetSize(f->facetType);
}

void miTriangleNormal(const float a[3], const float b[3], const float c[3], bool odd, float n[3]) {
    // The normal is (c - b) x (a - b), which points to the side from which a, b, c run
    // counterclockwise. For a (0,0,0), b (1,0,0), c (0,1,0), u is (-1,1,0) and w is (-1,0,0),
    // giving (0,0,1); with odd set the two swap and the result is (0,0,-1).
    float u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float w[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    if (odd)
        for (int i = 0; i < 3; i++)
            std::swap(u[i], w[i]);
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Written as a negation so that a NaN length is caught along with a tiny one. Collinear or
    // repeated points, and coordinates whose squares overflow, thus give a zero normal instead of
    // a division by zero or infinity.
    if (!(len >= 1e-30f) || !std::isfinite(len)) {
        n[0] = n[1] = n[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; i++)
        n[i] /= len;
}

// Gives facets with normals, keeping colours that are already there. A list whose type has normals
// is handed back as it is. Without a single triangle the result is 1, neither Success nor an X
// error, and *out is still the input list.
int Calculate_TriStrip_Facet_Normal(ddContext* c, ddPointList* in, ddFacetList* facets,
                                    ddFacetList** out) {
    *out = facets;
    if (FacetNormals(facets)) return Success;
    const std::uint64_t triangles = CountTriangles(in);
    if (triangles == 0) return 1;
    const bool coloured = FacetColours(facets) && miHasFacets(facets);
    const CARD32 type = coloured ? facets->facetType + 8 : CARD32{DD_FACET_NORM};
    // Coloured facets keep their own count, even when it differs from the number of triangles.
    // Triangles beyond it share the last facet through FacetAt; facets beyond the triangles keep
    // the zero normal set by the memset below.
    const std::uint64_t count = coloured ? facets->numFacets : triangles;
    ddFacetList* to = miNextFacetList(c);
    *out = to;
    if (miGrowFacets(to, type, count) != Success) return BadAlloc;
    to->facetType = type;
    const std::size_t size = FacetSize(type), colour = coloured ? FacetColourBytes(type) : 0;
    std::memset(to->facets, 0, size * count);
    // The source has colours only, so it is read in steps of colour bytes, while the destination
    // steps by the larger size that leaves room for the normal.
    if (coloured)
        for (std::uint64_t i = 0; i < count; i++)
            std::memcpy(to->facets + i * size, facets->facets + i * colour, colour);
    EachTriangle(in, [&](const ddPointSubList& s, CARD32 k, std::uint64_t t) {
        if (t >= count) return;
        float n[3];
        TriangleNormalOf(s, in->pointType, k, n);
        std::memcpy(to->facets + t * size + colour, n, 12);
    });
    to->numFacets = static_cast<CARD32>(count);
    return Success;
}

// Makes RGB float facets with normals, six floats each: colour at 6t, normal at 6t + 3. A first
// pass takes what the given facets have, with the surface colour and a zero normal for what they
// lack; a second pass over the triangles puts in vertex colours and computed normals.
int Complete_TriFacetList(ddRenderer* r, ddPointList* in, ddFacetList* facets, ddFacetList** out) {
    *out = facets;
    if (FacetColours(facets) && FacetNormals(facets)) return Success;
    ddContext* c = r->context;
    const std::uint64_t triangles = CountTriangles(in);
    const std::uint64_t count = miHasFacets(facets) ? facets->numFacets : triangles;
    ddFacetList* to = miNextFacetList(c);
    *out = to;
    if (miGrowFacets(to, DD_FACET_RGBFLOAT_NORM, count) != Success) return BadAlloc;
    to->facetType = DD_FACET_RGBFLOAT_NORM;
    float surface[3];
    SurfaceRgb(r, surface);
    auto* f = reinterpret_cast<float*>(to->facets);
    for (std::uint64_t i = 0; i < count; i++) {
        FacetRgb(facets, i, surface, f + 6 * i);
        FacetNormal(facets, i, f + 6 * i + 3);
    }
    const VertexLayout l = LayoutOf(in->pointType);
    const bool vertexColours = RgbVertices(in->pointType);
    EachTriangle(in, [&](const ddPointSubList& s, CARD32 k, std::uint64_t t) {
        if (t >= count) return;
        // Vertex colours win over the facet or surface colour from the first pass. Each channel is
        // the mean of the triangle's three vertices: reds of 0, 0.5 and 1 give 0.5.
        if (vertexColours)
            for (int m = 0; m < 3; m++) {
                float sum = 0;
                for (CARD32 v = k; v < k + 3; v++) {
                    float x;
                    std::memcpy(&x, s.points + v * l.size + l.colourAt + 4 * m, 4);
                    sum += x;
                }
                f[6 * t + m] = sum / 3.0f;
            }
        if (!FacetNormals(facets)) TriangleNormalOf(s, in->pointType, k, f + 6 * t + 3);
    });
    to->numFacets = static_cast<CARD32>(count);
    return Success;
}

// Turns each triangle into a strip of its own, so that vertices shared by neighbours can take
// different normals. The facets come out with normals and triangle t becomes strip t, which is
// what lets the next step look facets up by strip.
int Breakup_TriStrip(ddContext* c, ddPointList* in, ddFacetList* facets, ddPointList** out,
                     ddFacetList** outFacets) {
    *out = in;
    if (int st = Calculate_TriStrip_Facet_Normal(c, in, facets, outFacets); st != Success)
        return st;
    const std::uint64_t triangles = CountTriangles(in);
    ddPointList* to = miNextPointList(c);
    *out = to;
    if (miStartList(to, in->pointType, in->flags, triangles) != Success) return BadAlloc;
    const std::size_t size = VertexSize(in->pointType);
    int st = Success;
    EachTriangle(in, [&](const ddPointSubList& s, CARD32 k, std::uint64_t t) {
        // The walk cannot be left early, so after a failed allocation the remaining triangles are
        // passed over and st keeps the error.
        if (st != Success) return;
        ddPointSubList& d = to->lists[t];
        if (miGrowSublistPoints(&d, in->pointType, 3) != Success) {
            st = BadAlloc;
            return;
        }
        for (CARD32 i = 0; i < 3; i++) {
            // Every new strip starts at an even triangle, so odd ones are copied backwards to keep
            // their facing: triangle 1 takes vertices 3, 2, 1, and triangle 2 takes 2, 3, 4.
            const CARD32 from = k % 2 ? k + 2 - i : k + i;
            std::memcpy(d.points + i * size, s.points + from * size, size);
        }
        d.numPoints = 3;
        to->numLists++;
    });
    return st;
}

// Rewrites vertices as homogeneous points with RGB colour and normal, ready for lighting. Each
// vertex keeps its own colour and normal where it has them; otherwise it takes those of its
// strip's facet, and the surface colour when that facet has no RGB colour.
int Calculate_TriStrip_Vertex_Color_and_Normal(ddRenderer* r, ddPointList* in, ddFacetList* facets,
                                               ddPointList** out) {
    ddContext* c = r->context;
    *out = in;
    if (!(in->pointType & DD_NORMAL) && !FacetNormals(facets)) {
        ddFacetList* withNormals = nullptr;
        if (int st = Calculate_TriStrip_Facet_Normal(c, in, facets, &withNormals); st != Success)
            return st;
        facets = withNormals;
    }
    const bool edges = c->resolvedAttrs->surfaceEdgeFlag && (in->pointType & DD_EDGE);
    const CARD16 type =
        static_cast<CARD16>(DD_HOMOGENOUS_POINT | 0x80 | DD_NORMAL | (edges ? DD_EDGE : 0));
    ddPointList* to = miNextPointList(c);
    *out = to;
    const VertexLayout li = LayoutOf(in->pointType), lo = LayoutOf(type);
    float surface[3];
    SurfaceRgb(r, surface);
    // Strip s takes facet s, read once per strip.
    CARD32 strip = 0;
    // Strip 0 is read ahead of the walk because the callback reloads only when the strip number
    // changes, and strip already starts at 0.
    float facetColour[3], facetNormal[3];
    FacetRgb(facets, strip, surface, facetColour);
    FacetNormal(facets, strip, facetNormal);
    return miMapVertices(in, to, type, [&](CARD32 s, const CARD8* v, CARD8* w) {
        if (s != strip) {
            strip = s;
            FacetRgb(facets, s, surface, facetColour);
            FacetNormal(facets, s, facetNormal);
        }
        // Coords writes only the first three values, so points without a w keep the 1 set here.
        float p[4] = {0, 0, 0, 1};
        if ((in->pointType & DD_DIM_MASK) == DD_HOMOGENOUS_POINT)
            std::memcpy(p, v, 16);
        else
            Coords(v, in->pointType, p);
        std::memcpy(w, p, 16);
        std::memcpy(w + lo.colourAt,
                    RgbVertices(in->pointType) ? v + li.colourAt
                                               : reinterpret_cast<const CARD8*>(facetColour),
                    12);
        std::memcpy(w + lo.normalAt,
                    li.normal ? v + li.normalAt : reinterpret_cast<const CARD8*>(facetNormal), 12);
        if (edges) std::memcpy(w + lo.edgeAt, v + li.edgeAt, 4);
        return int{Success};
    });
}

// Surface interpolation 1 lights once per triangle and puts the result into facets; 2 to 4 light
// every vertex and put it into the vertices. Interior style 5 and other interpolation values pass
// points and facets through unlit.
int miLightTriStrip(ddRenderer* r, ddContext* c, ddPointList* in, ddFacetList* facets,
                    ddPointList** out, ddFacetList** outFacets) {
    *out = in;
    *outFacets = facets;
    const ddResolvedAttrs* a = c->resolvedAttrs;
    if (a->interiorStyle == 5) return Success;
    int st;
    if (a->surfaceInterp == 1) {
        ddFacetList* complete = facets;
        if (!(FacetColours(facets) && FacetNormals(facets) && miHasFacets(facets)))
            if ((st = Complete_TriFacetList(r, in, facets, &complete)) != Success) return st;
        ddPointList* points = in;
        // The lit colour will be in the facets, so vertex colours and normals are dropped here.
        // Triangles are still read from in below, with in's vertex size, since points may now have
        // another layout.
        if (in->pointType & (DD_COLOUR_MASK | DD_NORMAL))
            if ((st = miFilterPath(c, in, &points, FilterCoords | FilterEdge)) != Success)
                return st;
        *out = points;
        const std::uint64_t triangles = CountTriangles(in);
        ddFacetList* lit = miNextFacetList(c);
        *outFacets = lit;
        // One lit facet per triangle, even when the given list is shorter: each triangle is lit at
        // its own position, so triangles sharing the last facet can still come out differently.
        if (miGrowFacets(lit, DD_FACET_RGBFLOAT, triangles) != Success) return BadAlloc;
        lit->facetType = DD_FACET_RGBFLOAT;
        lit->numFacets = 0;
        float surface[3];
        SurfaceRgb(r, surface);
        st = Success;
        EachTriangle(in, [&](const ddPointSubList& s, CARD32 k, std::uint64_t t) {
            if (st != Success) return;
            float point[3], colour[3], normal[3], result[3];
            Coords(s.points + k * VertexSize(in->pointType), in->pointType, point);
            FacetRgb(complete, t, surface, colour);
            FacetNormal(complete, t, normal);
            st = miApply_Lighting(r, c, point, colour, normal, result);
            std::memcpy(lit->facets + 12 * t, result, 12);
        });
        lit->numFacets = static_cast<CARD32>(triangles);
        return st;
    }
    if (a->surfaceInterp < 2 || a->surfaceInterp > 4) return Success;
    ddPointList* points = in;
    // Facet normals cannot be put on shared vertices, as one vertex may belong to three triangles.
    // The strip is broken up first, and the new facets replace the old ones, matching the new
    // strips one to one.
    if (!(points->pointType & DD_NORMAL)) {
        ddPointList* broken = nullptr;
        ddFacetList* brokenFacets = nullptr;
        if ((st = Breakup_TriStrip(c, points, facets, &broken, &brokenFacets)) != Success) {
            *out = broken;
            return st;
        }
        points = broken;
        facets = brokenFacets;
        *outFacets = facets;
    }
    // After a breakup this always runs, since the broken strips still have no vertex normals.
    // Vertices that came with RGB colours and normals skip it.
    if (!RgbVertices(points->pointType) || !(points->pointType & DD_NORMAL)) {
        ddPointList* full = nullptr;
        if ((st = Calculate_TriStrip_Vertex_Color_and_Normal(r, points, facets, &full)) !=
            Success) {
            *out = full;
            return st;
        }
        points = full;
    }
    const bool edges = a->surfaceEdgeFlag && (points->pointType & DD_EDGE);
    const CARD16 type = static_cast<CARD16>(DD_HOMOGENOUS_POINT | 0x80 | (edges ? DD_EDGE : 0));
    ddPointList* to = miNextPointList(c);
    *out = to;
    const VertexLayout li = LayoutOf(points->pointType), lo = LayoutOf(type);
    return miMapVertices(points, to, type, [&](CARD32, const CARD8* v, CARD8* w) {
        float point[3], colour[3], normal[3], result[3];
        Coords(v, points->pointType, point);
        std::memcpy(colour, v + li.colourAt, 12);
        std::memcpy(normal, v + li.normalAt, 12);
        if (int err = miApply_Lighting(r, c, point, colour, normal, result); err != Success)
            return err;
        // Four floats are copied, so vertices that skipped the step above must already be
        // homogeneous. The normal is left out of the output type, as nothing lights the vertices
        // again.
        std::memcpy(w, v, 16);
        std::memcpy(w + lo.colourAt, result, 12);
        if (edges) std::memcpy(w + lo.edgeAt, v + li.edgeAt, 4);
        return int{Success};
    });
}

// Cuts strips at culled triangles and copies each run of kept ones into a new strip. With six
// vertices and triangle 1 culled, the output is vertices 0 to 2 and vertices 2 to 5. Call it only
// with culling on, because Kept does not treat mode 0 as keeping everything.
int miCullTriStrip(ddContext* c, ddPointList* in, ddFacetList* facets, ddPointList** out,
                   ddFacetList** outFacets) {
    *out = in;
    *outFacets = miHasFacets(facets) ? facets : nullptr;
    const INT16 mode = c->top && c->top->pcAttr ? c->top->pcAttr->cullingMode : 0;
    const bool given = FacetNormals(facets) && miHasFacets(facets);
    const bool copyFacets = miHasFacets(facets);
    const std::uint64_t triangles = CountTriangles(in);
    ddPointList* to = miNextPointList(c);
    *out = to;
    if (miStartList(to, in->pointType, in->flags, in->numLists) != Success) return BadAlloc;
    ddFacetList* toFacets = nullptr;
    std::size_t facetSize = 0;
    if (copyFacets) {
        toFacets = miNextFacetList(c);
        *outFacets = toFacets;
        // The triangle count is the upper limit of what can be kept, so no further growth is
        // needed in the loop.
        if (miGrowFacets(toFacets, facets->facetType, triangles) != Success) return BadAlloc;
        toFacets->facetType = facets->facetType;
        toFacets->numFacets = 0;
        facetSize = FacetSize(facets->facetType);
    }
    const std::size_t size = VertexSize(in->pointType);
    std::uint64_t t = 0;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& sub = in->lists[s];
        ddPointSubList* d = nullptr;
        for (CARD32 k = 0; k + 2 < sub.numPoints; k++, t++) {
            float n[3];
            if (given)
                FacetNormal(facets, t, n);
            else
                TriangleNormalOf(sub, in->pointType, k, n);
            if (!Kept(n[2], mode)) {
                // d is the open run, stored at lists[numLists] but counted only when it closes. A
                // culled triangle closes it here; a run that reaches the end of its strip is
                // closed after the inner loop.
                if (d) to->numLists++;
                d = nullptr;
                continue;
            }
            if (!d) {
                // One strip can split into several, so the output may need more sublists than the
                // input had and is grown as runs open.
                if (GrowSubListsBy16(to, std::uint64_t{to->numLists} + 1) != Success)
                    return BadAlloc;
                d = &to->lists[to->numLists];
                // Room for all vertices from k to the end of the strip is the most this run can
                // use. The run opens with vertices k and k + 1, and each kept triangle then adds
                // just its third vertex.
                if (miGrowSublistPoints(d, in->pointType, sub.numPoints - k) != Success)
                    return BadAlloc;
                std::memcpy(d->points, sub.points + k * size, 2 * size);
                d->numPoints = 2;
            }
            std::memcpy(d->points + d->numPoints * size, sub.points + (k + 2) * size, size);
            d->numPoints++;
            if (copyFacets) {
                // Copying facets for kept triangles only keeps facet and triangle numbers in step
                // after the cut. A short input list has its last facet repeated, so the output has
                // one for each kept triangle.
                std::memcpy(toFacets->facets + toFacets->numFacets * facetSize, FacetAt(facets, t),
                            facetSize);
                toFacets->numFacets++;
            }
        }
        if (d) to->numLists++;
    }
    return Success;
}

int miDepthCueTriStrip(ddRenderer* r, ddPointList* in, ddFacetList* facets, ddPointList** out,
                       ddFacetList** outFacets) {
    ddContext* c = r->context;
    *outFacets = facets;
    float surface[3];
    SurfaceRgb(r, surface);
    const bool rgbFacets =
        facets && miHasFacets(facets) &&
        (facets->facetType == DD_FACET_RGBFLOAT || facets->facetType == DD_FACET_RGBFLOAT_NORM);
    // Coloured vertices, or facets without RGB colour, are cued vertex by vertex, with the surface
    // colour handed on for vertices that have none. The facets then go through unchanged.
    if (RgbVertices(in->pointType) || !rgbFacets) return miDepthCueList(r, in, out, surface);
    // Vertices without colour on coloured facets: each facet is cued at
    // the depth of its triangle's first vertex, where flat lighting lit it.
    if (c->flags & DD_DEPTHCUE_STALE) Compute_CC_Dcue(r, c);
    *out = in;
    if (c->depthCueMode == 0) return Success;
    const std::uint64_t count = facets->numFacets;
    ddFacetList* to = miNextFacetList(c);
    *outFacets = to;
    if (miGrowFacets(to, facets->facetType, count) != Success) return BadAlloc;
    to->facetType = facets->facetType;
    const std::size_t size = FacetSize(facets->facetType);
    // Whole facets are copied before cueing, so normals, and facets beyond the last triangle,
    // survive; the loop overwrites only the 12 colour bytes.
    std::memcpy(to->facets, facets->facets, size * count);
    to->numFacets = static_cast<CARD32>(count);
    const miDepthCueParams p = miContextDepthCue(c);
    const std::size_t vertex = VertexSize(in->pointType);
    EachTriangle(in, [&](const ddPointSubList& s, CARD32 k, std::uint64_t t) {
        if (t >= count) return;
        float z, colour[3], cued[3];
        // Offset 8 is the third float of the vertex, so the points must have a z at this stage. It
        // is used as stored, without dividing by w.
        std::memcpy(&z, s.points + k * vertex + 8, 4);
        std::memcpy(colour, to->facets + t * size, 12);
        miDepthCueBlend(p, z, colour, cued);
        std::memcpy(to->facets + t * size, cued, 12);
    });
    return Success;
}

// Runs one strip element through colour conversion, model clipping, lighting and the change to
// clipping coordinates, view clipping, culling, depth cueing and the device transform, then draws
// it. list and facets hold the current stage's result and must be replaced together, since facets
// are matched to triangles by number. A stage that leaves no strips ends the work with Success.
int miTriangleStrip(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    DynamicDDContext* level = c->top;
    auto* form = FormOf<ddTriangleStripOC>(e);
    ddPointList* list = &form->points;
    ddFacetList* facets = miHasFacets(form->pFacets) ? form->pFacets : nullptr;
    // Nothing to draw (a mesh of one column gives two-vertex strips).
    if (CountTriangles(list) == 0) return Success;
    ddPointList* next = nullptr;
    int st;
    // Vertex colours become RGB float first, and facet colours next, because lighting and depth
    // cueing recognise colours only in that form and would otherwise use the surface colour.
    if ((st = miRgbFloatVertices(r, &list)) != Success) return st;
    if (FacetColours(facets)) {
        ddFacetList* f = nullptr;
        if ((st = miConvertFacetColors(r, facets, PEXRgbFloatColour, &f)) != Success) return st;
        facets = f;
    }
    if (CountTriangles(list) == 0) return Success;
    const CARD16 homogeneous = miHomogeneousType(list->pointType);
    const ddPCAttr* pc = level->pcAttr;
    if (miModelClipping(level)) {
        // facets is captured by reference, so model clipping replaces it along with the points and
        // the two stay matched.
        auto clip = [&facets](ddContext* cc, ddPointList* in, ddPointList** out, CARD16 mode) {
            return miClipTriStrip(cc, in, facets, out, &facets, mode);
        };
        if ((st = miModelClip(r, c, &list, homogeneous, clip)) != Success) return st;
        if (list->numLists == 0) return Success;
    }
    // Normals count as they are at each step.
    auto normals = [&] { return (list->pointType & DD_NORMAL) || FacetNormals(facets); };
    if ((st = miModelToClip(r, c, &list, &facets, homogeneous, normals, MovesFacetNormals,
                            miLightTriStrip)) != Success)
        return st;
    ddFacetList* clipped = nullptr;
    if ((st = miClipTriStrip(c, list, facets, &next, &clipped, 1)) != Success) return st;
    list = next;
    facets = clipped;
    if (list->numLists == 0) return Success;
    // Culling judges the sign of z in clipping coordinates, so it has to come before the device
    // transform. After flat lighting the facets hold colours only, and the normals are then
    // computed from the vertices.
    if (pc && pc->cullingMode != 0) {
        ddFacetList* kept = nullptr;
        if ((st = miCullTriStrip(c, list, facets, &next, &kept)) != Success) return st;
        list = next;
        facets = kept;
        if (list->numLists == 0) return Success;
    }
    if (pc && pc->depthCueIndex != 0) {
        ddFacetList* cued = nullptr;
        if ((st = miDepthCueTriStrip(r, list, facets, &next, &cued)) != Success) return st;
        list = next;
        facets = cued;
    }
    // The normal matrix is brought up to date only when some normals remain to be moved, and
    // before miFacetTransform reads it.
    if (normals()) miRefreshNormals(c, DD_CCTODC_NORMAL_STALE, level->ccToDc, c->ccToDcNormal);
    if (MovesFacetNormals(facets)) {
        ddFacetList* f = nullptr;
        if ((st = miFacetTransform(c, facets, &f, c->ccToDcNormal)) != Success) return st;
        facets = f;
    }
    if ((st = miTransform(c, list, &next, level->ccToDc, nullptr, miDeviceType(list->pointType))) !=
        Success)
        return st;
    // The transform's output is in next; list still holds the clipping coordinates.
    ddTriStripPrim prim{next, facets};
    return c->primitives.triStrip(r, c, &prim);
}

namespace {

// Whether the state lets short plain strips be drawn straight from their
// bytes: no lighting, edges, depth cueing or model clipping.
bool PlainStrips(const ddRenderer* r) {
    const ddContext* c = r->context;
    if (!c || !c->top || r->mode != MI_REND_DRAWING) return false;
    const DynamicDDContext* level = c->top;
    const ddPCAttr* pc = level->pcAttr;
    // The handler entry is compared too: if another function is installed for strips, drawing from
    // the bytes would bypass it. A mode other than drawing, such as picking or searching, is
    // turned away above.
    return r->executeTable[OcTriangleStrip] == miTriangleStrip && !miModelClipping(level) &&
           c->resolvedAttrs->reflectionModel == 1 && !c->resolvedAttrs->surfaceEdgeFlag &&
           !(pc && pc->depthCueIndex != 0);
}

// Short plain strips only: their vertices go through in storage of their
// own.
constexpr CARD32 kShort = 64;

// The vertices of a strip command of size bytes without facet or vertex
// data, or 0 when it has other data, too few or too many vertices.
CARD32 ShortCount(const CARD8* oc, std::size_t size) {
    if (size < 16) return 0;
    CARD16 facetAttrs, vertexAttrs;
    CARD32 count;
    std::memcpy(&facetAttrs, oc + 6, 2);
    std::memcpy(&vertexAttrs, oc + 8, 2);
    std::memcpy(&count, oc + 12, 4);
    // The order matters: count is held to kShort before it is multiplied, so 16 + 12 * count is at
    // most 784 and cannot overflow. A strip of 3 vertices needs 52 bytes.
    if (facetAttrs || vertexAttrs || count < 3 || count > kShort || 16 + 12 * count > size)
        return 0;
    return count;
}

// Draws one short strip inside the cube from its clipping and device
// coordinates, under the culling mode of the batch: 1 with nothing drawn
// when culling would cut it.  *primed: whether the strip procedure drew the
// last one, with nothing changed since; set for the next.
int DrawInside(ddRenderer* r, CARD32 count, float (*cc)[4], INT16 (*device)[2], INT16 culling,
               bool* primed) {
    ddContext* c = r->context;
    if (culling != 0) {
        // Any triangle culled leaves a strip the culling step cuts.
        const ddPointSubList ccSub{count, 0, reinterpret_cast<CARD8*>(cc)};
        // All triangles are tested before anything is drawn, so a result of 1 lets the caller run
        // the command whole without drawing parts of it twice.
        for (CARD32 k = 0; k + 2 < count; k++) {
            float n[3];
            TriangleNormalOf(ccSub, DD_HOMOGENOUS_POINT, k, n);
            if (!Kept(n[2], culling)) return 1;
        }
    }
    ddPointSubList deviceSub{count, 0, reinterpret_cast<CARD8*>(device)};
    ddPointList dc{DD_2D_POINT | DD_INT_POINT, 0, 1, 1, &deviceSub};
    const bool strips = c->primitives.triStrip == miRenderTriStripProc;
    if (*primed && strips) {
        // A result of 1 from the shortcut falls through to the ordinary call below; any other
        // result is final.
        const int st = miStripAgain(r, c, &dc);
        if (st != 1) return st;
    }
    ddTriStripPrim prim{&dc, nullptr};
    const int st = c->primitives.triStrip(r, c, &prim);
    *primed = strips && st == Success;
    return st;
}

} // namespace

// Takes up to most strip commands from the front of the bytes and draws them as a batch. A result
// of 1 with *used and *done at 0 means the first command does not suit the batch or the state
// rules it out, and the caller has to run it otherwise.
int miTriangleStripCommands(ddRenderer* r, const CARD8* commands, std::size_t bytes, CARD32 most,
                            std::size_t* used, CARD32* done) {
    *used = 0;
    *done = 0;
    if (!PlainStrips(r)) return 1;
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
        const std::size_t size = miLikeCommandSize(commands, at, bytes, OcTriangleStrip);
        if (!size) break;
        const CARD32 count = ShortCount(oc, size);
        // A command that does not fit ends the batch without advancing at, so *used stops before
        // it and it is left for the caller. Four strips of 64 vertices fill the 256; 64 single
        // triangles use only 192 and end on the command limit.
        if (!count || vertices + count > kVertices) break;
        // Vertex by vertex: copies of a known size; one triangle, the
        // common case, as one.
        if (count == 3)
            std::memcpy(to + vertices * 12, oc + 16, 36);
        else
            for (CARD32 v = 0; v < count; v++)
                std::memcpy(to + (vertices + v) * 12, oc + 16 + v * 12, 12);
        ocs[k] = oc;
        counts[k] = count;
        vertices += count;
        at += size;
    }
    if (!k) return 1;
    // When every vertex of the batch is inside, the loop below skips its test per command.
    // Otherwise each strip is tested alone, so one outside does not hold back the rest.
    const bool allInside =
        TransformInsideToDevice(to, false, vertices, level->mcToCc, level->ccToDc, cc, device);
    // Drawing changes no attribute: the culling mode holds for the batch.
    const ddPCAttr* pc = level->pcAttr;
    const INT16 culling = pc ? pc->cullingMode : 0;
    CARD32 first = 0;
    bool primed = false;
    for (CARD32 j = 0; j < k; j++) {
        const CARD32 count = counts[j];
        float(*v)[4] = cc + first;
        INT16(*d)[2] = device + first;
        // Advanced before any continue, so the next command finds its own vertices whichever way
        // this one is drawn.
        first += count;
        *done = j + 1;
        if (allInside || miVerticesInsideCube(v, count)) {
            const int st = DrawInside(r, count, v, d, culling, &primed);
            if (st == Success) continue;
            if (st != 1) return st;
        }
        // One that is not all inside, or that culling cuts, goes the whole
        // way, as it would alone.
        bool parsed;
        const int err = miRunCommandAlone(r, ocs[j], OcTriangleStrip, &parsed);
        // A command that did not parse is not counted as done: if the third fails that way, *done
        // is 2.
        if (!parsed) *done = j;
        // The full pipeline may have drawn with other settings, so the next strip must not rely on
        // what the strip procedure last set up.
        primed = false;
        // Leaving on an error keeps *used at 0, so the caller has to go by *done to tell how far
        // the batch came.
        if (err != Success) return err;
    }
    *used = at;
    return Success;
}

} // namespace pexdd
