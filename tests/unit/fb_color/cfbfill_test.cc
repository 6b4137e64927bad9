// Solid, tiled and stippled fills at every pixel size against the
// reference renderer: all sixteen raster functions, plane masks, tiles and
// stipples of many widths, odd and negative pattern origins, runs that
// start and end anywhere within a word.
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

// The alias gives this suite its own name over the shared CfbDraw fixture, and the typed suite
// below runs each test once per pixel type. The usual shape of a test is to randomise the frame,
// take `want` from it, draw into `want` with the reference and into the target with the routine
// under test, then compare. The comparison takes in the whole frame, so a pixel written outside
// the clip fails just as a wrong one inside does.
template <class P> using CfbFill = CfbDraw<P>;
TYPED_TEST_SUITE(CfbFill, Sizes, SizeNames);

// Rectangles crossing word and group boundaries, the edges and the clip.
std::vector<Rectangle> SomeRects(std::mt19937& rng, int w, int h) {
    // Chosen against a clip 75 wide and 13 high: {-3, -2, 9, 5} hangs over the top left corner,
    // {70, 10, 20, 9} over the bottom right one, and {0, 12, 75, 1} is the full last row. At 8
    // bits {3, 0, 5, 4} covers pixels 3 to 7, so it starts inside one word and stops exactly at
    // the end of the next.
    std::vector<Rectangle> r = {{0, 0, 1, 1},   {1, 1, 1, 3},    {2, 2, 3, 2},   {3, 0, 5, 4},
                                {-3, -2, 9, 5}, {70, 10, 20, 9}, {0, 12, 75, 1}, {5, 3, 64, 6}};
    // The subtraction is unsigned and wraps, and the cast to INT16 brings it back below zero: a
    // remainder of 1 gives 1 - 4, stored as -3. For w = 75 and h = 13, x runs from -4 to 74 and y
    // from -2 to 12. Braced initialisation evaluates left to right, which fixes the order of the
    // four draws and so the rectangles a given generator state yields.
    for (int i = 0; i < 6; i++)
        r.push_back(Rectangle{
            static_cast<INT16>(rng() % (w + 4) - 4), static_cast<INT16>(rng() % (h + 2) - 2),
            static_cast<CARD16>(rng() % 40 + 1), static_cast<CARD16>(rng() % 5 + 1)});
    return r;
}

TYPED_TEST(CfbFill, SolidRectanglesEveryRopAndPlaneMask) {
    // The first clip is one box. The second has three boxes in two bands: rows 0, 6, 7 and 12
    // belong to no box, nor do columns 20 to 24 between the upper two, so one rectangle may have
    // to be cut into several pieces.
    const std::vector<std::vector<Box>> clips = {
        {Box{0, 0, 75, 13}}, {Box{2, 1, 20, 6}, Box{25, 1, 60, 6}, Box{0, 8, 75, 12}}};
    for (const auto& clip : clips) {
        this->SetClip(clip);
        for (int alu = 0; alu < 16; alu++) {
            for (CARD32 pm : planeMasks) {
                // Fresh noise for each combination, because many raster functions read the
                // destination; over a uniform frame several of them would give the same picture.
                // `want` has to be taken after this so that both sides start from the same pixels.
                this->target.Randomize(this->rng);
                refr::Image want = this->target;
                // Bit 24 is set in the value handed over as foreground. It lies above the pixel at
                // 8, 16 and 24 bits and inside it at 32, so the smaller sizes are asked to fill
                // with a value wider than a pixel.
                this->SetSolid(alu, this->RandomPixel() | 0x01000000u, pm);
                auto rects = SomeRects(this->rng, TestFixture::W, TestFixture::H);
                // The reference must be drawn before the call: PolyFillRect may rewrite the
                // rectangles in place, which the window test below checks. Rectangles overlap, so
                // functions such as xor also show whether each one was applied exactly once.
                for (const Rectangle& r : rects)
                    this->RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, this->FillOf());
                TestFixture::N::PolyFillRect(&this->pixmap.drawable, &this->gc,
                                             static_cast<int>(rects.size()), rects.data());
                ASSERT_TRUE(this->target == want) << "alu " << alu << " planemask " << pm;
            }
        }
    }
}

