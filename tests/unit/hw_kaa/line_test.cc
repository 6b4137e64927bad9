// Zero-width solid lines, segments and outlines through the layer on a
// window of the mock engine, against the colour framebuffer drawing the
// same request on a pixmap over a copy of the frame, for each set of line
// primitives an engine can offer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbmskbits.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "region/regionstr.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// Draws requests twice, through the acceleration layer on the mock engine's window and through the
// colour framebuffer on a copy of the same random frame, and compares the bytes. The Lines fixture
// picks an engine with Use or UseDashes, a clip with SetClip and a raster op with Solid;
// Differential then runs both sides. Other checks read the mock's call log, to tell who drew, how
// often the engine was waited for and which dash phases or error terms it received. The engine has
// to be chosen before drawing, since that replaces the mock together with its memory and log.
constexpr int CoordModeOrigin = 0;

// What an engine offers for lines.
struct Engine {
    const char* name;
    bool bresenham, twoPoint;
    unsigned flags;
    int errorTermBits;
};
constexpr unsigned kSync = ACCEL_SYNC_NEEDED;
// Tests pick entries by position: index 0 is the engine without line primitives and index 2 the
// one limited to 12 error bits. Inserting an entry before them would silently change what those
// tests cover.
const Engine engines[] = {
    {"no line primitive", false, false, kSync, 0},
    {"bresenham with clip", true, false, kSync | ACCEL_HW_CLIP, 0},
    {"bresenham with 12 error bits", true, false, kSync, 12},
    {"two-point without last", false, true,
     kSync | ACCEL_HW_CLIP | ACCEL_TWO_POINT_LINES | ACCEL_TWO_POINT_NO_LAST, 0},
    {"two-point", false, true, kSync | ACCEL_HW_CLIP | ACCEL_TWO_POINT_LINES, 0},
    {"two-point and bresenham", true, true, kSync | ACCEL_HW_CLIP | ACCEL_TWO_POINT_LINES, 0},
    {"two-point unclipped", false, true, kSync | ACCEL_TWO_POINT_LINES, 0},
};

// Clip shapes: one box, several bands, a box with a hole.
std::vector<Box> Shape(int s) {
    // Boxes exclude their right and bottom edges, so shape 3 leaves exactly column 30 uncovered.
    // The default, used as shape 2, is a frame around a hole of columns 30 to 59 and rows 10 to
    // 24. The matching tests loop over shapes 0 to 2; shape 3 has to be asked for.
    switch (s) {
    case 0:
        return {{3, 2, 91, 37}};
    case 1:
        return {{0, 0, 40, 12}, {50, 4, 90, 12}, {10, 20, 70, 35}};
    case 3: // two boxes of one band with a column between them
        return {{0, 0, 30, 40}, {31, 0, 96, 40}};
    default:
        return {{0, 0, 96, 10}, {0, 10, 30, 25}, {60, 10, 96, 25}, {0, 25, 96, 40}};
    }
}

