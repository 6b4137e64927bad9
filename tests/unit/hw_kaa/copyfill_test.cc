// Accelerated copies and fills on a window of the mock engine's screen
// against the colour framebuffer drawing the same request on a pixmap over
// a copy of the frame, and the routes requests take through the layer.
#include <cstring>
#include <vector>

#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbwindow.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// The three clips a request is cut against: a single rectangle, several disjoint ones, and a frame
// around an inner gap. They differ in how many output boxes one request yields, and only OneBox
// sets priv.oneRect.
enum class Shape { OneBox, Bands, Hole };
constexpr Shape shapes[] = {Shape::OneBox, Shape::Bands, Shape::Hole};
const char* Name(Shape s) {
    return s == Shape::OneBox ? "one box" : s == Shape::Bands ? "bands" : "hole";
}

// Returns a new region that the caller must destroy. In the compound shapes the operand region is
// freed as soon as it is merged, since the result holds its own boxes.
Region* MakeClip(Shape s, int w, int h) {
    const Box all{0, 0, static_cast<INT16>(w), static_cast<INT16>(h)};
    switch (s) {
    case Shape::OneBox: {
        // Insets of 3 left, 2 top, 5 right and 3 bottom. Several tests spell these edges out in
        // their expected values, such as a fill starting at x 3 that is VisibleW - 8 wide, so
        // changing the box means changing them too.
        const Box b{3, 2, static_cast<INT16>(w - 5), static_cast<INT16>(h - 3)};
        return miRegionCreate(&b, 1);
    }
    case Shape::Bands: {
        // Boxes a and b share rows 4 to 12 but start at different heights, so banding cuts a at
        // row 4. The union becomes four rectangles: a's rows 0 to 4, then a and b side by side,
        // then c on its own.
        const Box a{0, 0, 40, 12}, b{50, 4, 90, 12}, c{10, 20, 70, 35};
        Region* r = miRegionCreate(&a, 1);
        for (const Box* x : {&b, &c}) {
            Region* o = miRegionCreate(x, 1);
            miUnion(r, r, o);
            miRegionDestroy(o);
        }
        return r;
    }
    case Shape::Hole: {
        // Cut from the middle, this leaves a band above, pieces to the left and right, and a band
        // below, so a request across the middle is split horizontally as well as vertically.
        const Box hole{30, 10, 60, 25};
        Region* r = miRegionCreate(&all, 1);
        Region* o = miRegionCreate(&hole, 1);
        miSubtract(r, r, o);
        miRegionDestroy(o);
        return r;
    }
    }
    // Reached only for a value outside the enumerators, as every case above returns.
    return nullptr;
}

// Calls the routes under test were given.
struct Seen {
    int polyFallBack = 0, spansFallBack = 0, stippled = 0, opaque = 0, stippledFallBack = 0,
        opaqueFallBack = 0;
    // UsingStippleFallBack as sampled inside the fallback. It has to be recorded there, because
    // the tests expect it to be clear again once the layer returns.
    bool usingFallBack = false;
    // Copies of the arguments, kept so a test can inspect them after the call whatever happens to
    // the caller's array.
    std::vector<Rectangle> rects;
    std::vector<Box> boxes;
};
// A global because the hooks are plain function pointers with no room for context. SetUp clears
// it, and tests that make several calls reset it between them.
Seen seen;

