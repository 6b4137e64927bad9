// Colour conversion and pixels from colours, over tables the tests give.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "pex/device/colour.h"
#include "unit/pex/listbuild.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::Put;
using pextest::PutFloats;
using pextest::Rgb;

// The value-initialised union leaves the bytes that are not set at zero. Components are stored as
// whole numbers 0 to 255, and the tests expect them back as 255.0f, not scaled to 1.0f.
ddColourSpecifier Rgb8(CARD8 r, CARD8 g, CARD8 b) {
    ddColourSpecifier c{};
    c.colourType = PEXRgb8Colour;
    c.colour.bytes[0] = r;
    c.colour.bytes[1] = g;
    c.colour.bytes[2] = b;
    return c;
}
ddColourSpecifier Indexed(CARD16 i) {
    ddColourSpecifier c{};
    c.colourType = PEXIndexedColour;
    c.colour.index = i;
    return c;
}

// A colour table of a few entries; others are white.
struct Table {
    std::map<CARD16, ddColourSpecifier> entries;
    ColourApproxParams approx = DefaultColourApprox;
    // Counts runs of the entry callback, so the ring test can bound how far a chain of indices is
    // followed.
    int lookups = 0;
    // Passes this object as the opaque pointer of two captureless lambdas, so the Table has to
    // outlive the returned ColourTables. Entries are looked up at call time, so changes to the map
    // after this call are still seen.
    ColourTables tables() const {
        return {this,
                [](const void* o, CARD16 i, ddColourSpecifier* out) {
                    // The callback receives a pointer to const, but the lookup has to be counted.
                    // Casting const away is well defined because the tests declare their Table
                    // objects non-const.
                    auto* t = const_cast<Table*>(static_cast<const Table*>(o));
                    t->lookups++;
                    auto it = t->entries.find(i);
                    *out = it == t->entries.end() ? Rgb(1, 1, 1) : it->second;
                },
                [](const void* o, CARD16, ColourApproxParams* out) {
                    *out = static_cast<const Table*>(o)->approx;
                }};
    }
};

// Compares floats exactly. That works because the conversions under test copy a float unchanged or
// turn a small integer into a float, and neither step rounds.
void ExpectRgb(const ddColourSpecifier& c, float r, float g, float b) {
    EXPECT_EQ(c.colourType, PEXRgbFloatColour);
    EXPECT_EQ(c.colour.floats[0], r);
    EXPECT_EQ(c.colour.floats[1], g);
    EXPECT_EQ(c.colour.floats[2], b);
}

TEST(ConvertColour, ByModelAndType) {
    Table t;
    t.entries[5] = Rgb(0.1f, 0.2f, 0.3f);
    ddColourSpecifier out;
    // The cast binds the temporary to a const reference so that its address can be taken. The
    // temporary lives until the end of the full expression, which is long enough for the call but
    // not for keeping the pointer.
    ASSERT_EQ(ConvertColour(t.tables(), &(const ddColourSpecifier&)Rgb8(255, 0, 128),
                            PEXRdrColourModelRGB, &out),
              Success);
    ExpectRgb(out, 255.0f, 0.0f, 128.0f);

    // Green is not set below; it stays 0 from the value-initialisation, which is the 0.0f expected
    // in the middle.
    ddColourSpecifier rgb16{};
    rgb16.colourType = PEXRgb16Colour;
    rgb16.colour.shorts[0] = 65535;
    rgb16.colour.shorts[2] = 7;
    ASSERT_EQ(ConvertColour(t.tables(), &rgb16, PEXRdrColourModelImpDep, &out), Success);
    ExpectRgb(out, 65535.0f, 0.0f, 7.0f);

    // Float colours pass through as they are: -1.0f and 2.0f lie outside 0 to 1 and must not be
    // clamped at this stage. Clamping belongs to the step that makes a pixel.
    const ddColourSpecifier keep = Rgb(0.5f, -1.0f, 2.0f);
    ASSERT_EQ(ConvertColour(t.tables(), &keep, PEXRdrColourModelImpDep, &out), Success);
    ExpectRgb(out, 0.5f, -1.0f, 2.0f);

    const ddColourSpecifier five = Indexed(5);
    ASSERT_EQ(ConvertColour(t.tables(), &five, PEXRdrColourModelImpDep, &out), Success);
    ExpectRgb(out, 0.1f, 0.2f, 0.3f);
}

