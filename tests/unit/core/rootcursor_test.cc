// The root cursor from the shipped cursor font.
#include "core/input/cursor.h"
#include "unit/core/fontfront_fixture.h"

namespace {

using fontfront::FontFrontFixture;

class RootCursorTest : public FontFrontFixture {};

// Glyph 68 supplies the image and 69, the next one, supplies the mask.
TEST_F(RootCursorTest, ImageAndMaskAreGlyphsNAndNPlusOneBlackOnWhite) {
    ASSERT_EQ(SetPath({fontfront::MiscDir}), Success);
    Cursor* c = CreateRootCursor("cursor", 68);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(tsupport::counters.realizedCursors, 1);
    // OR gives 0 when all three channels are 0; AND below gives 0xffff when all three are full.
    EXPECT_EQ(c->foreRed | c->foreGreen | c->foreBlue, 0);
    EXPECT_EQ(c->backRed & c->backGreen & c->backBlue, 0xffff);

    Font* font = Open(serverClient, FakeClientID(0), "cursor");
    ASSERT_NE(font, nullptr);
    CursorMetric mask;
    // The finished bits are compared with the mask glyph, since the image must lie inside the
    // mask.
    ASSERT_TRUE(CursorMetricsFromGlyph(font, 69, &mask));
    const CursorBits* bits = c->bits;
    EXPECT_EQ(bits->width, mask.width);
    EXPECT_EQ(bits->height, mask.height);
    EXPECT_EQ(bits->xhot, mask.xhot);
    EXPECT_EQ(bits->yhot, mask.yhot);
    // The source is drawn inside the mask and the mask is not empty.
    int stride = (bits->width + 31) / 32 * 4, maskBits = 0, outside = 0;
    // Rows are padded to 32 bits: a width of 16 gives (16 + 31) / 32 * 4 = 4 bytes.
    for (int i = 0; i < stride * bits->height; i++) {
        maskBits += __builtin_popcount(bits->mask[i]);
        // An image byte 0x06 over a mask byte 0x04 leaves 0x02, one stray pixel.
        outside += __builtin_popcount(bits->source[i] & ~bits->mask[i]);
    }
    EXPECT_GT(maskBits, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(bits->refcnt, 1); // shared, source and mask from one font
}

TEST_F(RootCursorTest, NoCursorFontNoCursor) {
    ASSERT_EQ(SetPath({fontfront::MiscDir}), Success);
    // A missing font must fail before a cursor is realized, so the counter stays 0.
    EXPECT_EQ(CreateRootCursor("no-such-font", 0), nullptr);
    EXPECT_EQ(tsupport::counters.realizedCursors, 0);
}

} // namespace
