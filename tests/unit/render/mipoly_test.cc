// Filled polygons, rectangles and segments through the generic routines.
#include <cmath>
#include <set>

#include "render/mipolyspans.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

constexpr int Complex = 0, Nonconvex = 1, Convex = 2;
constexpr int Origin = 0, Previous = 1;

using PixelSet = std::set<std::pair<int, int>>;

PixelSet LitSet(Pixmap* p) {
    auto v = Lit(p);
    return PixelSet(v.begin(), v.end());
}

class MiPoly : public DrawFixture {
  protected:
    void Fill(int shape, std::vector<Point> pts, int mode = Origin) {
        miFillPolygon(&canvas->drawable, gc, shape, mode, static_cast<int>(pts.size()), pts.data());
    }
    // Pixels of a union of boxes [x1, x2) x [y1, y2), minus holes.
    static PixelSet Boxes(std::initializer_list<Box> in, std::initializer_list<Box> out = {}) {
        PixelSet s;
        for (const Box& b : in)
            for (int y = b.y1; y < b.y2; y++)
                for (int x = b.x1; x < b.x2; x++)
                    s.insert({x, y});
        for (const Box& b : out)
            for (int y = b.y1; y < b.y2; y++)
                for (int x = b.x1; x < b.x2; x++)
                    s.erase({x, y});
        return s;
    }
};

// Every edge, from every point of its stepping, lands where as many steps
// one at a time do, both by its closed form and advanced at once.
TEST(EdgeStep, ClosedFormAndAdvanceMatchTheSteps) {
    for (long dy = 1; dy <= 24; dy++)
        for (long dx = -60; dx <= 60; dx++)
            for (long from = 0; from <= dy; from++) {
                mipoly::EdgeStep start{};
                start.Init(dy, 7, 7 + dx);
                for (long i = 0; i < from; i++)
                    start.Step();
                mipoly::EdgeStep::Line line;
                ASSERT_TRUE(start.Closed(&line)) << dx << "/" << dy << " after " << from;
                mipoly::EdgeStep stepped = start;
                for (long k = 0; k <= 2 * dy + 1; k++) {
                    const long long a = line.p + line.num * k;
                    const long long floor = a / line.den - (a % line.den != 0 && a < 0 ? 1 : 0);
                    ASSERT_EQ(floor, stepped.x) << dx << "/" << dy << " after " << from << "+" << k;
                    mipoly::EdgeStep jumped = start;
                    jumped.Advance(k);
                    ASSERT_EQ(jumped.x, stepped.x) << dx << "/" << dy << " +" << k;
                    ASSERT_EQ(jumped.e, stepped.e) << dx << "/" << dy << " +" << k;
                    stepped.Step();
                }
            }
    // An error term stepping never reaches has no closed form; Advance then
    // steps.
    mipoly::EdgeStep odd{};
    odd.Init(5, 0, 3);
    odd.e = 1000;
    mipoly::EdgeStep::Line line;
    EXPECT_FALSE(odd.Closed(&line));
    mipoly::EdgeStep stepped = odd;
    for (int i = 0; i < 4; i++)
        stepped.Step();
    odd.Advance(4);
    EXPECT_EQ(odd.x, stepped.x);
    EXPECT_EQ(odd.e, stepped.e);
}

TEST_F(MiPoly, TriangleCoversRowsFromTopToBeforeBottom) {
    for (int shape : {Convex, Complex}) {
        Clear(canvas);
        Fill(shape, {{0, 0}, {10, 0}, {0, 10}});
        PixelSet want;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 10 - y; x++)
                want.insert({x, y});
        EXPECT_EQ(LitSet(canvas), want) << "shape " << shape << "\n" << Picture(canvas, 12, 12);
    }
}

TEST_F(MiPoly, ConvexFillerDrawsNothingForAShapeThatIsNotConvex) {
    // A U: the right walker climbs back up at (6, 2).
    Fill(Convex, {{0, 0}, {2, 0}, {2, 6}, {6, 6}, {6, 0}, {8, 0}, {8, 8}, {0, 8}});
    EXPECT_TRUE(LitSet(canvas).empty()) << Picture(canvas, 10, 10);
    EXPECT_TRUE(spanCalls.empty());
}

