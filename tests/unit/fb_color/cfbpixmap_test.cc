// Pixel words, mask tables, raster-op reduction and colour pixmaps.
#include "core/screen/screen.h"
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

// The leftmost pixel sits in the low bits. Entry 0 of a start table is 0 for an edge on a word
// boundary, where the partial table has a full word instead. At 24 bits, pixel 1 begins at byte 3
// of the row, so its start mask is 0xFF000000.
TEST(CfbMasks, TablesOfEachPixelSize) {
    EXPECT_EQ((std::array<CARD32, 4>{0, 0xFFFFFF00, 0xFFFF0000, 0xFF000000}), cfbstarttab);
    EXPECT_EQ((std::array<CARD32, 4>{0, 0x000000FF, 0x0000FFFF, 0x00FFFFFF}), cfbendtab);
    EXPECT_EQ((std::array<CARD32, 4>{0xFFFFFFFF, 0xFFFFFF00, 0xFFFF0000, 0xFF000000}),
              cfbstartpartial);
    EXPECT_EQ((std::array<CARD32, 2>{0, 0xFFFF0000}), cfb16starttab);
    EXPECT_EQ((std::array<CARD32, 2>{0xFFFFFFFF, 0x0000FFFF}), cfb16endpartial);
    EXPECT_EQ((std::array<CARD32, 4>{0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00}), cfb24starttab);
    EXPECT_EQ((std::array<CARD32, 4>{0, 0x00FFFFFF, 0x0000FFFF, 0x000000FF}), cfb24endtab);
    // Two masks for each of the four pixels that share three words. Pixel 1 has its low byte at
    // the top of one word and its other two bytes at the bottom of the next, which the shifts 24
    // and 8 match.
    EXPECT_EQ((std::array<CARD32, 8>{0x00FFFFFF, 0, 0xFF000000, 0x0000FFFF, 0xFFFF0000, 0x000000FF,
                                     0xFFFFFF00, 0}),
              cfb24mask);
    EXPECT_EQ(cfb24rmask[1], 0xFFFFFFFFu);
    EXPECT_EQ(cfb24rmask[3], 0xFFFF0000u);
    EXPECT_EQ((std::array<int, 8>{0, 0, 24, 8, 16, 16, 8, 0}), cfb24Shift);
    EXPECT_EQ(cfbmask[2], 0x00FF0000u);
    EXPECT_EQ(cfb16rmask[1], 0x0000FFFFu);
    EXPECT_EQ((std::array<CARD32, 5>{0, 1, 3, 7, 15}), QuartetBitsTable);
    // Each index bit widens to one pixel of the word: 5 has bits 0 and 2 set, so bytes 0 and 2 are
    // filled.
    EXPECT_EQ(QuartetPixelMaskTable[5], 0x00FF00FFu);
    EXPECT_EQ((std::array<CARD32, 4>{0, 0xFFFF, 0xFFFF0000, 0xFFFFFFFF}),
              cfb16QuartetPixelMaskTable);
    EXPECT_EQ((std::array<CARD32, 2>{0, 0x00FFFFFF}), cfb24QuartetPixelMaskTable);
    EXPECT_EQ(cfb8BitLenMasks[4], 0xFFFFFFF0u);
    EXPECT_EQ(cfb32starttab[0], 0u);
    EXPECT_EQ(cfb32startpartial[0], 0xFFFFFFFFu);
}

