// Randomized region operations checked pixel by pixel against a bitmap
// model, with the banding invariants checked on every result.
#include <algorithm>
#include <random>
#include <vector>

#include "region_model.h"

using namespace rtest;

namespace {

// Runs region operations on random operands and compares the outcome with the same operation done
// on bitmaps. Build returns a region together with its model, each test applies an operation to
// both, and Matches checks the banding, the absence of overlap and the pixels. Every test seeds
// its own generator with a constant, so a reported iteration can be reached again by running the
// same sequence. Regions are plain pointers that the tests destroy by hand, which matters most
// where the result is also an operand.
class RegionRandom : public AllocatorChecked {};

// The caller owns region and must destroy it once; model is independent of it and stays valid
// after region has been changed or freed.
struct Built {
    Region* region;
    Plane model;
};

// Builds a region in one of several ways, so that operands come with every
// kind of storage (single box, empty, own block, trusted banded block).
Built Build(std::mt19937& rng) {
    // Ten equally likely values for six builders: 0 to 5 each select one, and 6 to 9 all reach the
    // last line with ordering 6.
    int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    int count = std::uniform_int_distribution<int>(1, 14)(rng);
    // Drawn before kind is examined, so even the builders that ignore the list consume the same
    // kind of random input. count is at least 1, which makes rects[0] valid below.
    std::vector<Rectangle> rects = RandomRects(rng, count);
    if (kind == 0) return {miRegionCreate(nullptr, 0), Plane()};
    if (kind == 1) {
        // The extra 1 keeps both sides at least one pixel long, so this kind gives a real single
        // box even when the rectangle has no width or height.
        Box b = {rects[0].x, rects[0].y, static_cast<INT16>(rects[0].x + rects[0].width + 1),
                 static_cast<INT16>(rects[0].y + rects[0].height + 1)};
        Region* r = miRegionCreate(&b, 0);
        return {r, Paint(r).Covered()};
    }
    if (kind == 2) {
        // Accumulated by unions of single boxes.
        Region* r = miRegionCreate(nullptr, 0);
        // The result is also the first operand in every step. Rectangles without area become empty
        // regions and must leave r as it was.
        for (const Rectangle& rc : rects) {
            Box b = {rc.x, rc.y, static_cast<INT16>(rc.x + rc.width),
                     static_cast<INT16>(rc.y + rc.height)};
            // This Region lives on the stack, so it is paired with miRegionInit and
            // miRegionUninit, not with create and destroy.
            Region one;
            miRegionInit(&one, &b, 0);
            miUnion(r, r, &one);
            miRegionUninit(&one);
        }
        return {r, PaintRects(rects)};
    }
    if (kind == 3) {
        // Appended then validated.
        Region* r = miRegionCreate(nullptr, 0);
        // Appending does not merge, so between these calls r may hold overlapping or unordered
        // boxes. It is fit for other operations only after miRegionValidate.
        for (const Rectangle& rc : rects) {
            Box b = {rc.x, rc.y, static_cast<INT16>(rc.x + rc.width),
                     static_cast<INT16>(rc.y + rc.height)};
            Region one;
            miRegionInit(&one, &b, 0);
            miRegionAppend(r, &one);
            miRegionUninit(&one);
        }
        // Required as an output argument; this builder does not look at the answer.
        Bool overlap;
        miRegionValidate(r, &overlap);
        return {r, PaintRects(rects)};
    }
    if (kind == 4) {
        // A trusted banded list: one row of separated boxes, some dropped.
        std::vector<Rectangle> row;
        int x = 0;
        // The last box starts at 43 or less and is at most 5 wide, so the row ends by 48 and stays
        // inside the default plane.
        while (x < 44) {
            int w = std::uniform_int_distribution<int>(0, 5)(rng);
            row.push_back({static_cast<INT16>(x), 3, static_cast<CARD16>(w), 7});
            // At least one pixel is left after each box, so neighbours never touch and the list
            // really is banded. With x 10 and w 4 the next box starts at 15 or later.
            x += w + 1 + std::uniform_int_distribution<int>(0, 3)(rng);
        }
        Region* r = miRectsToRegion(static_cast<int>(row.size()), row.data(), 18);
        return {r, PaintRects(row)};
    }
    // The rectangles are in random order for both ordering values, and the model expects the same
    // pixels from either.
    Region* r = miRectsToRegion(count, rects.data(), kind == 5 ? 10 : 6);
    return {r, PaintRects(rects)};
}

Box RandomBox(std::mt19937& rng) {
    // Reaches a little past the span of the random rectangles on both sides, so boxes also start
    // or end outside every region.
    std::uniform_int_distribution<int> pos(-2, 50);
    int x1 = pos(rng), x2 = pos(rng), y1 = pos(rng), y2 = pos(rng);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The far edges are exclusive, so adding 1 after sorting makes even equal picks one pixel
    // wide.
    return {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2 + 1),
            static_cast<INT16>(y2 + 1)};
}

