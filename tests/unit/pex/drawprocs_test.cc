// The drawing end of the pipeline with a recording GC double: what each
// procedure asks of the core drawing calls and GCs, point clipping, model
// half-spaces and the marker pipeline.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/drawprocs.h"
#include "pex/device/matrix.h"
#include "pex/device/ocforms.h"
#include "pex/device/pcattr.h"
#include "support/test_screen.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/pexalloc.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::InputList;
using pextest::Put;
using pextest::PutFloats;
using pextest::Rgb;

// One drawing call as the double saw it.
struct Call {
    char kind; // 'L' polylines, 'P' points, 'F' fill polygon, 'A' arcs
    // Meant for comparing identity. The GC may be changed after the call, so its pixel and width
    // are copied below at the moment of drawing.
    GC* gc;
    CARD32 pixel;
    CARD16 width;
    // The shape passed to a polygon fill; -1 for the other kinds, which have none.
    int shape;
    std::vector<Point> points;
    std::vector<Arc> arcs;
};
// The drawing procedures are plain function pointers with no user data, so the log has to be a
// global. It outlives a single test, and SetUp and the tests empty it by assigning Seen{}.
struct Seen {
    std::vector<Call> calls;
    std::vector<Mask> changes;
} seen;

// Copies the n points, so the record stays valid when the caller reuses or frees its buffer.
void Note(char kind, GC* gc, int n, const Point* p, int shape = -1) {
    seen.calls.push_back({kind, gc, gc->fgPixel, gc->lineWidth, shape, {p, p + n}, {}});
}
void RecPolylines(Drawable*, GC* gc, int, int n, Point* p) {
    Note('L', gc, n, p);
}
void RecPolyPoint(Drawable*, GC* gc, int, int n, Point* p) {
    Note('P', gc, n, p);
}
void RecFillPolygon(Drawable*, GC* gc, int shape, int, int n, Point* p) {
    Note('F', gc, n, p, shape);
}
void RecPolyArc(Drawable*, GC* gc, int n, Arc* a) {
    seen.calls.push_back({'A', gc, gc->fgPixel, gc->lineWidth, -1, {}, {a, a + n}});
}
void RecChangeGC(GC*, Mask mask) {
    seen.changes.push_back(mask);
}

// Packs each vertex as two 16-bit integers, 4 bytes in all, which is the layout kInt2D announces.
std::vector<CARD8> Pts(std::initializer_list<std::pair<INT16, INT16>> ps) {
    std::vector<CARD8> b;
    for (auto [x, y] : ps) {
        Put(b, x);
        Put(b, y);
    }
    return b;
}
// A 2D integer vertex with an RGB colour.
void PutColoured(std::vector<CARD8>& b, INT16 x, INT16 y, float r, float g, float bl) {
    Put(b, x);
    Put(b, y);
    PutFloats(b, {r, g, bl});
}

ddColourSpecifier Index(CARD16 i) {
    ddColourSpecifier s{};
    s.colourType = PEXIndexedColour;
    s.colour.index = i;
    return s;
}

constexpr CARD16 kInt2D = pexdd::DD_2D_POINT | DD_INT_POINT;
// Adds the float RGB colour bits: 4 bytes of position and 12 of colour, 16 per vertex, as
// PutColoured writes them.
constexpr CARD16 kRgbInt2D = kInt2D | 0x80;

class DrawProcsTest : public pextest::PixmapRendererFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        seen = Seen{};
        tsupport::testOps.Polylines = RecPolylines;
        tsupport::testOps.PolyPoint = RecPolyPoint;
        tsupport::testOps.FillPolygon = RecFillPolygon;
        tsupport::testOps.PolyArc = RecPolyArc;
        tsupport::testFuncs.ChangeGC = RecChangeGC;
        // A fatal assertion inside BindRenderer leaves just that function. This wrapper makes
        // SetUp stop as well, and googletest then skips the test body instead of running it on a
        // half-built renderer.
        ASSERT_NO_FATAL_FAILURE(BindRenderer(100, 100));
        // An indexed colour is its own pixel, so anything drawn in an unmodified attribute colour
        // shows up as pixel 3.
        R().lineColour = R().surfaceColour = R().surfaceEdgeColour = R().markerColour = Index(3);
    }
    ddResolvedAttrs& R() { return *c_->resolvedAttrs; }
    GC* Gc(int i) { return c_->gcs[i]; }
    // Runs the same conversion as the renderer, with the context's own approximation index. Tests
    // using it therefore check which colour was chosen, not the arithmetic of the pixel.
    CARD32 PixelOf(const ddColourSpecifier& s) {
        CARD32 p = 0;
        miColourtoIndex(r_, c_->top->pcAttr->colourApproxIndex, &s, &p);
        return p;
    }
};

