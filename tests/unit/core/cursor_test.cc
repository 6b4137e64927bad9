// Cursors from bitmaps and from glyphs of a small font, shared glyph
// images, reference counts and realization on every screen.
#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "core/input/cursor.h"
#include "fontutil/font.h"
#include "support/test_screen.h"

namespace {

using tsupport::counters;

// Four glyph slots; rows padded to 32 bits, least significant bit first.
struct Glyph {
    CharMetrics metrics;
    std::vector<CARD32> rows;
};
// The box is right minus left bearing wide and ascent plus descent high: the second glyph is 5 -
// (-1) = 6 by 4 + 2 = 6. Bit 0 of a row is its leftmost pixel, so 0b1001 paints columns 0 and 3.
const Glyph kGlyphs[3] = {
    {{0, 4, 4, 3, 1, 0}, {0b1001, 0b0110, 0b1111, 0b0001}},
    {{-1, 5, 6, 4, 2, 0}, {0x3f, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f}},
    {{2, 5, 5, 2, 0, 0}, {0b111, 0b101}},
};
CharInfo glyphInfo[3];
// Written on each call of TestGlyphs, so a test can tell whether the font was asked at all, and
// how.
FontEncoding lastEncoding;

int TestGlyphs(Font*, unsigned long count, const unsigned char* chars, FontEncoding encoding,
               unsigned long* n, CharInfo** out) {
    lastEncoding = encoding;
    *n = 0;
    for (unsigned long i = 0; i < count; i++) {
        // Characters come as two bytes, high byte first. A code of 3 or more stores nothing, which
        // leaves *n below count: that is how absence is reported, since the return value is
        // success either way.
        unsigned ch = chars[2 * i] << 8 | chars[2 * i + 1];
        if (ch < 3) out[(*n)++] = &glyphInfo[ch];
    }
    return FONT_SUCCESS;
}

class CursorTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        for (int i = 0; i < 3; i++)
            glyphInfo[i] = {kGlyphs[i].metrics,
                            reinterpret_cast<char*>(const_cast<CARD32*>(kGlyphs[i].rows.data()))};
        font = Font{};
        font.refcnt = 1; // the resource's
        font.info.firstCol = 0;
        // Character 3 passes the range check but gets no answer from TestGlyphs, which keeps "out
        // of range" and "absent" apart.
        font.info.lastCol = 3; // glyph 3 is absent
        font.get_glyphs = TestGlyphs;
        font.get_metrics = TestGlyphs;
        fontId = FakeClientID(0);
        ASSERT_TRUE(AddResource(fontId, RT_FONT, &font));
        client = NewClient(1);
    }
    void TearDown() override {
        // Checked before the base class tears the screen down: a test that forgets to free a
        // cursor fails here.
        EXPECT_EQ(counters.realizedCursors, 0);
        TestScreenFixture::TearDown();
    }

    // The colours 1 to 6 are all different, so a mixed-up component shows: foreground green must
    // be 2, background blue 6.
    Cursor* Glyph(unsigned source, XID maskFont, unsigned mask) {
        Cursor* c = nullptr;
        EXPECT_EQ(AllocGlyphCursor(fontId, source, maskFont, mask, 1, 2, 3, 4, 5, 6, &c, client),
                  Success);
        return c;
    }

    static bool Bit(const unsigned char* image, int width, int x, int y) {
        // Rows are padded to whole 32-bit units: a width of 6 gives (6 + 31) / 32 * 4 = 4 bytes.
        int stride = (width + 31) / 32 * 4;
        return image[y * stride + x / 8] & (1 << (x % 8));
    }

    Font font{};
    XID fontId = 0;
    Client* client = nullptr;
};

TEST_F(CursorTest, BitmapCursorOwnsItsBitsInOneBlock) {
    // Two rows of 16 pixels, each padded to 4 bytes, make 8.
    auto* src = static_cast<unsigned char*>(Xcalloc(8));
    auto* msk = static_cast<unsigned char*>(Xcalloc(8));
    CursorMetric cm = {16, 2, 3, 1};
    Cursor* c = AllocCursor(src, msk, &cm, 1, 2, 3, 4, 5, 6);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refcnt, 1);
    // A count of -1 marks an image outside the sharing scheme; shared glyph images count from 1.
    EXPECT_EQ(c->bits->refcnt, -1);
    EXPECT_EQ(c->bits->source, src);
    EXPECT_EQ(c->bits->xhot, 3);
    EXPECT_EQ(c->backBlue, 6);
    EXPECT_EQ(counters.realizedCursors, 1);
    c->refcnt++;
    FreeCursor(c, 0);
    EXPECT_EQ(counters.realizedCursors, 1);
    FreeCursor(c, 0); // the last reference: unrealized and freed with its bitmaps
    EXPECT_EQ(counters.realizedCursors, 0);
}

