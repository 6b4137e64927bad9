// NURBS surface representations: which ones the attributes ask for, the
// grids' sizes by approximation, the grids' points and normals, isocurves,
// markers, the control polygon, and what the handler hands on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pex/device/drawprocs.h"
#include "pex/device/nurbs.h"
#include "pex/device/nurbsurf.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/pexalloc.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using Pt = std::vector<float>;

// A surface of the orders over knots and mPts x nPts points, row by row
// (3 or 4 floats each), held behind an element header.
class Surface {
  public:
    Surface(CARD16 uOrder, CARD16 vOrder, CARD16 mPts, CARD16 nPts, std::vector<float> uKnots,
            std::vector<float> vKnots, const std::vector<Pt>& points)
        : knots_(uKnots), points_(pextest::PointBytes(points)),
          list_(points[0].size() == 3 ? DD_3D_POINT : DD_HOMOGENOUS_POINT, {points_}),
          block_(sizeof(ddElement) + sizeof(ddNurbSurfaceOC)) {
        knots_.insert(knots_.end(), vKnots.begin(), vKnots.end());
        auto* e = reinterpret_cast<ddElement*>(block_.data());
        *e = ddElement{};
        e->elementType = OcNurbSurface;
        ddNurbSurfaceOC& f = *FormOf<ddNurbSurfaceOC>(e);
        f = ddNurbSurfaceOC{};
        f.uOrder = uOrder;
        f.vOrder = vOrder;
        f.mPts = mPts;
        f.nPts = nPts;
        f.numUknots = static_cast<CARD32>(uKnots.size());
        f.uKnots = knots_.data();
        f.numVknots = static_cast<CARD32>(vKnots.size());
        f.vKnots = knots_.data() + uKnots.size();
        f.points = *list_.get();
    }
    ddElement* element() { return reinterpret_cast<ddElement*>(block_.data()); }
    ddNurbSurfaceOC* get() { return FormOf<ddNurbSurfaceOC>(element()); }

  private:
    std::vector<float> knots_;
    std::vector<CARD8> points_;
    InputList list_;
    alignas(8) std::vector<CARD8> block_;
};

// An n x n net over [0, 1] x [0, 1], z from the function of (i, j).
template <typename Z> std::vector<Pt> Net(int n, Z z, bool rational = false) {
    std::vector<Pt> ps;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            Pt p = {float(i) / float(n - 1), float(j) / float(n - 1), z(i, j)};
            if (rational) p.push_back(1.0f);
            ps.push_back(p);
        }
    return ps;
}
const std::vector<float> kBezier = {0, 0, 0, 0, 1, 1, 1, 1};

Surface Patch(std::vector<Pt> net) {
    return Surface(4, 4, 4, 4, kBezier, kBezier, net);
}
Surface FlatPatch(bool rational = false) {
    return Patch(Net(
        4, [](int, int) { return 0.0f; }, rational));
}

constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

std::vector<Pt> Points(const ddPointList& l, CARD32 sub) {
    std::vector<Pt> out;
    const int dim = miNurbDimension(l.pointType);
    const std::size_t size = VertexSize(l.pointType);
    for (CARD32 j = 0; j < l.lists[sub].numPoints; j++) {
        Pt p;
        for (int d = 0; d < dim; d++)
            p.push_back(Get<float>(l.lists[sub].points + j * size + d * 4));
        out.push_back(p);
    }
    return out;
}

void ExpectNear(const Pt& a, const Pt& b, double eps = 1e-5) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t d = 0; d < a.size(); d++)
        EXPECT_NEAR(a[d], b[d], eps) << "coordinate " << d;
}

// What reached the level-1 procedures.
struct Call {
    char kind; // 'l' polyline, 'f' fill area, 'm' marker, 't' strip
    CARD32 lists;
    INT16 edgeFlag, interiorStyle;
};
std::vector<Call>* calls = nullptr;
template <char Kind> int Record(ddRenderer*, ddContext* c, void* prim) {
    CARD32 lists = 0;
    if (Kind == 'f' || Kind == 't')
        lists = static_cast<ddFillAreaPrim*>(prim)->vertices->numLists;
    else
        lists = static_cast<ddPointList*>(prim)->numLists;
    calls->push_back(
        {Kind, lists, c->resolvedAttrs->surfaceEdgeFlag, c->resolvedAttrs->interiorStyle});
    return Success;
}

