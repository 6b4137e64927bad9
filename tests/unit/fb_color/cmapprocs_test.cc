// The colour framebuffer's colormap procedures: static contents, colour
// rounding, installation with its notices, DirectColor expansion and the
// default colormap.
#include <set>

#include "base/protocol.h"
#include "support/cmap_screen.h"

namespace {

using tsupport::CmapFixture;
using tsupport::delivered;

// Checks how colours are rounded for a visual, how static maps are filled, who is told when the
// installed map changes, and how DirectColor cell changes become whole-pixel changes. Expected
// intensities come from one helper that keeps the top bits of a 16-bit value and stretches them
// back over 0 to 65535. The installation tests share the screen's single installed map and the
// list of delivered events, so they clear that list before each change they count. Visuals made
// locally must outlive the maps that use them.
unsigned Scale(unsigned v, int bits) {
    return ((v >> (16 - bits)) * 65535) / ((1u << bits) - 1);
}

// The red offset is not a parameter and stays 0 from the value initialisation, so a red mask
// passed here has to start at bit 0.
Visual MakeVisual(int visualClass, int bitsPerRGB, int entries, int planes, CARD32 r, CARD32 g,
                  CARD32 b, int offG, int offB) {
    Visual v{};
    v.vid = 0x77;
    v.visualClass = static_cast<short>(visualClass);
    v.bitsPerRGBValue = static_cast<short>(bitsPerRGB);
    v.ColormapEntries = static_cast<short>(entries);
    v.nplanes = static_cast<short>(planes);
    v.redMask = r;
    v.greenMask = g;
    v.blueMask = b;
    v.offsetGreen = offG;
    v.offsetBlue = offB;
    return v;
}

TEST(CfbResolveColor, RoundsToTheBitsPerValue) {
    Visual pseudo = MakeVisual(PseudoColor, 6, 256, 8, 0, 0, 0, 0, 0);
    unsigned short r = 0x1234, g = 0xffff, b = 0x0400;
    cfbResolveColor(&r, &g, &b, &pseudo);
    // Worked through: 0x1234 >> 10 is 4, and 4 * 65535 / 63 gives 4161. The blue 0x0400 is the
    // smallest value that still reaches step 1.
    EXPECT_EQ(r, Scale(0x1234, 6));
    EXPECT_EQ(g, 0xffff);
    EXPECT_EQ(b, Scale(0x0400, 6));

    Visual gray = MakeVisual(GrayScale, 8, 256, 8, 0, 0, 0, 0, 0);
    r = 0xffff, g = 0, b = 0;
    cfbResolveColor(&r, &g, &b, &gray);
    // With green and blue at 0 only red's 30 percent counts: 19660, cut to its top eight bits 76,
    // and 76 * 257 is 19532. All three channels receive this one gray.
    EXPECT_EQ(r, Scale(0xffff * 30 / 100, 8));
    EXPECT_EQ(g, r);
    EXPECT_EQ(b, r);

    Visual staticGray = MakeVisual(StaticGray, 8, 4, 2, 0, 0, 0, 0, 0);
    r = g = b = 0x6000; // a quarter and a half: step 1 of 3
    cfbResolveColor(&r, &g, &b, &staticGray);
    // Step 1 of 3 is 21845, which is exactly 85 * 257, so the 8-bit rounding leaves it as it is.
    EXPECT_EQ(r, Scale(65535 / 3, 8));

    Visual trueColor = MakeVisual(TrueColor, 8, 8, 8, 0x7, 0x38, 0xc0, 3, 6);
    r = 0xffff, g = 0x2000, b = 0x7fff;
    cfbResolveColor(&r, &g, &b, &trueColor);
    EXPECT_EQ(r, 0xffff);
    // Each channel has its own number of steps, taken from its mask. Green has three bits, so
    // 0x2000 >> 13 is step 1 of 7; blue has two, so 0x7fff >> 14 is step 1 of 3. Values are cut
    // down to a step, not rounded to the nearest.
    EXPECT_EQ(g, Scale(65535 / 7, 8));
    EXPECT_EQ(b, Scale(65535 / 3, 8));
}

TEST(CfbResolveColor, ChannelsWithoutBitsGiveZero) {
    // Depth 1 StaticColor: one red bit, no green or blue bits.
    Visual tiny = MakeVisual(StaticColor, 8, 2, 1, 0x1, 0, 0, 1, 1);
    unsigned short r = 0xffff, g = 0xffff, b = 0xffff;
    cfbResolveColor(&r, &g, &b, &tiny);
    EXPECT_EQ(r, 0xffff);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    Visual noBits = MakeVisual(PseudoColor, 0, 256, 8, 0, 0, 0, 0, 0);
    r = 0x8000;
    cfbResolveColor(&r, &g, &b, &noBits);
    // The expected value is written out because Scale would divide by zero for 0 bits.
    EXPECT_EQ(r, 0);
}

TEST_F(CmapFixture, StaticMapsAreFilledWhileCreated) {
    Colormap* tc = MakeMap(TrueColor);
    for (int i = 0; i < 8; i++) {
        // A TrueColor map has separate cells for each channel, so the index is the channel's own
        // value: eight for red and green, four for the two blue bits.
        EXPECT_EQ(tc->red[i].co.local.red, Scale(i * 65535 / 7, 8)) << i;
        EXPECT_EQ(tc->green[i].co.local.green, Scale(i * 65535 / 7, 8)) << i;
    }
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tc->blue[i].co.local.blue, Scale(i * 65535 / 3, 8)) << i;

