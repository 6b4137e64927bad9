// Wide solid lines: segment bodies against the exact covered area, caps
// and joins of each style, closed paths, dots, and raster functions that
// must touch each pixel once.
#include <array>
#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "render/miwideline.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelSet = std::set<std::pair<int, int>>;

PixelSet LitSet(Pixmap* p) {
    PixelSet s;
    for (auto pt : Lit(p))
        s.insert(pt);
    return s;
}

// A point as one span, so that width-1 joins reach the pixels.
void SpanPoint(Drawable* pDraw, GC* pGC, int, int n, Point* pts) {
    for (int i = 0; i < n; i++) {
        int w = 1;
        pGC->ops->FillSpans(pDraw, pGC, 1, &pts[i], &w, TRUE);
    }
}

class MiWideLine : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        testOps.PolyPoint = SpanPoint;
        big = NewPixmap(256, 256, 8);
    }
    GC* Line(Pixmap* p, int width, unsigned cap, unsigned join, int alu = GXcopy) {
        return NewGC(&p->drawable,
                     GCFunction | GCForeground | GCLineWidth | GCCapStyle | GCJoinStyle,
                     {static_cast<CARD32>(alu), 1, static_cast<CARD32>(width), cap, join});
    }
    PixelSet Draw(Pixmap* p, GC* g, std::vector<Point> pts, int mode = 0) {
        Clear(p);
        miWideLine(&p->drawable, g, mode, static_cast<int>(pts.size()), pts.data());
        return LitSet(p);
    }
    Pixmap* big = nullptr;
};

PixelSet Rect(int x1, int y1, int x2, int y2) {
    PixelSet s;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            s.insert({x, y});
    return s;
}

TEST_F(MiWideLine, HorizontalCapsFillTheirRectangles) {
    EXPECT_EQ(Draw(canvas, Line(canvas, 10, CapButt, JoinMiter), {{10, 10}, {50, 10}}),
              Rect(10, 5, 49, 14));
    EXPECT_EQ(Draw(canvas, Line(canvas, 10, CapProjecting, JoinMiter), {{10, 10}, {50, 10}}),
              Rect(5, 5, 54, 14));
    // Drawn the other way the same pixels.
    EXPECT_EQ(Draw(canvas, Line(canvas, 10, CapButt, JoinMiter), {{50, 10}, {10, 10}}),
              Rect(10, 5, 49, 14));
    EXPECT_EQ(Draw(canvas, Line(canvas, 7, CapButt, JoinMiter), {{20, 5}, {20, 40}}),
              Rect(17, 5, 23, 39));
}

// A sloped body covers the pixels whose centres lie inside the rectangle
// around the segment, and none clearly outside it.
TEST_F(MiWideLine, SlopedBodyCoversItsRectangle) {
    struct Case {
        int x1, y1, x2, y2, w;
        unsigned cap;
    };
    const Case cases[] = {{20, 30, 200, 90, 9, CapButt},
                          {200, 20, 30, 180, 14, CapButt},
                          {40, 200, 60, 20, 5, CapProjecting},
                          {30, 40, 210, 41, 20, CapButt},
                          {128, 128, 131, 60, 31, CapProjecting}};
    for (const Case& c : cases) {
        PixelSet got = Draw(big, Line(big, c.w, c.cap, JoinMiter),
                            {{static_cast<INT16>(c.x1), static_cast<INT16>(c.y1)},
                             {static_cast<INT16>(c.x2), static_cast<INT16>(c.y2)}});
        double dx = c.x2 - c.x1, dy = c.y2 - c.y1, L = std::hypot(dx, dy);
        double ext = c.cap == CapProjecting ? c.w / 2.0 : 0.0;
        int inside = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                double px = x - c.x1, py = y - c.y1;
                double along = (px * dx + py * dy) / L, across = (px * dy - py * dx) / L;
                bool in = along > -ext + 0.01 && along < L + ext - 0.01 &&
                          std::fabs(across) < c.w / 2.0 - 0.01;
                bool out = along < -ext - 1.01 || along > L + ext + 1.01 ||
                           std::fabs(across) > c.w / 2.0 + 1.01;
                bool lit = got.count({x, y}) != 0;
                if (in) {
                    EXPECT_TRUE(lit) << x << "," << y << " case " << c.x1 << "," << c.y1;
                    inside++;
                }
                if (out) {
                    EXPECT_FALSE(lit) << x << "," << y << " case " << c.x1 << "," << c.y1;
                }
            }
        EXPECT_GT(inside, 0);
    }
}

