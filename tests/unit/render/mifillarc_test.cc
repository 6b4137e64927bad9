// Filled arcs: exact spans of small circles, the integer and floating
// walkers agreeing, slices of both arc modes cut where their angles say.
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "render/mifillarc.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelSet = std::set<std::pair<int, int>>;

// Lit's points go into a set so that two pictures compare equal whatever order the points came in,
// and so that the tests can look up a single pixel with count().
PixelSet LitSet(Pixmap* p) {
    PixelSet s;
    for (auto pt : Lit(p))
        s.insert(pt);
    return s;
}

// Adds to the base fixture's canvas and gc a 256 by 256 pixmap of depth 8 with a pie-slice GC, for
// arcs too big for the canvas. The base SetUp runs first because NewPixmap and NewGC come from it.
class MiFillArc : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        big = NewPixmap(256, 256, 8);
        bigGC = ArcGC(big, ArcPieSlice);
    }
    // Draws one arc on a cleared pixmap. spanCalls is emptied as well, so whatever it holds
    // afterwards comes from this arc alone. The arc is taken by value, which gives miPolyFillArc a
    // local copy to point at.
    PixelSet Fill(Pixmap* p, GC* g, Arc a) {
        Clear(p);
        spanCalls.clear();
        miPolyFillArc(&p->drawable, g, 1, &a);
        return LitSet(p);
    }
    // The values follow the order of the mask bits, lowest first: function, foreground, arc mode.
    // Foreground 1 is a value that a depth 1 pixmap can hold too.
    GC* ArcGC(Pixmap* p, unsigned mode, int alu = GXcopy) {
        return NewGC(&p->drawable, GCFunction | GCForeground | GCArcMode,
                     {static_cast<CARD32>(alu), 1, mode});
    }
    Pixmap* big = nullptr;
    GC* bigGC = nullptr;
};

TEST_F(MiFillArc, SmallCirclesGiveTheirSpans) {
    Fill(canvas, gc, {0, 0, 10, 10, 0, FULLCIRCLE});
    ASSERT_EQ(spanCalls.size(), 1u);
    // Each entry is x, y, width. Rows come from the outside inwards, top before bottom, and the y
    // values of a pair add up to 10, as in 1 and 9 or 4 and 6. The one-pixel tip at row 0 has no
    // partner at row 10, and the middle row 5 comes once, which makes ten spans.
    const int expect[][3] = {{5, 0, 1}, {2, 1, 6}, {2, 9, 6}, {1, 2, 8}, {1, 8, 8},
                             {1, 3, 9}, {1, 7, 9}, {1, 4, 9}, {1, 6, 9}, {0, 5, 10}};
    ASSERT_EQ(spanCalls[0].pts.size(), 10u);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(spanCalls[0].pts[i].x, expect[i][0]) << i;
        EXPECT_EQ(spanCalls[0].pts[i].y, expect[i][1]) << i;
        EXPECT_EQ(spanCalls[0].widths[i], expect[i][2]) << i;
    }
    // The y values run 0, 1, 9, 2, 8 and so on, so the spans must not be announced as sorted.
    EXPECT_FALSE(spanCalls[0].sorted);
    PixelSet c11 = Fill(canvas, gc, {0, 0, 11, 11, 0, FULLCIRCLE});
    // The starting bounds lie outside the 64 by 64 canvas, so the first lit pixel replaces them,
    // and an empty result fails all four checks.
    int minx = 99, maxx = -1, miny = 99, maxy = -1;
    for (auto [x, y] : c11) {
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    EXPECT_EQ(minx, 1);
    EXPECT_EQ(maxx, 10);
    EXPECT_EQ(miny, 1);
    EXPECT_EQ(maxy, 10);
}