template <class P> class Lines : public AccelScreen<P> {
  protected:
    using Base = AccelScreen<P>;
    void SetUp() override {
        Base::SetUp();
        // The base fixture has room for one screen private. Its entry is carried over to slot 0 of
        // a larger array, because the framebuffer still looks there, and slot 1 holds the
        // zero-width line bias that miZeroLineScreenIndex is pointed at.
        privs_[0] = this->screen.devPrivates[0];
        this->screen.devPrivates = privs_;
        savedIndex_ = miZeroLineScreenIndex;
        savedGeneration_ = miZeroLineGeneration;
        miZeroLineScreenIndex = 1;
        miZeroLineGeneration = serverGeneration;
        Bias(0xd8);
        this->gc.lineStyle = LineSolid;
        this->gc.capStyle = CapButt;
        SetClip(0);
    }
    void TearDown() override {
        miRegionDestroy(this->priv.pCompositeClip);
        miZeroLineScreenIndex = savedIndex_;
        miZeroLineGeneration = savedGeneration_;
        Base::TearDown();
    }
    void Bias(unsigned b) { privs_[1].uval = b; }
    void SetClip(int s) {
        // The fixture owns the clip, so the old region is destroyed before a new one replaces it.
        // The boxes are united one at a time, which lets the region code form its bands, and
        // oneRect must be refreshed with the region: it is true for shape 0 and false for the
        // others.
        if (this->priv.pCompositeClip) miRegionDestroy(this->priv.pCompositeClip);
        Region* r = miRegionCreate(nullptr, 0);
        for (const Box& b : Shape(s)) {
            Region* o = miRegionCreate(&b, 1);
            miUnion(r, r, o);
            miRegionDestroy(o);
        }
        this->priv.pCompositeClip = r;
        this->priv.oneRect = RegionNumRects(r) == 1;
    }
    void Use(const Engine& e) {
        // Unlike Reinstall, this does not carry the old frame over, as Differential fills the
        // memory itself. The pixmap pointer must still follow to the new engine's bytes, or the
        // framebuffer code would draw into freed memory.
        this->mock.reset();
        MockConfig c;
        c.bitsPerPixel = this->Bits;
        c.width = this->VisibleW;
        c.height = this->MemoryH;
        c.accelFlags = e.flags;
        c.errorTermBits = e.errorTermBits;
        c.bresenhamLine = e.bresenham;
        c.twoPointLine = e.twoPoint;
        this->mock = std::make_unique<MockAccel>(c);
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
        cvnAccelInfoRec.BresenhamLineFallBack = &kaa::BresenhamLineFallBack<P>;
        cvnAccelInfoRec.VerticalLineFallBack = &kaa::VerticalLineFallBack<P>;
        cvnAccelInfoRec.GetLongWidthAndPointer = &kaa::GetLongWidthAndPointer<P>;
        // Asked last, once the new engine is in place, because the answer selects the entry points
        // that PolyLine and PolySegment call. UseDashes does not refresh it; the dashed tests call
        // their entry points directly.
        clipping_ = cvnClippingLinesUsable();
    }
    void UseDashes(unsigned flags, int maxLength, bool twoPoint = false, bool both = false) {
        this->mock.reset();
        MockConfig c;
        c.bitsPerPixel = this->Bits;
        c.width = this->VisibleW;
        c.height = this->MemoryH;
        c.accelFlags = flags;
        // An engine without a hardware clip gets 12 error-term bits instead, so that lines clipped
        // in software have a stated range for their terms.
        c.errorTermBits = (flags & ACCEL_HW_CLIP) ? 0 : 12;
        c.dashPatternMaxLength = maxLength;
        // With the defaults the engine has dashed Bresenham lines alone, twoPoint by itself gives
        // two-point lines alone, and both gives the two together whatever twoPoint says.
        c.dashedBresenhamLine = !twoPoint || both;
        c.dashedTwoPointLine = twoPoint || both;
        this->mock = std::make_unique<MockAccel>(c);
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
    }
    void DashList(std::vector<CARD8> d, int offset, unsigned style = LineOnOffDash) {
        // The GC holds a bare pointer to the dashes, so the bytes are kept in a member that lasts
        // through the drawing calls. Another call of DashList replaces them.
        dashes_ = std::move(d);
        this->gc.dash = dashes_.data();
        this->gc.numInDashList = static_cast<CARD16>(dashes_.size());
        this->gc.dashOffset = static_cast<CARD16>(offset);
        this->gc.lineStyle = style;
    }
    // Phases the engine was given for dashed lines.
    std::vector<long> Phases() const {
        std::vector<long> out;
        for (const MockCall& c : this->mock->calls())
            if (c.name == "SubsequentDashedBresenhamLine") out.push_back(c.args[7]);
        return out;
    }
    void Solid(int alu, CARD32 fg) {
        this->gc.alu = static_cast<CARD8>(alu);
        this->gc.fgPixel = fg;
        this->gc.planemask = ~0u;
        this->priv.rop = static_cast<CARD8>(
            cfb::ReduceRasterOp<P>(alu, fg, ~0u, &this->priv.cfb.andMask, &this->priv.cfb.xorMask));
    }
    CARD32 Random() { return static_cast<CARD32>(this->rng()) & refr::PixelMask(this->Bits); }

    template <class A, class R> void Differential(const std::string& what, A accel, R reference) {
        refr::Image& fb = this->mock->memory();
        fb.Randomize(this->rng);
        // The copy is taken after the fill and before the accelerated drawing, so both sides start
        // from equal pixels. The log is cleared here and not afterwards, which lets a test count
        // calls once this returns. The wait below comes after accel, so a test that counts waits
        // has to read the count inside its accel callback.
        refr::Image expect = fb;
        this->mock->ClearCalls();
        accel();
        // Work left to the engine is marked, so that the next reader waits.
        EXPECT_TRUE(!this->mock->busy() || cvnEngineRunning) << what << ": left unmarked";
        cvnWaitForEngine();
        Pixmap pix;
        cfbtest::PixmapOver(&pix, expect, &this->screen, DepthOf<P>());
        reference(&pix.drawable);
        // Covers the 40 visible rows; the 24 off-screen rows of the memory are left out of the
        // comparison.
        const size_t visible = static_cast<size_t>(fb.stride) * this->VisibleH;
        EXPECT_EQ(std::memcmp(fb.bytes.data(), expect.bytes.data(), visible), 0) << what;
        EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
    }
    // The list is taken by value and handed on as writable memory, so whatever the callee does to
    // it cannot reach the caller's points, which the reference drawing uses as well.
    void PolyLine(std::vector<Point> pts) {
        (clipping_ ? cvnPolyLine : cvnPolyLine2)(&this->root.drawable, &this->gc, CoordModeOrigin,
                                                 static_cast<int>(pts.size()), pts.data());
    }
    void PolySegment(std::vector<Segment> segs) {
        (clipping_ ? cvnPolySegment : cvnPolySegment2)(&this->root.drawable, &this->gc,
                                                       static_cast<int>(segs.size()), segs.data());
    }

    bool clipping_ = false;
    std::vector<CARD8> dashes_;

  private:
    DevUnion privs_[2]{};
    int savedIndex_ = -1;
    unsigned long savedGeneration_ = 0;
};
TYPED_TEST_SUITE(Lines, Sizes, SizeNames);

