// Wide dashed lines: dash pieces in the foreground and background, the
// dash position carried across segments, caps and joins only on dashes
// that are drawn.
#include <set>

#include "render/miwideline.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelMap = std::map<std::pair<int, int>, CARD32>;

PixelMap Pixels(Pixmap* p) {
    PixelMap m;
    for (auto pt : Lit(p))
        m[pt] = PixelAt(p, pt.first, pt.second);
    return m;
}

class MiWideDash : public DrawFixture {
  protected:
    GC* Dash(int width, unsigned style, unsigned cap, std::vector<CARD8> dashes = {4, 4},
             int offset = 0, int alu = GXcopy, unsigned fill = FillSolid) {
        GC* g = NewGC(&canvas->drawable,
                      GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                          GCCapStyle | GCJoinStyle | GCFillStyle,
                      {static_cast<CARD32>(alu), 1, 2, static_cast<CARD32>(width), style, cap,
                       JoinRound, fill});
        EXPECT_EQ(SetDashes(g, static_cast<unsigned>(offset), static_cast<unsigned>(dashes.size()),
                            dashes.data()),
                  Success);
        ValidateGC(&canvas->drawable, g);
        return g;
    }
    PixelMap Draw(GC* g, std::vector<Point> pts) {
        Clear(canvas);
        miWideDash(&canvas->drawable, g, 0, static_cast<int>(pts.size()), pts.data());
        return Pixels(canvas);
    }
};

TEST_F(MiWideDash, DoubleDashesAlternateColours) {
    PixelMap m = Draw(Dash(1, LineDoubleDash, CapButt), {{0, 0}, {16, 0}});
    PixelMap expect;
    for (int x = 0; x < 16; x++)
        expect[{x, 0}] = (x / 4) % 2 ? 2 : 1;
    EXPECT_EQ(m, expect);
    // Under xor each pixel changes once.
    m = Draw(Dash(1, LineDoubleDash, CapButt, {4, 4}, 0, GXxor), {{0, 0}, {16, 0}});
    EXPECT_EQ(m, expect);
    // On-off dashes leave the odd dashes alone.
    m = Draw(Dash(1, LineOnOffDash, CapButt), {{0, 0}, {16, 0}});
    for (auto it = expect.begin(); it != expect.end();)
        it = it->second == 2 ? expect.erase(it) : std::next(it);
    EXPECT_EQ(m, expect);
}

TEST_F(MiWideDash, DashPositionCarriesAcrossSegments) {
    for (unsigned style : {LineOnOffDash, LineDoubleDash})
        for (int w : {1, 3, 6}) {
            GC* g = Dash(w, style, CapButt, {10, 3});
            PixelMap one = Draw(g, {{10, 20}, {40, 20}});
            PixelMap two = Draw(g, {{10, 20}, {15, 20}, {28, 20}, {40, 20}});
            EXPECT_EQ(two, one) << style << " " << w;
        }
    // The dash offset moves the pattern along.
    PixelMap shifted = Draw(Dash(1, LineOnOffDash, CapButt, {4, 4}, 2), {{0, 0}, {16, 0}});
    EXPECT_TRUE(shifted.count({0, 0}) && shifted.count({1, 0}) && !shifted.count({2, 0}));
}

// Each drawn dash of a round-capped on-off line is that dash drawn alone
// as a solid round-capped line: the caps sit at the dash's own ends, also
// for the dashes far from the start.
TEST_F(MiWideDash, RoundCapsSitAtTheEndsOfEachDash) {
    struct Case {
        Point from, to;
        std::vector<CARD8> dashes;
        int width;
    };
    const std::vector<Case> cases = {
        {{4, 10}, {60, 10}, {4, 8}, 5},
        {{58, 30}, {3, 30}, {3, 6}, 4},
        {{20, 2}, {20, 61}, {5, 7}, 6},
        {{40, 60}, {40, 5}, {2, 9}, 3},
    };
    for (const Case& c : cases) {
        PixelMap dashed = Draw(Dash(c.width, LineOnOffDash, CapRound, c.dashes), {c.from, c.to});
        GC* solid = Dash(c.width, LineSolid, CapRound);
        const int dx = (c.to.x > c.from.x) - (c.to.x < c.from.x);
        const int dy = (c.to.y > c.from.y) - (c.to.y < c.from.y);
        const int length = std::abs(c.to.x - c.from.x) + std::abs(c.to.y - c.from.y);
        Clear(canvas);
        for (int s = 0, i = 0; s < length; s += c.dashes[i], i ^= 1) {
            if (i) continue;
            const int e = std::min(length, s + c.dashes[0]);
            Point piece[2] = {
                {static_cast<INT16>(c.from.x + dx * s), static_cast<INT16>(c.from.y + dy * s)},
                {static_cast<INT16>(c.from.x + dx * e), static_cast<INT16>(c.from.y + dy * e)}};
            miWideLine(&canvas->drawable, solid, 0, 2, piece);
        }
        EXPECT_EQ(dashed, Pixels(canvas)) << c.from.x << "," << c.from.y;
    }
}

