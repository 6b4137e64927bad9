// Push pixels through a bitmap, PutImage and GetImage on depth-1
// drawables, against the reference renderer.
#include <gtest/gtest.h>

#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbimage.h"
#include "framebuffer/mono/mfbpushpxl.h"
#include "render/miscreen.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

// FillSpans is a plain function pointer with no room for state, so the count is a global that a
// test resets before the calls it measures.
int fillCalls = 0;
// Checks that each batch is sorted and no longer than 128, then inverts for real so the pixels can
// be compared too.
void CountingInvertFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    fillCalls++;
    EXPECT_TRUE(fSorted);
    EXPECT_LE(n, 128);
    mfbInvertSolidFS(pDraw, pGC, n, ppt, pwidth, fSorted);
}

class MfbPush : public mfbtest::MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        ops.CopyArea = mfbCopyArea;
        ops.CopyPlane = mfbCopyPlane;
        ops.FillSpans = CountingInvertFS;
        gc.ops = &ops;
        priv.fExpose = 1;
        screen.ModifyPixmapHeader = miModifyPixmapHeader;
    }
    void TearDown() override {
        if (screen.pScratchPixmap) mfbDestroyPixmap(screen.pScratchPixmap);
        MfbDraw::TearDown();
    }
    GCOps ops{};
};

TEST_F(MfbPush, SolidPushMatchesForEveryOp) {
    // The boxes leave columns 60 to 69 out on rows 0 to 9 and change shape at row 10. A push at
    // (33, 5) covers columns 33 to 99 and rows 5 to 16, so it crosses both the gap and the change.
    SetClip({Box{0, 0, 60, 10}, Box{70, 0, 101, 10}, Box{4, 10, 97, 17}});
    refr::Image bits = RandomImage(71, 14);
    Pixmap* pBits = PixmapOf(bits);
    for (int alu = 0; alu < 16; alu++)
        for (CARD32 fg : {0u, 1u})
            for (const Point org : {Point{0, 0}, Point{13, 2}, Point{33, 5}, Point{-5, -3}}) {
                gc.alu = static_cast<CARD8>(alu);
                gc.fgPixel = fg;
                refr::Image want = target;
                for (int y = 0; y < 12; y++)
                    for (int x = 0; x < 67; x++) {
                        const int tx = org.x + x, ty = org.y + y;
                        if (tx < 0 || ty < 0 || tx >= W || ty >= H || !InClip(tx, ty)) continue;
                        if (!bits.Get(x, y)) continue;
                        // A clear bit leaves the destination alone whatever the raster op, and a
                        // set one combines fg with it; the mask keeps only the one bit the target
                        // can hold.
                        want.Put(tx, ty, refr::Rop(alu, fg, want.Get(tx, ty)) & 1);
                    }
                mfbSolidPP(&gc, pBits, &pixmap.drawable, 67, 12, org.x, org.y);
                ASSERT_TRUE(SameAs(want)) << "alu " << alu << " fg " << fg << " at " << org.x;
            }
}

TEST_F(MfbPush, SolidPushKeepsToPlaneZero) {
    refr::Image bits = RandomImage(40, 8);
    Pixmap* pBits = PixmapOf(bits);
    gc.alu = GXset;
    gc.fgPixel = 1;
    gc.planemask = 2;
    const refr::Image before = target;
    mfbSolidPP(&gc, pBits, &pixmap.drawable, 40, 8, 3, 3);
    EXPECT_TRUE(SameAs(before));
}

