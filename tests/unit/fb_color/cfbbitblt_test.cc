// Copies between colour drawables at every pixel size against copies
// through a separate buffer: overlapping copies in every direction and
// alignment, every raster op and plane mask, clips of several bands, and
// CopyPlane between bitmaps and pixels of every size.
#include "core/window/window.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbbitblt.h"
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

// Declared without a body, so a test run for a pixel type that has no specialization below fails
// to compile instead of picking up another size's routines. Each specialization holds the entry
// points as compile-time constants, which lets one typed test call the set that belongs to its P.
template <class P> struct Blt;
#define XC_BLT(P, pre)                                                                             \
    template <> struct Blt<P> {                                                                    \
        static constexpr auto CopyArea = pre##CopyArea;                                            \
        static constexpr auto CopyPlane = pre##CopyPlane;                                          \
        static constexpr auto DoBitbltCopy = pre##DoBitbltCopy;                                    \
        static constexpr auto DoBitbltXor = pre##DoBitbltXor;                                      \
        static constexpr auto DoBitbltOr = pre##DoBitbltOr;                                        \
        static constexpr auto DoBitbltGeneral = pre##DoBitbltGeneral;                              \
    };
// The 8-bit routines carry the bare prefix cfb; the other sizes have their bit count in it.
XC_BLT(cfb::Pix8, cfb)
XC_BLT(cfb::Pix16, cfb16)
XC_BLT(cfb::Pix24, cfb24)
XC_BLT(cfb::Pix32, cfb32)
#undef XC_BLT

template <class P> class CfbBlt : public CfbDraw<P> {
  protected:
    using B = Blt<P>;
    static constexpr int FW = 160, FH = 24;
    // The base SetUp must come first, since the random generator and the screen used here belong
    // to the fixture. framePix is laid over frame only once frame has its final size. From then on
    // the tests draw through framePix and compare frame itself.
    void SetUp() override {
        CfbDraw<P>::SetUp();
        frame = refr::Image(FW, FH, P::Bits);
        frame.Randomize(this->rng);
        PixmapOver(&framePix, frame, &this->screen, CfbDraw<P>::N::depth);
        this->SetClip({Box{0, 0, FW, FH}});
    }
    bool InRect(int x, int y, int w, int h) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // CopyArea within one drawable, by the protocol: every destination
    // pixel in the clip whose source lies in the clip and the drawable gets
    // the old source pixel.
    refr::Image RefCopy(const refr::Image& before, int sx, int sy, int w, int h, int dx, int dy,
                        int alu, CARD32 pm) const {
        // Sources are read from before and results go into want, so a pixel already written cannot
        // become the source of a later one. That makes the loop order irrelevant, while the
        // routine under test has to choose its order by the direction of the overlap.
        refr::Image want = before;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int X = dx + x, Y = dy + y, SX = sx + x, SY = sy + y;
                if (!InRect(X, Y, FW, FH) || !InRect(SX, SY, FW, FH)) continue;
                // The clip binds the source as well as the destination, because both lie in the
                // same drawable. A destination pixel inside the clip keeps its old value when its
                // source falls in a gap.
                if (!this->InClip(X, Y) || !this->InClip(SX, SY)) continue;
                want.Put(X, Y, refr::Merge(alu, before.Get(SX, SY), before.Get(X, Y), pm, P::Bits));
            }
        return want;
    }
    refr::Image frame;
    Pixmap framePix{};
};
// Each TYPED_TEST below is built once per entry of Sizes. Fixture members need this-> or
// TestFixture:: there, because the base class depends on the type parameter.
TYPED_TEST_SUITE(CfbBlt, Sizes, SizeNames);

