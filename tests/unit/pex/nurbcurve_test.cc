// NURBS curve tessellation: steps per span by approximation, knot
// insertion at the parameter limits, empty spans, control polygons and
// rational curves; the knot utilities against plain evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "pex/device/nurbcurve.h"
#include "pex/device/nurbs.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::PutFloats;
using Pt = std::vector<float>;

// A curve of the order over knots and points (3 or 4 floats each).
class Curve {
  public:
    // The first point decides the type for all: three floats are plain, four homogeneous, and no
    // points count as plain. Members are initialised in the order declared, so points_ has to stay
    // ahead of list_, which is built from it. form_ points into knots_ and list_, so a Curve must
    // outlive each use of its form and is best not moved; Zigzag returns one that is built in
    // place.
    Curve(CARD16 order, std::vector<float> knots, std::vector<Pt> points, float tMin, float tMax)
        : knots_(std::move(knots)), points_(pextest::PointBytes(points)),
          list_(points.empty() || points[0].size() == 3 ? DD_3D_POINT : DD_HOMOGENOUS_POINT,
                {points_}) {
        form_.order = order;
        form_.tMin = tMin;
        form_.tMax = tMax;
        form_.numKnots = static_cast<CARD32>(knots_.size());
        form_.knots = knots_.data();
        form_.points = *list_.get();
    }
    ddNurbCurveOC* get() { return &form_; }

  private:
    std::vector<float> knots_;
    std::vector<CARD8> points_;
    InputList list_;
    ddNurbCurveOC form_{};
};

// Unpacks a point list into one vector of points per list, which for a tessellated curve is one
// per span drawn. Coordinates are packed floats, so point j starts at float j * dim.
std::vector<std::vector<Pt>> Runs(const ddPointList* l) {
    std::vector<std::vector<Pt>> out;
    const int dim = miNurbDimension(l->pointType);
    for (CARD32 s = 0; s < l->numLists; s++) {
        out.emplace_back();
        for (CARD32 j = 0; j < l->lists[s].numPoints; j++) {
            Pt p;
            for (int d = 0; d < dim; d++)
                p.push_back(Get<float>(l->lists[s].points + (j * dim + d) * 4));
            out.back().push_back(p);
        }
    }
    return out;
}

// The cubic Bezier arc of the control points at s, by Bernstein weights.
Pt Bezier(const std::vector<Pt>& P, double s) {
    const double b[4] = {(1 - s) * (1 - s) * (1 - s), 3 * s * (1 - s) * (1 - s),
                         3 * s * s * (1 - s), s * s * s};
    Pt out(P[0].size(), 0.0f);
    for (std::size_t d = 0; d < out.size(); d++) {
        double v = 0;
        for (int j = 0; j < 4; j++)
            v += b[j] * P[j][d];
        out[d] = static_cast<float>(v);
    }
    return out;
}

// The size check ends this helper alone, not the calling test; it keeps the loop from reading past
// the shorter point.
void ExpectNear(const Pt& a, const Pt& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t d = 0; d < a.size(); d++)
        EXPECT_NEAR(a[d], b[d], 1e-4) << "coordinate " << d;
}

const std::vector<Pt> kArc = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};

class NurbCurveTest : public pextest::PixmapRendererFixture {
  protected:
    // Sets the approximation and tessellates without drawing. Without a status pointer the call
    // must succeed; with one the caller judges the result. No list at all comes back as no runs.
    std::vector<std::vector<Pt>> Tess(Curve& curve, INT16 method, float tolerance,
                                      int* status = nullptr) {
        c_->resolvedAttrs->curveApproximation = {method, tolerance};
        ddPointList* out = nullptr;
        const int st = tessellate_curve(c_, curve.get(), &out, c_->top->mcToWc);
        if (status)
            *status = st;
        else
            EXPECT_EQ(st, Success);
        return out ? Runs(out) : std::vector<std::vector<Pt>>{};
    }
};