    Colormap* sc = MakeMap(StaticColor);
    // A StaticColor cell is found by the whole pixel, here 4 + 16 + 192 = 212, and holds all three
    // channels at once. Blue 3 is the top step of its two bits, hence 0xffff.
    const LocalColor& c212 = sc->red[4 | 2 << 3 | 3 << 6].co.local;
    EXPECT_EQ(c212.red, Scale(4 * 65535 / 7, 8));
    EXPECT_EQ(c212.green, Scale(2 * 65535 / 7, 8));
    EXPECT_EQ(c212.blue, 0xffff);

    Colormap* sg = MakeMap(StaticGray);
    // Steps of 51 take in both ends: 0 gives 0, 51 gives 13107 and 255 gives 65535.
    for (int i = 0; i < 256; i += 51)
        EXPECT_EQ(sg->red[i].co.local.green, i * 257);

    Colormap* pseudo = MakeMap(PseudoColor);
    // PseudoColor cells are for clients to set, so creation leaves even the last one at zero.
    EXPECT_EQ(pseudo->red[255].co.local.red, 0);
}

TEST_F(CmapFixture, ChannelWithoutBitsFillsWithZero) {
    Visual tiny = MakeVisual(StaticColor, 8, 2, 1, 0x1, 0, 0, 1, 1);
    Colormap* pmap = nullptr;
    ASSERT_EQ(CreateColormap(FakeClientID(0), pScreen, &tiny, &pmap, AllocAll, 0), Success);
    EXPECT_EQ(pmap->red[1].co.local.red, 0xffff);
    EXPECT_EQ(pmap->red[1].co.local.green, 0);
    EXPECT_EQ(pmap->red[0].co.local.red, 0);
    FreeResource(pmap->mid, RT_NONE); // before the visual goes
}

TEST_F(CmapFixture, NothingInstalledListsNothing) {
    XID ids[1] = {12345};
    EXPECT_EQ(cfbListInstalledColormaps(pScreen, ids), 0);
    // The sentinel shows that the array is not written when the count is 0.
    EXPECT_EQ(ids[0], 12345u);
}

