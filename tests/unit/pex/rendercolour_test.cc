// A renderer's colour conversions read its own Colour and ColourApprox
// tables: chains of Indexed entries end, and pixels come from the entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dispatch/extension.h"
#include "pex/device/ddlut.h"
#include "pex/device/pipelists.h"
#include "pex/pex.h"
#include "unit/core/core_fixture.h"

namespace {

using namespace pexdd;

// Builds the byte string that SetLUTEntries parses. Values go in as they lie in memory, so the
// fields are in host byte order, and each call returns the object so that entries can be chained.
struct Entries {
    std::vector<CARD8> bytes;
    Entries& U16(CARD16 v) { return Raw(&v, 2); }
    Entries& U32(CARD32 v) { return Raw(&v, 4); }
    Entries& F(float v) { return Raw(&v, 4); }
    Entries& Raw(const void* v, std::size_t n) {
        const auto* b = static_cast<const CARD8*>(v);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    // Takes 8 bytes where RgbF takes 16, so the entries of one array differ in length and an
    // entry's place follows from those before it.
    Entries& Indexed(CARD16 i) { return U16(0).U16(0).U16(i).U16(0); }
    Entries& RgbF(float r, float g, float b) { return U16(1).U16(0).F(r).F(g).F(b); }
};

class RendererColours : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        PexExtensionInit();
        screen_.rootDepth = 24;
        screen_.rootVisual = 0x21;
        drawable_.pScreen = &screen_;
        drawable_.depth = 24;
        ASSERT_EQ(miInitRendererDefaults(&r_), Success);
        ASSERT_EQ(InitRenderer(&r_), Success);
    }
    // The renderer is a member, so its parts are released but not the object itself. They go
    // before the tables that lookupTables still points at.
    void TearDown() override {
        miFreeRendererParts(&r_);
        for (ddLUTResource* h : made_)
            FreeLUT(h, 0);
        CloseDownExtensions();
        FreeAllResources();
        CoreFixture::TearDown();
    }
    // Table types count from 1 and slots from 0, hence type - 1.
    ddLUTResource* Table(CARD16 type) {
        auto* h = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
        *h = ddLUTResource{0x1000, type, nullptr};
        EXPECT_EQ(CreateLUT(&drawable_, h), Success);
        made_.push_back(h);
        r_.lookupTables[type - 1] = h;
        return h;
    }

    Screen screen_{};
    Drawable drawable_{};
    std::vector<ddLUTResource*> made_;
    ddRenderer r_;
};

ddColourSpecifier IndexedColour(CARD16 i) {
    ddColourSpecifier c{};
    c.colourType = PEXIndexedColour;
    c.colour.index = i;
    return c;
}

TEST_F(RendererColours, IndexedColoursComeFromTheColourTable) {
    ddLUTResource* colours = Table(PEXColourLUT);
    Entries e;
    // Six entries from index 2: 2 holds the RGB value, 3 names 2, 4 and 5 name each other, 6 names
    // itself and 7 names 6.
    e.RgbF(0.25f, 0.5f, 0.75f).Indexed(2).Indexed(5).Indexed(4).Indexed(6).Indexed(6);
    ASSERT_EQ(SetLUTEntries(colours, 2, 6, e.bytes.data(), e.bytes.size()), Success);
    struct Case {
        CARD16 index;
        float want[3];
    } cases[] = {
        {2, {0.25f, 0.5f, 0.75f}},
        {3, {0.25f, 0.5f, 0.75f}}, // 3 -> 2
        {4, {0, 0, 0}},            // 4 -> 5 -> 4
        {7, {0, 0, 0}},            // 7 -> 6 -> 6
    };
    // A chain that loops without reaching a real colour must still end, and gives black with
    // Success rather than an error.
    for (auto& c : cases) {
        const ddColourSpecifier in = IndexedColour(c.index);
        ddColourSpecifier out{};
        ASSERT_EQ(miConvertColor(&r_, &in, PEXRdrColourModelRGB, &out), Success);
        EXPECT_EQ(out.colourType, PEXRgbFloatColour) << c.index;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(out.colour.floats[i], c.want[i]) << c.index;
    }
}

TEST_F(RendererColours, PixelsComeFromTheApproximationEntry) {
    ddLUTResource* approx = Table(PEXColourApproxLUT);
    Entries e;
    // Colour space, model RGB, maxima 7 7 3, no dither, multipliers 32 4 1,
    // weights, base 0.
    e.U16(1).U16(1).U16(7).U16(7).U16(3).U16(0).U32(32).U32(4).U32(1).F(1).F(1).F(1).U32(0);
    ASSERT_EQ(SetLUTEntries(approx, 3, 1, e.bytes.data(), e.bytes.size()), Success);
    ddColourSpecifier c{};
    c.colourType = PEXRgbFloatColour;
    c.colour.floats[0] = 1.0f;
    c.colour.floats[1] = 0.5f;
    c.colour.floats[2] = 1.0f;
    CARD32 pixel = 0;
    ASSERT_EQ(miColourtoIndex(&r_, 3, &c, &pixel), Success);
    // Red 1.0 * 7 = 7, green 0.5 * 7 = 3.5 cut to 3, blue 1.0 * 3 = 3. The pixel is 7 * 32 + 3 * 4
    // + 3 * 1 = 239; rounding green up would give 243.
    EXPECT_EQ(pixel, 239u);
}

TEST_F(RendererColours, WithoutTablesTheDefaultsServe) {
    ddColourSpecifier white{};
    white.colourType = PEXRgbFloatColour;
    white.colour.floats[0] = white.colour.floats[1] = white.colour.floats[2] = 1.0f;
    CARD32 pixel = 0;
    // No ColourApprox table is installed here, so the lookup of index 0 has to fall back on a
    // built-in entry.
    ASSERT_EQ(miColourtoIndex(&r_, 0, &white, &pixel), Success);
    EXPECT_EQ(pixel, 231u);
    const ddColourSpecifier background = r_.backgroundColour;
    ASSERT_EQ(miColourtoIndex(&r_, 0, &background, &pixel), Success);
    EXPECT_EQ(pixel, 0u);
}

} // namespace