TEST(ConvertColour, ModelsWithoutConversionsLeaveTheDestination) {
    Table t;
    ddColourSpecifier hsv{};
    hsv.colourType = PEXHsvFloatColour;
    const ddColourSpecifier sources[] = {Indexed(1), Rgb(1, 0, 0), Rgb8(1, 2, 3), hsv};
    for (CARD16 model :
         std::initializer_list<CARD16>{PEXRdrColourModelCIE, PEXRdrColourModelHSV,
                                       PEXRdrColourModelHLS, CARD16{5}, CARD16{0xFFFF}})
        for (const auto& s : sources) {
            // 9, 9, 9 is a marker no source here contains, so a partial write before the return of
            // 1 would show.
            ddColourSpecifier out = Rgb(9, 9, 9);
            EXPECT_EQ(ConvertColour(t.tables(), &s, model, &out), 1);
            ExpectRgb(out, 9, 9, 9);
        }
    // An unknown source type is refused even under a model that does have conversions. The
    // destination is uninitialised here, so just the return value may be looked at.
    ddColourSpecifier odd{};
    odd.colourType = 7;
    ddColourSpecifier out;
    EXPECT_EQ(ConvertColour(t.tables(), &odd, PEXRdrColourModelRGB, &out), 1);
    EXPECT_EQ(ConvertColour(t.tables(), &hsv, PEXRdrColourModelRGB, &out), 1);
}

TEST(ConvertColour, IndexedEntriesFollowedUntilAnIndexComesBack) {
    Table t;
    // Three shapes of chain: 1 to 2 to 3 ends at a real colour, 10 and 11 point at each other, and
    // 20 points at itself. A chain that comes back to an index already visited gives black and
    // still returns Success.
    t.entries[1] = Indexed(2);
    t.entries[2] = Indexed(3);
    t.entries[3] = Rgb8(1, 2, 3);
    t.entries[10] = Indexed(11);
    t.entries[11] = Indexed(10);
    t.entries[20] = Indexed(20);
    ddColourSpecifier out;
    const ddColourSpecifier one = Indexed(1), ten = Indexed(10), twenty = Indexed(20);
    ASSERT_EQ(ConvertColour(t.tables(), &one, PEXRdrColourModelRGB, &out), Success);
    ExpectRgb(out, 1, 2, 3);
    ASSERT_EQ(ConvertColour(t.tables(), &ten, PEXRdrColourModelRGB, &out), Success);
    ExpectRgb(out, 0, 0, 0);
    ASSERT_EQ(ConvertColour(t.tables(), &twenty, PEXRdrColourModelRGB, &out), Success);
    ExpectRgb(out, 0, 0, 0);

    // The longest chain: every index once, then back to the first.
    Table ring;
    // The counter is 32 bits wide because a CARD16 could not reach 65536 and the loop would not
    // end. The cast of i + 1 wraps 65535 + 1 to 0, which closes the ring.
    for (CARD32 i = 0; i < 65536; i++)
        ring.entries[static_cast<CARD16>(i)] = Indexed(static_cast<CARD16>(i + 1));
    const ddColourSpecifier zero = Indexed(0);
    ASSERT_EQ(ConvertColour(ring.tables(), &zero, PEXRdrColourModelRGB, &out), Success);
    ExpectRgb(out, 0, 0, 0);
    // Starting at 0, each of the 65536 indices is looked up once. The last entry names index 0
    // again, and the walk has to stop there without another lookup.
    EXPECT_EQ(ring.lookups, 65536);
}

TEST(ColourToIndex, ColourSpaceAndRange) {
    Table t;
    // The fields in order are the type, three maxima, three multipliers, three weights and the
    // base pixel. Each component is scaled by its maximum, cut to a whole step and multiplied.
    t.approx = {PEXColourSpace, 7, 7, 3, 32, 4, 1, 1, 1, 1, 0};
    CARD32 pixel = 99;
    const ddColourSpecifier c = Rgb(1.0f, 0.5f, 1.0f);
    ASSERT_EQ(ColourToIndex(t.tables(), 0, &c, &pixel), Success);
    // Red gives 7 * 32 = 224, green 0.5 * 7 = 3.5 cut to 3 and times 4 = 12, blue 3 * 1 = 3,
    // together 239. Rounding 3.5 up to 4 would give 243.
    EXPECT_EQ(pixel, 239u);

    // White is 16 + 5 * 1 + 5 * 6 + 5 * 36 = 231 and black is the base alone, 16. Other tests rely
    // on 231 for white too.
    EXPECT_EQ(ApproxPixel(DefaultColourApprox, &(const ddColourSpecifier&)Rgb(1, 1, 1)), 231u);
    EXPECT_EQ(ApproxPixel(DefaultColourApprox, &(const ddColourSpecifier&)Rgb(0, 0, 0)), 16u);
    // Integer components are whole steps.
    EXPECT_EQ(ApproxPixel(t.approx, &(const ddColourSpecifier&)Rgb8(1, 2, 3)),
              1u * 7 * 32 + 2 * 7 * 4 + 3 * 3);

    // Range: weights 1, 1, 2 of (0.5, 0.5, 1.0) give v = 0.75 x 100.
    const ColourApproxParams range = {2, 100, 0, 0, 2, 1, 0, 1, 1, 2, 1000};
    // The single value v is cut to 75 steps, and that one step count goes through all three
    // multipliers: 75 * 2 + 75 * 1 + 75 * 0, plus the base 1000.
    EXPECT_EQ(ApproxPixel(range, &(const ddColourSpecifier&)Rgb(0.5f, 0.5f, 1.0f)),
              1000u + 150 + 75);
}