// The reduction turns op, pixel and plane mask into two words with result (d & a) ^ x, and returns
// the class of op that is left. The pixel is first cut to its size and then repeated, so 0x1234
// becomes 0x34 in each byte.
TEST(CfbReduceRasterOp, ReplicatesAndClassifies) {
    CARD32 a, x;
    EXPECT_EQ(cfbReduceRasterOp(GXcopy, 0x1234, ~0u, &a, &x), GXcopy);
    EXPECT_EQ(x, 0x34343434u);
    EXPECT_EQ(cfb16ReduceRasterOp(GXcopy, 0x12345, ~0u, &a, &x), GXcopy);
    EXPECT_EQ(x, 0x23452345u);
    EXPECT_EQ(cfbReduceRasterOp(GXnoop, 7, ~0u, &a, &x), GXxor);
    EXPECT_EQ(a, ~0u);
    EXPECT_EQ(x, 0u);
    // A zero plane mask changes nothing, so even a copy falls into the same class as GXnoop.
    EXPECT_EQ(cfbReduceRasterOp(GXcopy, 7, 0, &a, &x), GXxor);
    EXPECT_EQ(cfbReduceRasterOp(GXclear, 7, ~0u, &a, &x), GXcopy);
    EXPECT_EQ(cfbReduceRasterOp(GXinvert, 7, ~0u, &a, &x), GXxor);
    EXPECT_EQ(x, ~0u);
    // 24 bits: only a plane mask of all 32 bits keeps a copy a copy.
    EXPECT_EQ(cfb24ReduceRasterOp(GXcopy, 0x123456, 0x00FFFFFF, &a, &x), 15);
    EXPECT_EQ(cfb24ReduceRasterOp(GXcopy, 0x123456, ~0u, &a, &x), GXcopy);
    EXPECT_EQ(cfbReduceRasterOp(GXand, 0x0f, ~0u, &a, &x), GXand);
    EXPECT_EQ(cfbReduceRasterOp(GXor, 0x0f, ~0u, &a, &x), GXor);
    // Every op: (d & and) ^ xor is the op under the plane mask.
    for (int alu = 0; alu < 16; alu++)
        for (CARD32 d : {0x00u, 0xffu, 0xa5u, 0x3cu}) {
            // For GXcopy the low byte of a is 0xa0 and of x is 0x16. With d = 0xff that gives 0xa0
            // ^ 0x16 = 0xb6: the masked-out bits come from d and the others from the pixel.
            cfbReduceRasterOp(alu, 0x96, 0x5f, &a, &x);
            EXPECT_EQ(((d & a) ^ x) & 0xff, refr::Merge(alu, 0x96, d, 0x5f, 8)) << alu;
        }
}

// The test is whether width times pixel size is a multiple of 32 bits. Six pixels take 48 bits at
// size 8 and 144 at size 24, which both end inside a word, but 96 at size 16; four 24-bit pixels
// also take 96.
TEST(CfbTiles, FamilyByWhetherRowsEndOnAWord) {
    EXPECT_FALSE(cfb::WholeWordTile<cfb::Pix8>(6));
    EXPECT_TRUE(cfb::WholeWordTile<cfb::Pix16>(6));
    EXPECT_FALSE(cfb::WholeWordTile<cfb::Pix24>(6));
    EXPECT_TRUE(cfb::WholeWordTile<cfb::Pix24>(4));
    EXPECT_TRUE(cfb::WholeWordTile<cfb::Pix32>(3));
}

// The alias adds nothing to the shared fixture; it gives these tests a suite name of their own.
template <class P> using CfbPixmaps = CfbDraw<P>;
TYPED_TEST_SUITE(CfbPixmaps, Sizes, SizeNames);

TYPED_TEST(CfbPixmaps, CreateSizesRowsAndRefusesWhatCannotBeAllocated) {
    using N = typename TestFixture::N;
    Pixmap* p = N::CreatePixmap(&this->screen, 5, 3, N::depth);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawable.bitsPerPixel, TestFixture::Bits);
    // Rows are padded to whole words: five 8-bit pixels take 8 bytes, five 24-bit pixels 16.
    EXPECT_EQ(p->devKind, static_cast<int>(refr::SpanBytes(5, TestFixture::Bits)));
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_NE(p->devPrivate.ptr, nullptr);
    EXPECT_EQ(p->drawable.type, DrawablePixmap);
    N::DestroyPixmap(p);
    // An empty pixmap is a valid result without pixel storage, so callers must tell it from
    // failure by the returned pointer and still destroy it.
    Pixmap* empty = N::CreatePixmap(&this->screen, 0, 7, N::depth);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->devPrivate.ptr, nullptr);
    N::DestroyPixmap(empty);
    // 65535 x 65535 at any size is more than one allocation can hold.
    EXPECT_EQ(N::CreatePixmap(&this->screen, 65535, 65535, N::depth), nullptr);
    EXPECT_EQ(N::CreatePixmap(&this->screen, -1, 2, N::depth), nullptr);
}

