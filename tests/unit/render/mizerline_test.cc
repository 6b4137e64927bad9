// Thin lines: the octant bias, clipping to the drawable that keeps the
// unclipped line's pixels, polyline ends, and dash stepping.
#include <random>
#include <set>

#include "base/xalloc.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

constexpr int Origin = 0, Previous = 1;
using PixelSet = std::set<std::pair<long, long>>;

// Every pixel of the unclipped segment from (x1, y1) to (x2, y2), its end
// included, stepped as the thin-line rule says.
std::vector<std::pair<long, long>> RefLine(long x1, long y1, long x2, long y2, unsigned bias) {
    long adx = x2 - x1, ady = y2 - y1, sx = 1, sy = 1;
    int octant = 0;
    if (adx < 0) adx = -adx, sx = -1, octant |= 4;
    if (ady < 0) ady = -ady, sy = -1, octant |= 2;
    bool xmajor = adx > ady;
    if (!xmajor) octant |= 1;
    long b = (bias >> octant) & 1;
    long major = xmajor ? adx : ady, minor = xmajor ? ady : adx;
    long e1 = 2 * minor, e2 = 2 * minor - 2 * major, e = 2 * minor - major - b;
    std::vector<std::pair<long, long>> v;
    long x = x1, y = y1;
    for (long i = 0; i < major; i++) {
        v.emplace_back(x, y);
        if (e >= 0) {
            (xmajor ? y : x) += xmajor ? sy : sx;
            e += e2;
        } else {
            e += e1;
        }
        (xmajor ? x : y) += xmajor ? sx : sy;
    }
    v.emplace_back(x, y);
    return v;
}

PixelSet InBox(const std::vector<std::pair<long, long>>& v, long w, long h, long dx = 0,
               long dy = 0) {
    PixelSet s;
    for (auto [x, y] : v)
        if (x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h) s.insert({x + dx, y + dy});
    return s;
}

PixelSet LitSet(Pixmap* p) {
    PixelSet s;
    for (auto [x, y] : Lit(p))
        s.insert({x, y});
    return s;
}

class MiZeroLine : public DrawFixture {
  protected:
    void Line(std::vector<Point> pts, int mode = Origin, Drawable* d = nullptr, GC* g = nullptr) {
        miZeroLine(d ? d : &canvas->drawable, g ? g : gc, mode, static_cast<int>(pts.size()),
                   pts.data());
    }
};

TEST_F(MiZeroLine, BiasGivesTheSamePixelsFromEitherEnd) {
    Line({{0, 0}, {4, 2}});
    PixelSet want = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    EXPECT_EQ(LitSet(canvas), want);
    Clear(canvas);
    Line({{4, 2}, {0, 0}});
    EXPECT_EQ(LitSet(canvas), want);
    // Every octant pair, on random lines.
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> c(0, 63);
    for (int i = 0; i < 300; i++) {
        INT16 x1 = static_cast<INT16>(c(rng)), y1 = static_cast<INT16>(c(rng));
        INT16 x2 = static_cast<INT16>(c(rng)), y2 = static_cast<INT16>(c(rng));
        Clear(canvas);
        Line({{x1, y1}, {x2, y2}});
        PixelSet forward = LitSet(canvas);
        Clear(canvas);
        Line({{x2, y2}, {x1, y1}});
        ASSERT_EQ(LitSet(canvas), forward) << x1 << "," << y1 << " " << x2 << "," << y2;
        ASSERT_EQ(forward, InBox(RefLine(x1, y1, x2, y2, 0xd8), 64, 64));
    }
}

TEST_F(MiZeroLine, ClippedLinesKeepTheUnclippedPixels) {
    // Lines reaching far outside a 24 x 20 pixmap, each compared with the
    // whole line's pixels inside it, at both cap styles.
    Pixmap* small = NewPixmap(24, 20, 8);
    GC* g = NewGC(&small->drawable, GCForeground, {1});
    std::mt19937 rng(2121);
    std::uniform_int_distribution<int> c(-60, 80);
    for (unsigned cap : {CapButt, CapNotLast})
        for (int i = 0; i < 800; i++) {
            Change(g, GCCapStyle, {cap}, &small->drawable);
            long x1 = c(rng), y1 = c(rng), x2 = c(rng), y2 = c(rng);
            Clear(small);
            Line({{static_cast<INT16>(x1), static_cast<INT16>(y1)},
                  {static_cast<INT16>(x2), static_cast<INT16>(y2)}},
                 Origin, &small->drawable, g);
            auto ref = RefLine(x1, y1, x2, y2, 0xd8);
            bool endInside = x2 >= 0 && y2 >= 0 && x2 < 24 && y2 < 20;
            if (cap == CapNotLast && endInside && (x1 != x2 || y1 != y2)) ref.pop_back();
            if (cap == CapNotLast && x1 == x2 && y1 == y2) ref.clear();
            ASSERT_EQ(LitSet(small), InBox(ref, 24, 20))
                << "cap " << cap << ": " << x1 << "," << y1 << " -> " << x2 << "," << y2 << "\n"
                << Picture(small, 24, 20);
        }
}

