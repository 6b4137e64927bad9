// Event and MuxWait semaphores, and waits on the stand-in clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os2/os2hooks.h"

namespace {

// Checks how event and MuxWait semaphores count posts, wake waiters and time out, on the real
// clock and on a virtual one. Millis reads the counter that the virtual clock drives. Tests that
// steer the clock start a thread, let AwaitBlocked confirm that it is waiting, advance the clock
// and then join. That order matters, because a deadline counts from the moment the wait begins.
// TearDown restores the real clock for the next test.
ULONG Millis() {
    ULONG ms = 0;
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms), NO_ERROR);
    return ms;
}

// Waits (in real time) until n threads block in the stand-in.
void AwaitBlocked(int n) {
    // At least 5000 polls of one millisecond, so a thread that never blocks leads to a failure
    // here and not to an endless loop.
    for (int i = 0; i < 5000 && os2BlockedWaiters() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_GE(os2BlockedWaiters(), n);
}

class Sem : public testing::Test {
  protected:
    void TearDown() override {
        os2UseRealClock();
        os2InjectFault(Os2Fault::CreateMuxWaitSem, NO_ERROR);
    }
};

TEST_F(Sem, PostResetQueryAndTheSecondPost) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), NO_ERROR);
    ULONG count = 99;
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    // The second post reports an error but is still counted, which is why the count below is 2.
    EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    // A wait does not use up the post: the semaphore stays posted, and the reset that follows
    // still hands back 2.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    // After the reset the same wait has nothing to find and gives up at once instead of blocking.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseEventSem(hev), ERROR_INVALID_HANDLE);
}

TEST_F(Sem, CreatedPostedCountsAsPosted) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem("", &hev, 0, 1), NO_ERROR);
    ULONG count = 0;
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    // The initial state of 1 counts as one post, so the next post is already a second one.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
    DosCloseEventSem(hev);
}

TEST_F(Sem, Names) {
    HEV a, b;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\CVNPUP", &a, DC_SEM_SHARED, 1), NO_ERROR);
    // Names are compared without regard to case.
    EXPECT_EQ(DosCreateEventSem("\\sem32\\cvnpup", &b, DC_SEM_SHARED, 1), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(DosCreateEventSem("CVNPUP", &b, 0, 0), ERROR_INVALID_NAME);
    // The prefix alone is not a name; something has to follow it.
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\", &b, 0, 0), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateEventSem(nullptr, &b, 0x10, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCloseEventSem(a), NO_ERROR);
    // The name is free again once closed.
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\CVNPUP", &a, 0, 0), NO_ERROR);
    DosCloseEventSem(a);
}

TEST_F(Sem, MuxWaitAnswersThePostedMembersUserValue) {
    HEV sems[4];
    Os2SemRecord rec[4];
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(DosCreateEventSem(nullptr, &sems[i], DC_SEM_SHARED, 0), NO_ERROR);
        // User values run from 0xF01 to 0xF04 by index, so the answer tells which member was
        // posted: sems[1] gives 0xF02.
        rec[i] = {sems[i], 0xF01u + i};
    }
    HMUX mux;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 4, rec, DC_SEM_SHARED | DCMW_WAIT_ANY), NO_ERROR);
    ULONG user = 0;
    EXPECT_EQ(DosWaitMuxWaitSem(mux, SEM_IMMEDIATE_RETURN, &user), ERROR_TIMEOUT);
    ASSERT_EQ(DosPostEventSem(sems[1]), NO_ERROR);
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 5, &user), NO_ERROR);
    EXPECT_EQ(user, 0xF02u);
    // With two posted the first in record order answers.
    ASSERT_EQ(DosPostEventSem(sems[3]), NO_ERROR);
    ASSERT_EQ(DosPostEventSem(sems[0]), NO_ERROR);
    // sems[1] is still posted as well, since waiting did not clear it. Member 3 was posted before
    // member 0, yet 0xF01 comes back, so place in the record array decides and not the order of
    // posting.
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 5, &user), NO_ERROR);
    EXPECT_EQ(user, 0xF01u);
    // A member cannot be closed under its MuxWait.
    EXPECT_EQ(DosCloseEventSem(sems[2]), ERROR_SEM_BUSY);
    // The MuxWait has to go first; after that its members can be closed.
    EXPECT_EQ(DosCloseMuxWaitSem(mux), NO_ERROR);
    for (HEV h : sems)
        EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