// Fixture for one pixel size P. It gives the mock engine's root window a clip, a GC and the
// layer's hooks, and offers Differential to run one request through both the layer and cfb. SetUp
// leaves the OneBox clip in place, which tests with literal coordinates rely on.
template <class P> class CopyFill : public AccelScreen<P> {
  protected:
    using Base = AccelScreen<P>;
    void SetUp() override {
        Base::SetUp();
        // Marks the server as owning the screen. With this FALSE copies bypass the engine, and the
        // differential tests would fail their check that it was used.
        cvnVTSema = TRUE;
        seen = Seen{};
        const Box all{0, 0, this->VisibleW, this->VisibleH};
        miRegionInit(&this->root.borderClip, &all, 1);
        miRegionInit(&this->root.clipList, &all, 1);
        this->root.realized = TRUE;
        this->gc.miTranslate = 1;
        this->gc.subWindowMode = ClipByChildren;
        SetClip(Shape::OneBox);
        Install();
    }
    void TearDown() override {
        // SetClip always leaves a region owned by the fixture here, so there is exactly one to
        // release.
        miRegionDestroy(this->priv.pCompositeClip);
        miRegionUninit(&this->root.borderClip);
        miRegionUninit(&this->root.clipList);
        cvnVTSema = FALSE;
        Base::TearDown();
    }
    // The layer's routines as GC validation would set them.
    void Install() {
        // The records are global, so a test that swaps in its own hooks must do so after SetUp,
        // and after any call to Engine, which runs Install again.
        AccelInfoRec& a = cvnAccelInfoRec;
        a.FillRectSolid = cvnSimpleFillRectSolid;
        a.FillRectTiledFallBack = &kaa::FillRectTileFallBack<P>;
        a.FillRectStippledFallBack = &kaa::FillRectStippledFallBack<P>;
        a.FillRectOpaqueStippledFallBack = &kaa::FillRectOpaqueStippledFallBack<P>;
        GCInfoRec& g = cvnGCInfoRec;
        g.FillSpansFallBack = &kaa::FillSpansFallBack<P>;
        g.PolyFillRectFallBack = &cfb::PolyFillRect<P>;
        g.BitBltFallBack = &cfb::BitBlt<P>;
        g.CopyAreaFallBack = &cfb::CopyArea<P>;
        g.CopyWindowFallBack = &cfb::CopyWindow<P>;
    }
    // A new engine with these flags over the same frame.
    void Engine(unsigned flags) {
        // Taken by value, since the image belongs to the mock that is about to be destroyed.
        const refr::Image frame = this->mock->memory();
        // Destroyed explicitly first. Assigning the new mock directly would construct it while the
        // old one was still alive, and then run the old one's destructor after it.
        this->mock.reset();
        MockConfig c;
        c.bitsPerPixel = this->Bits;
        c.width = this->VisibleW;
        c.height = this->MemoryH;
        c.accelFlags = flags;
        this->mock = std::make_unique<MockAccel>(c);
        this->mock->memory() = frame;
        // Read only after the frame has been assigned, because that assignment may replace the
        // storage. Without this the screen pixmap would still point into the destroyed mock.
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
        Install();
    }
    void SetClip(Shape s) {
        // The null test covers the first call, made from SetUp before any clip exists.
        if (this->priv.pCompositeClip) miRegionDestroy(this->priv.pCompositeClip);
        this->priv.pCompositeClip = MakeClip(s, this->VisibleW, this->VisibleH);
        miRegionCopy(&this->root.clipList, this->priv.pCompositeClip);
        // Must agree with the region just installed, so it is derived from the rectangle count
        // instead of the shape.
        this->priv.oneRect = RegionNumRects(this->priv.pCompositeClip) == 1;
    }
    // Sets the raw GC fields and the reduced rop with its and/xor masks together. Changing the
    // colour, alu or planemask without coming through here leaves the reduced form describing the
    // previous request.
    void Solid(int alu, CARD32 fg, CARD32 pm) {
        this->gc.fillStyle = FillSolid;
        this->gc.alu = static_cast<CARD8>(alu);
        this->gc.fgPixel = fg;
        this->gc.planemask = pm;
        this->priv.rop = static_cast<CARD8>(
            cfb::ReduceRasterOp<P>(alu, fg, pm, &this->priv.cfb.andMask, &this->priv.cfb.xorMask));
    }
    // All the bits of one pixel, used both as the full planemask and to trim random colours to the
    // pixel size.
    CARD32 Full() const { return refr::PixelMask(this->Bits); }
    CARD32 Random() { return static_cast<CARD32>(this->rng()) & Full(); }

    // Runs accel on the window, then reference on a pixmap over the frame
    // as it was, and compares the visible rows.
    template <class A, class R> void Differential(const std::string& what, A accel, R reference) {
        refr::Image& fb = this->mock->memory();
        fb.Randomize(this->rng);
        // Copied after the randomising and before accel runs, so both sides start from identical
        // pixels. Random content matters because many raster operations read the destination.
        refr::Image expect = fb;
        this->mock->ClearCalls();
        accel();
        // Without this a request that quietly fell back to cfb would match the reference and prove
        // nothing about the engine.
        EXPECT_FALSE(this->mock->calls().empty()) << what << ": the engine was not used";
        Pixmap pix;
        cfbtest::PixmapOver(&pix, expect, &this->screen, DepthOf<P>());
        reference(&pix.drawable);
        // Memory rows below the visible ones are left out, so what the layer does with off-screen
        // memory does not count as a difference.
        const size_t visible = static_cast<size_t>(fb.stride) * this->VisibleH;
        EXPECT_EQ(std::memcmp(fb.bytes.data(), expect.bytes.data(), visible), 0) << what;
        EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
    }
};
TYPED_TEST_SUITE(CopyFill, Sizes, SizeNames);

