// The console's sessions: save, redraw and popup notifications and their
// waits, the screen lock, input while another session is in front, the
// switch and clock commands of the control socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"
#include "support/eventually.h"

namespace {

// These tests may leave the virtual clock running, so the real one is put back after each, along
// with the console.
class Session : public ::testing::Test {
  protected:
    void SetUp() override { consoleReset(); }
    void TearDown() override {
        consoleReset();
        os2UseRealClock();
    }
};

// Takes the next announcement, and blocks if there is none. The start value is none of the
// notifications, so a call that stores nothing is noticed.
USHORT NextSwitch(USHORT kind = VSRWI_SAVEANDREDRAW) {
    USHORT notify = 0xFFFF;
    EXPECT_EQ(VioSavRedrawWait(kind, &notify, 0), NO_ERROR);
    return notify;
}

TEST_F(Session, TheStartIsARedrawThenEachSwitchIsAnnouncedOnce) {
    EXPECT_EQ(NextSwitch(), VSRWN_REDRAW);
    // Refused switches change nothing and announce nothing; otherwise the reads below would be out
    // of step.
    EXPECT_FALSE(consoleSwitchBack());
    ASSERT_TRUE(consoleSwitchAway());
    EXPECT_FALSE(consoleSwitchAway());
    EXPECT_FALSE(consoleQueryState().inFront);
    EXPECT_EQ(NextSwitch(), VSRWN_SAVE);
    ASSERT_TRUE(consoleSwitchBack());
    EXPECT_TRUE(consoleQueryState().inFront);
    EXPECT_EQ(NextSwitch(), VSRWN_REDRAW);
    // Counts the announcements not yet collected, and all have been read.
    EXPECT_EQ(consoleQueryState().switches, 0);

    // The redraw kind hears only the returns.
    ASSERT_TRUE(consoleSwitchAway());
    ASSERT_TRUE(consoleSwitchBack());
    // Two switches are pending. This kind passes over the save and returns the redraw.
    EXPECT_EQ(NextSwitch(VSRWI_REDRAW), VSRWN_REDRAW);

    USHORT notify;
    // The arguments are checked before the wait; with no redraw pending, the call would otherwise
    // block.
    EXPECT_EQ(VioSavRedrawWait(2, &notify, 0), ERROR_VIO_INVALID_PARMS);
    EXPECT_EQ(VioSavRedrawWait(VSRWI_REDRAW, nullptr, 0), ERROR_VIO_INVALID_PARMS);
    EXPECT_EQ(VioSavRedrawWait(VSRWI_REDRAW, &notify, 1), ERROR_VIO_INVALID_HANDLE);
    EXPECT_EQ(VioModeWait(1, &notify, 0), ERROR_VIO_INVALID_PARMS);
}

// The waits block on the stand-in's semaphores, so tests see them among its
// waiters; one begun before a reset belongs to a session that is gone.
TEST_F(Session, APopupWaitBlocksUntilAPopupAndNotAcrossAReset) {
    // Threads of other tests may still be blocked, so the count is compared with this one and not
    // with zero.
    const int waiting = os2BlockedWaiters();
    std::atomic<int> heard{0};
    // A value that is no notification until the first popup has been heard.
    std::atomic<USHORT> notify{0xFFFF};
    std::thread([&heard, &notify] {
        for (;;) {
            USHORT n = 0xFFFF;
            if (VioModeWait(VMWR_POPUP, &n, 0) != NO_ERROR) return;
            notify = n;
            heard++;
        }
    }).detach();
    ASSERT_TRUE(Eventually([&] { return os2BlockedWaiters() > waiting; }));
    EXPECT_EQ(heard, 0);
    consolePopup();
    ASSERT_TRUE(Eventually([&] { return heard == 1; }));
    EXPECT_EQ(notify, VMWN_POPUP);
    // The thread must be waiting again before the reset. A wait begun after it would belong to the
    // new session and hear the second popup.
    ASSERT_TRUE(Eventually([&] { return os2BlockedWaiters() > waiting; }));
    consoleReset();
    consolePopup();
    // Time for a thread woken by mistake to be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(heard, 1);
    // The reset cleared the count, so only the second popup is in it.
    EXPECT_EQ(consoleQueryState().popups, 1);
}

TEST_F(Session, TheScreenLocksOnlyInFrontAndOnce) {
    UCHAR status = 0xFF;
    ASSERT_EQ(VioScrLock(LOCKIO_NOWAIT, &status, 0), NO_ERROR);
    EXPECT_EQ(status, LOCK_SUCCESS);
    EXPECT_TRUE(consoleQueryState().screenLocked);
    // A lock already held is no error of the call: it returns NO_ERROR and puts the refusal in
    // status, so both must be checked.
    ASSERT_EQ(VioScrLock(LOCKIO_NOWAIT, &status, 0), NO_ERROR);
    EXPECT_EQ(status, LOCK_FAIL);
    EXPECT_EQ(VioScrUnLock(0), NO_ERROR);
    EXPECT_EQ(VioScrUnLock(0), ERROR_VIO_UNLOCK);
    ASSERT_TRUE(consoleSwitchAway());
    // The lock is free by now, so it is being away that makes this fail.
    ASSERT_EQ(VioScrLock(LOCKIO_NOWAIT, &status, 0), NO_ERROR);
    EXPECT_EQ(status, LOCK_FAIL);
    EXPECT_FALSE(consoleQueryState().screenLocked);
    EXPECT_EQ(VioScrLock(1, &status, 0), ERROR_VIO_INVALID_PARMS);
    EXPECT_EQ(VioScrLock(LOCKIO_NOWAIT, nullptr, 0), ERROR_VIO_INVALID_PARMS);
    EXPECT_EQ(VioScrLock(LOCKIO_NOWAIT, &status, 1), ERROR_VIO_INVALID_HANDLE);
    EXPECT_EQ(VioScrUnLock(1), ERROR_VIO_INVALID_HANDLE);
}

TEST_F(Session, WhileAwayKeysGoToTheOtherSession) {
    consoleKey(30, true, false);
    EXPECT_EQ(consoleQueryState().passed, 1);
    ASSERT_TRUE(consoleSwitchAway());
    consoleKey(30, false, false);
    // The key went to the other session, so the count stays at 1 until the switch back.
    EXPECT_EQ(consoleQueryState().passed, 1);
    ASSERT_TRUE(consoleSwitchBack());
    consoleKey(30, false, false);
    EXPECT_EQ(consoleQueryState().passed, 2);
}

// Each advance is seen by every thread it wakes before it returns: a thread
// sleeping a second at a time counts one sleep per second advanced.
TEST_F(Session, AnAdvanceReturnsOnceItsWaitsHaveRunOut) {
    // The real clock can't be advanced.
    EXPECT_FALSE(consoleAdvanceClock(1000));
    ASSERT_TRUE(consoleApplyProfile("clock=virtual"));
    EXPECT_TRUE(os2ClockIsVirtual());
    EXPECT_FALSE(consoleApplyProfile("clock=fast"));
    const int waiting = os2BlockedWaiters();
    // Static because the detached thread loops for ever and outlives the test.
    static std::atomic<int> ticks{0};
    ticks = 0;
    std::thread([] {
        for (;;) {
            DosSleep(1000);
            ticks++;
        }
    }).detach();
    // The first sleep must have begun before the clock moves, or its second would start too late
    // to be counted.
    ASSERT_TRUE(Eventually([&] { return os2BlockedWaiters() > waiting; }));
    struct Step {
        unsigned long ms;
        int ticks;
    } steps[] = {{1000, 1}, {1000, 2}, {999, 2}, {1, 3}, {1000, 4}};
    for (const Step& step : steps) {
        ASSERT_TRUE(consoleAdvanceClock(step.ms));
        // Compared directly, without waiting for the thread, since that is what the advance
        // promises.
        EXPECT_EQ(ticks, step.ticks);
    }
    ULONG now = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now), NO_ERROR);
    // The steps add up: 1000 + 1000 + 999 + 1 + 1000.
    EXPECT_EQ(now, 4000u);
}

