// Poly and image text through the generic glyph operations, with a small
// font made here.
#include <map>
#include <set>

#include "fontutil/font.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelSet = std::set<std::pair<int, int>>;

// Any value other than the background counts as lit, so the set says where something was drawn but
// not in which colour.
PixelSet LitSet(Pixmap* p, CARD32 background = 0) {
    PixelSet s;
    for (int y = 0; y < p->drawable.height; y++)
        for (int x = 0; x < p->drawable.width; x++)
            if (PixelAt(p, x, y) != background) s.insert({x, y});
    return s;
}

// Glyph rows, most significant character first, as strings of '#' and '.'.
struct Glyph {
    CharInfo ci;
    std::vector<CARD32> rows;
    Glyph(INT16 lsb, INT16 rsb, INT16 width, INT16 ascent, INT16 descent,
          std::vector<const char*> picture) {
        ci.metrics = {lsb, rsb, width, ascent, descent, 0};
        for (const char* row : picture) {
            // Column i goes to bit i, so the leftmost character is the lowest bit: "#.#" becomes 1
            // + 4 = 5. A row can hold at most 32 columns.
            CARD32 bits = 0;
            for (int i = 0; row[i]; i++)
                if (row[i] == '#') bits |= 1u << i;
            rows.push_back(bits);
        }
        // This is set after the loop because push_back may move the rows. The pointer refers to
        // this object's own vector, so a copied Glyph would still point into the original; the
        // table therefore holds pointers to glyphs.
        ci.bits = rows.empty() ? nullptr : reinterpret_cast<char*>(rows.data());
    }
};

// Global because the font calls TableGlyphs through a plain function pointer. The entries point at
// members of the current fixture, and SetUp fills the table anew for each test.
std::map<unsigned, Glyph*> glyphTable;
FontEncoding lastEncoding;

int TableGlyphs(Font*, unsigned long count, const unsigned char* chars, FontEncoding encoding,
                unsigned long* glyphCount, CharInfo** glyphs) {
    lastEncoding = encoding;
    *glyphCount = 0;
    bool wide = encoding != Linear8Bit;
    for (unsigned long i = 0; i < count; i++) {
        // Wide characters take two bytes with the high one first, so the bytes 0 and 'A' look up
        // 'A'. Codes missing from the table are skipped, which can make the glyph count smaller
        // than the character count.
        unsigned code = wide ? (chars[2 * i] << 8 | chars[2 * i + 1]) : chars[i];
        auto it = glyphTable.find(code);
        if (it != glyphTable.end()) glyphs[(*glyphCount)++] = &it->second->ci;
    }
    return FONT_SUCCESS;
}

class MiGlyph : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        glyphTable = {{'A', &a}, {' ', &space}, {'B', &b}, {'N', &n}};
        font.info.lastCol = 255;
        // The bounds span the four glyphs below: left bearings from -3 to 0, widths from -3 to 4,
        // ascents up to 3. A new glyph outside them needs these lines widened.
        font.info.minbounds = {-3, 0, -3, 0, 0, 0};
        font.info.maxbounds = {0, 3, 4, 3, 1, 0};
        // Font ascent and descent are one more than the tallest glyph's 3 and 1, so the box filled
        // by image text is distinguishable from the glyph box.
        font.info.fontAscent = 4;
        font.info.fontDescent = 2;
        font.get_glyphs = TableGlyphs;
        savedFont = gc->font;
        gc->font = &font;
    }
    void TearDown() override {
        // The test font is a member of this fixture, so the GC gets its own font back before the
        // base class cleans up.
        gc->font = savedFont;
        DrawFixture::TearDown();
    }
    // A picture has ascent + descent rows of rsb - lsb columns, here 3 + 1 rows of 3.
    Glyph a{0, 3, 4, 3, 1, {"###", "#.#", "###", "#.#"}};
    // It has no bits but still moves the pen by 2.
    Glyph space{0, 0, 2, 0, 0, {}};
    Glyph b{-1, 1, 3, 2, 0, {"##", ".#"}};
    // The negative width moves the pen left, and the ink lies wholly left of the origin.
    Glyph n{-3, 0, -3, 1, 0, {"###"}};
    Font font{};
    Font* savedFont = nullptr;
};

TEST_F(MiGlyph, PolyTextDrawsGlyphsAndAdvances) {
    char text[] = "AB A";
    EXPECT_EQ(miPolyText8(&canvas->drawable, gc, 10, 20, 4, text), 10 + 4 + 3 + 2 + 4);
    PixelSet want;
    // The second A starts after A, B and the space: 10 + 4 + 3 + 2 = 19. The top row of both is
    // the baseline less the ascent, 20 - 3 = 17.
    for (int x0 : {10, 19})
        for (auto [x, y] : {std::pair{0, 0},
                            {1, 0},
                            {2, 0},
                            {0, 1},
                            {2, 1},
                            {0, 2},
                            {1, 2},
                            {2, 2},
                            {0, 3},
                            {2, 3}})
            want.insert({x0 + x, 17 + y});
    // B's origin is x 14 and its left bearing -1, so its ink starts at 13; its ascent of 2 puts
    // the top row at 18.
    want.insert({13, 18});
    want.insert({14, 18});
    want.insert({14, 19});
    EXPECT_EQ(LitSet(canvas), want) << Picture(canvas, 30, 24);
    // The scratch bitmap and GC are gone again.
    EXPECT_EQ(counters.livePixmaps, 1);
}

