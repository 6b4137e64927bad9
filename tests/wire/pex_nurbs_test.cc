// NURBS curves and surfaces drawn by a renderer over the wire from each
// kind of client (either byte order, IEEE or VAX floats), read back with
// GetImage against core requests at the device points the test evaluates
// itself: a Bezier arc and a rational arc as polylines, a bicubic patch as
// two triangles, markers at the control points of an order-1 surface and
// the control polygon of an order-11 one.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "pexdraw.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

using P2 = std::array<double, 2>;

class PexNurbsTest : public pexwire::DrawSuite {
  protected:
    // A NurbCurve of the order: points x, y (z 0), with weights when
    // rational (the points then given premultiplied).
    static void PutCurve(PexRequest& oc, std::uint16_t order, const std::vector<float>& knots,
                         const std::vector<P2>& points, const std::vector<float>& weights,
                         float tMin, float tMax) {
        const bool rational = !weights.empty();
        const std::size_t each = rational ? 4 : 3;
        oc.BeginCommand(88, static_cast<std::uint16_t>(6 + knots.size() + each * points.size()));
        oc.Put16(order).Put16(rational ? 0 : 1).PutFloat(tMin).PutFloat(tMax);
        oc.Put32(static_cast<std::uint32_t>(knots.size()))
            .Put32(static_cast<std::uint32_t>(points.size()));
        for (float k : knots)
            oc.PutFloat(k);
        for (std::size_t i = 0; i < points.size(); i++) {
            const double w = rational ? weights[i] : 1.0;
            oc.PutFloat(static_cast<float>(points[i][0] * w))
                .PutFloat(static_cast<float>(points[i][1] * w))
                .PutFloat(0);
            if (rational) oc.PutFloat(weights[i]);
        }
    }
    // A non-rational NurbSurface without trim loops; points row by row.
    static void PutSurface(PexRequest& oc, std::uint16_t uOrder, std::uint16_t vOrder,
                           std::uint16_t mPts, std::uint16_t nPts, const std::vector<float>& uKnots,
                           const std::vector<float>& vKnots, const std::vector<P2>& points) {
        oc.BeginCommand(
            98, static_cast<std::uint16_t>(7 + uKnots.size() + vKnots.size() + 3 * points.size()));
        oc.Put16(1).Put16(uOrder).Put16(vOrder).Put16(0);
        oc.Put32(static_cast<std::uint32_t>(uKnots.size()))
            .Put32(static_cast<std::uint32_t>(vKnots.size()));
        oc.Put16(mPts).Put16(nPts).Put32(0);
        for (float k : uKnots)
            oc.PutFloat(k);
        for (float k : vKnots)
            oc.PutFloat(k);
        for (const P2& p : points)
            oc.PutFloat(static_cast<float>(p[0])).PutFloat(static_cast<float>(p[1])).PutFloat(0);
    }
    static void PutInteriorStyle(PexRequest& oc, std::uint16_t style) {
        oc.BeginCommand(29, 2).Put16(style).Put16(0);
    }
    // The flag is one byte and its pad.
    void PutEdgeFlag(PexRequest& oc, bool on) {
        oc.BeginCommand(50, 2).Put16(BytePair(on)).Put16(0);
    }
    static void PutSurfaceApprox(PexRequest& oc, std::uint16_t method, float u, float v) {
        oc.BeginCommand(43, 4).Put16(method).Put16(0).PutFloat(u).PutFloat(v);
    }
    Points Device(const std::vector<P2>& ps) {
        Points out;
        for (const P2& p : ps)
            out.push_back(DrawSuite::Device(p[0], p[1]));
        return out;
    }
};

constexpr double S = 1.0 / 128.0; // one pixel of NPC
const std::vector<float> kBezier = {0, 0, 0, 0, 1, 1, 1, 1};