TEST_F(MiWideDash, TiledDoubleDashIsASolidLine) {
    GC* d = Dash(5, LineDoubleDash, CapRound, {3, 2}, 0, GXcopy, FillTiled);
    std::vector<Point> path = {{5, 5}, {50, 20}, {10, 50}};
    PixelMap dashed = Draw(d, path);
    Clear(canvas);
    miWideLine(&canvas->drawable, d, 0, 3, path.data());
    EXPECT_EQ(dashed, Pixels(canvas));
    EXPECT_FALSE(dashed.empty());
}

TEST_F(MiWideDash, OnePointTakesTheDashAtTheOffset) {
    EXPECT_FALSE(Draw(Dash(9, LineOnOffDash, CapRound, {4, 4}, 1), {{30, 30}}).empty());
    EXPECT_TRUE(Draw(Dash(9, LineOnOffDash, CapRound, {4, 4}, 5), {{30, 30}}).empty());
    PixelMap odd = Draw(Dash(9, LineDoubleDash, CapRound, {4, 4}, 5), {{30, 30}});
    ASSERT_FALSE(odd.empty());
    for (auto& [p, v] : odd)
        EXPECT_EQ(v, 2u);
    PixelMap sq = Draw(Dash(6, LineOnOffDash, CapProjecting), {{30, 30}});
    EXPECT_EQ(sq.size(), 36u);
    EXPECT_TRUE(sq.count({27, 27}) && sq.count({32, 32}));
    EXPECT_TRUE(Draw(Dash(6, LineOnOffDash, CapButt), {{30, 30}}).empty());
}

TEST_F(MiWideDash, ClosedPathEndingOffCapsItsStart) {
    // Perimeter 160 with dashes of 30 on, 20 off: the path ends in an off
    // dash while its start is on.
    GC* g = Dash(6, LineOnOffDash, CapProjecting, {30, 20});
    PixelMap m = Draw(g, {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}});
    // The projecting cap reaches back past the start point.
    EXPECT_TRUE(m.count({8, 10}));
    EXPECT_TRUE(m.count({10, 10}));
}

TEST_F(MiWideDash, XorTouchesEachPixelOnce) {
    std::vector<Point> path = {{5, 5}, {58, 12}, {20, 58}, {50, 40}, {5, 30}};
    for (unsigned style : {LineOnOffDash, LineDoubleDash})
        for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
            PixelMap copy = Draw(Dash(7, style, cap, {9, 5, 3, 5}), path);
            PixelMap x = Draw(Dash(7, style, cap, {9, 5, 3, 5}, 0, GXxor), path);
            EXPECT_EQ(x, copy) << style << " " << cap;
        }
}

