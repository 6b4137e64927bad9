/*
 * Checks the font helpers through direct calls: a growing list of names, a cache from name
 * patterns to fonts, private slots on a font, and the metrics of a run of glyphs. The metric tests
 * mostly build glyph records by hand and compare the summed box with worked values, while the last
 * one loads a small font and goes from two-byte text to glyphs. The private index counter is
 * shared by the whole process, so its test resets it on both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "fontfixture.h"

using namespace fontfixture;

TEST(FontNames, GrowsFromEightAndCopies) {
    FontNames* names = MakeFontNamesRecord(0);
    ASSERT_NE(nullptr, names);
    for (int i = 0; i < 20; i++) {
        std::string n = "name" + std::to_string(i);
        ASSERT_EQ(FONT_SUCCESS, AddFontNamesName(names, n.data(), static_cast<int>(n.size())));
        // The first name brings room for 8. Twenty names end with room for 32, which is what
        // doubling gives: 8, 16, 32.
        if (i == 0) {
            EXPECT_EQ(8, names->size);
        }
    }
    EXPECT_EQ(20, names->nnames);
    EXPECT_EQ(32, names->size);
    EXPECT_STREQ("name13", names->names[13]);
    EXPECT_EQ(6, names->length[13]);
    FreeFontNames(names);
    // Freeing a null list has to be accepted, so callers need no check of their own.
    FreeFontNames(nullptr);
}

TEST(FontPatternCache, FindsReplacesAndForgets) {
    FontPatternCache* cache = MakeFontPatternCache();
    ASSERT_NE(nullptr, cache);
    Font a{}, b{};
    CacheFontPattern(cache, "fixed", 5, &a);
    CacheFontPattern(cache, "other", 5, &b);
    CacheFontPattern(cache, "again", 5, &a);
    EXPECT_EQ(&a, FindCachedFontPattern(cache, "fixed", 5));
    EXPECT_EQ(&b, FindCachedFontPattern(cache, "other", 5));
    // The length is part of the key: a four-byte prefix of a stored name must miss.
    EXPECT_EQ(nullptr, FindCachedFontPattern(cache, "fixe", 4));
    // Removal goes by font, not by name, so both names that lead to a are lost while b stays.
    RemoveCachedFontPattern(cache, &a);
    EXPECT_EQ(nullptr, FindCachedFontPattern(cache, "fixed", 5));
    EXPECT_EQ(nullptr, FindCachedFontPattern(cache, "again", 5));
    EXPECT_EQ(&b, FindCachedFontPattern(cache, "other", 5));
    // Far more names than entries: the newest are always found.
    for (int i = 0; i < 1000; i++) {
        std::string n = "n" + std::to_string(i);
        // Neighbouring names get different fonts, so a stale entry left in a reused place would
        // show as the wrong pointer.
        CacheFontPattern(cache, n.data(), static_cast<int>(n.size()), i % 2 ? &a : &b);
        EXPECT_EQ(i % 2 ? &a : &b,
                  FindCachedFontPattern(cache, n.data(), static_cast<int>(n.size())));
    }
    EmptyFontPatternCache(cache);
    // This was the last name stored and would certainly be found if emptying had left entries
    // behind.
    EXPECT_EQ(nullptr, FindCachedFontPattern(cache, "n999", 4));
    FreeFontPatternCache(cache);
}

TEST(FontPrivates, IndicesAndStorage) {
    ResetFontPrivateIndex();
    EXPECT_EQ(0, AllocateFontPrivateIndex());
    EXPECT_EQ(1, AllocateFontPrivateIndex());
    Font* font = CreateFontRec();
    int v = 7;
    EXPECT_EQ(nullptr, FontGetPrivate(font, 1));
    // Slot 5 lies beyond the two indices handed out, so the storage has to grow to it. The gap at
    // 3 and the place past the end at 6 both read as null.
    ASSERT_TRUE(_FontSetNewPrivate(font, 5, &v));
    EXPECT_EQ(&v, FontGetPrivate(font, 5));
    EXPECT_EQ(nullptr, FontGetPrivate(font, 3));
    EXPECT_EQ(nullptr, FontGetPrivate(font, 6));
    EXPECT_FALSE(_FontSetNewPrivate(font, -1, &v));
    DestroyFontRec(font);
    ResetFontPrivateIndex();
    EXPECT_EQ(0, AllocateFontPrivateIndex());
    ResetFontPrivateIndex();
}

namespace {
CharInfo Glyph(int lsb, int rsb, int width, int ascent, int descent) {
    return CharInfo{{static_cast<INT16>(lsb), static_cast<INT16>(rsb), static_cast<INT16>(width),
                     static_cast<INT16>(ascent), static_cast<INT16>(descent), 0},
                    nullptr};
}
} // namespace

TEST(GlyphExtents, RunningBox) {
    Font font{};
    font.info.drawDirection = LeftToRight;
    font.info.fontAscent = 10;
    font.info.fontDescent = 3;
    CharInfo a = Glyph(-1, 4, 5, 7, 1), b = Glyph(1, 9, 6, 9, 0), none = Glyph(0, 0, 0, 0, 0),
             c = Glyph(-8, 2, 3, 2, 4);
    // Each glyph is placed at the sum of the widths before it. For a then b the right edge is
    // max(4, 5 + 9) = 14, and for a then c the left edge is min(-1, 5 - 8) = -3. The all-zero
    // glyph changes nothing wherever it stands.
    struct Case {
        std::vector<CharInfo*> glyphs;
        ExtentInfo expect;
    } cases[] = {
        {{}, {LeftToRight, 10, 3, 0, 0, 0, 0, 0}},
        {{&a}, {LeftToRight, 10, 3, 7, 1, 5, -1, 4}},
        {{&a, &b}, {LeftToRight, 10, 3, 9, 1, 11, -1, 14}},
        {{&a, &none, &b}, {LeftToRight, 10, 3, 9, 1, 11, -1, 14}},
        {{&none, &a}, {LeftToRight, 10, 3, 7, 1, 5, -1, 4}},
        {{&a, &b, &c}, {LeftToRight, 10, 3, 9, 4, 14, -1, 14}},
        {{&a, &c}, {LeftToRight, 10, 3, 7, 4, 8, -3, 7}},
    };
    for (auto& c : cases) {
        ExtentInfo got{};
        QueryGlyphExtents(&font, c.glyphs.data(), c.glyphs.size(), &got);
        EXPECT_EQ(c.expect.overallAscent, got.overallAscent);
        EXPECT_EQ(c.expect.overallDescent, got.overallDescent);
        EXPECT_EQ(c.expect.overallWidth, got.overallWidth);
        EXPECT_EQ(c.expect.overallLeft, got.overallLeft);
        EXPECT_EQ(c.expect.overallRight, got.overallRight);
        EXPECT_EQ(10, got.fontAscent);
        EXPECT_EQ(3, got.fontDescent);
    }
}

TEST(GlyphExtents, TerminalFontFromTheFirstGlyph) {
    Font font{};
    font.info.terminalFont = font.info.constantMetrics = TRUE;
    CharInfo g = Glyph(0, 6, 6, 11, 2);
    // All forty entries point at one glyph, so the width is 40 * 6 = 240.
    std::vector<CharInfo*> glyphs(40, &g);
    ExtentInfo got{};
    QueryGlyphExtents(&font, glyphs.data(), glyphs.size(), &got);
    EXPECT_EQ(240, got.overallWidth);
    EXPECT_EQ(240, got.overallRight);
    EXPECT_EQ(0, got.overallLeft);
    EXPECT_EQ(11, got.overallAscent);
}

TEST(TextExtents, SixteenBitCharacters) {
    Font* font = nullptr;
    ASSERT_EQ(FONT_SUCCESS, Read(TinyBdf(), &font));
    // Each character is two bytes, high byte first, so these eight bytes are four characters.
    const unsigned char text[] = {0, 'A', 0, 'B',
                                  0, ' ', 1, 'A'}; // the last is missing: default 'A'
    ExtentInfo got{};
    ASSERT_TRUE(QueryTextExtents(font, 4, text, &got));
    EXPECT_EQ(6 + 11 + 4 + 6, got.overallWidth);
    EXPECT_EQ(7, got.overallAscent);
    EXPECT_EQ(2, got.overallDescent);
    EXPECT_EQ(0, got.overallLeft);
    EXPECT_EQ(6 + 11 + 4 + 5, got.overallRight);
    // An empty run still succeeds and must overwrite the width left by the call before.
    ASSERT_TRUE(QueryTextExtents(font, 0, text, &got));
    EXPECT_EQ(0, got.overallWidth);
    font->unload_font(font);
}
