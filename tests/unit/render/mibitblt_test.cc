// Generic area copies, plane copies, image reads and image writes.
#include <cstring>

#include "support/window_screen.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

// The X protocol's image format codes, handed to miPutImage and miGetImage as their format
// argument.
constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;

// A step of one pixel changes the value by 7 across or 13 down, so a copy that lands one pixel off
// fails its check. The mask keeps it within 8 bits: Pattern(19, 19) is 133 + 247 = 380, kept as
// 124. Values do repeat at a distance, and Pattern(0, 0) is 0, the same as a cleared pixel.
CARD32 Pattern(int x, int y) {
    return static_cast<CARD32>((x * 7 + y * 13) & 0xff);
}

void Paint(Pixmap* p) {
    for (int y = 0; y < p->drawable.height; y++)
        for (int x = 0; x < p->drawable.width; x++)
            SetPixel(p, x, y, Pattern(x, y));
}

class MiBitblt : public DrawFixture {};

TEST_F(MiBitblt, CopyAreaBetweenAndWithinPixmaps) {
    Pixmap* src = NewPixmap(20, 20, 8);
    Paint(src);
    // Source (2,3) goes to (30,40), so a destination pixel is looked up at x - 28, y - 37. The
    // rectangle ends at (12,9), well within the 20 by 20 source, which leaves nothing to expose
    // and gives a null region.
    Region* r = miCopyArea(&src->drawable, &canvas->drawable, gc, 2, 3, 10, 6, 30, 40);
    EXPECT_EQ(r, nullptr);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool inside = x >= 30 && x < 40 && y >= 40 && y < 46;
            ASSERT_EQ(PixelAt(canvas, x, y), inside ? Pattern(x - 28, y - 37) : 0u)
                << x << "," << y;
        }
    // Overlapping, within one pixmap: every destination pixel gets the
    // source's old value.
    Paint(canvas);
    // Source and destination share the square from (10,10) to (40,40). Copied in plain forward
    // order, (20,20) would read (10,10) after that had already been overwritten with Pattern(0,
    // 0).
    miCopyArea(&canvas->drawable, &canvas->drawable, gc, 0, 0, 40, 40, 10, 10);
    for (int y = 10; y < 50; y++)
        for (int x = 10; x < 50; x++)
            ASSERT_EQ(PixelAt(canvas, x, y), Pattern(x - 10, y - 10)) << x << "," << y;
    // The source area is cut to the source pixmap.
    Clear(canvas);
    // Only (15,15) to (20,20) exists in the source, so 5 by 5 pixels, 25 at most, may change. The
    // last of them lands on (4,4) and (5,5) stays clear.
    miCopyArea(&src->drawable, &canvas->drawable, gc, 15, 15, 10, 10, 0, 0);
    EXPECT_EQ(Lit(canvas).size() <= 25u, true);
    EXPECT_EQ(PixelAt(canvas, 4, 4), Pattern(19, 19));
    EXPECT_EQ(PixelAt(canvas, 5, 5), 0u);
}

TEST_F(MiBitblt, PutImageFormats) {
    // Z format: rows of words.
    CARD32 z[3 * 2] = {1, 2, 3, 4, 5, 6};
    // Each pixel takes a whole word and the second row starts at z[3], so the last word, 6,
    // belongs at (4 + 2, 5 + 1).
    miPutImage(&canvas->drawable, gc, 8, 4, 5, 3, 2, 0, ZPixmap, reinterpret_cast<char*>(z));
    EXPECT_EQ(PixelAt(canvas, 4, 5), 1u);
    EXPECT_EQ(PixelAt(canvas, 6, 6), 6u);
    // XY bitmap with a left pad: foreground for 1, background for 0.
    Clear(canvas, 0x77);
    Change(GCForeground | GCBackground, {9, 3});
    // Each row is one word with the leftmost pixel in the lowest bit. The shift by 2 makes room
    // for the left pad of 2, which must be skipped: 0b1011 then reads 1, 1, 0, 1 from the left,
    // giving 9, 9, 3, 9.
    CARD32 bm[2] = {0b1011u << 2, 0b0110u << 2};
    miPutImage(&canvas->drawable, gc, 1, 10, 10, 4, 2, 2, XYBitmap, reinterpret_cast<char*>(bm));
    const CARD32 want[2][4] = {{9, 9, 3, 9}, {3, 9, 9, 3}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(canvas, 10 + x, 10 + y), want[y][x]) << x << "," << y;
    // The pixels just outside the four columns keep 0x77, so neither the pad bits nor the unused
    // high bits of the word were drawn.
    EXPECT_EQ(PixelAt(canvas, 14, 10), 0x77u);
    EXPECT_EQ(PixelAt(canvas, 9, 10), 0x77u);
    // The GC comes back as it was.
    EXPECT_EQ(gc->fillStyle, FillSolid);
    EXPECT_EQ(gc->fgPixel, 9u);
    EXPECT_EQ(gc->bgPixel, 3u);
    // Nothing for an empty image.
    spanCalls.clear();
    // Zero width first, then zero height; either one must end the call before any span is drawn.
    miPutImage(&canvas->drawable, gc, 8, 0, 0, 0, 5, 0, ZPixmap, reinterpret_cast<char*>(z));
    miPutImage(&canvas->drawable, gc, 1, 0, 0, 5, 0, 0, XYBitmap, reinterpret_cast<char*>(bm));
    EXPECT_TRUE(spanCalls.empty());
}