TEST_F(DrawProcsTest, WidthScalesBecomeWholeGCWidthsAndHostileOnesAreClamped) {
    struct Case {
        float scale;
        CARD16 width;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The scale is cut to a whole number and clamped to 16 bits: 2.9 gives 2, and 1e30 and
    // infinity give 65535. NaN and negative scales give 0, and so does 1.0, since width 0 is the
    // core protocol's thin line.
    const Case cases[] = {{1.0f, 0},
                          {0.5f, 0},
                          {2.9f, 2},
                          {-7.0f, 0},
                          {nan, 0},
                          {1e30f, 65535},
                          {std::numeric_limits<float>::infinity(), 65535}};
    InputList line(kInt2D, {Pts({{1, 1}, {5, 5}})});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        seen = Seen{};
        R().lineWidth = k.scale;
        // The attributes are written directly, so the flag has to be raised by hand. Without it
        // the GC could keep the width of the previous case. Drawing reloads the GC and clears the
        // flag again.
        c_->flags |= DD_POLYLINE_GC_STALE;
        ASSERT_EQ(miRenderPolyLine(r_, c_, line.get()), Success);
        ASSERT_EQ(seen.calls.size(), 1u);
        EXPECT_EQ(seen.calls[0].width, k.width);
        EXPECT_FALSE(c_->flags & DD_POLYLINE_GC_STALE);
    }
}

TEST_F(DrawProcsTest, PerVertexColoursDrawSegmentsAndTheNextLineGetsTheLineColourBack) {
    std::vector<CARD8> b;
    PutColoured(b, 0, 0, 1, 0, 0);
    PutColoured(b, 9, 9, 0, 0, 1);
    InputList coloured(kRgbInt2D, {b});
    c_->flags |= DD_POLYLINE_GC_STALE;
    ASSERT_EQ(miRenderPolyLine(r_, c_, coloured.get()), Success);
    // No stale flag is raised between the two lines. The first draw has put red into the polyline
    // GC, so the renderer itself must see to it that the line colour is loaded again.
    InputList plain(kInt2D, {Pts({{1, 2}, {3, 4}, {5, 6}})});
    ASSERT_EQ(miRenderPolyLine(r_, c_, plain.get()), Success);
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0].points.size(), 2u);
    // A segment takes the colour of the vertex it starts at: red from the first vertex, not blue
    // from the second.
    EXPECT_EQ(seen.calls[0].pixel, PixelOf(Rgb(1, 0, 0)));
    EXPECT_EQ(seen.calls[1].points.size(), 3u);
    EXPECT_EQ(seen.calls[1].pixel, 3u);
}

TEST_F(DrawProcsTest, DashedGCsGetTheirOwnDashStorageAndTheDefaultIsNeverWritten) {
    // DefaultDash is storage shared between GCs. Writing a pattern through a GC that still points
    // at it would change the dashes of the others, so its bytes are kept here for comparison.
    const CARD8 before[2] = {DefaultDash[0], DefaultDash[1]};
    R().lineType = 2;
    R().surfaceEdgeType = 4;
    ASSERT_EQ(miDDC_to_GC_polyline(r_, c_, Gc(DD_POLYLINE_GC)), Success);
    ASSERT_EQ(miDDC_to_GC_edges(r_, c_, Gc(DD_EDGE_GC)), Success);
    GC* line = Gc(DD_POLYLINE_GC);
    GC* edge = Gc(DD_EDGE_GC);
    EXPECT_NE(line->dash, DefaultDash);
    EXPECT_NE(edge->dash, DefaultDash);
    // Two dashed GCs must not share one buffer either, or the edge pattern would overwrite the
    // line pattern.
    EXPECT_NE(line->dash, edge->dash);
    EXPECT_EQ(line->lineStyle, LineOnOffDash);
    ASSERT_EQ(line->numInDashList, 2);
    EXPECT_EQ(line->dash[0], 7);
    EXPECT_EQ(line->dash[1], 7);
    ASSERT_EQ(edge->numInDashList, 4);
    EXPECT_EQ(std::vector<CARD8>(edge->dash, edge->dash + 4), (std::vector<CARD8>{7, 3, 1, 3}));
    EXPECT_EQ(DefaultDash[0], before[0]);
    EXPECT_EQ(DefaultDash[1], before[1]);
    // The marker GC was given no pattern and keeps pointing at the shared default.
    EXPECT_EQ(Gc(DD_MARKER_GC)->dash, DefaultDash);
    // A second pattern reuses the storage; solid goes back to LineSolid.
    CARD8* own = line->dash;
    R().lineType = 3;
    ASSERT_EQ(miDDC_to_GC_polyline(r_, c_, line), Success);
    EXPECT_EQ(line->dash, own);
    EXPECT_EQ(line->dash[1], 5);
    // The dash pointer is the same as before, so comparing pointers cannot reveal the new pattern.
    // The mask passed to ChangeGC has to announce it.
    EXPECT_TRUE(seen.changes.back() & GCDashList);
    R().lineType = 1;
    ASSERT_EQ(miDDC_to_GC_polyline(r_, c_, line), Success);
    EXPECT_EQ(line->lineStyle, LineSolid);
}

