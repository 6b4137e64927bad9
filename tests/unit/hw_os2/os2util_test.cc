/*
 * Checks three small helpers by what they leave behind: the milliseconds a sleep hands to the
 * observer hook, the bytes a copy writes, and the lines an allocation and its release log to
 * stderr.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/corvane/os2/os2util.h"
#include "platform/os2/os2hooks.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {
std::vector<ULONG> sleeps;
void Observe(ULONG ms) {
    sleeps.push_back(ms);
}
} // namespace

TEST(Usleep, MillisecondGranularity) {
    os2SleepObserver = Observe;
    sleeps.clear();
    os2::usleep(500);
    os2::usleep(0);
    os2::usleep(30000);
    os2::usleep(1999);
    os2SleepObserver = nullptr;
    // Microseconds come out as whole milliseconds, rounded down: 500 gives 0, 30000 gives 30 and
    // 1999 gives 1. A request of 0 is the exception and sleeps 1 ms.
    EXPECT_EQ(sleeps, (std::vector<ULONG>{0, 1, 30, 1}));
}

TEST(SlowBcopy, CopiesForward) {
    unsigned char src[37], dst[37] = {};
    for (int i = 0; i < 37; i++)
        src[i] = static_cast<unsigned char>(i * 7);
    SlowBcopy(src, dst, sizeof src);
    EXPECT_EQ(std::memcmp(src, dst, sizeof src), 0);
}

TEST(DebugAlloca, LogsAndUsesTheServerAllocator) {
    CaptureStderr();
    void* p = debug_alloca("f.c", 12, 40);
    debug_dealloca("f.c", 13, p);
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("Alloc: f.c line 12; ptr = 0x"), std::string::npos) << log;
    EXPECT_NE(log.find(", length = 40\nDealloc: f.c line 13; ptr = 0x"), std::string::npos) << log;
}