TEST_F(NurbCurveTest, PointsPerSpanFollowTheApproximation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // By method 2 the tolerance, cut to a whole number s, is the count of interior points, so a
    // span has s + 2: 2.7 gives 4. Negative values and NaN give the ends alone, and s stops at
    // 1000, hence 1002 for infinity. Methods 5 and 11 give one interior point whatever the
    // tolerance.
    struct Case {
        INT16 method;
        float tolerance;
        std::size_t points;
    } cases[] = {
        {2, 1.0f, 3}, {2, 0.0f, 2},   {2, 2.7f, 4},     {1, 1.0f, 3}, {2, -4.0f, 2},
        {2, nan, 2},  {2, inf, 1002}, {2, 1e30f, 1002}, {5, 7.0f, 3}, {11, 0.0f, 3},
    };
    for (const Case& k : cases) {
        Curve arc(4, {0, 0, 0, 0, 1, 1, 1, 1}, kArc, 0, 1);
        const auto runs = Tess(arc, k.method, k.tolerance);
        ASSERT_EQ(runs.size(), 1u) << k.method << " " << k.tolerance;
        EXPECT_EQ(runs[0].size(), k.points) << k.method << " " << k.tolerance;
        ExpectNear(runs[0].front(), kArc.front());
        ExpectNear(runs[0].back(), kArc.back());
    }
}

TEST_F(NurbCurveTest, ForwardDifferencesMeetTheArc) {
    Curve arc(4, {0, 0, 0, 0, 1, 1, 1, 1}, kArc, 0, 1);
    auto runs = Tess(arc, 2, 2.7f); // s = 2: h = 1/3
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 4u);
    // Each point is checked, since an error in forward differencing grows along the span.
    for (int j = 0; j < 4; j++)
        ExpectNear(runs[0][j], Bezier(kArc, j / 3.0));
    runs = Tess(arc, 2, 1.0f);
    ASSERT_EQ(runs[0].size(), 3u);
    ExpectNear(runs[0][1], Bezier(kArc, 0.5));
}

TEST_F(NurbCurveTest, LimitsInsideTheRangeBecomeKnots) {
    // Two cubic spans; limits at or beyond the knots insert nothing.
    const std::vector<Pt> P = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
    const std::vector<float> knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    // Five points of order 4 need nine knots. Limits of -5 and 7 lie outside the knots' range 0 to
    // 2 and have to give exactly the same points as the full range.
    Curve whole(4, knots, P, 0, 2), beyond(4, knots, P, -5, 7);
    const auto a = Tess(whole, 2, 0.0f), b = Tess(beyond, 2, 0.0f);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    // tMin = 0.5 cuts the first span: its polyline runs from the point at
    // 0.5, which the whole curve passes at the middle of its first span.
    Curve cut(4, knots, P, 0.5f, 2);
    // With one interior point a span, mid[0][1] is the curve at 0.5 and mid[1][1] at 1.5, the two
    // places where the limits cut.
    const auto mid = Tess(whole, 2, 1.0f);
    const auto c = Tess(cut, 2, 0.0f);
    ASSERT_EQ(c.size(), 2u);
    ExpectNear(c[0].front(), mid[0][1]);
    ExpectNear(c[1].back(), a[1].back());
    Curve both(4, knots, P, 0.5f, 1.5f);
    const auto d = Tess(both, 2, 0.0f);
    ASSERT_EQ(d.size(), 2u);
    ExpectNear(d[1].back(), mid[1][1]);
}

TEST_F(NurbCurveTest, EmptyAndHostileSpansEmitNothing) {
    const std::vector<Pt> P = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0},
                               {4, 0, 0}, {5, 1, 0}, {6, 0, 0}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Seven points of order 4 leave four candidate spans, between knots 3 and 7. A span is drawn
    // just when its start is less than its end, which NaN fails on either side: 0, NaN, 2, 3, 4
    // leaves 2 to 3 and 3 to 4. The limits of -10 and 10 add no knots.
    struct Case {
        std::vector<float> knots;
        std::size_t spans;
    } cases[] = {
        {{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, 2},   // two zero-length spans
        {{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}, 4},   // four
        {{0, 0, 0, 0, 2, 1, 3, 4, 4, 4, 4}, 3},   // one of negative width
        {{0, 0, 0, 0, nan, 2, 3, 4, 4, 4, 4}, 2}, // NaN ends two
        {{4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0}, 0},   // all decreasing
    };
    for (const Case& k : cases) {
        Curve curve(4, k.knots, P, -10, 10);
        EXPECT_EQ(Tess(curve, 2, 1.0f).size(), k.spans);
    }
}