TEST_F(DrawProcsTest, DashStorageThatCannotBeHadIsBadAlloc) {
    R().lineType = 2;
    int st;
    {
        // Scoped to the one call, so the checks that follow run after Starved has been destroyed.
        pextest::Starved starved({4});
        st = miDDC_to_GC_polyline(r_, c_, Gc(DD_POLYLINE_GC));
    }
    EXPECT_EQ(st, BadAlloc);
    // On failure the GC must still point at the shared default, so it stays usable and nothing
    // dangles.
    EXPECT_EQ(Gc(DD_POLYLINE_GC)->dash, DefaultDash);
}

TEST_F(DrawProcsTest, EmptyInteriorDrawsOnlyEdgesAndNoEdgesDrawsNothing) {
    // This interior style fills nothing, so with the edge flag set the outline is all there is to
    // draw, and it goes through the edge GC.
    R().interiorStyle = 5;
    R().surfaceEdgeFlag = 1;
    InputList area(kInt2D, {Pts({{0, 0}, {10, 0}, {10, 10}, {0, 0}})});
    ASSERT_EQ(miRenderFillArea(r_, c_, area.get(), nullptr, 3, 0), Success);
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0].kind, 'L');
    EXPECT_EQ(seen.calls[0].gc, Gc(DD_EDGE_GC));
    seen = Seen{};
    // The last argument set to 1 suppresses edges although the attribute asks for them. Nothing is
    // left to draw, and that is still a success.
    ASSERT_EQ(miRenderFillArea(r_, c_, area.get(), nullptr, 3, 1), Success);
    EXPECT_TRUE(seen.calls.empty());
}

TEST_F(DrawProcsTest, SolidFillsMapTheShapeAndClampTheAverageColour) {
    R().interiorStyle = 2;
    std::vector<CARD8> b;
    PutColoured(b, 0, 0, 2, 0.5f, 0);
    PutColoured(b, 10, 0, 2, 0.5f, 0);
    PutColoured(b, 10, 10, 2, 0.5f, 0);
    PutColoured(b, 0, 0, 0, 0, 0); // the closing vertex does not count
    InputList area(kRgbInt2D, {b});
    ASSERT_EQ(miRenderFillArea(r_, c_, area.get(), nullptr, 3, 0), Success);
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0].kind, 'F');
    // Shape 3 of the request becomes 0, the core protocol's Complex, the choice that assumes
    // nothing about the outline.
    EXPECT_EQ(seen.calls[0].shape, 0);
    // The polygon call closes the path itself: the closing vertex is left
    // out.
    ASSERT_EQ(seen.calls[0].points.size(), 3u);
    EXPECT_EQ(seen.calls[0].points[2].x, 10);
    EXPECT_EQ(seen.calls[0].points[2].y, 10);
    // The three real vertices average (2, 0.5, 0), and red is clamped to 1. Counting the black
    // closing vertex as a fourth would give (1.5, 0.375, 0) and so a darker green.
    EXPECT_EQ(seen.calls[0].pixel, PixelOf(Rgb(1, 0.5f, 0)));
    // The fill GC now holds the average colour instead of the surface colour. Leaving it marked
    // stale makes the next fill area load its own colour.
    EXPECT_TRUE(c_->flags & DD_FILLAREA_GC_STALE);
}