TYPED_TEST(CfbBlt, OverlappingCopiesMatchACopyThroughABuffer) {
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 63, 64, 65, 99, 100};
    for (int ddx = -31; ddx <= 31; ddx++) {
        for (int ddy : {-2, -1, 0, 1, 2}) {
            for (int w : widths) {
                // ddx & 3 is 0 to 3 for negative steps too (-1 gives 3), so the source starts at
                // columns 31 to 34 and changes its alignment along with the distance. The leftmost
                // destination is column 1, for ddx -31: 32 - 31. At ddx 31 and width 100 the
                // destination runs from 65 to 165, and the clip cuts it at 160.
                const int sx = 31 + (ddx & 3), sy = 3;
                // The frame is not refilled between rounds, so each copy starts from the result of
                // the one before and the expectation has to be computed from the current contents.
                refr::Image before = this->frame;
                refr::Image want =
                    this->RefCopy(before, sx, sy, w, 5, sx + ddx, sy + ddy, GXcopy, ~0u);
                Region* r =
                    TestFixture::B::CopyArea(&this->framePix.drawable, &this->framePix.drawable,
                                             &this->gc, sx, sy, w, 5, sx + ddx, sy + ddy);
                // The source spans at most columns 31 to 133 and rows 3 to 7, all inside the
                // frame, so there is no missing part to report.
                EXPECT_EQ(r, nullptr);
                ASSERT_TRUE(this->frame == want) << "dx " << ddx << " dy " << ddy << " w " << w;
            }
        }
    }
}

TYPED_TEST(CfbBlt, EveryRopAndPlaneMaskOverlappingAndBetweenPixmaps) {
    for (int alu = 0; alu < 16; alu++) {
        for (CARD32 pm : planeMasks) {
            this->gc.alu = static_cast<CARD8>(alu);
            this->gc.planemask = pm;
            // Down-right, left in the same rows, up-right, up-left, and a copy onto itself. In the
            // last case every pixel is its own source, so GXxor must clear exactly the bits in the
            // plane mask.
            for (auto [ddx, ddy] : {std::pair{5, 1}, {-7, 0}, {3, -2}, {-1, -1}, {0, 0}}) {
                // Fresh contents are needed in each round: ops such as GXclear and GXset leave
                // constant bits behind, and a misplaced copy of constant bits would go unnoticed.
                this->frame.Randomize(this->rng);
                refr::Image want =
                    this->RefCopy(this->frame, 20, 4, 77, 9, 20 + ddx, 4 + ddy, alu, pm);
                TestFixture::B::CopyArea(&this->framePix.drawable, &this->framePix.drawable,
                                         &this->gc, 20, 4, 77, 9, 20 + ddx, 4 + ddy);
                ASSERT_TRUE(this->frame == want) << "alu " << alu << " pm " << pm;
            }
            // From another pixmap (the fixture's 75 x 13 target) into the frame.
            this->frame.Randomize(this->rng);
            // Source and destination are separate pixmaps here, so reading the frame while filling
            // want is enough. The 70 x 10 source at 3,1 ends at 73,11, inside the 75 x 13 target.
            refr::Image want = this->frame;
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 70; x++)
                    want.Put(x + 9, y + 2,
                             refr::Merge(alu, this->target.Get(x + 3, y + 1),
                                         this->frame.Get(x + 9, y + 2), pm, TestFixture::Bits));
            TestFixture::B::CopyArea(&this->pixmap.drawable, &this->framePix.drawable, &this->gc, 3,
                                     1, 70, 10, 9, 2);
            ASSERT_TRUE(this->frame == want) << "alu " << alu << " pm " << pm;
        }
    }
}

TYPED_TEST(CfbBlt, ClipsOfSeveralBandsInEveryDirection) {
    // Box ends are exclusive. The middle band leaves one-pixel gaps at columns 33 and 35 around a
    // box one pixel wide. With ddx 1 and ddy 0 the pixel 34,7 is in the clip but its source 33,7
    // is not, so it must stay as it was.
    this->SetClip({Box{0, 0, 40, 5}, Box{50, 0, 90, 5}, Box{3, 7, 33, 12}, Box{34, 7, 35, 12},
                   Box{36, 7, 150, 12}, Box{10, 14, 140, 20}});
    // Copy, xor and or have routines of their own under a full plane mask; GXand stands for the
    // ops that go through the general one, as the choice test below shows for 32 bits.
    for (int alu : {GXcopy, GXxor, GXor, GXand}) {
        this->gc.alu = static_cast<CARD8>(alu);
        this->gc.planemask = ~0u;
        // Negative, zero and positive steps are paired on both axes. Boxes and bands feed one
        // another, so a box copied too early would overwrite pixels that another box still has to
        // read.
        for (int ddx : {-9, -1, 0, 1, 6})
            for (int ddy : {-3, -1, 0, 1, 4}) {
                this->frame.Randomize(this->rng);
                refr::Image want =
                    this->RefCopy(this->frame, 12, 2, 120, 18, 12 + ddx, 2 + ddy, alu, ~0u);
                TestFixture::B::CopyArea(&this->framePix.drawable, &this->framePix.drawable,
                                         &this->gc, 12, 2, 120, 18, 12 + ddx, 2 + ddy);
                ASSERT_TRUE(this->frame == want) << "alu " << alu << " " << ddx << "," << ddy;
            }
    }
}