::testing::AssertionResult Matches(Region* r, const Plane& expected) {
    // Structure comes first, since a broken box list explains more than the pixel differences it
    // causes.
    if (auto b = Banded(r); !b) return b;
    Plane got = Paint(r);
    // Tested before the comparison, which would also fail on a count of 2 but would report it as a
    // pixel difference.
    if (got.AnyTwice()) return ::testing::AssertionFailure() << "overlapping boxes";
    if (!(got == expected))
        return ::testing::AssertionFailure()
               << "pixels differ at " << got.Diff(expected) << " " << Describe(r);
    return ::testing::AssertionSuccess();
}

TEST_F(RegionRandom, BuildersGiveTheRectanglesPixels) {
    std::mt19937 rng(1);
    for (int iter = 0; iter < 2000; iter++) {
        Built a = Build(rng);
        ASSERT_TRUE(Matches(a.region, a.model)) << "iteration " << iter;
        miRegionDestroy(a.region);
    }
}

TEST_F(RegionRandom, SetOperationsMatchTheModel) {
    std::mt19937 rng(2);
    for (int iter = 0; iter < 3000; iter++) {
        // Twelve iterations run each operation with each aliasing. For example, iteration 7 has op
        // 1 and alias (7 / 3) % 4 = 2, which intersects into b.
        int op = iter % 3;
        int alias = (iter / 3) % 4; // fresh, into a, into b, a with itself
        Built a = Build(rng);
        // For alias 3 both names refer to one region, so it may be destroyed only once.
        Built b = alias == 3 ? Built{a.region, a.model} : Build(rng);
        Plane expected = a.model.Combine(b.model, [op](bool p, bool q) {
            return op == 0 ? (p || q) : op == 1 ? (p && q) : (p && !q);
        });
        Region* out = alias == 1 ? a.region : alias == 2 ? b.region : miRegionCreate(nullptr, 0);
        // On odd iterations a separate result already holds the bounding box of a, so contents
        // that are not replaced show up as extra pixels.
        if (alias == 0 && iter % 2) miRegionReset(out, &a.region->extents); // used result
        if (op == 0) miUnion(out, a.region, b.region);
        if (op == 1) miIntersect(out, a.region, b.region);
        if (op == 2) miSubtract(out, a.region, b.region);
        ASSERT_TRUE(Matches(out, expected))
            << "iteration " << iter << " op " << op << " alias " << alias;
        // In cases 1 and 2 out is one of the operands and is released by the lines below.
        if (alias == 0 || alias == 3) miRegionDestroy(out);
        miRegionDestroy(a.region);
        if (alias != 3) miRegionDestroy(b.region);
    }
}

TEST_F(RegionRandom, InverseMatchesTheModel) {
    std::mt19937 rng(3);
    for (int iter = 0; iter < 1500; iter++) {
        Built a = Build(rng);
        Box box = RandomBox(rng);
        Plane boxModel;
        boxModel.Fill(box.x1, box.y1, box.x2, box.y2);
        // The inverse is whatever lies in the box but not in the region, so anything of the region
        // beyond the box must not appear.
        Plane expected = boxModel.Combine(a.model, [](bool p, bool q) { return p && !q; });
        bool intoSource = iter % 2;
        Region* out = intoSource ? a.region : miRegionCreate(nullptr, 0);
        miInverse(out, a.region, &box);
        ASSERT_TRUE(Matches(out, expected)) << "iteration " << iter;
        if (!intoSource) miRegionDestroy(out);
        miRegionDestroy(a.region);
    }
}

TEST_F(RegionRandom, TranslateMatchesTheModel) {
    std::mt19937 rng(4);
    for (int iter = 0; iter < 1500; iter++) {
        Built a = Build(rng);
        int dx = std::uniform_int_distribution<int>(-20, 20)(rng);
        int dy = std::uniform_int_distribution<int>(-20, 20)(rng);
        miTranslateRegion(a.region, dx, dy);
        // The region is painted with the opposite offset, which brings it back into the model's
        // frame. With dx 15, a pixel moved from 47 to 62 is painted at 47 again.
        Plane moved = Paint(a.region, Plane(), -dx, -dy);
        ASSERT_TRUE(Banded(a.region)) << iter;
        ASSERT_TRUE(moved == a.model) << "iteration " << iter << ": " << moved.Diff(a.model);
        miRegionDestroy(a.region);
    }
}