// Single segments whose pieces go straight to the drawable: under every
// raster function and plane mask each pixel the line covers changes once,
// with its dash's colour, over any background.  The colours are taken from
// the same line drawn with copy at depth 8.  (Projecting on-off dashes
// overlap where the gaps are shorter than the line is wide.)
TEST_F(MiWideDash, EachRasterFunctionChangesEachPixelOnce) {
    struct Colours {
        CARD32 fg, bg, planes;
    };
    const std::vector<Colours> colours = {{1, 2, 0xff},
                                          {0xff, 0, 0xff},    // the background may change nothing
                                          {0x0f, 0xf0, 0x0f}, // nor under the plane mask
                                          {0, 0x5a, 0xf0},
                                          {0xa5, 0x3c, 0x66}};
    const std::vector<std::vector<Point>> lines = {
        {{3, 5}, {60, 41}}, {{58, 3}, {9, 60}}, {{-900, -600}, {90, 61}}, {{32, 2}, {33, 62}}};
    Pixmap* ref = NewPixmap(64, 64, 8);
    for (int depth : {8, 1}) {
        Pixmap* p = NewPixmap(64, 64, depth);
        const CARD32 all = depth == 1 ? 1 : 0xff;
        auto background = [&](int x, int y) { return static_cast<CARD32>(x * 37 + y * 11) & all; };
        for (unsigned style : {LineOnOffDash, LineDoubleDash})
            for (unsigned cap : {CapButt, CapProjecting})
                for (const auto& line : lines) {
                    if (style == LineOnOffDash && cap == CapProjecting) continue;
                    auto gc = [&](Drawable* d, int alu, const Colours& c) {
                        GC* g =
                            NewGC(d,
                                  GCFunction | GCPlaneMask | GCForeground | GCBackground |
                                      GCLineWidth | GCLineStyle | GCCapStyle,
                                  {static_cast<CARD32>(alu), c.planes, c.fg, c.bg, 5, style, cap});
                        const CARD8 dashes[] = {5, 3, 2, 3};
                        EXPECT_EQ(SetDashes(g, 1, 4, dashes), Success);
                        ValidateGC(d, g);
                        return g;
                    };
                    std::vector<Point> pts = line;
                    Clear(ref);
                    miWideDash(&ref->drawable, gc(&ref->drawable, GXcopy, {1, 2, 0xff}), 0, 2,
                               pts.data());
                    PixelMap dashOf = Pixels(ref);
                    ASSERT_FALSE(dashOf.empty());
                    for (int alu = 0; alu < 16; alu++)
                        for (const Colours& c : colours) {
                            for (int y = 0; y < 64; y++)
                                for (int x = 0; x < 64; x++)
                                    SetPixel(p, x, y, background(x, y));
                            miWideDash(&p->drawable, gc(&p->drawable, alu, c), 0, 2, pts.data());
                            int wrong = 0;
                            for (int y = 0; y < 64; y++)
                                for (int x = 0; x < 64; x++) {
                                    const CARD32 old = background(x, y), pm = c.planes & all;
                                    auto it = dashOf.find({x, y});
                                    CARD32 want = old;
                                    if (it != dashOf.end()) {
                                        const CARD32 src = it->second == 1 ? c.fg : c.bg;
                                        want = (old & ~pm) | (Rop(alu, src, old) & pm);
                                    }
                                    wrong += PixelAt(p, x, y) != (want & all);
                                }
                            EXPECT_EQ(wrong, 0)
                                << "depth " << depth << " style " << style << " cap " << cap
                                << " alu " << alu << " fg " << c.fg << " bg " << c.bg << " planes "
                                << c.planes << " from " << line[0].x << "," << line[0].y;
                        }
                }
    }
}

TEST_F(MiWideDash, ExtremeWidthsEnd) {
    GC* g = Dash(3000, LineDoubleDash, CapRound, {200, 100}, 0, GXxor);
    Draw(g, {{-300, -200}, {400, 300}, {0, 5}});
    GC* h = Dash(2, LineOnOffDash, CapRound, {1});
    Draw(h, {{-32768, 5}, {32767, 6}});
}