TEST_F(DrawProcsTest, EdgeCopiesThatCannotBeHadStopTheFillAreaWithBadAlloc) {
    R().interiorStyle = 2;
    R().surfaceEdgeFlag = 1;
    InputList area(kInt2D, {Pts({{0, 0}, {10, 0}, {10, 10}, {0, 0}})});
    int st;
    {
        pextest::Starved starved({8, 16, 32, 64, 128, 256, 512});
        st = miRenderFillArea(r_, c_, area.get(), nullptr, 3, 0);
    }
    EXPECT_EQ(st, BadAlloc);
    // Not even the fill has been drawn, so the copies needed for the edges are made before the
    // first drawing call. A failure leaves no area without its outline.
    EXPECT_TRUE(seen.calls.empty());
}

TEST_F(DrawProcsTest, AFourVertexStripFillsTwoTriangles) {
    R().interiorStyle = 2;
    InputList strip(kInt2D, {Pts({{0, 0}, {10, 0}, {0, 10}, {10, 10}})});
    ASSERT_EQ(miRenderTriStrip(r_, c_, strip.get(), nullptr), Success);
    // Triangle i uses vertices i, i + 1 and i + 2, so n vertices give n - 2 triangles. This
    // assertion also keeps want[i] in range in the loop below.
    ASSERT_EQ(seen.calls.size(), 2u);
    // Each triangle's own three points; the polygon call closes them.
    const std::vector<std::vector<std::pair<int, int>>> want = {{{0, 0}, {10, 0}, {0, 10}},
                                                                {{10, 0}, {0, 10}, {10, 10}}};
    for (std::size_t i = 0; i < seen.calls.size(); i++) {
        const Call& call = seen.calls[i];
        EXPECT_EQ(call.kind, 'F');
        // 2 is the core protocol's Convex, which holds for any triangle.
        EXPECT_EQ(call.shape, 2);
        ASSERT_EQ(call.points.size(), 3u);
        for (std::size_t k = 0; k < 3; k++) {
            EXPECT_EQ(call.points[k].x, want[i][k].first);
            EXPECT_EQ(call.points[k].y, want[i][k].second);
        }
    }
    // A list without sub-lists is refused with 1 instead of being treated as a strip that draws
    // nothing.
    ddPointList none{kInt2D, 0, 0, 0, nullptr};
    EXPECT_EQ(miRenderTriStrip(r_, c_, &none, nullptr), 1);
}

TEST_F(DrawProcsTest, AFillAreaRoundTheApertureIsAHitWithoutAVertexAtTheOrigin) {
    // The square surrounds the origin while none of its vertices or edges come nearer than 2, so
    // testing vertices alone would miss it. The result is 0 for a hit and -1 for a miss.
    InputList around(kInt2D, {Pts({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}, {-2, -2}})});
    EXPECT_EQ(CheckFAreaPick1(around.get()), 0);
    InputList beside(kInt2D, {Pts({{3, 3}, {6, 3}, {6, 6}, {3, 6}, {3, 3}})});
    EXPECT_EQ(CheckFAreaPick1(beside.get()), -1);
    ddFillAreaPrim prim{around.get(), nullptr, 3, 0};
    // Cleared first because the hit is reported here, apart from the return value.
    c_->pickStatus = 0;
    EXPECT_EQ(miPick1FillArea(r_, c_, &prim), Success);
    EXPECT_EQ(c_->pickStatus, 1);
}

