// Plane copies at 16 and 32 bits per pixel against a pixel-by-pixel
// reference: bitmaps expanded into two colours, and one bit plane gathered
// into a bitmap.
#include <vector>

#include "region/regionstr.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// Makes a pixmap header around memory the caller owns. Nothing is copied, so the bits must outlive
// the header; stride is the distance between rows in bytes.
void PixmapOver(Pixmap* pix, void* bits, int w, int h, int depth, int bpp, int stride) {
    *pix = Pixmap{};
    pix->drawable.type = DrawablePixmap;
    pix->drawable.depth = static_cast<CARD8>(depth);
    pix->drawable.bitsPerPixel = static_cast<CARD8>(bpp);
    pix->drawable.width = static_cast<CARD16>(w);
    pix->drawable.height = static_cast<CARD16>(h);
    pix->refcnt = 1;
    pix->devKind = stride;
    pix->devPrivate.ptr = bits;
}

// One box of the destination with its source point.
void OneBox(Region* rgn, int x1, int y1, int x2, int y2) {
    // x2 and y2 lie just past the box, so its width is x2 - x1. The caller releases the region
    // with miRegionUninit after use.
    Box b{static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
          static_cast<INT16>(y2)};
    miRegionInit(rgn, &b, 1);
}

// Typed over the wide pixel sizes. gtest builds a new fixture for each test, so the fixed seed
// gives each one the same random sequence on every run and a failure can be repeated.
template <class P> class PlaneTest : public ::testing::Test {
  protected:
    static constexpr int Bits = P::Bits;
    std::mt19937 rng{271828};
};
TYPED_TEST_SUITE(PlaneTest, WideSizes, SizeNames);

TYPED_TEST(PlaneTest, ExpansionMatchesThePixelReference) {
    constexpr int Bits = TypeParam::Bits;
    constexpr auto Expand = &kaa::CopyPlane1toN<TypeParam>;
    const CARD32 mask = refr::PixelMask(Bits);
    struct Case {
        int x1, w, sx, rop;
        CARD32 planemask;
    };
    const Case cases[] = {
        {4, 64, 0, GXcopy, ~0u},         // even start, whole chunks
        {5, 64, 0, GXcopy, ~0u},         // odd start: the pairs unaligned
        {5, 77, 3, GXcopy, ~0u},         // a width that is no multiple of 32
        {2, 45, 32, GXcopy, ~0u},        // an aligned source start past the first word
        {1, 40, 7, GXxor, 0x0f0f0f0fu},  // a partial plane mask
        {0, 33, 31, GXand, ~0u},         // general path with every plane
        {3, 96, 12, GXcopy, 0x00ff00ffu} // GXcopy under a partial mask is general
    };
    for (const Case& c : cases) {
        const int h = 6, sy = 1;
        // Has one row above the source point and nine columns to spare on the right, so an error
        // in the row or bit offset picks up different random bits.
        refr::Image bits(c.sx + c.w + 9, sy + h, 1);
        bits.Randomize(this->rng);
        // The box leaves x1 columns on the left, three on the right and a row above and below. As
        // the whole image is compared, a write outside the box fails the test too.
        refr::Image dst(c.x1 + c.w + 3, h + 2, Bits);
        dst.Randomize(this->rng);
        const refr::Image before = dst;
        const CARD32 fg = static_cast<CARD32>(this->rng()) & mask,
                     bg = static_cast<CARD32>(this->rng()) & mask;
        refr::Image expect = dst;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < c.w; i++) {
                // Both colours are cut to the plane mask before the merge, which then takes the
                // remaining bits from the old destination pixel.
                const CARD32 s = (bits.Get(c.sx + i, sy + j) ? fg : bg) & c.planemask;
                expect.Put(c.x1 + i, 1 + j,
                           refr::Merge(c.rop, s, expect.Get(c.x1 + i, 1 + j), c.planemask, Bits));
            }
        Pixmap src, dpix;
        PixmapOver(&src, bits.bytes.data(), bits.width, bits.height, 1, 1, bits.stride);
        PixmapOver(&dpix, dst.bytes.data(), dst.width, dst.height, Bits, Bits, dst.stride);
        Region rgn;
        OneBox(&rgn, c.x1, 1, c.x1 + c.w, 1 + h);
        // The source point belongs to the box's top left corner: destination pixel x1 + i, 1 + j
        // takes bitmap bit sx + i, sy + j.
        Point pt{static_cast<INT16>(c.sx), static_cast<INT16>(sy)};
        // The argument before the colours is the bit plane, 1 for a bitmap, and the background
        // comes before the foreground.
        Expand(&src.drawable, &dpix.drawable, c.rop, &rgn, &pt, c.planemask, 1, bg, fg);
        miRegionUninit(&rgn);
        EXPECT_TRUE(dst == expect) << "x1 " << c.x1 << " w " << c.w << " sx " << c.sx;
        // Checks the plane mask without relying on Merge. For 0x0f0f0f0f at 16 bits, the changed
        // bits are tested against 0xf0f0; with a full mask the test is trivially true.
        for (int y = 0; y < dst.height; y++)
            for (int x = 0; x < dst.width; x++)
                ASSERT_EQ((dst.Get(x, y) ^ before.Get(x, y)) & ~c.planemask & mask, 0u)
                    << "a bit outside the plane mask changed at " << x << ", " << y;
    }
}

