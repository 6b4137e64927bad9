// Solid convex polygons inside one clip box against an edge-by-edge
// rendering: on row ya + k of an edge x = xa + ceil(k (xb - xa) / (yb - ya)).
#include <gtest/gtest.h>

#include <algorithm>

#include "framebuffer/mono/mfbarcpoly.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

using mfbtest::MfbDraw;

// Rounds towards positive infinity for either sign. C++ division truncates towards zero, which is
// already the ceiling of a negative quotient: CeilDiv(7, 2) is 8 / 2 = 4 and CeilDiv(-7, 2) is -(7
// / 2) = -3.
int CeilDiv(int a, int b) { // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// Zero for collinear or repeated points; otherwise the sign gives the direction of the turn from o
// through a to b. RandomConvex drops a middle point whenever this is not positive, which makes the
// hull strictly convex.
long Cross(const Point& o, const Point& a, const Point& b) {
    return static_cast<long>(a.x - o.x) * (b.y - o.y) - static_cast<long>(a.y - o.y) * (b.x - o.x);
}

// The convex hull of random points, strictly convex, in either orientation.
std::vector<Point> RandomConvex(std::mt19937& rng, int x0, int y0, int w, int h, bool reverse) {
    std::vector<Point> p;
    const int n = 3 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; i++)
        p.push_back(
            Point{static_cast<INT16>(x0 + static_cast<int>(rng() % static_cast<unsigned>(w))),
                  static_cast<INT16>(y0 + static_cast<int>(rng() % static_cast<unsigned>(h)))});
    std::sort(p.begin(), p.end(),
              [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::vector<Point> hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            k--;
        hull[k++] = p[i];
    }
    // The way back starts at the last point but one, since the last is already in; t stops the
    // popping before it eats into the first chain.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            k--;
        hull[k++] = p[i - 1];
    }
    // The backward walk ends on the starting point again, so the repeat is cut off. Points all on
    // one line leave two entries, which the caller skips.
    hull.resize(k > 1 ? k - 1 : k);
    if (reverse) std::reverse(hull.begin(), hull.end());
    return hull;
}

void RefPolygon(refr::Image& img, const std::vector<Point>& v, int op) {
    const size_t n = v.size();
    int top = 32767, bottom = -32768;
    for (const Point& p : v) {
        top = std::min<int>(top, p.y);
        bottom = std::max<int>(bottom, p.y);
    }
    for (int y = top; y < bottom; y++) {
        std::vector<int> xs;
        for (size_t i = 0; i < n; i++) {
            Point a = v[i], b = v[(i + 1) % n];
            if (a.y == b.y) continue;
            if (a.y > b.y) std::swap(a, b);
            // An edge owns its upper end but not its lower one, so a vertex where one edge hands
            // over to the next going down is counted once, not twice.
            if (y < a.y || y >= b.y) continue;
            // For the edge (10, 0) to (5, 10), row 9 gives 10 + ceil(-45 / 10) = 6, while (0, 0)
            // to (5, 10) gives 5, so pixel 5 alone is filled.
            xs.push_back(a.x + CeilDiv((y - a.y) * (b.x - a.x), b.y - a.y));
        }
        if (xs.size() != 2) continue;
        for (int x = std::min(xs[0], xs[1]); x < std::max(xs[0], xs[1]); x++)
            img.Put(x, y, op == 2 ? img.Get(x, y) ^ 1 : static_cast<uint32_t>(op));
    }
}

TEST_F(MfbDraw, ConvexPolygonsFillLikeTheEdgeRule) {
    SetClip({Box{0, 0, W, H}});
    using Proc = void (*)(Drawable*, GC*, int, int, int, Point*);
    const Proc procs[] = {mfbFillPolyBlack, mfbFillPolyWhite, mfbFillPolyInvert};
    for (int round = 0; round < 300; round++) {
        std::vector<Point> v = RandomConvex(rng, 0, 0, W, H, round & 1);
        if (v.size() < 3) continue;
        const int op = round % 3;
        // Copied before the fill, because inversion depends on the old pixels and the target
        // carries over from round to round.
        refr::Image want = target;
        RefPolygon(want, v, op);
        procs[op](&pixmap.drawable, &gc, 2, 0, static_cast<int>(v.size()), v.data());
        ASSERT_TRUE(SameAs(want)) << round;
    }
}

TEST_F(MfbDraw, PolygonEdgeCases) {
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    Point tri[] = {{0, 0}, {10, 0}, {5, 10}};
    mfbFillPolyWhite(&pixmap.drawable, &gc, 2, 0, 3, tri);
    for (int x = 0; x < 12; x++) {
        EXPECT_EQ(target.Get(x, 0), x < 10 ? 1u : 0u);
        EXPECT_EQ(target.Get(x, 9), x == 5 ? 1u : 0u);
        EXPECT_EQ(target.Get(x, 10), 0u);
    }
    // A span of 36 pixels from pixel 30 changes words 0 to 2 only as far as it reaches.
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    // Two bits of word 0, all of word 1 and two bits of word 2; on a cleared target the inverted
    // pixels are exactly the set ones.
    Point wide[] = {{30, 2}, {66, 2}, {66, 3}, {30, 3}};
    mfbFillPolyInvert(&pixmap.drawable, &gc, 2, 0, 4, wide);
    for (int x = 0; x < W; x++)
        ASSERT_EQ(target.Get(x, 2), x >= 30 && x < 66 ? 1u : 0u) << x;
    // Inverting twice restores; plane 0 masked off draws nothing; flat draws nothing.
    const refr::Image before = target;
    Point quad[] = {{3, 1}, {40, 4}, {33, 15}, {1, 9}};
    mfbFillPolyInvert(&pixmap.drawable, &gc, 2, 0, 4, quad);
    mfbFillPolyInvert(&pixmap.drawable, &gc, 2, 0, 4, quad);
    EXPECT_TRUE(SameAs(before));
    gc.planemask = 0xfffffffe;
    mfbFillPolyWhite(&pixmap.drawable, &gc, 2, 0, 4, quad);
    EXPECT_TRUE(SameAs(before));
    // Plane 0 is enabled again, or the flat outline would draw nothing for the wrong reason.
    gc.planemask = 1;
    Point flat[] = {{3, 4}, {50, 4}, {20, 4}};
    mfbFillPolyWhite(&pixmap.drawable, &gc, 2, 0, 3, flat);
    EXPECT_TRUE(SameAs(before));
    // A "convex" outline that is not: the writes stay inside the clip box.
    SetClip({Box{10, 2, 60, 14}});
    Point bad[] = {{10, 2}, {59, 13}, {59, 2}, {10, 13}, {30, 5}};
    // The target still equals before here, so a difference outside the box comes from this call.
    // What is filled inside is not checked.
    mfbFillPolyWhite(&pixmap.drawable, &gc, 2, 0, 5, bad);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (!InClip(x, y)) {
                ASSERT_EQ(target.Get(x, y), before.Get(x, y)) << x << "," << y;
            }
}

} // namespace
