// Colormaps: creation, read-only allocation on every class, storing,
// querying, temporary cells, copying, client links and notices.
#include <algorithm>

#include "base/protocol.h"
#include "core/colormap/cmappriv.h"
#include "core/resource/privates.h"
#include "support/cmap_screen.h"

namespace {

using tsupport::CmapFixture;
using tsupport::storedColors;

// Closed forms of the rounding at 8 bits per value and depth 8.
unsigned Scale8(unsigned v) {
    // Keeps the top byte and repeats it in the low one: 0x8000 becomes 0x8080, and 0xffff stays as
    // it is.
    return (v >> 8) * 257;
}
unsigned Gray(unsigned r, unsigned g, unsigned b) {
    // The weights add up to 100, so the result stays within 16 bits. For 0x8000, 0x4000 and 0xffff
    // it is 2670581 / 100 = 26705, or 0x6851.
    return (30 * r + 59 * g + 11 * b) / 100;
}
unsigned ToSteps(unsigned v, unsigned max) {
    // Picks one of max + 1 steps, spreads the steps over 0 to 65535, then rounds to 8 bits. With v
    // = 0x8000 and max = 7 the step is 4, 4 * 65535 / 7 is 37448 (0x9248), and the result is
    // 0x9292.
    return Scale8(((v * (max + 1)) >> 16) * 65535 / max);
}

struct ClassCase {
    int visualClass;
    unsigned red, green, blue; // what AllocColor hands back for 0x8000, 0x4000, 0xffff
    CARD32 pixel;
};

// Adds the class table to the screen fixture, so each visual class runs the same body on a map of
// its own.
class AllocColorTest : public CmapFixture, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(AllocColorTest, GivesTheRoundedColourAndTheSameCellTwice) {
    const ClassCase& c = GetParam();
    Colormap* pmap = MakeMap(c.visualClass);
    ASSERT_NE(pmap, nullptr);
    unsigned short r = 0x8000, g = 0x4000, b = 0xffff;
    CARD32 pixel = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), Success);
    EXPECT_EQ(r, c.red);
    EXPECT_EQ(g, c.green);
    EXPECT_EQ(b, c.blue);
    EXPECT_EQ(pixel, c.pixel);
    xrgb back{};
    // Reading the cell back shows that the colour reported to the caller is the one held in the
    // map.
    ASSERT_EQ(QueryColors(pmap, 1, &pixel, &back), Success);
    EXPECT_EQ(back.red, c.red);
    EXPECT_EQ(back.green, c.green);
    EXPECT_EQ(back.blue, c.blue);

    // The first call overwrote r, g and b with rounded values, so the original request is built
    // afresh. The 77 is no expected pixel, so an unwritten result would be noticed.
    unsigned short r2 = 0x8000, g2 = 0x4000, b2 = 0xffff;
    CARD32 again = 77;
    ASSERT_EQ(AllocColor(pmap, &r2, &g2, &b2, &again, 1), Success);
    EXPECT_EQ(again, pixel);
    // On these classes a second request adds a reference and a second list entry for the same
    // pixel, but takes no further cell: freeRed falls by one, not two.
    if (c.visualClass == PseudoColor || c.visualClass == GrayScale) {
        EXPECT_EQ(pmap->red[pixel].refcnt, 2);
        ASSERT_EQ(pmap->numPixelsRed[1], 2);
        EXPECT_EQ(pmap->clientPixelsRed[1][0], pixel);
        EXPECT_EQ(pmap->clientPixelsRed[1][1], pixel);
        EXPECT_EQ(pmap->freeRed, 255);
    }
    // DirectColor counts references by channel. Each channel found its value in its own entry 0,
    // so all three counts rise together.
    if (c.visualClass == DirectColor) {
        EXPECT_EQ(pmap->red[0].refcnt, 2);
        EXPECT_EQ(pmap->green[0].refcnt, 2);
        EXPECT_EQ(pmap->blue[0].refcnt, 2);
    }
}