class NurbSurfaceTest : public pextest::PixmapRendererFixture {
  protected:
    void SetUp() override {
        PixmapRendererFixture::SetUp();
        a_ = c_->resolvedAttrs;
        a_->interiorStyle = 2;
        a_->reflectionModel = 1;
        a_->surfaceEdgeFlag = 0;
        a_->surfaceApproximation = {2, 0.0f, 0.0f};
        calls = &calls_;
        c_->primitives = {Record<'l'>, Record<'f'>, Record<'x'>, Record<'m'>, Record<'t'>};
    }
    void TearDown() override {
        nurb_surf_state_free(&st_);
        calls = nullptr;
        PixmapRendererFixture::TearDown();
    }
    int Build(Surface& s) {
        nurb_surf_state_free(&st_);
        return build_surf_reps(c_, s.get(), &st_, kIdentity);
    }
    void Isocurves(CARD16 placement, CARD16 nu, CARD16 nv) {
        ddPSCharacteristics& p = c_->top->pcAttr->parametricSurfaceCharacteristics;
        p.type = 3;
        const ddIsoCurves iso{placement, nu, nv};
        std::memcpy(p.data, &iso, sizeof iso);
    }
    ddResolvedAttrs* a_ = nullptr;
    nurb_surf_state st_{};
    std::vector<Call> calls_;
};

TEST_F(NurbSurfaceTest, NothingAskedForDrawsNothing) {
    Surface s = FlatPatch();
    a_->interiorStyle = 5;
    ASSERT_EQ(Build(s), Success);
    EXPECT_FALSE(st_.facets || st_.hollow || st_.isocurves || st_.edges || st_.markers);
    EXPECT_EQ(st_.numGrids, 0u);
    EXPECT_EQ(miNurbsSurface(r_, s.element()), Success);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(NurbSurfaceTest, GridSizesFollowTheApproximation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        INT16 method;
        float uTol, vTol;
        CARD32 nu, nv;
    } cases[] = {
        {2, 0.0f, 0.0f, 2, 2},  {2, 2.7f, 2.7f, 4, 4}, {2, 1.0f, 0.0f, 3, 2},
        {1, 2.7f, 1.0f, 4, 3},  {2, nan, -3.0f, 2, 2}, {2, 1e30f, 0.0f, 66, 2},
        {5, 2.0f, 2.0f, 4, 4},  {3, 0.0f, 0.0f, 3, 3}, {4, 5.0f, 5.0f, 3, 3},
        {6, 0.0f, 9.0f, 3, 3},  {7, 1.0f, 1.0f, 3, 3}, {9, 0.0f, 0.0f, 3, 3},
        {10, 1.0f, 1.0f, 3, 3},
    };
    for (const Case& k : cases) {
        Surface s = FlatPatch();
        a_->surfaceApproximation = {k.method, k.uTol, k.vTol};
        ASSERT_EQ(Build(s), Success);
        ASSERT_EQ(st_.numGrids, 1u) << k.method;
        EXPECT_EQ(st_.grids[0].nu, k.nu) << k.method << " " << k.uTol;
        EXPECT_EQ(st_.grids[0].nv, k.nv) << k.method << " " << k.vTol;
    }
}