// An index is taken as the pixel itself: neither the table entry nor the base of the approximation
// is applied. With the default base of 16 added, index 7 would come out as something other than 7.
TEST(ColourToIndex, IndexedGivesItsIndex) {
    Table t;
    CARD32 pixel = 12345;
    const ddColourSpecifier c = Indexed(0);
    ASSERT_EQ(ColourToIndex(t.tables(), 0, &c, &pixel), Success);
    EXPECT_EQ(pixel, 0u);
    const ddColourSpecifier seven = Indexed(7);
    EXPECT_EQ(ApproxPixel(DefaultColourApprox, &seven), 7u);
}

// NaN and negative components count as 0 and anything above 1 counts as 1 before scaling. For
// example (0.5, 2.0, 0.99) with maxima of 5 gives steps 2, 5 and 4, so 16 + 2 + 30 + 144 = 192. In
// the last row infinite components bring v to 1, so the pixel is 3 * 100 + 5 = 305.
TEST(ColourToIndex, HostileColoursClampAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        ColourApproxParams e;
        ddColourSpecifier c;
        CARD32 want;
    } cases[] = {
        {DefaultColourApprox, Rgb(nan, 1e38f, -1e38f), 16 + 5 * 6},
        {DefaultColourApprox, Rgb(inf, -inf, nan), 16 + 5},
        {DefaultColourApprox, Rgb(0.5f, 2.0f, 0.99f), 16 + 2 + 5 * 6 + 4 * 36},
        // Negative maxima count as 0.
        {{PEXColourSpace, -5, 5, 5, 1, 6, 36, 1, 1, 1, 0}, Rgb(1, 1, 1), 30 + 180},
        // Past 32 bits the pixel saturates instead of wrapping.
        {{PEXColourSpace, 32767, 32767, 32767, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1,
          0xFFFFFFFF},
         Rgb(1, 1, 1),
         0xFFFFFFFF},
        {{PEXColourSpace, 32767, 0, 0, 0xFFFFFFFF, 0, 0, 1, 1, 1, 1}, Rgb8(255, 0, 0), 0xFFFFFFFF},
        {{2, 32767, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1, 0},
         Rgb(1, 1, 1),
         0xFFFFFFFF},
        // Weights summing to 0, or NaN: v is 0.
        {{2, 100, 0, 0, 1, 1, 1, 0, 0, 0, 5}, Rgb(1, 1, 1), 5},
        {{2, 100, 0, 0, 1, 1, 1, nan, 1, 1, 5}, Rgb(1, 1, 1), 5},
        {{2, 100, 0, 0, 1, 1, 1, 1, 1, 1, 5}, Rgb(inf, inf, inf), 305},
    };
    for (auto& c : cases)
        EXPECT_EQ(ApproxPixel(c.e, &c.c), c.want);
}