TEST_F(MiZeroLine, WindowEdgeClipsInScreenCoordinates) {
    Pixmap* screen = ScreenPixmap(64, 64);
    BareWindow w(pScreen, 10, 5, 30, 30);
    GC* g = NewGC(&w.win.drawable, GCForeground, {1});
    Line({{-15, 3}, {40, 21}}, Origin, &w.win.drawable, g);
    // The whole line in screen coordinates, inside the window's area.
    PixelSet want;
    for (auto [x, y] : RefLine(-5, 8, 50, 26, 0xd8))
        if (x >= 10 && x < 40 && y >= 5 && y < 35) want.insert({x, y});
    EXPECT_EQ(LitSet(screen), want);
}

TEST_F(MiZeroLine, FarEndsAreClippedFromTheOtherEnd) {
    // Deltas take the start 32768 pixels beyond the right edge, so the
    // clipper measures from the end that is inside.
    Line({{64, 2}, {32767, 0}, {-32768, 30}}, Previous);
    EXPECT_EQ(LitSet(canvas), InBox(RefLine(32831, 2, 63, 32, 0xd8), 64, 64));
    Clear(canvas);
    Line({{2, 64}, {0, 32767}, {30, -32768}}, Previous);
    EXPECT_EQ(LitSet(canvas), InBox(RefLine(2, 32831, 32, 63, 0xd8), 64, 64));
}

TEST_F(MiZeroLine, PreviousModeWandersPastSixteenBitsAndBack) {
    Line({{5, 5}, {30000, 0}, {30000, 0}, {-30000, 0}, {-30000, 0}, {0, 10}}, Previous);
    PixelSet want;
    for (long x = 5; x < 64; x++)
        want.insert({x, 5});
    for (long y = 5; y <= 15; y++)
        want.insert({5, y});
    EXPECT_EQ(LitSet(canvas), want) << Picture(canvas, 64, 20);
}

TEST_F(MiZeroLine, PolylineEnds) {
    // A closed outline under xor: the first pixel is not drawn twice.
    Change(GCFunction, {static_cast<CARD32>(GXxor)});
    Line({{2, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 2}});
    EXPECT_EQ(LitSet(canvas).size(), 2u * 6 + 2u * 4);
    EXPECT_EQ(PixelAt(canvas, 2, 2), 1u);
    Clear(canvas);
    Change(GCFunction, {static_cast<CARD32>(GXcopy)});
    // A single point draws nothing; two equal points draw one pixel.
    Line({{3, 3}});
    EXPECT_TRUE(LitSet(canvas).empty());
    Line({{3, 3}, {3, 3}});
    EXPECT_EQ(LitSet(canvas), (PixelSet{{3, 3}}));
    // Not-last leaves out the polyline's last pixel only.
    Clear(canvas);
    Change(GCCapStyle, {CapNotLast});
    Line({{0, 0}, {3, 0}, {3, 3}});
    EXPECT_EQ(LitSet(canvas), (PixelSet{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}));
    Line({{10, 10}, {10, 10}});
    EXPECT_EQ(PixelAt(canvas, 10, 10), 0u);
}

TEST_F(MiZeroLine, SpansPerRowAndSegment) {
    // An x-major segment becomes one span per row, handed over unsorted.
    Line({{0, 0}, {9, 2}});
    ASSERT_EQ(spanCalls.size(), 1u);
    EXPECT_EQ(spanCalls[0].pts.size(), 3u);
    EXPECT_FALSE(spanCalls[0].sorted);
    int total = 0;
    for (int w : spanCalls[0].widths)
        total += w;
    EXPECT_EQ(total, 10);
}