const unsigned kGray = Gray(0x8000, 0x4000, 0xffff);
// The index is 26705 * 256 >> 16 = 104, which is also the expected pixel. Its value is 104 * 257 =
// 0x6868, so dividing by 257 gives the index back.
const unsigned kStaticGray = Scale8(((kGray * 256) >> 16) * 65535 / 255);

// For TrueColor and StaticColor the pixel is 4 + 16 + 192 = 212. The lambda names each case after
// its class number, which must stay unique among the rows.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, AllocColorTest,
    ::testing::Values(ClassCase{PseudoColor, Scale8(0x8000), Scale8(0x4000), Scale8(0xffff), 0},
                      ClassCase{GrayScale, Scale8(kGray), Scale8(kGray), Scale8(kGray), 0},
                      ClassCase{DirectColor, Scale8(0x8000), Scale8(0x4000), Scale8(0xffff), 0},
                      // 3 bits red, 3 green, 2 blue: indices 4, 2, 3.
                      ClassCase{TrueColor, ToSteps(0x8000, 7), ToSteps(0x4000, 7),
                                ToSteps(0xffff, 3), 4 | 2 << 3 | 3 << 6},
                      ClassCase{StaticColor, ToSteps(0x8000, 7), ToSteps(0x4000, 7),
                                ToSteps(0xffff, 3), 4 | 2 << 3 | 3 << 6},
                      ClassCase{StaticGray, kStaticGray, kStaticGray, kStaticGray,
                                kStaticGray / 257}),
    [](const auto& info) { return std::to_string(info.param.visualClass); });

TEST_F(CmapFixture, CreateRefusesAllocAllOnStaticClassesForClients) {
    Colormap* pmap = nullptr;
    EXPECT_EQ(
        CreateColormap(clients[1]->idBase | 1, pScreen, VisualOf(StaticColor), &pmap, AllocAll, 1),
        BadMatch);
    // The refused request must not leave its ID registered as a colormap.
    EXPECT_EQ(LookupIDByType(clients[1]->idBase | 1, RT_COLORMAP), nullptr);
    // The same request succeeds for client 0. The map gets no AllAllocated flag, although its
    // cells are private and none is free.
    ASSERT_EQ(CreateColormap(FakeClientID(0), pScreen, VisualOf(StaticColor), &pmap, AllocAll, 0),
              Success);
    EXPECT_FALSE(pmap->flags & AllAllocated);
    EXPECT_EQ(pmap->freeRed, 0);
    EXPECT_EQ(pmap->red[255].refcnt, AllocPrivate);
}

TEST_F(CmapFixture, CreateSetsFlagsCountsAndPrivates) {
    // The private index is claimed before the maps are made, and the devPrivates check below
    // depends on that order.
    ASSERT_EQ(AllocateColormapPrivateIndex(nullptr), 0);
    Colormap* pmap = MakeMap(PseudoColor, AllocAll);
    EXPECT_TRUE(pmap->flags & AllAllocated);
    // BeingCreated must be gone once creation returns. IsDefault is set for the map made under the
    // screen's defColormap ID, as the last check shows.
    EXPECT_FALSE(pmap->flags & (BeingCreated | IsDefault));
    EXPECT_EQ(pmap->numPixelsRed[1], 256);
    EXPECT_NE(pmap->devPrivates, nullptr);
    Colormap* direct = MakeMap(DirectColor);
    // The 8-bit visual has 3 bits of red, 3 of green and 2 of blue, hence 8, 8 and 4 cells.
    EXPECT_EQ(direct->freeRed, 8);
    EXPECT_EQ(direct->freeGreen, 8);
    EXPECT_EQ(direct->freeBlue, 4);
    Colormap* def = nullptr;
    ASSERT_EQ(
        CreateColormap(pScreen->defColormap, pScreen, VisualOf(PseudoColor), &def, AllocNone, 0),
        Success);
    EXPECT_TRUE(def->flags & IsDefault);
}

