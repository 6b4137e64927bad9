// Writable cells and planes, and freeing colours.
#include "base/protocol.h"
#include "support/cmap_screen.h"

namespace {

using tsupport::CmapFixture;
using tsupport::storedColors;

// Counts the entries of the red array marked AllocPrivate. The bound is fixed at 256, so the map
// passed in must have that many red entries, as the PseudoColor maps here do.
int WritableCells(const Colormap* pmap) {
    int n = 0;
    for (int i = 0; i < 256; i++)
        n += pmap->red[i].refcnt == AllocPrivate;
    return n;
}

TEST_F(CmapFixture, CellsWithOnePlane) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 pixels[2], masks[1];
    // Two pixels with one plane take 2 * 2 = 4 cells. With mask 1 the bases are 0 and 2, since
    // cells 1 and 3 are reached as 0|1 and 2|1.
    ASSERT_EQ(AllocColorCells(1, pmap, 2, 1, TRUE, pixels, masks), Success);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[1], 2u);
    EXPECT_EQ(masks[0], 1u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pmap->red[i].refcnt, AllocPrivate) << i;
    EXPECT_EQ(pmap->freeRed, 252);
    // The client's list counts cells taken, not pixels returned: 4 entries for 2 pixels.
    EXPECT_EQ(pmap->numPixelsRed[1], 4);
}

TEST_F(CmapFixture, ContiguousFlagRefusesMasksWithGaps) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 all[256];
    // Taking the whole map first means that the cells freed next are exactly the free ones. No
    // planes are asked for, so the masks pointer may be null.
    ASSERT_EQ(AllocColorCells(1, pmap, 256, 0, FALSE, all, nullptr), Success);
    const CARD32 freed[4] = {0, 1, 4, 5};
    ASSERT_EQ(FreeColors(pmap, 1, 4, freed, 0), Success);
    CARD32 pixel, masks[2];
    // Cells 0, 1, 4 and 5 are base 0 with masks 1 and 4. Their union, 5, skips bit 1, so the
    // contiguous request fails and the same request without the flag succeeds.
    EXPECT_EQ(AllocColorCells(1, pmap, 1, 2, TRUE, &pixel, masks), BadAlloc);
    EXPECT_EQ(pmap->freeRed, 4);
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 2, FALSE, &pixel, masks), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(masks[0] | masks[1], 5u);
    EXPECT_EQ(masks[0], 1u);
    EXPECT_EQ(pmap->freeRed, 0);
}

// A base for a mask with gaps has none of the mask's bits, so that base |
// every combination of the masks names exactly the cells taken.
TEST_F(CmapFixture, MasksWithGapsTakeOnlyBasesClearOfTheMask) {
    // The expected pixel and mask are compared on Success alone, so the refused rows leave them 0.
    // The mask field is the union of both returned masks.
    struct Case {
        CARD32 free[4];
        int result;
        CARD32 pixel, mask;
    };
    // In the third row 6 + 4 is 10, but 6 | 4 is still 6, so or-ing the masks into base 6 would
    // not reach all four free cells.
    const Case cases[] = {
        {{2, 3, 6, 7}, Success, 2, 5},    // base 2, planes 0 and 2
        {{8, 10, 12, 14}, Success, 8, 6}, // contiguous: planes 1 and 2
        {{6, 7, 10, 11}, BadAlloc, 0, 0}, // 6 + {0,1,4,5}, but 6 has bit 2
        {{1, 2, 5, 6}, BadAlloc, 0, 0},   // no two single planes join them
    };
    for (const Case& k : cases) {
        Colormap* pmap = MakeMap(PseudoColor);
        CARD32 all[256];
        ASSERT_EQ(AllocColorCells(1, pmap, 256, 0, FALSE, all, nullptr), Success);
        ASSERT_EQ(FreeColors(pmap, 1, 4, k.free, 0), Success);
        // The preset value matches no expected pixel, so a pixel left unwritten shows up as a
        // failure.
        CARD32 pixel = ~0u, masks[2] = {0, 0};
        const int got = AllocColorCells(1, pmap, 1, 2, FALSE, &pixel, masks);
        EXPECT_EQ(got, k.result) << k.free[0];
        // The mismatch is already recorded. The checks below rely on the expected outcome, so go
        // on to the next row.
        if (got != k.result) continue;
        if (got != Success) {
            EXPECT_EQ(pmap->freeRed, 4);
            // A refused request must leave the four free cells unmarked, not just the free count
            // unchanged.
            for (CARD32 cell : k.free)
                EXPECT_EQ(pmap->red[cell].refcnt, 0) << cell;
            continue;
        }
        EXPECT_EQ(pixel, k.pixel);
        EXPECT_EQ(masks[0] | masks[1], k.mask);
        EXPECT_EQ(pmap->freeRed, 0);
        // The four combinations of two masks. For the first row, pixel 2 with masks 1 and 4 gives
        // cells 2, 3, 6 and 7.
        for (CARD32 s : {0u, masks[0], masks[1], masks[0] | masks[1]})
            EXPECT_EQ(pmap->red[pixel | s].refcnt, AllocPrivate) << (pixel | s);
        // Freeing through the masks gives back exactly those cells.
        ASSERT_EQ(FreeColors(pmap, 1, 1, &pixel, k.mask), Success);
        EXPECT_EQ(pmap->freeRed, 4);
    }
}