// Drawing through a clip: the part of the figure the clip shows is the
// part of the whole figure drawn without any clip, pixel for pixel, and
// nothing else changes.  The figures run far past the canvas and through
// the clip at many dash phases, so the pieces that cannot be seen are
// skipped and the dash position must still come out right.
class MiClippedFigure : public MiWideDash {
  protected:
    static constexpr int Side = 96;
    struct Figure {
        int width;
        unsigned style, cap, join;
        std::vector<CARD8> dashes;
        int alu;
        std::vector<Point> path;
    };
    GC* Make(const Figure& f, int offset) {
        GC* g = NewGC(target,
                      GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                          GCCapStyle | GCJoinStyle,
                      {static_cast<CARD32>(f.alu), 1, 2, static_cast<CARD32>(f.width), f.style,
                       f.cap, f.join});
        EXPECT_EQ(SetDashes(g, static_cast<unsigned>(offset),
                            static_cast<unsigned>(f.dashes.size()), f.dashes.data()),
                  Success);
        ValidateGC(target, g);
        return g;
    }
    void Polyline(GC* g, std::vector<Point> pts) {
        (g->lineStyle == LineSolid ? miWideLine : miWideDash)(
            target, g, 0, static_cast<int>(pts.size()), pts.data());
    }
    // The whole figure, drawn with no clip for the drawing code to see (the
    // colour changes of the pieces must not validate one back).
    PixelMap Unclipped(GC* g, const std::vector<Point>& pts) {
        Clear(store);
        FbGCPrivate* priv = miGetGCPrivate(g);
        Region* saved = priv->pCompositeClip;
        GCFuncs* funcs = g->funcs;
        GCFuncs keepClip = *funcs;
        keepClip.ValidateGC = [](GC*, Mask, Drawable*) {};
        g->funcs = &keepClip;
        priv->pCompositeClip = nullptr;
        Polyline(g, pts);
        priv->pCompositeClip = saved;
        g->funcs = funcs;
        return Pixels(store);
    }
    PixelMap Clipped(GC* g, const std::vector<Point>& pts, Rectangle r) {
        Clear(store);
        EXPECT_EQ(SetClipRects(g, 0, 0, 1, &r, Unsorted), Success);
        ValidateGC(target, g);
        Polyline(g, pts);
        return Pixels(store);
    }
    // The pixels under the clip rectangle (drawable coordinates).
    PixelMap Inside(const PixelMap& m, Rectangle r) const {
        PixelMap out;
        const int x = r.x + originX, y = r.y + originY;
        for (auto& [pt, v] : m)
            if (pt.first >= x && pt.first < x + r.width && pt.second >= y &&
                pt.second < y + r.height)
                out[pt] = v;
        return out;
    }
    void Check(const std::vector<Figure>& figures, const std::vector<Rectangle>& clips) {
        int i = 0;
        for (const Figure& f : figures) {
            for (int offset : {0, 1, 3, 6}) {
                GC* g = Make(f, offset);
                PixelMap whole = Unclipped(g, f.path);
                for (Rectangle r : clips) {
                    spanCalls.clear();
                    PixelMap seen = Clipped(g, f.path, r);
                    EXPECT_EQ(seen, Inside(whole, r))
                        << "figure " << i << " offset " << offset << " clip " << r.x << "," << r.y
                        << " " << r.width << "x" << r.height;
                }
            }
            i++;
        }
    }
    void SetUp() override {
        MiWideDash::SetUp();
        store = NewPixmap(Side, Side, 8);
        target = &store->drawable;
        testOps.Polylines = miWideDash;
    }
    Pixmap* store = nullptr;
    Drawable* target = nullptr;
    int originX = 0, originY = 0;
};

TEST_F(MiClippedFigure, ClipShowsThePartOfTheWholeFigure) {
    const std::vector<Figure> figures = {
        // Along the axes, starting far before the canvas: whole turns of the
        // pattern are skipped.
        {3,
         LineDoubleDash,
         CapButt,
         JoinMiter,
         {4, 4},
         GXequiv,
         {{-4000, 20}, {4000, 20}, {4000, 70}, {-3000, 70}}},
        {5,
         LineOnOffDash,
         CapProjecting,
         JoinMiter,
         {7, 3, 2, 5},
         GXcopy,
         {{30, -5000}, {30, 5000}}},
        {4, LineDoubleDash, CapRound, JoinRound, {9, 4}, GXxor, {{5000, 40}, {-5000, 40}}},
        {2, LineOnOffDash, CapButt, JoinBevel, {1, 2}, GXxor, {{50, 4000}, {50, -4000}}},
        // A rectangle with two sides far outside.
        {3,
         LineDoubleDash,
         CapButt,
         JoinMiter,
         {4, 4},
         GXequiv,
         {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {0, 0}}},
        // Slanted, through the canvas and beyond it both ways.
        {3, LineDoubleDash, CapButt, JoinMiter, {5, 3}, GXxor, {{-3000, -2000}, {3000, 2000}}},
        {6,
         LineOnOffDash,
         CapProjecting,
         JoinMiter,
         {6, 6},
         GXcopy,
         {{-1000, 3000}, {60, 10}, {3000, 200}}},
        {1, LineDoubleDash, CapButt, JoinMiter, {3, 1}, GXxor, {{-2000, -1700}, {90, 80}}},
        // On-off round caps are placed near the start of their segment.
        {5, LineOnOffDash, CapRound, JoinRound, {4, 8}, GXcopy, {{10, 30}, {2000, 30}}},
        {5, LineOnOffDash, CapRound, JoinMiter, {4, 8}, GXxor, {{-2000, 30}, {40, 60}}},
        // Wider than the canvas.
        {150, LineDoubleDash, CapButt, JoinMiter, {40, 20}, GXxor, {{-3000, 48}, {3000, 48}}},
        // Solid wide lines: bodies, joins and caps far outside and across.
        {3,
         LineSolid,
         CapButt,
         JoinMiter,
         {4},
         GXxor,
         {{0, 0}, {32767, 5}, {0, 10}, {-32768, 15}, {40, 90}, {-5, 32767}}},
        {7,
         LineSolid,
         CapRound,
         JoinRound,
         {4},
         GXxor,
         {{-3000, -2000}, {50, 40}, {3000, -20}, {20, 3000}, {-100, 50}}},
        {4,
         LineSolid,
         CapProjecting,
         JoinBevel,
         {4},
         GXcopy,
         {{-32768, 32767}, {32767, -32768}, {10, 90}}},
        {1, LineSolid, CapRound, JoinRound, {4}, GXxor, {{90, -4000}, {5, 60}, {4000, 61}}},
    };
    const std::vector<Rectangle> clips = {{0, 0, Side, Side}, {10, 10, 17, 23}, {33, 18, 5, 60},
                                          {47, 0, 3, Side},   {0, 69, Side, 3}, {61, 37, 31, 11}};
    Check(figures, clips);
    // The same on a window away from the screen's origin, whose spans are
    // in screen coordinates.
    pScreen->devPrivate = store;
    BareWindow w(pScreen, 7, 5, 80, 80);
    target = &w.win.drawable;
    originX = 7;
    originY = 5;
    Check(figures, {{0, 0, 80, 80}, {9, 12, 21, 19}, {40, 0, 4, 80}, {0, 64, 80, 5}});
    target = &store->drawable;
}