// Lines from a centre to every octant, both sides of each diagonal, long
// ones across every box, and ones along the exclusive box edges.
std::vector<Segment> Cases() {
    std::vector<Segment> s;
    const int cx = 45, cy = 18;
    // Offsets from the centre (45, 18). The exact diagonals sit on the border between two octants,
    // the zero offsets give horizontal and vertical lines, and {50, 21} ends on (95, 39), the last
    // visible pixel of the window.
    const int ends[][2] = {{30, 5},  {30, -7},  {-30, 5}, {-30, -7}, {5, 17}, {-5, 17},
                           {5, -17}, {-6, -17}, {12, 12}, {-12, 12}, {40, 0}, {0, 19},
                           {-45, 0}, {0, -18},  {50, 21}, {-44, -17}};
    for (auto& e : ends)
        s.push_back(Segment{static_cast<INT16>(cx), static_cast<INT16>(cy),
                            static_cast<INT16>(cx + e[0]), static_cast<INT16>(cy + e[1])});
    // Along x = 40 and y = 12, the right and bottom edges of the first band.
    s.push_back(Segment{40, 0, 40, 30});
    s.push_back(Segment{0, 12, 95, 12});
    // Both ends lie outside the window, so the line needs a clipped start as well as a clipped
    // end.
    s.push_back(Segment{-20, -9, 120, 51});
    s.push_back(Segment{7, 7, 7, 7});
    return s;
}

TYPED_TEST(Lines, SegmentsAndPolylinesMatchTheColourFramebuffer) {
    const std::vector<Segment> cases = Cases();
    // Seven engines, three shapes, two biases, two caps and two raster ops make 168 segment
    // comparisons for a pixel size. The bias 0x27 is the eight-bit complement of 0xd8, so each
    // bias bit is run both set and clear. GXxor is there because a pixel drawn twice returns to
    // its old value, which a copy would hide.
    for (const Engine& e : engines) {
        this->Use(e);
        for (int shape = 0; shape < 3; shape++) {
            this->SetClip(shape);
            for (unsigned bias : {0xd8u, 0x27u})
                for (int cap : {CapNotLast, CapButt})
                    for (int alu : {GXcopy, GXxor}) {
                        // An engine clipping its lines that can neither leave
                        // the last point out nor draw Bresenham lines draws
                        // joints twice and the end point under CapNotLast.
                        const bool joints = !(this->clipping_ && e.twoPoint && !e.bresenham &&
                                              !(e.flags & ACCEL_TWO_POINT_NO_LAST)) ||
                                            (alu == GXcopy && cap != CapNotLast);
                        this->Bias(bias);
                        this->gc.capStyle = static_cast<CARD8>(cap);
                        this->Solid(alu, this->Random());
                        const std::string what =
                            std::string(e.name) + " shape " + std::to_string(shape) + " bias " +
                            std::to_string(bias) + " cap " + std::to_string(cap) + " alu " +
                            std::to_string(alu);
                        {
                            std::vector<Segment> r = cases;
                            this->Differential(
                                what + " segments", [&] { this->PolySegment(cases); },
                                [&](Drawable* d) {
                                    cfb::SegmentSS<TypeParam>(d, &this->gc,
                                                              static_cast<int>(r.size()), r.data());
                                });
                        }
                        if (!joints) continue;
                        // The closed paths end on their first pixel, where drawing it once too
                        // often shows under xor. The second and third lists have zero length and
                        // no piece at all, and the last starts and turns outside the window.
                        const std::vector<std::vector<Point>> polys = {
                            {{45, 18}, {75, 23}, {80, 2}, {10, 30}, {45, 18}},
                            {{20, 5}, {20, 5}},
                            {{20, 5}},
                            {{2, 2}, {93, 2}, {93, 37}, {2, 37}, {2, 2}},
                            {{-10, 40}, {100, -5}, {60, 39}}};
                        for (const auto& pl : polys) {
                            std::vector<Point> r = pl;
                            this->Differential(
                                what + " polyline of " + std::to_string(pl.size()),
                                [&] { this->PolyLine(pl); },
                                [&](Drawable* d) {
                                    cfb::LineSS<TypeParam>(d, &this->gc, CoordModeOrigin,
                                                           static_cast<int>(r.size()), r.data());
                                });
                        }
                    }
        }
    }
}

