// The 8-bit stipple routines: rectangles through the rotated one-word
// stipple against the reference renderer, the clip masks of 32-pixel runs,
// and push pixels through the clip.
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbbitblt.h"
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

class Cfb8Bit : public CfbDraw<cfb::Pix8> {};

TEST_F(Cfb8Bit, RotatedStippleBoxesMatchTheReference) {
    for (int sw : {1, 2, 4, 8, 16, 32}) {
        refr::Image stipImg(sw, 5, 1);
        stipImg.Randomize(rng);
        // The rotated stipple: 32 pixels wide, pattern pixel (0, 0) at (ox, oy).
        const int ox = 3, oy = 2;
        refr::Image rot(32, 5, 1);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 32; x++)
                rot.Put(x, y, stipImg.Get(refr::Mod(x - ox, sw), refr::Mod(y - oy, 5)));
        Pixmap rotPix;
        PixmapOver(&rotPix, rot, &screen, 1);
        priv.pRotatedPixmap = &rotPix;
        for (int style : {FillStippled, FillOpaqueStippled})
            for (int alu = 0; alu < 16; alu++) {
                target.Randomize(rng);
                refr::Image want = target;
                gc.fillStyle = static_cast<unsigned>(style);
                gc.alu = static_cast<CARD8>(alu);
                gc.planemask = alu & 2 ? 0x3cu : ~0u;
                gc.fgPixel = RandomPixel();
                gc.bgPixel = RandomPixel();
                refr::Fill f = FillOf();
                f.stipple = &stipImg;
                f.ox = ox;
                f.oy = oy;
                Rectangle rects[] = {
                    {0, 0, 1, 1}, {1, 1, 2, 3}, {5, 2, 63, 3}, {3, 6, 64, 4}, {70, 0, 5, 13}};
                for (const Rectangle& r : rects)
                    RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, f);
                cfbPolyFillRect(&pixmap.drawable, &gc, 5, rects);
                ASSERT_TRUE(target == want)
                    << "width " << sw << " style " << style << " alu " << alu;
            }
        priv.pRotatedPixmap = nullptr;
    }
}

TEST(Cfb8ClipMasks, BandsGapsAndRunsOutside) {
    const Box boxes[] = {{0, 0, 10, 2}, {20, 0, 40, 2}, {5, 4, 12, 6}};
    CARD32 clips[8];
    // Left of everything.
    const Box left[] = {{50, 0, 60, 8}};
    EXPECT_EQ(cfb8ComputeClipMasks32(left, 1, 10, 0, 32, 8, clips), 0);
    // Wholly inside one box.
    EXPECT_EQ(cfb8ComputeClipMasks32(boxes, 3, 22, 0, 10, 2, clips), 1);
    // Rows 0-1 in the first band, 2-3 between bands, 4-5 in the last, 6-7 after.
    ASSERT_EQ(cfb8ComputeClipMasks32(boxes, 3, 4, 0, 32, 8, clips), 2);
    EXPECT_EQ(clips[0], 0x003f | 0xffff0000u);
    EXPECT_EQ(clips[1], clips[0]);
    EXPECT_EQ(clips[2], 0u);
    EXPECT_EQ(clips[3], 0u);
    EXPECT_EQ(clips[4], 0xfeu);
    EXPECT_EQ(clips[6], 0u);
    EXPECT_EQ(cfb8ComputeClipMasks32(nullptr, 0, 0, 0, 4, 1, clips), 0);
}

TEST_F(Cfb8Bit, PushPixelsPaintsTheForegroundThroughSetBitsOnly) {
    refr::Image bm(40, 6, 1);
    bm.Randomize(rng); // the padding of each row too: nothing beyond dx may show
    Pixmap bitmap;
    PixmapOver(&bitmap, bm, &screen, 1);
    SetSolid(GXcopy, 0x7e, ~0u);
    for (auto clip : {std::vector<Box>{{0, 0, 75, 13}}, {{0, 0, 20, 13}, {25, 3, 75, 6}}}) {
        SetClip(clip);
        for (auto [x, dx] : {std::pair{3, 1}, {5, 32}, {1, 33}, {0, 7}}) {
            target.Randomize(rng);
            refr::Image want = target;
            for (int j = 0; j < 6; j++)
                for (int i = 0; i < dx; i++)
                    if (bm.Get(i, j) && InClip(x + i, 4 + j)) want.Put(x + i, 4 + j, 0x7e);
            cfbPushPixels8(&gc, &bitmap, &pixmap.drawable, dx, 6, x, 4);
            ASSERT_TRUE(target == want) << "x " << x << " dx " << dx;
        }
    }
}

TEST_F(Cfb8Bit, PlaneToBitmapEdges) {
    refr::Image bits(70, 3, 1);
    Pixmap bitmap;
    PixmapOver(&bitmap, bits, &screen, 1);
    Box b{31, 0, 64, 2};
    Region rgn;
    miRegionInit(&rgn, &b, 1);
    Point pt{2, 1};
    // Plane mask without bit 0 leaves the bitmap as it was.
    bits.Randomize(rng);
    refr::Image before = bits;
    cfbCopyPlane8to1(&pixmap.drawable, &bitmap.drawable, GXcopy, &rgn, &pt, 0xfe, 0x80);
    EXPECT_TRUE(bits == before);
    // Xor inverts where the top bit is set.
    cfbCopyPlane8to1(&pixmap.drawable, &bitmap.drawable, GXxor, &rgn, &pt, ~0ul, 0x80);
    for (int y = 0; y < 2; y++)
        for (int x = 31; x < 64; x++)
            ASSERT_EQ(bits.Get(x, y), before.Get(x, y) ^ ((target.Get(x - 29, y + 1) >> 7) & 1));
    miRegionUninit(&rgn);
}

} // namespace