TEST_F(MiPoly, ConcaveShapeFillsTheSameWithBothRules) {
    std::vector<Point> u = {{0, 0}, {2, 0}, {2, 6}, {6, 6}, {6, 0}, {8, 0}, {8, 8}, {0, 8}};
    PixelSet want = Boxes({{0, 0, 2, 8}, {6, 0, 8, 8}, {0, 6, 8, 8}});
    for (unsigned rule : {EvenOddRule, WindingRule}) {
        Clear(canvas);
        Change(GCFillRule, {rule});
        Fill(Nonconvex, u);
        EXPECT_EQ(LitSet(canvas), want) << "rule " << rule << "\n" << Picture(canvas, 10, 10);
    }
}

TEST_F(MiPoly, SelfOverlapIsAHoleForEvenOddAndFilledForWinding) {
    // Two squares traced the same way round, joined by a bridge there and back.
    std::vector<Point> path = {{0, 0},   {30, 0},  {30, 30}, {0, 30},  {0, 0},
                               {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    Change(GCFillRule, {EvenOddRule});
    Fill(Complex, path);
    EXPECT_EQ(LitSet(canvas), Boxes({{0, 0, 30, 30}}, {{10, 10, 20, 20}}))
        << Picture(canvas, 32, 32);
    Clear(canvas);
    Change(GCFillRule, {WindingRule});
    Fill(Complex, path);
    EXPECT_EQ(LitSet(canvas), Boxes({{0, 0, 30, 30}})) << Picture(canvas, 32, 32);
}

TEST_F(MiPoly, StarCentreFollowsTheFillRule) {
    std::vector<Point> star = {{30, 2}, {42, 58}, {2, 22}, {58, 22}, {18, 58}};
    Change(GCFillRule, {EvenOddRule});
    Fill(Complex, star);
    EXPECT_EQ(PixelAt(canvas, 30, 32), 0u);
    EXPECT_EQ(PixelAt(canvas, 30, 10), 1u); // a point of the star
    Clear(canvas);
    Change(GCFillRule, {WindingRule});
    Fill(Complex, star);
    EXPECT_EQ(PixelAt(canvas, 30, 32), 1u);
    // Spans leave the general filler sorted, and never overlap within a row.
    for (const SpanCall& c : spanCalls) {
        EXPECT_TRUE(c.sorted);
        for (size_t i = 1; i < c.pts.size(); i++) {
            EXPECT_GE(c.pts[i].y, c.pts[i - 1].y);
            if (c.pts[i].y == c.pts[i - 1].y) {
                EXPECT_GE(c.pts[i].x, c.pts[i - 1].x + c.widths[i - 1]);
            }
        }
    }
}

TEST_F(MiPoly, EveryPixelOnceWithExclusiveOr) {
    // Shapes filled twice with xor vanish only if no pixel was drawn twice.
    Change(GCFunction, {static_cast<CARD32>(GXxor)});
    std::vector<std::vector<Point>> shapes = {
        {{30, 2}, {42, 58}, {2, 22}, {58, 22}, {18, 58}},
        {{5, 5}, {60, 9}, {33, 40}, {61, 62}, {1, 50}},
    };
    for (unsigned rule : {EvenOddRule, WindingRule})
        for (auto& s : shapes) {
            Change(GCFillRule, {rule});
            auto copy = s;
            Fill(Complex, copy);
            PixelSet once = LitSet(canvas);
            EXPECT_FALSE(once.empty());
            copy = s;
            Fill(Complex, copy);
            EXPECT_TRUE(LitSet(canvas).empty());
        }
}

TEST_F(MiPoly, EdgesStartingOnManyRowsFillTheirShape) {
    // A comb with 40 teeth starts edges on far more than 25 rows.
    std::vector<Point> comb;
    for (int i = 0; i < 40; i++) {
        comb.push_back({static_cast<INT16>(i), static_cast<INT16>(i + 1)});
        comb.push_back({static_cast<INT16>(i + 1), static_cast<INT16>(i + 1)});
    }
    comb.push_back({40, 0});
    comb.push_back({0, 0});
    Fill(Complex, comb);
    PixelSet want;
    for (int y = 0; y < 40; y++)
        for (int x = y; x < 40; x++)
            want.insert({x, y});
    EXPECT_EQ(LitSet(canvas), want) << Picture(canvas, 42, 42);
}

// Polygons through a clip: the general filler walks only the rows the clip
// shows, bringing edges that start above them down at once, and sorts
// edges that cross in their thousands by merging; each pixel the clip shows
// is the one the whole figure gives with no clip for the filler to see.
TEST_F(MiPoly, TheClipShowsExactlyThePartOfTheWholePolygon) {
    std::vector<std::vector<Point>> shapes;
    // A star of 1999 points whose edges all cross each other.
    std::vector<Point> star;
    for (int i = 0; i < 1999; i++) {
        const double a = 2 * M_PI * (i * 999 % 1999) / 1999.0;
        star.push_back(
            {static_cast<INT16>(48 + 40 * std::cos(a)), static_cast<INT16>(48 + 45 * std::sin(a))});
    }
    shapes.push_back(star);
    // Zigzags far past the pixmap above and below, and a fan from far up.
    std::vector<Point> zigzag, fan;
    for (int i = 0; i < 300; i++) {
        zigzag.push_back({static_cast<INT16>(i % 97), -30000});
        zigzag.push_back({static_cast<INT16>((i * 37) % 96), 31000});
        fan.push_back({static_cast<INT16>(-500 + i * 7), static_cast<INT16>(-20000 + (i % 3) * 9)});
        fan.push_back({static_cast<INT16>(i % 96), static_cast<INT16>(10 + i % 70)});
    }
    shapes.push_back(zigzag);
    shapes.push_back(fan);
    shapes.push_back({{30, 2}, {42, 58}, {2, 22}, {58, 22}, {18, 58}});
    const std::vector<Rectangle> clips = {
        {0, 0, 96, 96}, {10, 10, 17, 23}, {45, 18, 5, 60}, {0, 40, 96, 3}, {61, 95, 31, 1}};
    Pixmap* big = NewPixmap(96, 96, 8);
    int i = 0;
    for (const auto& shape : shapes) {
        for (unsigned rule : {EvenOddRule, WindingRule}) {
            GC* g = NewGC(&big->drawable, GCForeground | GCFillRule, {1, rule});
            ValidateGC(&big->drawable, g);
            auto fill = [&] {
                Clear(big);
                std::vector<Point> pts = shape;
                miFillPolygon(&big->drawable, g, Complex, Origin, static_cast<int>(pts.size()),
                              pts.data());
                return LitSet(big);
            };
            const PixelSet whole = WithoutClip(g, fill);
            EXPECT_FALSE(whole.empty()) << "shape " << i;
            for (Rectangle r : clips) {
                ASSERT_EQ(SetClipRects(g, 0, 0, 1, &r, Unsorted), Success);
                ValidateGC(&big->drawable, g);
                PixelSet want;
                for (auto pt : whole)
                    if (pt.first >= r.x && pt.first < r.x + r.width && pt.second >= r.y &&
                        pt.second < r.y + r.height)
                        want.insert(pt);
                EXPECT_EQ(fill(), want) << "shape " << i << " rule " << rule << " clip " << r.x
                                        << "," << r.y << " " << r.width << "x" << r.height;
            }
        }
        i++;
    }
}

// Edges that lie on each other step alike and are kept as one: traced to
// and fro they cancel, traced twice the same way they count twice.  At
// depth 1 and 8, with copy and xor, both rules and through a clip, each
// polygon fills what its plain equivalent does, every pixel once.
TEST_F(MiPoly, EdgesTracedAgainFillAsTheRuleSays) {
    const std::vector<Point> star = {{30, 2}, {42, 58}, {2, 22}, {58, 22}, {18, 58}};
    std::vector<Point> twice = star;
    twice.insert(twice.end(), star.begin(), star.end());
    std::vector<Point> spur;
    for (int i = 0; i < 50; i++)
        spur.push_back(star[i % 2]);
    spur.insert(spur.end(), star.begin() + 2, star.end());
    std::vector<Point> far;
    for (int i = 0; i < 40; i++)
        far.push_back(i % 2 ? Point{30000, 30000} : Point{-30000, -30000});
    far.push_back({5, 60});
    const std::vector<Point> triangle = {{-30000, -30000}, {30000, 30000}, {5, 60}};
    struct Case {
        const char* what;
        const std::vector<Point>& shape;
        const std::vector<Point>& evenOdd; // the plain equivalents; empty for nothing
        const std::vector<Point>& winding;
    };
    const std::vector<Point> none;
    const Case cases[] = {{"traced twice", twice, none, star},
                          {"spur to and fro", spur, star, star},
                          {"far to and fro", far, triangle, triangle}};
    const Rectangle clip = {10, 12, 30, 25};
    for (int depth : {1, 8}) {
        Pixmap* p = NewPixmap(64, 64, depth);
        for (const Case& c : cases)
            for (unsigned rule : {EvenOddRule, WindingRule})
                for (unsigned alu : {GXcopy, GXxor})
                    for (bool clipped : {false, true}) {
                        GC* g = NewGC(&p->drawable, GCFunction | GCForeground | GCFillRule,
                                      {alu, 1, rule});
                        if (clipped) {
                            Rectangle r = clip;
                            ASSERT_EQ(SetClipRects(g, 0, 0, 1, &r, Unsorted), Success);
                            ValidateGC(&p->drawable, g);
                        }
                        auto fill = [&](const std::vector<Point>& shape) {
                            Clear(p);
                            std::vector<Point> pts = shape;
                            if (!pts.empty())
                                miFillPolygon(&p->drawable, g, Complex, Origin,
                                              static_cast<int>(pts.size()), pts.data());
                            return LitSet(p);
                        };
                        const PixelSet want = fill(rule == EvenOddRule ? c.evenOdd : c.winding);
                        EXPECT_EQ(fill(c.shape), want)
                            << c.what << " depth " << depth << " rule " << rule << " alu " << alu
                            << " clipped " << clipped;
                        for (auto [x, y] : want)
                            ASSERT_EQ(PixelAt(p, x, y), 1u) << c.what;
                    }
    }
}

TEST_F(MiPoly, PreviousModeWithTranslationMakesPointsAbsolute) {
    Pixmap* screen = ScreenPixmap(64, 64);
    BareWindow w(pScreen, 20, 10, 30, 30);
    GC* g = NewGC(&w.win.drawable, GCForeground, {5});
    std::vector<Point> pts = {{2, 3}, {4, 0}, {0, 4}, {-4, 0}};
    miFillPolygon(&w.win.drawable, g, Convex, Previous, 4, pts.data());
    EXPECT_EQ(pts[0].x, 22);
    EXPECT_EQ(pts[1].x, 26);
    EXPECT_EQ(pts[2].y, 17);
    EXPECT_EQ(pts[3].x, 22);
    EXPECT_EQ(LitSet(screen), Boxes({{22, 13, 26, 17}}));
}

TEST_F(MiPoly, CoordinatesBeyondSixteenBitsDoNotWrap) {
    // The window's origin takes the right edge past 32767; in 16 bits it
    // would wrap to the far left and turn the shape inside out.
    Pixmap* screen = ScreenPixmap(64, 64);
    BareWindow w(pScreen, 20, 0, 40, 40);
    GC* g = NewGC(&w.win.drawable, GCForeground, {1});
    for (int shape : {Convex, Complex}) {
        Clear(screen);
        std::vector<Point> pts = {{-20, 0}, {32760, 0}, {32760, 10}, {-20, 10}};
        miFillPolygon(&w.win.drawable, g, shape, Origin, 4, pts.data());
        EXPECT_EQ(LitSet(screen), Boxes({{20, 0, 60, 10}})) << "shape " << shape;
    }
    // Previous mode: a walk out past 32767 and back.
    std::vector<Point> pts = {{0, 0}, {30000, 0}, {30000, 0}, {0, 10}, {-30000, 0}, {-30000, 0}};
    Fill(Nonconvex, pts, Previous);
    EXPECT_EQ(LitSet(canvas), Boxes({{0, 0, 64, 10}})) << Picture(canvas, 64, 12);
}

TEST_F(MiPoly, FloatingPointConvexFill) {
    PolyVertex square[4] = {{0.5, 0.5}, {10.5, 0.5}, {10.5, 5.5}, {0.5, 5.5}};
    miFillSppPoly(&canvas->drawable, gc, 4, square, 3, 2, 0.0, 0.0);
    // Rows ceil(0.5) .. ceil(5.5 - 1), columns ceil(0.5) .. ceil(10.5) - 1,
    // moved by (3, 2).
    EXPECT_EQ(LitSet(canvas), Boxes({{4, 3, 14, 8}})) << Picture(canvas, 16, 10);
    Clear(canvas);
    PolyVertex tri[3] = {{0, 0}, {8, 8}, {0, 8}};
    miFillSppPoly(&canvas->drawable, gc, 3, tri, 0, 0, 0.0, 0.0);
    PixelSet want;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < y; x++)
            want.insert({x, y});
    EXPECT_EQ(LitSet(canvas), want) << Picture(canvas, 10, 10);
}

TEST_F(MiPoly, WideMiterRectangleIsFourFills) {
    Change(GCLineWidth, {3});
    Rectangle r = {5, 5, 10, 10};
    miPolyRectangle(&canvas->drawable, gc, 1, &r);
    ASSERT_EQ(fillRectCalls.size(), 1u);
    auto& f = fillRectCalls[0];
    ASSERT_EQ(f.size(), 4u);
    Rectangle want[4] = {{4, 4, 13, 3}, {4, 7, 3, 7}, {14, 7, 3, 7}, {4, 14, 13, 3}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(f[i].x, want[i].x) << i;
        EXPECT_EQ(f[i].y, want[i].y) << i;
        EXPECT_EQ(f[i].width, want[i].width) << i;
        EXPECT_EQ(f[i].height, want[i].height) << i;
    }
    EXPECT_EQ(LitSet(canvas), Boxes({{4, 4, 17, 17}}, {{7, 7, 14, 14}}));
}

TEST_F(MiPoly, NarrowWideRectanglesDrawEachPixelOnce) {
    // With xor, a pixel drawn twice would come out clear.
    Change(GCFunction | GCLineWidth, {static_cast<CARD32>(GXxor), 4});
    struct Case {
        Rectangle r;
        Box covered;
    } cases[] = {
        {{10, 10, 1, 20}, {8, 8, 13, 32}}, // narrower than half the line
        {{10, 10, 3, 20}, {8, 8, 15, 32}}, // between half and the whole line
        {{10, 10, 20, 2}, {8, 8, 32, 14}},
        {{10, 10, 0, 20}, {8, 10, 12, 30}}, // zero width keeps y and height
    };
    for (auto& c : cases) {
        Clear(canvas);
        Rectangle r = c.r;
        miPolyRectangle(&canvas->drawable, gc, 1, &r);
        EXPECT_EQ(LitSet(canvas), Boxes({c.covered})) << Picture(canvas, 40, 40);
    }
}

TEST_F(MiPoly, ThinOrDashedRectanglesAreClosedPolylines) {
    Rectangle r = {2, 3, 4, 5};
    miPolyRectangle(&canvas->drawable, gc, 1, &r);
    Change(GCLineWidth | GCLineStyle, {5, LineOnOffDash});
    miPolyRectangle(&canvas->drawable, gc, 1, &r);
    ASSERT_EQ(polylineCalls.size(), 2u);
    for (auto& pl : polylineCalls) {
        ASSERT_EQ(pl.size(), 5u);
        EXPECT_EQ(pl[0].x, 2);
        EXPECT_EQ(pl[2].x, 6);
        EXPECT_EQ(pl[2].y, 8);
        EXPECT_EQ(pl[4].y, 3);
    }
    EXPECT_TRUE(fillRectCalls.empty());
    // The thin outline: every pixel of the border once, the corner closed.
    EXPECT_EQ(LitSet(canvas), Boxes({{2, 3, 7, 9}}, {{3, 4, 6, 8}}));
}

TEST_F(MiPoly, FillRectOneSpanCallPerRectangle) {
    Rectangle rs[3] = {{1, 2, 3, 4}, {10, 10, 5, 0}, {-2, -2, 4, 3}};
    miPolyFillRect(&canvas->drawable, gc, 3, rs);
    ASSERT_EQ(spanCalls.size(), 3u);
    EXPECT_EQ(spanCalls[0].pts.size(), 4u);
    EXPECT_EQ(spanCalls[1].pts.size(), 0u); // zero height: a call with no spans
    EXPECT_TRUE(spanCalls[0].sorted);
    EXPECT_EQ(LitSet(canvas), Boxes({{1, 2, 4, 6}, {0, 0, 2, 1}}));
}

TEST_F(MiPoly, SegmentsAreTwoPointPolylines) {
    Segment s[2] = {{1, 1, 5, 1}, {7, 2, 7, 6}};
    miPolySegment(&canvas->drawable, gc, 2, s);
    ASSERT_EQ(polylineCalls.size(), 2u);
    EXPECT_EQ(LitSet(canvas), Boxes({{1, 1, 6, 2}, {7, 2, 8, 7}}));
}

} // namespace