// ---- Fills ----------------------------------------------------------------------
TYPED_TEST(CopyFill, RectangleFillsMatchTheColourFramebuffer) {
    // The first rectangle crosses the top left corner. The second and third overlap in x 25 to 65
    // and y 8 to 26, so operations such as xor must hit those pixels twice. The last lies on row
    // 0, which the OneBox clip, starting at row 2, removes entirely.
    const std::vector<Rectangle> rects = {
        {-5, -3, 20, 10}, {8, 6, 70, 20}, {25, 8, 40, 20}, {90, 30, 30, 30}, {0, 0, 96, 1}};
    for (Shape s : shapes) {
        this->SetClip(s);
        for (int alu = 0; alu < 16; alu++)
            for (CARD32 pm : {this->Full(), 0x5a5a5a5au & this->Full()}) {
                this->Solid(alu, this->Random(), pm);
                // Each side gets its own array, so a routine that translates rectangles in place
                // cannot disturb the other's input.
                std::vector<Rectangle> a = rects, r = rects;
                this->Differential(
                    std::string(Name(s)) + " alu " + std::to_string(alu) + " pm " +
                        std::to_string(pm),
                    [&] {
                        cvnPolyFillRect(&this->root.drawable, &this->gc, static_cast<int>(a.size()),
                                        a.data());
                    },
                    [&](Drawable* d) {
                        cfb::PolyFillRect<TypeParam>(d, &this->gc, static_cast<int>(r.size()),
                                                     r.data());
                    });
            }
    }
}

TYPED_TEST(CopyFill, SolidSpansMatchTheColourFramebuffer) {
    std::vector<Point> pts;
    std::vector<int> widths;
    // Starts move from x -20 to 97, giving spans off the left, inside and off the right. Row 1
    // covers -17 to -5 and must vanish. Every fifth span has width 0 and must draw nothing. The
    // rows ascend, which is what the TRUE argument promises.
    for (int y = 0; y < 40; y++) {
        pts.push_back(Point{static_cast<INT16>(y * 3 - 20), static_cast<INT16>(y)});
        widths.push_back(y % 5 == 0 ? 0 : 10 + y * 2);
    }
    for (Shape s : shapes) {
        this->SetClip(s);
        for (int alu = 0; alu < 16; alu++)
            for (bool asRects : {false, true}) {
                this->Solid(alu, this->Random(), this->Full());
                std::vector<Point> a = pts, r = pts;
                std::vector<int> aw = widths, rw = widths;
                this->Differential(
                    std::string(Name(s)) + " alu " + std::to_string(alu) +
                        (asRects ? " as rectangles" : ""),
                    [&] {
                        (asRects ? cvnFillSpansAsRects : cvnFillSpans)(
                            &this->root.drawable, &this->gc, 40, a.data(), aw.data(), TRUE);
                    },
                    [&](Drawable* d) {
                        // The one reference serves both entry points, since filling spans directly
                        // or merging them into rectangles first must give the same pixels.
                        cfb::SolidSpans<TypeParam, cfb::Solid::General>(d, &this->gc, 40, r.data(),
                                                                        rw.data(), TRUE);
                    });
            }
    }
}

