// Text extents: layout along the four paths, the alignment and
// concatenation points, the fonts a fragment uses, the default glyph, the
// strings' bounds and values that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/fonts/textextents.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/textfont.h"

namespace {

using pextest::Fragment;
using pextest::MemoryFont;
using pextest::String;
using pextest::Strings;
using pextest::Text;

// Checks the extent record of each text string: its bounding box and its concatenation point. The
// fixture owns a reply buffer and a font entry with two in-memory fonts. Run encodes strings into
// request bytes, has the string check accept them, computes the records into the buffer and copies
// them out for comparison. At the default height of 10 a font unit counts a tenth, so a width of
// 110 units is expected as 11. The last test works on the bytes alone and gives the check requests
// that are cut short or whose counts do not fit the data.
struct Extent {
    float llx, lly, urx, ury, cx, cy;
};

class TextExtentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer_ = diInitPEXBuffer();
        ASSERT_TRUE(buffer_);
        PexBeginReply(buffer_);
        entry_.numFonts = 2;
        // Every slot gets a font before slot 1 is replaced, so no slot is null, not even those
        // past numFonts.
        for (PexFontHandle*& f : entry_.fonts)
            f = roman_.Handle();
        entry_.fonts[1] = narrow_.Handle();
    }
    void TearDown() override { diFreePEXBuffer(buffer_); }

    // Gives one record for each string, in the same order. The checks are EXPECTs because an
    // ASSERT can only stand in a function that returns void.
    std::vector<Extent> Run(const std::vector<String>& strings, CARD16 path,
                            PexTextAlignment align = {0, 0}, float expansion = 1,
                            float spacing = 0.1f, float height = 10) {
        const std::vector<CARD8> data = Strings(strings);
        EXPECT_EQ(
            PexCheckTextStrings(data.data(), data.size(), static_cast<CARD32>(strings.size())),
            Success);
        // Starts the reply afresh, so that dataSize counts this call's records only; a test may
        // call Run many times on one buffer.
        PexBeginReply(buffer_);
        EXPECT_EQ(PexTextExtentsOfEntry(entry_, path, expansion, spacing, height, align,
                                        static_cast<CARD32>(strings.size()), data.data(), buffer_),
                  Success);
        EXPECT_EQ(buffer_->dataSize, static_cast<INT32>(24 * strings.size()));
        std::vector<Extent> out(strings.size());
        std::memcpy(out.data(), buffer_->pHead, 24 * strings.size());
        return out;
    }

    // 'A' 60, 'B' 40, '*' 30 wide; top 100, bottom -20.
    MemoryFont roman_{100, -20, 80, {{'*', 30}, {'A', 60}, {'B', 40}}};
    // Every code 10 wide, no asterisk; top 50, bottom -40.
    MemoryFont narrow_{50, -40, 10, {{'A', 10}, {'B', 10}}};
    PexTextFontEntry entry_{};
    PexReplyBuffer* buffer_ = nullptr;
};

void ExpectExtent(const Extent& e, Extent want) {
    EXPECT_FLOAT_EQ(e.llx, want.llx);
    EXPECT_FLOAT_EQ(e.lly, want.lly);
    EXPECT_FLOAT_EQ(e.urx, want.urx);
    EXPECT_FLOAT_EQ(e.ury, want.ury);
    EXPECT_FLOAT_EQ(e.cx, want.cx);
    EXPECT_FLOAT_EQ(e.cy, want.cy);
}

TEST_F(TextExtentsTest, StringsWithoutCharactersGiveAllZeros) {
    // No fragments at all, a fragment without codes, and two codes without a glyph in a font that
    // has no default one.
    const std::vector<Extent> e = Run({{}, Text(""), Text("\x01\x02", 2)}, PEXPathRight);
    for (const Extent& x : e)
        ExpectExtent(x, {0, 0, 0, 0, 0, 0});
}

TEST_F(TextExtentsTest, PathRightStartsAtTheOriginAndEndsAtTheLastCharacter) {
    // A 0..60, spacing 10, B 70..110: trailing spacing not included.
    ExpectExtent(Run({Text("AB")}, PEXPathRight)[0], {0, -2, 11, 10, 11, 0});
}

TEST_F(TextExtentsTest, PathLeftEndsAtThePensStart) {
    ExpectExtent(Run({Text("AB")}, PEXPathLeft)[0], {-11, -2, 0, 10, -11, 0});
}

TEST_F(TextExtentsTest, HalfAndCenterCentreTheText) {
    // Center takes off half the width of 11, so x runs from -5.5 to 5.5. Half takes off 5, half
    // the top of 10, so y goes from -2..10 to -7..5. The concatenation point follows in x only.
    ExpectExtent(Run({Text("AB")}, PEXPathRight, {PEXValignHalf, PEXHalignCenter})[0],
                 {-5.5f, -7, 5.5f, 5, 5.5f, 0});
}

