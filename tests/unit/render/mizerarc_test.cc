// Zero-width arcs: single pixels at the start angle, whole circles that
// give each boundary pixel once, masks that keep the pixels between the
// angles, buffers that hold every arc's points, and dashes dealt round the
// arc counter-clockwise with their phase carried from arc to arc.
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "render/miarcwalk.h"
#include "render/miline.h"
#include "render/miwideline.h"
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

// At every angle, next to the axes and on sides of length 0 and 1 too, an
// extent of 0 is one pixel of the whole ellipse.
TEST_F(MiZeroArc, ExtentZeroIsOnePixelAtEveryAngle) {
    for (int w = 0; w <= 24; w++) {
        for (int h = 0; h <= 24; h++) {
            if (!w && !h) continue;
            Arc full = {3, 2, static_cast<CARD16>(w), static_cast<CARD16>(h), 0, 23040};
            PixelSet whole = AsSet(ArcPoints(full));
            for (int start = -23040; start < 23040; start += 40) {
                Arc a = full;
                a.angle1 = static_cast<INT16>(start);
                a.angle2 = 0;
                auto v = ArcPoints(a);
                ASSERT_EQ(v.size(), 1u) << w << "x" << h << " at " << start;
                ASSERT_TRUE(whole.count({v[0].x, v[0].y})) << w << "x" << h << " at " << start;
            }
        }
    }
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

// Every full ellipse up to 80 by 80, thin ones and flat ones included:
// each pixel once (so xor leaves what copy leaves), and the pixels those of
// a simple model: inside the box, mirrored about the centre, none further
// than a pixel from the ideal ellipse, no point of the ideal ellipse
// further than a pixel from a drawn one, and all joined as one 8-connected
// figure.
TEST_F(MiZeroArc, EveryFullEllipseGivesEachPixelOnce) {
    for (int w = 0; w <= 80; w++) {
        for (int h = 0; h <= 80; h++) {
            Arc a = {0, 0, static_cast<CARD16>(w), static_cast<CARD16>(h), 0, 23040};
            auto v = ArcPoints(a);
            if (w == 0 && h == 0) {
                EXPECT_TRUE(v.empty());
                continue;
            }
            // Grids with a border of one pixel round the box.
            const int gw = w + 3;
            auto at = [gw](int x, int y) { return static_cast<size_t>((y + 1) * gw + x + 1); };
            std::vector<char> drawn(static_cast<size_t>(gw * (h + 3))), allowed(drawn.size());
            for (Point p : v) {
                ASSERT_TRUE(p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h) << w << "x" << h;
                ASSERT_FALSE(drawn[at(p.x, p.y)]) << w << "x" << h << " " << p.x << "," << p.y;
                drawn[at(p.x, p.y)] = 1;
            }
            for (Point p : v)
                ASSERT_TRUE(drawn[at(w - p.x, p.y)] && drawn[at(p.x, h - p.y)]) << w << "x" << h;
            double cx = w / 2.0, cy = h / 2.0;
            const int n = 16 * (w + h + 2);
            for (int k = 0; k < n; k++) {
                double t = k * 2 * M_PI / n;
                double ix = cx + cx * std::cos(t), iy = cy - cy * std::sin(t);
                int fx = static_cast<int>(std::floor(ix)), fy = static_cast<int>(std::floor(iy));
                bool near = false;
                for (int y = fy - 1; y <= fy + 2; y++)
                    for (int x = fx - 1; x <= fx + 2; x++) {
                        if (x < -1 || y < -1 || x > w + 1 || y > h + 1) continue;
                        double d = std::hypot(x - ix, y - iy);
                        if (d <= 1.0) allowed[at(x, y)] = 1;
                        if (std::max(std::abs(x - ix), std::abs(y - iy)) < 1.0 && drawn[at(x, y)])
                            near = true;
                    }
                ASSERT_TRUE(near) << w << "x" << h << " near " << ix << "," << iy;
            }
            for (Point p : v)
                ASSERT_TRUE(allowed[at(p.x, p.y)]) << w << "x" << h << " at " << p.x << "," << p.y;
            std::vector<std::pair<int, int>> todo = {{v[0].x, v[0].y}};
            size_t reached = 1;
            drawn[at(v[0].x, v[0].y)] = 2;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (drawn[at(x + dx, y + dy)] == 1) {
                            drawn[at(x + dx, y + dy)] = 2;
                            reached++;
                            todo.push_back({x + dx, y + dy});
                        }
            }
            ASSERT_EQ(reached, v.size()) << w << "x" << h;
        }
    }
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

// The points a box holds, in walk order, with and without a sight.
// With a sight the arc is walked twice: the second walk starts from what
// the first found out about its size.
std::vector<std::pair<int, int>> WalkInBox(Arc a, const SpanBounds& box, bool jump) {
    std::vector<std::pair<int, int>> v[2];
    ZeroArcSight sight(box);
    for (int k = 0; k < (jump ? 2 : 1); k++) {
        ZeroArcInfo info;
        const bool full = miZeroArcSetup(&a, &info, TRUE);
        miZeroArcWalk(
            &a, info, full,
            [&](int x, int y) {
                if (x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2)
                    v[k].emplace_back(x, y);
            },
            jump ? &sight : nullptr);
    }
    EXPECT_TRUE(!jump || v[0] == v[1]);
    return v[0];
}

TEST(MiZeroArcJump, ASightShowsTheBoxExactlyWhatTheWholeWalkDoes) {
    // Boxes on each side, on the diagonals and across the axes of arcs
    // round the origin.
    std::vector<int> sizes = {3, 4, 17, 40, 41, 120, 121, 799, 800, 3001, 3000, 65535};
    int checked = 0;
    for (int w : sizes)
        for (int h : sizes) {
            if (w != h && (w > 800 || h > 800)) continue;
            // The whole walks of the largest are slow: fewer angles.
            const bool huge = w > 4000;
            for (int start : {0, 1000, 2880, 5760, 9000, 14000, 20000})
                for (int ext : {23040, 3000, 8000, 15000, -6000}) {
                    if (huge && ((start != 1000 && start != 9000) || ext == 3000)) continue;
                    const Arc a = {static_cast<INT16>(-w / 2), static_cast<INT16>(-h / 2),
                                   static_cast<CARD16>(w),     static_cast<CARD16>(h),
                                   static_cast<INT16>(start),  static_cast<INT16>(ext)};
                    for (double angle = 0; angle < 360; angle += 22.5)
                        for (long side : {1L, 6L, 40L}) {
                            const double r = angle * M_PI / 180;
                            const long cx = std::lround(std::cos(r) * w / 2),
                                       cy = std::lround(std::sin(r) * h / 2);
                            const SpanBounds box = {cx - side, cy - side / 2, cx + side / 2,
                                                    cy + side};
                            const auto want = WalkInBox(a, box, false);
                            ASSERT_EQ(WalkInBox(a, box, true), want)
                                << w << "x" << h << " " << start << "/" << ext << " at " << angle
                                << " side " << side;
                            checked += !want.empty();
                        }
                }
        }
    EXPECT_GT(checked, 1000);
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

// Dashed arcs as miZeroPolyArc deals them, arc by arc: even dashes in
// order, odd dashes in order.
using Pt = std::pair<int, int>;
struct Dealt {
    std::vector<Pt> even, odd;
    bool operator==(const Dealt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Dealt& d) {
    os << "even";
    for (auto [x, y] : d.even)
        os << " " << x << "," << y;
    os << " odd";
    for (auto [x, y] : d.odd)
        os << " " << x << "," << y;
    return os;
}

std::vector<Dealt> DashArcs(const GC* g, std::vector<Arc> arcs) {
    ZeroArcDashScratch scratch;
    ZeroArcDashState st{};
    miStepDash(g->dashOffset, &st.dashIndexInit, g->dash, g->numInDashList, &st.dashOffsetInit);
    std::vector<Dealt> out;
    for (size_t i = 0; i < arcs.size(); i++) {
        st.skipLast = static_cast<int>(arcs.size() - 1 - i);
        miZeroArcDashPts(g, &arcs[i], &st, &scratch);
        st.skipStart = TRUE;
        Dealt d;
        for (int k = 0; k < scratch.neven; k++)
            d.even.emplace_back(scratch.even[static_cast<size_t>(k)].x,
                                scratch.even[static_cast<size_t>(k)].y);
        for (int k = 0; k < scratch.nodd; k++)
            d.odd.emplace_back(scratch.odd[static_cast<size_t>(k)].x,
                               scratch.odd[static_cast<size_t>(k)].y);
        out.push_back(d);
    }
    return out;
}

// A sequence dealt by a dash list from a position in it.
Dealt Deal(const std::vector<Pt>& seq, std::vector<int> dashes, int index = 0, int offset = 0) {
    Dealt d;
    int left = dashes[static_cast<size_t>(index)] - offset;
    for (Pt p : seq) {
        (index & 1 ? d.odd : d.even).push_back(p);
        if (--left == 0) {
            index = (index + 1) % static_cast<int>(dashes.size());
            left = dashes[static_cast<size_t>(index)];
        }
    }
    return d;
}

class MiZeroArcDash : public MiZeroArc {
  protected:
    GC* Dashed(std::vector<CARD8> dashes, int offset = 0, unsigned style = LineOnOffDash,
               int alu = GXcopy, unsigned fill = FillSolid) {
        GC* g = NewGC(&canvas->drawable,
                      GCFunction | GCForeground | GCBackground | GCLineStyle | GCFillStyle,
                      {static_cast<CARD32>(alu), 1, 2, style, fill});
        EXPECT_EQ(SetDashes(g, static_cast<unsigned>(offset), static_cast<unsigned>(dashes.size()),
                            dashes.data()),
                  Success);
        ValidateGC(&canvas->drawable, g);
        return g;
    }
    std::map<std::pair<int, int>, CARD32> Draw(GC* g, std::vector<Arc> arcs) {
        Clear(canvas);
        spanCalls.clear();
        miZeroPolyArc(&canvas->drawable, g, static_cast<int>(arcs.size()), arcs.data());
        std::map<std::pair<int, int>, CARD32> m;
        for (auto p : Lit(canvas))
            m[p] = PixelAt(canvas, p.first, p.second);
        return m;
    }
};

// Counter-clockwise from three o'clock, each pixel once.
const std::vector<Pt> Circle8 = {{8, 4}, {8, 3}, {7, 2}, {7, 1}, {6, 1}, {5, 0}, {4, 0}, {3, 0},
                                 {2, 1}, {1, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 6}, {1, 7},
                                 {2, 7}, {3, 8}, {4, 8}, {5, 8}, {6, 7}, {7, 7}, {7, 6}, {8, 5}};
const std::vector<Pt> Ellipse10x6 = {{10, 3}, {10, 2}, {9, 1}, {8, 1}, {7, 0}, {6, 0},
                                     {5, 0},  {4, 0},  {3, 0}, {2, 1}, {1, 1}, {0, 2},
                                     {0, 3},  {0, 4},  {1, 5}, {2, 5}, {3, 6}, {4, 6},
                                     {5, 6},  {6, 6},  {7, 6}, {8, 5}, {9, 5}, {10, 4}};

TEST_F(MiZeroArcDash, DashesFollowTheArcFromItsStart) {
    GC* g = Dashed({2, 2});
    EXPECT_EQ(DashArcs(g, {{0, 0, 8, 8, 0, 23040}})[0], Deal(Circle8, {2, 2}));
    EXPECT_EQ(DashArcs(g, {{0, 0, 10, 6, 0, 23040}})[0], Deal(Ellipse10x6, {2, 2}));
    // A whole circle from any start begins at the start pixel, whichever
    // quadrant holds it.
    GC* h = Dashed({3, 1, 1, 2});
    for (int start = 0; start < 23040; start += 720) {
        // Just short of an axis the masks of a whole circle start on the
        // axis pixel, a neighbour of the pixel a zero extent gives there.
        if (start % 5760 >= 5040) continue;
        auto at = ArcPoints({0, 0, 8, 8, static_cast<INT16>(start), 0});
        ASSERT_EQ(at.size(), 1u) << start;
        auto from = std::find(Circle8.begin(), Circle8.end(), Pt{at[0].x, at[0].y});
        ASSERT_NE(from, Circle8.end());
        std::vector<Pt> seq(from, Circle8.end());
        seq.insert(seq.end(), Circle8.begin(), from);
        Arc a = {0, 0, 8, 8, static_cast<INT16>(start), 23040};
        EXPECT_EQ(DashArcs(h, {a})[0], Deal(seq, {3, 1, 1, 2})) << start;
    }
    // A negative extent runs clockwise from the start angle.
    std::vector<Pt> quarter(Circle8.begin(), Circle8.begin() + 7);
    std::vector<Pt> back(quarter.rbegin(), quarter.rend());
    EXPECT_EQ(DashArcs(h, {{0, 0, 8, 8, 0, 5760}})[0], Deal(quarter, {3, 1, 1, 2}));
    EXPECT_EQ(DashArcs(h, {{0, 0, 8, 8, 5760, -5760}})[0], Deal(back, {3, 1, 1, 2}));
    // The GC's dash offset, taken round the pattern, is where it starts.
    EXPECT_EQ(DashArcs(Dashed({3, 1, 1, 2}, 9), {{0, 0, 8, 8, 0, 23040}})[0],
              Deal(Circle8, {3, 1, 1, 2}, 0, 2));
}

// Even and odd dashes together are the solid arc's pixels, each once, for
// whole and partial arcs of circles and ellipses, either way round.
TEST_F(MiZeroArcDash, DashesSplitTheSolidArc) {
    GC* g = Dashed({3, 2});
    for (int w = 1; w <= 30; w++) {
        for (int h : {w, w / 2, 2 * w, w + 1, 2}) {
            for (int start = 0; start < 23040; start += 960) {
                for (int ext : {23040, -23040, 0, 1, 3000, -3000, 10000, -10000, 22000, -22000}) {
                    Arc a = {0,
                             0,
                             static_cast<CARD16>(w),
                             static_cast<CARD16>(h),
                             static_cast<INT16>(start),
                             static_cast<INT16>(ext)};
                    std::multiset<std::pair<int, int>> solid, dashed;
                    for (Point p : ArcPoints(a))
                        solid.insert({p.x, p.y});
                    Dealt d = DashArcs(g, {a})[0];
                    for (auto* v : {&d.even, &d.odd})
                        dashed.insert(v->begin(), v->end());
                    ASSERT_EQ(dashed, solid) << w << "x" << h << " " << start << "/" << ext;
                }
            }
        }
    }
}

TEST_F(MiZeroArcDash, PhaseCarriesAcrossArcsThatContinueEachOther) {
    GC* g = Dashed({3, 1, 1, 2}, 1);
    for (Arc whole : {Arc{0, 0, 8, 8, 0, 23040}, Arc{0, 0, 10, 6, 0, 23040}}) {
        std::vector<Pt> seq = whole.width == 8 ? Circle8 : Ellipse10x6;
        // Four quarters: each starts on the previous one's last pixel,
        // which is dealt once, and the last gives back the first pixel.
        std::vector<Arc> quarters;
        for (int q = 0; q < 4; q++)
            quarters.push_back(
                {0, 0, whole.width, whole.height, static_cast<INT16>(q * 5760), 5760});
        Dealt joined;
        for (const Dealt& d : DashArcs(g, quarters)) {
            joined.even.insert(joined.even.end(), d.even.begin(), d.even.end());
            joined.odd.insert(joined.odd.end(), d.odd.begin(), d.odd.end());
        }
        EXPECT_EQ(joined, Deal(seq, {3, 1, 1, 2}, 0, 1)) << whole.width;
    }
    // An arc that does not continue the previous one starts the pattern
    // afresh at the GC's offset.
    auto two = DashArcs(g, {{0, 0, 8, 8, 0, 5760}, {20, 0, 8, 8, 0, 5760}});
    Dealt moved = two[0];
    for (auto* v : {&moved.even, &moved.odd})
        for (Pt& p : *v)
            p.first += 20;
    EXPECT_EQ(two[1], moved);
}

TEST_F(MiZeroArcDash, DoubleDashesDrawOddDashesInTheBackground) {
    Arc circle = {0, 0, 8, 8, 0, 23040};
    std::map<std::pair<int, int>, CARD32> expect;
    Dealt d = Deal(Circle8, {2, 2});
    for (Pt p : d.even)
        expect[p] = 1;
    for (Pt p : d.odd)
        expect[p] = 2;
    // Solid and stippled fills take the background; the foreground is
    // back afterwards. Under xor every pixel is drawn once.
    for (int alu : {GXcopy, GXxor}) {
        GC* g = Dashed({2, 2}, 0, LineDoubleDash, alu);
        EXPECT_EQ(Draw(g, {circle}), expect);
        EXPECT_EQ(g->fgPixel, 1u);
        size_t n = 0;
        for (const SpanCall& c : spanCalls)
            n += c.pts.size();
        EXPECT_EQ(n, Circle8.size());
    }
    // On-off dashes leave the odd ones out.
    auto onOff = expect;
    for (Pt p : d.odd)
        onOff.erase(p);
    EXPECT_EQ(Draw(Dashed({2, 2}), {circle}), onOff);
    // A stipple of all ones gives the same colours as the solid fill; a
    // tiled fill draws the odd dashes with the GC as it is: the tile.
    GC* st = Dashed({2, 2}, 0, LineDoubleDash, GXcopy, FillStippled);
    ChangeGCVal v;
    v.ptr = NewPixmap(2, 2, 1);
    Clear(static_cast<Pixmap*>(v.ptr), 1);
    ASSERT_EQ(DoChangeGC(st, GCStipple, &v, 1), Success);
    ValidateGC(&canvas->drawable, st);
    EXPECT_EQ(Draw(st, {circle}), expect);
    EXPECT_EQ(st->fgPixel, 1u);
    GC* t = Dashed({2, 2}, 0, LineDoubleDash, GXcopy, FillTiled);
    v.ptr = NewPixmap(2, 2, 8);
    Clear(static_cast<Pixmap*>(v.ptr), 7);
    ASSERT_EQ(DoChangeGC(t, GCTile, &v, 1), Success);
    ValidateGC(&canvas->drawable, t);
    for (auto& [p, pixel] : expect)
        pixel = 7;
    EXPECT_EQ(Draw(t, {circle}), expect);
}

TEST_F(MiZeroArcDash, ClosedFiguresUnderXorTouchEachPixelOnce) {
    GC* g = Dashed({3, 2}, 0, LineDoubleDash, GXxor);
    for (Arc whole :
         {Arc{2, 2, 40, 40, 0, 23040}, Arc{3, 5, 41, 41, 0, 23040}, Arc{1, 9, 50, 30, 0, 23040},
          Arc{4, 1, 21, 56, 0, 23040}, Arc{1, 9, 45, 2, 0, 23040}, Arc{0, 9, 63, 4, 0, 23040}}) {
        std::set<std::pair<int, int>> solid;
        for (Point p : ArcPoints(whole))
            solid.insert({p.x, p.y});
        // The whole arc, and the same figure as arcs that follow each other
        // round it.
        for (std::vector<int> cuts :
             {std::vector<int>{0, 23040}, std::vector<int>{0, 5760, 11520, 17280, 23040},
              std::vector<int>{0, 11520, 23040}}) {
            std::vector<Arc> arcs;
            for (size_t i = 0; i + 1 < cuts.size(); i++)
                arcs.push_back({whole.x, whole.y, whole.width, whole.height,
                                static_cast<INT16>(cuts[i]),
                                static_cast<INT16>(cuts[i + 1] - cuts[i])});
            std::set<std::pair<int, int>> lit;
            for (auto [p, v] : Draw(g, arcs))
                lit.insert(p);
            EXPECT_EQ(lit, solid) << whole.width << "x" << whole.height << " in " << arcs.size();
        }
    }
}

TEST_F(MiZeroArcDash, RequestsWithNothingToDealDrawNothing) {
    GC* g = Dashed({2, 2}, 0, LineDoubleDash);
    EXPECT_TRUE(Draw(g, {{5, 5, 0, 0, 0, 23040}, {9, 9, 0, 0, 100, 300}}).empty());
    EXPECT_TRUE(spanCalls.empty());
    // Too large for the integer walk: the general arc code draws it.
    EXPECT_FALSE(Draw(g, {{0, 0, 900, 100, 0, 23040}}).empty());
}

// Every dashed arc fits its quadrant scratch and the lower half of the
// request buffer (the address sanitizer checks), up to the largest circle.
TEST_F(MiZeroArcDash, EveryDashedArcFitsItsBuffer) {
    GC* g = Dashed({1, 3}, 0, LineDoubleDash);
    for (int w = 0; w <= 24; w++)
        for (int h = 0; h <= 24; h++)
            for (int start : {0, 2880, 5000, 11520, 17280})
                for (int ext : {0, 1, 2880, 11520, -7000, 23040})
                    Draw(g, {{0, 0, static_cast<CARD16>(w), static_cast<CARD16>(h),
                              static_cast<INT16>(start), static_cast<INT16>(ext)}});
    for (int d : {799, 800, 801, 4095, 65535})
        Draw(g, {{0, 0, static_cast<CARD16>(d), static_cast<CARD16>(d), 300, 23040},
                 {0, 0, 800, 13, 0, 23040}});
}

// A request of many arcs draws what each arc's own points give, dealt one
// arc after another with no clip to see: solid arcs as whole walks, dashed
// ones dealt with the phase carried on. The arcs overlap, hold more points
// than go to the GC at once, end mid-octant, run off the canvas, are walked
// whole or jumped, and include arcs of no size, one pixel and extent 0.
TEST_F(MiZeroArcDash, ARequestDrawsWhatEachArcDealtAloneGives) {
    std::vector<Arc> arcs;
    for (int i = 0; i < 90; i++)
        arcs.push_back({static_cast<INT16>(i * 7 % 50 - 6), static_cast<INT16>(i * 11 % 47 - 5),
                        static_cast<CARD16>(8 + i % 9 * 4), static_cast<CARD16>(6 + i % 13 * 3),
                        static_cast<INT16>(i * 1337 % 23040),
                        static_cast<INT16>(i % 4 == 0   ? 23040
                                           : i % 4 == 1 ? 1000 + i * 97 % 20000
                                           : i % 4 == 2 ? -(500 + i * 211 % 22000)
                                                        : 0)});
    // Continuing arcs, so that the dash phase carries over.
    arcs.push_back({10, 12, 30, 24, 0, 5000});
    arcs.push_back({10, 12, 30, 24, 5000, 9000});
    arcs.push_back({10, 12, 30, 24, 14000, 9040});
    for (Arc a :
         {Arc{20, 20, 0, 0, 0, 23040}, Arc{21, 30, 1, 1, 0, 23040}, Arc{5, 40, 0, 9, 0, 23040},
          Arc{30, 3, 9, 0, 2000, 15000}, Arc{40, 40, 1, 1, 100, 0}, Arc{33, 33, 1, 2, 5760, 11520}})
        arcs.push_back(a);
    // Long enough to be jumped: through the canvas, round it, and long thin ones.
    arcs.push_back({-30000, 30, 30060, 30060, 0, 23040});
    arcs.push_back({-200, -150, 300, 250, 1000, 17000});
    arcs.push_back({-100, 20, 700, 41, 0, 23040});
    arcs.push_back({-15000, -15000, 30001, 30001, 3000, -9000});
    struct Style {
        unsigned line;
        int alu;
        std::vector<CARD8> dashes;
        unsigned offset;
    };
    const std::vector<Style> styles = {
        {LineSolid, GXxor, {4, 4}, 0},
        {LineSolid, GXcopy, {4, 4}, 0},
        {LineOnOffDash, GXcopy, {4, 4}, 0},
        {LineOnOffDash, GXcopy, {4, 4}, 3},
        {LineOnOffDash, GXxor, {3, 1, 2}, 5},
        {LineDoubleDash, GXxor, {2, 3}, 1},
        {LineDoubleDash, GXcopy, {5, 1, 1, 2}, 4},
    };
    const std::vector<std::vector<Rectangle>> clips = {
        {{0, 0, 64, 64}}, {{9, 7, 30, 21}}, {{0, 30, 64, 3}, {50, 0, 9, 64}}};
    for (int depth : {1, 8}) {
        Pixmap* p = NewPixmap(64, 64, depth);
        const CARD32 fg = 1, bg = depth == 1 ? 0 : 2;
        int s = 0;
        for (const Style& st : styles) {
            GC* g = NewGC(&p->drawable, GCFunction | GCForeground | GCBackground | GCLineStyle,
                          {static_cast<CARD32>(st.alu), fg, bg, st.line});
            ASSERT_EQ(
                SetDashes(g, st.offset, static_cast<unsigned>(st.dashes.size()), st.dashes.data()),
                Success);
            ValidateGC(&p->drawable, g);
            // Each arc's points, in drawing order.
            std::map<Pt, CARD32> want;
            auto paint = [&](int x, int y, CARD32 v) {
                if (x < 0 || y < 0 || x >= 64 || y >= 64) return;
                want[{x, y}] = st.alu == GXxor ? want[{x, y}] ^ v : v;
            };
            if (st.line == LineSolid) {
                for (const Arc& a : arcs)
                    for (Point pt : ArcPoints(a))
                        paint(pt.x, pt.y, fg);
            } else {
                for (const Dealt& d : DashArcs(g, arcs)) {
                    for (auto [x, y] : d.even)
                        paint(x, y, fg);
                    if (st.line == LineDoubleDash)
                        for (auto [x, y] : d.odd)
                            paint(x, y, bg);
                }
            }
            for (const auto& rects : clips) {
                std::vector<Rectangle> r = rects;
                ASSERT_EQ(SetClipRects(g, 0, 0, static_cast<int>(r.size()), r.data(), Unsorted),
                          Success);
                ValidateGC(&p->drawable, g);
                Clear(p);
                std::vector<Arc> copy = arcs;
                miZeroPolyArc(&p->drawable, g, static_cast<int>(copy.size()), copy.data());
                int wrong = 0;
                for (int y = 0; y < 64; y++)
                    for (int x = 0; x < 64; x++) {
                        bool in = false;
                        for (const Rectangle& c : rects)
                            in = in ||
                                 (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height);
                        const auto it = want.find({x, y});
                        const CARD32 expect = in && it != want.end() ? it->second : 0;
                        wrong += PixelAt(p, x, y) != expect;
                    }
                EXPECT_EQ(wrong, 0) << "depth " << depth << " style " << s << " clip " << rects[0].x
                                    << "," << rects[0].y;
            }
            s++;
        }
    }
}

// Points of an arc beyond what a coordinate holds are outside every
// drawable; they never come back onto the canvas.
TEST_F(MiZeroArcDash, FarPointsDoNotWrapOntoTheCanvas) {
    Arc far = {30000, -60, 65535, 65535, 0, 23040};
    for (Point p : ArcPoints(far))
        EXPECT_TRUE(p.x >= 30000 || p.x == SHRT_MAX) << p.x << "," << p.y;
    EXPECT_TRUE(Draw(gc, {far}).empty());
    EXPECT_TRUE(Draw(Dashed({2, 2}, 0, LineDoubleDash), {far}).empty());
}

} // namespace
