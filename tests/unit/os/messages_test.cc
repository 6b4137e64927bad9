/*
 * Exercises logging, the fatal exit, signal handlers, timeout adjustment and the font
 * authorization record through their visible effects: captured stderr, exit status, global flags
 * and returned pointers. The tests do not depend on each other. The signal test changes
 * process-wide handlers and flags, so it puts both back before it ends. The fatal-message test
 * runs in child processes, which take their endless logging threads with them when they exit.
 */
#include <atomic>
#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/dispatch/dispatch.h"
#include "os/os.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(AuditF, PrefixUnlessTheMessageStartsWithABlank) {
    CaptureStderr();
    AuditF("client %d connected\n", 3);
    std::string line = GetCapturedStderr();
    // The day of the month may be padded with a blank, as in "Jan  5", hence [ 0-9] before the
    // second digit.
    std::regex form("AUDIT: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: " +
                    std::to_string(getpid()) + " [^ ]+: client 3 connected\n");
    EXPECT_TRUE(std::regex_match(line, form)) << line;

    CaptureStderr();
    AuditF(" continued\n");
    EXPECT_EQ(GetCapturedStderr(), " continued\n");
}

// Another thread logging all the while does not split the fatal message.
TEST(FatalErrorDeathTest, TheMessageStaysInOnePiece) {
    // The threadsafe style runs the test binary anew for each child, so logging starts at 0 every
    // time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        static std::atomic<int> logging{0};
        for (int t = 0; t < 4; t++)
            std::thread([] {
                for (;;) {
                    ErrorF("noise\n");
                    logging++;
                }
            }).detach();
        // Waiting for 100 messages makes sure the threads are busy when FatalError writes.
        while (logging < 100) {
        }
        FatalError("first %d\nsecond %s\n", 1, "line");
    };
    // The expected text may sit anywhere in stderr, so noise around it is fine but noise inside it
    // fails the match.
    for (int i = 0; i < 5; i++)
        EXPECT_EXIT(run(), testing::ExitedWithCode(1),
                    "\nFatal server error:\nfirst 1\nsecond line\n\n");
}

TEST(Signals, TerminationRequestsOnlySetFlags) {
    dispatchException = 0;
    isItTimeToYield = false;
    OsSigHandlerPtr old = OsSignal(SIGHUP, AutoResetServer);
    raise(SIGHUP);
    EXPECT_EQ(dispatchException.load(), DispatchReset);
    EXPECT_TRUE(isItTimeToYield);
    OsSigHandlerPtr mine = OsSignal(SIGTERM, GiveUp);
    raise(SIGTERM);
    EXPECT_EQ(dispatchException.load(), DispatchReset | DispatchTerminate);
    // OsSignal hands back what was installed before.
    EXPECT_EQ(OsSignal(SIGHUP, old), AutoResetServer);
    EXPECT_EQ(OsSignal(SIGTERM, mine), GiveUp);
    dispatchException = 0;
    isItTimeToYield = false;
}

TEST(AdjustWaitForDelay, NeverLengthensATimeout) {
    struct timeval* wait = nullptr;
    // A null timeout means no limit yet, so the call must supply a timeval itself: 2500 ms is 2 s
    // and 500000 us.
    AdjustWaitForDelay(&wait, 2500);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->tv_sec, 2);
    EXPECT_EQ(wait->tv_usec, 500000);

    struct timeval mine = {1, 200000};
    wait = &mine;
    AdjustWaitForDelay(&wait, 5000);
    EXPECT_EQ(wait, &mine);
    EXPECT_EQ(mine.tv_sec, 1);
    EXPECT_EQ(mine.tv_usec, 200000);
    // 1200 ms equals the 1.2 s already there, so nothing changes; 30 ms is shorter and overwrites
    // mine in place.
    AdjustWaitForDelay(&wait, 1200);
    EXPECT_EQ(mine.tv_usec, 200000);
    AdjustWaitForDelay(&wait, 30);
    EXPECT_EQ(mine.tv_sec, 0);
    EXPECT_EQ(mine.tv_usec, 30000);
}

TEST(FontAuthorizations, HostnameRecord) {
    char* record = nullptr;
    int length = 0;
    EXPECT_EQ(set_font_authorizations(&record, &length, nullptr), 1);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(length, 19);
    auto be16 = [&](int at) {
        return (static_cast<unsigned char>(record[at]) << 8) |
               static_cast<unsigned char>(record[at + 1]);
    };
    // Two big-endian lengths come first, then the 13-character name with its null, 14 bytes, then
    // the host name with its null at offset 18.
    EXPECT_EQ(be16(0), 14);
    EXPECT_EQ(std::memcmp(record + 4, "hp-hostname-1", 14), 0);
    int data = be16(2);
    EXPECT_EQ(length, 4 + 14 + data);
    EXPECT_EQ(static_cast<int>(std::strlen(record + 18)) + 1, data);
    // Built once; later calls hand back the same record.
    char* again = nullptr;
    int length2 = 0;
    set_font_authorizations(&again, &length2, nullptr);
    EXPECT_EQ(again, record);
    EXPECT_EQ(length2, length);
}
