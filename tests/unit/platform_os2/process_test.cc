// Threads, recorded services, the handle limit, system information and exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "platform/os2/os2hooks.h"

namespace {

// Drives the OS/2 process calls one at a time and checks what each returns, records or passes to a
// hook. Seen carries a thread's findings back: Body fills in the stack size and the flag, then
// posts done, and the test reads the fields only after waiting on that semaphore. The hooks,
// handle limit, clock and injected faults outlive a single test, so each test that sets one puts
// it back at its end.
struct Seen {
    std::atomic<bool> ran{false};
    std::size_t stack = 0;
    HEV done = 0;
};

// Asks the running thread for its own attributes, so stack is the size it really got and not the
// size requested. If the query fails, stack stays 0 and the caller's size check fails.
void Body(void* arg) {
    auto* seen = static_cast<Seen*>(arg);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &seen->stack);
        pthread_attr_destroy(&attr);
    }
    seen->ran = true;
    // The post comes last because the waiter reads ran and stack as soon as it wakes.
    DosPostEventSem(seen->done);
}

TEST(Threads, SmallStacksAreRoundedUp) {
    std::vector<int> tids;
    for (unsigned size : {8192u, 16384u}) {
        Seen seen;
        ASSERT_EQ(DosCreateEventSem(nullptr, &seen.done, 0, 0), NO_ERROR);
        int tid = _beginthread(Body, nullptr, size, &seen);
        // Thread 1 is the initial thread in OS/2, so a started thread has id 2 or higher, and -1
        // reports failure.
        ASSERT_GE(tid, 2);
        tids.push_back(tid);
        ASSERT_EQ(DosWaitEventSem(seen.done, 10000), NO_ERROR);
        EXPECT_TRUE(seen.ran);
        EXPECT_GE(seen.stack, 64u * 1024);
        // The thread may still be inside the post; wait for it to leave.
        while (DosCloseEventSem(seen.done) == ERROR_SEM_BUSY)
            std::this_thread::yield();
    }
    EXPECT_NE(tids[0], tids[1]);
    EXPECT_EQ(_beginthread(nullptr, nullptr, 8192, nullptr), -1);
}

void ThreadExits(void* arg) {
    DosPostEventSem(*static_cast<HEV*>(arg));
    DosExit(EXIT_THREAD, 0);
}

TEST(Threads, ExitThreadEndsOnlyTheThread) {
    int status = -1;
    // The hook lambda captures nothing, so it reaches the local status through this static
    // pointer.
    static int* watched;
    watched = &status;
    os2ExitHook = [](int s) { *watched = s; };
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
    ASSERT_GE(_beginthread(ThreadExits, nullptr, 8192, &hev), 2);
    EXPECT_EQ(DosWaitEventSem(hev, 10000), NO_ERROR);
    // ThreadExits posts before it calls DosExit, so waking up does not show that the thread has
    // ended. The pause gives it time to exit while the hook is still set; a status other than -1
    // would mean the whole process was asked to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    os2ExitHook = nullptr;
    EXPECT_EQ(status, -1);
}

TEST(Records, PrioritiesPopupsAndBeeps) {
    // Throws away what earlier tests left recorded, because the sizes of exactly 1 below depend on
    // an empty start.
    os2TakeRecords();
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 5), NO_ERROR);
    EXPECT_EQ(DosSuppressPopUps(1, 'c'), NO_ERROR);
    EXPECT_EQ(DosBeep(440, 100), NO_ERROR);
    Os2Records r = os2TakeRecords();
    ASSERT_EQ(r.priorities.size(), 1u);
    EXPECT_EQ(r.priorities[0].scope, PRTYS_THREAD);
    EXPECT_EQ(r.priorities[0].priorityClass, PRTYC_TIMECRITICAL);
    EXPECT_EQ(r.priorities[0].delta, 0);
    EXPECT_EQ(r.priorities[0].id, 5u);
    ASSERT_EQ(r.popups.size(), 1u);
    EXPECT_EQ(r.popups[0].flag, 1u);
    EXPECT_EQ(r.popups[0].drive, ULONG{'c'});
    ASSERT_EQ(r.beeps.size(), 1u);
    EXPECT_EQ(r.beeps[0].frequency, 440u);
    EXPECT_EQ(r.beeps[0].duration, 100u);
    EXPECT_TRUE(os2TakeRecords().beeps.empty());
}