TEST_F(MiFillArc, EmptyArcsDrawNothing) {
    // In turn: no sweep, no width, no height, and a one-pixel-wide arc of odd height, which draws
    // nothing even with a full sweep.
    for (Arc a : {Arc{5, 5, 20, 20, 0, 0}, Arc{5, 5, 0, 20, 0, FULLCIRCLE},
                  Arc{5, 5, 20, 0, 0, FULLCIRCLE}, Arc{5, 5, 1, 7, 0, FULLCIRCLE}}) {
        EXPECT_TRUE(Fill(canvas, gc, a).empty());
        // An empty picture could still come from spans of no width or spans clipped away, so this
        // asks that no span call was made at all.
        EXPECT_TRUE(spanCalls.empty());
    }
}

TEST_F(MiFillArc, FullEllipsesAnyStartAndNoRepeatedPixel) {
    // With xor a pixel painted twice goes back to 0, so an equal set under this GC proves that no
    // pixel is filled more than once.
    GC* x = ArcGC(big, ArcPieSlice, GXxor);
    for (Arc a : {Arc{3, 4, 200, 120, 0, FULLCIRCLE}, Arc{10, 10, 101, 101, 0, FULLCIRCLE},
                  Arc{10, 10, 100, 37, 0, FULLCIRCLE}, Arc{10, 10, 1, 8, 0, FULLCIRCLE}}) {
        PixelSet full = Fill(big, bigGC, a);
        Arc b = a;
        b.angle1 = 1234;
        // A sweep beyond a full turn, in either direction, must count as the whole ellipse, and
        // then the start angle must not matter.
        b.angle2 = -FULLCIRCLE - 5;
        EXPECT_EQ(Fill(big, bigGC, b), full);
        EXPECT_EQ(Fill(big, x, a), full);
        // Inside the ellipse with a margin every pixel centre is filled.
        double cx = a.x + a.width / 2.0, cy = a.y + a.height / 2.0;
        double rx = a.width / 2.0, ry = a.height / 2.0;
        for (int py = 0; py < 256; py++)
            for (int px = 0; px < 256; px++) {
                double u = (px + 0.5 - cx) / rx, v = (py + 0.5 - cy) / ry;
                // d is the squared distance from the centre in units of the radii, so 1 is the
                // outline. Between 0.9 and 1.1 nothing is checked: for the height of 37 the inner
                // limit leaves about 18.5 * 0.05, or one pixel. The 1 by 8 arc has rx 0.5 and gets
                // only the set comparisons above.
                double d = u * u + v * v;
                if (d < 0.9 && rx > 2) {
                    EXPECT_TRUE(full.count({px, py})) << px << "," << py;
                }
                if (d > 1.1 && rx > 2) {
                    EXPECT_FALSE(full.count({px, py})) << px << "," << py;
                }
            }
    }
}

TEST_F(MiFillArc, IntegerAndFloatingWalkersAgree) {
    // The sizes cover both sides even, both odd, and one of each, since the centre falls
    // differently on the pixel grid in each case.
    for (Arc a : {Arc{2, 3, 250, 130, 0, FULLCIRCLE}, Arc{0, 0, 77, 201, 0, FULLCIRCLE},
                  Arc{1, 1, 64, 63, 0, FULLCIRCLE}}) {
        Clear(big);
        // The two walkers are called directly, because miPolyFillArc would pick one of them by the
        // arc's size.
        miFillEllipseI(&big->drawable, bigGC, &a);
        PixelSet i = LitSet(big);
        Clear(big);
        miFillEllipseD(&big->drawable, bigGC, &a);
        EXPECT_EQ(LitSet(big), i);
        Arc s = a;
        s.angle1 = 2000;
        s.angle2 = 9000;
        Clear(big);
        miFillArcSliceI(&big->drawable, bigGC, &s);
        i = LitSet(big);
        Clear(big);
        miFillArcSliceD(&big->drawable, bigGC, &s);
        EXPECT_EQ(LitSet(big), i);
    }
    // Arcs too large for integer terms still fill the rows they cover.
    Arc wide = {-372, 0, 1000, 500, 0, FULLCIRCLE};
    // The ellipse is centred at x = -372 + 500 = 128 and y = 250, so the pixmap shows part of its
    // upper half. The points tried are the centre, one close under the top, and one at the
    // pixmap's left edge.
    PixelSet f = Fill(big, bigGC, wide);
    EXPECT_TRUE(f.count({128, 250}) && f.count({128, 1}) && f.count({0, 250}));
}

