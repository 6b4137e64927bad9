// The workstation's view priority list: definitions keep index order
// among the views not moved, and priority moves are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pex/device/phigswks.h"

namespace {

using namespace pexdd;

// The list is an array of nodes in priority order, highest first. A node is either one defined
// view or a range lo to hi of undefined ones. Each test starts with a single undefined range from
// 0 to 65534.
class ViewListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wks_ = ddPhigsWks{};
        wks_.views.numNodes = 1;
        wks_.views.nodes[0] = ddViewNode{0, 0, 65534};
        handle_.deviceData = &wks_;
    }
    // Reads the defined views in priority order; a defined node holds one index, so lo alone names
    // it.
    std::vector<int> Defined() const {
        std::vector<int> out;
        for (int i = 0; i < wks_.views.numNodes; i++)
            if (wks_.views.nodes[i].defined) out.push_back(wks_.views.nodes[i].lo);
        return out;
    }
    void Define(std::initializer_list<int> views) {
        for (int v : views)
            ASSERT_EQ(mi_add_ord_view(&wks_.views, static_cast<CARD16>(v)), Success) << v;
    }
    // The undefined ranges, in list order, cover every other index once.
    void ExpectRangesCoverTheRest() const {
        std::vector<bool> seen(65535, false);
        // Defined nodes are counted along with the ranges, so every index from 0 to 65534 must lie
        // in exactly one node. A split that loses or repeats an index shows up here.
        for (int i = 0; i < wks_.views.numNodes; i++) {
            const ddViewNode& n = wks_.views.nodes[i];
            ASSERT_LE(n.lo, n.hi);
            for (int v = n.lo; v <= n.hi; v++) {
                EXPECT_FALSE(seen[v]) << v;
                seen[v] = true;
            }
        }
        for (std::size_t v = 0; v < seen.size(); v++)
            ASSERT_TRUE(seen[v]) << v;
    }
    int Priority(CARD16 v1, CARD16 v2, CARD16 relation) {
        return SetViewPriority(&handle_, v1, v2, relation);
    }

    ddPhigsWks wks_{};
    DeviceHandle handle_{1, nullptr};
};

TEST_F(ViewListTest, DefinitionsInAnyOrderAreListedByIndex) {
    const std::vector<std::vector<int>> orders = {
        {0, 3, 1, 2}, {0, 1, 2, 3}, {0, 2, 3, 1}, {5, 4, 0, 3, 2, 1}};
    for (const auto& order : orders) {
        // Starts each order from an undivided range again. The last order leaves views 0 to 5
        // defined for the checks after the loop.
        SetUp();
        for (int v : order)
            Define({v});
        std::vector<int> sorted(order);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Defined(), sorted);
        EXPECT_EQ(wks_.views.numDefined, order.size());
        ExpectRangesCoverTheRest();
    }
    // Defining again counts once.
    Define({3});
    EXPECT_EQ(wks_.views.numDefined, 6);
    ASSERT_NE(mi_find_ord_view(&wks_.views, 4), nullptr);
    EXPECT_EQ(mi_find_ord_view(&wks_.views, 4)->lo, 4);
    // View 7 lies inside an undefined range, and the lookup gives null for it instead of that
    // range's node.
    EXPECT_EQ(mi_find_ord_view(&wks_.views, 7), nullptr);
}

TEST_F(ViewListTest, ANewViewTakesItsIndexPlaceAmongMovedOnes) {
    Define({0, 1, 3});
    ASSERT_EQ(Priority(3, 0, 0), Success); // 3 above 0
    EXPECT_EQ(Defined(), (std::vector<int>{3, 0, 1}));
    // Moving 3 to the front leaves the undefined index 2 after 1, so 2 is defined there and not in
    // front of 3.
    Define({2}); // between 1 and 3's old place
    EXPECT_EQ(Defined(), (std::vector<int>{3, 0, 1, 2}));
    ExpectRangesCoverTheRest();
}

TEST_F(ViewListTest, PriorityMovesAreExactAndCheckTheirViews) {
    Define({0, 1, 2, 3});
    struct Case {
        CARD16 v1, v2, relation;
        int result;
        std::vector<int> after;
    };
    // Relation 0 puts v1 directly above v2, and 1 directly below. The cases share one list without
    // a reset, so each starts from the previous result: {0, 3, 1} takes 0, 1, 2, 3 to 1, 2, 3, 0.
    // Relating a view to itself succeeds without a change, and a refused call must leave the order
    // alone.
    const Case cases[] = {
        {2, 1, 1, Success, {0, 1, 2, 3}}, // already just below: nothing changes
        {3, 0, 0, Success, {3, 0, 1, 2}},  {3, 2, 1, Success, {0, 1, 2, 3}},
        {0, 3, 1, Success, {1, 2, 3, 0}},  {1, 1, 0, Success, {1, 2, 3, 0}},
        {1, 2, 2, BadValue, {1, 2, 3, 0}}, // relation
        {4, 1, 0, BadValue, {1, 2, 3, 0}}, // not defined
        {1, 9, 1, BadValue, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Priority(c.v1, c.v2, c.relation), c.result) << c.v1 << " " << c.v2;
        EXPECT_EQ(Defined(), c.after) << c.v1 << " " << c.v2;
    }
    ExpectRangesCoverTheRest();
}

} // namespace
