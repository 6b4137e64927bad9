// Zero-width arcs: single pixels at the start angle, whole circles that
// give each boundary pixel once, masks that keep the pixels between the
// angles, and buffers that hold every arc's points.
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "render/mizerarc.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelSet = std::set<std::pair<int, int>>;

std::vector<Point> ArcPoints(Arc a) {
    long big = std::max(a.width, a.height), small = std::min(a.width, a.height);
    std::vector<Point> buf(static_cast<size_t>(4 * (big + small / 2) + 8));
    Point* end = miZeroArcPts(&a, buf.data());
    buf.resize(static_cast<size_t>(end - buf.data()));
    return buf;
}

PixelSet AsSet(const std::vector<Point>& v) {
    PixelSet s;
    for (Point p : v)
        s.insert({p.x, p.y});
    return s;
}

void SpanPoint(Drawable* pDraw, GC* pGC, int, int n, Point* pts) {
    std::vector<int> w(static_cast<size_t>(n), 1);
    pGC->ops->FillSpans(pDraw, pGC, n, pts, w.data(), FALSE);
}

class MiZeroArc : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        testOps.PolyPoint = SpanPoint;
    }
};

TEST_F(MiZeroArc, ExtentZeroIsOnePixelAtTheStart) {
    EXPECT_TRUE(ArcPoints({0, 0, 0, 0, 0, 23040}).empty());
    auto p = AsSet(ArcPoints({0, 0, 40, 40, 0, 0}));
    EXPECT_EQ(p, (PixelSet{{40, 20}}));
    p = AsSet(ArcPoints({0, 0, 40, 40, 5760, 0}));
    EXPECT_EQ(p, (PixelSet{{20, 0}}));
}

TEST_F(MiZeroArc, FullCirclesGiveEachPixelOnce) {
    for (int d = 1; d <= 120; d++) {
        Arc a = {0, 0, static_cast<CARD16>(d), static_cast<CARD16>(d), 0, 23040};
        auto v = ArcPoints(a);
        auto s = AsSet(v);
        EXPECT_EQ(v.size(), s.size()) << d;
        // Symmetric and on the circle.
        double r = d / 2.0;
        for (auto [x, y] : s) {
            EXPECT_TRUE(s.count({d - x, y}) && s.count({x, d - y})) << d;
            EXPECT_NEAR(std::hypot(x - r, y - r), r, 1.0) << d << " " << x << "," << y;
        }
        // Any start with a full extent, and ends that coincide, are the same.
        Arc b = a;
        b.angle1 = 1000;
        b.angle2 = 23040;
        EXPECT_EQ(AsSet(ArcPoints(b)), s) << d;
        b.angle2 = 30000;
        EXPECT_EQ(AsSet(ArcPoints(b)), s) << d;
    }
    EXPECT_EQ(AsSet(ArcPoints({5, 5, 0, 1, 0, 23040})), (PixelSet{{5, 5}, {5, 6}}));
}