// A polyline of the unclipped form covering few pixels is the colour
// framebuffer's, after one wait for what the engine still has; a longer one
// stays the engine's.  The pixels are the framebuffer's either way.
TYPED_TEST(Lines, ShortUnclippedPolylinesAreDrawnByTheProcessor) {
    struct Case {
        const char* what;
        int clip;
        std::vector<Point> pts;
        bool engine;
    };
    // Eleven rows of 79 pixels, each followed by a step of one down: 880
    // pixels, the limit; one more pixel is past it.
    std::vector<Point> limit = {{5, 2}};
    // Rows alternate in direction: k = 0 runs from (5, 2) to (84, 2) and steps down to (84, 3), k
    // = 1 runs back to (5, 3) and steps to (5, 4). The path ends at (84, 13), from which the extra
    // point of the longer list is one pixel away.
    for (INT16 k = 0; k < 11; k++) {
        limit.push_back({static_cast<INT16>(k % 2 ? 5 : 84), static_cast<INT16>(2 + k)});
        limit.push_back({static_cast<INT16>(k % 2 ? 5 : 84), static_cast<INT16>(3 + k)});
    }
    std::vector<Point> past = limit;
    past.push_back({83, 13});
    // Counted along the longer axis of each piece, the first four come to 11, 63, 65 and 880
    // pixels. The second also runs over the hole of shape 2, so a short polyline has to be clipped
    // to several boxes too.
    const std::vector<Case> cases = {
        {"three short pieces", 0, {{50, 10}, {53, 10}, {53, 14}, {57, 16}}, false},
        {"closed, across bands", 2, {{20, 5}, {40, 12}, {25, 30}, {20, 5}}, false},
        {"65 pixels", 0, {{10, 5}, {42, 5}, {42, 37}, {43, 37}}, false},
        {"880 pixels", 0, limit, false},
        {"881 pixels", 0, past, true},
    };
    for (const Case& c : cases) {
        this->Use(engines[0]);
        // Use installs the fallbacks for single lines but not this one, which has to match the
        // pixel size under test.
        cvnGCInfoRec.PolylinesFallBack = &kaa::PolylinesFallBack<TypeParam>;
        this->SetClip(c.clip);
        this->Solid(GXxor, this->Random());
        // The engine is left busy by a long polyline first.
        const std::vector<Point> before = past;
        bool engine = false;
        int syncs = -1;
        this->Differential(
            c.what,
            [&] {
                this->PolyLine(before);
                // The first polyline leaves fills in the log, so the engine counts as used for the
                // second only if the number grows past this mark. The wait count is taken here
                // too, before Differential waits on its own account: one wait if the processor
                // draws, none if the engine does.
                const int drawn = this->mock->Count("SubsequentFillRectSolid");
                this->PolyLine(c.pts);
                engine = this->mock->Count("SubsequentFillRectSolid") > drawn;
                syncs = this->mock->Count("Sync");
            },
            [&](Drawable* d) {
                std::vector<Point> b = before, p = c.pts;
                cfb::LineSS<TypeParam>(d, &this->gc, CoordModeOrigin, static_cast<int>(b.size()),
                                       b.data());
                cfb::LineSS<TypeParam>(d, &this->gc, CoordModeOrigin, static_cast<int>(p.size()),
                                       p.data());
            });
        EXPECT_EQ(engine, c.engine) << c.what;
        EXPECT_EQ(syncs, c.engine ? 0 : 1) << c.what;
    }
}