TEST_F(MiWideLine, RightAngleJoins) {
    // Horizontal body y 40..59 up to x 39, vertical body x 30..49 from y 5.
    std::vector<Point> corner = {{5, 50}, {40, 50}, {40, 5}};
    PixelSet miter = Draw(canvas, Line(canvas, 20, CapButt, JoinMiter), corner);
    PixelSet bevel = Draw(canvas, Line(canvas, 20, CapButt, JoinBevel), corner);
    PixelSet round = Draw(canvas, Line(canvas, 20, CapButt, JoinRound), corner);
    PixelSet outer = Rect(40, 50, 49, 59);
    PixelSet expect = Rect(5, 40, 39, 59);
    PixelSet vert = Rect(30, 5, 49, 49);
    expect.insert(vert.begin(), vert.end());
    PixelSet miterExpect = expect;
    miterExpect.insert(outer.begin(), outer.end());
    EXPECT_EQ(miter, miterExpect) << Picture(canvas, 64, 64);
    // The bevel cuts the square along its diagonal, the round join rounds it.
    auto inOuter = [&](const PixelSet& s) {
        int n = 0;
        for (auto p : outer)
            n += s.count(p) ? 1 : 0;
        return n;
    };
    EXPECT_GT(inOuter(bevel), 40);
    EXPECT_LT(inOuter(bevel), 60);
    EXPECT_GT(inOuter(round), inOuter(bevel));
    EXPECT_LT(inOuter(round), 100);
    for (const PixelSet* s : {&bevel, &round})
        for (auto p : *s)
            EXPECT_TRUE(miterExpect.count(p) || s == &round) << p.first << "," << p.second;
}

// Two segments meeting at a sharp angle: a miter below the limit, a bevel
// above it.
TEST_F(MiWideLine, MiterLimitBevelsSharpJoins) {
    for (double deg : {10.0, 12.0}) {
        double a = deg * M_PI / 180.0;
        Point apex = {30, 128};
        Point p0 = {230, 128};
        Point p2 = {static_cast<INT16>(30 + std::lround(200 * std::cos(a))),
                    static_cast<INT16>(128 + std::lround(200 * std::sin(a)))};
        PixelSet miter = Draw(big, Line(big, 20, CapButt, JoinMiter), {p0, apex, p2});
        PixelSet bevel = Draw(big, Line(big, 20, CapButt, JoinBevel), {p0, apex, p2});
        if (deg < 11)
            EXPECT_EQ(miter, bevel) << deg;
        else
            EXPECT_GT(miter.size(), bevel.size() + 100) << deg;
        for (auto p : bevel)
            EXPECT_TRUE(miter.count(p)) << deg;
    }
}

TEST_F(MiWideLine, ClosedPathJoinsAllCornersWithoutCaps) {
    std::vector<Point> square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}};
    PixelSet butt = Draw(canvas, Line(canvas, 6, CapButt, JoinMiter), square);
    PixelSet proj = Draw(canvas, Line(canvas, 6, CapProjecting, JoinMiter), square);
    PixelSet round = Draw(canvas, Line(canvas, 6, CapRound, JoinMiter), square);
    PixelSet expect = Rect(7, 7, 52, 52);
    for (auto p : Rect(13, 13, 46, 46))
        expect.erase(p);
    EXPECT_EQ(butt, expect) << Picture(canvas, 64, 64);
    EXPECT_EQ(proj, expect);
    EXPECT_EQ(round, expect);
    // In previous mode the same path.
    std::vector<Point> rel = {{10, 10}, {40, 0}, {0, 40}, {-40, 0}, {0, -40}};
    EXPECT_EQ(Draw(canvas, Line(canvas, 6, CapButt, JoinMiter), rel, 1), expect);
}

TEST_F(MiWideLine, XorTouchesEachPixelOnce) {
    std::vector<Point> path = {{10, 10}, {200, 40}, {60, 200}, {220, 220}, {30, 120}, {40, 30}};
    for (unsigned join : {JoinMiter, JoinRound, JoinBevel})
        for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
            PixelSet copy = Draw(big, Line(big, 17, cap, join), path);
            PixelSet x = Draw(big, Line(big, 17, cap, join, GXxor), path);
            EXPECT_EQ(x, copy) << join << " " << cap;
            for (auto [px, py] : x)
                ASSERT_EQ(PixelAt(big, px, py), 1u);
        }
}

