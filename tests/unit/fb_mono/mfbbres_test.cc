// Depth-1 line runs and points against closed-form paths: the Bresenham
// pixel formula, dash walking and clipped points.
#include <gtest/gtest.h>

#include "framebuffer/mono/mfbline.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

using mfbtest::MfbDraw;

// What one of the four reduced ops makes of a single pixel; GXnoop takes the default and leaves it
// alone.
uint32_t Reduced(int rop, uint32_t d) {
    switch (rop) {
    case GXclear:
        return 0;
    case GXset:
        return 1;
    case GXinvert:
        return d ^ 1;
    default:
        return d;
    }
}

// M and m are the lengths along the major and minor axis, with m at most M. axis is 0 when x is
// the major one, and b, 0 or 1, decides ties.
struct Line {
    int x1, y1, M, m, signdx, signdy, axis, b;
};
// Pixel k of a line: major offset k, minor floor((2km + M - b) / 2M).
Point PixelOf(const Line& l, int k) {
    // For M 4 and m 2, pixel 1 lies halfway between two rows: b 0 gives (4 + 4) / 8 = 1 and b 1
    // gives 7 / 8 = 0. A line of length 0 would divide by zero and is handled apart.
    const int minor = l.M ? (2 * k * l.m + l.M - l.b) / (2 * l.M) : 0;
    const int dx = l.axis == 0 ? k : minor, dy = l.axis == 0 ? minor : k;
    return Point{static_cast<INT16>(l.x1 + l.signdx * dx),
                 static_cast<INT16>(l.y1 + l.signdy * dy)};
}

// The run routines are given no clip, so every line made here has to stay inside the drawable.
Line RandomLine(std::mt19937& rng, int W, int H) {
    Line l{};
    l.axis = static_cast<int>(rng() % 2);
    l.signdx = rng() % 2 ? 1 : -1;
    l.signdy = rng() % 2 ? 1 : -1;
    l.b = static_cast<int>(rng() % 2);
    const int xr = l.signdx > 0 ? W - 1 : 0, yr = l.signdy > 0 ? H - 1 : 0;
    l.x1 = static_cast<int>(rng() % static_cast<unsigned>(W));
    l.y1 = static_cast<int>(rng() % static_cast<unsigned>(H));
    // The room left from the start to the edge the line heads for. It caps M and m, and m is
    // capped by M too, or the major axis would be the wrong one.
    const int roomX = std::abs(xr - l.x1), roomY = std::abs(yr - l.y1);
    const int majorRoom = l.axis == 0 ? roomX : roomY, minorRoom = l.axis == 0 ? roomY : roomX;
    l.M = majorRoom ? static_cast<int>(rng() % static_cast<unsigned>(majorRoom + 1)) : 0;
    const int mmax = std::min(l.M, minorRoom);
    l.m = static_cast<int>(rng() % static_cast<unsigned>(mmax + 1));
    return l;
}

TEST_F(MfbDraw, BresenhamRunsLightTheNearestPixels) {
    for (int round = 0; round < 400; round++) {
        const Line l = RandomLine(rng, W, H);
        static constexpr int rops[] = {GXclear, GXset, GXinvert, GXnoop};
        const int rop = rops[round % 4];
        const int len = l.M; // the end pixel left out, as a polyline's lines do
        refr::Image want = target;
        for (int k = 0; k < len; k++) {
            const Point p = PixelOf(l, k);
            want.Put(p.x, p.y, Reduced(rop, want.Get(p.x, p.y)));
        }
        // The first error term, 2m - M - b, is the formula's numerator for pixel 1 less 2M, so it
        // is negative just when pixel 1 stays on the first minor step. devKind is in bytes, hence
        // the division by 4 for a stride in words.
        mfbBresS(rop, static_cast<CARD32*>(pixmap.devPrivate.ptr), pixmap.devKind / 4, l.signdx,
                 l.signdy, l.axis, l.x1, l.y1, 2 * l.m - l.M - l.b, 2 * l.m, 2 * l.m - 2 * l.M,
                 len);
        ASSERT_TRUE(SameAs(want)) << round;
    }
}