TYPED_TEST(CfbBlt, SourceOutsideAPixmapIsClampedAndReportedAsExposed) {
    // The tests that expect a region back set both of these flags before the copy.
    this->gc.graphicsExposures = 1;
    this->priv.fExpose = 1;
    refr::Image before = this->frame;
    // Source rows 10 .. 17 of the 13-row target: only 3 exist.
    Region* r = TestFixture::B::CopyArea(&this->pixmap.drawable, &this->framePix.drawable,
                                         &this->gc, 0, 10, 20, 8, 0, 0);
    ASSERT_NE(r, nullptr);
    // The extents are in destination coordinates with exclusive ends. Source rows 10 to 12 exist
    // and land on rows 0 to 2; the missing rows 13 to 17 map to 3 to 7, hence y1 3 and y2 8.
    Box e = r->extents;
    EXPECT_EQ(e.x1, 0);
    EXPECT_EQ(e.y1, 3);
    EXPECT_EQ(e.x2, 20);
    EXPECT_EQ(e.y2, 8);
    // A returned region belongs to the caller and has to be destroyed here.
    miRegionDestroy(r);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(this->frame.Get(x, y), this->target.Get(x, y + 10));
    // Row 3 is the first row without a source. It is reported but keeps its old pixels.
    EXPECT_EQ(this->frame.Get(0, 3), before.Get(0, 3));
    // Inside the source: nothing to report.
    EXPECT_EQ(TestFixture::B::CopyArea(&this->pixmap.drawable, &this->framePix.drawable, &this->gc,
                                       0, 0, 20, 8, 0, 0),
              nullptr);
    // Zero sizes copy nothing.
    refr::Image now = this->frame;
    TestFixture::B::CopyArea(&this->pixmap.drawable, &this->framePix.drawable, &this->gc, 0, 0, 0,
                             8, 0, 0);
    EXPECT_TRUE(this->frame == now);
}

TYPED_TEST(CfbBlt, DirectCopyRoutinesIgnoreThePlaneMask) {
    Box b{4, 2, 50, 9};
    Region rgn;
    miRegionInit(&rgn, &b, 1);
    // The point is the source position for the box's top left corner: 10,3 goes to 4,2, and the
    // box covers 46 x 7 pixels.
    Point pt{10, 3};
    refr::Image want = this->frame;
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 46; x++)
            want.Put(4 + x, 2 + y, this->target.Get(10 + x, 3 + y));
    // GXclear and the partial mask 0x0f are passed on purpose, and the expected result is still a
    // plain copy. The op and mask therefore have to be weighed before one of these routines is
    // chosen, which is what ChooseBitblt does.
    TestFixture::B::DoBitbltCopy(&this->pixmap.drawable, &this->framePix.drawable, GXclear, &rgn,
                                 &pt, 0x0f, 0);
    EXPECT_TRUE(this->frame == want);
    miRegionUninit(&rgn);
}

TEST(CfbBltChoice, FullPlaneMaskCountsOnlyThePixelsBits) {
    // The mask is cut to the pixel's width before it is compared: 0x1ff & 0xff is 0xff, which is
    // full, while 0xfe lacks a bit and needs the general routine. At 24 bits the top byte is
    // ignored in the same way.
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix8>(GXcopy, 0x1ff), cfbDoBitbltCopy);
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix8>(GXcopy, 0xfe), cfbDoBitbltGeneral);
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix16>(GXxor, 0xffff), cfb16DoBitbltXor);
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix24>(GXor, 0x00ffffff), cfb24DoBitbltOr);
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix24>(GXcopy, 0xffffffff), cfb24DoBitbltCopy);
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix24>(GXcopy, 0x00fffffe), cfb24DoBitbltGeneral);
    EXPECT_EQ(cfb::ChooseBitblt<cfb::Pix32>(GXand, ~0ul), cfb32DoBitbltGeneral);
}