TEST(VertexColours, ShortSublistsDroppedColoursConverted) {
    // Builds one vertex of 16 bytes: three floats, then red, 1, 2 and a padding byte.
    auto vertex = [](float x, CARD8 r) {
        std::vector<CARD8> v;
        PutFloats(v, {x, 0, 0});
        v.insert(v.end(), {r, 1, 2, 0});
        return v;
    };
    std::vector<CARD8> four;
    for (int i = 0; i < 4; i++) {
        auto v = vertex(float(i), CARD8(10 * i));
        four.insert(four.end(), v.begin(), v.end());
    }
    // Three sub-lists of one, four and no vertices. The single vertex cannot form a line, so just
    // the middle list is left in the output.
    InputList in(DD_RGB8_POINT, {vertex(9, 9), four, {}});
    Table t;
    ASSERT_EQ(VertexColourStep(DD_RGB8_POINT, PEXRdrColourModelRGB), ListStep::Work);
    pextest::ScratchPoints out;
    ASSERT_EQ(ConvertVertexColours(t.tables(), in.get(), PEXRdrColourModelRGB, &out.list), Success);
    EXPECT_EQ(out.list.pointType, DD_RGBFLOAT_POINT);
    ASSERT_EQ(out.list.numLists, 1u);
    ASSERT_EQ(out.list.lists[0].numPoints, 4u);
    EXPECT_GE(out.list.maxLists, 16u);
    // An output vertex takes 24 bytes, 12 of position and 12 of float colour, against 16 on input.
    // Vertex 3 was built with red 10 * 3, hence 30.0f at offset 12, and its constant blue of 2 is
    // at offset 20.
    const CARD8* v3 = out.list.lists[0].points + 3 * 24;
    EXPECT_EQ(Get<float>(v3), 3.0f);
    EXPECT_EQ(Get<float>(v3 + 12), 30.0f);
    EXPECT_EQ(Get<float>(v3 + 20), 2.0f);

    // Keep means nothing has to be converted: the vertices have no colour or already hold float
    // RGB. Unsupported can come from the source colour or from the target model, as the last two
    // lines show.
    EXPECT_EQ(VertexColourStep(DD_3D_POINT, PEXRdrColourModelRGB), ListStep::Keep);
    EXPECT_EQ(VertexColourStep(DD_RGBFLOAT_POINT, PEXRdrColourModelImpDep), ListStep::Keep);
    EXPECT_EQ(VertexColourStep(DD_INDEX_NORM_POINT, PEXRdrColourModelImpDep), ListStep::Work);
    EXPECT_EQ(VertexColourStep(DD_HSV_POINT, PEXRdrColourModelRGB), ListStep::Unsupported);
    EXPECT_EQ(VertexColourStep(DD_RGB8_POINT, PEXRdrColourModelHSV), ListStep::Unsupported);
}

TEST(VertexColours, IndexedWithNormalAndEdge) {
    std::vector<CARD8> v;
    for (int i = 0; i < 2; i++) {
        PutFloats(v, {1, 2, 3});
        Put(v, CARD32{4});
        PutFloats(v, {0, 0, 1});
        Put(v, CARD32(i));
    }
    InputList in(DD_INDEX_NORM_EDGE_POINT, {v});
    Table t;
    t.entries[4] = Rgb(0.25f, 0.5f, 0.75f);
    pextest::ScratchPoints out;
    ASSERT_EQ(ConvertVertexColours(t.tables(), in.get(), PEXRdrColourModelRGB, &out.list), Success);
    EXPECT_EQ(out.list.pointType, DD_RGBFLOAT_NORM_EDGE_POINT);
    // Replacing the 4-byte index by 12 bytes of colour grows a vertex from 32 to 40 bytes, so this
    // is the second one. The normal moves to offset 24 and the edge flag to 36; both must be
    // carried along unchanged.
    const CARD8* w = out.list.lists[0].points + 40;
    EXPECT_EQ(Get<float>(w + 20), 0.75f);
    EXPECT_EQ(Get<float>(w + 32), 1.0f);
    EXPECT_EQ(Get<CARD32>(w + 36), 1u);
}

TEST(FacetColours, ToRgbFloatNormalsKept) {
    std::vector<CARD8> f;
    f.insert(f.end(), {200, 100, 50, 0});
    PutFloats(f, {0, 1, 0});
    // The list borrows the vector's storage, so f must stay alive and must not grow until the
    // conversion is done.
    ddFacetList in{DD_FACET_RGB8_NORM, 1, static_cast<CARD32>(f.size()), f.data()};
    Table t;
    ASSERT_EQ(FacetColourStep(in.facetType, PEXRdrColourModelRGB), ListStep::Work);
    pextest::ScratchFacets out;
    ASSERT_EQ(ConvertFacetColours(t.tables(), &in, PEXRdrColourModelRGB, &out.list), Success);
    EXPECT_EQ(out.list.facetType, DD_FACET_RGBFLOAT_NORM);
    // The 4 colour bytes become 12, so the normal now starts at offset 12, and its y component,
    // 1.0f, is found at 16.
    EXPECT_EQ(Get<float>(out.list.facets), 200.0f);
    EXPECT_EQ(Get<float>(out.list.facets + 16), 1.0f);
    EXPECT_EQ(FacetColourStep(DD_FACET_NORM, PEXRdrColourModelRGB), ListStep::Keep);
    EXPECT_EQ(FacetColourStep(DD_FACET_RGBFLOAT, PEXRdrColourModelRGB), ListStep::Keep);
    EXPECT_EQ(FacetColourStep(DD_FACET_CIE, PEXRdrColourModelRGB), ListStep::Unsupported);
    EXPECT_EQ(FacetColourStep(16, PEXRdrColourModelRGB), ListStep::Unsupported);
}

} // namespace