TYPED_TEST(CfbFill, SolidSpansEveryRop) {
    // Columns 30 to 32 fall between the two boxes, and columns 0 and 74 lie outside both, so a
    // long span has to be cut at both ends and once in the middle.
    this->SetClip({Box{1, 0, 30, 13}, Box{33, 0, 74, 13}});
    for (int alu = 0; alu < 16; alu++) {
        // The second mask keeps the low four bits of each byte. A copy under it still depends on
        // the destination, so it can't be drawn as a plain store the way a copy under the full
        // mask can.
        for (CARD32 pm : {0xffffffffu, 0x0f0f0f0fu}) {
            this->target.Randomize(this->rng);
            refr::Image want = this->target;
            this->SetSolid(alu, this->RandomPixel(), pm);
            std::vector<Point> pts;
            std::vector<int> widths;
            for (int i = 0; i < 20; i++) {
                // x runs from -3 to 76 and the width below from 1 to 50, so spans may start left
                // of the frame, end beyond it or miss the clip altogether. Twenty spans on
                // thirteen rows must share rows.
                pts.push_back(Point{static_cast<INT16>(this->rng() % 80 - 3),
                                    static_cast<INT16>(this->rng() % 13)});
                widths.push_back(static_cast<int>(this->rng() % 50) + 1);
                this->RefBox(want, pts.back().x, pts.back().y, pts.back().x + widths.back(),
                             pts.back().y + 1, this->FillOf());
            }
            // Chosen by the reduced function in the private record, not by `alu`, as each routine
            // handles just its own reduced form. GXclear with all planes, for example, reduces to
            // a copy of 0 and so goes to the copy routine.
            auto spans = this->priv.rop == GXcopy  ? TestFixture::N::SolidSpansCopy
                         : this->priv.rop == GXxor ? TestFixture::N::SolidSpansXor
                                                   : TestFixture::N::SolidSpansGeneral;
            // FALSE says the spans aren't sorted by row, which is true of these random points; a
            // routine may not count on rising y here.
            spans(&this->pixmap.drawable, &this->gc, 20, pts.data(), widths.data(), FALSE);
            ASSERT_TRUE(this->target == want) << "alu " << alu;
        }
    }
}

TYPED_TEST(CfbFill, WindowRectanglesAreTranslatedAndClippedInWideArithmetic) {
    // A window at (5, 3) of the screen pixmap: rectangles are window-relative.
    Drawable win{};
    win.type = DrawableWindow;
    win.x = 5;
    win.y = 3;
    win.width = 60;
    win.height = 9;
    win.bitsPerPixel = static_cast<CARD8>(TestFixture::Bits);
    win.pScreen = &this->screen;
    // The clip is given in pixel-memory coordinates, not relative to the window: 5 + 60 = 65 and 3
    // + 9 = 12.
    this->SetClip({Box{5, 3, 65, 12}});
    this->SetSolid(GXcopy, this->RandomPixel(), ~0u);
    refr::Image want = this->target;
    // The first rectangle below after translation: x 2 + 5 = 7 to 17, y 1 + 3 = 4 to 6. It is the
    // only one of the three expected to leave a mark.
    this->RefBox(want, 7, 4, 17, 6, this->FillOf());
    // The second lies beyond the 16-bit range once translated: nothing of it
    // may land in the frame.
    Rectangle rects[] = {{2, 1, 10, 2}, {32760, 32760, 100, 100}, {-32768, 0, 65535, 0}};
    // For the second rectangle the translated right edge is 32760 + 5 + 100 = 32865, which would
    // wrap to -32671 in 16 bits. The third runs from -32763 to 32772, right across the window, but
    // its height is 0 and so it must draw nothing.
    TestFixture::N::PolyFillRect(&win, &this->gc, 3, rects);
    EXPECT_TRUE(this->target == want);
    // The translation is written back into the caller's array, so rectangles passed for a window
    // can't be passed again as they stand.
    EXPECT_EQ(rects[0].x, 7);
    EXPECT_EQ(rects[0].y, 4);
}

