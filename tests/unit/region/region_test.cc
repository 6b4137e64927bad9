// Hand-worked region cases: exact boxes, shared representations and the
// edge cases of each operation.
#include <climits>
#include <vector>

#include "region/regionop.h"
#include "region_model.h"

using namespace rtest;

namespace {

// Checks region operations against results worked out by hand, down to the exact boxes, their
// order and the way they are stored. Make builds the operands, a table drives union, intersection,
// subtraction and inverse under several aliasings, and separate tests cover creation, emptying,
// translation, queries, appending, storage growth and bounded results. Three forms of storage
// recur in the checks: a null data pointer for one box, the shared miEmptyData for nothing, and a
// block of the region's own. Regions from Make or miRegionCreate must be destroyed by the test,
// while ScopedRegion releases itself.
class RegionTest : public AllocatorChecked {};

// A proper region made of the given boxes (through validation).
Region* Make(const std::vector<Box>& boxes) {
    // Corners become position and size, so each box needs x2 >= x1 and y2 >= y1. The list may be
    // unsorted or empty, and the caller owns the returned region.
    std::vector<Rectangle> rects;
    for (const Box& b : boxes)
        rects.push_back(
            {b.x1, b.y1, static_cast<CARD16>(b.x2 - b.x1), static_cast<CARD16>(b.y2 - b.y1)});
    return miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 6);
}

enum class Op { Union, Intersect, Subtract, Inverse };

// The expected boxes are listed in stored order, top to bottom and then left to right, because the
// comparison is exact.
struct OpCase {
    const char* name;
    Op op;
    std::vector<Box> a;
    std::vector<Box> b; // for Inverse: b[0] is the box
    std::vector<Box> expected;
};