TYPED_TEST(CopyFill, OutputBoxesPastTheFixedBufferComeFromTheHeap) {
    this->Solid(GXcopy, this->Random(), this->Full());
    // Both sides of the limit: exactly cvnFixedBoxes boxes must still fit the fixed buffer, and
    // one more must move to the heap.
    for (const int n : {cvnFixedBoxes, cvnFixedBoxes + 1}) {
        // Every rectangle lies inside the OneBox clip and yields one box, so the number of output
        // boxes is exactly n.
        std::vector<Rectangle> rects(static_cast<size_t>(n), Rectangle{10, 10, 4, 4});
        this->mock->ClearCalls();
        cvnPolyFillRect(&this->root.drawable, &this->gc, n, rects.data());
        EXPECT_EQ(cvnLastBoxStore, n > cvnFixedBoxes ? cvnBoxStore::Heap : cvnBoxStore::Fixed);
        EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), n);
        // The boxes share one setup however many there are, also when they come from the heap.
        EXPECT_EQ(this->mock->Count("SetupForFillRectSolid"), 1);
    }
}

// An origin and size that leave the 16-bit range before clipping still
// clip to what they cover.
TYPED_TEST(CopyFill, EdgesPastTheBoxRangeAreClippedInThirtyTwoBits) {
    this->Solid(GXcopy, this->Random(), this->Full());
    Drawable d = this->root.drawable;
    d.x = 20;
    // With the drawable at x 20 the left edge is -32768 + 20 = -32748 and the right edge is -32748
    // + 65535 = 32787, above the 16-bit maximum of 32767. Wrapped, it would become -32749, left of
    // the start, and the rectangle would look empty.
    Rectangle r{-32768, 4, 65535, 3};
    this->mock->ClearCalls();
    cvnPolyFillRect(&d, &this->gc, 1, &r);
    // The clip runs from x 3 to VisibleW - 5, hence the width of VisibleW - 8. Rows 4 to 7 are
    // untouched by it.
    const MockCall fill{"SubsequentFillRectSolid", {3, 4, this->VisibleW - 8, 3}};
    ASSERT_EQ(this->mock->Count("SubsequentFillRectSolid"), 1);
    // Index 1, because the setup call comes first.
    EXPECT_EQ(this->mock->calls()[1], fill);
}

TYPED_TEST(CopyFill, EqualSpansOnConsecutiveLinesMakeOneFill) {
    this->Solid(GXcopy, this->Random(), this->Full());
    // The first three spans agree in x and width and lie on adjacent lines, so they merge to
    // height 3. The fourth differs in width and the fifth in x, and either difference starts a new
    // fill.
    Point pts[] = {{5, 10}, {5, 11}, {5, 12}, {5, 13}, {6, 14}};
    int widths[] = {20, 20, 20, 21, 21};
    this->mock->ClearCalls();
    cvnFillSpansAsRects(&this->root.drawable, &this->gc, 5, pts, widths, TRUE);
    const std::vector<MockCall> fills = {{"SubsequentFillRectSolid", {5, 10, 20, 3}},
                                         {"SubsequentFillRectSolid", {5, 13, 21, 1}},
                                         {"SubsequentFillRectSolid", {6, 14, 21, 1}}};
    std::vector<MockCall> got;
    for (const MockCall& c : this->mock->calls())
        if (c.name == "SubsequentFillRectSolid") got.push_back(c);
    EXPECT_EQ(got, fills);
}

// ---- Routes ---------------------------------------------------------------------
void SpansFallBack(Drawable*, GC*, int, Point*, int*, int) {
    seen.spansFallBack++;
}
void PolyFallBack(Drawable*, GC*, int n, Rectangle* r) {
    seen.polyFallBack++;
    // An assignment, not an append, so rects describes the latest call only while the counter
    // covers them all.
    seen.rects.assign(r, r + n);
}
void Stippled(Drawable*, GC*, int n, Box* b) {
    seen.stippled++;
    seen.boxes.assign(b, b + n);
}
void Opaque(Drawable*, GC*, int, Box*) {
    seen.opaque++;
}
void StippledFallBack(Drawable*, GC*, int n, Box* b) {
    seen.stippledFallBack++;
    // Sampled during the call, the only time the layer is expected to have it set.
    seen.usingFallBack = UsingStippleFallBack;
    seen.boxes.assign(b, b + n);
}
void OpaqueFallBack(Drawable*, GC*, int, Box*) {
    seen.opaqueFallBack++;
    seen.usingFallBack = UsingStippleFallBack;
}