TEST_F(MiZeroLine, ClipperAnswersForLinesWhollyOutside) {
    int x1 = -10, y1 = -10, x2 = -5, y2 = 30, c1 = 0, c2 = 0;
    int oc1 = miOutcode(x1, y1, 0, 0, 20, 20), oc2 = miOutcode(x2, y2, 0, 0, 20, 20);
    EXPECT_EQ(miZeroClipLine(0, 0, 20, 20, &x1, &y1, &x2, &y2, 5, 40, &c1, &c2, 1, 0xd8, oc1, oc2),
              -1);
    EXPECT_EQ(c1, oc1);
    EXPECT_EQ(c2, oc2);
}

TEST_F(MiZeroLine, DashedThinLinesAreDrawnAsWidthOne) {
    Change(GCLineStyle, {LineOnOffDash});
    Point pts[2] = {{0, 0}, {10, 0}};
    miZeroDashLine(&canvas->drawable, gc, Origin, 2, pts);
    EXPECT_EQ(gc->lineWidth, 0);
    // The default dashes: 4 on, 4 off.
    EXPECT_EQ(LitSet(canvas), (PixelSet{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {8, 0}, {9, 0}}));
}

struct StepCase {
    int dist, index, offset;
    int wantIndex, wantOffset;
};

TEST(MiStepDash, StepsAcrossDashesAndWholeCycles) {
    const unsigned char dashes[3] = {3, 5, 2}; // a cycle of 10
    const StepCase cases[] = {
        {1, 0, 0, 0, 1}, {2, 0, 1, 1, 0},  {3, 0, 0, 1, 0},  {4, 0, 1, 1, 2},
        {9, 0, 0, 2, 1}, {10, 0, 0, 0, 0}, {37, 1, 2, 0, 2}, {2, 2, 0, 0, 0},
    };
    for (const StepCase& c : cases) {
        int index = c.index, offset = c.offset;
        miStepDash(c.dist, &index, dashes, 3, &offset);
        EXPECT_EQ(index, c.wantIndex) << c.dist << " from " << c.index << "/" << c.offset;
        EXPECT_EQ(offset, c.wantOffset) << c.dist << " from " << c.index << "/" << c.offset;
    }
    // Several whole cycles land where the remainder does.
    for (int d = 0; d < 40; d++) {
        int i1 = 1, o1 = 4, i2 = 1, o2 = 4;
        miStepDash(d + 70, &i1, dashes, 3, &o1);
        miStepDash(d, &i2, dashes, 3, &o2);
        EXPECT_EQ(i1, i2) << d;
        EXPECT_EQ(o1, o2) << d;
    }
    // Stepping segment by segment carries the position: two 5-pixel steps
    // end where one 10-pixel step does.
    int i1 = 0, o1 = 0, i2 = 0, o2 = 0;
    miStepDash(5, &i1, dashes, 3, &o1);
    miStepDash(5, &i1, dashes, 3, &o1);
    miStepDash(10, &i2, dashes, 3, &o2);
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(o1, o2);
}

TEST(MiDashLine, RecordsWhereDashesChange) {
    const unsigned char dashes[2] = {4, 4};
    Point line[2] = {{0, 0}, {20, 0}};
    int n = 0;
    miDashPtr recs = miDashLine(2, line, 2, dashes, 2, &n);
    ASSERT_NE(recs, nullptr);
    ASSERT_EQ(n, 6);
    const int xs[] = {0, 2, 6, 10, 14, 18, 20};
    for (int i = 0; i <= n; i++) {
        EXPECT_EQ(recs[i].pt.x, xs[i]) << i;
        if (i < n) {
            EXPECT_EQ(recs[i].which, i % 2 ? ODD_DASH : EVEN_DASH) << i;
        }
    }
    EXPECT_EQ(recs[0].newLine, 1);
    Xfree(recs);

    // The position carries across a corner: the first dash ends four
    // pixels after the start, one pixel into the second line.
    Point corner[3] = {{0, 0}, {3, 0}, {3, 5}};
    recs = miDashLine(3, corner, 2, dashes, 0, &n);
    ASSERT_NE(recs, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(recs[1].pt.x, 3);
    EXPECT_EQ(recs[1].pt.y, 0);
    EXPECT_EQ(recs[1].which, EVEN_DASH);
    EXPECT_EQ(recs[1].newLine, 1);
    EXPECT_EQ(recs[2].pt.y, 1);
    EXPECT_EQ(recs[2].which, ODD_DASH);
    EXPECT_EQ(recs[3].pt.y, 5); // the end
    Xfree(recs);
}

} // namespace