// The bitmap ends its allocation: a chunk that needs no bits of the next
// word must not read it (AddressSanitizer watches the last row).
TYPED_TEST(PlaneTest, ExpansionReadsNoWordPastTheRow) {
    constexpr int Bits = TypeParam::Bits;
    const int h = 4;
    // Two words for each row of 64 bits and none to spare, so reading a third word in the last row
    // leaves the allocation.
    std::vector<CARD32> bits(2 * h);
    for (CARD32& w : bits)
        w = static_cast<CARD32>(this->rng());
    refr::Image dst(60, h, Bits);
    // GXcopy with every plane and GXxor take different paths through the expansion, and both must
    // keep within the row.
    for (const int rop : {GXcopy, GXxor}) {
        Pixmap src, dpix;
        PixmapOver(&src, bits.data(), 64, h, 1, 1, 8);
        PixmapOver(&dpix, dst.bytes.data(), dst.width, dst.height, Bits, Bits, dst.stride);
        Region rgn;
        OneBox(&rgn, 0, 0, 48, h);
        // Starting at bit 16, the 48 pixels end exactly at bit 64. After 32 pixels the last 16
        // come from bits 48 to 63, which all lie in the second word, so nothing further is needed.
        Point pt{16, 0};
        // Over a cleared destination GXxor gives the same result as GXcopy, so one check below
        // serves both functions.
        dst.bytes.assign(dst.bytes.size(), 0);
        kaa::CopyPlane1toN<TypeParam>(&src.drawable, &dpix.drawable, rop, &rgn, &pt, ~0ul, 1, 0, 1);
        miRegionUninit(&rgn);
        // With background 0 and foreground 1 each pixel equals its bitmap bit, the lowest bit
        // being leftmost. Pixel 20, for instance, comes from bit 36 of the row: word 1, shift 4.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < 48; x++)
                ASSERT_EQ(dst.Get(x, y), (bits[2 * y + (16 + x) / 32] >> ((16 + x) % 32)) & 1);
    }
}

TYPED_TEST(PlaneTest, ExtractionMatchesThePixelReference) {
    constexpr int Bits = TypeParam::Bits;
    constexpr auto Extract = &kaa::CopyPlaneNto1<TypeParam>;
    struct Case {
        int x1, w, sx, rop;
        unsigned long bitPlane;
    };
    // The boxes begin and end inside a destination word, fill one exactly, or span several. Plane
    // 15 is the top bit of a 16-bit pixel, and 0x30 names two planes at once.
    const Case cases[] = {
        {40, 5, 3, GXcopy, 1ul << 2},      {0, 32, 0, GXcopy, 1ul << 7},
        {3, 29, 1, GXxor, 1ul << 0},       {30, 70, 9, GXcopy, 1ul << 15},
        {7, 57, 2, GXandInverted, 0x30ul}, {0, 96, 5, GXor, 1ul},
    };
    for (const Case& c : cases) {
        const int h = 5, sy = 2;
        refr::Image src(c.sx + c.w + 4, sy + h, Bits);
        src.Randomize(this->rng);
        refr::Image dst(128, h + 1, 1);
        dst.Randomize(this->rng);
        refr::Image expect = dst;
        // When several planes are given the lowest one counts: 0x30 yields plane 4.
        const int plane = std::countr_zero(static_cast<CARD32>(c.bitPlane));
        for (int j = 0; j < h; j++)
            for (int i = 0; i < c.w; i++) {
                const CARD32 s = (src.Get(c.sx + i, sy + j) >> plane) & 1;
                // The destination has one bit per pixel, so the merge runs with a plane mask of 1
                // and a depth of 1.
                expect.Put(c.x1 + i, 1 + j,
                           refr::Merge(c.rop, s, expect.Get(c.x1 + i, 1 + j), 1, 1));
            }
        Pixmap spix, dpix;
        PixmapOver(&spix, src.bytes.data(), src.width, src.height, Bits, Bits, src.stride);
        PixmapOver(&dpix, dst.bytes.data(), dst.width, dst.height, 1, 1, dst.stride);
        Region rgn;
        OneBox(&rgn, c.x1, 1, c.x1 + c.w, 1 + h);
        Point pt{static_cast<INT16>(c.sx), static_cast<INT16>(sy)};
        Extract(&spix.drawable, &dpix.drawable, c.rop, &rgn, &pt, 1, c.bitPlane);
        miRegionUninit(&rgn);
        EXPECT_TRUE(dst == expect) << "x1 " << c.x1 << " w " << c.w;
    }
}