TEST_F(CmapFixture, AsManyPlanesAsTheVisualHas) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 pixel, masks[8];
    // One pixel with 8 planes needs 2^8 = 256 cells, the whole map, so 0 is the one possible base.
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 8, FALSE, &pixel, masks), Success);
    EXPECT_EQ(pixel, 0u);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(masks[i], 1u << i);
    ASSERT_EQ(FreeColors(pmap, 1, 1, &pixel, 0xff), Success);
    // A temporary cell is busy without counting as taken, so the search
    // for masks with gaps runs with all planes asked for: it must fail
    // cleanly, as there is no such mask.
    ColorItem temp = {0, 0x1234, 0, 0, 0, 0};
    FakeAllocColor(pmap, &temp);
    EXPECT_EQ(pmap->freeRed, 256);
    EXPECT_EQ(AllocColorCells(1, pmap, 1, 8, FALSE, &pixel, masks), BadAlloc);
    // Nine planes would need 512 cells, more than the map has, whatever is free.
    EXPECT_EQ(AllocColorCells(1, pmap, 1, 9, FALSE, &pixel, masks), BadAlloc);
    EXPECT_EQ(WritableCells(pmap), 0);
    FakeFreeColor(pmap, temp.pixel);
}

TEST_F(CmapFixture, SizesThatOverflowOrExceedTheMapAreRefused) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 pixels[4], masks[32];
    // 65535 << 31 needs 47 bits. Cut to 32 bits it is 0x80000000, negative as a signed int, so a
    // size check on the cut value could let the request through.
    EXPECT_EQ(AllocColorCells(1, pmap, 65535, 31, FALSE, pixels, masks), BadAlloc);
    EXPECT_EQ(AllocColorCells(1, pmap, 1, 32, FALSE, pixels, masks), BadAlloc);
    // Each channel's 20 planes would be a valid shift on a 32-bit value, but the 60 together would
    // not. The limit has to hold for the sum.
    EXPECT_EQ(
        AllocColorPlanes(1, pmap, 1, 20, 20, 20, FALSE, pixels, &masks[0], &masks[1], &masks[2]),
        BadAlloc);
    EXPECT_EQ(AllocColorCells(1, MakeMap(StaticColor), 1, 0, FALSE, pixels, masks), BadAlloc);
    EXPECT_EQ(pmap->freeRed, 256);
    EXPECT_EQ(WritableCells(pmap), 0);
}

