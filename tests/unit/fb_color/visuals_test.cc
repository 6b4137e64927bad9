// Depths and visuals built from recorded classes or from the pixmap formats.
#include <vector>

#include "core/screen/screen.h"
#include "framebuffer/color/cfbcmap.h"
#include "os/opaque.h"
#include "unit/core/core_fixture.h"

namespace {

// Builds the screen's depth and visual lists and checks their classes, masks, order and default. A
// test first sets the pixmap formats or records visual types, then calls Build, which leaves the
// allocated arrays in the fixture. Depths refer to visuals by ID, so the lookups go from a depth's
// ID list back to the visual array. TearDown frees the arrays of the last build only.
class VisualsTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // This is a global, with -1 for no class asked for. It is reset on both sides of a test so
        // that one test's choice cannot reach the next.
        defaultColorVisualClass = -1;
    }
    void TearDown() override {
        // Each depth has its own ID array, which must go before the array of depths that points to
        // it.
        for (int i = 0; i < ndepths; i++)
            Xfree(depths[i].vids);
        Xfree(depths);
        Xfree(visuals);
        defaultColorVisualClass = -1;
        CoreFixture::TearDown();
    }

    void Formats(std::initializer_list<PixmapFormat> formats) {
        screenInfo.numPixmapFormats = 0;
        for (const PixmapFormat& f : formats)
            screenInfo.formats[screenInfo.numPixmapFormats++] = f;
    }

    void Build(unsigned long sizes, int askedRootDepth = 0) {
        // The root depth goes in as a request, with 0 for none, and comes back as the depth
        // chosen.
        rootDepth = askedRootDepth;
        ASSERT_TRUE(cfbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth,
                                   &defaultVisual, sizes, 8));
    }

    std::vector<int> ClassesOf(int depthIndex) {
        std::vector<int> out;
        // Keeps the order of the depth's list, which the tests compare, and relies on each listed
        // ID being found among the visuals.
        for (int i = 0; i < depths[depthIndex].numVids; i++)
            out.push_back(Find(depths[depthIndex].vids[i])->visualClass);
        return out;
    }
    const Visual* Find(VisualID vid) {
        for (int i = 0; i < nvisuals; i++)
            if (visuals[i].vid == vid) return &visuals[i];
        return nullptr;
    }

    Visual* visuals = nullptr;
    Depth* depths = nullptr;
    int nvisuals = 0, ndepths = 0, rootDepth = 0;
    VisualID defaultVisual = 0;
};

TEST_F(VisualsTest, DefaultsAtEightBitsPerPixel) {
    Formats({{1, 1, 32}, {8, 8, 32}});
    Build(0x80);
    ASSERT_EQ(ndepths, 2);
    EXPECT_EQ(depths[0].depth, 1);
    // Bit n - 1 of the sizes stands for n bits per pixel. 0x80 therefore admits only 8, and depth
    // 1 is listed without visuals.
    EXPECT_EQ(depths[0].numVids, 0);
    EXPECT_EQ(depths[0].vids, nullptr);
    EXPECT_EQ(ClassesOf(1), (std::vector<int>{PseudoColor, DirectColor, GrayScale, StaticColor,
                                              TrueColor, StaticGray}));
    EXPECT_EQ(rootDepth, 8);
    EXPECT_EQ(Find(defaultVisual)->visualClass, PseudoColor);
    const Visual* pseudo = Find(defaultVisual);
    EXPECT_EQ(pseudo->ColormapEntries, 256);
    EXPECT_EQ(pseudo->nplanes, 8);
    EXPECT_EQ(pseudo->redMask, 0u);
    EXPECT_EQ(pseudo->bitsPerRGBValue, 8);
    EXPECT_EQ(CLIENT_ID(pseudo->vid), 0); // one of the server's own IDs
    for (int i = 0; i < nvisuals; i++) {
        const Visual& v = visuals[i];
        if (v.visualClass != StaticColor && v.visualClass != TrueColor &&
            v.visualClass != DirectColor)
            continue;
        EXPECT_EQ(v.redMask, 0x7u);
        EXPECT_EQ(v.greenMask, 0x38u);
        EXPECT_EQ(v.blueMask, 0xc0u);
        EXPECT_EQ(v.offsetGreen, 3);
        EXPECT_EQ(v.offsetBlue, 6);
        // StaticColor has one cell per whole pixel, 256 in all. The other two index each channel
        // separately, so the widest channel decides: three bits, eight entries.
        EXPECT_EQ(v.ColormapEntries, v.visualClass == StaticColor ? 256 : 8);
    }
}

TEST_F(VisualsTest, AskedClassBecomesTheDefault) {
    Formats({{1, 1, 32}, {8, 8, 32}});
    defaultColorVisualClass = TrueColor;
    Build(0x80);
    EXPECT_EQ(Find(defaultVisual)->visualClass, TrueColor);
}