TYPED_TEST(CopyFill, TwelveStippledSpansTakeThePatternPathAboveEightBits) {
    cvnGCInfoRec.FillSpansFallBack = SpansFallBack;
    cvnAccelInfoRec.FillRectStippledFallBack = StippledFallBack;
    // Only the size is filled in. The hooks that would draw are replaced by recorders, so no
    // stipple bits are needed.
    Pixmap stipple{};
    stipple.drawable.width = stipple.drawable.height = 8;
    this->gc.stipple = &stipple;
    this->gc.fillStyle = FillStippled;
    std::vector<Point> pts;
    std::vector<int> widths(12, 30);
    // Span i covers x from i to i + 30 on row i + 2. All twelve rows are inside the clip, whose
    // top is 2, so each span gives one box.
    for (int i = 0; i < 12; i++)
        pts.push_back(Point{static_cast<INT16>(i), static_cast<INT16>(i + 2)});
    cvnFillSpansStippled(&this->root.drawable, &this->gc, 12, pts.data(), widths.data(), TRUE);
    // At 8 bits the spans go to the span fallback as they are. At the other sizes they become
    // boxes for the stippled rectangle fallback.
    const bool eight = DepthOf<TypeParam>() == 8;
    EXPECT_EQ(seen.spansFallBack, eight ? 1 : 0);
    EXPECT_EQ(seen.stippledFallBack, eight ? 0 : 1);
    if (!eight) {
        // An assertion, since the checks below index into the vector.
        ASSERT_EQ(seen.boxes.size(), 12u);
        EXPECT_TRUE(seen.usingFallBack);
        EXPECT_FALSE(UsingStippleFallBack);
        // Clipped once: the clip's left edge at 3.
        EXPECT_EQ(seen.boxes[0].x1, 3);
        EXPECT_EQ(seen.boxes[0].y1, 2);
        // Span 11 starts at 11 and is 30 wide, so it ends at 41 and the clip leaves it alone.
        EXPECT_EQ(seen.boxes[11].x2, 41);
    }
    seen = Seen{};
    // The same twelve spans, tiled, go to the span fallback at every pixel size.
    cvnFillSpansTiled(&this->root.drawable, &this->gc, 12, pts.data(), widths.data(), TRUE);
    EXPECT_EQ(seen.spansFallBack, 1);
    // The stipple is a local, so the GC must let go of it before the test returns.
    this->gc.stipple = nullptr;
}