// Without line primitives the sloped segments of a call are drawn by the
// processor after the engine's pieces, behind one wait for the engine (one
// more when the pieces held back fill up while the engine has work), with
// the same pixels.  A call the engine draws alone does not wait at all.
TYPED_TEST(Lines, UnclippedSegmentsWaitForTheEngineOncePerCall) {
    this->Use(engines[0]);
    this->SetClip(0);
    // The wait counts below belong to the unclipped form, so the test stops if the engine would
    // get the other one.
    ASSERT_FALSE(this->clipping_);
    struct Case {
        int segments;
        bool straight, sloped;
        int syncs;
    };
    // The last two rows differ in whether the engine has work when held pieces are drawn: 150
    // sloped segments among 150 straight ones cost two waits, 200 sloped ones alone cost one.
    const Case cases[] = {{6, true, true, 1},
                          {3, true, false, 0},
                          {3, false, true, 1},
                          {300, true, true, 2},
                          {200, false, true, 1}};
    for (const Case& c : cases) {
        std::vector<Segment> segs;
        // A turn can add two segments, so the size is checked again before the sloped one;
        // otherwise an odd total would overshoot. Starting points repeat after 60 turns and stay
        // inside the clip box, while sloped segments starting on row 30 or lower reach past its
        // last row, 36.
        for (int i = 0; static_cast<int>(segs.size()) < c.segments; i++) {
            const INT16 x = static_cast<INT16>(5 + i % 60), y = static_cast<INT16>(3 + i % 30);
            if (c.straight) segs.push_back(Segment{x, y, static_cast<INT16>(x + 20), y});
            if (c.sloped && static_cast<int>(segs.size()) < c.segments)
                segs.push_back(
                    Segment{x, y, static_cast<INT16>(x + 20), static_cast<INT16>(y + 7)});
        }
        this->gc.capStyle = CapButt;
        this->Solid(GXxor, this->Random());
        std::vector<Segment> r = segs;
        const std::string what = std::to_string(c.segments) + " segments";
        int syncs = -1;
        this->Differential(
            what,
            [&] {
                this->PolySegment(segs);
                syncs = this->mock->Count("Sync");
            },
            [&](Drawable* d) {
                cfb::SegmentSS<TypeParam>(d, &this->gc, static_cast<int>(r.size()), r.data());
            });
        EXPECT_EQ(syncs, c.syncs) << what;
    }
}

// Terms too wide for the engine are divided for clipped starts only, and
// the line still has one pixel in every column it crosses.
TYPED_TEST(Lines, WideErrorTermsAreDividedForClippedStartsOnly) {
    this->Use(engines[2]);
    this->SetClip(3);
    this->Solid(GXcopy, 1);
    // The first segment is 3095 columns by 39 rows, so its Bresenham terms are 2 * 39 = 78 and 2 *
    // (39 - 3095) = -6112, beyond the 4096 that 12 bits allow. It enters the window clipped. The
    // second starts inside the first box, at x = 5, and is clipped at its far end.
    for (const Segment& seg : {Segment{-3000, 0, 95, 39}, Segment{5, 0, 3000, 39}}) {
        refr::Image& fb = this->mock->memory();
        std::fill(fb.bytes.begin(), fb.bytes.end(), 0);
        this->mock->ClearCalls();
        Segment s = seg;
        cvnPolySegment(&this->root.drawable, &this->gc, 1, &s);
        std::vector<MockCall> lines;
        for (const MockCall& c : this->mock->calls())
            if (c.name == "SubsequentBresenhamLine") lines.push_back(c);
        // One piece for each box of shape 3; the indexing below relies on there being two.
        ASSERT_EQ(lines.size(), 2u);
        const long e1 = 2 * 39;
        // A piece starting at the line's own first point keeps its terms.
        const bool firstWhole = seg.x1 == 5;
        EXPECT_EQ(lines[0].args[4] == e1, firstWhole);
        EXPECT_LT(lines[1].args[4], e1);
        for (const MockCall& c : lines) {
            // The piece that begins at the segment's own start keeps its full terms, which may
            // exceed the range, so it is left out of the range check.
            if (c.args[0] == seg.x1) continue;
            for (int t : {3, 4, 5}) {
                EXPECT_LT(std::labs(c.args[t]), 1L << 12);
            }
        }
        // The frame was cleared to zero and the line drawn with pixel 1, so a nonzero pixel
        // belongs to the line. Both segments are wider than tall and thus have one pixel per
        // column; two would mean a wrong step, none a gap. Column 30 is the one between the clip
        // boxes. SetUp's CapButt makes the end at x = 95 count.
        for (int x = std::max<int>(seg.x1, 0); x < 96; x++) {
            int n = 0;
            for (int y = 0; y < 40; y++)
                n += fb.Get(x, y) != 0;
            EXPECT_EQ(n, x == 30 ? 0 : 1) << "column " << x;
        }
    }
}