TEST(HandleLimit, TestLimitRisesByTheIncrement) {
    os2SetHandleLimit(20);
    LONG inc = 0;
    ULONG cur = 0;
    ASSERT_EQ(DosSetRelMaxFH(&inc, &cur), NO_ERROR);
    EXPECT_EQ(cur, 20u);
    // The increment is relative: 60 on top of 20 gives 80. The call above with 0 only reads the
    // limit.
    inc = 80 - 20;
    ASSERT_EQ(DosSetRelMaxFH(&inc, &cur), NO_ERROR);
    EXPECT_EQ(cur, 80u);
    os2SetHandleLimit(0);
}

TEST(HandleLimit, RealLimitIsTheDescriptorLimit) {
    struct rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    LONG inc = 0;
    ULONG cur = 0;
    ASSERT_EQ(DosSetRelMaxFH(&inc, &cur), NO_ERROR);
    EXPECT_EQ(cur, lim.rlim_cur);
    // One down and one up ends at the starting limit, so later tests find the process unchanged.
    if (lim.rlim_cur > 64) {
        inc = -1;
        ASSERT_EQ(DosSetRelMaxFH(&inc, &cur), NO_ERROR);
        EXPECT_EQ(cur, lim.rlim_cur - 1);
        inc = 1;
        ASSERT_EQ(DosSetRelMaxFH(&inc, &cur), NO_ERROR);
        EXPECT_EQ(cur, lim.rlim_cur);
    }
}

TEST(SysInfo, BootDriveAndMillisecondCounter) {
    ULONG v[2] = {0, 0};
    ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, sizeof(ULONG)), NO_ERROR);
    EXPECT_EQ(v[0], os2BootDrive);
    os2UseVirtualClock(777);
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, v, sizeof(ULONG)), NO_ERROR);
    EXPECT_EQ(v[0], 777u);
    os2UseRealClock();
    // Two bytes cannot hold even one ULONG, so the call is refused.
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, v, 2), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQuerySysInfo(13, 14, v, sizeof v), ERROR_INVALID_PARAMETER);
    os2InjectFault(Os2Fault::QuerySysInfo, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, sizeof v),
              ERROR_INVALID_PARAMETER);
    os2InjectFault(Os2Fault::QuerySysInfo, NO_ERROR);
}

TEST(Exit, ThroughTheHook) {
    static std::vector<int> statuses;
    statuses.clear();
    // This hook returns, so os2Exit and DosExit come back to the test and both statuses are
    // collected in call order.
    os2ExitHook = [](int s) { statuses.push_back(s); };
    os2Exit(2);
    EXPECT_EQ(DosExit(EXIT_PROCESS, 0), NO_ERROR);
    os2ExitHook = nullptr;
    EXPECT_EQ(statuses, (std::vector<int>{2, 0}));
}

TEST(ExitDeathTest, WithoutTheHookTheProcessEnds) {
    // The threadsafe style runs the test binary afresh for the child, which avoids forking while
    // threads from earlier tests may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(os2Exit(42), testing::ExitedWithCode(42), "");
    EXPECT_EXIT(DosExit(EXIT_PROCESS, 7), testing::ExitedWithCode(7), "");
}

TEST(Sleep, ObserverSeesTheRequest) {
    static ULONG seen;
    os2SleepObserver = [](ULONG ms) { seen = ms; };
    DosSleep(1234);
    os2SleepObserver = nullptr;
    EXPECT_EQ(seen, 1234u);
}

} // namespace