// Five pixels at x = 40: bits 8 to 12 of each row's second word, and only
// the five source pixels of the row, which end their allocation.
TYPED_TEST(PlaneTest, ExtractionOfANarrowBoxTouchesOnlyItsBits) {
    constexpr int Bits = TypeParam::Bits;
    const int h = 3, rowBytes = 5 * Bits / 8;
    // The last row goes without its padding to four bytes. At 16 bits a row has 10 bytes and a
    // stride of 12, so three rows take 2 x 12 + 10 = 34 bytes; at 32 bits they take 60.
    std::vector<unsigned char> src(static_cast<size_t>(((rowBytes + 3) & ~3) * (h - 1) + rowBytes));
    for (auto& b : src)
        b = static_cast<unsigned char>(this->rng());
    std::vector<CARD32> dst(4 * h);
    for (CARD32& w : dst)
        w = static_cast<CARD32>(this->rng());
    const std::vector<CARD32> before = dst;
    Pixmap spix, dpix;
    PixmapOver(&spix, src.data(), 5, h, Bits, Bits, (rowBytes + 3) & ~3);
    PixmapOver(&dpix, dst.data(), 128, h, 1, 1, 16);
    Region rgn;
    OneBox(&rgn, 40, 0, 45, h);
    Point pt{0, 0};
    kaa::CopyPlaneNto1<TypeParam>(&spix.drawable, &dpix.drawable, GXcopy, &rgn, &pt, 1, 1);
    miRegionUninit(&rgn);
    for (int y = 0; y < h; y++) {
        for (int w = 0; w < 4; w++) {
            const CARD32 changed = dst[4 * y + w] ^ before[4 * y + w];
            // Column 40 is bit 8 of word 1, so the five pixels cover the bits of 0x1f00. The other
            // bits of that word and the other three words must keep their old values.
            EXPECT_EQ(changed & (w == 1 ? ~0x1f00u : ~0u), 0u) << "row " << y << " word " << w;
        }
        // Plane 0 is the lowest bit of a pixel's first byte in memory, found at k * Bits / 8:
        // pixel 3 starts at byte 6 with 16 bits and at byte 12 with 32.
        for (int k = 0; k < 5; k++)
            EXPECT_EQ((dst[4 * y + 1] >> (8 + k)) & 1,
                      src[static_cast<size_t>(y * ((rowBytes + 3) & ~3) + k * Bits / 8)] & 1u);
    }
}

TYPED_TEST(PlaneTest, ExtractionWithoutPlaneZeroLeavesTheBitmapAndPlaneZeroMeansThirtyOne) {
    constexpr int Bits = TypeParam::Bits;
    refr::Image src(40, 2, Bits);
    src.Randomize(this->rng);
    refr::Image dst(64, 2, 1);
    dst.Randomize(this->rng);
    const refr::Image before = dst;
    Pixmap spix, dpix;
    PixmapOver(&spix, src.bytes.data(), src.width, src.height, Bits, Bits, src.stride);
    PixmapOver(&dpix, dst.bytes.data(), dst.width, dst.height, 1, 1, dst.stride);
    Region rgn;
    OneBox(&rgn, 0, 0, 40, 2);
    Point pt{0, 0};
    // The plane mask has every bit but the lowest, and a bitmap has no other plane, so even GXcopy
    // may not change a pixel.
    kaa::CopyPlaneNto1<TypeParam>(&spix.drawable, &dpix.drawable, GXcopy, &rgn, &pt, 0xfffffffeul,
                                  1);
    EXPECT_TRUE(dst == before);
    // With no bit plane given, bit 31 is extracted. At 32 bits that is the pixel's top bit; a
    // 16-bit pixel has no such bit, so the 40 columns become 0.
    kaa::CopyPlaneNto1<TypeParam>(&spix.drawable, &dpix.drawable, GXcopy, &rgn, &pt, 1, 0);
    miRegionUninit(&rgn);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(dst.Get(x, y), Bits == 32 ? src.Get(x, y) >> 31 : 0u) << x << ", " << y;
}

} // namespace