TEST_F(NurbSurfaceTest, AdaptiveToleranceZeroCountsAsAHundredth) {
    // Row middles 0.001 off their chords along u, none along v: D = 0.001
    // gives 1 + sqrt(10 x 0.001 / 0.01) = 2 subdivisions in u.
    // The deviation is measured in x and y: the interior columns' points
    // move off their rows' lines in y.
    std::vector<Pt> net = Net(4, [](int, int) { return 0.0f; });
    for (int j = 0; j < 4; j++) {
        net[j * 4 + 1][1] += 0.001f;
        net[j * 4 + 2][1] -= 0.001f;
    }
    for (float tol : {0.0f, 0.01f, -2.0f}) {
        Surface s = Patch(net);
        a_->surfaceApproximation = {4, tol, 1.0f};
        ASSERT_EQ(Build(s), Success);
        ASSERT_EQ(st_.numGrids, 1u);
        EXPECT_EQ(st_.uSubdivisions, 2.0f) << tol;
        EXPECT_EQ(st_.vSubdivisions, 1.0f) << tol;
    }
}

// A biquadratic net whose middle column lies 0.004 off its rows' chords
// and whose middle row lies 0.001 off its columns' chords.  Each way has its
// own tolerance under methods 3, 4 and the relative 9 and 10; 6 and 7 take
// the u tolerance both ways.
TEST_F(NurbSurfaceTest, RelativeMethodsTakeEachDirectionsTolerance) {
    std::vector<Pt> net;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            net.push_back(
                {i * 0.5f + (j == 1 ? 0.001f : 0.0f), j * 0.5f + (i == 1 ? 0.004f : 0.0f), 0.0f});
    struct Case {
        INT16 method;
        float uSub, vSub;
    } cases[] = {{3, 3, 3}, {4, 3, 3}, {9, 3, 3}, {10, 3, 3}, {6, 3, 2}, {7, 3, 2}};
    for (const Case& k : cases) {
        Surface s(3, 3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, net);
        // 10 x 0.004 / 0.008 = 10 x 0.001 / 0.002 = 5: 1 + sqrt(5) gives 3.
        a_->surfaceApproximation = {k.method, 0.008f, 0.002f};
        ASSERT_EQ(Build(s), Success);
        EXPECT_EQ(st_.uSubdivisions, k.uSub) << k.method;
        EXPECT_EQ(st_.vSubdivisions, k.vSub) << k.method;
    }
}

TEST_F(NurbSurfaceTest, GridPointsLieOnThePatch) {
    auto z = [](int i, int j) { return float(i * j) / 3.0f; };
    Surface s = Patch(Net(4, z));
    a_->surfaceApproximation = {2, 1.0f, 1.0f};
    ASSERT_EQ(Build(s), Success);
    ASSERT_EQ(st_.numGrids, 1u);
    const nurb_grid& g = st_.grids[0];
    ASSERT_EQ(g.nu * g.nv, 9u);
    EXPECT_EQ(g.uFirst, 0.0);
    EXPECT_EQ(g.uLast, 1.0);
    // x = u and y = v on this net; z = (sum of i B_i(u)) (sum j B_j(v)) / 3
    // = 3u x 3v / 3.
    for (CARD32 k = 0; k < 9; k++) {
        const nurb_grid_point& p = g.points[k];
        ExpectNear({p.x, p.y, p.z, p.w}, {float(p.u), float(p.v), float(3 * p.u * p.v), 1.0f});
    }
}

TEST_F(NurbSurfaceTest, FacetsCarryNormalsUnlessUnshaded) {
    struct Case {
        bool rational;
        INT16 model;
        CARD16 type;
    } cases[] = {{false, 1, 0x04}, {true, 1, 0x06}, {false, 2, 0x0C}, {true, 3, 0x0E}};
    for (const Case& k : cases) {
        Surface s = FlatPatch(k.rational);
        a_->reflectionModel = k.model;
        ASSERT_EQ(Build(s), Success);
        ASSERT_NE(st_.facetLists, nullptr);
        EXPECT_EQ(st_.facetLists[0].pointType, k.type);
        EXPECT_EQ(st_.facetLists[0].lists[0].numPoints, 4u);
        if (k.type & DD_NORMAL) {
            const std::size_t at = k.rational ? 16 : 12;
            const CARD8* v = st_.facetLists[0].lists[0].points + VertexSize(k.type) * 3;
            EXPECT_EQ(Get<float>(v + at + 8), 1.0f); // x along u, y along v
        }
    }
}

