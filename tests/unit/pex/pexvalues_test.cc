// Value converters: sizes by content, the fields converted, and the stops
// at values that do not fit or have no size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexvalues.h"

namespace {

using Bytes = std::vector<CARD8>;

// Tallies of the fields converted, at namespace scope because PexSwapProcs holds plain function
// pointers that have no argument for a context.
int count16, count32, countF;
void Count16(CARD8* p) {
    count16++;
    SwapCARD16(p);
}
// Counts and also really swaps, since some converters read a count or type from the bytes just
// converted.
void Count32(CARD8* p) {
    count32++;
    SwapCARD32(p);
}
void CountF(CARD8* p) {
    countF++;
    SwapFLOAT(p);
}

class Values : public ::testing::Test {
  protected:
    // Tests also call this midway, because the framework runs it once per test and not once per
    // case.
    void SetUp() override { count16 = count32 = countF = 0; }
    // Both float slots hold the same counter, so these tests cannot tell the directions apart; the
    // outgoing test at the end uses two distinct conversions.
    PexSwapProcs swap_{Count16, Count32, CountF, CountF};
};

// Writes the low byte first, which is server order in these tests, or last when swapped: 5 becomes
// 05 00, or 00 05 as an incoming client value.
void Put16(Bytes& b, std::size_t at, CARD16 v, bool swapped = false) {
    b[at + (swapped ? 1 : 0)] = static_cast<CARD8>(v);
    b[at + (swapped ? 0 : 1)] = static_cast<CARD8>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, CARD32 v, bool swapped = false) {
    for (int i = 0; i < 4; i++)
        b[at + static_cast<std::size_t>(swapped ? 3 - i : i)] = static_cast<CARD8>(v >> (8 * i));
}

TEST_F(Values, ColourSizesByType) {
    struct Case {
        int type, size, c16, floats;
    };
    // Type 6 has three 16-bit components, 6 bytes padded to 8. Type 5 takes 4 bytes with nothing
    // to convert, and types 7 and -1 have no size.
    for (Case c : {Case{0, 4, 1, 0}, Case{1, 12, 0, 3}, Case{2, 12, 0, 3}, Case{3, 12, 0, 3},
                   Case{4, 12, 0, 3}, Case{5, 4, 0, 0}, Case{6, 8, 3, 0}, Case{7, 0, 0, 0},
                   Case{-1, 0, 0, 0}}) {
        SetUp();
        Bytes b(16);
        CARD8* r = SwapColour(&swap_, b.data(), b.data() + b.size(), c.type);
        // A null result counts as 0, so one column serves both for sizes and for refusals.
        EXPECT_EQ(r ? r - b.data() : 0, c.size) << c.type;
        EXPECT_EQ(count16, c.c16) << c.type;
        EXPECT_EQ(countF, c.floats) << c.type;
        EXPECT_EQ(PexColourSize(c.type), c.size);
    }
}

TEST_F(Values, ASixteenBitColourSpecifierOccupiesTwelveBytes) {
    for (bool incoming : {true, false}) {
        SetUp();
        Bytes b(12);
        // The type must be readable at the moment the converter needs it: incoming it is still
        // swapped, outgoing it is in server order. The 12 bytes are 4 for the type and its
        // padding, then 8 for the colour.
        Put16(b, 0, PEXRgb16Colour, incoming);
        CARD8* r = (incoming ? cSwapColourSpecifier : uSwapColourSpecifier)(&swap_, b.data(),
                                                                            b.data() + b.size());
        EXPECT_EQ(r, b.data() + 12);
        // The type and three components.
        EXPECT_EQ(count16, 4);
        // It does not fit in 11 bytes.
        Bytes s(11);
        // The fields end at byte 10, so only padding is cut off here, and that is refused too.
        Put16(s, 0, PEXRgb16Colour, true);
        EXPECT_EQ(cSwapColourSpecifier(&swap_, s.data(), s.data() + s.size()), nullptr);
    }
}

TEST_F(Values, OptionalDataSizesByMask) {
    Bytes b(64);
    CARD8* r = SwapOptData(&swap_, b.data(), b.data() + b.size(), PEXGAColour | PEXGANormal,
                           PEXRgbFloatColour);
    // 12 bytes of float colour and 12 of normal, six floats in all.
    EXPECT_EQ(r, b.data() + 24);
    EXPECT_EQ(countF, 6);
    // 4 for the indexed colour, 12 for the normal and 4 for the edges. A colour type matters only
    // when the mask asks for a colour, so 99 is accepted with an empty mask.
    EXPECT_EQ(PexOptDataSize(PEXGAColour | PEXGANormal | PEXGAEdges, PEXIndexedColour), 20);
    EXPECT_EQ(PexOptDataSize(0, 99), 0);
    EXPECT_EQ(PexOptDataSize(PEXGAColour, 7), -1);
    EXPECT_EQ(PexOptDataSize(8, 0), -1);
    EXPECT_EQ(SwapOptData(&swap_, b.data(), b.data() + b.size(), 8, 0), nullptr);
    // A 12-byte point followed by 4 bytes of edges.
    EXPECT_EQ(SwapVertex(&swap_, b.data(), b.data() + b.size(), PEXGAEdges, 0), b.data() + 16);
}

TEST_F(Values, AMonoEncodingOfThreeWideCharactersOccupiesSixteenBytes) {
    for (bool incoming : {true, false}) {
        SetUp();
        Bytes b(16);
        // Width byte 1 means two bytes a character: 8 of header and 3 * 2 of text make 14, padded
        // to 16.
        b[2] = 1;
        Put16(b, 6, 3, incoming);
        CARD8* r = (incoming ? cSwapMonoEncoding : uSwapMonoEncoding)(&swap_, b.data(),
                                                                      b.data() + b.size(), 1);
        EXPECT_EQ(r, b.data() + 16);
        EXPECT_EQ(count16, 5); // character set, count, three characters
    }
}

TEST_F(Values, MonoEncodingsWithoutASizeStopTheList) {
    // Two encodings: 5 narrow characters (padded to 16), then width byte 3.
    Bytes b(32);
    // 8 bytes of header and 5 narrow characters make 13, so the next encoding starts at 16.
    Put16(b, 6, 5, true);
    b[16 + 2] = 3;
    EXPECT_EQ(cSwapMonoEncoding(&swap_, b.data(), b.data() + b.size(), 1), b.data() + 16);
    EXPECT_EQ(cSwapMonoEncoding(&swap_, b.data(), b.data() + b.size(), 2), nullptr);
    // A character count running past the end.
    Bytes c(12);
    // Only 4 bytes follow the 8-byte header, too few for three characters even at two bytes each.
    Put16(c, 6, 3);
    c[2] = 2;
    EXPECT_EQ(uSwapMonoEncoding(&swap_, c.data(), c.data() + c.size(), 1), nullptr);
}

TEST_F(Values, ARationalTrimCurveOfFivePointsConvertsFifteenFloats) {
    // Fields at 4, 20 and 24 are the caller's, already in server order.
    Bytes b(28 + 2 * 4 + 5 * 12);
    // A 0 in this field gives points of three floats, a 1 points of two. With 2 knots and 5 points
    // that is 28 + 8 + 60 = 96 bytes here, and 28 + 8 + 40 = 76 below.
    Put16(b, 4, 0);
    Put32(b, 20, 2);
    Put32(b, 24, 5);
    EXPECT_EQ(SwapTrimCurve(&swap_, b.data(), b.data() + b.size()), b.data() + b.size());
    EXPECT_EQ(countF, 3 + 2 + 15);
    EXPECT_EQ(count16, 2);
    SetUp();
    Put16(b, 4, 1);
    EXPECT_EQ(SwapTrimCurve(&swap_, b.data(), b.data() + b.size()), b.data() + 28 + 8 + 40);
    EXPECT_EQ(countF, 3 + 2 + 10);
    // One point more than the bytes hold converts nothing.
    SetUp();
    Put16(b, 4, 0);
    // Six points need 28 + 8 + 72 = 108 bytes and there are 96. The zero counts show that the size
    // is checked before any field is touched.
    Put32(b, 24, 6);
    EXPECT_EQ(SwapTrimCurve(&swap_, b.data(), b.data() + b.size()), nullptr);
    EXPECT_EQ(countF + count16, 0);
}

TEST_F(Values, FacetsReadTheirVertexCountOnTheirSide) {
    // Facet normal, then a count of 2 plain vertices.
    Bytes b(12 + 4 + 24);
    Put32(b, 12, 2, true);
    EXPECT_EQ(cSwapFacet(&swap_, b.data(), b.data() + b.size(), PEXGANormal, 0, 0),
              b.data() + b.size());
    EXPECT_EQ(countF, 3 + 6);
    // Now in server order: the outgoing form reads it before converting it.
    SetUp();
    EXPECT_EQ(uSwapFacet(&swap_, b.data(), b.data() + b.size(), PEXGANormal, 0, 0),
              b.data() + b.size());
    EXPECT_EQ(count32, 1);
    // A count larger than the bytes.
    Put32(b, 12, 3);
    // Three vertices need 12 + 4 + 36 = 52 bytes, and b has 40.
    EXPECT_EQ(uSwapFacet(&swap_, b.data(), b.data() + b.size(), PEXGANormal, 0, 0), nullptr);
}

TEST_F(Values, FixedSizesAndTheirFields) {
    struct Case {
        const char* name;
        CARD8* (*proc)(const PexSwapProcs*, CARD8*, const CARD8*);
        int size, c16, c32, floats;
    };
    const Case cases[] = {
        {"half-space", SwapHalfSpace, 24, 0, 0, 6},
        {"half-space 2D", SwapHalfSpace2D, 16, 0, 0, 4},
        {"surface approximation", SwapSurfaceApprox, 12, 1, 0, 2},
        {"text alignment", SwapTextAlignmentData, 4, 2, 0, 0},
        {"viewport", SwapViewport, 20, 4, 0, 2},
        {"NPC subvolume", SwapNpcSubvolume, 24, 0, 0, 6},
        {"view entry", SwapViewEntry, 156, 1, 0, 38},
        {"view representation", SwapViewRep, 160, 2, 0, 38},
        {"colour approximation", SwapColourApproxEntry, 40, 5, 4, 3},
        {"element range", SwapElementRange, 16, 2, 2, 0},
        {"font property", SwapFontProp, 8, 0, 2, 0},
        // An indexed specular colour.
        {"reflection attributes", cSwapReflectionAttr, 28, 2, 0, 5},
        {"reflection attributes out", uSwapReflectionAttr, 28, 2, 0, 5},
    };
    for (const Case& c : cases) {
        SetUp();
        // The zeroed bytes matter to the reflection attributes: colour type 0 is the indexed one,
        // which sets their size at 28.
        Bytes b(static_cast<std::size_t>(c.size));
        EXPECT_EQ(c.proc(&swap_, b.data(), b.data() + b.size()), b.data() + c.size) << c.name;
        EXPECT_EQ(count16, c.c16) << c.name;
        EXPECT_EQ(count32, c.c32) << c.name;
        EXPECT_EQ(countF, c.floats) << c.name;
        SetUp();
        EXPECT_EQ(c.proc(&swap_, b.data(), b.data() + b.size() - 1), nullptr) << c.name;
        // Only the smaller records are held to converting nothing when a byte is missing; the
        // larger ones are required just to return null.
        if (c.size <= 24) {
            EXPECT_EQ(count16 + count32 + countF, 0) << c.name;
        }
    }
}

TEST_F(Values, CountedListsAreSizedInSixtyFourBits) {
    Bytes b(48);
    CARD8* end = b.data() + b.size();
    // Each count fills the 48 bytes exactly: 3 of 16, 4 of 12, 6 of 8, and 2 of 24.
    EXPECT_EQ(SwapCoord4DList(&swap_, b.data(), end, 3), end);
    EXPECT_EQ(SwapCoord3DList(&swap_, b.data(), end, 4), end);
    EXPECT_EQ(SwapCoord2DList(&swap_, b.data(), end, 6), end);
    EXPECT_EQ(SwapDeviceRects(&swap_, b.data(), end, 6), end);
    EXPECT_EQ(SwapExtentInfo(&swap_, b.data(), end, 2), end);
    SetUp();
    // Counts whose byte sizes wrap to 0 or 16 in 32 bits.
    EXPECT_EQ(SwapCoord4DList(&swap_, b.data(), end, 1u << 28), nullptr);
    // (2^29 + 2) * 8 is 2^32 + 16, which 32 bits would cut to 16 and find to fit.
    EXPECT_EQ(SwapCoord2DList(&swap_, b.data(), end, (1u << 29) + 2), nullptr);
    EXPECT_EQ(SwapDeviceRects(&swap_, b.data(), end, 1u << 29), nullptr);
    // Each vertex takes 12 + 8 + 12 = 32 bytes, so the total is 2^35 + 32, or 32 after a 32-bit
    // wrap.
    EXPECT_EQ(SwapVertices(&swap_, b.data(), end, (std::uint64_t{1} << 30) + 1,
                           PEXGAColour | PEXGANormal, PEXRgb16Colour),
              nullptr);
    // Twelve times this count overflows even 64 bits, so the product cannot simply be compared
    // with the space left.
    EXPECT_EQ(SwapVertices(&swap_, b.data(), end, ~std::uint64_t{0}, 0, 0), nullptr);
    EXPECT_EQ(count16 + count32 + countF, 0);
    // No data: any count of empty records fits at once.
    EXPECT_EQ(SwapOptDataList(&swap_, b.data(), end, ~std::uint64_t{0}, 0, 0), b.data());
}

TEST(PexValuesDirection, OutgoingProceduresUseTheOutgoingFloatConversion) {
    // The integer slots can be null because a 2D half-space holds nothing but floats.
    const PexSwapProcs vax{nullptr, nullptr, ConvertVaxToIEEE, ConvertIEEEToVax};
    const PexSwapProcs out = PexOutgoing(&vax);
    EXPECT_EQ(out.ConvertFLOAT, &ConvertIEEEToVax);
    Bytes c(16);
    Put32(c, 0, 0x3F800000);
    EXPECT_EQ(SwapHalfSpace2D(&out, c.data(), c.data() + c.size()), c.data() + 16);
    // 1.0 is 0x3F800000 in IEEE form; the VAX form has an exponent field larger by 2, 0x40800000,
    // and its 16-bit halves exchanged.
    EXPECT_EQ(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24, 0x00004080);
}

} // namespace