// Slanted dashed lines that start thousands of dashes before the canvas:
// the dashes that cannot be seen are skipped in whole turns, and the corners
// must come out as the dash loop leaves them, to the last bit.  Directions
// of whole lengths (3, 4, 5) with dashes of fives put the corners on exact
// pixel edges, and about 3000 along the line a corner's last bit still
// reaches its side's constant: there a bit off moves a pixel.
TEST_F(MiClippedFigure, SlantedDashesSkipExactly) {
    struct Path {
        int width;
        std::vector<CARD8> dashes;
        std::vector<Point> points;
    };
    const std::vector<Path> paths = {
        {5, {5}, {{-2352, -1752}, {2448, 1848}}},
        {5, {10, 5}, {{2444, -1756}, {-2356, 1844}}},
        {10, {5, 15, 10}, {{-1752, -2352}, {1848, 2448}}},
        {5, {15, 5}, {{1752, -2352}, {-1848, 2448}}},
        // The same directions with dashes whose steps round: the corners
        // drift off the exact edges by the loop's own rounding.
        {5, {1, 1, 3}, {{-2352, -1752}, {2448, 1848}}},
        {10, {1, 2, 2}, {{2444, -1756}, {-2356, 1844}}},
        {5, {1, 2, 2}, {{-1752, -2352}, {1848, 2448}}},
        {5, {3, 1, 1}, {{1752, -2352}, {-1848, 2448}}},
        {3, {4, 4}, {{-2500, -1700}, {2600, 1900}}},
        {8, {7, 2, 3}, {{5000, -3100}, {-20, 90}}},
        {1, {1}, {{40, -3000}, {60, 3000}}},
        {4, {6, 3, 2}, {{-4000, 10}, {50, 50}, {3000, 2300}}},
        {6, {9, 4}, {{90, 4000}, {-3, -3000}, {-30, 30}}},
        {2, {3, 1}, {{-3017, 2999}, {47, 50}, {3091, -3013}}},
    };
    const int alus[] = {GXxor, GXequiv, GXcopy, GXinvert};
    std::vector<Figure> figures;
    int n = 0;
    for (const Path& p : paths)
        for (unsigned style : {LineOnOffDash, LineDoubleDash})
            for (unsigned cap : {CapButt, CapRound, CapProjecting})
                figures.push_back(
                    {p.width, style, cap, JoinRound, p.dashes, alus[n++ % 4], p.points});
    // Clips along the lines' way through the canvas.
    const std::vector<Rectangle> clips = {
        {0, 0, Side, Side}, {12, 14, 17, 9}, {41, 40, 9, 11}, {60, 50, 30, 40}, {0, 69, Side, 3}};
    for (int depth : {8, 1}) {
        store = NewPixmap(Side, Side, depth);
        target = &store->drawable;
        Check(figures, clips);
    }
}

