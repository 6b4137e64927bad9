// The cell data of a GrabCmap reply, counted and written by the same walk,
// for maps whose lists outgrow a fixed bound per cell.
#include <gtest/gtest.h>

#include <vector>

#include "core/colormap/colormap.h"
#include "core/screen/screen.h"
#include "extensions/lbx/lbxcmap.h"

namespace {

struct TestMap {
    Visual visual{};
    std::vector<ColormapEntry> red, green, blue;
    Colormap map{};

    TestMap(int visualClass, int bits, int entries, CARD32 redMask, CARD32 greenMask,
            CARD32 blueMask, int offR, int offG, int offB) {
        visual.visualClass = static_cast<short>(visualClass);
        visual.bitsPerRGBValue = static_cast<short>(bits);
        visual.ColormapEntries = static_cast<short>(entries);
        visual.redMask = redMask;
        visual.greenMask = greenMask;
        visual.blueMask = blueMask;
        visual.offsetRed = offR;
        visual.offsetGreen = offG;
        visual.offsetBlue = offB;
        red.resize(static_cast<std::size_t>(entries));
        green.resize(static_cast<std::size_t>(entries));
        blue.resize(static_cast<std::size_t>(entries));
        map.pVisual = &visual;
        map.mapClass = static_cast<INT16>(visualClass);
        map.red = red.data();
        map.green = green.data();
        map.blue = blue.data();
    }
};

std::vector<CARD8> Encode(Colormap* pmap) {
    std::vector<CARD8> out(LbxCmapCellData(pmap, nullptr));
    EXPECT_EQ(LbxCmapCellData(pmap, out.data()), out.size());
    return out;
}

TEST(LbxCmapCells, DirectColorWithThreeListsIsSizedByItsEncoding) {
    // 1024 cells a channel, 16-bit values: wide pixels and wide values.
    constexpr int Cells = 1024;
    TestMap t(DirectColor, 16, Cells, 0x3ff00000, 0x000ffc00, 0x000003ff, 20, 10, 0);
    for (auto* table : {&t.red, &t.green, &t.blue})
        for (int i = 0; i < Cells; i++) {
            ColormapEntry& e = (*table)[static_cast<std::size_t>(i)];
            e.refcnt = i % 2 ? AllocPrivate : 1;
            e.co.local = {static_cast<CARD16>(0x1000 + i), static_cast<CARD16>(0x2000 + i),
                          static_cast<CARD16>(0x3000 + i)};
        }
    EXPECT_EQ(LbxCmapFlags(&t.map), 0x10 | 0x20 | 15);
    std::vector<CARD8> data = Encode(&t.map);
    // Per list: a read-only cell is code, pixel and value (5 bytes), a
    // writable one code and pixel (3); two separators and the end.
    const std::size_t expected = 3 * (Cells / 2) * (5 + 3) + 3;
    ASSERT_EQ(data.size(), expected);
    EXPECT_GT(data.size(), 9u * Cells + 2 + 33);
    // The green list starts after the red one and its separator, with
    // cell 0's green value.
    const std::size_t list = (Cells / 2) * (5 + 3);
    EXPECT_EQ(std::vector<CARD8>(data.begin(), data.begin() + 8),
              (std::vector<CARD8>{2, 0, 0, 0x10, 0x00, 1, 0, 1}));
    EXPECT_EQ(data[list], 5);
    EXPECT_EQ(std::vector<CARD8>(data.begin() + list + 1, data.begin() + list + 6),
              (std::vector<CARD8>{2, 0, 0, 0x20, 0x00}));
    EXPECT_EQ(data[2 * list + 1], 5);
    EXPECT_EQ(data.back(), 0);
}

TEST(LbxCmapCells, RunsOfAOneTableMap) {
    TestMap t(PseudoColor, 8, 256, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 20; i++) {
        ColormapEntry& e = t.red[static_cast<std::size_t>(i)];
        e.refcnt = i < 10 ? 2 : AllocPrivate;
        e.co.local = {static_cast<CARD16>(i << 8), 0x1234, 0xff00};
    }
    // A temporary cell ends a run and is not described.
    t.red[5].refcnt = AllocTemporary;
    std::vector<CARD8> expected{4, 0, 4};
    for (int i = 0; i < 5; i++)
        expected.insert(expected.end(), {static_cast<CARD8>(i), 0x12, 0xff});
    expected.insert(expected.end(), {4, 6, 9});
    for (int i = 6; i < 10; i++)
        expected.insert(expected.end(), {static_cast<CARD8>(i), 0x12, 0xff});
    expected.insert(expected.end(), {3, 10, 19, 0});
    EXPECT_EQ(LbxCmapFlags(&t.map), 7);
    EXPECT_EQ(Encode(&t.map), expected);
}

TEST(LbxCmapCells, EveryCellOfAStaticMapIsDescribed) {
    TestMap t(StaticGray, 6, 4, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 4; i++)
        t.red[static_cast<std::size_t>(i)].co.local = {static_cast<CARD16>(i * 0x5555),
                                                       static_cast<CARD16>(i * 0x5555),
                                                       static_cast<CARD16>(i * 0x5555)};
    EXPECT_EQ(LbxCmapFlags(&t.map), 0x40 | 5);
    // Six-bit values: the top six bits of each.
    EXPECT_EQ(Encode(&t.map),
              (std::vector<CARD8>{4, 0, 3, 0, 0, 0, 21, 21, 21, 42, 42, 42, 63, 63, 63, 0}));
}

} // namespace