TEST_F(DrawProcsTest, MarkerShapesAtScaleTwoAndAHalf) {
    R().markerScale = 2.5f;
    InputList at(kInt2D, {Pts({{20, 30}})});
    R().markerType = 1;
    ASSERT_EQ(miRenderMarker(r_, c_, at.get()), Success);
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0].kind, 'P');

    seen = Seen{};
    R().markerType = 4;
    ASSERT_EQ(miRenderMarker(r_, c_, at.get()), Success);
    ASSERT_EQ(seen.calls.size(), 1u);
    ASSERT_EQ(seen.calls[0].arcs.size(), 1u);
    const Arc a = seen.calls[0].arcs[0];
    // The circle is centred on (20, 30): its box is 2 * 2.5 = 5 wide and starts 2 to the left of
    // and 2 above the centre.
    EXPECT_EQ(a.x, 18);
    EXPECT_EQ(a.y, 28);
    EXPECT_EQ(a.width, 5);
    EXPECT_EQ(a.height, 5);
    // Arc angles are counted in 1/64 of a degree, so a full circle is 360 * 64 = 23040.
    EXPECT_EQ(a.angle2, 23040);

    struct Case {
        INT16 type;
        std::size_t segments;
    };
    for (const Case k : {Case{2, 2}, Case{3, 4}, Case{5, 2}}) {
        SCOPED_TRACE(k.type);
        seen = Seen{};
        R().markerType = k.type;
        ASSERT_EQ(miRenderMarker(r_, c_, at.get()), Success);
        // Every segment arrives as a polyline call of its own with two points, so the number of
        // calls is the number of strokes in the marker.
        ASSERT_EQ(seen.calls.size(), k.segments);
        for (const Call& call : seen.calls) {
            ASSERT_EQ(call.points.size(), 2u);
            // A scale of 2.5 reaches at most 3 pixels from the centre once rounded to whole
            // pixels.
            EXPECT_LE(std::abs(call.points[0].x - 20), 3);
            EXPECT_LE(std::abs(call.points[1].y - 30), 3);
        }
    }
    seen = Seen{};
    // A marker type without a shape draws nothing and is not an error.
    R().markerType = 6;
    EXPECT_EQ(miRenderMarker(r_, c_, at.get()), Success);
    EXPECT_TRUE(seen.calls.empty());
}

TEST_F(DrawProcsTest, HostileMarkerScalesNeverWrapArcSizes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A position near the ends of the 16-bit range, where subtracting a large radius without
    // clamping would wrap round.
    InputList at(kInt2D, {Pts({{-32000, 32000}})});
    R().markerType = 4;
    for (float s : {nan, -5.0f, 1e38f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(s);
        seen = Seen{};
        R().markerScale = s;
        ASSERT_EQ(miRenderMarker(r_, c_, at.get()), Success);
        ASSERT_EQ(seen.calls.size(), 1u);
        const Arc a = seen.calls[0].arcs[0];
        // 1e38 and infinity have to stop at kMaxMarkerScale before the conversion to the arc's
        // 16-bit fields; a wrapped width could look small or exceed this bound.
        EXPECT_LE(a.width, 2 * kMaxMarkerScale);
        EXPECT_EQ(a.width, a.height);
        // Written as a negation so that NaN takes this branch along with -5: every comparison with
        // NaN is false, and s <= 0 would let it slip past.
        if (!(s > 0)) {
            EXPECT_EQ(a.width, 0);
        }
    }
    R().markerType = 2;
    R().markerScale = nan;
    EXPECT_EQ(miRenderMarker(r_, c_, at.get()), Success);
}

TEST_F(DrawProcsTest, CircleBuffersThatCannotBeHadStopWithBadAlloc) {
    R().markerType = 4;
    InputList at(kInt2D, {Pts({{1, 1}}), Pts({{2, 2}})});
    int st;
    {
        // An arc is six 16-bit fields, 12 bytes, so this is the size of the buffer for a sub-list
        // with one marker.
        pextest::Starved starved({12});
        st = miRenderMarker(r_, c_, at.get());
    }
    EXPECT_EQ(st, BadAlloc);
    // The failure ends the whole call: the second sub-list is not drawn either.
    EXPECT_TRUE(seen.calls.empty());
}

// Point clipping and model half-spaces.

std::vector<CARD8> Homog(std::initializer_list<std::array<float, 4>> ps) {
    std::vector<CARD8> b;
    for (const auto& p : ps)
        PutFloats(b, {p[0], p[1], p[2], p[3]});
    return b;
}

// Replaces the volume: the count goes back to 0 and the new half-spaces are appended. These are
// given in world coordinates, so the flags tell ComputeMCVolume that the model-space copy used for
// clipping is out of date.
void SetVolume(ddContext* c, std::initializer_list<ddHalfSpace> hs) {
    puList* v = c->top->pcAttr->modelClipVolume;
    v->numObj = 0;
    for (const ddHalfSpace& h : hs)
        ASSERT_EQ(puAddToList(&h, 1, v), Success);
    c->flags |= DD_MCVOLUME_STALE | DD_MCTOWC_NORMAL_STALE;
}
// The distance stays 0 here; ComputeMCVolume derives it from the point and the normal.
ddHalfSpace Half(ddCoord4D p, ddVector3D n) {
    ddHalfSpace h{};
    h.point = p;
    h.vector = n;
    return h;
}

TEST_F(DrawProcsTest, PointsOnTheBoundaryAreKeptAndNaNIsOutside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    InputList in(DD_HOMOGENOUS_POINT,
                 {Homog({{1, 0, 0, 1}, {1.5f, 0, 0, 1}, {nan, 0, 0, 1}, {0, 0, 0, nan}}),
                  Homog({{3, 3, 3, 1}})});
    ddPointList* out = nullptr;
    // The last argument selects the clip: 1 is the view volume, 0 the model half-spaces. Of the
    // first list just x = w = 1 is inside, because NaN in x or in w fails the test. The second
    // list loses its only point and is dropped altogether.
    ASSERT_EQ(miClipPointList(c_, in.get(), &out, 1), Success);
    ASSERT_EQ(out->numLists, 1u);
    ASSERT_EQ(out->lists[0].numPoints, 1u);
    EXPECT_EQ(pextest::Get<float>(out->lists[0].points), 1.0f);

    SetVolume(c_, {Half({0, 0, 1, 1}, {0, 0, 2})});
    ASSERT_EQ(ComputeMCVolume(r_, c_), Success);
    const auto* h = static_cast<const ddHalfSpace*>(c_->mcClipVolume->pList);
    // The normal (0, 0, 2) is scaled to unit length and the distance is the point times that unit
    // normal, 1 * 1 = 1. Taken before scaling it would be 2 and would cut away z = 1.
    EXPECT_FLOAT_EQ(h[0].vector.z, 1.0f);
    EXPECT_FLOAT_EQ(h[0].dist, 1.0f);
    InputList zs(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 1, 1}, {0, 0, 0.5f, 1}, {0, 0, nan, 1}})});
    ASSERT_EQ(miClipPointList(c_, zs.get(), &out, 0), Success);
    ASSERT_EQ(out->numLists, 1u);
    EXPECT_EQ(out->lists[0].numPoints, 1u);
}