TYPED_TEST(CfbFill, WholeRowBoxesOfAFrameWhoseRowsHaveNoPadding) {
    // 64 pixels: rows without padding at every size, so boxes of whole rows
    // are one run of memory.
    refr::Image frame(64, 9, TestFixture::Bits);
    Pixmap pix;
    // The pixmap draws into the memory of `frame`, which is why `frame` itself is compared below
    // and must outlive `pix`.
    PixmapOver(&pix, frame, &this->screen, TestFixture::N::depth);
    this->SetClip({Box{0, 0, 64, 9}});
    // After masking, the colours differ in whether all bytes of the pixel are equal, which matters
    // to a fill that stores bytes. 0x00a5a5a5 has equal bytes at 8, 16 and 24 bits but not at 32,
    // where the top byte is 0; 0x12345678 has them at 8 bits alone, as 0x78.
    for (CARD32 fg : {0x5au, 0x12345678u, 0x00a5a5a5u}) {
        for (int alu : {GXcopy, GXxor}) {
            frame.Randomize(this->rng);
            refr::Image want = frame;
            this->SetSolid(alu, fg & refr::PixelMask(TestFixture::Bits), ~0u);
            // Seven full rows and then the last row alone: 7 * 64 = 448 pixels in one run. Row 0
            // is left out, so a run that starts too early shows up there.
            Rectangle r[] = {{0, 1, 64, 7}, {0, 8, 64, 1}};
            for (const Rectangle& q : r)
                refr::FillBox(want, q.x, q.y, q.x + q.width, q.y + q.height, this->FillOf());
            TestFixture::N::PolyFillRect(&pix.drawable, &this->gc, 2, r);
            ASSERT_TRUE(frame == want) << "fg " << fg << " alu " << alu;
        }
    }
}

TYPED_TEST(CfbFill, RectanglesOutsideTheClipDrawNothing) {
    this->SetClip({Box{10, 2, 20, 5}});
    // GXset ignores the source, so the foreground of 0 has no effect and any stray write turns
    // pixels to all ones.
    this->SetSolid(GXset, 0, ~0u);
    refr::Image want = this->target;
    // Each rectangle touches the clip without entering it. Boxes exclude their right and bottom
    // edges, so the first ends at x = 10 where the clip begins, the second begins at x2 = 20 and
    // the third at y2 = 5.
    Rectangle rects[] = {{0, 0, 10, 13}, {20, 0, 5, 5}, {10, 5, 10, 2}};
    TestFixture::N::PolyFillRect(&this->pixmap.drawable, &this->gc, 3, rects);
    EXPECT_TRUE(this->target == want);
}