TYPED_TEST(CfbBlt, CopyPlaneFromABitmap) {
    refr::Image bits(83, 11, 1);
    bits.Randomize(this->rng);
    Pixmap bitmap;
    PixmapOver(&bitmap, bits, &this->screen, 1);
    for (int alu = 0; alu < 16; alu++)
        for (CARD32 pm : planeMasks) {
            this->gc.alu = static_cast<CARD8>(alu);
            this->gc.planemask = pm;
            this->gc.fgPixel = this->RandomPixel();
            this->gc.bgPixel = this->RandomPixel();
            // Source start, destination start and width. The short spans begin at unequal offsets,
            // and the 70-pixel one runs past several words of the bitmap; all of them stay inside
            // the 83 source columns.
            for (auto [sx, dx, w] :
                 {std::tuple{0, 0, 83}, {1, 3, 2}, {0, 1, 2}, {5, 0, 4}, {3, 66, 70}}) {
                this->frame.Randomize(this->rng);
                refr::Image want = this->frame;
                for (int y = 0; y < 9; y++)
                    for (int x = 0; x < w && sx + x < 83 && dx + x < TestFixture::FW; x++) {
                        // Clear bits draw the background instead of being skipped, so every pixel
                        // of the rectangle goes through the raster op.
                        CARD32 s = bits.Get(sx + x, y + 1) ? this->gc.fgPixel : this->gc.bgPixel;
                        want.Put(
                            dx + x, y + 4,
                            refr::Merge(alu, s, want.Get(dx + x, y + 4), pm, TestFixture::Bits));
                    }
                TestFixture::B::CopyPlane(&bitmap.drawable, &this->framePix.drawable, &this->gc, sx,
                                          1, w, 9, dx, 4, 1);
                ASSERT_TRUE(this->frame == want)
                    << "alu " << alu << " pm " << pm << " sx " << sx << " dx " << dx;
            }
        }
}

TYPED_TEST(CfbBlt, CopyPlaneIntoABitmapAndBetweenPixels) {
    refr::Image bits(90, 14, 1);
    Pixmap bitmap;
    PixmapOver(&bitmap, bits, &this->screen, 1);
    for (int alu = 0; alu < 16; alu++) {
        for (CARD32 fgbg : {0u, 1u, 2u, 3u}) {
            const int plane = static_cast<int>(this->rng() % TestFixture::Bits);
            this->gc.alu = static_cast<CARD8>(alu);
            // fgbg packs the foreground in bit 0 and the background in bit 1: 1 copies the plane
            // as it is, 2 inverts it, 0 and 3 give one constant colour. For 3 the mask also drops
            // the bitmap's only bit, so nothing may change whatever the op.
            this->gc.planemask = fgbg == 3 ? 0xfffffffe : ~0u;
            this->gc.fgPixel = fgbg & 1;
            this->gc.bgPixel = fgbg >> 1;
            bits.Randomize(this->rng);
            refr::Image want = bits;
            // 29 + 61 is 90, so the copy ends exactly on the bitmap's right edge.
            for (int y = 0; y < 12; y++)
                for (int x = 0; x < 61 && 29 + x < 90; x++) {
                    bool set = (this->frame.Get(x + 7, y + 2) >> plane) & 1;
                    CARD32 s = set ? this->gc.fgPixel : this->gc.bgPixel;
                    want.Put(29 + x, y + 1,
                             refr::Merge(alu, s, want.Get(29 + x, y + 1), this->gc.planemask, 1));
                }
            TestFixture::B::CopyPlane(&this->framePix.drawable, &bitmap.drawable, &this->gc, 7, 2,
                                      61, 12, 29, 1, 1ul << plane);
            ASSERT_TRUE(bits == want) << "alu " << alu << " fg/bg " << fgbg;
            // The copy must leave the GC's raster op as the caller set it.
            EXPECT_EQ(this->gc.alu, alu);
        }
    }
    // Pixels to pixels of the same size, overlapping, through the plane.
    for (int alu = 0; alu < 16; alu++) {
        const int plane = static_cast<int>(this->rng() % TestFixture::Bits);
        this->gc.alu = static_cast<CARD8>(alu);
        this->gc.planemask = this->RandomPixel();
        this->gc.fgPixel = this->RandomPixel();
        this->gc.bgPixel = this->RandomPixel();
        this->frame.Randomize(this->rng);
        refr::Image want = this->frame;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 90; x++) {
                // The plane is read from the untouched frame, not from want. Pixel 7,4 is the
                // destination of 5,3 and also the source for 9,5, so reading want would use a
                // value already replaced.
                bool set = (this->frame.Get(x + 5, y + 3) >> plane) & 1;
                CARD32 s = set ? this->gc.fgPixel : this->gc.bgPixel;
                want.Put(x + 7, y + 4,
                         refr::Merge(alu, s, want.Get(x + 7, y + 4), this->gc.planemask,
                                     TestFixture::Bits));
            }
        TestFixture::B::CopyPlane(&this->framePix.drawable, &this->framePix.drawable, &this->gc, 5,
                                  3, 90, 10, 7, 4, 1ul << plane);
        ASSERT_TRUE(this->frame == want) << "alu " << alu;
    }
}