// The default approximation steps the one span at s = 0, 1/2 and 1.
TEST_P(PexNurbsTest, ABezierArcIsThePolylineThroughItsThreePoints) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    const std::uint32_t r = NewRenderer(wid);
    const std::vector<P2> P = {
        {16 * S, 16 * S}, {32 * S, 112 * S}, {96 * S, 112 * S}, {112 * S, 16 * S}};
    PexRequest oc = RenderCommands(r, 1);
    PutCurve(oc, 4, kBezier, P, {}, 0, 1);
    Draw(r, wid, oc);
    auto at = [&](double s) {
        const double b[4] = {(1 - s) * (1 - s) * (1 - s), 3 * s * (1 - s) * (1 - s),
                             3 * s * s * (1 - s), s * s * s};
        P2 out = {0, 0};
        for (int j = 0; j < 4; j++)
            for (int d = 0; d < 2; d++)
                out[d] += b[j] * P[j][d];
        return out;
    };
    PolyLine(reference, NewGC(reference, kWhitePixel), Device({at(0), at(0.5), at(1)}));
    const wire::Bytes image = Image(wid);
    EXPECT_NE(image, wire::Bytes(image.size(), 0));
    EXPECT_EQ(image, Image(reference));
}

// A rational quadratic with the middle weight 2: its points divided by
// their weights.
TEST_P(PexNurbsTest, ARationalArcDrawsItsDividedPoints) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    const std::uint32_t r = NewRenderer(wid);
    const std::vector<P2> P = {{16 * S, 16 * S}, {64 * S, 112 * S}, {112 * S, 16 * S}};
    PexRequest oc = RenderCommands(r, 1);
    PutCurve(oc, 3, {0, 0, 0, 1, 1, 1}, P, {1, 2, 1}, 0, 1);
    Draw(r, wid, oc);
    // At s = 1/2: (P0 + 4 P1 + P2) / 6 = (64, 80) in pixels.
    PolyLine(reference, NewGC(reference, kWhitePixel), Device({P[0], {64 * S, 80 * S}, P[2]}));
    EXPECT_EQ(Image(wid), Image(reference));
}

// Solid interior, constant approximation with tolerance 0: the one grid is
// the patch's four corners, drawn as two triangles.
TEST_P(PexNurbsTest, ABicubicPatchAtToleranceZeroIsTwoTriangles) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    const std::uint32_t r = NewRenderer(wid);
    std::vector<P2> net;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            net.push_back({(16 + 30 * i + 4 * j) * S, (20 + 28 * j + 2 * i) * S});
    PexRequest oc = RenderCommands(r, 3);
    PutInteriorStyle(oc, 2);
    PutSurfaceApprox(oc, 2, 0, 0);
    PutSurface(oc, 4, 4, 4, 4, kBezier, kBezier, net);
    Draw(r, wid, oc);
    const std::uint32_t gc = NewGC(reference, kWhitePixel);
    const P2 a = net[0], b = net[3], c = net[12], d = net[15];
    FillPoly(reference, gc, Device({a, b, c}));
    FillPoly(reference, gc, Device({b, d, c}));
    const wire::Bytes image = Image(wid);
    EXPECT_NE(image, wire::Bytes(image.size(), 0));
    EXPECT_EQ(image, Image(reference));
}

// With surface edges on, the facets are drawn without edges and then the
// boundary alone, in the edge colour, over them.
TEST_P(PexNurbsTest, EdgesOfAPatchAreItsBoundaryOverTheFacets) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    const std::uint32_t r = NewRenderer(wid);
    std::vector<P2> net;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            net.push_back({(16 + 32 * i) * S, (16 + 32 * j) * S});
    PexRequest oc = RenderCommands(r, 5);
    PutInteriorStyle(oc, 2);
    PutSurfaceApprox(oc, 2, 0, 0);
    PutEdgeFlag(oc, true);
    oc.BeginCommand(54, 5).Put16(1).Put16(0).PutFloat(1).PutFloat(0).PutFloat(0);
    PutSurface(oc, 4, 4, 4, 4, kBezier, kBezier, net);
    Draw(r, wid, oc);
    const P2 a = net[0], b = net[3], c = net[12], d = net[15];
    const std::uint32_t white = NewGC(reference, kWhitePixel);
    FillPoly(reference, white, Device({a, b, c}));
    FillPoly(reference, white, Device({b, d, c}));
    // RGB (1, 0, 0) through the default approximation.
    PolyLine(reference, NewGC(reference, 16 + 5), Device({a, b, d, c, a}));
    EXPECT_EQ(Image(wid), Image(reference));
}