TEST_F(CmapFixture, PlanesShareChannelValues) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 pixel, rmask, gmask, bmask;
    // One plane for each channel gives 2^3 = 8 cells, each naming its red, green and blue through
    // shared values instead of holding its own.
    ASSERT_EQ(AllocColorPlanes(1, pmap, 1, 1, 1, 1, FALSE, &pixel, &rmask, &gmask, &bmask),
              Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(rmask, 1u);
    EXPECT_EQ(gmask, 2u);
    EXPECT_EQ(bmask, 4u);
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(pmap->red[i].fShared) << i;
    // Cells 0, 2, 4, 6 share one red value: storing it through 0 tells the screen about the others.
    storedColors.clear();
    ColorItem item = {0, 0xffff, 0, 0, DoRed, 0};
    ASSERT_EQ(StoreColors(pmap, 1, &item), Success);
    std::vector<CARD32> told;
    for (const ColorItem& c : storedColors)
        told.push_back(c.pixel);
    // The order matters in this comparison: the cells sharing the red value come first, ascending,
    // and the cell stored through comes last.
    EXPECT_EQ(told, (std::vector<CARD32>{2, 4, 6, 0}));
    CARD32 query[2] = {6, 1};
    xrgb out[2];
    ASSERT_EQ(QueryColors(pmap, 2, query, out), Success);
    // Pixel 6 lacks the red bit, so it reads the value stored through 0. Pixel 1 has that bit and
    // uses the other red value, still 0.
    EXPECT_EQ(out[0].red, 0xffff);
    EXPECT_EQ(out[1].red, 0);
    // Green of cell 1 is shared with 0, 4, 5 (bits outside red and blue agree).
    EXPECT_EQ(pmap->red[1].co.shco.green, pmap->red[0].co.shco.green);
    // The shared value counts its users: cells 0, 1, 4 and 5, the ones without the green bit 2.
    EXPECT_EQ(pmap->red[0].co.shco.green->refcnt, 4);
    const CARD32 base = 0;
    ASSERT_EQ(FreeColors(pmap, 1, 1, &base, 7), Success);
    EXPECT_EQ(pmap->freeRed, 256);
    // Freeing must also clear fShared, or a later owner of the cell would have its colour looked
    // up through the shared values.
    EXPECT_FALSE(pmap->red[3].fShared);
}

TEST_F(CmapFixture, DirectColorCellsCombineTheChannelsLowestBits) {
    Colormap* pmap = MakeMap(DirectColor);
    CARD32 pixel, masks[2];
    // Two planes take 4 cells in every channel. Red and green have 8 each and keep 4, while blue
    // has 4 and is used up.
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 2, FALSE, &pixel, masks), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(masks[0], 1u | 1u << 3 | 1u << 6);
    EXPECT_EQ(masks[1], 2u | 2u << 3 | 2u << 6);
    EXPECT_EQ(pmap->freeRed, 4);
    EXPECT_EQ(pmap->freeBlue, 0);
    CARD32 more;
    EXPECT_EQ(AllocColorCells(1, pmap, 1, 0, FALSE, &more, masks), BadAlloc); // no blue cell left
    // Red still had room, but the request failed on blue. A failure in one channel must not leave
    // cells taken in another.
    EXPECT_EQ(pmap->freeRed, 4);
    CARD32 r, g, b;
    ASSERT_EQ(FreeColors(pmap, 1, 1, &pixel, masks[0] | masks[1]), Success);
    // The masks array serves as the buffer for two pixels here. Red and blue use 2 * 2 = 4 cells
    // each; green, with no plane, uses one cell for each pixel.
    ASSERT_EQ(AllocColorPlanes(1, pmap, 2, 1, 0, 1, FALSE, masks, &r, &g, &b), Success);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(g, 0u);
    EXPECT_EQ(b, 1u << 6);
    EXPECT_EQ(masks[0], 0u);
    // The second pixel steps past the cells its channel's mask covers: red index 2, green index 1,
    // blue index 2.
    EXPECT_EQ(masks[1], 2u | 1u << 3 | 2u << 6);
}