TEST(Cfb8Stipple, OpaqueStateTakesForegroundAndBackgroundOps) {
    cfb8SetOpaqueStipple(GXcopy, 5, 9, 0xff);
    // The index holds four stipple bits, one per byte of the word with bit 0 in the lowest byte.
    // 0101 gives foreground 05 in bytes 0 and 2 and background 09 in bytes 1 and 3.
    EXPECT_EQ(cfb8StippleRRop, GXcopy);
    EXPECT_EQ(cfb8StippleXor[0b0101], 0x09050905u);
    // Or reduces to copy for foreground 0xff and to xor for 0: general.
    cfb8SetOpaqueStipple(GXor, 0xff, 0, 0xff);
    EXPECT_EQ(cfb8StippleRRop, GXset);
    // High bits of foreground and plane mask do not force a recomputation.
    cfb8SetStipple(GXor, 0x1207, 0x10ff);
    // A marker planted in the table: it survives only if the next check finds the state unchanged.
    // 0x3407 and 0x1207 share the low byte 07, and both masks end in ff.
    cfb8StippleXor[1] = 0x12345678u;
    cfb8CheckStipple(GXor, 0x3407, 0xff);
    EXPECT_EQ(cfb8StippleXor[1], 0x12345678u);
    cfb8CheckStipple(GXor, 0x08, 0xff);
    // A new low byte does force the table to be rebuilt; entry 1 has just its first pixel set, so
    // only the lowest byte holds the foreground.
    EXPECT_EQ(cfb8StippleXor[1], 0x08u);
}