// In UnionLShape only the first box covers rows 0 to 5, giving {0,0,10,5}. Rows 5 to 10 and 10 to
// 15 both span 0 to 20, so they merge into {0,5,20,15}. In SubtractSplitsBands the cut ends at row
// 5: above it the two boxes shrink to 0-5 and 25-30, and below it they return in full, which makes
// two bands.
const OpCase kOpCases[] = {
    {"UnionTouchingSideBySide", Op::Union, {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {{0, 0, 20, 10}}},
    {"UnionOnePixelOverlap", Op::Union, {{0, 0, 10, 10}}, {{9, 0, 20, 10}}, {{0, 0, 20, 10}}},
    {"UnionStacked", Op::Union, {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {{0, 0, 10, 20}}},
    {"UnionLShape", Op::Union, {{0, 0, 10, 10}}, {{0, 5, 20, 15}}, {{0, 0, 10, 5}, {0, 5, 20, 15}}},
    {"UnionDisjointBands",
     Op::Union,
     {{0, 0, 10, 10}},
     {{0, 20, 10, 30}},
     {{0, 0, 10, 10}, {0, 20, 10, 30}}},
    {"UnionFillsGap",
     Op::Union,
     {{0, 0, 10, 10}, {20, 0, 30, 10}},
     {{10, 0, 20, 10}},
     {{0, 0, 30, 10}}},
    {"UnionContainedSingleBox",
     Op::Union,
     {{0, 0, 30, 30}},
     {{5, 5, 10, 10}, {15, 15, 20, 20}},
     {{0, 0, 30, 30}}},
    {"IntersectTwoBoxesBand",
     Op::Intersect,
     {{0, 0, 10, 10}, {20, 0, 30, 10}},
     {{5, 5, 25, 15}},
     {{5, 5, 10, 10}, {20, 5, 25, 10}}},
    {"IntersectSingleBoxes", Op::Intersect, {{0, 0, 10, 10}}, {{5, 2, 20, 8}}, {{5, 2, 10, 8}}},
    {"IntersectTouchingExtents", Op::Intersect, {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {}},
    {"IntersectInterleaved",
     Op::Intersect,
     {{0, 0, 4, 4}, {8, 0, 12, 4}},
     {{2, 0, 10, 2}, {0, 2, 12, 3}},
     {{2, 0, 4, 2}, {8, 0, 10, 2}, {0, 2, 4, 3}, {8, 2, 12, 3}}},
    {"SubtractHole",
     Op::Subtract,
     {{0, 0, 30, 30}},
     {{10, 10, 20, 20}},
     {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
    {"SubtractDisjoint",
     Op::Subtract,
     {{0, 0, 10, 10}, {0, 20, 10, 30}},
     {{50, 50, 60, 60}},
     {{0, 0, 10, 10}, {0, 20, 10, 30}}},
    {"SubtractAll", Op::Subtract, {{0, 0, 10, 10}}, {{-5, -5, 15, 15}}, {}},
    {"SubtractLeftEdge", Op::Subtract, {{0, 0, 10, 10}}, {{0, 0, 5, 10}}, {{5, 0, 10, 10}}},
    {"SubtractSplitsBands",
     Op::Subtract,
     {{0, 0, 10, 10}, {20, 0, 30, 10}},
     {{5, 0, 25, 5}},
     {{0, 0, 5, 5}, {25, 0, 30, 5}, {0, 5, 10, 10}, {20, 5, 30, 10}}},
    {"InverseHole",
     Op::Inverse,
     {{10, 10, 20, 20}},
     {{0, 0, 30, 30}},
     {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
    {"InverseDisjoint", Op::Inverse, {{100, 100, 110, 110}}, {{0, 0, 5, 5}}, {{0, 0, 5, 5}}},
    {"InverseCovering", Op::Inverse, {{-1, -1, 40, 40}}, {{0, 0, 30, 30}}, {}},
};

// Lets gtest show the case by name in its messages.
void PrintTo(const OpCase& c, std::ostream* os) {
    *os << c.name;
}

class RegionOpCase : public RegionTest, public ::testing::WithParamInterface<OpCase> {};

// box is used only by Inverse, which in turn ignores b; the other operations take both regions and
// ignore box.
Bool Apply(Op op, Region* out, Region* a, Region* b, const Box& box) {
    switch (op) {
    case Op::Union:
        return miUnion(out, a, b);
    case Op::Intersect:
        return miIntersect(out, a, b);
    case Op::Subtract:
        return miSubtract(out, a, b);
    case Op::Inverse:
        return miInverse(out, a, &box);
    }
    return FALSE;
}

TEST_P(RegionOpCase, GivesExactBoxesWhateverTheAliasing) {
    const OpCase& c = GetParam();
    // 0: fresh result, 1: result is the first operand, 2: result is the second.
    for (int alias = 0; alias < 3; alias++) {
        // Inverse takes a box as its second argument, so there is no second region to write into.
        if (c.op == Op::Inverse && alias == 2) continue;
        // Operands are built anew in each round, because an aliased result overwrites one of them.
        Region* a = Make(c.a);
        Region* b = Make(c.b);
        Box box = c.b[0];
        Region* out = alias == 0 ? miRegionCreate(nullptr, 0) : alias == 1 ? a : b;
        EXPECT_TRUE(Apply(c.op, out, a, b, box));
        // The same boxes are expected in every round, so writing into an operand must not disturb
        // what is still to be read from it.
        EXPECT_EQ(Boxes(out), c.expected) << "alias " << alias << " " << Describe(out);
        EXPECT_TRUE(Banded(out));
        if (c.expected.size() == 1) {
            EXPECT_EQ(out->data, nullptr) << "one box keeps no storage";
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(RegionNil(out));
        }
        // These two calls also release out when it is an operand; only a separate result needs its
        // own call.
        miRegionDestroy(a);
        miRegionDestroy(b);
        if (alias == 0) miRegionDestroy(out);
    }
}

// The case name becomes part of the test name, so it has to be unique and made of characters gtest
// accepts there.
INSTANTIATE_TEST_SUITE_P(Cases, RegionOpCase, ::testing::ValuesIn(kOpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegionTest, CreatedEmptyRegionsShareTheEmptyStorage) {
    Region* r = miRegionCreate(nullptr, 0);
    // The address matters here, not just a count of zero: an empty region without a size hint owns
    // no block.
    EXPECT_EQ(r->data, &miEmptyData);
    EXPECT_EQ(r->extents, miEmptyBox);
    EXPECT_FALSE(miRegionNotEmpty(r));
    EXPECT_EQ(miFindMaxBand(r), 0);
    miRegionDestroy(r);

    // A size hint gives the region a block of its own even though it is empty, so emptiness cannot
    // be judged by the address of data alone.
    Region* hinted = miRegionCreate(nullptr, 10);
    ASSERT_NE(hinted->data, nullptr);
    EXPECT_NE(hinted->data, &miEmptyData);
    EXPECT_EQ(hinted->data->size, 10);
    EXPECT_EQ(hinted->data->numRects, 0);
    EXPECT_FALSE(miRegionNotEmpty(hinted));

    // Copying an empty region that holds storage must not make a block with
    // room for nothing.
    Region* copy = miRegionCreate(nullptr, 0);
    miRegionCopy(copy, hinted);
    EXPECT_EQ(copy->data, &miEmptyData);
    miRegionDestroy(copy);
    miRegionDestroy(hinted);
}

TEST_F(RegionTest, OneBoxRegionKeepsNoStorage) {
    Box b = {1, 2, 3, 4};
    Region* r = miRegionCreate(&b, 0);
    EXPECT_EQ(r->data, nullptr);
    EXPECT_EQ(RegionNumRects(r), 1);
    // With no block, the box list is the extents field itself, so the pointer is valid only as
    // long as the region.
    EXPECT_EQ(RegionRects(r), &r->extents);
    EXPECT_EQ(miRegionExtents(r), &r->extents);
    EXPECT_TRUE(miRegionNotEmpty(r));
    EXPECT_EQ(miFindMaxBand(r), 1);
    Region* c = miRegionCreate(nullptr, 0);
    miRegionCopy(c, r);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->extents, b);
    miRegionDestroy(c);
    miRegionDestroy(r);
}

TEST_F(RegionTest, DegenerateBoxesMakeEmptyRegions) {
    // No width, no height, and an inverted x range from 7 to 3. All three must count as empty.
    const Box degenerate[] = {{5, 5, 5, 10}, {5, 5, 10, 5}, {7, 7, 3, 9}};
    for (const Box& b : degenerate) {
        ScopedRegion r(b);
        EXPECT_FALSE(miRegionNotEmpty(r.get()));
        // The corner of the given box survives even though its far edges are dropped.
        EXPECT_EQ(r.get()->extents.x1, b.x1);
        EXPECT_EQ(r.get()->extents.y1, b.y1);
        EXPECT_TRUE(Banded(r.get()));

        // Two bands' worth of boxes give this region its own block, so the reset below has real
        // storage to replace.
        Region* other = Make({{0, 0, 20, 20}, {30, 0, 40, 5}});
        miRegionReset(other, &b);
        EXPECT_FALSE(miRegionNotEmpty(other));
        Box whole = {0, 0, 20, 20};
        ScopedRegion full(whole);
        // The region that was just emptied serves as operand and result, which shows that it is
        // still usable.
        miUnion(other, other, full.get());
        EXPECT_EQ(Boxes(other), std::vector<Box>{whole});
        // Nothing lies inside a box without area, so the inverse is empty whatever the source is.
        miInverse(other, full.get(), &b);
        EXPECT_FALSE(miRegionNotEmpty(other));
        miRegionDestroy(other);
    }
}

TEST_F(RegionTest, EmptyingKeepsTheCorner) {
    Region* r = Make({{3, 4, 10, 10}, {20, 4, 30, 10}});
    // The extents were {3,4,30,10}; both far edges collapse onto the top-left corner, giving
    // {3,4,3,4}.
    miRegionEmpty(r);
    EXPECT_EQ(r->data, &miEmptyData);
    EXPECT_EQ(r->extents, (Box{3, 4, 3, 4}));

    Region* out = Make({{7, 8, 9, 9}});
    Region* a = Make({{0, 0, 10, 10}});
    Region* b = Make({{10, 0, 20, 10}});
    // The operands only touch at x 10, so nothing is shared. The result keeps its own earlier
    // corner, 7,8, instead of taking one from an operand.
    miIntersect(out, a, b);
    EXPECT_EQ(out->extents, (Box{7, 8, 7, 8}));
    EXPECT_EQ(out->data, &miEmptyData);

    miRegionReset(out, &a->extents);
    // Result and both operands are one region here, and it must end up empty at the corner it was
    // just reset to.
    miSubtract(out, out, out);
    EXPECT_EQ(out->extents, (Box{0, 0, 0, 0}));
    EXPECT_TRUE(RegionNil(out));
    miRegionDestroy(r);
    miRegionDestroy(out);
    miRegionDestroy(a);
    miRegionDestroy(b);
}

TEST_F(RegionTest, ResultIsTheOneBoxBlockOfItsOwnOperand) {
    // A trusted banded list with one usable rectangle leaves a block with a
    // single box; operating into that region must not overwrite it early.
    const Rectangle rects[] = {{0, 20, 10, 10}, {0, 40, 0, 5}, {5, 50, 3, 0}};
    // Two of the three rectangles have no area, which leaves {0,20,10,30} as the only box, stored
    // in a block instead of in the extents alone.
    Region* r = miRectsToRegion(3, rects, 18);
    ASSERT_NE(r->data, nullptr);
    ASSERT_EQ(r->data->numRects, 1);
    // Everything here lies above the box of r, so three boxes are output before that box is
    // reached. Writing them straight into its block would destroy it first.
    Region* above = Make({{0, 0, 4, 4}, {6, 0, 10, 4}, {0, 6, 10, 8}});
    miUnion(r, r, above);
    EXPECT_EQ(Boxes(r),
              (std::vector<Box>{{0, 0, 4, 4}, {6, 0, 10, 4}, {0, 6, 10, 8}, {0, 20, 10, 30}}));
    EXPECT_TRUE(Banded(r));
    miRegionDestroy(r);
    miRegionDestroy(above);
}

TEST_F(RegionTest, RectsToRegionDropsAndClamps) {
    struct Case {
        const char* name;
        std::vector<Rectangle> rects;
        int ordering;
        std::vector<Box> expected;
    };
    // In the clamped case 32000 + 2000 = 34000 is cut to 32767, and a box that starts at 32767 has
    // nothing left. In the unsorted case rows 0 to 5 join 0-15 and 10-20 into 0-20, rows 5 to 10
    // extend that to 25, and rows 10 to 15 hold only 5-25.
    const Case cases[] = {
        {"zero width and height dropped",
         {{0, 0, 0, 5}, {0, 0, 5, 0}, {1, 1, 2, 2}},
         6,
         {{1, 1, 3, 3}}},
        {"single degenerate is empty", {{4, 4, 0, 9}}, 6, {}},
        {"all degenerate is empty", {{4, 4, 0, 9}, {1, 1, 3, 0}}, 6, {}},
        {"clamped at 32767", {{32000, 0, 2000, 10}}, 6, {{32000, 0, 32767, 10}}},
        {"clamped in y too",
         {{0, 32760, 5, 100}, {10, 32760, 5, 100}},
         6,
         {{0, 32760, 5, 32767}, {10, 32760, 15, 32767}}},
        {"at the limit is empty", {{32767, 0, 10, 10}}, 6, {}},
        {"unsorted overlap merged",
         {{10, 0, 10, 10}, {0, 0, 15, 10}, {5, 5, 20, 10}},
         6,
         {{0, 0, 20, 5}, {0, 5, 25, 10}, {5, 10, 25, 15}}},
        {"y-sorted merged", {{0, 0, 10, 10}, {5, 0, 10, 10}}, 10, {{0, 0, 15, 10}}},
        {"banded trusted as given",
         {{0, 0, 10, 10}, {5, 0, 10, 10}},
         18,
         {{0, 0, 10, 10}, {5, 0, 15, 10}}},
        {"empty list", {}, 6, {}},
    };
    for (const Case& c : cases) {
        Region* r = miRectsToRegion(static_cast<int>(c.rects.size()), c.rects.data(), c.ordering);
        EXPECT_EQ(Boxes(r), c.expected) << c.name << ": " << Describe(r);
        // Ordering 18 takes the list as it comes, and the overlapping pair in its case is expected
        // back unmerged, so the banding rules do not apply to it.
        if (c.ordering != 18) {
            EXPECT_TRUE(Banded(r)) << c.name;
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(RegionNil(r)) << c.name;
        }
        miRegionDestroy(r);
    }
}

TEST_F(RegionTest, TranslateMovesClampsAndDrops) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        // Offsets are wider than the coordinates, so a shift may exceed the whole coordinate
        // range.
        INT32 dx, dy;
        std::vector<Box> expected;
    };
    // In the straddling case +32750 moves 20-30 to 32770-32780, which is dropped, while 0-30
    // becomes 32750-32780 and is cut at 32767. In the coalescing case both right edges, 32800 and
    // 32900, are cut to 32767; the two bands then match and become one box. Clamping therefore has
    // to come before the merging of bands.
    const Case cases[] = {
        {"plain move", {{0, 0, 10, 10}, {20, 0, 30, 10}}, 5, -7, {{5, -7, 15, 3}, {25, -7, 35, 3}}},
        {"+40000 in x empties", {{0, 0, 10, 10}, {20, 0, 30, 10}}, 40000, 0, {}},
        {"-40000 in y empties", {{0, 0, 10, 10}}, 0, -40000, {}},
        {"huge offsets empty without overflow", {{0, 0, 10, 10}}, INT_MAX, INT_MIN, {}},
        {"straddling clamps and drops",
         {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 20, 30, 30}},
         32750,
         0,
         {{32750, 0, 32760, 10}, {32750, 20, 32767, 30}}},
        {"clamped to -32767",
         {{-10, 0, 10, 10}, {-10, 20, 10, 30}},
         -32760,
         0,
         {{-32767, 0, -32750, 10}, {-32767, 20, -32750, 30}}},
        {"clamping coalesces bands",
         {{0, 0, 100, 10}, {0, 10, 200, 20}},
         32700,
         0,
         {{32700, 0, 32767, 20}}},
        {"all but one dropped",
         {{0, 0, 10, 10}, {0, 20, 10, 30}},
         0,
         32750,
         {{0, 32750, 10, 32760}}},
    };
    for (const Case& c : cases) {
        Region* r = Make(c.boxes);
        miTranslateRegion(r, c.dx, c.dy);
        EXPECT_EQ(Boxes(r), c.expected) << c.name << ": " << Describe(r);
        EXPECT_TRUE(Banded(r)) << c.name;
        // A region reduced to one box must also give up its block, as in the last case, where 20 +
        // 32750 passes the limit.
        if (c.expected.size() == 1) {
            EXPECT_EQ(r->data, nullptr) << c.name;
        }
        if (c.expected.empty()) {
            EXPECT_EQ(r->data, &miEmptyData) << c.name;
            // Even with nothing left, the remembered corner has to stay within the coordinate
            // range.
            EXPECT_GE(r->extents.x1, RegionMinCoord);
            EXPECT_GE(r->extents.y1, RegionMinCoord);
        }
        miRegionDestroy(r);
    }
}

TEST_F(RegionTest, RectInAndPointIn) {
    // The upper band has a gap from 10 to 20, and the lower band is solid from 0 to 30. The cases
    // below are placed around that gap.
    Region* r = Make({{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 10, 30, 20}});
    struct Case {
        Box box;
        int expected;
    };
    // {25,5,28,15} is inside although no single box holds it: the right upper box covers it down
    // to 10 and the lower one continues. {10,0,20,10} is exactly the gap, so touching boxes on
    // three sides still means outside. {5,15,25,25} is only partly inside because the region ends
    // at 20.
    const Case cases[] = {
        {{0, 0, 10, 10}, RectInside},        {{20, 0, 30, 10}, RectInside},
        {{0, 0, 30, 20}, RectPartlyInside},  {{5, 5, 25, 8}, RectPartlyInside},
        {{12, 2, 18, 8}, RectOutside},       {{40, 40, 50, 50}, RectOutside},
        {{0, 10, 30, 20}, RectInside},       {{25, 5, 28, 15}, RectInside},
        {{5, 15, 25, 25}, RectPartlyInside}, {{10, 0, 20, 10}, RectOutside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(miRectIn(r, &c.box), c.expected) << ::testing::PrintToString(c.box);

    Box hit;
    EXPECT_TRUE(miPointInRegion(r, 25, 5, &hit));
    EXPECT_EQ(hit, (Box{20, 0, 30, 10}));
    EXPECT_FALSE(miPointInRegion(r, 15, 5, &hit));
    // Right and bottom edges are exclusive: x 30 is out here, and further down y 19 is in while y
    // 20 is out.
    EXPECT_FALSE(miPointInRegion(r, 30, 5, &hit));
    EXPECT_TRUE(miPointInRegion(r, 15, 19, &hit));
    EXPECT_EQ(hit, (Box{0, 10, 30, 20}));
    EXPECT_FALSE(miPointInRegion(r, 15, 20, &hit));
    ScopedRegion empty;
    EXPECT_FALSE(miPointInRegion(empty.get(), 0, 0, &hit));
    EXPECT_EQ(miRectIn(empty.get(), &r->extents), RectOutside);
    // The upper band holds two boxes and the lower one, so the widest has 2.
    EXPECT_EQ(miFindMaxBand(r), 2);
    miRegionDestroy(r);
}

TEST_F(RegionTest, SweepTrimsOversizedStorage) {
    std::vector<Box> many;
    // Sixty columns, one pixel wide and three apart, so none touch and all stay separate boxes in
    // one band.
    for (int i = 0; i < 60; i++)
        many.push_back({static_cast<INT16>(i * 3), 0, static_cast<INT16>(i * 3 + 1), 4});
    Region* r = Make(many);
    ASSERT_EQ(RegionNumRects(r), 60);
    // The two window bands differ by one pixel of width on purpose. The upper one meets the
    // columns at 0, 3, up to 27, which is 10; the lower one also meets the column at 30, which is
    // 11. With equal bands the result would coalesce into one.
    Region* window = Make({{0, 0, 30, 2}, {0, 2, 31, 4}});
    Region* out = miRegionCreate(nullptr, 0);
    miIntersect(out, r, window);
    EXPECT_EQ(RegionNumRects(out), 21);
    ASSERT_NE(out->data, nullptr);
    // The result is far smaller than the 60-box operand, and the block must not keep room for more
    // than the 21 boxes.
    EXPECT_EQ(out->data->size, 21) << "block trimmed to exactly its boxes";
    EXPECT_TRUE(Banded(out));
    miRegionDestroy(r);
    miRegionDestroy(window);
    miRegionDestroy(out);
}

TEST_F(RegionTest, AppendBelowStaysValidAndValidateOnlyTrims) {
    Region* dst = Make({{0, 0, 10, 10}, {20, 0, 30, 10}});
    // Starts at row 20, below everything in dst, so appending keeps the boxes in band order.
    Region* below = Make({{5, 20, 15, 30}, {0, 30, 40, 35}});
    miRegionAppend(dst, below);
    EXPECT_LT(dst->extents.x1, dst->extents.x2) << "extents stay valid";
    EXPECT_EQ(dst->extents, (Box{0, 0, 40, 35}));
    // Starts as TRUE so that the check below proves validation wrote the answer.
    Bool overlap = TRUE;
    miRegionValidate(dst, &overlap);
    EXPECT_FALSE(overlap);
    EXPECT_EQ(Boxes(dst), (std::vector<Box>{
                              {0, 0, 10, 10}, {20, 0, 30, 10}, {5, 20, 15, 30}, {0, 30, 40, 35}}));
    EXPECT_TRUE(Banded(dst));

    // Prepending: the source lies wholly above.
    Region* above = Make({{0, -10, 5, -5}});
    miRegionAppend(dst, above);
    EXPECT_EQ(dst->extents, (Box{0, -10, 40, 35}));
    EXPECT_EQ(Boxes(dst).front(), (Box{0, -10, 5, -5}));
    miRegionValidate(dst, &overlap);
    EXPECT_TRUE(Banded(dst));
    miRegionDestroy(dst);
    miRegionDestroy(below);
    miRegionDestroy(above);
}

TEST_F(RegionTest, AppendOntoEmptyAndValidateOverlap) {
    Region* dst = miRegionCreate(nullptr, 0);
    Box one = {0, 0, 10, 10};
    ScopedRegion single(one);
    // The target had no boxes, so it can take over the form of the source, including the null data
    // pointer.
    miRegionAppend(dst, single.get());
    EXPECT_EQ(dst->data, nullptr) << "a single box onto empty storage stays a single box";
    EXPECT_EQ(dst->extents, one);

    Box overlapping = {5, 0, 15, 10};
    ScopedRegion second(overlapping);
    // The new box starts at 5, before the stored one ends at 10, so the list no longer forms a
    // band. Equal x1 and x2 in the extents signal that validation is needed.
    miRegionAppend(dst, second.get());
    EXPECT_EQ(dst->extents.x1, dst->extents.x2) << "out of order: extents marked invalid";
    Bool overlap = FALSE;
    miRegionValidate(dst, &overlap);
    EXPECT_TRUE(overlap);
    EXPECT_EQ(Boxes(dst), std::vector<Box>{(Box{0, 0, 15, 10})});
    EXPECT_EQ(dst->data, nullptr);

    Box touching = {15, 0, 20, 10};
    ScopedRegion third(touching);
    miRegionAppend(dst, third.get());
    // overlap is still TRUE from the earlier validation, so it must be cleared here. The boxes
    // share only the edge at 15 and merge into 0-20.
    miRegionValidate(dst, &overlap);
    EXPECT_FALSE(overlap) << "touching is not overlap";
    EXPECT_EQ(Boxes(dst), std::vector<Box>{(Box{0, 0, 20, 10})});
    miRegionDestroy(dst);
}

TEST_F(RegionTest, AppendBesideInLastBandStaysCoalesced) {
    // The appended box joins the last band, which then equals the band above.
    Region* dst = Make({{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 10, 10, 20}});
    Region* src = Make({{20, 10, 30, 20}});
    miRegionAppend(dst, src);
    // The box lands to the right of the last one in the same band, so the order holds and the
    // extents stay valid.
    ASSERT_LT(dst->extents.x1, dst->extents.x2);
    Bool overlap;
    miRegionValidate(dst, &overlap);
    // Four boxes become two, because the bands 0-10 and 10-20 now have equal x ranges. Validation
    // has to notice this even though the extents were already valid.
    EXPECT_EQ(Boxes(dst), (std::vector<Box>{{0, 0, 10, 20}, {20, 0, 30, 20}}));
    EXPECT_TRUE(Banded(dst));
    miRegionDestroy(dst);
    miRegionDestroy(src);
}

TEST_F(RegionTest, RectAllocGrowth) {
    Box b = {0, 0, 1, 1};
    ScopedRegion r(b);
    // The box held in the extents moves into the new block and counts towards its size: 1 + 3 = 4.
    miRectAlloc(r.get(), 3);
    ASSERT_NE(r.get()->data, nullptr);
    EXPECT_EQ(r.get()->data->size, 4);
    EXPECT_EQ(r.get()->data->numRects, 1);
    EXPECT_EQ(RegionDataBoxes(r.get()->data)[0], b);

    ScopedRegion e;
    // An empty region has no box to carry over, so the size is exactly what was asked.
    miRectAlloc(e.get(), 5);
    EXPECT_EQ(e.get()->data->size, 5);
    EXPECT_EQ(e.get()->data->numRects, 0);

    // One more box doubles the storage, by 250 past 500 boxes.
    e.get()->data->numRects = 5;
    // Room for a single box is treated as a request to grow by the current count: 5 + 5 = 10.
    miRectAlloc(e.get(), 1);
    EXPECT_EQ(e.get()->data->size, 10);
    miRectAlloc(e.get(), 600);
    // Counts are set by hand in this test to reach each growth step without filling in boxes.
    e.get()->data->numRects = 501;
    // The new size follows from the number of boxes held, not from the old size: 501 + 250 = 751.
    miRectAlloc(e.get(), 1);
    EXPECT_EQ(e.get()->data->size, 751);
    // Larger blocks grow by half of themselves, whatever room was asked.
    miRectAlloc(e.get(), 4000 - 501);
    e.get()->data->numRects = 4000;
    // Half of 4000 is 2000, hence 6000; the request for 3 below gives the same, because it is
    // smaller than that half.
    miRectAlloc(e.get(), 1);
    EXPECT_EQ(e.get()->data->size, 6000);
    miRectAlloc(e.get(), 3);
    EXPECT_EQ(e.get()->data->size, 6000);
    e.get()->data->numRects = 6000;
    // A request above half the count is honoured in full: 6000 + 5000 = 11000.
    miRectAlloc(e.get(), 5000);
    EXPECT_EQ(e.get()->data->size, 11000);
    // The counted boxes were never filled in, so the region is left empty before it is released.
    e.get()->data->numRects = 0;
}

// n columns across n rows: the union holds about n * n boxes.
std::vector<Rectangle> Grid(int n) {
    // Each step adds a row and then a column, so even indexes are rows and odd ones are columns.
    // Lines are one pixel thick and two apart, and span -n to n.
    std::vector<Rectangle> rects;
    for (int i = 0; i < n; i++) {
        rects.push_back(
            {static_cast<INT16>(-n), static_cast<INT16>(2 * i - n), static_cast<CARD16>(2 * n), 1});
        rects.push_back(
            {static_cast<INT16>(2 * i - n), static_cast<INT16>(-n), 1, static_cast<CARD16>(2 * n)});
    }
    return rects;
}

TEST_F(RegionTest, BoundedRegionsRefuseWhatPassesTheirBound) {
    const std::vector<Rectangle> grid = Grid(40);
    // With n 40 there are 40 rows of one full-width box, and between them 40 rows cut into 40
    // column pieces: 40 + 1600 = 1640 boxes from 80 rectangles.
    Region* whole = miRectsToRegion(static_cast<int>(grid.size()), grid.data(), 0);
    const long boxes = RegionNumRects(whole);
    ASSERT_GT(boxes, 1500);
    // The bound is inclusive: a limit equal to the exact number of boxes must still succeed and
    // give the same list.
    Region* within = miRectsToRegionWithin(static_cast<int>(grid.size()), grid.data(), 0, boxes);
    ASSERT_NE(within, nullptr);
    EXPECT_EQ(Boxes(within), Boxes(whole));
    miRegionDestroy(within);
    // Half the needed count is refused with a null pointer, so there is no region to destroy.
    EXPECT_EQ(miRectsToRegionWithin(static_cast<int>(grid.size()), grid.data(), 0, boxes / 2),
              nullptr);

    // Columns and rows apart: each small, their union, intersection and
    // difference as large as the whole grid.
    std::vector<Rectangle> rows, columns;
    // Relies on the order in which Grid emits its lines.
    for (std::size_t i = 0; i < grid.size(); i++)
        (i % 2 ? columns : rows).push_back(grid[i]);
    Region* r = miRectsToRegion(static_cast<int>(rows.size()), rows.data(), 0);
    Region* c = miRectsToRegion(static_cast<int>(columns.size()), columns.data(), 0);
    using Bounded = Bool (*)(Region*, Region*, Region*, long);
    using Whole = Bool (*)(Region*, Region*, Region*);
    // Each bounded operation is paired with its plain version, which supplies both the expected
    // boxes and the count used as the bound.
    const std::pair<Bounded, Whole> ops[] = {
        {miUnionWithin, miUnion}, {miIntersectWithin, miIntersect}, {miSubtractWithin, miSubtract}};
    for (const auto& [bounded, unbounded] : ops) {
        ScopedRegion want, got, refused;
        unbounded(want.get(), c, r);
        const long n = RegionNumRects(want.get());
        // Two operands of 40 boxes each give 1640 for the union and 1600 for the intersection and
        // the difference, so half the count is still a bound that is exceeded.
        ASSERT_GT(n, 700);
        EXPECT_TRUE(bounded(got.get(), c, r, n));
        EXPECT_EQ(Boxes(got.get()), Boxes(want.get()));
        EXPECT_FALSE(bounded(refused.get(), c, r, n / 2));
        // After a refusal the result must be a valid empty region, not a partly built one;
        // ScopedRegion still releases it.
        EXPECT_FALSE(miRegionNotEmpty(refused.get()));
    }
    miRegionDestroy(r);
    miRegionDestroy(c);
    miRegionDestroy(whole);
}

} // namespace