TEST_F(NurbSurfaceTest, DegenerateCellsFaceTheViewer) {
    Surface s = Patch(std::vector<Pt>(16, Pt{0.5f, 0.5f, 0.0f}));
    a_->reflectionModel = 2;
    ASSERT_EQ(Build(s), Success);
    ASSERT_EQ(st_.numGrids, 1u);
    for (CARD32 k = 0; k < 4; k++) {
        const float* n = st_.grids[0].points[k].normal;
        EXPECT_EQ(Pt(n, n + 3), (Pt{0, 0, 1})) << k;
    }
}

TEST_F(NurbSurfaceTest, UniformIsocurvesWithoutCountsAreTheBoundary) {
    Surface s = FlatPatch();
    a_->interiorStyle = 5;
    Isocurves(0, 0, 0);
    ASSERT_EQ(Build(s), Success);
    ASSERT_EQ(st_.isoList.numLists, 4u);
    const std::vector<std::vector<Pt>> ends = {{{0, 0, 0}, {0, 1, 0}},
                                               {{1, 0, 0}, {1, 1, 0}},
                                               {{0, 0, 0}, {1, 0, 0}},
                                               {{0, 1, 0}, {1, 1, 0}}};
    for (CARD32 k = 0; k < 4; k++) {
        const auto p = Points(st_.isoList, k);
        ASSERT_GE(p.size(), 2u);
        ExpectNear(p.front(), ends[k][0]);
        ExpectNear(p.back(), ends[k][1]);
    }
    // Two between each way, over a grid of 3 x 3 cells: lines through
    // every cell they cross.
    Isocurves(0, 2, 2);
    a_->surfaceApproximation = {2, 2.0f, 2.0f};
    ASSERT_EQ(Build(s), Success);
    ASSERT_EQ(st_.isoList.numLists, 8u);
    const auto mid = Points(st_.isoList, 1);
    ASSERT_EQ(mid.size(), 4u);
    for (const Pt& p : mid)
        EXPECT_NEAR(p[0], 1.0 / 3.0, 1e-6);
}