TEST_F(CmapFixture, FreeingAReadOnlyColourOncePerAllocation) {
    Colormap* pmap = MakeMap(PseudoColor);
    unsigned short r = 0x1000, g = 0x2000, b = 0x3000;
    CARD32 pixel = 0;
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), Success);
    // The first call rounded r, g and b in place, 0x1000 to 0x1010. That value rounds to itself,
    // so this call finds the same cell.
    ASSERT_EQ(AllocColor(pmap, &r, &g, &b, &pixel, 1), Success);
    ASSERT_EQ(FreeColors(pmap, 1, 1, &pixel, 0), Success);
    EXPECT_EQ(pmap->red[pixel].refcnt, 1);
    // One reference is left, so the cell still counts as taken.
    EXPECT_EQ(pmap->freeRed, 255);
    ASSERT_EQ(FreeColors(pmap, 1, 1, &pixel, 0), Success);
    EXPECT_EQ(pmap->red[pixel].refcnt, 0);
    EXPECT_EQ(pmap->freeRed, 256);
    // Client 1 no longer lists the pixel. The refusal keeps the reference count from going below
    // zero and freeRed from passing 256.
    EXPECT_EQ(FreeColors(pmap, 1, 1, &pixel, 0), BadAccess);
    EXPECT_EQ(pmap->freeRed, 256);
    EXPECT_EQ(pmap->clientPixelsRed[1], nullptr);
}

TEST_F(CmapFixture, FreeColorsKeepsGoingAfterErrors) {
    Colormap* pmap = MakeMap(PseudoColor);
    CARD32 cells[3];
    ASSERT_EQ(AllocColorCells(1, pmap, 3, 0, FALSE, cells, nullptr), Success);
    const CARD32 request[3] = {cells[0], 200, cells[2]};
    EXPECT_EQ(FreeColors(pmap, 1, 3, request, 0), BadAccess); // 200 is not client 1's
    EXPECT_EQ(pmap->red[cells[0]].refcnt, 0);
    EXPECT_EQ(pmap->red[cells[2]].refcnt, 0);
    EXPECT_EQ(pmap->red[cells[1]].refcnt, AllocPrivate);
    // This must hold before the list is indexed below, as an emptied list is a null pointer.
    ASSERT_EQ(pmap->numPixelsRed[1], 1);
    EXPECT_EQ(pmap->clientPixelsRed[1][0], cells[1]);

    // A mask bit beyond the visual's planes: what can be freed is, then Value.
    EXPECT_EQ(FreeColors(pmap, 1, 1, &cells[1], 0x100), BadValue);
    EXPECT_EQ(clientErrorValue, cells[1] | 0x100);
    EXPECT_EQ(pmap->red[cells[1]].refcnt, 0);
    EXPECT_EQ(pmap->freeRed, 256);
}

TEST_F(CmapFixture, AnotherClientCannotFreeYourCells) {
    Colormap* pmap = MakeMap(PseudoColor, AllocNone, 1);
    CARD32 cell;
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 0, FALSE, &cell, nullptr), Success);
    // The cell is in client 1's list, not in client 2's, and that list decides who may free it.
    EXPECT_EQ(FreeColors(pmap, 2, 1, &cell, 0), BadAccess);
    EXPECT_EQ(pmap->red[cell].refcnt, AllocPrivate);
}

TEST_F(CmapFixture, FreeColorsOnAnAllAllocatedMapIsRefused) {
    Colormap* pmap = MakeMap(PseudoColor, AllocAll);
    const CARD32 cell = 3;
    // AllocAll gave client 1 every cell at creation, yet single cells cannot be handed back: the
    // cell stays private and the list keeps all 256 entries.
    EXPECT_EQ(FreeColors(pmap, 1, 1, &cell, 0), BadAccess);
    EXPECT_EQ(pmap->red[3].refcnt, AllocPrivate);
    EXPECT_EQ(pmap->numPixelsRed[1], 256);
}