// Pixels of a slice lie within its angles (by the ellipse's own angle),
// and pixels well inside those angles are filled.
TEST_F(MiFillArc, PieSlicesFollowTheirAngles) {
    GC* pie = ArcGC(big, ArcPieSlice);
    struct Case {
        // Start and sweep in 64ths of a degree, so 11520 is half a turn. A negative sweep runs
        // clockwise.
        int a1, a2;
    };
    // The cases include sweeps that pass through angle 0, such as 150 degrees plus 335, and sweeps
    // above and below half a turn.
    const Case cases[] = {{0, 11520},         {0, -11520},          {150 * 64, 335 * 64},
                          {30 * 64, 60 * 64}, {200 * 64, 100 * 64}, {45 * 64, -200 * 64},
                          {90 * 64, 90 * 64}};
    for (const Case& c : cases) {
        Arc a = {20, 30, 200, 160, static_cast<INT16>(c.a1), static_cast<INT16>(c.a2)};
        PixelSet got = Fill(big, pie, a);
        // A clockwise sweep is turned into the same range counted upwards: 45 degrees with sweep
        // -200 becomes lo = -155 degrees and ext = 200 degrees.
        double lo = c.a2 < 0 ? c.a1 + c.a2 : c.a1, ext = std::abs(c.a2);
        double cx = 120, cy = 110, rx = 100, ry = 80;
        for (int py = 0; py < 256; py++)
            for (int px = 0; px < 256; px++) {
                // v is negated because rows grow downwards while angles grow counterclockwise.
                double u = (px + 0.5 - cx) / rx, v = -(py + 0.5 - cy) / ry;
                double d = u * u + v * v;
                double deg = std::atan2(v, u) * 180 / M_PI * 64;
                // The angle counted from lo, brought into 0 to 23040. Four turns are added first
                // because fmod keeps the sign of its argument. For start 0 and sweep -11520,
                // straight up is 5760, so rel = 5760 + 11520 = 17280, past ext, and the pixel is
                // outside.
                double rel = std::fmod(deg - lo + 4 * 23040, 23040.0);
                // An allowance of 2.5 pixels turned into an angle at the pixel's distance, using
                // the shorter radius 80. Halfway out this is 2.5 / 40 radians, about 229 units. It
                // grows towards the centre, where the angle of a pixel says little, and the tiny
                // addend prevents a division by zero.
                double margin = 64 * 180 / M_PI * 2.5 / (std::sqrt(d) * 80 + 1e-9);
                bool in = d < 0.9 && rel > margin && rel < ext - margin;
                // Angles just before lo wrap round to just under 23040, so the margin is needed at
                // that end too. Pixels that are neither in nor out may be lit or not.
                bool out = d > 1.1 || (rel > ext + margin && rel < 23040 - margin);
                bool lit = got.count({px, py}) != 0;
                if (in) {
                    EXPECT_TRUE(lit) << px << "," << py << " " << c.a1 << "/" << c.a2;
                }
                if (out) {
                    EXPECT_FALSE(lit) << px << "," << py << " " << c.a1 << "/" << c.a2;
                }
            }
    }
    // The upper half from 0 fills only rows above the centre and the
    // lower half only rows below it.
    for (auto [x, y] : Fill(big, pie, {20, 30, 200, 160, 0, 11520}))
        EXPECT_LT(y, 110);
    // The centre row 110 belongs to the lower half, hence GE here against LT above: the two halves
    // share no row.
    for (auto [x, y] : Fill(big, pie, {20, 30, 200, 160, 0, -11520}))
        EXPECT_GE(y, 110);
}