TYPED_TEST(CfbBlt, WindowSourcesByClipListAndTheRootWithItsChildren) {
    // Windows on the fixture's 75 x 13 screen pixmap.
    Window root{}, win{};
    for (Window* w : {&root, &win}) {
        w->drawable.type = DrawableWindow;
        w->drawable.bitsPerPixel = static_cast<CARD8>(TestFixture::Bits);
        w->drawable.pScreen = &this->screen;
        w->realized = 1;
    }
    root.drawable.width = 75;
    root.drawable.height = 13;
    win.parent = &root;
    win.drawable.x = 10;
    win.drawable.y = 2;
    win.drawable.width = 40;
    win.drawable.height = 8;
    // A sibling covers screen x 30 .. 40 of the window.
    Rectangle vis[] = {{10, 2, 20, 8}, {40, 2, 10, 8}};
    Region* clip = miRectsToRegion(2, vis, 0);
    // This copies the Region structure alone, so both copies refer to the same box storage. It may
    // be released through one of them only.
    win.clipList = *clip;
    this->gc.graphicsExposures = 1;
    this->priv.fExpose = 1;
    const refr::Image before = this->frame;
    Region* r = TestFixture::B::CopyArea(&win.drawable, &this->framePix.drawable, &this->gc, 0, 0,
                                         40, 8, 0, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 40; x++) {
            // These are window coordinates: the gap at screen columns 30 to 40, less the window's
            // origin of 10, is 20 to 30. Covered pixels must not be copied from whatever the
            // screen shows there.
            const bool covered = x >= 20 && x < 30;
            ASSERT_EQ(this->frame.Get(x, y),
                      covered ? before.Get(x, y) : this->target.Get(10 + x, 2 + y))
                << x << "," << y;
        }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->extents.x1, 20);
    EXPECT_EQ(r->extents.x2, 30);
    EXPECT_EQ(r->extents.y1, 0);
    EXPECT_EQ(r->extents.y2, 8);
    miRegionDestroy(r);
    // The root in IncludeInferiors mode: every screen pixel, clamped to the root.
    this->gc.subWindowMode = IncludeInferiors;
    // Turned off because the source runs past the root's edge and the result of this call is not
    // kept.
    this->priv.fExpose = 0;
    TestFixture::B::CopyArea(&root.drawable, &this->framePix.drawable, &this->gc, 60, 0, 30, 13,
                             100, 5);
    // The root is 75 wide, so from column 60 only 15 of the 30 columns exist and they land on 100
    // to 114. Column 115 would need source column 75 and stays as it was.
    for (int y = 5; y < 5 + 13; y++)
        for (int x = 0; x < 15; x++)
            ASSERT_EQ(this->frame.Get(100 + x, y), this->target.Get(60 + x, y - 5));
    ASSERT_EQ(this->frame.Get(115, 5), before.Get(115, 5));
    // An unrealized destination window: nothing drawn, nothing reported.
    win.realized = 0;
    // Reporting is switched on again, so the null result below comes from the unrealized window
    // and not from the flag.
    this->priv.fExpose = 1;
    refr::Image screenBefore = this->target;
    EXPECT_EQ(TestFixture::B::CopyArea(&this->framePix.drawable, &win.drawable, &this->gc, 0, 0, 40,
                                       8, 0, 0),
              nullptr);
    EXPECT_TRUE(this->target == screenBefore);
    // Uninit releases the box storage shared with clip, after which only the structure itself is
    // left to free. Destroying clip as a region would release that storage a second time.
    miRegionUninit(&win.clipList);
    Xfree(clip);
}

TYPED_TEST(CfbBlt, NarrowPixmapsKeepThePlaneMaskOnEveryRow) {
    // Rows of 5 pixels: at 24 bits a row is 16 bytes, so the place of a
    // word in its row's groups restarts with each row.
    refr::Image src(5, 4, TestFixture::Bits), dst(5, 4, TestFixture::Bits);
    Pixmap ps, pd;
    PixmapOver(&ps, src, &this->screen, TestFixture::N::depth);
    PixmapOver(&pd, dst, &this->screen, TestFixture::N::depth);
    this->SetClip({Box{0, 0, 5, 4}});
    // At 24 bits four pixels fill three words, so a plane mask takes three different word forms in
    // turn. A row of four words stops one word into the second group, and a position carried over
    // would start the next row with the wrong form. The mask 0xff000000 lies outside pixels of up
    // to 24 bits, where dst must not change at all.
    for (CARD32 pm : {0x000000ffu, 0xff000000u, 0x00ff00feu}) {
        for (int alu : {GXcopy, GXand, GXequiv}) {
            src.Randomize(this->rng);
            dst.Randomize(this->rng);
            refr::Image want = dst;
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 5; x++)
                    want.Put(x, y,
                             refr::Merge(alu, src.Get(x, y), dst.Get(x, y), pm, TestFixture::Bits));
            this->gc.alu = static_cast<CARD8>(alu);
            this->gc.planemask = pm;
            TestFixture::B::CopyArea(&ps.drawable, &pd.drawable, &this->gc, 0, 0, 5, 4, 0, 0);
            ASSERT_TRUE(dst == want) << "pm " << pm << " alu " << alu;
        }
    }
}

} // namespace