// Lines through a clip, in both raster function kinds and at depth 1 and 8:
// segments wholly out of sight build only their faces, a polyline going to
// and fro over the same segment sets it up once, a piece the span group
// holds already is left out, and pieces and joins on rows it holds whole
// are not built; each pixel the clip shows is the one the whole line gives
// with no clip for the line code to see.
TEST_F(MiWideLine, TheClipShowsExactlyThePartOfTheWholeLine) {
    std::vector<std::vector<Point>> paths;
    std::vector<Point> diagonal, straight;
    for (int i = 0; i < 40; i++)
        diagonal.push_back(i % 2 ? Point{120, 100} : Point{20, 20});
    diagonal.push_back({30, 200});
    for (int i = 0; i < 10; i++)
        straight.push_back(i % 2 ? Point{200, 50} : Point{10, 50});
    for (int i = 0; i < 10; i++)
        straight.push_back(i % 2 ? Point{200, 180} : Point{200, 60});
    paths.push_back(diagonal);
    paths.push_back(straight);
    paths.push_back({{40, 40}, {3000, 60}, {3000, 3000}, {60, 200}, {-2000, 100}, {100, 120}});
    // Wandering over a few rows of the narrow clip until they are all drawn.
    std::vector<Point> wander;
    for (int i = 0; i < 300; i++)
        wander.push_back(
            {static_cast<INT16>(90 + i * 7 % 26), static_cast<INT16>(40 + i * 5 % 31)});
    paths.push_back(wander);
    const std::vector<Rectangle> clips = {{50, 30, 40, 40}, {0, 45, 256, 10}, {100, 0, 5, 256}};
    for (int depth : {1, 8}) {
        Pixmap* p = NewPixmap(256, 256, depth);
        for (size_t path = 0; path < paths.size(); path++)
            for (int width : {3, 12})
                for (unsigned join : {JoinMiter, JoinRound, JoinBevel})
                    for (unsigned cap : {CapButt, CapRound, CapProjecting})
                        for (int alu : {GXcopy, GXxor}) {
                            GC* g = Line(p, width, cap, join, alu);
                            const PixelSet whole =
                                WithoutClip(g, [&] { return Draw(p, g, paths[path]); });
                            for (Rectangle r : clips) {
                                ASSERT_EQ(SetClipRects(g, 0, 0, 1, &r, Unsorted), Success);
                                ValidateGC(&p->drawable, g);
                                PixelSet want;
                                for (auto pt : whole)
                                    if (pt.first >= r.x && pt.first < r.x + r.width &&
                                        pt.second >= r.y && pt.second < r.y + r.height)
                                        want.insert(pt);
                                EXPECT_EQ(Draw(p, g, paths[path]), want)
                                    << "depth " << depth << " path " << path << " width " << width
                                    << " join " << join << " cap " << cap << " alu " << alu
                                    << " clip " << r.x << "," << r.y;
                                for (auto [px, py] : want)
                                    ASSERT_EQ(PixelAt(p, px, py), 1u);
                            }
                        }
    }
}

// Takes down the disk rows of round caps and joins as they are handed out.
class DiskRows final : public WideLineOut {
  public:
    explicit DiskRows(const SpanBounds& b) : WideLineOut(false, b) {}
    void OnePoint(int, int) override {}
    void Rect(int, int, int, int) override {}
    void Poly(int, int, PolyEdge*, PolyEdge*, int, int) override {}
    bool DiskBegin(int) override { return true; }
    void DiskRow(long x1, long x2, long y, bool) override { rows.push_back({x1, x2, y}); }
    void DiskEnd() override {}
    std::vector<std::array<long, 3>> rows;
};

// The disks of huge round caps and joins against a 16-row target walk only
// its rows, and hand out there just what the whole disks have on them.
TEST_F(MiWideLine, HugeDisksWalkOnlyTheRowsTheTargetHas) {
    const SpanBounds everything = {LONG_MIN / 4, LONG_MIN / 4, LONG_MAX / 4, LONG_MAX / 4};
    const SpanBounds target = {0, 0, 15, 15};
    const std::vector<std::vector<Point>> paths = {{{8, 8}, {20000, 9}},
                                                   {{-20000, -3000}, {8, 8}, {9, 30000}},
                                                   {{-30000, 7}, {5, -20000}, {30000, 20}},
                                                   {{7, 7}}};
    struct Style {
        unsigned cap, join;
    };
    // Cut disks for caps, cut disks for joins, whole disks for both.
    const Style styles[] = {{CapRound, JoinMiter}, {CapButt, JoinRound}, {CapRound, JoinRound}};
    Pixmap* p = NewPixmap(16, 16, 1);
    size_t seen = 0;
    for (int width : {36873, 65535, 4000})
        for (const Style& st : styles)
            for (size_t path = 0; path < paths.size(); path++) {
                GC* g = Line(p, width, st.cap, st.join);
                std::vector<Point> pts = paths[path];
                DiskRows whole(everything), part(target);
                miWideLineTo(whole, &p->drawable, g, 0, static_cast<int>(pts.size()), pts.data());
                pts = paths[path];
                miWideLineTo(part, &p->drawable, g, 0, static_cast<int>(pts.size()), pts.data());
                // Rows that reach the target's columns are those drawn.
                auto shown = [&](const std::vector<std::array<long, 3>>& rows) {
                    std::vector<std::array<long, 3>> v;
                    for (const auto& r : rows)
                        if (r[2] >= target.y1 && r[2] <= target.y2 && r[1] >= target.x1 &&
                            r[0] <= target.x2)
                            v.push_back(r);
                    return v;
                };
                for (const auto& r : part.rows)
                    ASSERT_TRUE(r[2] >= target.y1 && r[2] <= target.y2)
                        << "row " << r[2] << " width " << width << " path " << path;
                const auto want = shown(whole.rows);
                EXPECT_EQ(shown(part.rows), want) << "width " << width << " cap " << st.cap
                                                  << " join " << st.join << " path " << path;
                seen += want.size();
            }
    EXPECT_GT(seen, 0u);
}

