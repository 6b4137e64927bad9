// The sprite's pure parts: a point moved into a confining shape, server
// time from device events, and window ancestry.
#include <gtest/gtest.h>

#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "region/regionstr.h"

namespace {

class ShapeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen_ = Screen{};
        screen_.PointInRegion = miPointInRegion;
        saved_ = sprite;
        sprite.hot.pScreen = sprite.phys.pScreen = &screen_;
        // An L: a wide bar at the top and a narrow one down the left.
        Box top{10, 10, 50, 20}, left{10, 20, 20, 60};
        Region a, b;
        miRegionInit(&a, &top, 1);
        miRegionInit(&b, &left, 1);
        miRegionInit(&shape_, nullptr, 1);
        ASSERT_TRUE(miUnion(&shape_, &a, &b));
        miRegionUninit(&a);
        miRegionUninit(&b);
    }
    void TearDown() override {
        miRegionUninit(&shape_);
        sprite = saved_;
    }
    Screen screen_{};
    SpriteState saved_{};
    Region shape_{};
};

TEST_F(ShapeTest, PointsEndInsideTheShapeAndInsidePointsStay) {
    struct Case {
        int x, y;
    } cases[] = {{12, 12}, {40, 40}, {49, 59}, {30, 21}, {10, 59}, {5, 5}, {19, 35}};
    Box box;
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        bool inside = miPointInRegion(&shape_, x, y, &box);
        ConfineToShape(&shape_, &x, &y);
        EXPECT_TRUE(miPointInRegion(&shape_, x, y, &box)) << c.x << "," << c.y;
        if (inside) {
            EXPECT_TRUE(x == c.x && y == c.y);
        }
    }
    // Out in the notch of the L the scan takes the same row first.
    int x = 40, y = 15 + 20;
    ConfineToShape(&shape_, &x, &y);
    EXPECT_EQ(y, 35);
    EXPECT_EQ(x, 19);
}

TEST(EventTime, WrapAdvancesTheMonthAndSmallStepsBackAreRaised) {
    TimeStamp saved = currentTime;
    currentTime = TimeStamp{3, 400000};
    xEvent e{};
    e.u.keyButtonPointer.time = 399000;
    NoticeEventTime(&e);
    EXPECT_EQ(e.u.keyButtonPointer.time, 400000u);
    EXPECT_EQ(currentTime.months, 3u);
    e.u.keyButtonPointer.time = 50000; // 350 s back: the clock wrapped
    NoticeEventTime(&e);
    EXPECT_EQ(currentTime.months, 4u);
    EXPECT_EQ(currentTime.milliseconds, 50000u);
    EXPECT_EQ(CompareTimeStamps(lastDeviceEventTime, currentTime), SAMETIME);
    currentTime = saved;
}

TEST(WindowAncestry, ParentsAndCommonAncestors) {
    Window root{}, a{}, a1{}, b{}, b1{};
    a.parent = b.parent = &root;
    a1.parent = &a;
    b1.parent = &b;
    EXPECT_TRUE(IsParent(&root, &a1));
    EXPECT_FALSE(IsParent(&a1, &a1));
    EXPECT_FALSE(IsParent(&b, &a1));
    EXPECT_EQ(CommonAncestor(&a1, &b1), &root);
    EXPECT_EQ(CommonAncestor(&a, &a1), &a);
    Window other{};
    EXPECT_EQ(CommonAncestor(&other, &a1), nullptr);
}

} // namespace