TEST_F(MiBitblt, XYPixmapWritesOnlyTheSelectedPlanes) {
    // Eight one-row bitmaps, plane 7 first; all ones but the last, which
    // holds 0101.
    CARD32 planes[8];
    for (CARD32& p : planes)
        p = 0xf;
    // The lowest bit is the leftmost pixel, so plane 0 is set at x 1 and 3.
    planes[7] = 0b1010;
    Clear(canvas, 0xf0);
    // The other seven bitmaps are all ones, so if the mask were ignored, planes 1 to 3 would also
    // turn on and 0xf0 would become 0xfe or 0xff.
    Change(GCPlaneMask, {0x01});
    miPutImage(&canvas->drawable, gc, 8, 0, 0, 4, 1, 0, XYPixmap, reinterpret_cast<char*>(planes));
    EXPECT_EQ(PixelAt(canvas, 0, 0), 0xf0u);
    EXPECT_EQ(PixelAt(canvas, 1, 0), 0xf1u);
    EXPECT_EQ(PixelAt(canvas, 2, 0), 0xf0u);
    EXPECT_EQ(PixelAt(canvas, 3, 0), 0xf1u);
    // Writing plane by plane must leave neither a changed plane mask nor a changed foreground in
    // the caller's GC.
    EXPECT_EQ(gc->planemask, 0x01u);
    EXPECT_EQ(gc->fgPixel, 1u);
    // All planes: the pixels the bitmaps spell.
    Change(GCPlaneMask, {0xff});
    miPutImage(&canvas->drawable, gc, 8, 0, 1, 4, 1, 0, XYPixmap, reinterpret_cast<char*>(planes));
    // At x 0 planes 7 to 1 are set and plane 0 is clear, hence 0xfe; at x 1 plane 0 is set as
    // well.
    EXPECT_EQ(PixelAt(canvas, 0, 1), 0xfeu);
    EXPECT_EQ(PixelAt(canvas, 1, 1), 0xffu);
}

TEST_F(MiBitblt, GetImageMasksPlanes) {
    Paint(canvas);
    CARD32 row[5 * 2];
    // The first word shows the masking: Pattern(3, 4) is 73, or 0x49, and comes back as 0x09.
    miGetImage(&canvas->drawable, 3, 4, 5, 2, ZPixmap, 0x0f, reinterpret_cast<char*>(row));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(row[y * 5 + x], Pattern(3 + x, 4 + y) & 0x0f) << x << "," << y;
    // The source is left alone.
    EXPECT_EQ(PixelAt(canvas, 3, 4), Pattern(3, 4));
    miGetImage(&canvas->drawable, 3, 4, 5, 2, ZPixmap, ~0ul, reinterpret_cast<char*>(row));
    // With five words to a row, row[6] is the second pixel of the second row, at (3 + 1, 4 + 1).
    EXPECT_EQ(row[6], Pattern(4, 5));
    // XY format gives the lowest plane of the mask as a bitmap.
    CARD32 bits[2] = {0, 0};
    // A width of 32 fills exactly one word per row, so two words hold the whole image. Of the
    // planes 0x04 and 0x40 the first is bit 2, which the check extracts from Pattern.
    miGetImage(&canvas->drawable, 0, 0, 32, 2, XYPixmap, 0x04 | 0x40,
               reinterpret_cast<char*>(bits));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 32; x++)
            EXPECT_EQ((bits[y] >> x) & 1, (Pattern(x, y) >> 2) & 1) << x << "," << y;
    // A higher count would mean that miGetImage had kept a pixmap it made for itself.
    EXPECT_EQ(counters.livePixmaps, 1); // only the canvas
}

// Drawing on windows of a tree, where clip lists have many boxes.
class MiBitbltWindows : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        InstallDrawOps();
    }
    // Returns a GC already validated for the root, so that it can be drawn with at once. The
    // caller frees it with FreeGC.
    GC* WindowGC(Mask mask = 0, std::vector<CARD32> values = {}) {
        int status = 0;
        GC* g = CreateGC(&root->drawable, mask, values.data(), &status);
        EXPECT_NE(g, nullptr);
        ValidateGC(&root->drawable, g);
        return g;
    }
};