TYPED_TEST(CfbPixmaps, PadAndRotateOneWordPatterns) {
    using N = typename TestFixture::N;
    constexpr int bits = TestFixture::Bits;
    if (bits == 24 || bits == 32) {
        // Nothing pads; rotation of a one-pixel pattern changes nothing.
        refr::Image img(1, 2, bits);
        img.Randomize(this->rng);
        refr::Image before = img;
        Pixmap p;
        PixmapOver(&p, img, &this->screen, N::depth);
        N::PadPixmap(&p);
        N::XRotatePixmap(&p, 5);
        EXPECT_EQ(p.drawable.width, 1);
        EXPECT_TRUE(img == before);
        return;
    }
    // Half a word wide, two pixels at 8 bits and one at 16, so padding has to repeat the pattern
    // once.
    refr::Image img(32 / bits / 2, 3, bits);
    img.Randomize(this->rng);
    refr::Image orig = img;
    Pixmap p;
    PixmapOver(&p, img, &this->screen, N::depth);
    N::PadPixmap(&p);
    const int pw = 32 / bits;
    ASSERT_EQ(p.drawable.width, pw);
    refr::Image padded(pw, 3, bits);
    // The bytes can be read again at the new width because a row took a whole word before padding
    // too, so the stride is the same.
    padded.bytes = img.bytes;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < pw; x++)
            ASSERT_EQ(padded.Get(x, y), orig.Get(x % orig.width, y));
    // By -1: the same as by width - 1, pixel i to (i - 1) mod width.
    N::XRotatePixmap(&p, -1);
    refr::Image rotated(pw, 3, bits);
    rotated.bytes = img.bytes;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < pw; x++)
            ASSERT_EQ(rotated.Get((x + pw - 1) % pw, y), orig.Get(x % orig.width, y));
    // This starts from the pattern already rotated sideways, so row 0 is compared with the last
    // row of rotated, not of orig.
    N::YRotatePixmap(&p, 1);
    refr::Image down(pw, 3, bits);
    down.bytes = img.bytes;
    for (int x = 0; x < pw; x++)
        ASSERT_EQ(down.Get(x, 0), rotated.Get(x, 2));
}

TYPED_TEST(CfbPixmaps, CopyRotateReusesADestinationThatFits) {
    using N = typename TestFixture::N;
    Pixmap* src = N::CreatePixmap(&this->screen, 1, 4, N::depth);
    ASSERT_NE(src, nullptr);
    Pixmap* dst = nullptr;
    // A null destination makes the routine create the pixmap, which the caller then has to
    // destroy.
    N::CopyRotatePixmap(src, &dst, 0, 0);
    ASSERT_NE(dst, nullptr);
    // Padded even without rotation, where the size allows it.
    EXPECT_EQ(dst->drawable.width, TestFixture::Bits == 24 ? 1 : 32 / TestFixture::Bits);
    Pixmap* kept = dst;
    // When the pixmap is reused its address stays the same, so the serial number is what tells
    // users that the contents changed.
    CARD32 serial = dst->drawable.serialNumber;
    N::CopyRotatePixmap(src, &dst, 0, 1);
    EXPECT_EQ(dst, kept);
    EXPECT_NE(dst->drawable.serialNumber, serial);
    Pixmap* taller = N::CreatePixmap(&this->screen, 1, 5, N::depth);
    // The destination is four rows tall and the source five, so it no longer fits. Read dst again
    // after such a call; kept may not name the current pixmap.
    N::CopyRotatePixmap(taller, &dst, 0, 0);
    EXPECT_EQ(dst->drawable.height, 5);
    N::DestroyPixmap(dst);
    N::DestroyPixmap(taller);
    N::DestroyPixmap(src);
}

TYPED_TEST(CfbPixmaps, WindowsAreDrawnInTheScreenPixmap) {
    Drawable win{};
    win.type = DrawableWindow;
    win.pScreen = &this->screen;
    CARD32* first = nullptr;
    int stride = 0;
    // The stride is counted in 32-bit words while devKind is in bytes, hence the division by 4
    // below.
    cfb::DrawableWords<TypeParam>(&win, &first, &stride);
    EXPECT_EQ(static_cast<void*>(first), this->pixmap.devPrivate.ptr);
    EXPECT_EQ(stride, this->pixmap.devKind / 4);
}

} // namespace