TEST_F(MiWideLine, DotsTakeTheCapShape) {
    std::vector<Point> dot = {{30, 30}, {30, 30}, {30, 30}};
    EXPECT_TRUE(Draw(canvas, Line(canvas, 10, CapButt, JoinMiter), dot).empty());
    EXPECT_EQ(Draw(canvas, Line(canvas, 10, CapProjecting, JoinMiter), dot), Rect(25, 25, 34, 34));
    PixelSet disk = Draw(canvas, Line(canvas, 11, CapRound, JoinMiter), dot);
    // A disk of diameter 11 around the point: symmetric, 11 rows and columns.
    std::set<int> rows, cols;
    for (auto [x, y] : disk) {
        EXPECT_TRUE(disk.count({60 - x, y}) && disk.count({x, 60 - y})) << x << "," << y;
        rows.insert(y);
        cols.insert(x);
        EXPECT_LE((x - 30) * (x - 30) + (y - 30) * (y - 30), 6 * 6);
    }
    EXPECT_EQ(rows.size(), 11u);
    EXPECT_EQ(cols.size(), 11u);
    EXPECT_NEAR(static_cast<double>(disk.size()), M_PI * 5.5 * 5.5, 12.0);
    // A single point is a dot too.
    EXPECT_EQ(Draw(canvas, Line(canvas, 10, CapProjecting, JoinMiter), {{30, 30}}),
              Rect(25, 25, 34, 34));
}

TEST_F(MiWideLine, RoundCapsAddHalfDisks) {
    PixelSet butt = Draw(canvas, Line(canvas, 10, CapButt, JoinMiter), {{20, 30}, {40, 30}});
    PixelSet round = Draw(canvas, Line(canvas, 10, CapRound, JoinMiter), {{20, 30}, {40, 30}});
    for (auto p : butt)
        EXPECT_TRUE(round.count(p));
    for (auto [x, y] : round) {
        EXPECT_GE(x, 15);
        EXPECT_LE(x, 45);
    }
    EXPECT_TRUE(round.count({16, 30}) && round.count({44, 30}));
}

TEST_F(MiWideLine, WidthOneJoinsOnlyWhereDirectionReverses) {
    GC* g = Line(canvas, 1, CapButt, JoinBevel);
    PixelSet a = Draw(canvas, g, {{10, 10}, {20, 15}});
    PixelSet b = Draw(canvas, g, {{20, 15}, {30, 10}});
    a.insert(b.begin(), b.end());
    EXPECT_EQ(Draw(canvas, g, {{10, 10}, {20, 15}, {30, 10}}), a);
    PixelSet c = Draw(canvas, g, {{10, 10}, {30, 15}});
    PixelSet d = Draw(canvas, g, {{30, 15}, {10, 20}});
    c.insert(d.begin(), d.end());
    PixelSet both = Draw(canvas, g, {{10, 10}, {30, 15}, {10, 20}});
    EXPECT_TRUE(both.count({30, 15}));
    for (auto p : c)
        EXPECT_TRUE(both.count(p));
    EXPECT_LE(both.size(), c.size() + 1);
}

// Widths and coordinates at the protocol's limits draw what fits and end.
TEST_F(MiWideLine, ExtremeWidthsAndCoordinatesEnd) {
    for (unsigned cap : {CapButt, CapRound, CapProjecting})
        for (unsigned join : {JoinMiter, JoinRound, JoinBevel}) {
            GC* g = Line(canvas, 65535, cap, join, GXxor);
            Draw(canvas, g, {{-32768, -32768}, {32767, 32767}, {-32768, 32767}, {10, 10}});
            GC* h = Line(canvas, 3, cap, join);
            Draw(canvas, h, {{-32768, 5}, {32767, 6}, {-32768, 7}});
        }
    GC* g = Line(canvas, 65535, CapRound, JoinRound);
    PixelSet all = Draw(canvas, g, {{30, 30}, {31, 30}});
    EXPECT_EQ(all.size(), 64u * 64u);
}

} // namespace