TYPED_TEST(CfbFill, TilesOfEveryWidthAndOrigin) {
    constexpr int bits = TestFixture::Bits;
    std::vector<int> widths;
    for (int w = 1; w <= 17; w++)
        widths.push_back(w);
    // This gives 4, 2, 4 and 1 pixels at 8, 16, 24 and 32 bits. Four 24-bit pixels take 96 bits,
    // the first count that ends on a word boundary.
    widths.push_back(32 / (bits == 24 ? 8 : bits)); // one word (a group at 24)
    widths.push_back(2 * 32 / (bits == 24 ? 8 : bits));
    widths.push_back(90); // wider than the run writer's minimum
    // The tile column for pixel x is (x - ox) modulo the width, and it must not come out negative.
    // With a tile 5 wide, origin 13 puts pixel 0 at -13, which is column 2, while the C++
    // remainder would be -3; origin -7 puts it at 7, also column 2.
    const int origins[][2] = {{0, 0}, {-1, -1}, {3, 2}, {-7, 5}, {13, -9}};
    this->SetClip({Box{0, 0, 40, 13}, Box{43, 0, 75, 13}});
    for (int tw : widths) {
        for (int th : {1, 2, 3, 5}) {
            refr::Image tileImg(tw, th, bits);
            tileImg.Randomize(this->rng);
            Pixmap tile;
            PixmapOver(&tile, tileImg, &this->screen, TestFixture::N::depth);
            for (const auto& org : origins) {
                // Copy ignores the destination; the other three combine it with the tile, two of
                // them by way of the inverted tile, or of the inverted result of both.
                for (int alu : {GXcopy, GXxor, GXandInverted, GXnand}) {
                    // The conditional applies to the whole conjunction: only a copy of an
                    // odd-width tile gets the partial mask, and each other combination writes all
                    // planes. Copies are thus tried both ways without another loop.
                    CARD32 pm = alu == GXcopy && (tw & 1) ? 0x33333333u : ~0u;
                    this->target.Randomize(this->rng);
                    refr::Image want = this->target;
                    this->gc.fillStyle = FillTiled;
                    this->gc.tile.pixmap = &tile;
                    this->gc.alu = static_cast<CARD8>(alu);
                    this->gc.planemask = pm;
                    this->gc.patOrg = Point{static_cast<INT16>(org[0]), static_cast<INT16>(org[1])};
                    // FillOf takes no arguments and describes the state set up so far, so it has
                    // to come after the GC assignments. The tile image and its origin are filled
                    // in by hand.
                    refr::Fill f = this->FillOf();
                    f.tile = &tileImg;
                    f.ox = org[0];
                    f.oy = org[1];
                    auto rects = SomeRects(this->rng, TestFixture::W, TestFixture::H);
                    for (const Rectangle& r : rects)
                        this->RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, f);
                    TestFixture::N::PolyFillRect(&this->pixmap.drawable, &this->gc,
                                                 static_cast<int>(rects.size()), rects.data());
                    ASSERT_TRUE(this->target == want)
                        << "boxes: tile " << tw << "x" << th << " origin " << org[0] << ","
                        << org[1] << " alu " << alu;

                    // The same pattern as spans.
                    want = this->target;
                    // The spans go on top of the boxes just compared, without new noise, since
                    // both frames are known to be equal at this point.
                    std::vector<Point> pts;
                    std::vector<int> sw;
                    for (int i = 0; i < 12; i++) {
                        pts.push_back(Point{static_cast<INT16>(this->rng() % 78 - 2),
                                            static_cast<INT16>(this->rng() % 13)});
                        sw.push_back(static_cast<int>(this->rng() % 45) + 1);
                        this->RefBox(want, pts.back().x, pts.back().y, pts.back().x + sw.back(),
                                     pts.back().y + 1, f);
                    }
                    // Called directly for each tile width, including those for which validation
                    // would choose the one-word routine, so the general routine must cope with
                    // narrow tiles as well.
                    TestFixture::N::UnnaturalTileFS(&this->pixmap.drawable, &this->gc, 12,
                                                    pts.data(), sw.data(), FALSE);
                    ASSERT_TRUE(this->target == want)
                        << "spans: tile " << tw << "x" << th << " origin " << org[0] << ","
                        << org[1] << " alu " << alu;
                }
            }
        }
    }
}

