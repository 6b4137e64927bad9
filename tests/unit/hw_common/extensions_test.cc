// The calculations of the display layer's extensions: the keyboard's
// typematic byte, monitor range words and how far a viewport may move.
#include <gtest/gtest.h>

#include "hw/corvane/ext/cvnExtensions.h"

namespace {

TEST(DisplayExtensions, TypematicByteJoinsDelayAndRateBits) {
    struct Case {
        int rate, delay;
        CARD8 byte;
    } cases[] = {
        {30, 500, 0x20}, {2, 250, 0x1F},       {0, 375, 0x1F},  {3, 376, 0x20 | 17},
        {29, 625, 0x20}, {10, 626, 0x43},      {30, 875, 0x40}, {30, 876, 0x60},
        {-5, -1, 0x1F},  {1000, 100000, 0x60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvnTypematicByte(c.rate, c.delay), c.byte) << c.rate << " " << c.delay;
}

TEST(DisplayExtensions, RangeWordsHoldEachBoundInItsHalf) {
    EXPECT_EQ(cvnMonitorRangeWord(31.5f, 57.0f), 3150u << 16 | 5700u);
    EXPECT_EQ(cvnMonitorRangeWord(50.0f, 90.0f), 5000u << 16 | 9000u);
    // Above 655.35 a half holds 0xFFFF instead of wrapping into the other.
    EXPECT_EQ(cvnMonitorRangeWord(30.0f, 1000.0f), 3000u << 16 | 0xFFFFu);
    EXPECT_EQ(cvnMonitorRangeWord(700.0f, 800.0f), 0xFFFFFFFFu);
    EXPECT_EQ(cvnMonitorRangeWord(-1.0f, 0.0f), 0u);
}

TEST(DisplayExtensions, AViewportLargerThanItsExtentCannotMove) {
    EXPECT_EQ(cvnViewportLimit(1024, 800), 224u);
    EXPECT_EQ(cvnViewportLimit(1024, 1024), 0u);
    EXPECT_EQ(cvnViewportLimit(1024, 1280), 0u);
}

} // namespace