// Two-point lines with the hardware clip alone cannot leave a CapNotLast
// polyline's joints out: such an engine gets the unclipped form.
TEST(LineForms, TheClippingFormNeedsAWayToLeaveTheLastPointOut) {
    struct Case {
        bool bresenham, twoPoint;
        unsigned flags;
        int errorTermBits;
        bool clipping;
    };
    // For Bresenham lines either a hardware clip or a stated error-term width is enough. Two-point
    // lines need the hardware clip and the flag for omitting the last point together: the last two
    // rows each lack one of them, and 12 error bits do not make up for a missing clip.
    const Case cases[] = {{false, false, ACCEL_HW_CLIP, 0, false},
                          {true, false, ACCEL_HW_CLIP, 0, true},
                          {true, false, 0, 12, true},
                          {true, false, 0, 0, false},
                          {false, true, ACCEL_HW_CLIP | ACCEL_TWO_POINT_NO_LAST, 0, true},
                          {false, true, ACCEL_HW_CLIP, 0, false},
                          {false, true, ACCEL_TWO_POINT_NO_LAST, 12, false}};
    for (const Case& k : cases) {
        MockConfig c;
        c.bresenhamLine = k.bresenham;
        c.twoPointLine = k.twoPoint;
        c.accelFlags = k.flags;
        c.errorTermBits = k.errorTermBits;
        MockAccel mock(c);
        EXPECT_EQ(cvnClippingLinesUsable(), k.clipping)
            << k.bresenham << k.twoPoint << " flags " << k.flags;
    }
}

// ---- Outlines -------------------------------------------------------------------
TYPED_TEST(Lines, RectangleOutlinesMatchTheColourFramebuffer) {
    // The first three are a point, a vertical and a horizontal line. {2, 1, 90, 36} has its edges
    // at x = 2 and 92 and y = 1 and 37, just outside shape 0 on all four sides, so nothing of it
    // shows there. Others cross the window's left and top or right and bottom edges.
    const std::vector<Rectangle> rects = {{10, 5, 0, 0},  {20, 3, 0, 30},   {5, 8, 40, 0},
                                          {2, 1, 90, 36}, {-5, -3, 50, 20}, {35, 8, 30, 20},
                                          {60, 0, 40, 45}};
    for (const Engine& e : engines) {
        this->Use(e);
        for (int shape = 0; shape < 3; shape++) {
            this->SetClip(shape);
            for (int alu : {GXcopy, GXxor}) {
                this->Solid(alu, this->Random());
                std::vector<Rectangle> a = rects;
                this->Differential(
                    std::string(e.name) + " shape " + std::to_string(shape) + " alu " +
                        std::to_string(alu),
                    [&] {
                        cvnPolyRectangleSolidZeroWidth(&this->root.drawable, &this->gc,
                                                       static_cast<int>(a.size()), a.data());
                    },
                    [&](Drawable* d) {
                        // The colour framebuffer outlines as its polyline does.
                        for (const Rectangle& r : rects) {
                            const int x2 = r.x + r.width, y2 = r.y + r.height;
                            std::vector<Point> pts = {
                                {r.x, r.y},
                                {static_cast<INT16>(x2), r.y},
                                {static_cast<INT16>(x2), static_cast<INT16>(y2)},
                                {r.x, static_cast<INT16>(y2)},
                                {r.x, r.y}};
                            // A flat rectangle becomes one line: {20, 3, 0, 30} runs from (20, 3)
                            // to (20, 33). Walking the closed five-point path would go over the
                            // same pixels there and back, and under xor erase them again.
                            if (r.width == 0 || r.height == 0)
                                pts.resize(2),
                                    pts[1] = {static_cast<INT16>(x2), static_cast<INT16>(y2)};
                            cfb::LineSS<TypeParam>(d, &this->gc, CoordModeOrigin,
                                                   static_cast<int>(pts.size()), pts.data());
                        }
                    });
            }
        }
    }
}

// Tall edges by the processor only where it writes what a fill would.
TYPED_TEST(Lines, TallEdgesWithoutLinePrimitivesGoToTheProcessorOnlyForCopies) {
    this->Use(engines[0]);
    for (int alu : {GXcopy, GXxor}) {
        this->Solid(alu, this->Random());
        this->mock->ClearCalls();
        Rectangle r{10, 2, 40, 34};
        cvnPolyRectangleSolidZeroWidth(&this->root.drawable, &this->gc, 1, &r);
        // With a copy the top and bottom edges are fills and the two sides, 34 rows tall, go to
        // the processor. With xor all four edges are fills. The rectangle lies inside the clip
        // box, so clipping does not alter these counts.
        EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), alu == GXcopy ? 2 : 4);
    }
}