TEST_F(CmapFixture, FailingScreenProcedureFreesTheMap) {
    // Makes the screen's own creation step report failure, so CreateColormap has to undo a map it
    // had begun to set up.
    tsupport::failCreateColormap = true;
    Colormap* pmap = nullptr;
    XID id = clients[1]->idBase | 5;
    EXPECT_EQ(CreateColormap(id, pScreen, VisualOf(PseudoColor), &pmap, AllocAll, 1), BadAlloc);
    EXPECT_EQ(LookupIDByType(id, RT_COLORMAP), nullptr);
}

TEST_F(CmapFixture, FullPseudoMapRefusesANewColourEvenWhenOneIsClose) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 pixels[256];
    ASSERT_EQ(AllocColorCells(1, pmap, 256, 0, FALSE, pixels, nullptr), Success);
    ColorItem item = {7, 0x1000, 0x1000, 0x1000, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(pmap, 1, &item), Success);
    unsigned short r = 0x1001, g = 0x1000, b = 0x1000;
    CARD32 pixel = 0;
    // At 8 bits both 0x1000 and 0x1001 round to 0x1010, the colour of cell 7. That cell is
    // writable, though, and a writable cell is not shared, so with no free cell the request fails.
    EXPECT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), BadAlloc);
}

TEST_F(CmapFixture, SharedCountStopsBeforeTheReservedValues) {
    Colormap* pmap = MakeMap(PseudoColor);
    unsigned short r = 0, g = 0, b = 0;
    CARD32 pixel = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), Success);
    // Set by hand to reach the limit without making that many allocations. One more reference
    // would run into the values kept as marks for special cells.
    pmap->red[pixel].refcnt = MaxSharedRefcnt;
    EXPECT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), BadAlloc);
    EXPECT_EQ(pmap->red[pixel].refcnt, MaxSharedRefcnt);
    // The refused call must not add to the client's list either, or the list and the count would
    // disagree when the cells are freed.
    EXPECT_EQ(pmap->numPixelsRed[1], 1);
    pmap->red[pixel].refcnt = 1; // so that freeing the map finds what it made
}

TEST_F(CmapFixture, StoreColorsReportsAccessAndStoresTheGoodItems) {
    Colormap* pmap = MakeMap(PseudoColor);
    unsigned short r = 0, g = 0, b = 0;
    CARD32 ro = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &ro, 1), Success);
    CARD32 rw;
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 0, FALSE, &rw, nullptr), Success);
    storedColors.clear();
    // One item for each outcome: a read-only cell (BadAccess), a writable cell (stored), and a
    // pixel outside the map (BadValue).
    ColorItem items[3] = {{ro, 0xffff, 0, 0, DoRed, 0},
                          {rw, 0xffff, 0x1234, 0x4321, DoRed | DoBlue, 0},
                          {999, 0, 0, 0, DoRed, 0}};
    EXPECT_EQ(StoreColors(pmap, 3, items), BadValue); // the last error
    EXPECT_EQ(clientErrorValue, 999u);
    ASSERT_EQ(storedColors.size(), 1u);
    EXPECT_EQ(storedColors[0].pixel, rw);
    EXPECT_EQ(storedColors[0].green, 0); // not flagged: the cell's own value
    EXPECT_EQ(pmap->red[rw].co.local.red, 0xffff);
    // Stored values are rounded as allocated ones are: 0x4321 becomes 0x4343.
    EXPECT_EQ(pmap->red[rw].co.local.blue, Scale8(0x4321));
    EXPECT_EQ(pmap->red[ro].co.local.red, 0);
    // StoreColors rewrites the caller's array, so items cannot be reused afterwards as if it still
    // held the request.
    EXPECT_EQ(items[0].pixel, rw); // accepted items packed to the front
}