TEST_F(RegionRandom, TranslateAcrossTheLimitsClipsToThem) {
    std::mt19937 rng(5);
    const int limits[] = {RegionMaxCoord, RegionMinCoord};
    for (int iter = 0; iter < 1500; iter++) {
        Built a = Build(rng);
        // Put the patch across the limit on one axis (and maybe both).
        int limit = limits[iter % 2];
        // Places the limit anywhere from beside the patch to beyond it, so some rounds keep all
        // pixels and others lose all of them.
        int off = std::uniform_int_distribution<int>(-50, 4)(rng);
        // With off -20 at the upper limit, pixel x lands at limit - 20 + x, so columns from 20 on
        // are cut. At the lower limit the shift is limit - 28, so columns below 28 are cut.
        int dx = limit > 0 ? limit + off : limit - 48 - off;
        int dy = (iter / 2) % 2 ? dx : 0;
        miTranslateRegion(a.region, dx, dy);
        ASSERT_TRUE(Banded(a.region)) << iter;
        Plane moved = Paint(a.region, Plane(), -static_cast<long>(dx), -static_cast<long>(dy));
        Plane expected = a.model;
        for (int y = expected.oy(); y < expected.oy() + expected.h(); y++)
            for (int x = expected.ox(); x < expected.ox() + expected.w(); x++) {
                // Every model pixel is carried to its moved position and cleared if that lies
                // beyond the limits. The upper limit is exclusive, as it is for box edges.
                long px = x + static_cast<long>(dx), py = y + static_cast<long>(dy);
                if (px < RegionMinCoord || px >= RegionMaxCoord || py < RegionMinCoord ||
                    py >= RegionMaxCoord)
                    expected.Set(x, y, 0);
            }
        ASSERT_TRUE(moved == expected) << "iteration " << iter << ": " << moved.Diff(expected);
        miRegionDestroy(a.region);
    }
}

// Appends the boxes one by one, validates, and checks the pixels and the
// overlap flag against the model.
::testing::AssertionResult ValidatesAsTheModel(const std::vector<Box>& boxes) {
    Region* r = miRegionCreate(nullptr, 0);
    // Keeps the raw counts, because they answer both questions: Covered gives the expected pixels
    // and AnyTwice the expected overlap flag.
    Plane counts;
    for (const Box& b : boxes) {
        counts.Fill(b.x1, b.y1, b.x2, b.y2);
        Region one;
        miRegionInit(&one, &b, 0);
        miRegionAppend(r, &one);
        miRegionUninit(&one);
    }
    Bool overlap = FALSE;
    miRegionValidate(r, &overlap);
    ::testing::AssertionResult pixels = Matches(r, counts.Covered());
    // Released before any return, so a mismatch does not leave the region behind.
    miRegionDestroy(r);
    if (!pixels) return pixels;
    if ((overlap != FALSE) != counts.AnyTwice())
        return ::testing::AssertionFailure() << "overlap flag " << overlap;
    return ::testing::AssertionSuccess();
}

TEST_F(RegionRandom, ValidateReportsOverlapExactly) {
    std::mt19937 rng(6);
    for (int iter = 0; iter < 1500; iter++) {
        int count = std::uniform_int_distribution<int>(1, 12)(rng);
        std::vector<Box> boxes;
        // Rectangles without area are among these; they add no count and therefore must not raise
        // the flag.
        for (const Rectangle& rc : RandomRects(rng, count))
            boxes.push_back({rc.x, rc.y, static_cast<INT16>(rc.x + rc.width),
                             static_cast<INT16>(rc.y + rc.height)});
        ASSERT_TRUE(ValidatesAsTheModel(boxes)) << iter;
    }
}

