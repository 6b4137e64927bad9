// The boxes met by a rectangle, and the bands met by a row range, against a
// scan of every box, over random regions and a wide grid.
#include <random>
#include <vector>

#include "region/regionboxes.h"
#include "region_model.h"

using namespace rtest;

namespace {

bool Meets(const Box& b, int x1, int y1, int x2, int y2) {
    return x1 < x2 && y1 < y2 && b.x1 < x2 && x1 < b.x2 && b.y1 < y2 && y1 < b.y2;
}

std::vector<Box> Scan(const Region* r, int x1, int y1, int x2, int y2) {
    std::vector<Box> out;
    for (const Box& b : Boxes(r))
        if (Meets(b, x1, y1, x2, y2)) out.push_back(b);
    return out;
}

std::vector<Box> Walk(const Region* r, int x1, int y1, int x2, int y2) {
    std::vector<Box> out;
    RegionBoxesIn in(r, x1, y1, x2, y2);
    while (const Box* b = in.Next())
        out.push_back(*b);
    return out;
}

// Rows and columns one pixel wide, every other one: the many-box clip.
Region* Grid(int w, int h) {
    std::vector<Rectangle> rects;
    for (int y = 0; y < h; y += 2)
        rects.push_back({0, static_cast<INT16>(y), static_cast<CARD16>(w), 1});
    for (int x = 0; x < w; x += 2)
        rects.push_back({static_cast<INT16>(x), 0, 1, static_cast<CARD16>(h)});
    return miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 0);
}

class RegionBoxesInTest : public AllocatorChecked {};

TEST_F(RegionBoxesInTest, MeetsTheBoxesAScanFindsInItsOrder) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-12, 60), size(-2, 30);
    for (int round = 0; round < 400; round++) {
        std::vector<Rectangle> rects =
            RandomRects(rng, std::uniform_int_distribution<int>(0, 24)(rng));
        Region* r = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 0);
        ASSERT_TRUE(Banded(r));
        for (int q = 0; q < 40; q++) {
            const int x1 = coord(rng), y1 = coord(rng);
            const int x2 = x1 + size(rng), y2 = y1 + size(rng);
            ASSERT_EQ(Walk(r, x1, y1, x2, y2), Scan(r, x1, y1, x2, y2))
                << Describe(r) << " query " << x1 << "," << y1 << " " << x2 << "," << y2;
        }
        miRegionDestroy(r);
    }
}

TEST_F(RegionBoxesInTest, SingleBoxAndEmptyRegions) {
    Box b{3, 4, 10, 12};
    Region* one = miRegionCreate(&b, 0);
    Region* none = miRegionCreate(nullptr, 0);
    const struct {
        int x1, y1, x2, y2;
    } cases[] = {{0, 0, 4, 5}, {9, 11, 20, 20}, {10, 4, 12, 12},   {0, 12, 40, 13},
                 {5, 5, 5, 9}, {5, 5, 8, 5},    {-40, -40, 40, 40}};
    for (const auto& c : cases) {
        EXPECT_EQ(Walk(one, c.x1, c.y1, c.x2, c.y2), Scan(one, c.x1, c.y1, c.x2, c.y2));
        EXPECT_TRUE(Walk(none, c.x1, c.y1, c.x2, c.y2).empty());
    }
    miRegionDestroy(one);
    miRegionDestroy(none);
}

// Every band of the grid, each probed at every column window of a few
// widths, from bands of one box and of hundreds.
TEST_F(RegionBoxesInTest, GridBandsAndColumns) {
    Region* g = Grid(300, 40);
    ASSERT_TRUE(Banded(g));
    for (int y1 = -1; y1 < 41; y1 += 3)
        for (int h : {1, 2, 5})
            for (int x1 = -2; x1 < 302; x1 += 7)
                for (int w : {1, 2, 3, 64})
                    ASSERT_EQ(Walk(g, x1, y1, x1 + w, y1 + h), Scan(g, x1, y1, x1 + w, y1 + h))
                        << x1 << "," << y1 << " " << w << "x" << h;
    int bands = 0, top = -1;
    RegionBands rows(g, 0, 40);
    while (rows.Next()) {
        EXPECT_GT(rows.Top(), top);
        top = rows.Top();
        bands++;
    }
    EXPECT_EQ(bands, 40);
    miRegionDestroy(g);
}

// Every box holding a pixel within half a pixel of the ideal line across
// its major axis (where any zero-width line's pixels lie, ties either way)
// is visited, in list order, for lines of every slope and length.
TEST_F(RegionBoxesInTest, LinesVisitEveryBoxNearTheirPath) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-8, 56);
    Region* grid = Grid(48, 48);
    for (int round = 0; round < 300; round++) {
        std::vector<Rectangle> rects = RandomRects(rng, 18);
        Region* random = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 0);
        for (Region* r : {grid, random})
            for (int q = 0; q < 20; q++) {
                const int x1 = coord(rng), y1 = coord(rng);
                const int x2 = q % 5 == 0 ? x1 : coord(rng), y2 = q % 5 == 1 ? y1 : coord(rng);
                std::vector<Box> seen;
                RegionBoxesNearLine(RegionRects(r), RegionNumRects(r), x1, y1, x2, y2,
                                    [&](const Box& b) {
                                        seen.push_back(b);
                                        return true;
                                    });
                const std::vector<Box> all = Boxes(r);
                // Visited boxes come in list order, each once.
                size_t at = 0;
                for (const Box& b : seen) {
                    while (at < all.size() && !(all[at] == b))
                        at++;
                    ASSERT_LT(at, all.size()) << "out of order";
                    at++;
                }
                const long long dx = x2 - x1, dy = y2 - y1;
                const bool xMajor = std::llabs(dx) > std::llabs(dy);
                for (int y = std::min(y1, y2); y <= std::max(y1, y2); y++)
                    for (int x = std::min(x1, x2); x <= std::max(x1, x2); x++) {
                        const long long off = 2 * (y - y1) * dx - 2 * (x - x1) * dy;
                        if (std::llabs(off) > (xMajor ? std::llabs(dx) : std::llabs(dy))) continue;
                        const Box* b = RegionBoxAt(RegionRects(r), RegionNumRects(r), x, y);
                        if (!b) continue;
                        bool found = false;
                        for (const Box& s : seen)
                            found = found || s == *b;
                        ASSERT_TRUE(found) << "line " << x1 << "," << y1 << " " << x2 << "," << y2
                                           << " pixel " << x << "," << y;
                    }
            }
        miRegionDestroy(random);
    }
    miRegionDestroy(grid);
}

} // namespace