TEST_F(MiGlyph, TextWithoutGlyphsDrawsNothing) {
    char text[] = "zz";
    EXPECT_EQ(miPolyText8(&canvas->drawable, gc, 7, 9, 2, text), 7);
    char none[] = "  ";
    // Two spaces advance 2 x 2 pixels from 7 to 11 although they light nothing, whereas unknown
    // characters do not advance at all.
    EXPECT_EQ(miPolyText8(&canvas->drawable, gc, 7, 9, 2, none), 11);
    EXPECT_TRUE(LitSet(canvas).empty());
}

TEST_F(MiGlyph, WideTextEncodingFollowsTheFontsRows) {
    unsigned short text[1];
    // Writing the bytes one by one puts the high byte first whatever the byte order of the host.
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    bytes[0] = 0;
    bytes[1] = 'A';
    miPolyText16(&canvas->drawable, gc, 5, 5, 1, text);
    EXPECT_EQ(lastEncoding, Linear16Bit);
    // With more than one row the font is addressed by row and column, so 16-bit text switches from
    // the linear to the two-dimensional encoding.
    font.info.lastRow = 2;
    miImageText16(&canvas->drawable, gc, 5, 5, 1, text);
    EXPECT_EQ(lastEncoding, TwoD16Bit);
    char narrow[] = "A";
    miImageText8(&canvas->drawable, gc, 5, 5, 1, narrow);
    EXPECT_EQ(lastEncoding, Linear8Bit);
}

TEST_F(MiGlyph, ImageTextFillsTheFontBoxWithTheBackgroundWhateverTheFunction) {
    // The non-zero canvas makes a wrong function visible: xor of the background 7 with 0x10 would
    // leave 0x17 instead of 7.
    Clear(canvas, 0x10);
    Change(GCFunction | GCForeground | GCBackground, {static_cast<CARD32>(GXxor), 1, 7});
    char text[] = "A A";
    miImageText8(&canvas->drawable, gc, 10, 20, 3, text);
    // Box x 10..19, rows 16..21 in the background; glyphs over it in the
    // foreground, both with the copy function.
    for (int y = 14; y < 24; y++)
        for (int x = 8; x < 22; x++) {
            bool box = x >= 10 && x < 20 && y >= 16 && y < 22;
            CARD32 want = box ? 7u : 0x10u;
            // The second A begins at 10 + 4 + 2 = 16, after the first A and the space.
            for (int x0 : {10, 16}) {
                int gx = x - x0, gy = y - 17;
                if (box && gx >= 0 && gx < 3 && gy >= 0 && gy < 4 && ((a.rows[gy] >> gx) & 1))
                    want = 1;
            }
            ASSERT_EQ(PixelAt(canvas, x, y), want) << x << "," << y;
        }
    // Drawing the box and the glyphs needs other GC settings for a while; the caller's must be
    // back afterwards.
    EXPECT_EQ(gc->alu, GXxor);
    EXPECT_EQ(gc->fgPixel, 1u);
    EXPECT_EQ(gc->fillStyle, FillSolid);
}

TEST_F(MiGlyph, ImageTextWithNegativeWidthFillsLeftOfTheOrigin) {
    Change(GCBackground, {7});
    char text[] = "N";
    miImageText8(&canvas->drawable, gc, 30, 20, 1, text);
    // The first fill is the background; the others put the glyph into the
    // scratch bitmap.
    ASSERT_GE(fillRectCalls.size(), 1u);
    // The pen goes from 30 to 27, so the box has to start at the smaller end with a positive width
    // of 3. Its rows run from 20 - 4 for 4 + 2 lines.
    EXPECT_EQ(fillRectCalls[0][0].x, 27);
    EXPECT_EQ(fillRectCalls[0][0].width, 3);
    EXPECT_EQ(fillRectCalls[0][0].y, 16);
    EXPECT_EQ(fillRectCalls[0][0].height, 6);
    EXPECT_EQ(PixelAt(canvas, 27, 19), 1u);
    EXPECT_EQ(PixelAt(canvas, 29, 19), 1u);
    EXPECT_EQ(PixelAt(canvas, 27, 20), 7u);
    // The origin's own column lies outside the box and stays untouched.
    EXPECT_EQ(PixelAt(canvas, 30, 19), 0u);
}

TEST_F(MiGlyph, NoScratchBitmapNoGlyphs) {
    counters.failCreatePixmap = true;
    char text[] = "A";
    // The advance is still reported, 10 + 4, even though nothing could be drawn.
    EXPECT_EQ(miPolyText8(&canvas->drawable, gc, 10, 20, 1, text), 14);
    counters.failCreatePixmap = false;
    EXPECT_TRUE(LitSet(canvas).empty());
}

TEST_F(MiGlyph, WindowTextLandsAtTheWindowsPosition) {
    Pixmap* screen = ScreenPixmap(64, 64);
    BareWindow w(pScreen, 20, 10, 30, 30);
    GC* g = NewGC(&w.win.drawable, GCForeground, {3});
    g->font = &font;
    char text[] = "B";
    miPolyText8(&w.win.drawable, g, 5, 5, 1, text);
    g->font = nullptr;
    // The text origin is (20 + 5, 10 + 5) = (25, 15) on the screen. B's left bearing of -1 and
    // ascent of 2 put its first pixel at (24, 13).
    EXPECT_EQ(LitSet(screen), (PixelSet{{24, 13}, {25, 13}, {25, 14}}));
}

} // namespace