// Polylines of many points, wandering over the canvas, going to and fro
// across it and past it, coming back to their start: where the raster
// function lets the last piece over a pixel decide it, they are drawn from
// the last step back and the steps that add nothing are left out, and the
// clip must still show just the part of the whole line.
TEST_F(MiClippedFigure, LongPolylinesShowThePartOfTheWholeLine) {
    auto wander = [](int n, int period, int sx, int sy, int step, int off) {
        std::vector<Point> pts;
        for (int i = 0; i < n; i++) {
            const int k = i % period;
            pts.push_back({static_cast<INT16>((k * sx) % step + off),
                           static_cast<INT16>((k * sy) % step + off)});
        }
        return pts;
    };
    auto across = [](int n, int far, int period) {
        std::vector<Point> pts;
        for (int i = 0; i < n; i++)
            pts.push_back({static_cast<INT16>(i % 2 ? -far : Side + far),
                           static_cast<INT16>((i % period) * 7 % 90 + 3)});
        return pts;
    };
    std::vector<Point> closed = wander(30, 30, 37, 23, 90, 2);
    closed.push_back(closed.front());
    std::vector<Point> repeats = wander(40, 13, 11, 29, 80, 5);
    for (size_t i = 3; i < repeats.size(); i += 4)
        repeats[i] = repeats[i - 1];
    struct Path {
        int width;
        std::vector<CARD8> dashes;
        std::vector<Point> points;
    };
    const std::vector<Path> paths = {
        {3, {4, 4}, wander(72, 16, 7, 3, 16, 40)}, // one period again and again
        {20, {4, 4}, wander(40, 16, 7, 3, 16, 40)},
        {4, {5, 3, 2}, wander(50, 50, 37, 53, 88, 4)}, // no step twice
        {5, {6, 6}, across(48, 3000, 16)},
        {2, {3, 1}, across(30, 20, 30)},
        {8, {9, 4}, closed},
        {7, {2, 5}, repeats},
        {1, {3, 2}, wander(40, 17, 13, 5, 60, 10)},
    };
    const int alus[] = {GXcopy, GXxor, GXequiv, GXor, GXcopyInverted, GXand};
    const unsigned joins[] = {JoinMiter, JoinRound, JoinBevel};
    std::vector<Figure> figures;
    int n = 0;
    for (const Path& p : paths)
        for (unsigned style : {LineOnOffDash, LineDoubleDash})
            for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
                figures.push_back(
                    {p.width, style, cap, joins[n % 3], p.dashes, alus[n % 6], p.points});
                n++;
            }
    const std::vector<Rectangle> clips = {
        {0, 0, Side, Side}, {30, 30, 36, 36}, {40, 40, 16, 16}, {0, 50, Side, 9}};
    for (int depth : {8, 1}) {
        store = NewPixmap(Side, Side, depth);
        target = &store->drawable;
        Check(figures, clips);
    }
}