TEST_F(MiFillArc, ChordsCutAlongTheirLine) {
    GC* chord = ArcGC(big, ArcChord);
    // The chord of a half turn is the diameter itself, so this must stay above the centre row just
    // as the pie slice does.
    PixelSet upper = Fill(big, chord, {20, 30, 200, 160, 0, 11520});
    ASSERT_FALSE(upper.empty());
    for (auto [x, y] : upper)
        EXPECT_LT(y, 110);
    const int cases[][2] = {
        {30 * 64, 100 * 64}, {200 * 64, 120 * 64}, {10 * 64, -80 * 64}, {90 * 64, 180 * 64}};
    for (auto& c : cases) {
        Arc a = {20, 30, 200, 160, static_cast<INT16>(c[0]), static_cast<INT16>(c[1])};
        PixelSet got = Fill(big, chord, a);
        // The sum is taken in int, so start plus sweep may pass a full turn without trouble for
        // cos and sin.
        double t1 = a.angle1 * M_PI / 11520, t2 = (a.angle1 + a.angle2) * M_PI / 11520;
        double x1 = 120 + 100 * std::cos(t1), y1 = 110 - 80 * std::sin(t1);
        double x2 = 120 + 100 * std::cos(t2), y2 = 110 - 80 * std::sin(t2);
        double len = std::hypot(x2 - x1, y2 - y1);
        // The filled side is the one away from the arc's middle angle's opposite.
        double tm = (t1 + t2) / 2, mx = 120 + 100 * std::cos(tm), my = 110 - 80 * std::sin(tm);
        // Signed distance in pixels from the line through both end points: the cross product
        // divided by the chord's length. The sign tells the side.
        auto side = [&](double px, double py) {
            return ((x2 - x1) * (py - y1) - (y2 - y1) * (px - x1)) / len;
        };
        // The arc's middle point lies on the filled side, so its sign turns s positive there. For
        // 90 degrees plus 180 the chord is the line x = 120 and the middle point is (20, 110),
        // giving side = 160 * 100 / 160 = 100 and want = 1.
        double want = side(mx, my) > 0 ? 1 : -1;
        for (int py = 0; py < 256; py++)
            for (int px = 0; px < 256; px++) {
                double u = (px + 0.5 - 120) / 100, v = (py + 0.5 - 110) / 80;
                double d = u * u + v * v, s = side(px + 0.5, py + 0.5) * want;
                bool lit = got.count({px, py}) != 0;
                if (d < 0.9 && s > 1.5) {
                    EXPECT_TRUE(lit) << px << "," << py << " " << c[0];
                }
                // Either reason alone is enough to be outside, while a lit pixel must meet both
                // conditions above. The 1.5 pixels on each side of the chord leave room for
                // rounding.
                if (d > 1.1 || s < -1.5) {
                    EXPECT_FALSE(lit) << px << "," << py << " " << c[0];
                }
            }
    }
}

// Arcs at the coordinate limits draw what fits and end.
TEST_F(MiFillArc, LargeArcsEnd) {
    // The loop below expects nothing of the picture. It passes by coming to an end at extreme
    // positions, sizes, starts and sweeps.
    GC* pie = ArcGC(canvas, ArcPieSlice);
    for (Arc a : {Arc{-32768, -32768, 65535, 65535, 0, FULLCIRCLE},
                  Arc{-32768, -32768, 65535, 65535, 100, -32768},
                  Arc{-30000, -100, 65535, 3000, 32767, 32767},
                  Arc{32767, 32767, 65535, 65535, 0, FULLCIRCLE}})
        Fill(canvas, pie, a);
    PixelSet all = Fill(canvas, pie, {-32768, -32768, 65535, 65535, 0, FULLCIRCLE});
    // The circle is centred at -32768 + 32767.5 = -0.5 on both axes, so the whole canvas lies deep
    // inside it and every pixel must be lit.
    EXPECT_EQ(all.size(), 64u * 64u);
}