TEST_F(CmapFixture, StoreColorsIntoStaticMapsIsRefused) {
    Colormap* pmap = MakeMap(StaticColor);
    ColorItem item = {0, 1, 2, 3, DoRed, 0};
    EXPECT_EQ(StoreColors(pmap, 1, &item), BadAccess);
}

TEST_F(CmapFixture, StoreColorsOnDirectMapsChecksEveryChannel) {
    Colormap* pmap = MakeMap(DirectColor);
    CARD32 pixel;
    CARD32 masks[1];
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 0, FALSE, &pixel, masks), Success);
    ColorItem items[2] = {{pixel | 0x100, 1, 1, 1, DoRed, 0},
                          {pixel, 0xffff, 0x8000, 0x4000, DoRed | DoGreen, 0}};
    // Bit 8 lies outside the 8 planes, so the first item is refused, and the second is still
    // stored.
    EXPECT_EQ(StoreColors(pmap, 2, items), BadValue);
    EXPECT_EQ(clientErrorValue, pixel | 0x100);
    EXPECT_EQ(pmap->red[0].co.local.red, 0xffff);
    EXPECT_EQ(pmap->green[0].co.local.green, 0x8080);
    EXPECT_EQ(pmap->blue[0].co.local.blue, 0); // not flagged
    // A read-only cell in one channel leaves the whole item out.
    pmap->blue[0].refcnt = 1;
    ColorItem item = {pixel, 0, 0, 0xffff, DoRed | DoBlue, 0};
    EXPECT_EQ(StoreColors(pmap, 1, &item), BadAccess);
    // Red was writable and flagged, yet it kept its value: the channels are checked before any of
    // them is changed.
    EXPECT_EQ(pmap->red[0].co.local.red, 0xffff);
    // Put back the mark the allocation made, so that the cell's state matches client 1's list
    // again when the map is freed.
    pmap->blue[0].refcnt = AllocPrivate;
}

TEST_F(CmapFixture, QueryColorsAnswersEveryPixelAndReportsTheLastBadOne) {
    Colormap* pmap = MakeMap(PseudoColor);
    unsigned short r = 0xffff, g = 0, b = 0;
    CARD32 red = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &red, 1), Success);
    // 300 and 256 are both past the last cell, and the later one is reported. Pixel 1 is valid
    // though nobody allocated it, and it reads as black.
    CARD32 pixels[4] = {red, 300, 1, 256};
    xrgb out[4];
    EXPECT_EQ(QueryColors(pmap, 4, pixels, out), BadValue);
    EXPECT_EQ(clientErrorValue, 256u);
    EXPECT_EQ(out[0].red, 0xffff);
    EXPECT_EQ(out[2].red, 0);
    Colormap* direct = MakeMap(TrueColor);
    // All eight bits set picks the last entry of each channel, 7, 7 and 3, which is full
    // intensity.
    CARD32 white = 0xff;
    ASSERT_EQ(QueryColors(direct, 1, &white, out), Success);
    EXPECT_EQ(out[0].red, 0xffff);
    EXPECT_EQ(out[0].blue, 0xffff);
    CARD32 outside = 0x100;
    EXPECT_EQ(QueryColors(direct, 1, &outside, out), BadValue);
}

TEST_F(CmapFixture, StaticBestMatchTakesTheLowerPixelOnATie) {
    // A full writable map: only the nearest-colour search can answer.
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 pixels[256];
    ASSERT_EQ(AllocColorCells(1, pmap, 256, 0, FALSE, pixels, nullptr), Success);
    std::vector<ColorItem> items;
    for (CARD32 i = 0; i < 256; i++)
        items.push_back({i, 0xffff, 0xffff, 0xffff, DoRed | DoGreen | DoBlue, 0});
    // Cell 3 is 257 above the wanted grey in every channel and cell 5 is 257 below it. The other
    // cells are white and far away, so the two tie and the lower pixel should win.
    items[3] = {3, 514, 514, 514, DoRed | DoGreen | DoBlue, 0};
    items[5] = {5, 0, 0, 0, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(pmap, 256, items.data()), Success);
    ColorItem want = {0, 257, 257, 257, 0, 0};
    // With no cell free, the temporary allocation falls back on the nearest colour and changes the
    // pixel alone in the item.
    FakeAllocColor(pmap, &want);
    EXPECT_EQ(want.pixel, 3u);
    EXPECT_EQ(want.red, 257); // the item keeps its colour
}