TYPED_TEST(CfbFill, RotatedOneWordTilesMatchTheUnrotatedTile) {
    constexpr int bits = TestFixture::Bits;
    // Widths whose pixels divide a word: padded to one word, then rotated.
    std::vector<int> widths;
    // Yields widths 1, 2 and 4 at 8 bits, 1 and 2 at 16, and 1 at 32. At 24 bits the one candidate
    // fails, because 32 % 24 is 8.
    for (int w = 1; w * bits <= 32; w *= 2)
        if (32 % (w * bits) == 0) widths.push_back(w);
    if (widths.empty()) widths.push_back(1); // 24 bits: one pixel, not padded
    for (int tw : widths) {
        refr::Image tileImg(tw, 3, bits);
        tileImg.Randomize(this->rng);
        Pixmap tile;
        PixmapOver(&tile, tileImg, &this->screen, TestFixture::N::depth);
        for (int ox : {0, 1, -3}) {
            for (int alu : {GXcopy, GXor}) {
                this->gc.fillStyle = FillTiled;
                this->gc.tile.pixmap = &tile;
                this->gc.alu = static_cast<CARD8>(alu);
                this->gc.planemask = ~0u;
                this->gc.patOrg = Point{static_cast<INT16>(ox), 1};
                // The rotated copy has the origin worked into it, so it must be made with the same
                // origin as the GC and the reference, and made again whenever `ox` changes.
                TestFixture::N::CopyRotatePixmap(&tile, &this->priv.pRotatedPixmap, ox, 1);
                ASSERT_NE(this->priv.pRotatedPixmap, nullptr);
                refr::Fill f = this->FillOf();
                f.tile = &tileImg;
                f.ox = ox;
                f.oy = 1;
                this->target.Randomize(this->rng);
                refr::Image want = this->target;
                auto rects = SomeRects(this->rng, TestFixture::W, TestFixture::H);
                for (const Rectangle& r : rects)
                    this->RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, f);
                TestFixture::N::PolyFillRect(&this->pixmap.drawable, &this->gc,
                                             static_cast<int>(rects.size()), rects.data());
                ASSERT_TRUE(this->target == want) << "tile " << tw << " origin " << ox;

                want = this->target;
                // A full row, a single pixel, a short span on the last row, and one that ends
                // exactly at the right edge: 70 + 5 = 75.
                Point pts[] = {{0, 0}, {3, 5}, {1, 12}, {70, 7}};
                int sw[] = {75, 1, 9, 5};
                for (int i = 0; i < 4; i++)
                    this->RefBox(want, pts[i].x, pts[i].y, pts[i].x + sw[i], pts[i].y + 1, f);
                // Copy has a routine of its own; GXor must take the general one, which combines
                // the tile with what is already there.
                auto fs =
                    alu == GXcopy ? TestFixture::N::Tile32FSCopy : TestFixture::N::Tile32FSGeneral;
                fs(&this->pixmap.drawable, &this->gc, 4, pts, sw, TRUE);
                ASSERT_TRUE(this->target == want) << "spans: tile " << tw << " origin " << ox;
            }
        }
    }
}

TYPED_TEST(CfbFill, WindowBackgroundTileIsAlwaysACopy) {
    refr::Image tileImg(5, 2, TestFixture::Bits);
    tileImg.Randomize(this->rng);
    Pixmap tile;
    PixmapOver(&tile, tileImg, &this->screen, TestFixture::N::depth);
    refr::Fill f;
    f.style = refr::Tiled;
    f.tile = &tileImg;
    // With this origin, pixel (1, 1) takes tile column (1 - 4) modulo 5 = 2 and row (1 + 1) modulo
    // 2 = 0.
    f.ox = 4;
    f.oy = -1;
    refr::Image want = this->target;
    Box boxes[] = {{1, 1, 9, 4}, {20, 5, 75, 13}};
    for (const Box& b : boxes)
        refr::FillBox(want, b.x1, b.y1, b.x2, b.y2, f);
    // The call takes no GC, so no raster function, plane mask or clip can come from one; the boxes
    // are drawn as given.
    TestFixture::N::FillBoxTileOdd(&this->pixmap.drawable, 2, boxes, &tile, 4, -1);
    EXPECT_TRUE(this->target == want);
}

TYPED_TEST(CfbFill, StipplesTransparentAndOpaque) {
    this->SetClip({Box{0, 0, 50, 13}, Box{52, 0, 75, 13}});
    // Widths on both sides of 8, 16 and 32 bits. 33 needs a second word per row, and 3, 7, 17 and
    // 31 don't divide a word, so their phase shifts from one word to the next.
    for (int sw : {1, 2, 3, 7, 8, 16, 17, 31, 32, 33}) {
        refr::Image stipImg(sw, 3, 1);
        stipImg.Randomize(this->rng);
        Pixmap stip;
        PixmapOver(&stip, stipImg, &this->screen, 1);
        for (int style : {FillStippled, FillOpaqueStippled}) {
            for (int alu = 0; alu < 16; alu++) {
                this->target.Randomize(this->rng);
                refr::Image want = this->target;
                this->gc.fillStyle = static_cast<unsigned>(style);
                this->gc.stipple = &stip;
                this->gc.alu = static_cast<CARD8>(alu);
                // Odd-numbered functions run under a partial mask and even ones with all planes,
                // which covers both without doubling the loop.
                this->gc.planemask = alu & 1 ? 0x3c3c3c3cu : ~0u;
                this->gc.fgPixel = this->RandomPixel();
                this->gc.bgPixel = this->RandomPixel();
                // The origin lies more than a whole pattern to the left, so the phase has to be
                // reduced: for a stipple 7 wide it is -9, and pixel 0 takes column 9 modulo 7 = 2.
                this->gc.patOrg = Point{static_cast<INT16>(-sw - 2), 1};
                refr::Fill f = this->FillOf();
                f.stipple = &stipImg;
                f.ox = -sw - 2;
                f.oy = 1;
                auto rects = SomeRects(this->rng, TestFixture::W, TestFixture::H);
                for (const Rectangle& r : rects)
                    this->RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, f);
                Rectangle before = rects[3];
                TestFixture::N::PolyFillRect(&this->pixmap.drawable, &this->gc,
                                             static_cast<int>(rects.size()), rects.data());
                ASSERT_TRUE(this->target == want)
                    << "stipple " << sw << " style " << style << " alu " << alu;
                EXPECT_EQ(rects[3].x, before.x); // handed on untranslated
            }
        }
    }
}