TEST_F(DrawProcsTest, WorldHalfSpacesFollowTheModellingTransform) {
    SetVolume(c_, {Half({0, 0, 0, 1}, {1, 0, 0})});
    miMatIdent(c_->top->mcToWc);
    // Moves model x by 5 into world x. The world half-space x >= 0 becomes x >= -5 in model
    // coordinates: -5 lies on the boundary and is kept, while -5.5 and -6 are outside.
    c_->top->mcToWc[0][3] = 5;
    ASSERT_EQ(ComputeMCVolume(r_, c_), Success);
    EXPECT_FALSE(c_->flags & DD_MCVOLUME_STALE);
    InputList in(DD_HOMOGENOUS_POINT,
                 {Homog({{-5, 0, 0, 1}, {-5.5f, 0, 0, 1}}), Homog({{-6, 0, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipPointList(c_, in.get(), &out, 0), Success);
    ASSERT_EQ(out->numLists, 1u);
    ASSERT_EQ(out->lists[0].numPoints, 1u);
    EXPECT_EQ(pextest::Get<float>(out->lists[0].points), -5.0f);
}

TEST_F(DrawProcsTest, AZeroNormalKeepsEveryPointAndNonHomogeneousListsAreRefused) {
    // A normal of length 0 cannot be scaled to unit length. Such a half-space must let all points
    // through instead of producing NaN, which would reject them.
    SetVolume(c_, {Half({0, 0, 0, 1}, {0, 0, 0})});
    ASSERT_EQ(ComputeMCVolume(r_, c_), Success);
    InputList in(DD_HOMOGENOUS_POINT, {Homog({{-5, 1, 2, 1}, {7, 8, 9, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipPointList(c_, in.get(), &out, 0), Success);
    ASSERT_EQ(out->numLists, 1u);
    EXPECT_EQ(out->lists[0].numPoints, 2u);
    std::vector<CARD8> b;
    PutFloats(b, {1, 2, 3});
    InputList three(DD_3D_POINT, {b});
    EXPECT_EQ(miClipPointList(c_, three.get(), &out, 1), 1);
    // The pointer still held the result of the previous call, so a refusal has to reset it.
    // Otherwise a caller could go on with an old list.
    EXPECT_EQ(out, nullptr);
}

// The marker pipeline on an element, with device matrices the test sets.
struct MarkerElement {
    ddElement header;
    ddPolylineOC oc;
};

TEST_F(DrawProcsTest, MarkersInsideTheClipVolumeReachTheirDevicePoints) {
    R().markerType = 1;
    miMatIdent(c_->top->mcToCc);
    float dc[4][4];
    miMatIdent(dc);
    // Maps clip x to 50x + 50 and y to 50 - 50y, with y growing downwards: (1, 1) lands on (100,
    // 0), the origin on (50, 50) and (-1, -1) on (0, 100).
    dc[0][0] = 50, dc[0][3] = 50, dc[1][1] = -50, dc[1][3] = 50;
    miMatCopy(dc, c_->top->ccToDc);
    // 1 switches model clipping off and 0 switches it on, so for now the view volume is the sole
    // limit. It removes the point at x = 3 and leaves three.
    c_->top->pcAttr->modelClip = 1;
    std::vector<CARD8> b;
    PutFloats(b, {1, 1, 0, 0, 0, 0, 3, 0, 0, -1, -1, 0});
    InputList pts(DD_3D_POINT, {b});
    MarkerElement e{};
    e.header.elementType = OcMarker;
    // Copies the list's descriptor, not its vertices. The InputList has to stay alive while the
    // element is used.
    e.oc.points = *pts.get();
    ASSERT_EQ(miPolyMarker(r_, &e.header), Success);
    ASSERT_EQ(seen.calls.size(), 1u);
    const auto& p = seen.calls[0].points;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].x, 100);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].x, 50);
    EXPECT_EQ(p[2].y, 100);

    // Wholly outside: nothing, and success.
    seen = Seen{};
    std::vector<CARD8> far;
    PutFloats(far, {3, 3, 0});
    InputList outside(DD_3D_POINT, {far});
    e.oc.points = *outside.get();
    EXPECT_EQ(miPolyMarker(r_, &e.header), Success);
    EXPECT_TRUE(seen.calls.empty());

    // Model clipping on: a half-space x >= 0 keeps two of the three.
    seen = Seen{};
    c_->top->pcAttr->modelClip = 0;
    miMatIdent(c_->top->mcToWc);
    SetVolume(c_, {Half({0, 0, 0, 1}, {1, 0, 0})});
    e.oc.points = *pts.get();
    ASSERT_EQ(miPolyMarker(r_, &e.header), Success);
    ASSERT_EQ(seen.calls.size(), 1u);
    // The half-space drops (-1, -1, 0). The point at x = 3 satisfies it but is still removed by
    // the view volume, which leaves (1, 1) and the origin.
    EXPECT_EQ(seen.calls[0].points.size(), 2u);
}

} // namespace

namespace {

TEST_F(DrawProcsTest, AMarkerCommandInsideABracketDrawsAtItsDevicePoint) {
    ocbuild::Oc oc(OcMarker);
    oc.F(0.25f).F(0.75f).F(0);
    const std::vector<std::uint8_t> b = oc.Done();
    // Output commands are accepted between BeginRendering and EndRendering. The log is read after
    // the end, so it covers whatever the closing step might draw.
    ASSERT_EQ(BeginRendering(r_, r_->drawable), Success);
    ASSERT_EQ(RenderOCs(r_, 1, b.data(), b.size()), Success);
    ASSERT_EQ(EndRendering(r_), Success);
    // The default asterisk: four segments about (25, 25).
    ASSERT_EQ(seen.calls.size(), 4u);
    // On the 100 by 100 drawable x = 0.25 maps to 25 and y = 0.75 to 100 - 75 = 25. At scale 1 the
    // first stroke starts one pixel to the left of that.
    EXPECT_EQ(seen.calls[0].points[0].x, 24);
    EXPECT_EQ(seen.calls[0].points[0].y, 25);
    // The command stream sets no marker colour, so the default white is used: 16 + 5 + 30 + 180 =
    // 231, and not the 3 that SetUp put into the resolved attributes.
    EXPECT_EQ(seen.calls[0].pixel, 231u) << R().markerColour.colourType;
}

} // namespace