TEST_F(CmapFixture, TemporaryCellsLeaveCountsAndListsAlone) {
    Colormap* pmap = MakeMap(PseudoColor);
    ColorItem item = {0, 0x1234, 0x5678, 0x9abc, 0, 0};
    FakeAllocColor(pmap, &item);
    EXPECT_EQ(pmap->red[item.pixel].refcnt, AllocTemporary);
    EXPECT_EQ(pmap->freeRed, 256);
    // Temporary cells appear in no client's list, not even client 0's, so they have to be given
    // back with FakeFreeColor.
    EXPECT_EQ(pmap->numPixelsRed[0], 0);
    FakeFreeColor(pmap, item.pixel);
    EXPECT_EQ(pmap->red[item.pixel].refcnt, 0);
    // Read-only cells are not the temporary code's to free.
    unsigned short r = 0, g = 0, b = 0;
    CARD32 pixel = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), Success);
    // FakeFreeColor acts on cells marked AllocTemporary. This one holds an ordinary reference, and
    // dropping it would take the cell from client 1.
    FakeFreeColor(pmap, pixel);
    EXPECT_EQ(pmap->red[pixel].refcnt, 1);

    Colormap* direct = MakeMap(DirectColor);
    ColorItem d = {0, 0xffff, 0, 0xffff, 0, 0};
    FakeAllocColor(direct, &d);
    EXPECT_EQ(direct->red[0].refcnt, AllocTemporary);
    EXPECT_EQ(direct->freeRed, 8);
    FakeFreeColor(direct, d.pixel);
    EXPECT_EQ(direct->red[0].refcnt, 0);
}

TEST_F(CmapFixture, CellsInAnotherClientsMapAreLinkedAndFreedWithTheClient) {
    Colormap* pmap = MakeMap(PseudoColor, AllocNone, 1);
    unsigned short r = 0x4000, g = 0, b = 0;
    CARD32 pixel = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 2), Success);
    // A different red, so that the request takes a second cell instead of adding a reference to
    // the first.
    r = 0x8000;
    CARD32 second = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &second, 2), Success);
    EXPECT_EQ(pmap->freeRed, 254);
    // Client 1 owns the map, so the map outlives client 2 and can still be inspected below.
    FreeClientResources(clients[2]); // the link goes, and with it the cells
    EXPECT_EQ(pmap->freeRed, 256);
    EXPECT_EQ(pmap->red[pixel].refcnt, 0);
    EXPECT_EQ(pmap->numPixelsRed[2], 0);
}

TEST_F(CmapFixture, CopyOfAnAllAllocatedMapByItsOwner) {
    Colormap* src = MakeMap(PseudoColor, AllocAll);
    ColorItem item = {9, 0x1111, 0x2222, 0x3333, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(src, 1, &item), Success);
    storedColors.clear();
    XID id = clients[1]->idBase | 0x50;
    ASSERT_EQ(CopyColormapAndFree(id, src, 1), Success);
    auto* copy = static_cast<Colormap*>(LookupIDByType(id, RT_COLORMAP));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->flags & AllAllocated);
    // The flag moves with the cells. The source ends up as an ordinary map with everything free,
    // not as a second fully allocated one.
    EXPECT_FALSE(src->flags & AllAllocated);
    EXPECT_EQ(copy->red[9].co.local.green, 0x2222);
    EXPECT_EQ(copy->red[9].refcnt, AllocPrivate);
    EXPECT_EQ(src->numPixelsRed[1], 0);
    EXPECT_EQ(src->freeRed, 256);
    EXPECT_EQ(src->red[9].refcnt, 0);
    EXPECT_EQ(storedColors.size(), 256u); // the copy loaded whole
}