TEST_F(CmapFixture, InstallingTellsTheWindowsOfBothMaps) {
    Select(root, a, ColormapChangeMask);
    ASSERT_TRUE(cfbCreateDefColormap(pScreen));
    auto notices = Notices(a);
    ASSERT_EQ(notices.size(), 1u); // the default map, installed as it was made
    EXPECT_EQ(notices[0].u.colormap.window, root->drawable.id);
    EXPECT_EQ(notices[0].u.colormap.colormap, pScreen->defColormap);
    EXPECT_EQ(notices[0].u.colormap.state, ColormapInstalled);
    EXPECT_FALSE(notices[0].u.colormap.c_new);

    Colormap* mapA = MakeMap(PseudoColor);
    Colormap* mapB = MakeMap(PseudoColor);
    Window* userA = MapUser(a, root, mapA->mid);
    MapUser(a, root, mapB->mid);
    int error = -1;
    // An InputOnly window has no colormap. It asks for the notices all the same, and must add none
    // to the counts below.
    Window* inputOnly =
        CreateWindow(a->idBase | 0x999, root, 0, 0, 5, 5, 0, InputOnly, CWEventMask,
                     std::vector<CARD32>{ColormapChangeMask}.data(), 0, a, 0, &error);
    ASSERT_NE(inputOnly, nullptr);
    ASSERT_TRUE(AddResource(inputOnly->drawable.id, RT_WINDOW, inputOnly));
    delivered.clear();

    pScreen->InstallColormap(mapA);
    notices = Notices(a);
    // The windows of the outgoing map hear first, then those of the incoming one. The user of mapB
    // hears nothing, as its map did not change state.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].u.colormap.window, root->drawable.id);
    EXPECT_EQ(notices[0].u.colormap.colormap, pScreen->defColormap);
    EXPECT_EQ(notices[0].u.colormap.state, ColormapUninstalled);
    EXPECT_EQ(notices[1].u.colormap.window, userA->drawable.id);
    EXPECT_EQ(notices[1].u.colormap.colormap, mapA->mid);
    EXPECT_EQ(notices[1].u.colormap.state, ColormapInstalled);
    XID listed = 0;
    EXPECT_EQ(cfbListInstalledColormaps(pScreen, &listed), 1);
    EXPECT_EQ(listed, mapA->mid);

    delivered.clear();
    pScreen->InstallColormap(mapA);   // already installed
    pScreen->UninstallColormap(mapB); // not installed
    EXPECT_TRUE(Notices(a).empty());

    pScreen->UninstallColormap(mapA); // the default map comes back
    notices = Notices(a);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].u.colormap.window, userA->drawable.id);
    EXPECT_EQ(notices[0].u.colormap.state, ColormapUninstalled);
    EXPECT_EQ(notices[1].u.colormap.window, root->drawable.id);
    EXPECT_EQ(notices[1].u.colormap.state, ColormapInstalled);

    delivered.clear();
    auto* def = static_cast<Colormap*>(LookupIDByType(pScreen->defColormap, RT_COLORMAP));
    pScreen->UninstallColormap(def); // the default map stays
    EXPECT_TRUE(Notices(a).empty());
    EXPECT_EQ(cfbListInstalledColormaps(pScreen, &listed), 1);
    EXPECT_EQ(listed, pScreen->defColormap);
}

TEST_F(CmapFixture, FreeingTheInstalledMapPutsTheDefaultBack) {
    ASSERT_TRUE(cfbCreateDefColormap(pScreen));
    Colormap* mapA = MakeMap(PseudoColor);
    pScreen->InstallColormap(mapA);
    // The map is freed while still installed, so the freeing itself has to bring the default back;
    // otherwise the screen would go on listing a map that no longer exists.
    FreeResource(mapA->mid, RT_NONE);
    XID listed = 0;
    EXPECT_EQ(cfbListInstalledColormaps(pScreen, &listed), 1);
    EXPECT_EQ(listed, pScreen->defColormap);
}

struct DefCase {
    int visualClass;
    CARD32 white, black;
};
class DefaultMapTest : public CmapFixture, public ::testing::WithParamInterface<DefCase> {};

TEST_P(DefaultMapTest, HoldsWhiteAndBlackAndIsInstalled) {
    const DefCase& c = GetParam();
    pScreen->rootVisual = VisualOf(c.visualClass)->vid;
    // A marker that matches no expected pixel, so the checks below prove that both values were
    // written.
    pScreen->whitePixel = pScreen->blackPixel = 0x5555;
    ASSERT_TRUE(cfbCreateDefColormap(pScreen));
    EXPECT_EQ(pScreen->whitePixel, c.white);
    EXPECT_EQ(pScreen->blackPixel, c.black);
    auto* def = static_cast<Colormap*>(LookupIDByType(pScreen->defColormap, RT_COLORMAP));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->flags & IsDefault);
    XID listed = 0;
    ASSERT_EQ(cfbListInstalledColormaps(pScreen, &listed), 1);
    EXPECT_EQ(listed, pScreen->defColormap);
    xrgb rgb[2];
    // White comes first, so rgb[0] must read back as full intensity and rgb[1] as none.
    CARD32 pixels[2] = {c.white, c.black};
    ASSERT_EQ(QueryColors(def, 2, pixels, rgb), Success);
    EXPECT_EQ(rgb[0].red, 0xffff);
    EXPECT_EQ(rgb[0].blue, 0xffff);
    EXPECT_EQ(rgb[1].green, 0);
}