TEST_F(Session, TheControlCommandsSwitchPopUpAndAdvance) {
    // The order matters, because each switch answers according to where the one before left the
    // session. A doubled blank between the words makes no difference.
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"switch away", "ok\n"},
        {"switch  away", "error the server's session is away\n"},
        {"switch back", "ok\n"},
        {"switch back", "error the server's session is in front\n"},
        {"switch", "error use: switch away|back\n"},
        {"switch away now", "error use: switch away|back\n"},
        {"popup", "ok\n"},
        {"advance 10", "error the clock is real\n"},
        {"advance", "error use: advance MS\n"},
        {"advance -1", "error use: advance MS\n"},
        {"advance 3600001", "error use: advance MS\n"},
        {"advance ten", "error use: advance MS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(consoleCommand(c.command), c.answer);
    }
    // Only the popup command raised one; none of the refused lines did.
    EXPECT_EQ(consoleQueryState().popups, 1);
    // The advance refused above is accepted once the clock is virtual, and 25 ms are counted from
    // 0.
    os2UseVirtualClock(0);
    EXPECT_EQ(consoleCommand("advance 25"), "ok\n");
    ULONG now = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now), NO_ERROR);
    EXPECT_EQ(now, 25u);
    ASSERT_TRUE(consoleSwitchAway());
    const std::string line = consoleCommand("state");
    EXPECT_NE(line.find(" session=other screenlock=free "), std::string::npos) << line;
    // The switches were made without anyone waiting for them, so both waits are listed with no
    // calls.
    EXPECT_NE(line.find(" VioSavRedrawWait=0 VioModeWait=0 "), std::string::npos) << line;
}

} // namespace