TEST_F(NurbCurveTest, OrdersOneAndAboveTenDrawTheControlPolygon) {
    const std::vector<Pt> P = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    // The control points come back unchanged as one run, so the tolerance of 5 has no effect.
    Curve one(1, {0, 1, 2, 3, 4}, P, 0, 4);
    EXPECT_EQ(Tess(one, 2, 5.0f), (std::vector<std::vector<Pt>>{P}));
    std::vector<Pt> many;
    for (int i = 0; i < 12; i++)
        many.push_back({float(i), float(i % 2), 0});
    // 12 points and order 11 need 23 knots; with any other number the curve would be dropped for
    // its counts before its order mattered.
    std::vector<float> knots(23);
    for (int i = 0; i < 23; i++)
        knots[i] = float(i);
    Curve eleven(11, knots, many, 0, 30);
    EXPECT_EQ(Tess(eleven, 2, 5.0f), (std::vector<std::vector<Pt>>{many}));
}

TEST_F(NurbCurveTest, InconsistentCountsDrawNothing) {
    Curve arc(4, {0, 0, 0, 0, 1, 1, 1, 1}, kArc, 0, 1);
    // Four points of order 4 need eight knots. With seven the curve is skipped, yet the call still
    // reports success.
    arc.get()->numKnots = 7;
    // Starts at a value that is not Success, so the check shows that the call set it.
    int status = -1;
    EXPECT_TRUE(Tess(arc, 2, 1.0f, &status).empty());
    EXPECT_EQ(status, Success);
    // Here the counts agree, 0 + 4 = 4, but there is nothing to draw.
    Curve none(4, {0, 0, 0, 0}, {}, 0, 1);
    EXPECT_TRUE(Tess(none, 2, 1.0f, &status).empty());
    EXPECT_EQ(status, Success);
}

TEST_F(NurbCurveTest, RationalCurvesStayHomogeneous) {
    // A quarter of the unit circle as a rational quadratic.
    const float h = std::sqrt(0.5f);
    // The middle control point is (1, 1) times its weight h. Halfway along, x and y are (1 + 2h) /
    // 4 and w is (2 + 2h) / 4, so x / w is 0.7071, on the circle.
    Curve quarter(3, {0, 0, 0, 1, 1, 1}, {{1, 0, 0, 1}, {h, h, 0, h}, {0, 1, 0, 1}}, 0, 1);
    c_->resolvedAttrs->curveApproximation = {2, 6.0f};
    ddPointList* out = nullptr;
    ASSERT_EQ(tessellate_curve(c_, quarter.get(), &out, c_->top->mcToWc), Success);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pointType, DD_HOMOGENOUS_POINT);
    const auto runs = Runs(out);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 8u);
    // The output keeps w undivided, so the test divides before it measures the radius.
    for (const Pt& p : runs[0])
        EXPECT_NEAR(std::hypot(p[0] / p[3], p[1] / p[3]), 1.0, 1e-5);
}

TEST_F(NurbCurveTest, AdaptiveCountsComeFromTheDeviation) {
    // Middle points 1 off the chord: D = 1; s = 1 + sqrt(10 / tol).
    const std::vector<Pt> P = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    // s is cut to a whole number: at tolerance 0.01 it is 1 + 31.6, so 32, which makes 34 points
    // with the ends. A negative tolerance is treated like 0, and a tiny positive one stops at the
    // limit of 1000 interior points.
    struct Case {
        INT16 method;
        float tolerance;
        std::size_t points;
    } cases[] = {
        {3, 10.0f, 4},  // s = 2
        {6, 0.625f, 7}, // s = 5
        {3, 0.0f, 34},  // tolerance 0 counts as 0.01: s = 32
        {7, -1.0f, 34}, {3, 1e-30f, 1002},
    };
    for (const Case& k : cases) {
        Curve curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, P, 0, 1);
        const auto runs = Tess(curve, k.method, k.tolerance);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].size(), k.points) << k.method << " " << k.tolerance;
    }
    // Flat: every interior point on its chord.
    Curve flat(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, 1);
    // With no deviation s is 1, so a straight span still gets one interior point.
    EXPECT_EQ(Tess(flat, 3, 0.0f)[0].size(), 3u);
}