TEST_F(MfbDraw, DashedRunsWalkTheDashes) {
    // An odd number of dashes: index 4 is followed by index 0, both even, so 33 and 3 pixels of
    // foreground run together.
    const unsigned char dash[] = {3, 1, 5, 2, 33};
    for (int round = 0; round < 300; round++) {
        const Line l = RandomLine(rng, W, H);
        const int fg = round % 3 == 0 ? GXinvert : GXset, bg = round % 5 == 0 ? GXnoop : GXclear;
        const int dbl = round & 1;
        int i = static_cast<int>(rng() % 5);
        int off = static_cast<int>(rng() % dash[i]);
        refr::Image want = target;
        int ri = i, rem = dash[i] - off;
        for (int k = 0; k < l.M; k++) {
            const Point p = PixelOf(l, k);
            // Odd dashes are gaps, drawn with the background op only for a double dash.
            const int rop = (ri & 1) ? (dbl ? bg : GXnoop) : fg;
            want.Put(p.x, p.y, Reduced(rop, want.Get(p.x, p.y)));
            // Moves on as soon as a dash is used up, so rem is at least 1 after every pixel and
            // the offset never equals the dash length.
            if (--rem == 0) {
                ri = (ri + 1) % 5;
                rem = dash[ri];
            }
        }
        // The dash index and offset go in by address and come back advanced, so that a following
        // line can carry on the pattern.
        mfbBresD(fg, bg, &i, dash, 5, &off, dbl, static_cast<CARD32*>(pixmap.devPrivate.ptr),
                 pixmap.devKind / 4, l.signdx, l.signdy, l.axis, l.x1, l.y1, 2 * l.m - l.M - l.b,
                 2 * l.m, 2 * l.m - 2 * l.M, l.M);
        ASSERT_TRUE(SameAs(want)) << round;
        EXPECT_EQ(i, ri);
        EXPECT_EQ(off, dash[ri] - rem);
        EXPECT_LT(off, dash[i]); // never at the very end of a dash
    }
}

TEST_F(MfbDraw, HorizontalAndVerticalRuns) {
    auto* base = static_cast<CARD32*>(pixmap.devPrivate.ptr);
    const int nl = pixmap.devKind / 4;
    // The starts and lengths lie around the 32-bit word edges, so runs fall within one word, end
    // right on its edge or cross into the next.
    for (int rop : {GXclear, GXset, GXinvert, GXnoop})
        for (int x : {0, 1, 31, 32, 33, 60})
            for (int len : {1, 2, 30, 31, 32, 33, 40}) {
                if (x + len > W) continue;
                refr::Image want = target;
                for (int k = 0; k < len; k++)
                    want.Put(x + k, 5, Reduced(rop, want.Get(x + k, 5)));
                for (int k = 0; k < 9; k++)
                    want.Put(x, 7 + k, Reduced(rop, want.Get(x, 7 + k)));
                mfbHorzS(rop, base, nl, x, 5, len);
                mfbVertS(rop, base, nl, x, 7, 9);
                // A run of length 0 must leave row 0 alone.
                mfbVertS(rop, base, nl, x, 0, 0);
                ASSERT_TRUE(SameAs(want)) << rop << " " << x << " " << len;
            }
}

TEST_F(MfbDraw, PointsAreClippedAndConverted) {
    SetClip({Box{0, 0, 30, 8}, Box{40, 0, 101, 8}, Box{0, 8, 101, 17}});
    priv.rop = GXinvert;
    Point pts[] = {{5, 5}, {1, 0}, {30, 0}, {0, 3}, {-36, 0}, {0, 0}};
    // The same points made absolute by hand: (5, 5), (6, 5), (36, 5), (36, 8), (0, 8) and (0, 8).
    // The third falls in the gap between columns 30 and 40 and is clipped.
    Point abs[6];
    abs[0] = pts[0];
    for (int i = 1; i < 6; i++)
        abs[i] = Point{static_cast<INT16>(abs[i - 1].x + pts[i].x),
                       static_cast<INT16>(abs[i - 1].y + pts[i].y)};
    refr::Image want = target;
    for (const Point& p : abs)
        if (p.x >= 0 && p.y >= 0 && p.x < W && p.y < H && InClip(p.x, p.y))
            want.Put(p.x, p.y, want.Get(p.x, p.y) ^ 1);
    gc.planemask = 0xfffffffe;
    // A scratch copy, so that the masked call cannot disturb the relative points needed for the
    // real one.
    Point copy[6];
    std::copy(pts, pts + 6, copy);
    mfbPolyPoint(&pixmap.drawable, &gc, 1, 6, copy);
    EXPECT_EQ(copy[1].x, 1); // not converted when nothing is drawn
    gc.planemask = 1;
    mfbPolyPoint(&pixmap.drawable, &gc, 1, 6, pts);
    EXPECT_TRUE(SameAs(want));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pts[i].x, abs[i].x);
    // The last point repeats the one before it: inverted twice, unchanged.
    EXPECT_EQ(target.Get(0, 8), want.Get(0, 8));
}

} // namespace
