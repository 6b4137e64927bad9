// Zero-width lines, segments and points at every pixel size: the pixels of
// the biased Bresenham rule through any split of the clip into boxes, dash
// phases kept across clipping, and the single-box fast paths giving the
// general path's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cfb_fixture.h"
#include "core/dispatch/dispatch.h"
#include "framebuffer/color/cfbline.h"
#include "render/miscreen.h"

namespace {

using namespace cfbtest;

// The primary template is only declared, so a pixel type without its own XC_LN line stops the
// build instead of testing the wrong routines.
template <class P> struct LineNames;
// Two prefixes are needed because the 8-bit single-box routines begin with cfb8 while the other
// 8-bit routines begin with cfb. The other sizes pass the same prefix twice.
#define XC_LN(P, pre, pre8)                                                                        \
    template <> struct LineNames<P> {                                                              \
        static constexpr auto LineSS = pre##LineSS;                                                \
        static constexpr auto LineSD = pre##LineSD;                                                \
        static constexpr auto SegmentSS = pre##SegmentSS;                                          \
        static constexpr auto SegmentSD = pre##SegmentSD;                                          \
        static constexpr auto PolyPoint = pre##PolyPoint;                                          \
        static constexpr auto LineSS1Rect = pre8##LineSS1Rect;                                     \
        static constexpr auto SegmentSS1Rect = pre8##SegmentSS1Rect;                               \
    };
XC_LN(cfb::Pix8, cfb, cfb8)
XC_LN(cfb::Pix16, cfb16, cfb16)
XC_LN(cfb::Pix24, cfb24, cfb24)
XC_LN(cfb::Pix32, cfb32, cfb32)
#undef XC_LN

struct Px {
    // Signed ints, since a path may leave the image on any side; Ref drops such pixels later.
    int x, y;
};

// The path of the rule: pixel k has minor offset floor((2km + M - b) / 2M).
std::vector<Px> Path(int x1, int y1, int x2, int y2, unsigned bias, bool withEnd) {
    // Pixels come out in drawing order from the first end, which the dash test needs to count
    // distance. With equal ends M is 0, so the result is one pixel when withEnd is set and empty
    // otherwise.
    int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    // An exact diagonal counts as y-major, which decides the octant bit below and so which bias
    // bit applies.
    bool ymajor = adx <= ady;
    // The octant number adds 4 for leftward, 2 for upward and 1 for y-major. Reversing a sloping
    // line turns octant 0 into 6, 1 into 7, 2 into 4 and 3 into 5. The bias 0xd8 has bits 3, 4, 6
    // and 7 set, exactly one of each such pair, so ties are broken oppositely in the two
    // directions and land on the same pixel.
    int oct = (x2 < x1 ? 4 : 0) | (y2 < y1 ? 2 : 0) | (ymajor ? 1 : 0);
    int b = (bias >> oct) & 1;
    int M = ymajor ? ady : adx, m = ymajor ? adx : ady;
    std::vector<Px> out;
    for (int k = 0; k < M + (withEnd ? 1 : 0); k++) {
        // The bias matters only at a tie, where 2km + M is a multiple of 2M: b of 1 then keeps the
        // smaller offset. For (0,0) to (4,1) in octant 0, k = 2 gives (4 + 4) / 8 = 1. The
        // numerator is never negative, so integer division is the floor, and M of 0 must skip the
        // division.
        int off = M ? static_cast<int>((2L * k * m + M - b) / (2L * M)) : 0;
        out.push_back(ymajor ? Px{x1 + sx * off, y1 + sy * k} : Px{x1 + sx * k, y1 + sy * off});
    }
    return out;
}

template <class P> class CfbLine : public CfbDraw<P> {
  protected:
    using B = CfbDraw<P>;
    using L = LineNames<P>;
    // The base SetUp must run first, because the lines below change the screen and gc it prepared
    // and copy its target image.
    void SetUp() override {
        B::SetUp();
        // The index and generation are globals, so TearDown puts them back. Without that, later
        // tests would keep an index meant for this fixture's private array.
        savedIndex_ = miZeroLineScreenIndex;
        savedGen_ = miZeroLineGeneration;
        privs_[0].ptr = &this->pixmap;
        // This must be the same bias that the tests pass to Path, and it must sit in the slot that
        // miZeroLineScreenIndex names, here 1.
        privs_[1].uval = 0xd8;
        this->screen.devPrivates = privs_;
        miZeroLineScreenIndex = 1;
        miZeroLineGeneration = serverGeneration;
        // The gc keeps a pointer into the fixture, so SetDashes can change the pattern by writing
        // dash_ without setting gc.dash again.
        this->gc.dash = dash_;
        this->gc.numInDashList = 1;
        dash_[0] = 4;
        ref = this->target;
    }
    void TearDown() override {
        miZeroLineScreenIndex = savedIndex_;
        miZeroLineGeneration = savedGen_;
        B::TearDown();
    }
    // Applies the raster op of f to one reference pixel if it lies in the image and the clip. Each
    // call counts: under xor a second call on the same pixel undoes the first, so callers must
    // plot a pixel as often as the routine under test should. The bounds are tested before the
    // clip and the write.
    void Ref(int x, int y, const refr::Fill& f) {
        if (x >= 0 && y >= 0 && x < B::W && y < B::H && this->InClip(x, y))
            refr::FillPixel(ref, x, y, f);
    }
    // Random boxes of y-x bands covering parts of the image.
    std::vector<Box> RandomClip() {
        // Bands are 1 to 5 rows tall with at most one empty row between them. Within a band the
        // boxes run left to right and share the same top and bottom, which keeps the list in y-x
        // order.
        std::vector<Box> boxes;
        int y = 0;
        while (y < B::H) {
            int h = 1 + static_cast<int>(this->rng() % 5);
            int x = static_cast<int>(this->rng() % 8);
            while (x < B::W) {
                int w = 1 + static_cast<int>(this->rng() % 20);
                boxes.push_back(Box{static_cast<INT16>(x), static_cast<INT16>(y),
                                    static_cast<INT16>(std::min(x + w, int{B::W})),
                                    static_cast<INT16>(std::min(y + h, int{B::H}))});
                // The extra 1 leaves at least one uncovered column between neighbours, so boxes of
                // a band never touch: x = 3 with w = 4 covers columns 3 to 6, and the next box
                // starts at 8 or later.
                x += w + static_cast<int>(this->rng() % 6) + 1;
            }
            y += h + static_cast<int>(this->rng() % 2);
        }
        return boxes;
    }
    INT16 Coord(int range) {
        // Yields -10 to range - 11. With a range of W + 20 that is -10 to W + 9, so ends fall
        // outside the image on both sides and lines get clipped.
        return static_cast<INT16>(static_cast<int>(this->rng() % range) - 10);
    }
    // dash_ has room for eight entries, so d must not be longer; the size is not checked here.
    void SetDashes(std::vector<unsigned char> d, int offset) {
        for (size_t i = 0; i < d.size(); i++)
            dash_[i] = d[i];
        this->gc.numInDashList = static_cast<CARD16>(d.size());
        this->gc.dashOffset = static_cast<CARD16>(offset);
    }
    void RandomRop() {
        int alu = static_cast<int>(this->rng() % 16);
        CARD32 pm = planeMasks[this->rng() % 5];
        this->SetSolid(alu, this->RandomPixel(), pm);
        // The background pixel is random too, because double dashes draw their odd dashes with it.
        this->gc.bgPixel = this->RandomPixel();
    }
    refr::Image ref;
    unsigned char dash_[8]{};

  private:
    DevUnion privs_[2]{};
    int savedIndex_ = -1;
    unsigned long savedGen_ = 0;
};
TYPED_TEST_SUITE(CfbLine, Sizes, SizeNames);

// Checks the reference model itself; no drawing routine is called. The line has a tie at its
// middle column, and both directions must give (2, 1) there. Going back, octant 6 has b = 1, so k
// = 2 gives 7 / 8 = 0 and the row is still 1.
TYPED_TEST(CfbLine, BiasedPathIsDirectionIndependent) {
    auto a = Path(0, 0, 4, 1, 0xd8, false), b = Path(4, 1, 0, 0, 0xd8, false);
    // Px has no equality operator, so the points are turned into pairs that EXPECT_EQ can compare.
    std::vector<std::pair<int, int>> pa, pb;
    for (auto p : a)
        pa.push_back({p.x, p.y});
    EXPECT_EQ(pa, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    for (auto p : b)
        pb.push_back({p.x, p.y});
    EXPECT_EQ(pb, (std::vector<std::pair<int, int>>{{4, 1}, {3, 1}, {2, 1}, {1, 0}}));
}

// Solid polylines and segments against the rule, through random clips.
TYPED_TEST(CfbLine, SolidLinesAndSegmentsMatchTheRule) {
    for (int iter = 0; iter < 60; iter++) {
        this->SetClip(this->RandomClip());
        this->RandomRop();
        this->gc.capStyle = this->rng() % 2 ? CapButt : CapNotLast;
        this->target.Randomize(this->rng);
        this->ref = this->target;
        // Taken after RandomRop, because the reference must use the op, pixel and plane mask that
        // the gc holds for this iteration.
        refr::Fill f = this->FillOf();
        int n = 2 + static_cast<int>(this->rng() % 5);
        std::vector<Point> pts(n);
        for (auto& p : pts)
            p = Point{this->Coord(this->W + 20), this->Coord(this->H + 20)};
        // The order of these three lines matters, since a later one overwrites an earlier one: at
        // iteration 0 the horizontal leg replaces the vertical one. With n of 2, pts[1] is also
        // the last point, so the closing point can be replaced as well.
        if (iter % 7 == 0) pts.back() = pts.front();
        if (iter % 3 == 0) pts[1] = Point{pts[0].x, static_cast<INT16>(pts[0].y + 5)}; // vertical
        if (iter % 5 == 0) pts[1] = Point{static_cast<INT16>(pts[0].x - 9), pts[0].y}; // horizontal
        // The routine takes a mutable array, so it gets a copy and the reference below still works
        // from the points as chosen.
        std::vector<Point> copy = pts;
        TestFixture::L::LineSS(&this->pixmap.drawable, &this->gc, 0, n, copy.data());
        // Each leg leaves out its last point, which the next leg draws as its first. Joints are
        // thus drawn once per passage, which shows under xor.
        for (int k = 1; k < n; k++)
            for (Px p : Path(pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y, 0xd8, false))
                this->Ref(p.x, p.y, f);
        // Two equal points do not count as closed, so the n > 2 test lets them still draw their
        // single pixel. In a closed polyline the first leg has already drawn the shared point.
        bool closed = n > 2 && pts.back().x == pts[0].x && pts.back().y == pts[0].y;
        if (this->gc.capStyle != CapNotLast && !closed) this->Ref(pts.back().x, pts.back().y, f);
        ASSERT_TRUE(this->target == this->ref) << "polyline iteration " << iter;

        // The images are equal here, so the segments are drawn over the polyline's result without
        // a new random start.
        std::vector<Segment> segs(n);
        for (auto& s : segs)
            s = Segment{this->Coord(this->W + 20), this->Coord(this->H + 20),
                        this->Coord(this->W + 20), this->Coord(this->H + 20)};
        // Forces one horizontal and one vertical segment and, when there are three or more, one of
        // zero length. Since n is at least 2, segs[1 % n] is never segs[0].
        segs[0].y2 = segs[0].y1;
        segs[1 % n].x2 = segs[1 % n].x1;
        if (n > 2) segs[2] = Segment{segs[2].x1, segs[2].y1, segs[2].x1, segs[2].y1};
        TestFixture::L::SegmentSS(&this->pixmap.drawable, &this->gc, n, segs.data());
        // Segments share no joints, so each one draws its own last point unless the cap style is
        // CapNotLast. A zero-length segment then gives one pixel or none.
        bool withEnd = this->gc.capStyle != CapNotLast;
        for (auto& s : segs)
            for (Px p : Path(s.x1, s.y1, s.x2, s.y2, 0xd8, withEnd))
                this->Ref(p.x, p.y, f);
        ASSERT_TRUE(this->target == this->ref) << "segment iteration " << iter;
    }
}

// The dash phase of pixel k of a polyline is the offset advanced by k.
TYPED_TEST(CfbLine, DashesKeepTheirPhaseThroughAnyClip) {
    for (int iter = 0; iter < 40; iter++) {
        this->SetClip(this->RandomClip());
        this->RandomRop();
        bool dbl = iter % 2;
        this->gc.lineStyle = dbl ? LineDoubleDash : LineOnOffDash;
        this->gc.capStyle = this->rng() % 2 ? CapButt : CapNotLast;
        // Three entries make an odd list. The index starts over after entry 2, so entries 2 and 0
        // follow each other with even numbers and form one foreground run.
        std::vector<unsigned char> d = {static_cast<unsigned char>(1 + this->rng() % 5),
                                        static_cast<unsigned char>(1 + this->rng() % 4),
                                        static_cast<unsigned char>(1 + this->rng() % 3)};
        int total = d[0] + d[1] + d[2];
        int offset = static_cast<int>(this->rng() % 9);
        this->SetDashes(d, offset);
        this->target.Randomize(this->rng);
        this->ref = this->target;
        refr::Fill fg = this->FillOf(), bg = fg;
        // The background fill keeps the op and plane mask of the foreground and changes just the
        // pixel, cut to the pixel size.
        bg.fg = this->gc.bgPixel & refr::PixelMask(TestFixture::Bits);
        // The dash index that covers distance t from the line's start.
        auto dashAt = [&](long t) {
            // After the remainder u is below the total, so the loop ends inside the list. With
            // dashes 3, 2, 1 and offset 4, t = 0 gives u = 4, then 1 after the first dash, so the
            // index is 1; t = 2 gives u = 0 and index 0.
            long u = (t + offset) % total;
            int i = 0;
            while (u >= d[i])
                u -= d[i++];
            return i;
        };
        // Gaps of an on-off line must leave the image as it was, so odd dashes plot nothing unless
        // the style is double dash.
        auto plot = [&](int x, int y, long t) {
            if (dashAt(t) % 2 == 0)
                this->Ref(x, y, fg);
            else if (dbl)
                this->Ref(x, y, bg);
        };
        int n = 2 + static_cast<int>(this->rng() % 4);
        std::vector<Point> pts(n);
        for (auto& p : pts)
            p = Point{this->Coord(this->W + 20), this->Coord(this->H + 20)};
        std::vector<Point> copy = pts;
        TestFixture::L::LineSD(&this->pixmap.drawable, &this->gc, 0, n, copy.data());
        // The distance runs on across joints and also counts pixels that Ref drops. Counting
        // visible pixels alone would shift the pattern after each clipped stretch.
        long t = 0;
        for (int k = 1; k < n; k++) {
            for (Px p : Path(pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y, 0xd8, false))
                plot(p.x, p.y, t++);
        }
        bool closed = n > 2 && pts.back().x == pts[0].x && pts.back().y == pts[0].y;
        // Here t is one past the last pixel of the final leg, which is the distance of the end
        // point itself.
        if (this->gc.capStyle != CapNotLast && !closed) plot(pts.back().x, pts.back().y, t);
        ASSERT_TRUE(this->target == this->ref) << "dashed polyline iteration " << iter;

        Segment s{this->Coord(this->W + 20), this->Coord(this->H + 20), this->Coord(this->W + 20),
                  this->Coord(this->H + 20)};
        TestFixture::L::SegmentSD(&this->pixmap.drawable, &this->gc, 1, &s);
        // The segment begins its pattern again at the dash offset, whatever length the polyline
        // had.
        t = 0;
        for (Px p : Path(s.x1, s.y1, s.x2, s.y2, 0xd8, this->gc.capStyle != CapNotLast))
            plot(p.x, p.y, t++);
        ASSERT_TRUE(this->target == this->ref) << "dashed segment iteration " << iter;
    }
}

TYPED_TEST(CfbLine, EndPointsOfPolylines) {
    // Setting bit 0 keeps the pixel from being zero; xor with zero would change nothing and hide
    // missing or doubled pixels.
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    this->gc.capStyle = CapButt;
    refr::Fill f = this->FillOf();
    // A closed polyline draws its start once, even when clipped.
    for (auto clip : {std::vector<Box>{Box{0, 0, 75, 13}}, std::vector<Box>{Box{0, 0, 75, 5}}}) {
        this->SetClip(clip);
        this->target.Randomize(this->rng);
        this->ref = this->target;
        Point pts[4] = {{3, 2}, {20, 2}, {10, 10}, {3, 2}};
        TestFixture::L::LineSS(&this->pixmap.drawable, &this->gc, 0, 4, pts);
        // The image returns to its start only if the two routines together touch each pixel an
        // even number of times, so a start drawn once by one and twice by the other would show.
        TestFixture::L::LineSS1Rect(&this->pixmap.drawable, &this->gc, 0, 4, pts);
        EXPECT_TRUE(this->target == this->ref); // xor twice: every pixel back
    }
    this->SetClip({Box{0, 0, 75, 13}});
    // Two equal points draw one pixel; a single point draws nothing.
    this->target.Randomize(this->rng);
    this->ref = this->target;
    Point two[2] = {{5, 5}, {5, 5}};
    TestFixture::L::LineSS(&this->pixmap.drawable, &this->gc, 0, 2, two);
    TestFixture::L::LineSS(&this->pixmap.drawable, &this->gc, 0, 1, two);
    this->Ref(5, 5, f);
    EXPECT_TRUE(this->target == this->ref);
    // With CapNotLast even the one pixel of two equal points is dropped, so the reference stays as
    // it was.
    this->gc.capStyle = CapNotLast;
    TestFixture::L::LineSS(&this->pixmap.drawable, &this->gc, 0, 2, two);
    EXPECT_TRUE(this->target == this->ref);
}

// The single-box routines give the general path's pixels for random lines,
// segments and boxes, in both coordinate modes and at window origins.
TYPED_TEST(CfbLine, SingleBoxPathsMatchTheGeneralPath) {
    Drawable win{};
    win.type = DrawableWindow;
    win.pScreen = &this->screen;
    this->screen.width = TestFixture::W;
    this->screen.height = TestFixture::H;
    for (int iter = 0; iter < 150; iter++) {
        // The box is never empty: it starts at column 0 to 29 and row 0 to 5, and is 1 to 45 wide
        // and 1 to 8 tall before being cut to the image.
        int bx = static_cast<int>(this->rng() % 30), by = static_cast<int>(this->rng() % 6);
        int bw = 1 + static_cast<int>(this->rng() % 45), bh = 1 + static_cast<int>(this->rng() % 8);
        this->SetClip({Box{static_cast<INT16>(bx), static_cast<INT16>(by),
                           static_cast<INT16>(std::min(bx + bw, int{TestFixture::W})),
                           static_cast<INT16>(std::min(by + bh, int{TestFixture::H}))}});
        this->RandomRop();
        this->gc.capStyle = this->rng() % 2 ? CapButt : CapNotLast;
        Drawable* d = &this->pixmap.drawable;
        if (iter % 2) {
            // The subtraction wraps in unsigned arithmetic and the cast to INT16 brings it back,
            // giving origins of -3 to 6 across and -1 to 2 down.
            win.x = static_cast<INT16>(this->rng() % 10 - 3);
            win.y = static_cast<INT16>(this->rng() % 4 - 1);
            d = &win;
        }
        int mode = iter % 3 == 0 ? 1 : 0;
        int n = 2 + static_cast<int>(this->rng() % 6);
        std::vector<Point> pts(n);
        for (auto& p : pts)
            p = Point{this->Coord(TestFixture::W + 20), this->Coord(TestFixture::H + 20)};
        // In relative mode the entries after the first are steps, kept within 10 across and 4 down
        // so that the line stays near its start.
        if (mode == 1)
            for (int k = 1; k < n; k++)
                pts[k] = Point{static_cast<INT16>(this->rng() % 21 - 10),
                               static_cast<INT16>(this->rng() % 9 - 4)};
        // Closing by copying the first point works just for absolute points; in relative mode the
        // copy would be read as another step.
        if (iter % 5 == 0 && mode == 0) pts.back() = pts.front();
        this->target.Randomize(this->rng);
        refr::Image start = this->target;
        // Each routine gets its own copy, so changes that one makes to its points cannot reach the
        // other.
        std::vector<Point> a = pts, b = pts;
        TestFixture::L::LineSS(d, &this->gc, mode, n, a.data());
        refr::Image general = this->target;
        this->target = start;
        // Assigning the image may move its byte buffer, so the pixmap must be pointed at the
        // current one before drawing again.
        this->pixmap.devPrivate.ptr = this->target.bytes.data();
        TestFixture::L::LineSS1Rect(d, &this->gc, mode, n, b.data());
        ASSERT_TRUE(this->target == general) << "polyline iteration " << iter;

        std::vector<Segment> segs(n);
        for (auto& s : segs)
            s = Segment{this->Coord(TestFixture::W + 20), this->Coord(TestFixture::H + 20),
                        this->Coord(TestFixture::W + 20), this->Coord(TestFixture::H + 20)};
        segs[0].y2 = segs[0].y1;
        // A zero-length segment in last place; n is at least 2, so this never replaces the
        // horizontal one in segs[0].
        segs[n - 1] = Segment{segs[n - 1].x1, segs[n - 1].y1, segs[n - 1].x1, segs[n - 1].y1};
        start = this->target;
        TestFixture::L::SegmentSS(d, &this->gc, n, segs.data());
        general = this->target;
        this->target = start;
        this->pixmap.devPrivate.ptr = this->target.bytes.data();
        TestFixture::L::SegmentSS1Rect(d, &this->gc, n, segs.data());
        ASSERT_TRUE(this->target == general) << "segment iteration " << iter;
    }
}

// A window moved far left: the packed test would wrap, so the single-box
// routines must give the general path's pixels all the same.
TYPED_TEST(CfbLine, SingleBoxPathsRecheckAMovedWindow) {
    Drawable win{};
    win.type = DrawableWindow;
    win.pScreen = &this->screen;
    this->screen.width = 1000;
    this->screen.height = TestFixture::H;
    // With this origin x = 32760 lands on column 0 and 32767 on column 7. Seen from the window,
    // the box's right edge of 10 becomes 32770, which no longer fits in 16 signed bits.
    win.x = -32760;
    this->SetClip({Box{0, 0, 10, TestFixture::H}});
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    this->gc.capStyle = CapButt;
    Point pts[3] = {{32760, 0}, {32767, 12}, {-32768, 3}};
    Segment segs[2] = {{32760, 0, 32767, 12}, {32767, 2, -32768, 2}};
    refr::Image start = this->target;
    Point a[3] = {pts[0], pts[1], pts[2]};
    TestFixture::L::LineSS(&win, &this->gc, 0, 3, a);
    TestFixture::L::SegmentSS(&win, &this->gc, 2, segs);
    refr::Image general = this->target;
    // Needed because the check below would also pass if neither path drew anything.
    EXPECT_FALSE(general == start);
    Point b[3] = {pts[0], pts[1], pts[2]};
    // The image is not reset, so the single-box routines draw over the general result and must
    // cancel it pixel for pixel.
    TestFixture::L::LineSS1Rect(&win, &this->gc, 0, 3, b);
    TestFixture::L::SegmentSS1Rect(&win, &this->gc, 2, segs);
    EXPECT_TRUE(this->target == start); // xor twice
}

TYPED_TEST(CfbLine, PolyPointClipsAndConvertsRelativePoints) {
    this->SetClip({Box{2, 2, 10, 8}, Box{20, 2, 30, 8}});
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    refr::Fill f = this->FillOf();
    Point pts[5] = {{2, 2}, {7, 5}, {1, 0}, {10, 0}, {0, 0}};
    // Mode 1 makes each entry a step from the one before. The sums are written back into pts, also
    // for the clipped point: 2 + 7 + 1 = 10, then 20.
    TestFixture::L::PolyPoint(&this->pixmap.drawable, &this->gc, 1, 5, pts);
    // Absolute: (2,2) (9,7) (10,7: right edge, not drawn) (20,7) (20,7 again).
    EXPECT_EQ(pts[2].x, 10);
    EXPECT_EQ(pts[4].x, 20);
    this->Ref(2, 2, f);
    this->Ref(9, 7, f);
    EXPECT_TRUE(this->target == this->ref); // (20,7) xored twice
}

} // namespace