// A uniform cubic of the spans over [0, 1] x [0, 1], zigzagging in y.
Curve Zigzag(int spans) {
    std::vector<float> knots;
    std::vector<Pt> P;
    // A cubic needs spans + 3 points and spans + 7 knots: four zeros, then 1 to spans - 1, then
    // four times spans. Two spans give 0 0 0 0 1 2 2 2 2.
    const int n = spans + 3;
    for (int i = 0; i < n + 4; i++)
        knots.push_back(float(i < 4 ? 0 : i >= n ? spans : i - 3));
    for (int i = 0; i < n; i++)
        P.push_back({float(i) / float(n - 1), i % 2 ? 0.8f : 0.2f, 0.0f});
    return Curve(4, knots, P, 0, float(spans));
}

TEST_F(NurbCurveTest, TheCurveSharesItsAllowanceAmongItsSpans) {
    // The allowance covers interior points and is divided evenly, rounding down: 5000 over 100
    // spans gives 50 each, 99 gives 0. The two ends of a span come on top, so even an allowance of
    // 0 leaves the curve connected.
    struct Case {
        int spans;
        std::uint64_t allowance;
        std::size_t pointsPerSpan;
    } cases[] = {
        {1, 5000, 1002}, // as asked
        {100, 5000, 52}, // 50 points beyond the ends a span
        {100, 99, 2},    // less than a step a span: the ends alone
        {100, 0, 2},
    };
    c_->resolvedAttrs->curveApproximation = {2, 1e30f};
    for (const Case& k : cases) {
        Curve curve = Zigzag(k.spans);
        ddPointList* out = nullptr;
        ASSERT_EQ(tessellate_curve(c_, curve.get(), &out, c_->top->mcToWc, k.allowance), Success);
        ASSERT_NE(out, nullptr);
        const auto runs = Runs(out);
        ASSERT_EQ(runs.size(), std::size_t(k.spans)) << k.spans;
        for (const auto& run : runs)
            EXPECT_EQ(run.size(), k.pointsPerSpan) << k.spans << " " << k.allowance;
        // The spans still meet.
        for (std::size_t s = 1; s < runs.size(); s++)
            ExpectNear(runs[s].front(), runs[s - 1].back());
    }
}

// What reached the level-1 polyline procedure: the points of each call.
std::vector<std::uint64_t>* polylinePoints = nullptr;
// Adds one total per call, so a test sees both the size of each batch and the sum. It is reached
// through a plain function pointer, so the results go through the global, which must be set before
// anything is drawn.
int CountPolyline(ddRenderer*, ddContext*, void* prim) {
    const auto* l = static_cast<ddPointList*>(prim);
    std::uint64_t n = 0;
    for (CARD32 s = 0; s < l->numLists; s++)
        n += l->lists[s].numPoints;
    polylinePoints->push_back(n);
    return Success;
}

class NurbCurveDrawTest : public NurbCurveTest {
  protected:
    void SetUp() override {
        NurbCurveTest::SetUp();
        polylinePoints = &calls_;
        c_->primitives.polyline = CountPolyline;
        c_->resolvedAttrs->curveApproximation = {2, 1e30f};
        client_.sequence = 7;
    }
    void TearDown() override {
        // Both globals point at members of this fixture, which is gone once the test ends.
        requestingClient = nullptr;
        polylinePoints = nullptr;
        NurbCurveTest::TearDown();
    }
    // Draws the curve as a whole output command and returns the number of points that reached the
    // polyline procedure; calls_ keeps them per batch until the next Draw.
    std::uint64_t Draw(Curve& curve) {
        calls_.clear();
        // Whole 64-bit words give the element its alignment, with room for the header and the form
        // behind it. The form is copied with its pointers, so knots and points still belong to the
        // curve and the block needs no DestroyOutputCommand.
        std::vector<std::uint64_t> block((sizeof(ddElement) + sizeof(ddNurbCurveOC)) / 8 + 1);
        auto* e = reinterpret_cast<ddElement*>(block.data());
        *e = ddElement{};
        e->elementType = OcNurbCurve;
        *FormOf<ddNurbCurveOC>(e) = *curve.get();
        EXPECT_EQ(miNurbsCurve(r_, e), Success);
        std::uint64_t n = 0;
        for (std::uint64_t c : calls_)
            n += c;
        return n;
    }
    std::vector<std::uint64_t> calls_;
    Client client_{};
};

