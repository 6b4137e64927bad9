// Squished font information: which bounds fit the per-glyph word, and the
// word's fields.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/font/dixfonts.h"
#include "extensions/lbx/lbxtags.h"

namespace {

// Builds QueryFont replies by hand and passes them to squish_font_info, which returns a shorter
// allocated copy or null when the font does not qualify. Metrics describes one glyph or bound,
// Info turns it into the wire structure and Reply lays the structures out at their wire offsets.
// The tests cover the limits of each field, the empty font and the packing of one glyph.
struct Metrics {
    INT16 lbearing, rbearing, width, ascent, descent;
    CARD16 attributes;
};

// The values are matched by position, so the order of the fields in Metrics must stay that of
// xCharInfo.
xCharInfo Info(const Metrics& m) {
    return xCharInfo{m.lbearing, m.rbearing, m.width, m.ascent, m.descent, m.attributes};
}

// A QueryFont reply of one property and the glyphs given, bounds min and max.
std::vector<CARD8> Reply(const Metrics& min, const Metrics& max,
                         const std::vector<Metrics>& glyphs) {
    // 60 bytes of fixed reply, 8 for the one property and 12 a glyph, so glyph 0 starts at byte 68
    // and glyph 1 at 80.
    std::vector<CARD8> r(60 + 8 + 12 * glyphs.size());
    xCharInfo a = Info(min), b = Info(max);
    std::memcpy(&r[8], &a, sizeof a);
    std::memcpy(&r[24], &b, sizeof b);
    for (std::size_t i = 0; i < glyphs.size(); i++) {
        xCharInfo c = Info(glyphs[i]);
        std::memcpy(&r[68 + 12 * i], &c, sizeof c);
    }
    return r;
}

struct Case {
    const char* what;
    Metrics min, max;
    bool squished;
};

// Each rejected row breaks one limit and keeps the rest small. Width, left bearing and ascent have
// 6 signed bits, so 31 passes and 32 does not; right bearing and descent have 7, so 63 passes and
// 64 does not. A left bearing of -32 is refused as well.
TEST(LbxFontInfo, SquishedOnlyWhenEveryBoundFits) {
    const Case cases[] = {
        {"small bounds", {-2, 0, 0, -1, 0, 0}, {3, 30, 31, 31, 63, 0}, true},
        {"a width of 7 bits", {0, 0, 0, 0, 0, 0}, {0, 6, 32, 10, 2, 0}, false},
        {"a left bearing of 7 bits", {-32, 0, 0, 0, 0, 0}, {0, 6, 6, 10, 2, 0}, false},
        {"a right bearing of 8 bits", {0, 0, 0, 0, 0, 0}, {0, 64, 6, 10, 2, 0}, false},
        {"an ascent of 7 bits", {0, 0, 0, 0, 0, 0}, {0, 6, 6, 32, 2, 0}, false},
        {"a descent of 8 bits", {0, 0, 0, 0, 0, 0}, {0, 6, 6, 10, 64, 0}, false},
        {"attributes that differ", {0, 0, 0, 0, 0, 0}, {0, 6, 6, 10, 2, 1}, false},
    };
    for (const Case& c : cases) {
        auto reply = Reply(c.min, c.max, {c.max});
        int size = 0;
        CARD8* out = squish_font_info(reply.data(), 1, 1, &size);
        EXPECT_EQ(out != nullptr, c.squished) << c.what;
        if (out) {
            // The 8-byte reply header is dropped, leaving 52 fixed bytes, 8 of property and one
            // 4-byte word for the glyph: 64.
            EXPECT_EQ(size, 52 + 8 + 4) << c.what;
        }
        Xfree(out);
    }
}

TEST(LbxFontInfo, NoGlyphsAreNotSquished) {
    // These bounds would all fit, so the null result comes from the glyph count of 0 alone.
    auto reply = Reply({0, 0, 6, 0, 0, 0}, {0, 6, 6, 10, 2, 0}, {});
    int size = 0;
    EXPECT_EQ(squish_font_info(reply.data(), 1, 0, &size), nullptr);
}

TEST(LbxFontInfo, GlyphWordFields) {
    // The right bearing of 5 differs from the bound of 6, which shows that the word is packed from
    // the glyph and not from the bounds.
    const Metrics g{-3, 5, 9, 11, 4, 0};
    auto reply = Reply({-3, 0, 0, 0, 0, 0}, {0, 6, 9, 11, 4, 0}, {g});
    int size = 0;
    CARD8* out = squish_font_info(reply.data(), 1, 1, &size);
    ASSERT_NE(out, nullptr);
    // The fixed part and the property go as they are.
    EXPECT_EQ(std::memcmp(out, reply.data() + 8, 60), 0);
    CARD32 word;
    std::memcpy(&word, out + 60, 4);
    // From the top: width, left bearing, right bearing, ascent and descent in 6, 6, 7, 6 and 7
    // bits, 32 in all. The left bearing of -3 is stored as 61, its low 6 bits, and the whole word
    // is 0x27D0A584.
    EXPECT_EQ(word >> 26, 9u);
    EXPECT_EQ((word >> 20) & 0x3f, static_cast<CARD32>(-3) & 0x3f);
    EXPECT_EQ((word >> 13) & 0x7f, 5u);
    EXPECT_EQ((word >> 7) & 0x3f, 11u);
    EXPECT_EQ(word & 0x7f, 4u);
    Xfree(out);
}

} // namespace