TEST_F(Sem, MuxWaitCreationRefusals) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
    Os2SemRecord rec[] = {{hev, 1}};
    Os2SemRecord bad[] = {{hev + 1000, 1}};
    HMUX mux;
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, bad, DCMW_WAIT_ANY), ERROR_INVALID_HANDLE);
    // The flags do not say DCMW_WAIT_ANY, so creation is refused although the record is valid.
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, rec, DC_SEM_SHARED), ERROR_INVALID_PARAMETER);
    os2InjectFault(Os2Fault::CreateMuxWaitSem, ERROR_NOT_ENOUGH_MEMORY);
    // The same arguments succeed once the fault is cleared, so the refusal here comes from the
    // injection alone.
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, rec, 3), ERROR_NOT_ENOUGH_MEMORY);
    os2InjectFault(Os2Fault::CreateMuxWaitSem, NO_ERROR);
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, rec, 3), NO_ERROR);
    DosCloseMuxWaitSem(mux);
    DosCloseEventSem(hev);
}

TEST_F(Sem, PostWakesAWaiterOnAnotherThread) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), NO_ERROR);
    APIRET rc = 1;
    std::thread waiter([&] { rc = DosWaitEventSem(hev, SEM_INDEFINITE_WAIT); });
    // The refused close below depends on the waiter being blocked already. Without this the close
    // could succeed first and take the semaphore away from the waiter.
    AwaitBlocked(1);
    EXPECT_EQ(DosCloseEventSem(hev), ERROR_SEM_BUSY);
    DosPostEventSem(hev);
    waiter.join();
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(Sem, WaitsTimeOutExactlyOnTheVirtualClock) {
    os2UseVirtualClock(1000);
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
    std::atomic<bool> done{false};
    // Starts as 0, which is not ERROR_TIMEOUT, so the final check proves that the wait itself gave
    // the result.
    APIRET rc = 0;
    std::thread waiter([&] {
        rc = DosWaitEventSem(hev, 100);
        done = true;
    });
    AwaitBlocked(1);
    // The wait began at 1000 and is due at 1100, so 99 stops one millisecond short, at 1099.
    os2AdvanceClock(99);
    // A real pause, giving a waiter that woke too early the time to set done.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done);
    EXPECT_EQ(Millis(), 1099u);
    os2AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(rc, ERROR_TIMEOUT);
    EXPECT_EQ(Millis(), 1100u);
    DosCloseEventSem(hev);
}

TEST_F(Sem, VirtualSleepAndMuxWaitWaitForTheClock) {
    os2UseVirtualClock(0);
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
    Os2SemRecord rec[] = {{hev, 7}};
    HMUX mux;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, rec, DCMW_WAIT_ANY), NO_ERROR);
    std::atomic<int> stage{0};
    APIRET rc = 0;
    // The sleep runs from 0 to 50 and the MuxWait from 50 to 55, so the clock has to be moved in
    // two stages.
    std::thread t([&] {
        DosSleep(50);
        stage = 1;
        ULONG user;
        rc = DosWaitMuxWaitSem(mux, 5, &user);
        stage = 2;
    });
    AwaitBlocked(1);
    os2AdvanceClock(49);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage, 0);
    os2AdvanceClock(1);
    // Stage 1 shows that the sleep is over. Without this check AwaitBlocked could count the thread
    // while still in its sleep, and the advance by 5 would be spent before the MuxWait began,
    // leaving its deadline at 60 and the join stuck.
    for (int i = 0; i < 5000 && stage < 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AwaitBlocked(1);
    os2AdvanceClock(5);
    t.join();
    EXPECT_EQ(rc, ERROR_TIMEOUT);
    EXPECT_EQ(Millis(), 55u);
    DosCloseMuxWaitSem(mux);
    DosCloseEventSem(hev);
}

TEST_F(Sem, AutoAdvanceRunsStraightThroughTimeOuts) {
    // With true the clock moves itself forward to each deadline, so no second thread is needed.
    // The start is 16 below 2^32, so a wait of 250 ends past the wrap, at 234.
    os2UseVirtualClock(0xFFFFFFF0u, true);
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, 250), ERROR_TIMEOUT);
    // The millisecond counter wraps at 2^32.
    EXPECT_EQ(Millis(), 250u - 16u);
    DosSleep(40);
    // The sleep adds 40 to 234, giving 274.
    EXPECT_EQ(Millis(), 290u - 16u);
    DosCloseEventSem(hev);
}

TEST_F(Sem, RealClockTimeOutTakesItsTime) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosWaitEventSem(hev, 30), ERROR_TIMEOUT);
    // Allows one millisecond for rounding. There is no upper bound, so a slow machine does not
    // fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
    DosCloseEventSem(hev);
}

} // namespace