TYPED_TEST(CfbFill, ZeroPlaneMaskDrawsNoPattern) {
    refr::Image tileImg(3, 1, TestFixture::Bits);
    tileImg.Randomize(this->rng);
    Pixmap tile;
    PixmapOver(&tile, tileImg, &this->screen, TestFixture::N::depth);
    this->gc.fillStyle = FillTiled;
    this->gc.tile.pixmap = &tile;
    // GXset would turn the whole row to ones if the zero mask were ignored, so the unchanged frame
    // can only be due to the mask.
    this->gc.alu = GXset;
    this->gc.planemask = 0;
    refr::Image want = this->target;
    Point pt{0, 0};
    int w = 75;
    TestFixture::N::UnnaturalTileFS(&this->pixmap.drawable, &this->gc, 1, &pt, &w, TRUE);
    EXPECT_TRUE(this->target == want);
}

} // namespace

namespace {

using namespace cfbtest;

// A plain struct rather than a template: its base doesn't depend on a parameter, so the test can
// name fixture members without `this->`.
struct Cfb8OneWordStipples : CfbDraw<cfb::Pix8> {};

TEST_F(Cfb8OneWordStipples, RotatedStippleSpansMatchTheReference) {
    PixmapPaddingInfo savedPad = PixmapWidthPaddingInfo[1];
    // Pads rows of depth 1 to 32 bits, so a stipple of up to 32 pixels takes one word per row. The
    // table is global, hence the copy saved above and put back at the end.
    SetPixmapWidthPadding(PixmapFormat{1, 1, 32});
    this->SetClip({Box{0, 0, 30, 13}, Box{31, 0, 75, 13}});
    // These widths all divide 32, so the stipple can be repeated to fill a word exactly and then
    // rotated.
    for (int sw : {1, 4, 8, 16, 32}) {
        refr::Image stipImg(sw, 5, 1);
        stipImg.Randomize(rng);
        Pixmap stip;
        PixmapOver(&stip, stipImg, &screen, 1);
        for (bool opaque : {false, true}) {
            for (int alu : {GXcopy, GXxor, GXorInverted}) {
                gc.fillStyle = opaque ? FillOpaqueStippled : FillStippled;
                gc.alu = static_cast<CARD8>(alu);
                gc.planemask = ~0u;
                gc.fgPixel = RandomPixel();
                gc.bgPixel = RandomPixel();
                // This test doesn't set `gc.patOrg`; the origin (3, -2) reaches the span routines
                // through the rotated pixmap, and the reference gets the same numbers below.
                cfbCopyRotatePixmap(&stip, &priv.pRotatedPixmap, 3, -2);
                ASSERT_NE(priv.pRotatedPixmap, nullptr);
                refr::Fill f = FillOf();
                f.stipple = &stipImg;
                f.ox = 3;
                f.oy = -2;
                target.Randomize(rng);
                refr::Image want = target;
                // 63 and 64 pixels wide among them.
                Point pts[] = {{0, 0}, {5, 3}, {1, 12}, {2, 7}, {9, 8}};
                int widths[] = {63, 64, 70, 1, 17};
                for (int i = 0; i < 5; i++)
                    RefBox(want, pts[i].x, pts[i].y, pts[i].x + widths[i], pts[i].y + 1, f);
                (opaque ? cfb8OpaqueStipple32FS : cfb8Stipple32FS)(&pixmap.drawable, &gc, 5, pts,
                                                                   widths, TRUE);
                ASSERT_TRUE(target == want) << "stipple " << sw << " opaque " << opaque;
            }
        }
    }
    PixmapWidthPaddingInfo[1] = savedPad;
}

} // namespace