TEST_F(CursorTest, ASecondScreenThatCannotRealizeUndoesTheFirst) {
    Screen second = *pScreen;
    second.myNum = 1;
    // Static because a lambda that becomes a plain function pointer cannot capture a local. It
    // would go negative if the screen whose realization failed were asked to unrealize.
    static int secondRealized;
    secondRealized = 0;
    second.RealizeCursor = [](Screen*, Cursor*) -> Bool { return FALSE; };
    second.UnrealizeCursor = [](Screen*, Cursor*) -> Bool {
        secondRealized--;
        return TRUE;
    };
    screenInfo.screens[1] = &second;
    screenInfo.numScreens = 2;
    CursorMetric cm = {1, 1, 0, 0};
    EXPECT_EQ(AllocCursor(static_cast<unsigned char*>(Xcalloc(4)),
                          static_cast<unsigned char*>(Xcalloc(4)), &cm, 0, 0, 0, 0, 0, 0),
              nullptr);
    EXPECT_EQ(counters.realizedCursors, 0);
    Cursor* c = nullptr;
    EXPECT_EQ(AllocGlyphCursor(fontId, 0, fontId, 1, 0, 0, 0, 0, 0, 0, &c, client), BadAlloc);
    EXPECT_EQ(counters.realizedCursors, 0);
    EXPECT_EQ(secondRealized, 0);
    EXPECT_EQ(font.refcnt, 1); // the failed share entry gave its reference back
    // second is a local, so it has to leave the screen table before the test returns and tear-down
    // runs.
    screenInfo.numScreens = 1;
    screenInfo.screens[1] = nullptr;
}

TEST_F(CursorTest, GlyphImageWithoutMaskFont) {
    Cursor* c = Glyph(0, None, 0);
    ASSERT_NE(c, nullptr);
    CursorBits* bits = c->bits;
    EXPECT_EQ(bits->width, 4);
    EXPECT_EQ(bits->height, 4);
    EXPECT_EQ(bits->xhot, 0);
    EXPECT_EQ(bits->yhot, 3);
    EXPECT_EQ(bits->refcnt, -1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(Bit(bits->source, 4, x, y), ((kGlyphs[0].rows[y] >> x) & 1) != 0)
                << x << "," << y;
            // With no mask font the mask is solid, whatever the source glyph paints.
            EXPECT_TRUE(Bit(bits->mask, 4, x, y));
        }
    EXPECT_EQ(bits->mask[4 * 3 + 3], 0xff); // the whole padded row
    EXPECT_EQ(c->foreGreen, 2);
    FreeCursor(c, 0);
}

TEST_F(CursorTest, MaskGlyphGivesTheMetricsAndImagesAreShared) {
    Cursor* a = Glyph(0, fontId, 1);
    Cursor* b = Glyph(0, fontId, 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->bits, b->bits);
    EXPECT_EQ(a->bits->refcnt, 2);
    EXPECT_EQ(font.refcnt, 2); // the share entry's reference
    CursorBits* bits = a->bits;
    EXPECT_EQ(bits->width, 6);
    EXPECT_EQ(bits->height, 6);
    EXPECT_EQ(bits->xhot, 1);
    EXPECT_EQ(bits->yhot, 4);
    // The source glyph drawn at the mask's hot spot.
    EXPECT_TRUE(Bit(bits->source, 6, 1, 1));
    // Hot spots (1,4) and (0,3) differ by (1,1), so source pixel (x,y) lands at (x+1,y+1). This
    // one is source (1,0), clear in 0b1001; the next is source (3,2), set in 0b1111.
    EXPECT_FALSE(Bit(bits->source, 6, 2, 1));
    EXPECT_TRUE(Bit(bits->source, 6, 4, 3));
    EXPECT_FALSE(Bit(bits->source, 6, 0, 0));
    EXPECT_TRUE(Bit(bits->mask, 6, 5, 5));
    // Column 6 is row padding, past the width of 6, and stays clear.
    EXPECT_FALSE(Bit(bits->mask, 6, 6, 5));

    Cursor* other = Glyph(0, fontId, 2); // another mask character: its own image
    EXPECT_NE(other->bits, bits);
    FreeCursor(other, 0);

    FreeCursor(a, 0);
    EXPECT_EQ(b->bits->refcnt, 1);
    // The image is still used by b, so its share entry stays and keeps its hold on the font until
    // b is freed too.
    EXPECT_EQ(font.refcnt, 2);
    FreeCursor(b, 0);
    EXPECT_EQ(font.refcnt, 1);
    Cursor* again = Glyph(0, fontId, 1); // nothing stale left in the share list
    EXPECT_EQ(again->bits->refcnt, 1);
    FreeCursor(again, 0);
}