// ---- Dashes ---------------------------------------------------------------------
TYPED_TEST(Lines, DashListsPackInBothLayouts) {
    struct Case {
        std::vector<CARD8> dashes;
        int bits;
        CARD32 low, high; // the pattern at the bottom of word 0, at the top of the last word
    };
    // A list of {4, 2} gives six bits, 111100, and {3} is repeated to become three on and three
    // off, 111000. The first dash takes the higher bits in both layouts; what differs is whether
    // the six bits end at bit 0 of the first word or start at bit 31 of the last. With a limit of
    // 64 bits the last word is buf[1].
    const Case cases[] = {{{4, 2}, 6, 0x3c, 0xf0000000u}, {{3}, 6, 0x38, 0xe0000000u}};
    for (unsigned msb : {0u, ACCEL_DASH_MSB_FIRST})
        for (const Case& k : cases) {
            this->UseDashes(kSync | ACCEL_HW_CLIP | msb, 64);
            this->DashList(k.dashes, 0);
            ASSERT_EQ(cvnPackDashPattern(&this->gc), k.bits);
            const CARD32* buf = cvnAccelInfoRec.DashPatternBuffer;
            if (msb)
                EXPECT_EQ(buf[1] & 0xfc000000u, k.high);
            else
                EXPECT_EQ(buf[0] & 0x3fu, k.low);
        }
}

TYPED_TEST(Lines, DashListsTheEngineCannotTakeAreRefused) {
    struct Case {
        unsigned flags;
        std::vector<CARD8> dashes;
        int bits;
    };
    // A result of 0 means refusal. Against the limit of 32 bits, {16, 16} just fits and {16, 17}
    // is one too long, while {15} counts twice, as an odd list is repeated, and gives 30. The
    // power-of-two flag accepts a total of 8 and refuses 6.
    const Case cases[] = {{ACCEL_DASH_POWER_OF_TWO, {4, 4}, 8},
                          {ACCEL_DASH_POWER_OF_TWO, {4, 2}, 0},
                          {0, {16, 16}, 32},
                          {0, {16, 17}, 0},
                          {0, {15}, 30}};
    for (const Case& k : cases) {
        this->UseDashes(kSync | ACCEL_HW_CLIP | k.flags, 32);
        this->DashList(k.dashes, 0);
        EXPECT_EQ(cvnPackDashPattern(&this->gc), k.bits);
    }
}

// Lists the engine cannot take, and double dashes where it has none, are
// drawn by the colour framebuffer.
TYPED_TEST(Lines, DashesTheEngineCannotTakeAreDrawnInSoftware) {
    struct Case {
        unsigned flags;
        std::vector<CARD8> dashes;
        unsigned style;
        bool engine;
    };
    // The single dash of 40 counts as 80 bits once repeated and so exceeds the limit of 64. The
    // third and fourth rows share flags and list, which shows that a missing double dash does not
    // keep on-off dashes from the engine.
    const Case cases[] = {{ACCEL_DASH_POWER_OF_TWO, {4, 4}, LineOnOffDash, true},
                          {ACCEL_DASH_POWER_OF_TWO, {4, 2}, LineOnOffDash, false},
                          {ACCEL_NO_DOUBLE_DASH, {4, 2}, LineDoubleDash, false},
                          {ACCEL_NO_DOUBLE_DASH, {4, 2}, LineOnOffDash, true},
                          {0, {40}, LineOnOffDash, false}};
    for (const Case& k : cases) {
        this->UseDashes(kSync | ACCEL_HW_CLIP | k.flags, 64);
        this->DashList(k.dashes, 0, k.style);
        this->Solid(GXcopy, this->Random());
        this->gc.bgPixel = this->Random();
        std::vector<Segment> a = {{10, 10, 60, 20}}, r = a;
        this->Differential(
            "flags " + std::to_string(k.flags) + " style " + std::to_string(k.style),
            [&] { cvnPolyDashedSegment(&this->root.drawable, &this->gc, 1, a.data()); },
            [&](Drawable* d) { cfb::SegmentSD<TypeParam>(d, &this->gc, 1, r.data()); });
        EXPECT_EQ(this->mock->Count("SubsequentDashedBresenhamLine"), k.engine ? 1 : 0);
    }
}