TEST_F(MfbPush, PushPixelsHandsRunsToFillSpansInBatches) {
    // 200 alternating pixels per row: 100 spans a row, flushed 128 at a time.
    refr::Image bits(200, 3, 1);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 200; x++)
            bits.Put(x, y, (x & 1) == 0 ? 1 : 0);
    // Joins pixel 198 and does not start a span of its own, so the row still counts 100.
    bits.Put(199, 2, 1); // a run reaching the row's end
    Pixmap* pBits = PixmapOf(bits);
    SetClip({Box{0, 0, W, H}});
    fillCalls = 0;
    refr::Image want = target;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 200; x++)
            if (bits.Get(x, y) && x - 50 >= 0 && x - 50 < W)
                want.Put(x - 50, y + 4, want.Get(x - 50, y + 4) ^ 1);
    // The first 50 columns land left of the target, yet their 25 spans a row are still handed
    // over: without them at most 225 would remain, which is two calls, not three.
    mfbPushPixels(&gc, pBits, &pixmap.drawable, 200, 3, -50, 4);
    EXPECT_EQ(fillCalls, 3); // 300 spans: 128, 128, 44
    EXPECT_TRUE(SameAs(want));
    // Random bitmaps of odd widths.
    for (int w : {1, 31, 32, 33, 64, 77}) {
        refr::Image r = RandomImage(w, 5);
        Pixmap* p = PixmapOf(r);
        refr::Image want2 = target;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < w; x++)
                if (r.Get(x, y) && x + 3 < W) want2.Put(x + 3, y + 9, want2.Get(x + 3, y + 9) ^ 1);
        mfbPushPixels(&gc, p, &pixmap.drawable, w, 5, 3, 9);
        ASSERT_TRUE(SameAs(want2)) << w;
    }
}

TEST_F(MfbPush, PutImageBitmapAndPixmapFormats) {
    refr::Image img = RandomImage(45, 6); // left pad 3, width 42
    for (int format : {0, 2})
        for (CARD32 fg : {0u, 1u}) {
            gc.alu = GXcopy;
            gc.fgPixel = fg;
            gc.bgPixel = fg ^ 1;
            refr::Image want = target;
            // Format 0 paints set bits with fgPixel and clear ones with bgPixel, so fg 0 with bg 1
            // complements the image; format 2 copies the bits whatever the colours.
            const bool invert = format == 0 && fg == 0;
            for (int y = 0; y < 6; y++)
                for (int x = 0; x < 42; x++)
                    want.Put(x + 30, y + 2, img.Get(x + 3, y) ^ (invert ? 1 : 0));
            mfbPutImage(&pixmap.drawable, &gc, 1, 30, 2, 42, 6, 3, format,
                        reinterpret_cast<char*>(img.bytes.data()));
            // The flag set to 1 in SetUp has to hold the same value after the call.
            EXPECT_EQ(priv.fExpose, 1u);
            ASSERT_TRUE(SameAs(want)) << format << fg;
        }
    gc.planemask = 2;
    const refr::Image before = target;
    mfbPutImage(&pixmap.drawable, &gc, 1, 0, 0, 42, 6, 3, 2,
                reinterpret_cast<char*>(img.bytes.data()));
    EXPECT_TRUE(SameAs(before));
}

TEST_F(MfbPush, GetImageReadsRowsPaddedToWords) {
    for (int w : {1, 32, 33, 70}) {
        refr::Image out(w, 4, 1);
        // mfbGetImage writes rows of this size into the buffer, so a different stride would
        // misplace them. Width 33 gives 64 / 32 * 4 = 8 bytes.
        ASSERT_EQ(out.stride, (w + 31) / 32 * 4);
        mfbGetImage(&pixmap.drawable, 5, 7, w, 4, 2, ~0ul,
                    reinterpret_cast<char*>(out.bytes.data()));
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(out.Get(x, y), target.Get(x + 5, y + 7)) << w;
    }
    // Starts as all ones to show that zeros are written when the plane mask lacks bit 0. Two rows
    // of 33 pixels take 8 bytes each, 16 in all.
    std::vector<unsigned char> zero(16, 0xff);
    mfbGetImage(&pixmap.drawable, 0, 0, 33, 2, 2, 2, reinterpret_cast<char*>(zero.data()));
    EXPECT_EQ(zero, std::vector<unsigned char>(16, 0));
}

} // namespace