// The walks one row at a time, one x step at a time: what the walkers that
// pass hidden rows and many x steps at once must give on the lines shown.
struct Span3 {
    // Both ends are inclusive: a span of width 1 has x1 == x2, and x2 < x1 stands for an empty
    // one, which is still recorded and compared.
    long x1, x2, y;
    // The defaulted comparison also supplies ==, which the comparisons of span vectors below rely
    // on.
    auto operator<=>(const Span3&) const = default;
};
// Stands in as the output object of the walk templates, which report through Add. It keeps every
// span in the order handed over, so the comparisons cover order and repeats as well as coverage.
struct Record {
    std::vector<Span3> spans;
    void Add(long x1, long x2, long y) { spans.push_back({x1, x2, y}); }
};

// Moves the walk one row towards the centre. The error term takes in R, then x grows until the
// error is negative again, each step lowering K by KS before adding it. Written on the type of
// info.e, the same code serves integer and floating terms.
template <typename Info> void StepOnce(Info& info, int& x, decltype(Info::e)& e, int& w) {
    info.e += info.R;
    while (info.e >= 0) {
        x++;
        info.K -= info.KS;
        info.e += info.K;
    }
    // r drops before the caller reports the row, so rows come out from the starting r - 1 down to
    // 0.
    info.r--;
    info.R -= info.RS;
    w = 2 * x + info.ox;
    // After an x step, e equals K just when the error was exactly zero before it. The row then
    // loses its rightmost pixel: in the 10 by 10 circle the middle row has x = 5, and 2 * 5 + 1 =
    // 11 becomes 10. A width of 1 is kept.
    if (info.e == info.K && w > 1) w--;
    e = info.e;
}

// The info is copied, so the caller can start another walk from the same setup.
template <typename Info> void ReferenceEllipse(Info info, long cx, long cy, Record& out) {
    int x = 0, w = 0;
    decltype(info.e) e = 0;
    while (info.r > 0) {
        StepOnce(info, x, e, w);
        out.Add(cx - x, cx - x + w - 1, cy - info.r);
        // The mirrored lower row is left out when it would be the centre row again, and at a
        // one-pixel tip whose error ends equal to K. In the 10 by 10 circle that drops a second
        // row 5 and row 10.
        if (info.r + info.oy != 0 && !(w == 1 && e == info.K))
            out.Add(cx - x, cx - x + w - 1, cy + info.r + info.oy);
    }
}

// Works like ReferenceEllipse, but cuts each row with the two edges of the slice. Top and bottom
// rows have their own ranges of r, as a slice may reach into only one half.
template <typename Info>
void ReferenceSlice(Info info, ArcSliceInfo slice, long cx, long cy, Record& out) {
    int x = 0, w = 0;
    decltype(info.e) e = 0;
    while (info.r > 0) {
        StepOnce(info, x, e, w);
        // Both edges step on every row, also on rows outside the ranges below, or their x would no
        // longer belong to the current r.
        miFillArcSliceStep(slice.edge1);
        miFillArcSliceStep(slice.edge2);
        const int r = info.r;
        if (slice.min_top_y <= r && r <= slice.max_top_y) {
            long xl = cx - x, xr = xl + w - 1;
            // Above the centre edge1 bounds the row on the right and edge2 on the left, each only
            // if it lies in the top half.
            if (slice.edge1_top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2_top && slice.edge2.x > xl) xl = slice.edge2.x;
            // Flipped, the slice covers the two outer parts of the row. For a row 30..70 with
            // edge1.x = 40 and edge2.x = 60 it gives 30..40 and 60..70, where the plain case would
            // give the empty 60..40.
            if (slice.flip_top) {
                out.Add(cx - x, xr, cy - r);
                out.Add(xl, cx - x + w - 1, cy - r);
            } else {
                out.Add(xl, xr, cy - r);
            }
        }
        if (slice.min_bot_y <= r && r <= slice.max_bot_y) {
            long xl = cx - x, xr = xl + w - 1;
            // Below the centre the edges swap roles: edge1 now bounds the left end and edge2 the
            // right.
            if (!slice.edge1_top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2_top && slice.edge2.x < xr) xr = slice.edge2.x;
            const long y = cy + r + info.oy;
            if (slice.flip_bot) {
                out.Add(cx - x, xr, y);
                out.Add(xl, cx - x + w - 1, y);
            } else {
                out.Add(xl, xr, y);
            }
        }
    }
}