TEST_F(MiBitbltWindows, OverlappingCopyWithinAWindowReadsBeforeItWrites) {
    // A child off to the right splits the root's clip list into bands that
    // the copy crosses.
    MakeMapped(a, root, 80, 30, 10, 10);
    // The child at (80,30) to (90,40) leaves the root visible above, beside and below it. Without
    // that split the copy would deal with a single box and the order of boxes would go untested.
    ASSERT_GT(RegionNumRects(&root->clipList), 2);
    Paint(frameBuffer);
    GC* g = WindowGC(GCGraphicsExposures, {0});
    // The four diagonals call for different orders of boxes and rows, since the part to be read
    // first lies in a different corner each time.
    for (auto [dx, dy] :
         {std::pair{10, 10}, std::pair{-10, 10}, std::pair{10, -10}, std::pair{-10, -10}}) {
        Paint(frameBuffer);
        Region* r =
            miCopyArea(&root->drawable, &root->drawable, g, 20, 20, 40, 40, 20 + dx, 20 + dy);
        if (r) miRegionDestroy(r);
        for (int y = 20 + dy; y < 60 + dy; y++)
            for (int x = 20 + dx; x < 60 + dx; x++)
                ASSERT_EQ(Fb(x, y), Pattern(x - dx, y - dy))
                    << "by " << dx << "," << dy << " at " << x << "," << y;
    }
    FreeGC(g, 0);
}

TEST_F(MiBitbltWindows, CopyPlaneWritesForegroundAndBackgroundWhereTheSourceShows) {
    // The child covers part of the source; what it hides is not copied.
    MakeMapped(a, root, 10, 10, 5, 5);
    Paint(frameBuffer);
    // The hidden area has plane 2 set in every pixel, so copying it by mistake would turn 0x33 in
    // the deep pixmap into the foreground 5.
    for (int y = 10; y < 15; y++)
        for (int x = 10; x < 15; x++)
            SetPixel(frameBuffer, x, y, 0xff);
    Pixmap* bitmap = TestCreatePixmap(pScreen, 20, 20, 1);
    Pixmap* deep = TestCreatePixmap(pScreen, 20, 20, 8);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            SetPixel(bitmap, x, y, 1);
            SetPixel(deep, x, y, 0x33);
        }
    int status = 0;
    // One GC for each depth, since a GC may only be used with drawables of the depth it was made
    // for.
    GC* g1 = CreateGC(&bitmap->drawable, GCForeground | GCBackground | GCGraphicsExposures,
                      std::vector<CARD32>{1, 0, 0}.data(), &status);
    GC* g8 = CreateGC(&deep->drawable, GCForeground | GCBackground | GCGraphicsExposures,
                      std::vector<CARD32>{5, 9, 0}.data(), &status);
    ValidateGC(&bitmap->drawable, g1);
    ValidateGC(&deep->drawable, g8);
    Region* r = miCopyPlane(&root->drawable, &bitmap->drawable, g1, 5, 5, 20, 20, 0, 0, 0x4);
    if (r) miRegionDestroy(r);
    r = miCopyPlane(&root->drawable, &deep->drawable, g8, 5, 5, 20, 20, 0, 0, 0x4);
    if (r) miRegionDestroy(r);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            // Destination (0,0) reads (5,5), whose value 100 is 0x64 with bit 2 set, so it becomes
            // foreground; (1,0) reads 107, 0x6b, with bit 2 clear, and becomes background.
            int sx = x + 5, sy = y + 5;
            bool hidden = sx >= 10 && sx < 15 && sy >= 10 && sy < 15;
            bool set = (Pattern(sx, sy) >> 2) & 1;
            ASSERT_EQ(PixelAt(bitmap, x, y), hidden ? 1u : set ? 1u : 0u) << x << "," << y;
            ASSERT_EQ(PixelAt(deep, x, y), hidden ? 0x33u : set ? 5u : 9u) << x << "," << y;
        }
    // The client GCs come back as they were.
    EXPECT_EQ(g8->fillStyle, FillSolid);
    EXPECT_EQ(g8->fgPixel, 5u);
    FreeGC(g1, 0);
    FreeGC(g8, 0);
    TestDestroyPixmap(bitmap);
    TestDestroyPixmap(deep);
}

TEST_F(MiBitbltWindows, ScratchPixmapsThatCannotBeHadDrawNothing) {
    Paint(frameBuffer);
    Pixmap* deep = TestCreatePixmap(pScreen, 8, 8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            SetPixel(deep, x, y, 0x33);
    int status = 0;
    GC* g8 = CreateGC(&deep->drawable, GCGraphicsExposures, std::vector<CARD32>{0}.data(), &status);
    ValidateGC(&deep->drawable, g8);
    // Set only after the destination pixmap exists, as creating that would fail too, and reset
    // before the checks.
    counters.failCreatePixmap = true;
    Region* r = miCopyPlane(&root->drawable, &deep->drawable, g8, 0, 0, 8, 8, 0, 0, 1);
    if (r) miRegionDestroy(r);
    CARD32 row[8] = {};
    miGetImage(&root->drawable, 0, 0, 8, 1, ZPixmap, 0x0f, reinterpret_cast<char*>(row));
    counters.failCreatePixmap = false;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(PixelAt(deep, x, y), 0x33u);
    // Pattern(1, 0) & 0x0f is 7, so a zero here shows that the row was not filled. row[0] would
    // prove nothing, because its pattern value is 0 anyway.
    EXPECT_EQ(row[1], 0u);
    FreeGC(g8, 0);
    TestDestroyPixmap(deep);
}

} // namespace
