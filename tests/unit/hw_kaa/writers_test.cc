// The software image and bitmap writers: unclipped frame-buffer writes that
// reach off-screen memory, bitmaps in both colours, and where a drawable's
// pixel words are.
#include <vector>

#include "framebuffer/color/cfbbitblt.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// Fixes the pixel type of the two functions under test, so that a typed test can reach them
// through TypeParam.
template <class P> struct Writers {
    static constexpr auto ImageWrite = &kaa::ImageWriteFallBack<P>;
    static constexpr auto GetLongWidth = &kaa::GetLongWidthAndPointer<P>;
};

template <class P> class WriterTest : public AccelScreen<P> {};
TYPED_TEST_SUITE(WriterTest, Sizes, SizeNames);

TYPED_TEST(WriterTest, ImageWriteBelowTheVisibleScreenLandsInOffScreenMemory) {
    constexpr int Bits = TypeParam::Bits;
    // The rectangle covers rows VisibleH + 5 to VisibleH + 13, all below the screen. Its left edge
    // is off a 32-bit boundary at 8 or 16 bits a pixel (byte 7 or 14), so the first word of a row
    // is only partly written.
    const int x = 7, y = this->VisibleH + 5, w = 37, h = 9;
    refr::Image src(w, h, Bits);
    src.Randomize(this->rng);
    struct Case {
        int rop;
        unsigned planemask;
    };
    for (const Case c : {Case{GXcopy, ~0u}, Case{GXxor, 0x00f0f0f0u}, Case{GXandInverted, ~0u}}) {
        // Taken afresh each round, because the memory still holds the result of the case before.
        refr::Image expect = this->mock->memory();
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++)
                expect.Put(
                    x + i, y + j,
                    refr::Merge(c.rop, src.Get(i, j), expect.Get(x + i, y + j), c.planemask, Bits));
        Writers<TypeParam>::ImageWrite(x, y, w, h, src.bytes.data(), src.stride, c.rop,
                                       c.planemask);
        // The whole memory is compared, so a write outside the rectangle fails as well.
        ASSERT_TRUE(this->mock->memory() == expect) << "rop " << c.rop;
    }
    // The engine was not used and the scratch header went back.
    EXPECT_TRUE(this->mock->calls().empty());
    // Taking the scratch header empties this screen field and freeing it fills the field again, so
    // null would mean that the header was kept.
    EXPECT_NE(this->screen.pScratchPixmap, nullptr);
}

TYPED_TEST(WriterTest, LongWidthAndPointerOfWindowAndPixmap) {
    int nlwidth = 0;
    unsigned long* addr = nullptr;
    Writers<TypeParam>::GetLongWidth(&this->root.drawable, &nlwidth, &addr);
    // The width is counted in 32-bit words although the stride is in bytes, hence the division by
    // 4; the pixmap's 64 bytes below likewise give 16.
    EXPECT_EQ(nlwidth, this->mock->memory().stride / 4);
    EXPECT_EQ(static_cast<void*>(addr), this->mock->memory().bytes.data());
    std::vector<unsigned char> bytes(64 * 3);
    Pixmap pix{};
    // The drawable's type tells a pixmap, with its own devKind and pointer, from a window, whose
    // pixels are the screen's.
    pix.drawable.type = DrawablePixmap;
    pix.devKind = 64;
    pix.devPrivate.ptr = bytes.data();
    Writers<TypeParam>::GetLongWidth(&pix.drawable, &nlwidth, &addr);
    EXPECT_EQ(nlwidth, 16);
    EXPECT_EQ(static_cast<void*>(addr), bytes.data());
}

// The bitmap writer exists at 8, 16 and 32 bits.
template <class P> class BitmapWriterTest : public AccelScreen<P> {};
using BitmapSizes = ::testing::Types<cfb::Pix8, cfb::Pix16, cfb::Pix32>;
TYPED_TEST_SUITE(BitmapWriterTest, BitmapSizes, SizeNames);

TYPED_TEST(BitmapWriterTest, PaintsBothColours) {
    constexpr int Bits = TypeParam::Bits;
    constexpr auto Write = &kaa::WriteBitmapFallBack<TypeParam>;
    const int x = 3, y = 30, w = 70, h = 20, srcx = 13, srcy = 2;
    // The bitmap is 13 + 70 + 5 = 88 bits wide. The first 13 columns, the last 5 and the top 2
    // rows lie outside the painted part, so a wrong source offset picks up other bits. Starting at
    // bit 13 also puts the first pixel in the middle of a byte.
    refr::Image bits(srcx + w + 5, srcy + h, 1);
    bits.Randomize(this->rng);
    const CARD32 mask = refr::PixelMask(Bits);
    const CARD32 fg = 0x89abcdefu & mask, bg = 0x13579bdfu & mask;
    struct Case {
        int rop;
        unsigned planemask;
    };
    for (const Case c : {Case{GXcopy, ~0u}, Case{GXxor, 0x0f0f0f0fu}, Case{GXor, 0xffff00ffu}}) {
        refr::Image expect = this->mock->memory();
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                // A clear bit paints the background instead of leaving the pixel alone, so each
                // pixel of the rectangle goes through the raster operation.
                const CARD32 s = bits.Get(srcx + i, srcy + j) ? fg : bg;
                expect.Put(x + i, y + j,
                           refr::Merge(c.rop, s & c.planemask, expect.Get(x + i, y + j),
                                       c.planemask, Bits));
            }
        // The background comes before the foreground in this call. Both are plain ints, so
        // swapping them would still compile.
        Write(x, y, w, h, bits.bytes.data(), bits.stride, srcx, srcy, static_cast<int>(bg),
              static_cast<int>(fg), c.rop, c.planemask);
        ASSERT_TRUE(this->mock->memory() == expect) << "rop " << c.rop;
    }
}

} // namespace