namespace {

using namespace cfbtest;

template <class P> using CfbPatternClip = CfbDraw<P>;

constexpr bool PowerOfTwo(int w) {
    // The first test is needed because 0 & (0 - 1) is also 0. A width of 24 fails, as 24 & 23 is
    // 16, and anything over 32 doesn't fit in one word.
    return w > 0 && w <= 32 && (w & (w - 1)) == 0;
}
TYPED_TEST_SUITE(CfbPatternClip, Sizes, SizeNames);

// Clips of several bands, with boxes side by side within a band: rectangles
// and spans that go back up the frame must still reach every band.
const std::vector<std::vector<Box>> bandedClips = {
    {Box{0, 0, 75, 4}, Box{0, 4, 30, 9}, Box{40, 4, 75, 9}, Box{0, 9, 75, 13}},
    {Box{6, 1, 20, 5}, Box{24, 1, 70, 5}, Box{6, 7, 70, 12}},
    {Box{5, 3, 9, 4}, Box{11, 3, 13, 4}, Box{7, 6, 60, 7}, Box{20, 10, 21, 13}},
};

// Every pattern fill of a window at (5, 3) against a per-pixel model:
// inside the clip only, pattern pixel (0, 0) at the window origin plus the
// GC's pattern origin; opaque stipples put the foreground on set bits and the
// background on clear ones, transparent stipples leave clear bits alone.
TYPED_TEST(CfbPatternClip, PatternFillsReachEveryBoxOfTheClip) {
    constexpr int bits = TestFixture::Bits;
    Drawable win{};
    win.type = DrawableWindow;
    win.x = 5;
    // The window ends at 5 + 70 = 75 and 3 + 10 = 13. Some clip boxes begin above or to the left
    // of it, so the expected picture follows the clip, not the window's own bounds.
    win.y = 3;
    win.width = 70;
    win.height = 10;
    win.depth = static_cast<CARD8>(TestFixture::N::depth);
    win.bitsPerPixel = static_cast<CARD8>(bits);
    win.pScreen = &this->screen;
    PixmapPaddingInfo savedPad = PixmapWidthPaddingInfo[1];
    SetPixmapWidthPadding(PixmapFormat{1, 1, 32});
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {8, 5}, {17, 3}, {32, 4}};
    for (const auto& clip : bandedClips) {
        this->SetClip(clip);
        for (auto [pw, ph] : sizes) {
            for (int style : {FillTiled, FillStippled, FillOpaqueStippled}) {
                const bool tiled = style == FillTiled;
                refr::Image patImg(pw, ph, tiled ? bits : 1);
                patImg.Randomize(this->rng);
                Pixmap pat;
                PixmapOver(&pat, patImg, &this->screen, tiled ? TestFixture::N::depth : 1);
                // Patterns of a power-of-two width up to a word are also
                // filled rotated into one word, as validation would set them.
                const bool canRotate = tiled ? PowerOfTwo(pw * bits) : bits == 8 && PowerOfTwo(pw);
                for (int alu : {GXcopy, GXxor})
                    for (bool rotate : {false, true}) {
                        if (rotate && !canRotate) continue;
                        // Left from the previous round, possibly with another depth or size. It is
                        // destroyed and cleared so that the unrotated rounds start with a null
                        // pointer, as the assertion below requires.
                        if (this->priv.pRotatedPixmap)
                            TestFixture::N::DestroyPixmap(this->priv.pRotatedPixmap);
                        this->priv.pRotatedPixmap = nullptr;
                        // The origin is passed in pixel-memory coordinates, (5 - 3, 3 + 2) = (2,
                        // 5). Stipples have depth 1 and so go through the monochrome routine.
                        if (rotate && tiled)
                            TestFixture::N::CopyRotatePixmap(&pat, &this->priv.pRotatedPixmap,
                                                             win.x - 3, win.y + 2);
                        else if (rotate)
                            mfbCopyRotatePixmap(&pat, &this->priv.pRotatedPixmap, win.x - 3,
                                                win.y + 2);
                        ASSERT_EQ(rotate, this->priv.pRotatedPixmap != nullptr);
                        this->gc.fillStyle = static_cast<unsigned>(style);
                        this->gc.tileIsPixel = FALSE;
                        // Tile and stipple both point to the one pattern; the fill style decides
                        // which of them is read.
                        this->gc.tile.pixmap = &pat;
                        this->gc.stipple = &pat;
                        this->gc.alu = static_cast<CARD8>(alu);
                        this->gc.planemask = ~0u;
                        this->gc.fgPixel = this->RandomPixel();
                        this->gc.bgPixel = this->RandomPixel();
                        // Relative to the window here, while the reference below draws in pixel
                        // memory and therefore gets (2, 5).
                        this->gc.patOrg = Point{-3, 2};
                        refr::Fill f = this->FillOf();
                        (tiled ? f.tile : f.stipple) = &patImg;
                        f.ox = win.x - 3;
                        f.oy = win.y + 2;
                        const std::string what =
                            "pattern " + std::to_string(pw) + "x" + std::to_string(ph) + " style " +
                            std::to_string(style) + " alu " + std::to_string(alu) + " clip of " +
                            std::to_string(clip.size()) + (rotate ? " rotated" : "");

                        this->target.Randomize(this->rng);
                        refr::Image want = this->target;
                        // Overlapping, and later ones above earlier ones.
                        std::vector<Rectangle> rects = {{2, 5, 40, 5},
                                                        {-4, -2, 30, 7},
                                                        {30, 0, 50, 10},
                                                        {0, 8, 9, 4},
                                                        {1, 1, 2, 9}};
                        // Translated by hand, since the reference knows nothing of the window:
                        // {30, 0, 50, 10} becomes x 35 to 85 and y 3 to 13. The loop must run
                        // before the fill, which may shift the array in place.
                        for (const Rectangle& r : rects)
                            this->RefBox(want, r.x + win.x, r.y + win.y, r.x + win.x + r.width,
                                         r.y + win.y + r.height, f);
                        TestFixture::N::PolyFillRect(&win, &this->gc,
                                                     static_cast<int>(rects.size()), rects.data());
                        ASSERT_TRUE(this->target == want) << "rectangles: " << what;

                        // Spans in no order, in pixel-memory coordinates.
                        want = this->target;
                        std::vector<Point> pts;
                        std::vector<int> sw;
                        for (int i = 0; i < 30; i++) {
                            pts.push_back(Point{static_cast<INT16>(this->rng() % 80 - 3),
                                                static_cast<INT16>(this->rng() % 13)});
                            sw.push_back(static_cast<int>(this->rng() % 60) + 1);
                            this->RefBox(want, pts.back().x, pts.back().y, pts.back().x + sw.back(),
                                         pts.back().y + 1, f);
                        }
                        // The general routines serve the unrotated rounds; the rotated ones need
                        // the one-word routines. The two cfb8 names are reached only at 8 bits,
                        // because `canRotate` is false for stipples at other sizes.
                        cfb::SpanProc fs = tiled ? TestFixture::N::UnnaturalTileFS
                                                 : TestFixture::N::UnnaturalStippleFS;
                        if (rotate && tiled)
                            fs = alu == GXcopy ? TestFixture::N::Tile32FSCopy
                                               : TestFixture::N::Tile32FSGeneral;
                        else if (rotate)
                            fs = style == FillStippled ? cfb8Stipple32FS : cfb8OpaqueStipple32FS;
                        // Unlike the rectangles, the points aren't relative to the window, yet the
                        // window is still passed, as its position enters into the pattern origin.
                        fs(&win, &this->gc, 30, pts.data(), sw.data(), FALSE);
                        ASSERT_TRUE(this->target == want) << "spans: " << what;
                    }
            }
        }
    }
    PixmapWidthPaddingInfo[1] = savedPad;
}

} // namespace