TEST_F(CmapFixture, CopyMovesTheClientsCells) {
    Colormap* src = MakeMap(PseudoColor, AllocNone, 1);
    unsigned short r = 0xffff, g = 0, b = 0;
    CARD32 ro = 0;
    ASSERT_EQ(AllocColor(src, &r, &g, &b, &ro, 2), Success);
    // The same colour again, so that the copy has a reference count above one to carry over.
    ASSERT_EQ(AllocColor(src, &r, &g, &b, &ro, 2), Success);
    CARD32 rw;
    ASSERT_EQ(AllocColorCells(2, src, 1, 0, FALSE, &rw, nullptr), Success);
    unsigned short r1 = 0, g1 = 0xffff, b1 = 0;
    CARD32 own = 0;
    ASSERT_EQ(AllocColor(src, &r1, &g1, &b1, &own, 1), Success);

    XID id = clients[2]->idBase | 0x60;
    ASSERT_EQ(CopyColormapAndFree(id, src, 2), Success);
    auto* copy = static_cast<Colormap*>(LookupIDByType(id, RT_COLORMAP));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->red[ro].refcnt, 2);
    EXPECT_EQ(copy->red[rw].refcnt, AllocPrivate);
    EXPECT_EQ(copy->red[ro].co.local.red, 0xffff);
    // Two entries for the pixel allocated twice and one for the writable cell. These are two
    // distinct cells, hence 254 free on the next line.
    EXPECT_EQ(copy->numPixelsRed[2], 3);
    EXPECT_EQ(copy->freeRed, 254);
    EXPECT_EQ(copy->red[own].refcnt, 0); // client 1's cell stays behind
    EXPECT_EQ(src->numPixelsRed[2], 0);
    // Once its last entry has moved, the client's list in the source is released, not kept empty.
    EXPECT_EQ(src->clientPixelsRed[2], nullptr);
    EXPECT_EQ(src->red[ro].refcnt, 0);
    EXPECT_EQ(src->red[rw].refcnt, 0);
    EXPECT_EQ(src->red[own].refcnt, 1);
    EXPECT_EQ(src->freeRed, 255);
}

TEST_F(CmapFixture, FreeingAMapTellsTheWindowsUsingIt) {
    Colormap* pmap = MakeMap(PseudoColor);
    const XID mid = pmap->mid;
    Window* user = MapUser(a, root, mid);
    // With colormap 0 the window has none of its own and uses its parent's, as the check on
    // wColormap below confirms.
    Window* inheriting = MapUser(a, user, 0);
    Window* other = MapUser(a, root, MakeMap(PseudoColor)->mid);
    ASSERT_EQ(wColormap(inheriting), mid);
    FreeResource(mid, RT_NONE);
    auto notices = Notices(a);
    // One notice, for the window that names the map itself. The inheriting child changes too, but
    // gets no notice of its own.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].u.colormap.window, user->drawable.id);
    EXPECT_EQ(notices[0].u.colormap.colormap, None);
    EXPECT_TRUE(notices[0].u.colormap.c_new);
    EXPECT_EQ(notices[0].u.colormap.state, ColormapUninstalled);
    EXPECT_EQ(wColormap(user), None);
    // Follows from the parent's change, as the child still looks its colormap up there.
    EXPECT_EQ(wColormap(inheriting), None);
    EXPECT_NE(wColormap(other), None);
}

TEST_F(CmapFixture, IsMapInstalledAsksTheScreen) {
    Colormap* pmap = MakeMap(PseudoColor);
    EXPECT_FALSE(IsMapInstalled(pmap->mid, root));
    // Called through the screen's procedure, so the answer changes because the screen's installed
    // map did, with nothing set on the colormap by the test.
    pScreen->InstallColormap(pmap);
    EXPECT_TRUE(IsMapInstalled(pmap->mid, root));
}

} // namespace
