// Depth-1 arcs: the rows and columns the stepping gives, empty arcs,
// inversion restoring, plane 0 and noop; thin and filled arcs of every
// extent against the generic code's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framebuffer/mono/mfbarcpoly.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbline.h"
#include "render/midraw.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

using mfbtest::MfbDraw;

// Starts each test from a blank image with the reduced op at GXset, so a lit pixel is a pixel the
// drawer touched and a whole picture can be compared as text.
class MfbArc : public MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        // Without this wipe, pixels left by the base fixture would show up in Rows beside those of
        // the arc.
        std::fill(target.bytes.begin(), target.bytes.end(), 0);
        priv.rop = GXset;
    }
    // Prints the top left w by h pixels, a line per row, each ended by a newline. Callers ask for
    // at least one column and row more than the arc lights, so a pixel too far to the right or
    // below fails too.
    std::string Rows(int w, int h) const {
        std::string s;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++)
                s += target.Get(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    // The arc is taken by value, so whatever the drawer does to the array it is handed cannot
    // reach the caller's copy.
    void Fill(Arc a) { mfbPolyFillArcSolid(&pixmap.drawable, &gc, 1, &a); }
};

// Angles are in 64ths of a degree, so 23040 (360 * 64) is a full turn. The expected pictures are
// lopsided: the 4x4 arc lights columns 0 to 3 in row 2 and nothing in row 4, while the 5x5 one
// leaves row 0 and column 0 empty and fills 1 to 4 both ways.
TEST_F(MfbArc, FullEllipsesFillTheSteppedRows) {
    Fill(Arc{0, 0, 4, 4, 0, 23040});
    EXPECT_EQ(Rows(5, 5), "..#..\n.###.\n####.\n.###.\n.....\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    // A full turn the other way must fill the same way as a positive one.
    Fill(Arc{0, 0, 5, 5, 0, -23040});
    EXPECT_EQ(Rows(6, 6), "......\n.####.\n.####.\n.####.\n.####.\n......\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    Fill(Arc{0, 0, 7, 3, 0, 23040});
    EXPECT_EQ(Rows(8, 4), "........\n.######.\n.######.\n........\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    // The narrowest ellipse that still lights something here: a single pixel at (0, 1). One row
    // taller, at 1x3, the next test expects nothing at all.
    Fill(Arc{0, 0, 1, 2, 0, 23040});
    EXPECT_EQ(Rows(2, 3), "..\n#.\n..\n");
}

TEST_F(MfbArc, EmptyArcsPlaneMaskAndNoopDrawNothing) {
    const refr::Image blank = target;
    // Four ways to be empty: no extent, no width, no height, and a full 1x3 ellipse that has a
    // size but whose stepping yields no pixel.
    for (Arc a : {Arc{3, 3, 10, 10, 0, 0}, Arc{3, 3, 0, 10, 0, 23040}, Arc{3, 3, 10, 0, 0, 23040},
                  Arc{3, 3, 1, 3, 0, 23040}})
        Fill(a);
    EXPECT_TRUE(SameAs(blank));
    // Clears bit 0, the one plane a depth-1 drawable has. A full and a partial arc are tried both
    // filled and thin, since each drawer has to honour the mask for both kinds.
    gc.planemask = 0xfffffffe;
    Fill(Arc{3, 3, 10, 10, 0, 23040});
    Fill(Arc{3, 3, 10, 10, 0, 9000});
    Arc thin[] = {{3, 3, 10, 10, 0, 23040}, {3, 3, 10, 10, 100, 9000}};
    mfbZeroPolyArcSS(&pixmap.drawable, &gc, 2, thin);
    EXPECT_TRUE(SameAs(blank));
    gc.planemask = 1;
    // The mask is back on, so now it is the op alone that must stop the drawing.
    priv.rop = GXnoop;
    Fill(Arc{3, 3, 10, 10, 0, 23040});
    EXPECT_TRUE(SameAs(blank));
}

// Inverting changes every pixel it reaches whatever its old value, so on a random image a stray
// pixel outside the box cannot go unnoticed.
TEST_F(MfbArc, InvertingTwiceRestoresAndSpansStayInTheBox) {
    target.Randomize(rng);
    const refr::Image before = target;
    priv.rop = GXinvert;
    for (Arc a : {Arc{1, 1, 90, 15, 0, 23040}, Arc{30, 2, 13, 13, 0, 23040},
                  Arc{2, 0, 33, 16, 0, 23040}, Arc{60, 3, 32, 8, 0, 23040}}) {
        Fill(a);
        // The box counts column x + width and row y + height as inside, so only pixels beyond
        // those are required to be unchanged.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (x < a.x || y < a.y || x > a.x + a.width || y > a.y + a.height) {
                    ASSERT_EQ(target.Get(x, y), before.Get(x, y)) << x << "," << y;
                }
        // The second fill has to reach exactly the pixels of the first; one missed or added would
        // stay inverted.
        Fill(a);
        ASSERT_TRUE(SameAs(before));
    }
}

} // namespace

namespace {

// A thin arc covers width + 1 columns and height + 1 rows, unlike the filled ones above. The 4x4
// circle lights columns 0 to 4 and rows 0 to 4, and the 7x3 ellipse reaches column 7 and row 3.
TEST_F(MfbArc, ThinFullEllipsesLightTheSteppedPixels) {
    auto draw = [&](Arc a) { mfbZeroPolyArcSS(&pixmap.drawable, &gc, 1, &a); };
    draw(Arc{0, 0, 4, 4, 0, 23040});
    EXPECT_EQ(Rows(6, 6), ".###..\n#...#.\n#...#.\n#...#.\n.###..\n......\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    draw(Arc{0, 0, 5, 5, 0, 23040});
    EXPECT_EQ(Rows(7, 7), "..##...\n.#..#..\n#....#.\n#....#.\n.#..#..\n..##...\n.......\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    draw(Arc{0, 0, 7, 3, 0, -23040});
    EXPECT_EQ(Rows(9, 5), ".######..\n#......#.\n#......#.\n.######..\n.........\n");
    // Clearing takes the same pixels away again.
    priv.rop = GXclear;
    // This arc was set with extent -23040 and is cleared with +23040, so an empty picture also
    // shows that the direction of a full turn does not change its pixels.
    draw(Arc{0, 0, 7, 3, 0, 23040});
    EXPECT_EQ(Rows(9, 5), ".........\n.........\n.........\n.........\n.........\n");
    // Larger ellipses stay inside their box and are symmetric.
    priv.rop = GXset;
    for (Arc a :
         {Arc{2, 1, 60, 14, 0, 23040}, Arc{40, 0, 16, 16, 0, 23040}, Arc{10, 3, 33, 9, 0, 23040}}) {
        std::fill(target.bytes.begin(), target.bytes.end(), 0);
        draw(a);
        int lit = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (!target.Get(x, y)) continue;
                lit++;
                ASSERT_TRUE(x >= a.x && x <= a.x + a.width && y >= a.y && y <= a.y + a.height);
                // Mirrors the column about the middle of the box. For the arc at x 2 with width
                // 60, column 2 maps to 2 * 2 + 60 - 2 = 62, the last column; the next check does
                // the same for rows.
                ASSERT_TRUE(target.Get(2 * a.x + a.width - x, y)) << x << "," << y;
                ASSERT_TRUE(target.Get(x, 2 * a.y + a.height - y)) << x << "," << y;
            }
        // The symmetry checks pass trivially on an empty image, so the number of lit pixels is
        // given a floor.
        EXPECT_GT(lit, a.width);
    }
}

} // namespace

// Arcs against the generic walks: the pixels the generic code hands to
// FillSpans or PolyPoint, cut to the clip and changed once each by the
// reference renderer, are what the direct drawers must change.
namespace {

// Where the capturing operations record the generic code's pixels.
struct Capture {
    // Row by row, w counters to a row: how often the generic code named each pixel.
    std::vector<int> hits;
    int w = 0, h = 0;
    // Drops what lies outside the image, since arcs may hang over its edges and would otherwise
    // index past the counters.
    void Hit(int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) hits[static_cast<size_t>(y) * w + x]++;
    }
};
// GC operations are plain function pointers and carry no state, so the capture in progress is
// reached through this global. It must be set whenever the capturing operations are installed;
// Generic does both together.
Capture* capture = nullptr;

// Takes span positions as absolute, so no drawable origin is added here, in contrast to the points
// below. A span of width 0 records nothing.
void CaptureSpans(Drawable*, GC*, int n, Point* pts, int* widths, int) {
    for (int i = 0; i < n; i++)
        for (int k = 0; k < widths[i]; k++)
            capture->Hit(pts[i].x + k, pts[i].y);
}
// Points come relative to the drawable.
void CapturePoints(Drawable* d, GC*, int, int n, Point* pts) {
    // The coordinate mode is ignored: each point is read as relative to the drawable's origin, not
    // to the point before it.
    for (int i = 0; i < n; i++)
        capture->Hit(pts[i].x + d->x, pts[i].y + d->y);
}

// The real operations the fallbacks call, counted.
int fallbacks = 0;
// Null until UseOp picks the span filler for the reduced op, so UseOp has to run before a drawer
// that may fall back to FillSpans.
decltype(GCOps::FillSpans) realSpans = nullptr;
// Counts calls, not pixels, then really draws, so that an arc sent down the generic route still
// has to give the right image.
void CountedSpans(Drawable* d, GC* g, int n, Point* p, int* w, int s) {
    fallbacks++;
    realSpans(d, g, n, p, w, s);
}
void CountedPoints(Drawable* d, GC* g, int mode, int n, Point* p) {
    fallbacks++;
    mfbPolyPoint(d, g, mode, n, p);
}

// Compares the direct drawers with the generic code. Generic runs the mi routine with recording
// operations, Expected turns the recorded pixels into a reference image, and Same compares that
// with the target after the direct drawer has run. During that run the GC holds the counting
// operations, so fallbacks tells which route was taken.
class MfbArcs : public MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        // Tall enough for the largest random arcs: with a side of 140, RandomArc still has rows 0
        // to 19 to start from.
        Resize(300, 160);
        ops.FillSpans = CountedSpans;
        ops.PolyPoint = CountedPoints;
        gc.ops = &ops;
        captureOps.FillSpans = CaptureSpans;
        captureOps.PolyPoint = CapturePoints;
    }
    void TearDown() override {
        capture = nullptr;
        MfbDraw::TearDown();
    }
    // Replaces the image, so the pixmap has to be laid over the new one and the clip reset to the
    // new size. A test may call it again after SetUp for another size.
    void Resize(int w, int h) {
        target = refr::Image(w, h, 1);
        target.Randomize(rng);
        mfbtest::PixmapOver(&pixmap, target, &screen);
        SetClip({Box{0, 0, static_cast<INT16>(w), static_cast<INT16>(h)}});
        // Copied only once the pixmap describes the new image, so the window shares its size and
        // differs just in type and origin.
        window = pixmap.drawable;
        window.type = DrawableWindow;
        window.x = 37;
        window.y = 11;
    }
    // The pixmap itself, or a window at an origin drawing into it as the
    // screen pixmap.
    void UseWindow(bool on) { draw = on ? &window : &pixmap.drawable; }
    // Sets the GC first because the span filler is chosen from the reduced op. Anything but set
    // and clear gets the inverter, so a noop arc that wrongly reached FillSpans would show as
    // changed pixels.
    void UseOp(int alu, CARD32 fg) {
        SetGC(alu, fg, 0, FillSolid);
        const int rop = priv.rop;
        realSpans = rop == GXset     ? mfbWhiteSolidFS
                    : rop == GXclear ? mfbBlackSolidFS
                                     : mfbInvertSolidFS;
    }
    // The generic code's pixels for one arc, each counted once.
    std::vector<int> Generic(Arc a, bool filled) {
        // Sized from the current target rather than the fixture's W and H, as Resize may have
        // changed it.
        Capture c{std::vector<int>(static_cast<size_t>(target.width) * target.height), target.width,
                  target.height};
        // From here until the operations are put back, the generic code draws nothing and only
        // fills c.hits.
        capture = &c;
        gc.ops = &captureOps;
        if (filled)
            miPolyFillArc(draw, &gc, 1, &a);
        else
            miZeroPolyArc(draw, &gc, 1, &a);
        // The counting operations must return before the drawer under test runs; a fallback into
        // the capturing ones would find the pointer null.
        gc.ops = &ops;
        capture = nullptr;
        return c.hits;
    }
    // The reference result of drawing the arcs one after another.
    refr::Image Expected(const std::vector<Arc>& arcs, bool filled) {
        // Works on a copy, so the target is still undrawn when the real drawer gets it.
        refr::Image want = target;
        const refr::Fill f = FillOf();
        for (const Arc& a : arcs) {
            // A pixel counts once per arc however often the generic code named it, but again for
            // the next arc. A pixel shared by two inverted arcs therefore ends as it began.
            const std::vector<int> hits = Generic(a, filled);
            for (int y = 0; y < target.height; y++)
                for (int x = 0; x < target.width; x++)
                    if (hits[static_cast<size_t>(y) * target.width + x] && InClip(x, y))
                        refr::FillPixel(want, x, y, f);
        }
        return want;
    }
    ::testing::AssertionResult Same(const refr::Image& want) const {
        // Reports the first differing pixel in row order.
        for (int y = 0; y < target.height; y++)
            for (int x = 0; x < target.width; x++)
                if (target.Get(x, y) != want.Get(x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        return ::testing::AssertionSuccess();
    }
    // Both ends are included: Rand(0, 140) takes the remainder by 141. With hi equal to lo - 1 the
    // divisor would be 0, so callers must keep the range non-empty.
    int Rand(int lo, int hi) {
        return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    }
    // Angles at the octant and quadrant boundaries half of the time.
    int Angle(int range) {
        // 1440 units are 22.5 degrees. For a range of 23240 the division gives 16, so the boundary
        // half spans -23040 to 23040, while the other half may go up to 200 units beyond a full
        // turn.
        return (rng() & 1) ? Rand(-range / 1440, range / 1440) * 1440 : Rand(-range, range);
    }
    Arc RandomArc(int maxSide, int margin) {
        // At least a quarter of the arcs get equal sides, so that circles turn up often among the
        // ellipses.
        const int w = Rand(0, maxSide), h = (rng() % 4 == 0) ? w : Rand(0, maxSide);
        // The arc covers columns x..x + w, so x + w < width keeps it inside.
        const int x = Rand(-margin, target.width - w - 1 + margin) - draw->x;
        // Taking off the drawable's origin puts the arc at the chosen place in the image, for a
        // window as for the pixmap. The drawable must therefore be chosen before arcs are made.
        const int y = Rand(-margin, target.height - h - 1 + margin) - draw->y;
        return Arc{static_cast<INT16>(x),
                   static_cast<INT16>(y),
                   static_cast<CARD16>(w),
                   static_cast<CARD16>(h),
                   static_cast<INT16>(Angle(2 * 23040)),
                   static_cast<INT16>(Angle(23040 + 200))};
    }
    // Whole, split into boxes that tile it, or with a hole.
    void RandomClip(int kind) {
        const INT16 w = static_cast<INT16>(target.width), h = static_cast<INT16>(target.height);
        // The limits keep every box below non-empty: the hole is 13 columns by 9 rows, so its far
        // edges are at most w - 1 and h - 1.
        const INT16 mx = static_cast<INT16>(Rand(1, w - 14)),
                    my = static_cast<INT16>(Rand(1, h - 10));
        // Kinds 0 and 1 admit the same pixels, once as one box and once as four, so only the
        // number of boxes differs between them.
        if (kind == 0)
            SetClip({Box{0, 0, w, h}});
        else if (kind == 1)
            SetClip({Box{0, 0, mx, my}, Box{mx, 0, w, my}, Box{0, my, mx, h}, Box{mx, my, w, h}});
        else
            SetClip({Box{0, 0, w, my}, Box{0, my, mx, static_cast<INT16>(my + 9)},
                     Box{static_cast<INT16>(mx + 13), my, w, static_cast<INT16>(my + 9)},
                     Box{0, static_cast<INT16>(my + 9), w, h}});
    }

    // One call drawing a few random arcs, on a clip and drawable chosen by
    // the round.
    ::testing::AssertionResult Batch(int round, bool filled) {
        // Clip kind repeats every 3 rounds and the drawable every 5, so 15 rounds in a row meet
        // each pairing.
        const int clipKind = round % 3;
        RandomClip(clipKind);
        UseWindow(round % 5 < 2);
        std::vector<Arc> arcs;
        // Two arcs of up to 140 a side, then five small ones. Only the clip with a hole lets them
        // hang up to 20 pixels over the edges; for the others they stay inside, which the fallback
        // check below relies on.
        for (int i = 0; i < 7; i++)
            arcs.push_back(RandomArc(i < 2 ? 140 : 35, clipKind == 2 ? 20 : 0));
        // Has to come before the drawing, since it starts from the target as it is.
        const refr::Image want = Expected(arcs, filled);
        fallbacks = 0;
        (filled ? mfbPolyFillArcSolid : mfbZeroPolyArcSS)(draw, &gc, static_cast<int>(arcs.size()),
                                                          arcs.data());
        if (::testing::AssertionResult same = Same(want); !same) return same << " round " << round;
        // Inside the clip nothing takes the generic route, however many boxes,
        // but a thin arc of extent 0, whose one pixel only the generic code
        // finds.
        bool zeroExtent = false;
        for (const Arc& a : arcs)
            zeroExtent = zeroExtent || (!filled && a.angle2 == 0);
        // With the hole an arc may cross a clip edge, so there only the pixels are checked and not
        // the route.
        if (clipKind < 2 && fallbacks && !zeroExtent)
            return ::testing::AssertionFailure() << "round " << round << " took the generic route";
        return ::testing::AssertionSuccess();
    }

    // Only the two entries set in SetUp are filled in; the rest stay null, so a routine that used
    // another operation would crash instead of passing unseen.
    GCOps ops{}, captureOps{};
    Drawable window{};
    Drawable* draw = &pixmap.drawable;
};

// Op and colour repeat after 32 rounds, when the arc mode flips. As 16 and 15 have no common
// factor, the 240 rounds bring each alu together with each of Batch's 15 clip and drawable
// pairings once.
TEST_F(MfbArcs, FilledArcsChangeTheGenericPixelsOnceForEveryOp) {
    for (int round = 0; round < 240; round++) {
        UseOp(round % 16, (round / 16) & 1);
        gc.arcMode = (round / 32) & 1 ? ArcPieSlice : ArcChord;
        ASSERT_TRUE(Batch(round, true)) << " rop " << int(priv.rop);
    }
}

TEST_F(MfbArcs, ThinArcsPlotTheGenericPixels) {
    int round = 0;
    for (int alu = 0; alu < 16; alu++)
        for (CARD32 fg : {0u, 1u}) {
            UseOp(alu, fg);
            // Thin arcs reach the direct drawer only for setting and clearing.
            if (priv.rop != GXset && priv.rop != GXclear) continue;
            // The round number runs on across ops, so the clips and drawables keep rotating
            // instead of restarting for each op.
            for (int k = 0; k < 12; k++)
                ASSERT_TRUE(Batch(round++, false));
        }
}

// Every start angle in steps of 15 degrees, nudged off the steps for some
// extents, with extents around the quadrant and half-turn boundaries.
TEST_F(MfbArcs, PartialArcsAtEveryStartAndExtent) {
    // Just large enough for the shapes below, which reach column 145 and row 82 at most.
    Resize(150, 90);
    // An even and an odd circle, a wide and a tall ellipse, then the thin cases: width 1, height
    // 1, 2x2 and width 0.
    const Arc shapes[] = {{5, 5, 40, 40, 0, 0},  {50, 5, 41, 41, 0, 0}, {95, 5, 50, 17, 0, 0},
                          {95, 30, 9, 50, 0, 0}, {5, 50, 1, 30, 0, 0},  {110, 30, 30, 1, 0, 0},
                          {10, 50, 2, 2, 0, 0},  {20, 50, 0, 20, 0, 0}};
    int n = 0;
    for (const Arc& shape : shapes)
        for (int a1 = -23040; a1 <= 23040; a1 += 23040 / 24)
            for (int a2 : {1, 64, 2880, 5760, 11519, 11520, 17280, 23039, -64, -2880, -11520}) {
                Arc a = shape;
                // Only extents that are not multiples of 4 are nudged: 1 moves the start by 7
                // units, 11519 and 23039 by 21.
                a.angle1 = static_cast<INT16>(a1 + 7 * (a2 & 3));
                a.angle2 = static_cast<INT16>(a2);
                const bool filled = n & 1;
                gc.arcMode = (n >> 1) & 1 ? ArcPieSlice : ArcChord;
                UseOp(filled ? GXinvert : GXcopy, 1);
                // n advances here, so the choices of filled and arc mode above must be read first.
                // There are 11 extents, an odd number, so an extent that was thin at one start
                // angle is filled at the next.
                UseWindow(n++ % 3 == 0);
                a.x = static_cast<INT16>(a.x - draw->x);
                a.y = static_cast<INT16>(a.y - draw->y);
                const refr::Image want = Expected({a}, filled);
                if (filled)
                    mfbPolyFillArcSolid(draw, &gc, 1, &a);
                else
                    mfbZeroPolyArcSS(draw, &gc, 1, &a);
                ASSERT_TRUE(Same(want)) << shape.x << "," << shape.y << " " << a1 << " " << a2;
            }
}

// Which route is taken depends on shape as well as size: circles of 1000 are stepped directly, and
// so is an 800x600 ellipse, but one with a side of 801 goes through FillSpans.
TEST_F(MfbArcs, LargeCirclesStepDirectlyAndLargeEllipsesGoGeneric) {
    Resize(1010, 1010);
    UseOp(GXcopy, 1);
    gc.arcMode = ArcPieSlice;
    struct Case {
        Arc arc;
        bool direct;
    } cases[] = {{{3, 4, 1000, 1000, 1000, 9000}, true},
                 {{3, 4, 1000, 1000, 0, -20000}, true},
                 {{3, 4, 801, 100, 1000, 9000}, false},
                 {{3, 4, 800, 600, 5000, 12000}, true},
                 {{3, 4, 100, 801, 0, 23040}, false}};
    for (const Case& c : cases) {
        const refr::Image want = Expected({c.arc}, true);
        // The whole image is the clip and no arc crosses it, so any fallback counted from here
        // comes from the arc's size.
        fallbacks = 0;
        Arc a = c.arc;
        mfbPolyFillArcSolid(&pixmap.drawable, &gc, 1, &a);
        EXPECT_TRUE(Same(want)) << a.width << "x" << a.height;
        EXPECT_EQ(fallbacks == 0, c.direct) << a.width << "x" << a.height;
    }
}

} // namespace

namespace {

// A window whose origin plus the arc's position passes 16 bits must not
// have its box wrap into the clip: nothing of such an arc is on screen.
TEST_F(MfbArcs, ArcsWhoseBoxWrapsDrawNothing) {
    // The arcs are given relative to this window, whose origin the loops move to the lowest 16-bit
    // value.
    UseWindow(true);
    const refr::Image before = target;
    for (INT16 wx : {INT16(-32768), INT16(0)})
        for (INT16 wy : {INT16(-32768), INT16(0)}) {
            // With both origins at 0 the arc would sit at (5, 5) in plain view, so that pair is
            // left out.
            if (!wx && !wy) continue;
            window.x = wx;
            window.y = wy;
            for (bool filled : {false, true}) {
                UseOp(filled ? GXinvert : GXcopy, 1);
                // An origin of -32768 plus a position of -32768 is -65536, whose low 16 bits are
                // 0: cut to 16 bits, the box would land at the image's edge. The array is built
                // anew for each call, one full and one partial arc.
                Arc arcs[] = {{static_cast<INT16>(wx ? -32768 : 5),
                               static_cast<INT16>(wy ? -32768 : 5), 60, 40, 0, 23040},
                              {static_cast<INT16>(wx ? -32768 : 5),
                               static_cast<INT16>(wy ? -32768 : 5), 60, 40, 1000, 9000}};
                if (filled)
                    mfbPolyFillArcSolid(draw, &gc, 2, arcs);
                else
                    mfbZeroPolyArcSS(draw, &gc, 2, arcs);
                ASSERT_TRUE(Same(before)) << wx << "," << wy << " " << filled;
            }
        }
}

} // namespace
