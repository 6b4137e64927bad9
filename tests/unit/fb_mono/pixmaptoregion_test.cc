// Bitmaps made regions: runs per row, identical rows merged, one box kept
// as extents only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/screen/pixmap.h"
#include "framebuffer/mono/mfbbitmap.h"
#include "region/regionstr.h"

namespace {

// A depth-1 pixmap over its own words, rows padded to 32 bits.
struct Bitmap {
    Pixmap pix{};
    std::vector<CARD32> words;

    // The extra word at the end lets a test plant bits past the last row. pix points into words,
    // so a copy of a Bitmap would still refer to the first one's storage.
    Bitmap(int w, int h) : words(static_cast<size_t>((w + 31) / 32) * h + 1) {
        pix.drawable.depth = 1;
        pix.drawable.bitsPerPixel = 1;
        pix.drawable.width = static_cast<CARD16>(w);
        pix.drawable.height = static_cast<CARD16>(h);
        pix.devKind = (w + 31) / 32 * 4;
        pix.devPrivate.ptr = words.data();
    }
    void Set(int x, int y) {
        // The leftmost pixel is the least significant bit: x = 33 is bit 1 of the row's second
        // word.
        words[static_cast<size_t>(y) * (pix.devKind / 4) + x / 32] |= 1u << (x % 32);
    }
    void Row(int y, const std::string& pattern) {
        for (size_t x = 0; x < pattern.size(); x++)
            if (pattern[x] == '#') Set(static_cast<int>(x), y);
    }
};

std::vector<Box> Boxes(Region* r) {
    // A region of one box has no box array; the macros then yield its extents.
    const Box* b = RegionRects(r);
    return {b, b + RegionNumRects(r)};
}

bool operator==(const Box& a, const Box& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

void ExpectBoxes(Region* r, std::vector<Box> want) {
    std::vector<Box> got = Boxes(r);
    // Fatal because the loop indexes want by the size of got. The boxes must also come in the
    // region's order, top to bottom and then left to right.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(got[i] == want[i]) << "box " << i << ": " << got[i].x1 << "," << got[i].y1
                                       << " " << got[i].x2 << "," << got[i].y2;
}

TEST(PixmapToRegion, AllClearIsEmptyWithZeroExtents) {
    Bitmap b(40, 10);
    Region* r = mfbPixmapToRegion(&b.pix);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(RegionNil(r));
    // The inner parentheses keep the commas of the braces from splitting the macro's argument.
    EXPECT_TRUE(r->extents == (Box{0, 0, 0, 0}));
    miRegionDestroy(r);
}

TEST(PixmapToRegion, AllSetIsOneBoxWithoutStorage) {
    Bitmap b(40, 10);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 40; x++)
            b.Set(x, y);
    // Each row of 40 takes two words, so ten rows use 20 and this sets the 21st.
    b.words.back() = ~0u; // bits past the last row are not read
    Region* r = mfbPixmapToRegion(&b.pix);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->data, nullptr);
    EXPECT_TRUE(r->extents == (Box{0, 0, 40, 10}));
    miRegionDestroy(r);
}

TEST(PixmapToRegion, MatchingRowsMergeButNotAcrossADifferentRow) {
    Bitmap b(12, 5);
    for (int y : {0, 1, 2, 4})
        b.Row(y, "##..###.....");
    b.Row(3, "....#.......");
    Region* r = mfbPixmapToRegion(&b.pix);
    ASSERT_NE(r, nullptr);
    // Rows 0 to 2 become one band of height 3; row 4 has the same runs but follows row 3, so it
    // starts a band of its own.
    ExpectBoxes(r, {{0, 0, 2, 3}, {4, 0, 7, 3}, {4, 3, 5, 4}, {0, 4, 2, 5}, {4, 4, 7, 5}});
    EXPECT_TRUE(r->extents == (Box{0, 0, 7, 5}));
    miRegionDestroy(r);
}

TEST(PixmapToRegion, EmptyRowSeparatesEqualRows) {
    Bitmap b(8, 3);
    b.Row(0, ".##.....");
    b.Row(2, ".##.....");
    Region* r = mfbPixmapToRegion(&b.pix);
    ASSERT_NE(r, nullptr);
    // Merging needs rows that touch: joining these two would cover the empty row 1.
    ExpectBoxes(r, {{1, 0, 3, 1}, {1, 2, 3, 3}});
    miRegionDestroy(r);
}

TEST(PixmapToRegion, RunsAcrossWordsAndToTheRowEnd) {
    struct Case {
        int width;
        std::vector<int> set;
        std::vector<Box> want;
    };
    const Case cases[] = {
        {33, {32}, {{32, 0, 33, 4}}},                  // only the partial word
        {64, {31, 32}, {{31, 0, 33, 4}}},              // a run across a word boundary
        {70, {0, 69}, {{0, 0, 1, 4}, {69, 0, 70, 4}}}, // first and last pixel
        {96, {}, {}},                                  // whole clear words skipped
    };
    for (const Case& c : cases) {
        // Four equal rows, so each run should come out as a single box from 0 to 4.
        Bitmap b(c.width, 4);
        for (int y = 0; y < 4; y++)
            for (int x : c.set)
                b.Set(x, y);
        Region* r = mfbPixmapToRegion(&b.pix);
        ASSERT_NE(r, nullptr);
        ExpectBoxes(r, c.want);
        miRegionDestroy(r);
    }
    // Three words with all bits set: the run has to stay open over whole words and close at the
    // row's end.
    Bitmap full(96, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 96; x++)
            full.Set(x, y);
    Region* r = mfbPixmapToRegion(&full.pix);
    ExpectBoxes(r, {{0, 0, 96, 2}});
    miRegionDestroy(r);
}

TEST(PixmapToRegion, CheckerboardKeepsEveryPixelAndTheRegionIsValid) {
    Bitmap b(50, 7);
    for (int y = 0; y < 7; y++)
        for (int x = (y & 1); x < 50; x += 2)
            b.Set(x, y);
    Region* r = mfbPixmapToRegion(&b.pix);
    ASSERT_NE(r, nullptr);
    // Neighbouring rows are shifted by one pixel, so nothing merges, and 50 columns give 25
    // single-pixel boxes in even and odd rows alike: 175 in all.
    EXPECT_EQ(RegionNumRects(r), 7 * 25);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 50; x++) {
            Box hit;
            EXPECT_EQ(miPointInRegion(r, x, y, &hit) != 0, ((x + y) & 1) == 0) << x << "," << y;
        }
    // Even rows reach column 0 and odd rows column 49, so the extents span the full width though
    // no single row does.
    EXPECT_TRUE(r->extents == (Box{0, 0, 50, 7}));
    miRegionDestroy(r);
}

TEST(PixmapToRegion, ZeroSizedPixmapIsEmpty) {
    Bitmap b(0, 0);
    // With no rows to read, the null pointer must not be followed, and the result is an empty
    // region, not a null one.
    b.pix.devPrivate.ptr = nullptr;
    Region* r = mfbPixmapToRegion(&b.pix);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(RegionNil(r));
    miRegionDestroy(r);
}

} // namespace