// The glyph's ink spans columns 2 to 5 right of the origin. The box is stretched to begin at the
// origin, giving width 5 instead of 3 and a hot spot of 0 instead of -2; the ink then keeps its
// offset of 2 inside the image.
TEST_F(CursorTest, PositiveLeftBearingMovesTheHotSpotToTheEdge) {
    CursorMetric cm;
    ASSERT_TRUE(CursorMetricsFromGlyph(&font, 2, &cm));
    EXPECT_EQ(cm.width, 5);
    EXPECT_EQ(cm.height, 2);
    EXPECT_EQ(cm.xhot, 0);
    EXPECT_EQ(cm.yhot, 2);
    Cursor* c = Glyph(2, None, 0);
    EXPECT_TRUE(Bit(c->bits->source, 5, 2, 0));
    EXPECT_FALSE(Bit(c->bits->source, 5, 1, 0));
    EXPECT_FALSE(Bit(c->bits->source, 5, 3, 1));
    FreeCursor(c, 0);
}

TEST_F(CursorTest, ContradictoryBearingsGiveAnEmptyBox) {
    // The right edge lies left of the left one, and ascent plus descent is -1 + -3 = -4. Both
    // sizes must stop at 0 instead of going negative.
    glyphInfo[2].metrics = {3, -2, 0, -1, -3, 0};
    CursorMetric cm;
    ASSERT_TRUE(CursorMetricsFromGlyph(&font, 2, &cm));
    EXPECT_EQ(cm.width, 0);
    EXPECT_EQ(cm.height, 0);
}

TEST_F(CursorTest, ErrorsNameTheBadValue) {
    const XID bogus = 0x12345, F = fontId;
    struct Case {
        XID source;
        unsigned sourceChar;
        XID mask;
        unsigned maskChar;
        int error;
        XID value;
    };
    const Case cases[] = {
        {bogus, 0, None, 0, BadFont, bogus},  // no such source font
        {F, 0, bogus, 0, BadFont, bogus},     // no such mask font
        {F, 3, None, 0, BadValue, 3},         // in range, but the font lacks it
        {F, 0x104, None, 0, BadValue, 0x104}, // outside a one-row font
        {F, 0, F, 3, BadValue, 3},            // the mask character
    };
    for (const Case& k : cases) {
        Cursor* c = nullptr;
        EXPECT_EQ(AllocGlyphCursor(k.source, k.sourceChar, k.mask, k.maskChar, 0, 0, 0, 0, 0, 0, &c,
                                   client),
                  k.error);
        EXPECT_EQ(client->errorValue, k.value);
        EXPECT_EQ(c, nullptr);
    }
    // A failed lookup must not leave a reference behind on the font, even where the source font
    // was found first.
    EXPECT_EQ(font.refcnt, 1);
}

TEST_F(CursorTest, TwoRowFontsAreAddressedByRowAndColumn) {
    // With more than one row a character code splits into row (high byte) and column (low byte),
    // each checked against its own range.
    font.info.firstRow = 1;
    font.info.lastRow = 2;
    CursorMetric cm;
    // Preset to a value that a two-row lookup would overwrite, so an unchanged value proves the
    // range check answered before the font was called.
    lastEncoding = Linear8Bit;
    EXPECT_FALSE(CursorMetricsFromGlyph(&font, 0x0001, &cm)); // row 0 is outside
    EXPECT_FALSE(CursorMetricsFromGlyph(&font, 0x0104, &cm)); // column 4 is outside
    EXPECT_EQ(lastEncoding, Linear8Bit);                      // neither asked the font
    // Row 1, column 0 is in range, but its code is 256 and TestGlyphs knows just 0 to 2.
    EXPECT_FALSE(CursorMetricsFromGlyph(&font, 0x0100, &cm)); // asked, but absent
    EXPECT_EQ(lastEncoding, TwoD16Bit);
}

} // namespace
