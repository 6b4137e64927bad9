// Timers under a clock the test drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "os/waitfor.h"

namespace {

// The time FakeClock reports, in milliseconds. Setting it directly moves the time without running
// any timer; AdvanceTo does both.
CARD32 fakeNow;
CARD32 FakeClock() {
    return fakeNow;
}

// A timer's argument, saying what its callback should do and noting what happened. The timer holds
// the probe's address, so a probe must stay in place while its timer can still fire.
struct Probe {
    std::string name;
    std::vector<std::string>* log;
    std::vector<CARD32> results; // returned in turn; 0 once used up
    std::vector<CARD32> firedAt;
    OsTimerPtr cancelOther = nullptr;
    bool freeSelf = false;
};

// Logs the call first, then cancels or frees as the probe asks, and returns the next delay. A
// result of 0 leaves the timer idle; any other value arms it again that many milliseconds ahead.
CARD32 Record(OsTimerPtr timer, CARD32 now, pointer arg) {
    auto* p = static_cast<Probe*>(arg);
    p->log->push_back(p->name);
    p->firedAt.push_back(now);
    if (p->cancelOther) TimerCancel(p->cancelOther);
    if (p->freeSelf) {
        // The timer no longer exists after this, so 0 is returned at once and no re-arming is
        // asked for.
        TimerFree(timer);
        return 0;
    }
    if (p->results.empty()) return 0;
    CARD32 r = p->results.front();
    p->results.erase(p->results.begin());
    return r;
}

class TimerTest : public testing::Test {
  protected:
    // Starts with no timers left from earlier tests and with the time at 1000, the base for the
    // numbers in most tests below.
    void SetUp() override {
        TimerInit();
        oldClock = TimerSetClock(FakeClock);
        fakeNow = 1000;
    }
    // The probes are locals of the test body and gone by now, so the timers pointing at them are
    // dropped without firing.
    void TearDown() override {
        TimerInit();
        TimerSetClock(oldClock);
    }
    Probe MakeProbe(const char* name) { return Probe{name, &log, {}, {}}; }
    // Passing null as the timer makes TimerSet create one.
    OsTimerPtr Arm(Probe& p, CARD32 ms, int flags = 0) {
        return TimerSet(nullptr, flags, ms, Record, &p);
    }
    void AdvanceTo(CARD32 t) {
        fakeNow = t;
        TimerCheck();
    }
    std::vector<std::string> log;
    OsClockProc oldClock = nullptr;
};

TEST_F(TimerTest, FireInExpiryOrderNotBefore) {
    Probe a = MakeProbe("a"), b = MakeProbe("b"), c = MakeProbe("c");
    Arm(a, 300);
    Arm(b, 100);
    Arm(c, 200);
    AdvanceTo(1099);
    EXPECT_TRUE(log.empty());
    AdvanceTo(1100);
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    // c was due at 1200 and a at 1300; one check runs both, in order of expiry.
    AdvanceTo(1300);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(a.firedAt, std::vector<CARD32>{1300});
    AdvanceTo(5000);
    EXPECT_EQ(log.size(), 3u); // fired once each
}

TEST_F(TimerTest, EqualExpiryLaterArmedFiresFirst) {
    Probe a = MakeProbe("a"), b = MakeProbe("b");
    Arm(a, 100);
    Arm(b, 100);
    AdvanceTo(1100);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST_F(TimerTest, ResultReArmsRelativeToNow) {
    Probe a = MakeProbe("a");
    a.results = {250, 40};
    Arm(a, 100);
    // 1150 + 250 gives 1400, where counting from the due time would give 1350. Then 1400 + 40
    // gives 1440, and with the results used up the timer stays idle at 9000.
    AdvanceTo(1150); // late by 50: the next expiry counts from now
    AdvanceTo(1399);
    EXPECT_EQ(a.firedAt, std::vector<CARD32>{1150});
    AdvanceTo(1400);
    AdvanceTo(1440);
    AdvanceTo(9000);
    EXPECT_EQ(a.firedAt, (std::vector<CARD32>{1150, 1400, 1440}));
}

TEST_F(TimerTest, AbsoluteExpiry) {
    Probe a = MakeProbe("a");
    Arm(a, 1500, TimerAbsolute);
    AdvanceTo(1499);
    EXPECT_TRUE(log.empty());
    AdvanceTo(1500);
    EXPECT_EQ(a.firedAt, std::vector<CARD32>{1500});
}

TEST_F(TimerTest, PastExpiryFiresInsideTimerSetAndReArms) {
    Probe a = MakeProbe("a");
    a.results = {250};
    // 900 lies before the current 1000, so the callback has run by the time Arm returns, and its
    // result of 250 sets the next expiry to 1250.
    OsTimerPtr t = Arm(a, 900, TimerAbsolute);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(a.firedAt, std::vector<CARD32>{1000});
    AdvanceTo(1249);
    EXPECT_EQ(a.firedAt.size(), 1u);
    AdvanceTo(1250);
    EXPECT_EQ(a.firedAt, (std::vector<CARD32>{1000, 1250}));
}

TEST_F(TimerTest, ForceOldRunsArmedCallbackOnceBeforeReArming) {
    Probe old = MakeProbe("old"), fresh = MakeProbe("new");
    old.results = {999}; // ignored when forced by TimerSet
    OsTimerPtr t = Arm(old, 500);
    // The old callback runs at once and its 999 is dropped; the timer then belongs to fresh and is
    // due at 1100. The check at 3000 would show a leftover expiry at 1999.
    TimerSet(t, TimerForceOld, 100, Record, &fresh);
    EXPECT_EQ(log, (std::vector<std::string>{"old"}));
    AdvanceTo(1100);
    AdvanceTo(3000);
    EXPECT_EQ(log, (std::vector<std::string>{"old", "new"}));
}

TEST_F(TimerTest, ForceOldOnIdleTimerRunsNothing) {
    Probe a = MakeProbe("a");
    // No callback and a time of 0 still yield a timer, one that is not armed.
    OsTimerPtr t = TimerSet(nullptr, 0, 0, nullptr, nullptr); // a new idle timer
    ASSERT_NE(t, nullptr);
    TimerSet(t, TimerForceOld, 50, Record, &a);
    EXPECT_TRUE(log.empty());
    AdvanceTo(1050);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(TimerTest, ZeroTimeDisarms) {
    Probe a = MakeProbe("a");
    OsTimerPtr t = Arm(a, 100);
    EXPECT_EQ(TimerSet(t, 0, 0, Record, &a), t);
    AdvanceTo(2000);
    EXPECT_TRUE(log.empty());
}

TEST_F(TimerTest, CancelAndFree) {
    Probe a = MakeProbe("a"), b = MakeProbe("b");
    OsTimerPtr ta = Arm(a, 100);
    OsTimerPtr tb = Arm(b, 200);
    TimerCancel(ta);
    TimerCancel(ta); // idle already: harmless
    TimerFree(tb);
    TimerFree(nullptr);
    AdvanceTo(5000);
    EXPECT_TRUE(log.empty());
    // A cancelled timer can be armed again.
    TimerSet(ta, 0, 10, Record, &a);
    AdvanceTo(5010);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(TimerTest, CancelInsideCallbackStopsAnExpiredTimer) {
    Probe a = MakeProbe("a"), b = MakeProbe("b");
    Arm(a, 100);
    // Set after a was armed, which works because the timer refers to a itself and reads the field
    // when it fires.
    a.cancelOther = Arm(b, 150);
    AdvanceTo(1200); // both expired; a runs first and cancels b
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST_F(TimerTest, CallbackMayFreeItsOwnTimer) {
    Probe a = MakeProbe("a"), b = MakeProbe("b");
    // Both are due at 1100, so b, armed later, runs first and a then frees itself.
    a.freeSelf = true;
    Arm(a, 100);
    Arm(b, 100);
    AdvanceTo(1100);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(TimerTest, ForceFiresArmedTimerOnly) {
    Probe a = MakeProbe("a");
    OsTimerPtr t = Arm(a, 1000);
    // Forcing runs the callback with the current time, 1000, not the due time of 2000. Its 0
    // leaves the timer idle, so a second force has nothing to run.
    EXPECT_TRUE(TimerForce(t));
    EXPECT_EQ(a.firedAt, std::vector<CARD32>{1000});
    EXPECT_FALSE(TimerForce(t));
    AdvanceTo(5000);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(TimerTest, ClockWrapNeitherFiresEarlyNorMisorders) {
    fakeNow = 0xFFFFFF00u;
    Probe before = MakeProbe("before"), after = MakeProbe("after");
    // Compared as plain numbers, 0x100 would come before 0xFFFFFF80 and look long past, so order
    // and expiry have to be judged by the difference between times.
    Arm(after, 0x200); // expires at 0x100, past the wrap
    Arm(before, 0x80); // expires at 0xFFFFFF80
    AdvanceTo(0xFFFFFFF0u);
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
    AdvanceTo(0x000000FFu);
    EXPECT_EQ(log.size(), 1u);
    AdvanceTo(0x00000100u);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(TimerTest, ReArmAcrossWrap) {
    fakeNow = 0xFFFFFFF0u;
    Probe a = MakeProbe("a");
    // 0xFFFFFFF8 + 0x20 wraps to 0x18, so the timer must stay quiet at 0x17.
    a.results = {0x20};
    Arm(a, 0x8);
    AdvanceTo(0xFFFFFFF8u);
    AdvanceTo(0x00000017u);
    EXPECT_EQ(a.firedAt.size(), 1u);
    AdvanceTo(0x00000018u);
    EXPECT_EQ(a.firedAt, (std::vector<CARD32>{0xFFFFFFF8u, 0x18u}));
}

TEST_F(TimerTest, HugeRelativeDelayDoesNotReadAsPast) {
    Probe a = MakeProbe("a");
    // 1000 + 0xFFFFFFFF wraps to 999, one before now, and would fire at once if it were taken as
    // it stands.
    Arm(a, 0xFFFFFFFFu);
    EXPECT_TRUE(log.empty());
    AdvanceTo(fakeNow + 0x7ffffffeu);
    EXPECT_TRUE(log.empty());
}

TEST_F(TimerTest, NextDelayFiresExpiredAndGivesTimeToFirst) {
    CARD32 delay = 12345;
    EXPECT_FALSE(TimerNextDelay(&delay));
    Probe a = MakeProbe("a"), b = MakeProbe("b"), c = MakeProbe("c");
    Arm(a, 300);
    Arm(b, 100);
    Arm(c, 20);
    // Only the clock moves here, without TimerCheck, so TimerNextDelay itself has to fire c, due
    // at 1020. b is due at 1100, which leaves 50.
    fakeNow = 1050;
    ASSERT_TRUE(TimerNextDelay(&delay));
    EXPECT_EQ(log, (std::vector<std::string>{"c"}));
    EXPECT_EQ(delay, 50u);
    fakeNow = 1300;
    EXPECT_FALSE(TimerNextDelay(&delay));
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(TimerTest, NextDelayAcrossWrap) {
    fakeNow = 0xFFFFFFF0u;
    Probe a = MakeProbe("a");
    Arm(a, 0x30);
    CARD32 delay = 0;
    // The expiry wraps to 0x20, and 0x20 - 0xFFFFFFF0 in 32 unsigned bits is 0x30 again.
    ASSERT_TRUE(TimerNextDelay(&delay));
    EXPECT_EQ(delay, 0x30u);
}

TEST_F(TimerTest, InitFreesArmedTimersWithoutFiring) {
    Probe a = MakeProbe("a"), b = MakeProbe("b");
    Arm(a, 100);
    Arm(b, 200);
    TimerInit(); // the leak checker sees the records go
    AdvanceTo(9000);
    EXPECT_TRUE(log.empty());
}

TEST(TimerClock, DefaultClockRestoredByNull) {
    // TimerSetClock returns the clock it replaces, so each call here reveals what the one before
    // it installed.
    OsClockProc old = TimerSetClock(FakeClock);
    EXPECT_EQ(TimerSetClock(nullptr), FakeClock);
    EXPECT_EQ(TimerSetClock(old), &GetTimeInMillis); // null installed the default
}

} // namespace