TYPED_TEST(CopyFill, StippleChoicesFollowTheExpandFlags) {
    AccelInfoRec& a = cvnAccelInfoRec;
    GCInfoRec& g = cvnGCInfoRec;
    // Recorders on all four hooks, so whichever way a case goes, the choice is visible and nothing
    // is drawn.
    a.FillRectStippled = Stippled;
    a.FillRectOpaqueStippled = Opaque;
    a.FillRectStippledFallBack = StippledFallBack;
    a.FillRectOpaqueStippledFallBack = OpaqueFallBack;
    Pixmap stipple{};
    stipple.drawable.width = stipple.drawable.height = 8;
    this->gc.stipple = &stipple;
    Rectangle r{10, 10, 20, 5};
    struct Case {
        int style, alu;
        unsigned flags;
        CARD32 fg, bg;
        bool expand;
    };
    // The third and fourth rows use the same colours and flag. The background 0x121314 has unequal
    // bytes, which matters for an opaque stipple that paints it but not for a transparent one that
    // paints only the foreground 0x111111.
    const Case cases[] = {
        {FillOpaqueStippled, GXxor, RESTRICT_COPY_ROP, 0, 0, false},
        {FillOpaqueStippled, GXcopy, RESTRICT_COPY_ROP, 0, 0, true},
        {FillOpaqueStippled, GXcopy, RESTRICT_EQUAL_RGB_BYTES, 0x111111, 0x121314, false},
        {FillStippled, GXcopy, RESTRICT_EQUAL_RGB_BYTES, 0x111111, 0x121314, true},
        {FillStippled, GXxor, RESTRICT_TRANSPARENT_COPY_ROP, 0, 0, false},
        {FillStippled, GXxor, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        seen = Seen{};
        this->gc.fillStyle = static_cast<unsigned>(c.style);
        this->gc.alu = static_cast<CARD8>(c.alu);
        this->gc.fgPixel = c.fg;
        this->gc.bgPixel = c.bg;
        // Both records get the flags, so a case needs no separate setup for its style.
        g.StippledExpandFlags = g.OpaqueStippledExpandFlags = c.flags;
        // A fresh copy for each case, so every call starts from the same coordinates.
        Rectangle rr = r;
        cvnPolyFillRect(&this->root.drawable, &this->gc, 1, &rr);
        const bool opaque = c.style == FillOpaqueStippled;
        EXPECT_EQ(opaque ? seen.opaque : seen.stippled, c.expand ? 1 : 0) << c.style << c.alu;
        EXPECT_EQ(opaque ? seen.opaqueFallBack : seen.stippledFallBack, c.expand ? 0 : 1);
        EXPECT_EQ(seen.usingFallBack, !c.expand);
        EXPECT_FALSE(UsingStippleFallBack);
    }
    // No fallback at all: the message, and nothing drawn.
    a.FillRectOpaqueStippled = nullptr;
    a.FillRectOpaqueStippledFallBack = nullptr;
    this->gc.fillStyle = FillOpaqueStippled;
    seen = Seen{};
    testing::internal::CaptureStderr();
    cvnPolyFillRect(&this->root.drawable, &this->gc, 1, &r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No stipple function\n");
    EXPECT_EQ(seen.opaque + seen.opaqueFallBack, 0);
    EXPECT_FALSE(UsingStippleFallBack);
    this->gc.stipple = nullptr;
}

// The equal-bytes restriction is a 24-bit one.
using CopyFill24 = CopyFill<cfb::Pix24>;
TEST_F(CopyFill24, UnequalColourBytesGoToTheFallBackAsReceived) {
    cvnGCInfoRec.PolyFillRectSolidFlags = RESTRICT_EQUAL_RGB_BYTES;
    cvnGCInfoRec.PolyFillRectFallBack = PolyFallBack;
    // The bytes 0x12, 0x34 and 0x56 differ, so the restriction rules the engine out.
    this->Solid(GXcopy, 0x123456, this->Full());
    Drawable d = this->root.drawable;
    // A non-zero origin shows whether the rectangles were translated before being handed on: -10
    // would arrive as -3, and the fallback, adding the origin itself, would shift them twice.
    d.x = 7;
    Rectangle r[] = {{-10, 2, 200, 3}, {4, 5, 6, 7}};
    this->mock->ClearCalls();
    cvnPolyFillRect(&d, &this->gc, 2, r);
    ASSERT_EQ(seen.polyFallBack, 1);
    ASSERT_EQ(seen.rects.size(), 2u);
    EXPECT_EQ(seen.rects[0].x, -10);
    EXPECT_EQ(seen.rects[0].width, 200);
    EXPECT_EQ(seen.rects[1].x, 4);
    EXPECT_TRUE(this->mock->calls().empty());
    // Equal bytes take the engine.
    this->Solid(GXcopy, 0x565656, this->Full());
    cvnPolyFillRect(&d, &this->gc, 2, r);
    EXPECT_EQ(seen.polyFallBack, 1);
    // Each rectangle is cut to a single box by the one-box clip, so two fills are expected.
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 2);
}

// ---- Copies ---------------------------------------------------------------------
constexpr unsigned engines[] = {ACCEL_SYNC_NEEDED, ACCEL_SYNC_NEEDED | ACCEL_COPY_LEFT_TO_RIGHT,
                                ACCEL_SYNC_NEEDED | ACCEL_COPY_SAME_DIRECTIONS};

TYPED_TEST(CopyFill, OverlappingCopiesInEveryDirectionMatchTheColourFramebuffer) {
    // Turns exposure handling off for these copies. The returned region is still destroyed if
    // there is one.
    this->priv.fExpose = 0;
    for (unsigned flags : engines) {
        this->Engine(flags);
        for (Shape s : shapes) {
            this->SetClip(s);
            for (int dx = -1; dx <= 1; dx++)
                for (int dy = -1; dy <= 1; dy++) {
                    // A copy onto itself has no direction to test.
                    if (!dx && !dy) continue;
                    for (int alu : {GXcopy, GXxor, GXorReverse})
                        for (CARD32 pm : {this->Full(), 0x3c3c3c3cu & this->Full()}) {
                            this->Solid(alu, 0, pm);
                            // The shift of 7 columns and 5 rows is smaller than the 50 by 24 area,
                            // so source and destination always overlap. For dx 1 and dy -1,
                            // columns 20 to 70 of rows 8 to 32 land on 27 to 77 of rows 3 to 27,
                            // and a wrong copy order would read pixels already overwritten.
                            const int sx = 20, sy = 8, tx = sx + 7 * dx, ty = sy + 5 * dy;
                            const std::string what = "flags " + std::to_string(flags) + " " +
                                                     Name(s) + " dir " + std::to_string(dx) + "," +
                                                     std::to_string(dy) + " alu " +
                                                     std::to_string(alu);
                            this->Differential(
                                what,
                                [&] {
                                    Region* e =
                                        cvnCopyArea(&this->root.drawable, &this->root.drawable,
                                                    &this->gc, sx, sy, 50, 24, tx, ty);
                                    if (e) miRegionDestroy(e);
                                },
                                [&](Drawable* d) {
                                    Region* e = cfb::CopyArea<TypeParam>(d, d, &this->gc, sx, sy,
                                                                         50, 24, tx, ty);
                                    if (e) miRegionDestroy(e);
                                });
                        }
                }
        }
    }
}

TYPED_TEST(CopyFill, WindowCopiesMatchTheColourFramebuffer) {
    for (unsigned flags : engines) {
        this->Engine(flags);
        for (Shape s : shapes) {
            // Pixel p is fetched from p + old, so these offsets cover two diagonal moves and both
            // purely horizontal directions. The horizontal ones overlap within each row, where the
            // engines' direction limits matter.
            for (const Point old : {Point{-6, 3}, Point{9, -4}, Point{5, 0}, Point{-5, 0}}) {
                auto source = [&] {
                    Region* r = MakeClip(s, this->VisibleW, this->VisibleH);
                    return r;
                };
                // The root moved: the window now at (0, 0) was at old.
                refr::Image& fb = this->mock->memory();
                fb.Randomize(this->rng);
                // Differential does not fit here, because the routine takes a window and not a
                // drawable to redirect. Both versions therefore draw on the root in turn, each
                // from this saved frame.
                refr::Image expect = fb;
                // A new region for each side, so a routine that shifts the one it is given cannot
                // affect the other run.
                Region* a = source();
                cvnCopyWindow(&this->root, old, a);
                miRegionDestroy(a);
                // Saved before the frame is put back for the reference, which draws into the same
                // memory.
                refr::Image got = fb;
                fb = expect;
                Region* r = source();
                cfb::CopyWindow<TypeParam>(&this->root, old, r);
                miRegionDestroy(r);
                EXPECT_TRUE(got == fb)
                    << "flags " << flags << " " << Name(s) << " from " << old.x << "," << old.y;
            }
        }
    }
}

// Copy calls as (source x, destination x, width) on one box.
std::vector<std::vector<long>> Copies(const MockAccel& m) {
    // The logged arguments run source x, source y, destination x, destination y, width. The
    // vertical ones are dropped, as the callers vary only x.
    std::vector<std::vector<long>> out;
    for (const MockCall& c : m.calls())
        if (c.name == "SubsequentScreenToScreenCopy")
            out.push_back({c.args[0], c.args[2], c.args[4]});
    return out;
}

TYPED_TEST(CopyFill, RightwardsEnginesCopyInStripsFromTheRight) {
    this->Engine(ACCEL_SYNC_NEEDED | ACCEL_COPY_LEFT_TO_RIGHT);
    Box box{30, 2, 70, 6};
    struct Case {
        int sx;
        std::vector<std::vector<long>> strips;
    };
    // No strip is wider than the shift, so a strip copied left to right never reads what it has
    // just written. With a shift of 5 the 40 columns become eight strips of 5. With a shift of 20
    // they become 16, 16 and a remainder of 8, which sits at the right edge and goes first.
    const Case cases[] = {
        {25,
         {{60, 65, 5},
          {55, 60, 5},
          {50, 55, 5},
          {45, 50, 5},
          {40, 45, 5},
          {35, 40, 5},
          {30, 35, 5},
          {25, 30, 5}}},
        {10, {{42, 62, 8}, {26, 46, 16}, {10, 30, 16}}},
    };
    for (const Case& c : cases) {
        this->mock->ClearCalls();
        Point pt{static_cast<INT16>(c.sx), 2};
        cvnScreenToScreenBitBlt(1, &pt, &box, -1, 1, GXcopy, this->Full());
        EXPECT_EQ(Copies(*this->mock), c.strips) << c.sx;
        // The caller asks for x direction -1, yet the setup must say 1: the engine only runs
        // rightwards, and the order of the strips supplies the leftward effect.
        const MockCall setup{"SetupForScreenToScreenCopy",
                             {1, 1, GXcopy, static_cast<long>(this->Full()), -1}};
        EXPECT_EQ(this->mock->calls().front(), setup);
        EXPECT_EQ(this->mock->calls().back().name, "Sync");
    }
}

TYPED_TEST(CopyFill, BandOrderFollowsTheVerticalDirection) {
    // Two boxes share the band at row 5 and a third lies in the band at row 15.
    Box boxes[] = {{0, 5, 10, 10}, {20, 5, 30, 10}, {0, 15, 10, 20}};
    Region rgn;
    miRegionInit(&rgn, nullptr, 0);
    for (const Box& b : boxes) {
        Region* o = miRegionCreate(&b, 1);
        miUnion(&rgn, &rgn, o);
        miRegionDestroy(o);
    }
    for (const int dy : {3, -3}) {
        Point pts[3];
        // Source points must pair with the boxes by index, so they are built from the region's own
        // rectangles and not from the array above, whose order the region need not keep.
        for (int i = 0; i < 3; i++)
            pts[i] =
                Point{RegionRects(&rgn)[i].x1, static_cast<INT16>(RegionRects(&rgn)[i].y1 + dy)};
        this->mock->ClearCalls();
        cvnDoBitBlt(&this->root.drawable, &this->root.drawable, GXcopy, &rgn, pts, ~0ul, 0);
        std::vector<long> ys;
        for (const MockCall& c : this->mock->calls())
            if (c.name == "SubsequentScreenToScreenCopy") ys.push_back(c.args[3]);
        // From below: bands top first; from above: bottom first.
        const std::vector<long> want =
            dy > 0 ? std::vector<long>{5, 5, 15} : std::vector<long>{15, 5, 5};
        // Only destination rows are compared, so the order of the two boxes within the upper band
        // is not pinned down here.
        EXPECT_EQ(ys, want);
    }
    miRegionUninit(&rgn);
}

TYPED_TEST(CopyFill, PixmapCopiesAndCopiesWhileSwitchedAwayNeverReachTheEngine) {
    this->priv.fExpose = 0;
    this->Solid(GXcopy, 0, this->Full());
    refr::Image img(30, 20, this->Bits);
    Pixmap pix;
    cfbtest::PixmapOver(&pix, img, &this->screen, DepthOf<TypeParam>());
    struct Case {
        Drawable *src, *dst;
        Bool vt;
    };
    // The first two cases have a pixmap at one end while the screen is owned. The third is screen
    // to screen but switched away.
    const Case cases[] = {{&pix.drawable, &this->root.drawable, TRUE},
                          {&this->root.drawable, &pix.drawable, TRUE},
                          {&this->root.drawable, &this->root.drawable, FALSE}};
    for (const Case& c : cases) {
        cvnVTSema = c.vt;
        this->mock->ClearCalls();
        Region* e = cvnCopyArea(c.src, c.dst, &this->gc, 2, 3, 20, 10, 5, 6);
        if (e) miRegionDestroy(e);
        EXPECT_TRUE(this->mock->calls().empty());
    }
    // The window copy takes no GC and has its own entry point, so its check of the flag is tested
    // separately.
    cvnVTSema = FALSE;
    Region* src = MakeClip(Shape::Hole, this->VisibleW, this->VisibleH);
    cvnCopyWindow(&this->root, Point{4, 4}, src);
    miRegionDestroy(src);
    EXPECT_TRUE(this->mock->calls().empty());
}

} // namespace