TYPED_TEST(Lines, EachLineStartsAtThePhaseOfItsFirstPixel) {
    this->UseDashes(kSync | ACCEL_HW_CLIP, 32);
    this->DashList({4, 2}, 3);
    this->gc.capStyle = CapNotLast;
    this->Solid(GXcopy, this->Random());
    // The period is 6 and the offset 3. The first piece covers five pixels, the repeated point
    // adds no line and no phase, and the last piece therefore starts at (3 + 5) % 6 = 2.
    std::vector<Point> pl = {{10, 10}, {15, 10}, {15, 10}, {15, 13}};
    cvnPolyDashedLine(&this->root.drawable, &this->gc, CoordModeOrigin, 4, pl.data());
    EXPECT_EQ(this->Phases(), (std::vector<long>{3, (3 + 5) % 6}));

    this->mock->ClearCalls();
    // Separate segments do not continue one another's pattern: they all start again at the GC's
    // offset, 3.
    std::vector<Segment> segs = {{10, 10, 15, 10}, {20, 20, 20, 30}, {5, 5, 9, 7}};
    cvnPolyDashedSegment(&this->root.drawable, &this->gc, 3, segs.data());
    EXPECT_EQ(this->Phases(), (std::vector<long>{3, 3, 3}));

    // Clipped in software seven pixels into its major axis.
    this->UseDashes(kSync, 32);
    this->DashList({4, 2}, 1);
    this->mock->ClearCalls();
    // Shape 0 starts at x = 3, so the seven columns from -4 to 2 are cut off. They still use up
    // the pattern, which gives (1 + 7) % 6 = 2 as the first phase.
    std::vector<Segment> clipped = {{-4, 10, 20, 12}};
    cvnPolyDashedSegment(&this->root.drawable, &this->gc, 1, clipped.data());
    EXPECT_EQ(this->Phases(), (std::vector<long>{(1 + 7) % 6}));
}

TYPED_TEST(Lines, DashedLinesMatchTheColourFramebuffer) {
    const std::vector<Segment> cases = Cases();
    for (unsigned style : {LineOnOffDash, LineDoubleDash})
        for (unsigned flags :
             {kSync | ACCEL_HW_CLIP, kSync, kSync | ACCEL_HW_CLIP | ACCEL_NO_DOUBLE_DASH,
              kSync | ACCEL_HW_CLIP | ACCEL_TWO_POINT_LINES})
            for (int shape = 0; shape < 3; shape++) {
                // Two-point lines beside Bresenham ones, which cannot leave
                // a polyline's joints out; xor shows a joint drawn twice.
                const bool both = (flags & ACCEL_TWO_POINT_LINES) != 0;
                this->UseDashes(flags, 64, false, both);
                this->SetClip(shape);
                // The period is 14 and the offset 4, so a line starts on the last pixel of the
                // five-pixel dash and enters the first gap after one pixel.
                this->DashList({5, 2, 3, 4}, 4, style);
                this->gc.capStyle = CapButt;
                this->gc.bgPixel = this->Random();
                this->Solid(both ? GXxor : GXcopy, this->Random());
                const bool soft = style == LineDoubleDash && (flags & ACCEL_NO_DOUBLE_DASH);
                const std::string what = "style " + std::to_string(style) + " flags " +
                                         std::to_string(flags) + " shape " + std::to_string(shape);
                std::vector<Segment> a = cases, r = cases;
                this->Differential(
                    what,
                    [&] {
                        cvnPolyDashedSegment(&this->root.drawable, &this->gc,
                                             static_cast<int>(a.size()), a.data());
                    },
                    [&](Drawable* d) {
                        cfb::SegmentSD<TypeParam>(d, &this->gc, static_cast<int>(r.size()),
                                                  r.data());
                    });
                // One setup serves all the segments of the call, and none is made when the request
                // goes to software. The count has to be read before the next Differential clears
                // the log.
                EXPECT_EQ(this->mock->Count("SetupForDashedLine"), soft ? 0 : 1) << what;
                // The repeated point (80, 2) checks that a piece of no length leaves the dash
                // phase alone, and the last point lies left of the window.
                std::vector<Point> pl = {{45, 18}, {75, 23}, {80, 2}, {80, 2}, {10, 30}, {-5, 39}};
                std::vector<Point> pr = pl;
                this->Differential(
                    what + " polyline",
                    [&] {
                        cvnPolyDashedLine(&this->root.drawable, &this->gc, CoordModeOrigin,
                                          static_cast<int>(pl.size()), pl.data());
                    },
                    [&](Drawable* d) {
                        cfb::LineSD<TypeParam>(d, &this->gc, CoordModeOrigin,
                                               static_cast<int>(pr.size()), pr.data());
                    });
            }
}

} // namespace