TEST_F(TextExtentsTest, AlignmentsOnEachPath) {
    struct Case {
        CARD16 path;
        PexTextAlignment align;
        Extent want;
    };
    // On the horizontal paths only x of the concatenation point follows the alignment, on the
    // vertical ones only y. For path up with Top, the box from -2 to 23 moves down by 23 to
    // -25..0, and the point moves from 23 to 0.
    const Case cases[] = {
        {PEXPathRight, {PEXValignTop, PEXHalignRight}, {-11, -12, 0, 0, 0, 0}},
        {PEXPathRight, {PEXValignCap, PEXHalignLeft}, {0, -12, 11, 0, 11, 0}},
        {PEXPathRight, {PEXValignBottom, PEXHalignNormal}, {0, 0, 11, 12, 11, 0}},
        {PEXPathLeft, {PEXValignBase, PEXHalignLeft}, {0, -2, 11, 10, 0, 0}},
        // Up: two characters of 120 each, spacing 10; half width 40.
        {PEXPathUp, {PEXValignNormal, PEXHalignNormal}, {-4, -2, 4, 23, 0, 23}},
        {PEXPathUp, {PEXValignTop, PEXHalignLeft}, {0, -25, 8, 0, 0, 0}},
        {PEXPathUp, {PEXValignHalf, PEXHalignRight}, {-8, -7, 0, 18, 0, 18}},
        // Down: the pen goes to -250; bounds from -250 + 100 up to 100.
        {PEXPathDown, {PEXValignNormal, PEXHalignNormal}, {-4, -25, 4, 0, 0, -25}},
        {PEXPathDown, {PEXValignBottom, PEXHalignCenter}, {-4, 0, 4, 25, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "path " << c.path << " align " << c.align.vertical
                                          << "," << c.align.horizontal);
        ExpectExtent(Run({Text("AB")}, c.path, c.align)[0], c.want);
    }
}

TEST_F(TextExtentsTest, ACharacterSetOutsideTheEntryUsesTheFirstFont) {
    // The second font's characters are 10 wide, the first's 60 and 40.
    EXPECT_FLOAT_EQ(Run({Text("AB", 2)}, PEXPathRight)[0].urx, 3);
    for (INT16 set : {0, 3, -1, 17})
        EXPECT_FLOAT_EQ(Run({Text("AB", set)}, PEXPathRight)[0].urx, 11) << set;
}

TEST_F(TextExtentsTest, UnknownCodesTakeTheDefaultGlyphOrAreSkipped) {
    // 'Z' and code 300 are the asterisk (30) in the first font.
    const String wide = {Fragment{1, 1, {'A', 300, 'Z'}}};
    EXPECT_FLOAT_EQ(Run({wide}, PEXPathRight)[0].urx, (60 + 10 + 30 + 10 + 30) * 0.1f);
    // The second font has no asterisk: unknown codes are skipped.
    const String narrow = {Fragment{2, 2, {'A', 70000, 'B'}}};
    // The skipped code adds no spacing either: 10 + 10 + 10 units give 3, while a second gap would
    // give 4.
    EXPECT_FLOAT_EQ(Run({narrow}, PEXPathRight)[0].urx, 3);
}

TEST_F(TextExtentsTest, FragmentsOfSeveralFontsShareTheStringsMetrics) {
    // Bottom -40 from the second font, top 100 from the first.
    const String mixed = {Fragment{1, 0, {'A'}}, Fragment{2, 0, {'B'}}};
    ExpectExtent(Run({mixed}, PEXPathRight)[0], {0, -4, 8, 10, 8, 0});
}

TEST_F(TextExtentsTest, ValuesThatAreNoNumbersGiveRecordsAndNoHang) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    String many = {Fragment{1, 0, std::vector<CARD32>(5000, 'A')}};
    // Each value in turn is the expansion, the spacing and the height. Run itself checks for
    // Success and a full record; what numbers the record holds is left open.
    for (float v : {nan, inf, -inf, 3e38f, -3e38f, 0.0f})
        for (CARD16 path : {CARD16{0}, CARD16{1}, CARD16{2}, CARD16{3}, CARD16{9}}) {
            Run({many}, path, {PEXValignHalf, PEXHalignCenter}, v, 0.1f, 10);
            Run({many}, path, {PEXValignCap, PEXHalignLeft}, 1, v, 10);
            Run({many}, path, {9, 9}, 1, 0.1f, v);
        }
}

TEST(TextStringsTest, EveryStringFragmentAndCodeLiesInsideTheRequest) {
    // ABC takes 16 bytes (count 4, header 8, codes 3, padding 1) and the second string 20, so each
    // cut at a multiple of four below 36 loses something.
    const std::vector<CARD8> good = Strings({Text("ABC"), {Fragment{1, 1, {1, 2, 3}}}});
    EXPECT_EQ(PexCheckTextStrings(good.data(), good.size(), 2), Success);
    for (std::size_t cut = 0; cut < good.size(); cut += 4)
        EXPECT_EQ(PexCheckTextStrings(good.data(), cut, 2), BadLength) << cut;
    EXPECT_EQ(PexCheckTextStrings(good.data(), good.size(), 3), BadLength);
    EXPECT_EQ(PexCheckTextStrings(good.data(), good.size(), 0xffffffffu), BadLength);
    // A fragment count beyond the data, and a huge code count.
    std::vector<CARD8> lying = good;
    // Bytes 0 and 3 are the two ends of the first fragment count, so it becomes huge in either
    // byte order, 0x7f0000ff on a little-endian machine.
    lying[0] = 0xff;
    lying[3] = 0x7f;
    EXPECT_EQ(PexCheckTextStrings(lying.data(), lying.size(), 2), BadLength);
    lying = good;
    // Past the 4-byte fragment count, bytes 6 and 7 of the fragment's header are its code count,
    // now 65535.
    lying[4 + 6] = 0xff;
    lying[4 + 7] = 0xff;
    EXPECT_EQ(PexCheckTextStrings(lying.data(), lying.size(), 2), BadLength);
    std::vector<CARD8> odd = Strings({{Fragment{1, 0, {1}}}});
    odd[4 + 2] = 3;
    // A code width of no size.
    EXPECT_EQ(PexCheckTextStrings(odd.data(), odd.size(), 1), BadLength);
}

} // namespace