// An arc's points are the full ellipse's points between its angles; the
// arcs of two halves together are the whole.
TEST_F(MiZeroArc, PartialArcsKeepThePixelsBetweenTheirAngles) {
    for (auto [w, h] :
         {std::pair{60, 60}, std::pair{61, 61}, std::pair{80, 30}, std::pair{31, 70}}) {
        PixelSet full =
            AsSet(ArcPoints({0, 0, static_cast<CARD16>(w), static_cast<CARD16>(h), 0, 23040}));
        for (int start : {0, 1000, 5760, 7000, 11520, 15000, 20000}) {
            for (int ext : {3000, 5760, 9000, 11520, 17000, -4000, -12000}) {
                Arc a = {0,
                         0,
                         static_cast<CARD16>(w),
                         static_cast<CARD16>(h),
                         static_cast<INT16>(start),
                         static_cast<INT16>(ext)};
                auto v = ArcPoints(a);
                PixelSet s = AsSet(v);
                double lo = ext < 0 ? start + ext : start, len = std::abs(ext);
                for (auto [x, y] : s) {
                    EXPECT_TRUE(full.count({x, y})) << w << "x" << h << " " << start << "/" << ext;
                    double u = (x - w / 2.0) / (w / 2.0), vv = -(y - h / 2.0) / (h / 2.0);
                    double deg = std::atan2(vv, u) * 11520 / M_PI;
                    double rel = std::fmod(deg - lo + 4 * 23040, 23040.0);
                    double slack = 23040 * 2.0 / (M_PI * std::min(w, h));
                    EXPECT_TRUE(rel <= len + slack || rel >= 23040 - slack)
                        << w << "x" << h << " " << start << "/" << ext << " at " << x << "," << y;
                }
                Arc rest = a;
                rest.angle1 = static_cast<INT16>(ext < 0 ? start : (start + ext) % 23040);
                rest.angle2 = static_cast<INT16>(ext < 0 ? 23040 + ext : 23040 - ext);
                if (ext < 0) {
                    rest.angle1 = static_cast<INT16>(start);
                    rest.angle2 = static_cast<INT16>(23040 + ext);
                }
                PixelSet both = s;
                for (Point p : ArcPoints(rest))
                    both.insert({p.x, p.y});
                EXPECT_EQ(both, full) << w << "x" << h << " " << start << "/" << ext;
            }
        }
    }
}

TEST_F(MiZeroArc, EveryArcFitsItsBuffer) {
    // Under the address sanitizer an arc writing past its bound fails here.
    for (int w = 0; w <= 40; w++)
        for (int h = 0; h <= 40; h++)
            for (int start : {0, 2880, 5000, 11520, 17280})
                for (int ext : {0, 1, 2880, 11520, -7000, 23040})
                    ArcPoints({0, 0, static_cast<CARD16>(w), static_cast<CARD16>(h),
                               static_cast<INT16>(start), static_cast<INT16>(ext)});
    for (int d : {799, 800, 1000, 4095, 65535})
        ArcPoints({0, 0, static_cast<CARD16>(d), static_cast<CARD16>(d), 300, 23040});
    ArcPoints({0, 0, 800, 13, 0, 23040});
}

TEST_F(MiZeroArc, PolyArcDrawsQualifyingArcsAsPoints) {
    GC* x = NewGC(&canvas->drawable, GCFunction | GCForeground, {GXxor, 1});
    Arc arcs[] = {{2, 2, 40, 40, 0, 23040}, {10, 10, 30, 17, 0, 23040}, {0, 0, 900, 100, 0, 23040}};
    miZeroPolyArc(&canvas->drawable, x, 3, arcs);
    PixelSet expect;
    for (int i = 0; i < 2; i++)
        for (Point p : ArcPoints(arcs[i]))
            if (expect.count({p.x, p.y}))
                expect.erase({p.x, p.y});
            else
                expect.insert({p.x, p.y});
    // The one too large for integer terms is drawn by the wide-arc code.
    Pixmap* other = NewPixmap(64, 64, 8);
    miPolyArc(&other->drawable, NewGC(&other->drawable, GCFunction | GCForeground, {GXxor, 1}), 1,
              &arcs[2]);
    for (auto p : Lit(other))
        if (!expect.erase(p)) expect.insert(p);
    PixelSet got;
    for (auto p : Lit(canvas))
        got.insert(p);
    EXPECT_EQ(got, expect);
    // Non-solid fills take spans of width 1.
    Clear(canvas);
    GC* t = NewGC(&canvas->drawable, GCForeground | GCFillStyle, {1, FillTiled});
    spanCalls.clear();
    miZeroPolyArc(&canvas->drawable, t, 1, arcs);
    ASSERT_EQ(spanCalls.size(), 1u);
    for (int wdt : spanCalls[0].widths)
        EXPECT_EQ(wdt, 1);
}

} // namespace