TEST_F(VisualsTest, DeepScreensGetTrueAndDirectColorOnly) {
    Formats({{1, 1, 32}, {24, 32, 32}});
    // Bits 0 and 31 admit 1 and 32 bits per pixel. The second format qualifies by its 32 bits per
    // pixel, not by its depth of 24.
    Build(0x80000001ul);
    ASSERT_EQ(ndepths, 2);
    EXPECT_EQ(ClassesOf(0), (std::vector<int>{StaticGray}));
    EXPECT_EQ(ClassesOf(1), (std::vector<int>{DirectColor, TrueColor}));
    EXPECT_EQ(Find(defaultVisual)->visualClass, StaticGray); // depth 1 comes first
}

TEST_F(VisualsTest, RootDepthAskedPicksItsFirstVisual) {
    Formats({{1, 1, 32}, {24, 32, 32}});
    Build(0x80000001ul, 24);
    EXPECT_EQ(rootDepth, 24);
    EXPECT_EQ(Find(defaultVisual)->visualClass, DirectColor);
}

struct MaskCase {
    int depth;
    CARD32 red, green, blue;
    int offGreen, offBlue, entries;
};

class MaskTest : public VisualsTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, ChannelsSplitTheDepthRedLowest) {
    const MaskCase& c = GetParam();
    ASSERT_TRUE(cfbSetVisualTypes(c.depth, 1 << TrueColor | 1 << PseudoColor, 8));
    // The recorded types are enough by themselves, so no formats are set and no sizes are passed.
    Build(0);
    ASSERT_EQ(nvisuals, 2);
    // PseudoColor is listed ahead of TrueColor, so the visual under test is the second.
    const Visual& v = visuals[1];
    EXPECT_EQ(v.visualClass, TrueColor);
    EXPECT_EQ(v.redMask, c.red);
    EXPECT_EQ(v.greenMask, c.green);
    EXPECT_EQ(v.blueMask, c.blue);
    EXPECT_EQ(v.offsetRed, 0);
    EXPECT_EQ(v.offsetGreen, c.offGreen);
    EXPECT_EQ(v.offsetBlue, c.offBlue);
    EXPECT_EQ(v.ColormapEntries, c.entries);
    EXPECT_EQ(v.nplanes, c.depth);
}

// Red takes a third of the depth rounded up, green half of the rest rounded up, and blue what
// remains. Depth 16 splits into 6, 5 and 5 bits, depth 32 into 11, 11 and 10. Red is never
// narrower than the others, so the entries are two to the power of its bits: 64 and 2048.
INSTANTIATE_TEST_SUITE_P(Depths, MaskTest,
                         ::testing::Values(MaskCase{8, 0x7, 0x38, 0xc0, 3, 6, 8},
                                           MaskCase{15, 0x1f, 0x3e0, 0x7c00, 5, 10, 32},
                                           MaskCase{16, 0x3f, 0x7c0, 0xf800, 6, 11, 64},
                                           MaskCase{24, 0xff, 0xff00, 0xff0000, 8, 16, 256},
                                           MaskCase{32, 0x7ff, 0x3ff800, 0xffc00000, 11, 22, 2048}),
                         [](const auto& info) { return std::to_string(info.param.depth); });

TEST_F(VisualsTest, RecordedTypesAreUsedOnceInOrder) {
    Formats({{8, 8, 32}});
    ASSERT_TRUE(cfbSetVisualTypes(8, 1 << StaticGray | 1 << PseudoColor, 6));
    // An empty class set still records the depth, which then appears without visuals.
    ASSERT_TRUE(cfbSetVisualTypes(4, 0, 6));
    Build(0x80);
    ASSERT_EQ(ndepths, 2);
    EXPECT_EQ(ClassesOf(0), (std::vector<int>{PseudoColor, StaticGray}));
    EXPECT_EQ(depths[1].depth, 4);
    EXPECT_EQ(depths[1].numVids, 0);
    EXPECT_EQ(visuals[0].bitsPerRGBValue, 6);
    // Consumed: the next screen starts from the formats again.
    for (int i = 0; i < ndepths; i++)
        Xfree(depths[i].vids);
    // Freed by hand because the next Build overwrites the pointers.
    Xfree(depths);
    Xfree(visuals);
    Build(0x80);
    ASSERT_EQ(ndepths, 1);
    EXPECT_EQ(depths[0].numVids, 6);
}

TEST_F(VisualsTest, NoAcceptableVisualFallsBackToTheFirstDepth) {
    Formats({{1, 1, 32}, {8, 8, 32}});
    Build(0x80, 24); // no depth 24 at all
    EXPECT_EQ(rootDepth, 1);
    EXPECT_EQ(defaultVisual, 0u); // the first depth has no visual to offer
}

} // namespace