// One segment at a time, as PolySegment hands them over, with the GC,
// the clip and the drawable changing one thing at a time between them: a
// segment drawn again shows what it showed the first time, and what the
// same segment shows given relative to its start (drawn afresh).
TEST_F(MiClippedFigure, LoneSegmentsDrawnAgainShowTheSame) {
    struct Variant {
        int width;
        unsigned style, cap;
        std::vector<CARD8> dashes;
        int offset, alu;
        CARD32 fg, bg;
        Rectangle clip;
    };
    const Rectangle all = {0, 0, Side, Side}, part = {20, 25, 30, 21};
    const std::vector<Variant> variants = {
        {3, LineDoubleDash, CapButt, {4, 4}, 0, GXxor, 1, 2, all},
        {3, LineDoubleDash, CapButt, {4, 4}, 1, GXxor, 1, 2, all},
        {3, LineDoubleDash, CapButt, {4, 3}, 1, GXxor, 1, 2, all},
        {4, LineDoubleDash, CapButt, {4, 3}, 1, GXxor, 1, 2, all},
        {4, LineDoubleDash, CapProjecting, {4, 3}, 1, GXxor, 1, 2, all},
        {4, LineDoubleDash, CapProjecting, {4, 3}, 1, GXxor, 1, 0, all}, // a background of no
                                                                         // change
        {4, LineDoubleDash, CapProjecting, {4, 3}, 1, GXcopy, 1, 0, all},
        {4, LineOnOffDash, CapProjecting, {4, 3}, 1, GXcopy, 1, 0, all},
        {4, LineOnOffDash, CapProjecting, {4, 3}, 1, GXcopy, 1, 0, part},
        {5, LineOnOffDash, CapButt, {2, 1, 3}, 2, GXor, 3, 1, part},
        {3, LineSolid, CapButt, {4}, 0, GXxor, 1, 2, all},
        {4, LineSolid, CapButt, {4}, 0, GXxor, 1, 2, all},
        {4, LineSolid, CapProjecting, {4}, 0, GXxor, 1, 2, all},
        {4, LineSolid, CapProjecting, {4}, 0, GXxor, 1, 2, part},
        {4, LineSolid, CapNotLast, {4}, 0, GXcopy, 5, 2, part},
    };
    const std::vector<std::vector<Point>> segments = {
        {{-3000, -2000}, {3000, 2000}}, {{10, 80}, {70, 3}}, {{-50, 40}, {140, 45}}};
    auto draw = [&](const Variant& v, std::vector<Point> pts, int mode) {
        GC* g = NewGC(
            target,
            GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle,
            {static_cast<CARD32>(v.alu), v.fg, v.bg, static_cast<CARD32>(v.width), v.style, v.cap});
        EXPECT_EQ(SetDashes(g, static_cast<unsigned>(v.offset),
                            static_cast<unsigned>(v.dashes.size()), v.dashes.data()),
                  Success);
        Rectangle r = v.clip;
        EXPECT_EQ(SetClipRects(g, 0, 0, 1, &r, Unsorted), Success);
        ValidateGC(target, g);
        Clear(store);
        if (mode == 1) {
            pts[1].x = static_cast<INT16>(pts[1].x - pts[0].x);
            pts[1].y = static_cast<INT16>(pts[1].y - pts[0].y);
        }
        (v.style == LineSolid ? miWideLine : miWideDash)(target, g, mode, 2, pts.data());
        return Pixels(store);
    };
    auto check = [&] {
        for (int pass = 0; pass < 2; pass++)
            for (const auto& seg : segments)
                for (size_t i = 0; i < variants.size(); i++) {
                    const PixelMap once = draw(variants[i], seg, 0);
                    const PixelMap again = draw(variants[i], seg, 0);
                    const PixelMap afresh = draw(variants[i], seg, 1);
                    EXPECT_FALSE(afresh.empty()) << "variant " << i;
                    EXPECT_EQ(once, afresh) << "variant " << i << " pass " << pass;
                    EXPECT_EQ(again, afresh) << "variant " << i << " pass " << pass;
                }
    };
    for (int depth : {8, 1}) {
        store = NewPixmap(Side, Side, depth);
        target = &store->drawable;
        check();
    }
    // On windows at two places of the screen: the spans move with them.
    pScreen->devPrivate = store;
    for (int at : {7, 11}) {
        BareWindow w(pScreen, at, 5, 80, 80);
        target = &w.win.drawable;
        check();
    }
    target = &store->drawable;
}

// A 16x16 bitmap under a long polyline that goes over the same few steps
// again and again: each pixel is drawn once, at the end, whatever the
// number of points.
TEST_F(MiClippedFigure, HiddenStepsOfALongPolylineDrawNothing) {
    Pixmap* bitmap = NewPixmap(16, 16, 1);
    std::vector<Point> pts;
    for (int i = 0; i < 4000; i++)
        pts.push_back({static_cast<INT16>(i * 7 % 16), static_cast<INT16>(i * 3 % 16)});
    for (int alu : {GXcopy, GXxor, GXor})
        for (unsigned style : {LineOnOffDash, LineDoubleDash})
            for (int width : {3, 20}) {
                if (alu == GXor && style == LineDoubleDash) continue;
                GC* g = NewGC(
                    &bitmap->drawable,
                    GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                        GCCapStyle,
                    {static_cast<CARD32>(alu), 1, 0, static_cast<CARD32>(width), style, CapRound});
                spanCalls.clear();
                miWideDash(&bitmap->drawable, g, 0, static_cast<int>(pts.size()), pts.data());
                long spans = 0;
                for (const SpanCall& c : spanCalls)
                    spans += static_cast<long>(c.pts.size());
                EXPECT_GT(spans, 0);
                EXPECT_LE(spans, 16 * 8)
                    << "alu " << alu << " style " << style << " width " << width;
            }
}

// The rectangle on a 16x16 bitmap: spans are made for the rows the
// clip shows, not for the whole figure.
TEST_F(MiClippedFigure, WorkFollowsWhatCanBeSeen) {
    Pixmap* bitmap = NewPixmap(16, 16, 1);
    GC* g = NewGC(&bitmap->drawable, GCFunction | GCLineWidth | GCLineStyle,
                  {GXequiv, 3, LineDoubleDash});
    testOps.Polylines = miWideDash;
    spanCalls.clear();
    Rectangle r = {0, 0, 65535, 65535};
    miPolyRectangle(&bitmap->drawable, g, 1, &r);
    long spans = 0;
    for (const SpanCall& c : spanCalls)
        for (size_t k = 0; k < c.pts.size(); k++) {
            EXPECT_GE(c.pts[k].y, 0);
            EXPECT_LT(c.pts[k].y, 16);
            spans++;
        }
    EXPECT_GT(spans, 0);
    EXPECT_LE(spans, 64);
}