TEST_F(NurbSurfaceTest, NonuniformIsocurvesRunPerSpan) {
    // Two spans in u, one in v, one curve between knots: u at 0, 0.25,
    // 0.5 (twice: end and start) 0.75, 1; v at 0, 0.5, 1.
    std::vector<Pt> net;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            net.push_back({float(i) / 3.0f, float(j) / 2.0f, 0.0f});
    Surface s(3, 3, 4, 3, {0, 0, 0, 0.5f, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, net);
    a_->interiorStyle = 5;
    Isocurves(1, 1, 1);
    ASSERT_EQ(Build(s), Success);
    // u = 0.5 lies on both grids: drawn once by each of them at each of
    // its two values.
    EXPECT_EQ(st_.isoList.numLists, 2u + 2u + 4u + 3u * 2u);
}

TEST_F(NurbSurfaceTest, OrderOneDrawsMarkersAndOrderElevenThePolygon) {
    Surface markers(1, 1, 3, 2, {0, 1, 2, 3}, {0, 1, 2},
                    {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
    a_->surfaceEdgeFlag = 1;
    ASSERT_EQ(Build(markers), Success);
    EXPECT_TRUE(st_.markers);
    EXPECT_EQ(st_.numGrids, 0u);
    EXPECT_EQ(st_.markerList.lists, markers.get()->points.lists);

    std::vector<Pt> net;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 11; i++)
            net.push_back({float(i), float(j), 0.0f});
    std::vector<float> uk(22);
    for (int i = 0; i < 22; i++)
        uk[i] = float(i);
    Surface eleven(11, 3, 11, 3, uk, {0, 0, 0, 1, 1, 1}, net);
    ASSERT_EQ(Build(eleven), Success);
    EXPECT_EQ(st_.numGrids, 0u);
    ASSERT_EQ(st_.isoList.numLists, 3u + 11u);
    EXPECT_EQ(Points(st_.isoList, 1).size(), 11u);
    EXPECT_EQ(Points(st_.isoList, 1)[4], (Pt{4, 1, 0}));
    EXPECT_EQ(Points(st_.isoList, 3 + 4), (std::vector<Pt>{{4, 0, 0}, {4, 1, 0}, {4, 2, 0}}));
}

TEST_F(NurbSurfaceTest, EdgesRunAloneAfterTheFacets) {
    Surface s = Patch(Net(4, [](int, int) { return 0.0f; }));
    a_->surfaceEdgeFlag = 1;
    ASSERT_EQ(Build(s), Success);
    EXPECT_TRUE(st_.facets && st_.edges);
    // The boundary of the one grid: one closed polyline round its corners.
    ASSERT_EQ(st_.edgeList.numLists, 1u);
    const auto b = Points(st_.edgeList, 0);
    ASSERT_EQ(b.size(), 5u);
    ExpectNear(b[1], {1, 0, 0});
    ExpectNear(b[2], {1, 1, 0});
    ExpectNear(b.front(), b.back());
    EXPECT_EQ(miNurbsSurface(r_, s.element()), Success);
    ASSERT_GE(calls_.size(), 2u); // the facets, then the edges
    EXPECT_EQ(calls_.front().interiorStyle, 2);
    const Call& edges = calls_.back();
    EXPECT_EQ(edges.kind, 'f');
    EXPECT_EQ(edges.edgeFlag, 1);
    EXPECT_EQ(edges.interiorStyle, 5);
    for (std::size_t k = 0; k + 1 < calls_.size(); k++)
        EXPECT_EQ(calls_[k].edgeFlag, 0) << k; // facets run without edges
    EXPECT_EQ(a_->surfaceEdgeFlag, 1);
    EXPECT_EQ(a_->interiorStyle, 2);
}

TEST_F(NurbSurfaceTest, HollowOutlinesTheBoundaryOfEveryGrid) {
    // Two spans each way: four grids, each with its share of the boundary;
    // the lower left one, where the boundary starts, in two pieces.
    std::vector<Pt> net;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            net.push_back({float(i) / 2.0f, float(j) / 2.0f, 0.0f});
    Surface s(2, 2, 3, 3, {0, 0, 0.5f, 1, 1}, {0, 0, 0.5f, 1, 1}, net);
    a_->interiorStyle = 1;
    a_->surfaceApproximation = {2, 1.0f, 1.0f};
    ASSERT_EQ(Build(s), Success);
    EXPECT_EQ(st_.numGrids, 4u);
    ASSERT_EQ(st_.hollowList.numLists, 5u);
    // Grids go v fastest: lower left, upper left, lower right, upper right.
    const std::vector<std::vector<Pt>> ends = {{{0, 0, 0}, {0.5f, 0, 0}},
                                               {{0, 0.5f, 0}, {0, 0, 0}},
                                               {{0.5f, 1, 0}, {0, 0.5f, 0}},
                                               {{0.5f, 0, 0}, {1, 0.5f, 0}},
                                               {{1, 0.5f, 0}, {0.5f, 1, 0}}};
    // Each trace starts at its first end and reaches the other (it may run
    // back afterwards).
    for (CARD32 k = 0; k < 5; k++) {
        const auto p = Points(st_.hollowList, k);
        ASSERT_GE(p.size(), 2u);
        ExpectNear(p.front(), ends[k][0]);
        bool reached = false;
        for (const Pt& q : p)
            reached = reached || (std::fabs(q[0] - ends[k][1][0]) < 1e-5f &&
                                  std::fabs(q[1] - ends[k][1][1]) < 1e-5f);
        EXPECT_TRUE(reached) << k;
    }
}

// 32 x 32 bilinear spans at the bound of 64 subdivisions each way ask for
// more grid points than one surface may have.
TEST_F(NurbSurfaceTest, ASurfaceOfTooManyGridPointsIsBadAlloc) {
    std::vector<Pt> net;
    std::vector<float> knots = {0};
    for (int j = 0; j < 33; j++)
        for (int i = 0; i < 33; i++)
            net.push_back({float(i) / 32.0f, float(j) / 32.0f, 0.0f});
    for (int i = 0; i <= 32; i++)
        knots.push_back(float(i));
    knots.push_back(32.0f);
    Surface s(2, 2, 33, 33, knots, knots, net);
    a_->surfaceApproximation = {2, 1e30f, 1e30f};
    EXPECT_EQ(Build(s), BadAlloc);
    EXPECT_LE(st_.numGridPoints, kMaxSurfaceGridPoints);
    a_->surfaceApproximation = {2, 8.0f, 8.0f};
    EXPECT_EQ(Build(s), Success);
    EXPECT_EQ(st_.numGrids, 32u * 32u);
}

// A bicubic surface of spans x spans uniform spans over [0, 1] x [0, 1].
Surface Spans(int spans) {
    const int n = spans + 3;
    std::vector<float> knots;
    for (int i = 0; i < n + 4; i++)
        knots.push_back(float(i < 4 ? 0 : i >= n ? spans : i - 3));
    std::vector<Pt> net;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            net.push_back({float(i) / float(n - 1), float(j) / float(n - 1), 0.0f});
    return Surface(4, 4, CARD16(n), CARD16(n), knots, knots, net);
}

TEST_F(NurbSurfaceTest, GridsShrinkAlikeToTheAllowance) {
    struct Case {
        int spans;
        float tolerance;
        CARD32 nu, nv;
    } cases[] = {
        {1, 40.0f, 42, 42}, // as asked: within the allowance
        {1, 1e30f, 66, 66}, // the bound a span
        {32, 8.0f, 8, 8},   // 1024 grids of 8 x 8, not 10 x 10
        {200, 8.0f, 2, 2},  // corners alone
    };
    for (const Case& k : cases) {
        Surface s = Spans(k.spans);
        a_->surfaceApproximation = {2, k.tolerance, k.tolerance};
        ASSERT_EQ(Build(s), Success) << k.spans;
        ASSERT_EQ(st_.numGrids, CARD32(k.spans * k.spans));
        EXPECT_LE(st_.numGridPoints - 4 * st_.numGrids, kNurbNoDrawablePixels);
        for (CARD32 g = 0; g < st_.numGrids; g++) {
            ASSERT_EQ(st_.grids[g].nu, k.nu) << k.spans;
            ASSERT_EQ(st_.grids[g].nv, k.nv) << k.spans;
        }
    }
}

TEST_F(NurbSurfaceTest, IsocurvesThinOutToTheAllowanceKeepingSpanEnds) {
    Surface s = Spans(7);
    a_->interiorStyle = 5;
    a_->surfaceApproximation = {2, 1e30f, 1e30f};
    for (CARD16 placement : {0, 1}) {
        Isocurves(placement, 4000, 4000);
        ASSERT_EQ(Build(s), Success);
        std::uint64_t points = 0;
        for (CARD32 k = 0; k < st_.isoList.numLists; k++)
            points += st_.isoList.lists[k].numPoints;
        EXPECT_LE(points, kNurbNoDrawablePixels) << placement;
        EXPECT_LT(st_.numUcurves, 4000u);
        EXPECT_EQ(st_.numUcurves, st_.numVcurves);
        // Every span's ends are still drawn, and some curves between.
        EXPECT_GT(st_.numUcurves, 0u) << placement;
    }
}

TEST_F(NurbSurfaceTest, EveryPathFreesWhatItMade) {
    Surface s = Patch(Net(4, [](int i, int j) { return float(i + j) / 8.0f; }));
    a_->surfaceEdgeFlag = 1;
    a_->reflectionModel = 2;
    a_->surfaceApproximation = {2, 40.0f, 40.0f};
    Isocurves(0, 3, 3);
    ASSERT_EQ(miNurbsSurface(r_, s.element()), Success);
    {
        pextest::FreshSmallBlocks fresh;
        ASSERT_EQ(miNurbsSurface(r_, s.element()), Success);
        EXPECT_EQ(fresh.Count(), 0);
    }
    // Large blocks refused: the grid cannot be had; nothing is left over
    // (the leak check at exit sees the rest).
    XallocFailureHook = [](unsigned long size) { return size > 4096; };
    EXPECT_EQ(miNurbsSurface(r_, s.element()), BadAlloc);
    XallocFailureHook = nullptr;
}

} // namespace

// A closed order-2 trim curve of n points going up and down in u across
// [0, 1] x [0, 1], one monotonic segment a step: every walk of the loops
// visits all of them.
struct ZigzagLoop {
    std::vector<float> knots, pts;
    ddTrimCurve curve{};
    ddTrimLoop loop{};
    explicit ZigzagLoop(int n) {
        knots.push_back(0.0f);
        for (int i = 0; i < n; i++) {
            knots.push_back(float(i));
            const float v = 0.05f + 0.9f * float(i) / float(n - 1);
            pts.push_back(i == n - 1 ? 0.05f : (i % 2 ? 0.95f : 0.05f));
            pts.push_back(i == n - 1 ? 0.05f : v);
        }
        knots.push_back(float(n - 1));
        curve.visibility = 1;
        curve.order = 2;
        curve.approxMethod = 1;
        curve.tolerance = 1.0f;
        curve.numKnots = CARD32(knots.size());
        curve.knots = knots.data();
        curve.tMin = 0.0f;
        curve.tMax = float(n - 1);
        curve.pointType = pexdd::DD_2D_POINT;
        curve.points.numPoints = CARD32(n);
        curve.points.points = reinterpret_cast<CARD8*>(pts.data());
        loop = {1, &curve};
    }
};

TEST_F(NurbSurfaceTest, TrimWalksShareTheAllowanceAndOrdinaryTrimsKeepTheirCounts) {
    Surface s = Spans(7);
    a_->interiorStyle = 2;
    a_->surfaceApproximation = {2, 20.0f, 20.0f};
    Isocurves(0, 50, 50);
    struct Case {
        int points;
        bool asked; // subdivisions and isocurves as asked
    } cases[] = {{9, true}, {40000, false}};
    for (const Case& k : cases) {
        ZigzagLoop z(k.points);
        s.get()->numTrimLoops = 1;
        s.get()->trimLoops = &z.loop;
        // Facets and isocurves each walk the loops.
        for (INT16 style : {2, 5}) {
            a_->interiorStyle = style;
            c_->top->pcAttr->parametricSurfaceCharacteristics.type = style == 5 ? 3 : 1;
            ASSERT_EQ(Build(s), Success) << k.points;
            ASSERT_TRUE(st_.trimmed);
            const std::uint64_t walk = phg_nt_walk_cost(&st_.trim);
            EXPECT_GE(walk, std::uint64_t(k.points));
            if (style == 2) {
                EXPECT_EQ(st_.uSubdivisions == 20.0f, k.asked) << k.points;
                const std::uint64_t cells = 49 * std::uint64_t(st_.uSubdivisions + 1) *
                                            std::uint64_t(st_.vSubdivisions + 1);
                EXPECT_LE(cells * walk / kTrimVisitsPerPoint, kNurbNoDrawablePixels) << k.points;
            } else {
                EXPECT_EQ(st_.numUcurves == 50, k.asked) << k.points;
                const std::uint64_t curves = st_.numUcurves + st_.numVcurves + 4;
                EXPECT_LE(curves * walk / kTrimVisitsPerPoint, kNurbNoDrawablePixels) << k.points;
            }
        }
        // Span-end isocurves that alone walk the loops past the allowance
        // are refused before anything is drawn.
        Isocurves(1, 0, 0);
        if (!k.asked) {
            ZigzagLoop big(300000);
            s.get()->trimLoops = &big.loop;
            EXPECT_EQ(Build(s), BadAlloc);
        }
        Isocurves(0, 50, 50);
        c_->top->pcAttr->parametricSurfaceCharacteristics.type = 1;
        s.get()->numTrimLoops = 0;
        s.get()->trimLoops = nullptr;
    }
}