// Classes with writable cells get white in cell 0 and black in cell 1. For DirectColor that black
// is cell 1 of every channel, 1 + 8 + 64 = 73. The static classes have fixed contents, so white is
// the brightest pixel, 0xff, and black is 0. The class number names each case and so may appear
// only once.
INSTANTIATE_TEST_SUITE_P(RootClasses, DefaultMapTest,
                         ::testing::Values(DefCase{PseudoColor, 0, 1}, DefCase{GrayScale, 0, 1},
                                           DefCase{DirectColor, 0, 1 | 1 << 3 | 1 << 6},
                                           DefCase{TrueColor, 0xff, 0},
                                           DefCase{StaticColor, 0xff, 0},
                                           DefCase{StaticGray, 0xff, 0}),
                         [](const auto& info) { return std::to_string(info.param.visualClass); });

TEST_F(CmapFixture, DefaultMapFailuresLeaveThePixelsAlone) {
    pScreen->whitePixel = pScreen->blackPixel = 0x5555;
    pScreen->rootVisual = 0xdead;
    EXPECT_FALSE(cfbCreateDefColormap(pScreen));
    pScreen->rootVisual = VisualOf(PseudoColor)->vid;
    // The first failure is an unknown root visual; with a valid one back in place, this makes the
    // creation of the map fail instead.
    tsupport::failCreateColormap = true;
    EXPECT_FALSE(cfbCreateDefColormap(pScreen));
    EXPECT_EQ(pScreen->whitePixel, 0x5555u);
    EXPECT_EQ(pScreen->blackPixel, 0x5555u);
}

TEST_F(CmapFixture, DirectColorChangesExpandToWholePixels) {
    Colormap* pmap = MakeMap(DirectColor, AllocAll);
    pmap->red[5].co.local.red = 0x5555;
    pmap->green[1].co.local.green = 0x1111;
    // The items carry only a cell and a flag, with zero colours. The intensities expected in the
    // output are those stored in the map's cells.
    const ColorItem in[2] = {{5, 0, 0, 0, DoRed, 0}, {1 << 3, 0, 0, 0, DoGreen, 0}};
    std::vector<ColorItem> out(2 * 32);
    int n = cfbExpandDirectColors(pmap, 2, in, out.data());
    // One red cell shows in 8 * 4 = 32 pixels, and so does one green cell. The four pixels with
    // red 5 and green 1, one for each blue value, belong to both and are reported once.
    ASSERT_EQ(n, 32 + 32 - 4);
    std::set<CARD32> pixels;
    for (int i = 0; i < n; i++) {
        pixels.insert(out[i].pixel);
        CARD32 r = out[i].pixel & 7, g = (out[i].pixel >> 3) & 7;
        // Pixel 13, which is 5 | 1 << 3, carries both flags in its single entry.
        CARD8 want = (r == 5 ? DoRed : 0) | (g == 1 ? DoGreen : 0);
        EXPECT_EQ(out[i].flags, want) << out[i].pixel;
        EXPECT_EQ(out[i].red, r == 5 ? 0x5555 : 0);
        EXPECT_EQ(out[i].green, g == 1 ? 0x1111 : 0);
    }
    EXPECT_EQ(pixels.size(), static_cast<size_t>(n));
}

TEST_F(CmapFixture, DeepDirectColorExpansion) {
    Visual deep = MakeVisual(DirectColor, 8, 256, 24, 0xff, 0xff00, 0xff0000, 8, 16);
    Colormap* pmap = nullptr;
    ASSERT_EQ(CreateColormap(FakeClientID(0), pScreen, &deep, &pmap, AllocAll, 0), Success);
    const ColorItem in = {0x42, 0, 0, 0, DoRed, 0};
    std::vector<ColorItem> out(256 * 256);
    // One red cell combines with 256 greens and 256 blues, so the caller's array needs 65536
    // entries for a single item. The last entry has both other channels at 255.
    EXPECT_EQ(cfbExpandDirectColors(pmap, 1, &in, out.data()), 256 * 256);
    EXPECT_EQ(out.back().pixel, 0xffff42u);
    FreeResource(pmap->mid, RT_NONE); // before the visual goes
}

} // namespace