// Round-capped on-off dashes far wider than the clip's box: once the box is
// covered, later pieces and segments are left out, and what a request
// shows is still the part of the whole figure under each of the clip's
// boxes, for PolySegment and PolyLine alike.
TEST_F(MiClippedFigure, HugeRoundDashesOverACoveredBoxShowTheSame) {
    const std::vector<Rectangle> clip = {{5, 5, 20, 10}, {30, 12, 15, 30}, {50, 60, 40, 20}};
    const std::vector<Point> pts = {{-300, -250}, {400, 350}, {-200, 300}, {350, -260},
                                    {48, -400},   {48, 500},  {-400, 40},  {500, 41}};
    std::vector<Segment> segs;
    for (size_t i = 0; i + 1 < pts.size(); i += 2)
        segs.push_back({pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y});
    for (int depth : {8, 1}) {
        store = NewPixmap(Side, Side, depth);
        target = &store->drawable;
        for (int alu : {GXcopy, GXxor, GXor})
            for (int width : {101, 230})
                for (bool polyline : {false, true}) {
                    GC* g = Make({width, LineOnOffDash, CapRound, JoinMiter, {4, 4}, alu, {}}, 0);
                    auto draw = [&] {
                        if (polyline)
                            Polyline(g, pts);
                        else
                            miPolySegment(target, g, static_cast<int>(segs.size()), segs.data());
                    };
                    Clear(store);
                    {
                        FbGCPrivate* priv = miGetGCPrivate(g);
                        Region* saved = priv->pCompositeClip;
                        GCFuncs* funcs = g->funcs;
                        GCFuncs keepClip = *funcs;
                        keepClip.ValidateGC = [](GC*, Mask, Drawable*) {};
                        g->funcs = &keepClip;
                        priv->pCompositeClip = nullptr;
                        draw();
                        priv->pCompositeClip = saved;
                        g->funcs = funcs;
                    }
                    const PixelMap whole = Pixels(store);
                    PixelMap want;
                    for (Rectangle r : clip)
                        for (auto& [pt, v] : Inside(whole, r))
                            want[pt] = v;
                    EXPECT_EQ(
                        SetClipRects(g, 0, 0, static_cast<int>(clip.size()), clip.data(), Unsorted),
                        Success);
                    ValidateGC(target, g);
                    Clear(store);
                    draw();
                    // Xor may take back what another line drew.
                    if (alu != GXxor) {
                        EXPECT_FALSE(want.empty()) << "depth " << depth;
                    }
                    EXPECT_EQ(Pixels(store), want)
                        << "depth " << depth << " alu " << alu << " width " << width << " polyline "
                        << polyline;
                }
    }
}

// The stall: a PolySegment of crossing lines on a 16x16 bitmap, dashes far
// wider than it with round caps.  Once its pixels are all drawn, the lines
// after the first hand nothing more to FillSpans.
TEST_F(MiClippedFigure, DashesOverACoveredBitmapDrawNoMore) {
    Pixmap* bitmap = NewPixmap(16, 16, 1);
    std::vector<Segment> segs;
    for (int i = 0; i < 16; i++)
        segs.push_back({-32000, -32000, 32000, static_cast<INT16>(32000 - i)});
    for (int alu : {GXcopy, GXor, GXset}) {
        GC* g =
            NewGC(&bitmap->drawable,
                  GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle,
                  {static_cast<CARD32>(alu), 1, 0, 36873, LineOnOffDash, CapRound});
        Rectangle all = {0, 0, 16, 16};
        EXPECT_EQ(SetClipRects(g, 0, 0, 1, &all, Unsorted), Success);
        ValidateGC(&bitmap->drawable, g);
        auto spansOf = [&](int n) {
            Clear(bitmap);
            spanCalls.clear();
            miPolySegment(&bitmap->drawable, g, n, segs.data());
            long spans = 0;
            for (const SpanCall& c : spanCalls)
                spans += static_cast<long>(c.pts.size());
            EXPECT_EQ(Lit(bitmap).size(), 256u) << "alu " << alu;
            return spans;
        };
        const long one = spansOf(1);
        EXPECT_GT(one, 0);
        EXPECT_EQ(spansOf(16), one) << "alu " << alu;
    }
}

} // namespace