// Keeps the spans on rows lo to hi, both included, in their recorded order. With lo > hi the
// result is empty.
std::vector<Span3> Lines(const Record& r, long lo, long hi) {
    std::vector<Span3> v;
    for (const Span3& s : r.spans)
        if (s.y >= lo && s.y <= hi) v.push_back(s);
    return v;
}

// Walking only the lines the clip shows gives those lines exactly as the
// whole walk does, in the same order (the rows it hands over beside them
// are the clip's to drop): circles and ellipses of both kinds of
// terms, whole and cut into slices, each window anywhere on or off them.
TEST_F(MiFillArc, WalksOfTheShownLinesGiveTheWholeWalksLines) {
    const std::vector<Arc> shapes = {{-32759, 4, 65535, 65535, 0, FULLCIRCLE},
                                     {0, 0, 1001, 1001, 0, FULLCIRCLE},
                                     {0, 0, 10, 7, 0, FULLCIRCLE},
                                     {0, 0, 700, 299, 0, FULLCIRCLE},
                                     {0, 0, 5000, 3001, 0, FULLCIRCLE},
                                     {-100, -30000, 801, 60000, 0, FULLCIRCLE},
                                     {0, 0, 64001, 900, 0, FULLCIRCLE},
                                     {0, 0, 2, 2, 0, FULLCIRCLE}};
    const std::vector<std::pair<int, int>> angles = {{0, FULLCIRCLE}, {1000, 9000},
                                                     {-3000, 20000},  {17000, 12000},
                                                     {5760, -11520},  {100, 22000}};
    int compared = 0;
    for (unsigned mode : {ArcPieSlice, ArcChord}) {
        GC* g = ArcGC(big, mode);
        for (Arc shape : shapes)
            for (auto [a1, a2] : angles) {
                Arc a = shape;
                a.angle1 = static_cast<INT16>(a1);
                a.angle2 = static_cast<INT16>(a2);
                const bool full = a2 >= FULLCIRCLE;
                // Integer terms are used for circles of any size and for ellipses with both sides
                // up to 800.
                const bool integer = a.width == a.height || (a.width <= 800 && a.height <= 800);
                // Runs either the walk under test, limited to lo..hi, or the reference, which
                // ignores the limits. The info comes by value and the slice is set up anew, so no
                // run sees terms another has moved on.
                auto walk = [&](auto info, long lo, long hi, bool jumped, Record& out) {
                    const long cx = info.cx, cy = info.cy;
                    if (full) {
                        if (jumped)
                            miFillEllipseWalk(info, cx, cy, out, lo, hi);
                        else
                            ReferenceEllipse(info, cx, cy, out);
                    } else {
                        ArcSliceInfo slice;
                        miFillArcSliceSetup(&a, &slice, g);
                        if (jumped)
                            miFillArcSliceWalk(info, slice, cx, cy, out, lo, hi);
                        else
                            ReferenceSlice(info, slice, cx, cy, out);
                    }
                };
                auto compare = [&](auto info) {
                    Record whole;
                    walk(info, 0, 0, false, whole);
                    const long top = a.y, bottom = a.y + static_cast<long>(a.height);
                    const long mid = (top + bottom) / 2;
                    // Windows across the top, middle and bottom, a single row, an inverted one
                    // with lo > hi, one wholly below the arc, and one wider than the arc.
                    const std::pair<long, long> windows[] = {
                        {top - 5, top + 10},  {mid - 3, mid + 3}, {bottom - 12, bottom + 2},
                        {top + 1, top + 1},   {mid + 7, mid + 2}, {bottom + 5, bottom + 40},
                        {top - 9, bottom + 9}};
                    for (auto [lo, hi] : windows) {
                        Record part;
                        walk(info, lo, hi, true, part);
                        EXPECT_EQ(Lines(part, lo, hi), Lines(whole, lo, hi))
                            << a.width << "x" << a.height << " " << a1 << "+" << a2 << " lines "
                            << lo << ".." << hi << " mode " << mode;
                        compared++;
                    }
                };
                if (integer) {
                    FillArcInfo info;
                    miFillArcSetup(&a, &info);
                    compare(info);
                }
                // Every shape is walked in floating terms, so those that also fit integer terms
                // are compared in both.
                FillArcDInfo dinfo;
                miFillArcDSetup(&a, &dinfo);
                compare(dinfo);
            }
    }
    // Guards against loops that compare nothing. The floating walks alone give 2 modes * 8 shapes
    // * 6 angles * 7 windows = 672.
    EXPECT_GT(compared, 500);
}

