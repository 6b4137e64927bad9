// The cutter against the plain set operations: what is left after each
// cut, and the parts of it within other regions, box list for box list.
#include <random>
#include <vector>

#include "region/regioncut.h"
#include "region_model.h"

using namespace rtest;

namespace {

class RegionCut : public AllocatorChecked {};

Region* RandomRegion(std::mt19937& rng, int most) {
    const int count = std::uniform_int_distribution<int>(1, most)(rng);
    std::vector<Rectangle> rects = RandomRects(rng, count);
    return miRectsToRegion(count, rects.data(), 0);
}

// Cuts of one box and of several (shaped windows), some of whose rows were
// not announced before the start, into universes of every storage kind.
TEST_F(RegionCut, CutsAndReadsMatchSubtractionAndIntersection) {
    for (unsigned seed = 1; seed <= 400; seed++) {
        std::mt19937 rng(seed);
        Region* universe = RandomRegion(rng, seed % 5 == 0 ? 1 : 30);
        Region* expect = miRegionCreate(nullptr, 0);
        miRegionCopy(expect, universe);
        std::vector<Region*> cuts;
        const int n = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < n; i++)
            cuts.push_back(RandomRegion(rng, i % 7 == 0 ? 4 : 1));
        RegionCutter cut;
        for (size_t i = 0; i < cuts.size(); i++)
            if (i % 5 != 3) cut.AddRows(cuts[i]);
        cut.Start(universe);
        Region* within = miRegionCreate(nullptr, 0);
        Region* want = miRegionCreate(nullptr, 0);
        for (Region* c : cuts) {
            cut.IntersectInto(within, c);
            miIntersect(want, expect, c);
            ASSERT_TRUE(Banded(within)) << "seed " << seed;
            ASSERT_EQ(Boxes(within), Boxes(want)) << "seed " << seed;
            cut.Cut(c);
            miSubtract(expect, expect, c);
        }
        cut.Finish(universe);
        ASSERT_TRUE(Banded(universe)) << "seed " << seed;
        ASSERT_EQ(Boxes(universe), Boxes(expect)) << "seed " << seed;
        for (Region* r : cuts)
            miRegionDestroy(r);
        for (Region* r : {universe, expect, within, want})
            miRegionDestroy(r);
    }
}

} // namespace