// Orders 1 both ways: markers at the control points, as a Marker command
// of the same points draws them.
TEST_P(PexNurbsTest, AnOrderOneSurfaceDrawsMarkersAtItsControlPoints) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    const std::vector<P2> net = {{20 * S, 20 * S}, {64 * S, 24 * S}, {100 * S, 30 * S},
                                 {24 * S, 90 * S}, {60 * S, 96 * S}, {108 * S, 100 * S}};
    const std::uint32_t r = NewRenderer(wid);
    PexRequest oc = RenderCommands(r, 2);
    PutInteriorStyle(oc, 2);
    PutSurface(oc, 1, 1, 3, 2, {0, 1, 2, 3}, {0, 1, 2}, net);
    Draw(r, wid, oc);
    const std::uint32_t rr = NewRenderer(reference);
    PexRequest markers = RenderCommands(rr, 1);
    markers.BeginCommand(79, static_cast<std::uint16_t>(1 + 3 * net.size()));
    for (const P2& p : net)
        markers.PutFloat(static_cast<float>(p[0])).PutFloat(static_cast<float>(p[1])).PutFloat(0);
    Draw(rr, reference, markers);
    const wire::Bytes image = Image(wid);
    EXPECT_NE(image, wire::Bytes(image.size(), 0));
    EXPECT_EQ(image, Image(reference));
}

// uOrder 11 is beyond the evaluation: only the control polygon, rows then
// columns, is drawn.
TEST_P(PexNurbsTest, AnOrderElevenSurfaceDrawsOnlyItsControlPolygon) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    std::vector<P2> net;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 11; i++)
            net.push_back({(10 + 10 * i) * S, (30 + 60 * j + (i % 2) * 8) * S});
    std::vector<float> uKnots;
    for (int i = 0; i < 22; i++)
        uKnots.push_back(static_cast<float>(i));
    const std::uint32_t r = NewRenderer(wid);
    PexRequest oc = RenderCommands(r, 2);
    PutInteriorStyle(oc, 2);
    PutSurface(oc, 11, 2, 11, 2, uKnots, {0, 0, 1, 1}, net);
    Draw(r, wid, oc);
    const std::uint32_t gc = NewGC(reference, kWhitePixel);
    for (int j = 0; j < 2; j++)
        PolyLine(reference, gc,
                 Device(std::vector<P2>(net.begin() + 11 * j, net.begin() + 11 * j + 11)));
    for (int i = 0; i < 11; i++)
        PolyLine(reference, gc, Device({net[i], net[11 + i]}));
    EXPECT_EQ(Image(wid), Image(reference));
}

// Hostile tolerances, knots and weights draw what they can and leave the
// server answering.
TEST_P(PexNurbsTest, HostileCurvesAndSurfacesAreSurvived) {
    const std::uint32_t wid = NewWindow(0);
    const std::uint32_t r = NewRenderer(wid);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<P2> net;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            net.push_back({0.2 + 0.2 * i, 0.2 + 0.2 * j});
    PexRequest oc = RenderCommands(r, 12);
    oc.BeginCommand(26, 3).Put16(2).Put16(0).PutFloat(1e30f);
    PutCurve(oc, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {net[0], net[5], net[6], net[3]}, {1, 0, inf, 1}, 0,
             1);
    oc.BeginCommand(26, 3).Put16(6).Put16(0).PutFloat(nan);
    PutCurve(oc, 4, {0, nan, 0, -1, inf, 1, 1, 1}, {net[0], net[5], net[6], net[3]}, {}, -inf, inf);
    PutEdgeFlag(oc, true);
    PutInteriorStyle(oc, 2);
    PutSurfaceApprox(oc, 2, inf, nan);
    PutSurface(oc, 4, 4, 4, 4, kBezier, kBezier, net);
    PutSurfaceApprox(oc, 3, 0, -1);
    PutSurface(oc, 4, 4, 4, 4, {0, 0, nan, 0, 1, inf, 1, 1}, {1, 1, 1, 1, 0, 0, 0, 0}, net);
    PutInteriorStyle(oc, 1);
    PutSurface(oc, 2, 3, 4, 4, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 1, 2, 2, 2}, net);
    Draw(r, wid, oc);
    EXPECT_GT(Image(wid).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexNurbsTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