// Whole walks of random arcs in integer terms, circles of any size and
// ellipses up to 800 of odd and even sides, whole and as slices of both
// modes, give the rows of the walk of single x steps.
TEST_F(MiFillArc, IntegerRowsTakeTheSingleStepsXSteps) {
    // The seed is fixed and the numbers are reduced with % rather than a library distribution, so
    // a failing arc comes back on each run.
    std::mt19937 rng(20261229);
    auto pick = [&](int lo, int hi) {
        return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    int walked = 0;
    for (int i = 0; i < 400; i++) {
        const bool circle = i % 3 == 0;
        const int limit = i % 5 == 0 ? 800 : 60;
        // Every twelfth arc is a circle of up to the full 65535. The others stay within 60, or
        // within 800 when i is a multiple of 5, which keeps ellipses inside the range of integer
        // terms.
        const int w = circle && i % 4 == 0 ? pick(1, 65535) : pick(1, limit);
        const int h = circle ? w : pick(1, limit);
        const int a1 = pick(-23040, 23040), a2 = i % 2 ? FULLCIRCLE : pick(-23040, 23040);
        const Arc a{static_cast<INT16>(pick(-40, 40)),
                    static_cast<INT16>(pick(-40, 40)),
                    static_cast<CARD16>(w),
                    static_cast<CARD16>(h),
                    static_cast<INT16>(a1),
                    static_cast<INT16>(a2)};
        FillArcInfo info;
        miFillArcSetup(&a, &info);
        Record want, got;
        // Tests the sweep itself rather than i, since pick can also return a full turn for an even
        // i.
        if (a2 == FULLCIRCLE) {
            ReferenceEllipse(info, info.cx, info.cy, want);
            miFillEllipseWalk(info, info.cx, info.cy, got);
        } else {
            // Slices normally come at even i, so i % 4 is 0 or 2 and the two modes alternate.
            GC* g = ArcGC(big, i % 4 < 2 ? ArcPieSlice : ArcChord);
            ArcSliceInfo slice;
            miFillArcSliceSetup(&a, &slice, g);
            ReferenceSlice(info, slice, info.cx, info.cy, want);
            miFillArcSliceWalk(info, slice, info.cx, info.cy, got);
        }
        ASSERT_TRUE(got.spans == want.spans) << w << "x" << h << " " << a1 << "+" << a2;
        walked++;
    }
    EXPECT_EQ(walked, 400);
}

// One request of many arcs fills, arc after arc, what each arc's whole walk
// of single steps gives inside the clip: xor shows every span handed over
// and its order, on a bitmap and a colour depth, with the arcs small, huge
// across the canvas, or round it, under one or several clip boxes.
TEST_F(MiFillArc, ARequestFillsWhatEachArcsWholeWalkGives) {
    std::vector<Arc> arcs;
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) {
        return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    // Two arcs in three are whole ellipses and the rest slices of random sweep, some reaching past
    // the canvas edges.
    for (int i = 0; i < 60; i++)
        arcs.push_back({static_cast<INT16>(pick(-20, 50)), static_cast<INT16>(pick(-20, 50)),
                        static_cast<CARD16>(pick(1, 40)), static_cast<CARD16>(pick(1, 40)),
                        static_cast<INT16>(pick(-23040, 23040)),
                        static_cast<INT16>(i % 3 ? FULLCIRCLE : pick(-23040, 23040))});
    // Huge arcs whose outline crosses the canvas or which enclose it. The first is centred at x =
    // -32759 + 32767.5 = 8.5 with its top at row 4.
    for (Arc a : {Arc{-32759, 4, 65535, 65535, 0, FULLCIRCLE},
                  Arc{-32000, -32000, 65535, 65535, 0, FULLCIRCLE},
                  Arc{-32759, 9, 65535, 65535, 1000, 9000}, Arc{-300, 10, 801, 60, 0, FULLCIRCLE},
                  Arc{-30, -700, 120, 799, 3000, -8000}, Arc{10, 10, 64000, 900, 0, FULLCIRCLE},
                  Arc{-9, 20, 2000, 3, 0, FULLCIRCLE}})
        arcs.push_back(a);
    // The whole canvas, one box inside it, and three boxes of which two overlap, around x 50 to 58
    // and y 30 to 32.
    const std::vector<std::vector<Rectangle>> clips = {
        {{0, 0, 64, 64}}, {{9, 7, 30, 21}}, {{0, 30, 64, 3}, {50, 0, 9, 64}, {3, 1, 5, 5}}};
    for (int depth : {1, 8}) {
        Pixmap* p = NewPixmap(64, 64, depth);
        for (unsigned mode : {ArcPieSlice, ArcChord})
            for (const auto& rects : clips) {
                GC* g = ArcGC(p, mode, GXxor);
                std::vector<Rectangle> r = rects;
                ASSERT_EQ(SetClipRects(g, 0, 0, static_cast<int>(r.size()), r.data(), Unsorted),
                          Success);
                // Has to follow the clip change, so that the GC's derived state is current before
                // it is drawn with.
                ValidateGC(&p->drawable, g);
                Clear(p);
                for (const Arc& a : arcs) {
                    // These arcs draw nothing, as the test of empty arcs shows with 1 by 7, but
                    // the reference walk knows no such rule and has to leave them out here.
                    if (a.width == 1 && (a.height & 1)) continue;
                    Record whole;
                    auto walk = [&](auto info) {
                        if (a.angle2 >= FULLCIRCLE) {
                            ReferenceEllipse(info, info.cx, info.cy, whole);
                        } else {
                            ArcSliceInfo slice;
                            miFillArcSliceSetup(&a, &slice, g);
                            ReferenceSlice(info, slice, info.cx, info.cy, whole);
                        }
                    };
                    if (a.width == a.height || (a.width <= 800 && a.height <= 800)) {
                        FillArcInfo info;
                        miFillArcSetup(&a, &info);
                        walk(info);
                    } else {
                        FillArcDInfo info;
                        miFillArcDSetup(&a, &info);
                        walk(info);
                    }
                    // Paints the reference pixel by pixel. Limiting x to 0..63 caps even a span of
                    // 65535 pixels at 64 steps, and an empty span paints none.
                    for (const Span3& sp : whole.spans)
                        for (long x = std::max(sp.x1, 0L); x <= std::min(sp.x2, 63L); x++)
                            Paint(&p->drawable, g, x, sp.y);
                }
                // The expected picture is read out before the pixmap is cleared and used again for
                // the real request.
                const std::vector<std::pair<int, int>> want = Lit(p);
                Clear(p);
                // All arcs go in one request, so under xor overlapping arcs must leave the same
                // parity of paint as the arcs taken singly.
                miPolyFillArc(&p->drawable, g, static_cast<int>(arcs.size()), arcs.data());
                EXPECT_EQ(Lit(p), want)
                    << "depth " << depth << " mode " << mode << " clip boxes " << rects.size();
            }
    }
}

} // namespace