TEST_F(NurbCurveDrawTest, ALongCurveIsDrawnInBatchesWithinTheDrawablesPixels) {
    // 2000 spans asking 1001 steps each on the 64 x 64 pixmap.
    Curve curve = Zigzag(2000);
    const std::uint64_t drawn = Draw(curve);
    // Interior points are bounded by the 4096 pixels of the drawable, while the two ends of each
    // of the 2000 spans are always drawn: at most 8096 points, at least 4000.
    EXPECT_LE(drawn, 64u * 64u + 2u * 2000u);
    EXPECT_GE(drawn, 2u * 2000u);
    ASSERT_GT(calls_.size(), 0u);
    // A batch is closed between spans, so it can pass 16384 by no more than one span's 1002
    // points.
    for (std::uint64_t c : calls_)
        EXPECT_LE(c, 16384u + 1002u);
}

TEST_F(NurbCurveDrawTest, OneRequestsCurvesShareItsPool) {
    Curve curve = Zigzag(1);
    requestingClient = &client_;
    std::uint64_t total = 0;
    // Each curve asks 1000 interior points of the pool, so this many rounds ask for more than it
    // holds.
    const std::uint64_t rounds = kNurbRequestPoints / 1000 + 2;
    for (std::uint64_t k = 0; k < rounds; k++)
        total += Draw(curve);
    // The pool runs out: the last curves get their ends alone.
    EXPECT_LE(total, kNurbRequestPoints + 2 * rounds);
    EXPECT_EQ(Draw(curve), 2u);
    // The next request starts afresh.
    client_.sequence++;
    EXPECT_EQ(Draw(curve), 1002u);
}

TEST(NurbKnots, BasisCoefficientsSumToOne) {
    const std::vector<float> t = {0, 0, 0, 1, 2, 4, 4, 5, 6, 6, 6};
    std::vector<float[MAXORD]> table(t.size());
    for (CARD16 k = 2; k <= 4; k++) {
        mi_nu_preprocess_knots(k, static_cast<CARD32>(t.size()), t.data(), table.data());
        // Visits the spans where all k basis functions are defined; the empty ones, such as 4 to
        // 4, are skipped because they have no local parameter.
        for (CARD32 i = k - 1u; i + k < t.size(); i++) {
            if (!(t[i] < t[i + 1])) continue;
            double Bc[MAXORD][MAXORD];
            mi_nu_compute_nurb_basis_function(k, i, t.data(), table.data(), Bc);
            for (double s : {0.0, 0.3, 1.0}) {
                double sum = 0;
                for (int j = 0; j < k; j++)
                    for (int p = 0; p < k; p++)
                        sum += Bc[p][j] * std::pow(s, p);
                EXPECT_NEAR(sum, 1.0, 1e-6) << k << " " << i << " " << s;
            }
        }
    }
    // Equal knots never divide by zero.
    mi_nu_preprocess_knots(4, static_cast<CARD32>(t.size()), t.data(), table.data());
    EXPECT_EQ(table[0][1], 1e31f);
    EXPECT_EQ(table[4][1], 0.5f);
}

TEST(NurbKnots, InsertionKeepsTheCurve) {
    // A knot of full multiplicity inserted into a cubic Bezier arc makes
    // the arc's point there a control point; a value with no span is left
    // out.
    std::vector<float> t(11, 0.0f);
    for (int i = 4; i < 8; i++)
        t[i] = 1.0f;
    std::vector<float> P(7 * 3, 0.0f);
    for (int j = 0; j < 4; j++)
        for (int d = 0; d < 3; d++)
            P[j * 3 + d] = kArc[j][d];
    CARD32 n = 8;
    // 9 lies beyond the last knot and is left out, so n grows from 8 to 11, not 12.
    const float u[4] = {0.5f, 9.0f, 0.5f, 0.5f};
    mi_nu_insert_knots(4, 3, 4, u, &n, t.data(), P.data());
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(t, (std::vector<float>{0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}));
    ExpectNear({P[0], P[1], P[2]}, kArc[0]);
    // Three knots at 0.5 equal the degree, so control point 3 lies on the curve, at (2, 1.5, 0.5),
    // and splits it into two arcs.
    ExpectNear({P[9], P[10], P[11]}, Bezier(kArc, 0.5));
    ExpectNear({P[18], P[19], P[20]}, kArc[3]);
}

} // namespace
