// Storage that must not fail: the flag is held only while it is needed and
// handed back as found, and a resize that cannot be had ends the server.
#include <gtest/gtest.h>

#include "base/xallocmust.h"

namespace {

bool FailEverything(unsigned long) {
    return true;
}

TEST(MustHaveMemory, HoldsTheFlagAndGivesBackWhatItFound) {
    ASSERT_FALSE(Must_have_memory);
    {
        MustHaveMemory outer;
        EXPECT_TRUE(Must_have_memory);
        {
            MustHaveMemory inner;
            EXPECT_TRUE(Must_have_memory);
        }
        EXPECT_TRUE(Must_have_memory) << "an inner holder keeps the outer one's flag";
    }
    EXPECT_FALSE(Must_have_memory);
}

TEST(MustHaveMemory, ResizeKeepsTheContentsAndLowersTheFlag) {
    int* p = XreallocArrayOrDie<int>(nullptr, 4);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; i++)
        p[i] = i * 3;
    p = XreallocArrayOrDie(p, 2000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 9);
    EXPECT_FALSE(Must_have_memory);
    EXPECT_EQ(XreallocArrayOrDie(p, 0), nullptr) << "a size of 0 frees, as a resize does";
}

using MustHaveMemoryDeathTest = testing::Test;

TEST_F(MustHaveMemoryDeathTest, ResizeThatCannotBeHadEndsTheServer) {
    EXPECT_DEATH(
        {
            XallocFailureHook = FailEverything;
            (void)XreallocArrayOrDie<int>(nullptr, 100000);
        },
        "Out of memory");
    // A count past the size limit gives null without asking the allocator;
    // the owner still does not go on with nothing.
    EXPECT_DEATH((void)XreallocArrayOrDie<double>(nullptr, 0x40000000UL), "Out of memory");
}

} // namespace