// Lists long enough to be placed through the builders' index: boxes
// across each other in their rows, many of one band, tall and flat ones.
TEST_F(RegionRandom, ValidateOfManyBoxesMatchesTheModel) {
    std::mt19937 rng(11);
    for (int iter = 0; iter < 300; iter++) {
        int count = std::uniform_int_distribution<int>(33, 400)(rng);
        int shape = iter % 3;
        // No box starts beyond 50 on either axis. Boxes may run past the plane, but the top-left
        // pixel of any overlap lies inside it, so the counts still tell whether two boxes overlap.
        std::uniform_int_distribution<int> pos(-2, 50), len(1, 8);
        std::vector<Box> boxes;
        for (int i = 0; i < count; i++) {
            int x = pos(rng), y = pos(rng);
            // Shape 1 gives wide boxes, shape 2 flat ones, and both other shapes use heights from
            // 6 to 48 in steps of 6.
            int w = shape == 1 ? 50 : len(rng), h = shape == 2 ? 1 + (i % 3) : len(rng) * 6;
            // Seven rows, three apart, with heights up to 3, so a box never reaches into the next
            // row. For i 8, y is 3 and h is 3, which covers 3 to 5.
            if (shape == 2) y = 3 * (i % 7);
            boxes.push_back({static_cast<INT16>(x), static_cast<INT16>(y),
                             static_cast<INT16>(x + w), static_cast<INT16>(y + h)});
        }
        ASSERT_TRUE(ValidatesAsTheModel(boxes)) << iter;
    }
}

TEST_F(RegionRandom, RectInAndPointInMatchTheModel) {
    std::mt19937 rng(7);
    for (int iter = 0; iter < 1500; iter++) {
        Built a = Build(rng);
        for (int k = 0; k < 8; k++) {
            Box box = RandomBox(rng);
            int in = 0, total = 0;
            for (int y = box.y1; y < box.y2; y++)
                for (int x = box.x1; x < box.x2; x++) {
                    total++;
                    in += a.model.Get(x, y) ? 1 : 0;
                }
            // total is never 0, because RandomBox has at least one pixel; so the first and second
            // case cannot both apply.
            int expected = in == 0 ? RectOutside : in == total ? RectInside : RectPartlyInside;
            ASSERT_EQ(miRectIn(a.region, &box), expected)
                << "iteration " << iter << " " << ::testing::PrintToString(box) << " "
                << Describe(a.region);
        }
        for (int k = 0; k < 16; k++) {
            int x = std::uniform_int_distribution<int>(-2, 50)(rng);
            int y = std::uniform_int_distribution<int>(-2, 50)(rng);
            Box hit = {0, 0, 0, 0};
            Bool found = miPointInRegion(a.region, x, y, &hit);
            ASSERT_EQ(found != FALSE, a.model.Get(x, y) != 0) << iter << " " << x << "," << y;
            // hit is examined only after success; it must contain the point and also equal one of
            // the stored boxes.
            if (found) {
                EXPECT_TRUE(x >= hit.x1 && x < hit.x2 && y >= hit.y1 && y < hit.y2);
                std::vector<Box> boxes = Boxes(a.region);
                EXPECT_NE(std::find(boxes.begin(), boxes.end(), hit), boxes.end());
            }
        }
        miRegionDestroy(a.region);
    }
}

TEST_F(RegionRandom, CopyGivesAnEqualIndependentRegion) {
    std::mt19937 rng(8);
    for (int iter = 0; iter < 500; iter++) {
        Built a = Build(rng);
        // The target is built at random too, so the copy has to replace every kind of earlier
        // contents.
        Built b = Build(rng);
        miRegionCopy(b.region, a.region);
        ASSERT_TRUE(Matches(b.region, a.model)) << iter;
        EXPECT_EQ(Boxes(b.region), Boxes(a.region));
        // A block with room belongs to one region alone. A null pointer or the shared empty block
        // may be equal in both.
        if (a.region->data && a.region->data->size) {
            EXPECT_NE(a.region->data, b.region->data);
        }
        miRegionDestroy(a.region);
        // Examined again after the source is gone, since a copy that still leaned on its storage
        // could change here.
        ASSERT_TRUE(Banded(b.region));
        miRegionDestroy(b.region);
    }
}

} // namespace

namespace {

TEST_F(RegionRandom, AppendToItselfThenValidate) {
    std::mt19937 rng(9);
    for (int iter = 0; iter < 300; iter++) {
        Built a = Build(rng);
        // Source and target are the same region, so the list being read is also the one that
        // grows. Validation must then fold the doubled boxes back into the original pixels.
        miRegionAppend(a.region, a.region);
        Bool overlap;
        miRegionValidate(a.region, &overlap);
        ASSERT_TRUE(Matches(a.region, a.model)) << iter;
        miRegionDestroy(a.region);
    }
}

} // namespace