TEST_F(CmapFixture, WritableCellsOfAnotherClientGoWithIt) {
    Colormap* pmap = MakeMap(PseudoColor, AllocNone, 1);
    CARD32 pixels[2], rmask, gmask, bmask;
    ASSERT_EQ(AllocColorPlanes(2, pmap, 2, 1, 1, 0, FALSE, pixels, &rmask, &gmask, &bmask),
              Success);
    // Client 2 took 2 pixels * 2 reds * 2 greens = 8 cells in a map that client 1 owns.
    EXPECT_EQ(pmap->freeRed, 248);
    FreeClientResources(clients[2]);
    EXPECT_EQ(pmap->freeRed, 256);
    EXPECT_EQ(WritableCells(pmap), 0);
}

} // namespace

namespace {

// Depth 16 DirectColor: red 6 bits, green 5, blue 5, 64 entries.
Visual Direct16() {
    Visual v{};
    v.vid = 0x99;
    v.visualClass = DirectColor;
    v.bitsPerRGBValue = 8;
    v.ColormapEntries = 64;
    v.nplanes = 16;
    // Bits 0 to 5 are red, 6 to 10 green and 11 to 15 blue. The offsets below must agree with
    // these masks, and ColormapEntries is the size of the largest channel, 2^6.
    v.redMask = 0x3f;
    v.greenMask = 0x7c0;
    v.blueMask = 0xf800;
    v.offsetGreen = 6;
    v.offsetBlue = 11;
    return v;
}

TEST_F(CmapFixture, ChannelsOfDifferentSizesKeepToTheirOwnCells) {
    Visual v = Direct16();
    Colormap* pmap = nullptr;
    ASSERT_EQ(CreateColormap(clients[1]->idBase | 0x70, pScreen, &v, &pmap, AllocNone, 1), Success);
    EXPECT_EQ(pmap->freeGreen, 32);
    CARD32 pixel, masks[6];
    // Six planes fit red but not green or blue, whose cells end at 32.
    EXPECT_EQ(AllocColorCells(1, pmap, 1, 6, FALSE, &pixel, masks), BadAlloc);
    EXPECT_EQ(pmap->freeRed, 64);
    ASSERT_EQ(AllocColorCells(1, pmap, 1, 5, FALSE, &pixel, masks), Success);
    // The fifth plane is bit 4 of each channel, moved by the offsets 0, 6 and 11.
    EXPECT_EQ(masks[4], 1u << 4 | 1u << 10 | 1u << 15);
    EXPECT_EQ(pmap->freeGreen, 0);
    FreeResource(pmap->mid, RT_NONE); // before the visual goes
}

TEST_F(CmapFixture, LoadingACopyNeverSpillsIntoANeighbourChannel) {
    Visual v = Direct16();
    Colormap* src = nullptr;
    ASSERT_EQ(CreateColormap(clients[1]->idBase | 0x71, pScreen, &v, &src, AllocAll, 1), Success);
    // Drop what was recorded earlier, so that the count below covers the copy alone.
    storedColors.clear();
    ASSERT_EQ(CopyColormapAndFree(clients[1]->idBase | 0x72, src, 1), Success);
    ASSERT_EQ(storedColors.size(), 64u);
    for (const ColorItem& item : storedColors) {
        CARD32 i = item.pixel & 0x3f;
        if (i < 32) {
            EXPECT_EQ(item.pixel, i | i << 6 | i << 11);
            EXPECT_EQ(item.flags, DoRed | DoGreen | DoBlue);
        } else {
            // Shifting index 32 by the green offset gives 0x800, the lowest blue bit. Entries from
            // 32 up must therefore leave green and blue out of both the pixel and the flags.
            EXPECT_EQ(item.pixel, i); // only red has a cell there
            EXPECT_EQ(item.flags, DoRed);
        }
    }
    FreeResource(clients[1]->idBase | 0x72, RT_NONE);
    FreeResource(src->mid, RT_NONE);
}

} // namespace
