// The wait loop on the test clock: time-outs from timers, the screen saver
// and power saving; saver activation and cycling; power levels; timers and
// work procedures run by the wait.
#include <vector>

#include "conn_fixture.h"
#include "core/window/screensaver.h"

namespace conntest {
namespace {

class WaitTest : public ConnFixture {
  protected:
    void SetUp() override {
        ConnFixture::SetUp();
        capMs_ = 0; // never really wait
        saved_ = {ScreenSaverTime, ScreenSaverInterval, timeTilFrob, DPMSEnabled,
                  DPMSStandbyTime, DPMSSuspendTime,     DPMSOffTime, DPMSPowerLevel};
        ScreenSaverTime = 0;
        DPMSEnabled = FALSE;
        timeTilFrob = 0;
        DPMSPowerLevel = 0;
        lastDeviceEventTime = TimeStamp{0, fakeNow};
    }
    void TearDown() override {
        ScreenSaverTime = saved_.saver;
        ScreenSaverInterval = saved_.interval;
        timeTilFrob = saved_.tilFrob;
        DPMSEnabled = saved_.dpms;
        DPMSStandbyTime = saved_.standby;
        DPMSSuspendTime = saved_.suspend;
        DPMSOffTime = saved_.off;
        DPMSPowerLevel = saved_.level;
        ConnFixture::TearDown();
    }
    // One pass; the time-out it chose (ms, -1 for none).
    long PassTimeout() {
        lastTimeoutMs_ = -2;
        EXPECT_TRUE(Wait().empty());
        return lastTimeoutMs_;
    }
    struct {
        CARD32 saver, interval;
        INT32 tilFrob;
        Bool dpms;
        CARD32 standby, suspend, off;
        CARD16 level;
    } saved_{};
};

struct SaverCase {
    const char* name;
    CARD32 saver, interval;
    Bool dpms;
    CARD32 standby, suspend, off;
    CARD16 levelBefore;
    INT32 idle; // ms since the last input event (negative: stamped ahead)
    INT32 tilFrobBefore;
    long timeout; // ms, -1 none
    INT32 tilFrobAfter;
    CARD16 levelAfter;
};

void PrintTo(const SaverCase& c, std::ostream* os) {
    *os << c.name;
}

class SaverDeadline : public WaitTest, public testing::WithParamInterface<SaverCase> {};

TEST_P(SaverDeadline, TimeOutSaverAndPowerLevel) {
    const SaverCase& c = GetParam();
    ScreenSaverTime = c.saver;
    ScreenSaverInterval = c.interval;
    DPMSEnabled = c.dpms;
    DPMSStandbyTime = c.standby;
    DPMSSuspendTime = c.suspend;
    DPMSOffTime = c.off;
    DPMSPowerLevel = c.levelBefore;
    timeTilFrob = c.tilFrobBefore;
    fakeNow = 0x7000000;
    lastDeviceEventTime.milliseconds = fakeNow - static_cast<CARD32>(c.idle);
    EXPECT_EQ(PassTimeout(), c.timeout);
    EXPECT_EQ(timeTilFrob, c.tilFrobAfter);
    EXPECT_EQ(DPMSPowerLevel, c.levelAfter);
}

constexpr CARD32 M10 = 600000; // ten minutes
INSTANTIATE_TEST_SUITE_P(
    Cases, SaverDeadline,
    testing::Values(
        SaverCase{"FreshInput", M10, M10, FALSE, 0, 0, 0, 0, 0, 0, M10, 0, 0},
        SaverCase{"AlmostIdle", M10, M10, FALSE, 0, 0, 0, 0, M10 - 1000, 0, 1000, 0, 0},
        SaverCase{"SaverStarts", M10, M10, FALSE, 0, 0, 0, 0, M10, 0, M10, M10, 0},
        SaverCase{"RunningNotDue", M10, M10, FALSE, 0, 0, 0, 0, M10 + 300000, M10, 300000, M10, 0},
        SaverCase{"PatternChanges", M10, M10, FALSE, 0, 0, 0, 0, 2 * M10, M10, M10, 2 * M10, 0},
        SaverCase{"LateStartRoundsUp", M10, M10, FALSE, 0, 0, 0, 0, M10 + 100, 0, M10 - 100, M10,
                  0},
        SaverCase{"NoIntervalNeverCycles", M10, 0, FALSE, 0, 0, 0, 0, M10, 0, -1, -1, 0},
        SaverCase{"NoIntervalLater", M10, 0, FALSE, 0, 0, 0, 0, 9 * M10, -1, -1, -1, 0},
        SaverCase{"SaverOff", 0, M10, FALSE, 0, 0, 0, 0, 9 * M10, M10, -1, 0, 0},
        SaverCase{"InputStampedAhead", M10, M10, FALSE, 0, 0, 0, 0, -5000, 0, M10, 0, 0},
        SaverCase{"PowerStandbyDeadline", 0, 0, TRUE, 1200000, 1800000, 2400000, 0, 0, 0, 1200000,
                  0, 0},
        SaverCase{"PowerToStandby", 0, 0, TRUE, 1200000, 1800000, 2400000, 0, 1300000, 0, 500000, 0,
                  1},
        SaverCase{"PowerSeveralStages", 0, 0, TRUE, 1200000, 1800000, 2400000, 0, 2500000, 0, -1, 0,
                  3},
        SaverCase{"PowerStageOff", 0, 0, TRUE, 0, 1800000, 0, 0, 1300000, 0, 500000, 0, 0},
        SaverCase{"PowerDisabledIgnoresStages", 0, 0, FALSE, 1200000, 1800000, 2400000, 0, 1300000,
                  0, -1, 0, 0},
        SaverCase{"PowerEarlierThanSaver", M10, M10, TRUE, 300000, 0, 0, 0, 0, 0, 300000, 0, 0},
        SaverCase{"StandbySaverDoesNotCycle", M10, M10, TRUE, 1200000, 1800000, 2400000, 1, 1300000,
                  0, 500000, -1, 1}));

TEST_F(WaitTest, SaverDeadlineAcrossTheClockWrap) {
    ScreenSaverTime = M10;
    lastDeviceEventTime.milliseconds = 0xfffff000u;
    fakeNow = 0x800; // 6144 ms later
    EXPECT_EQ(PassTimeout(), static_cast<long>(M10 - 6144));
}

TEST_F(WaitTest, SaverStartsOnceAndCyclesEveryInterval) {
    ScreenSaverTime = M10;
    ScreenSaverInterval = M10;
    std::vector<INT32> frobs;
    for (int minute = 0; minute <= 35; minute++) {
        fakeNow = lastDeviceEventTime.milliseconds + static_cast<CARD32>(minute) * 60000;
        PassTimeout();
        if (frobs.empty() || frobs.back() != timeTilFrob) frobs.push_back(timeTilFrob);
    }
    // Started at 10 minutes, changed at 20 and 30.
    EXPECT_EQ(frobs, (std::vector<INT32>{0, static_cast<INT32>(M10), static_cast<INT32>(2 * M10),
                                         static_cast<INT32>(3 * M10)}));
}

CARD32 Noop(OsTimerPtr, CARD32, pointer) {
    return 0;
}

TEST_F(WaitTest, EarliestOfTimerAndSaverIsTheTimeOut) {
    ScreenSaverTime = M10;
    OsTimerPtr t = TimerSet(nullptr, 0, 1500, Noop, nullptr);
    EXPECT_EQ(PassTimeout(), 1500);
    TimerSet(t, 0, M10 + 1000, Noop, nullptr);
    EXPECT_EQ(PassTimeout(), static_cast<long>(M10));
    ScreenSaverTime = 0;
    EXPECT_EQ(PassTimeout(), static_cast<long>(M10 + 1000));
    TimerFree(t);
    EXPECT_EQ(PassTimeout(), -1);
}

std::vector<int> fired;
CARD32 Note(OsTimerPtr, CARD32, pointer arg) {
    fired.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
    return 0;
}

TEST_F(WaitTest, ExpiredTimersFireInOrderInsideTheWait) {
    fired.clear();
    OsTimerPtr late = TimerSet(nullptr, 0, 300, Note, reinterpret_cast<pointer>(2));
    OsTimerPtr early = TimerSet(nullptr, 0, 100, Note, reinterpret_cast<pointer>(1));
    OsTimerPtr later = TimerSet(nullptr, 0, 900, Note, reinterpret_cast<pointer>(3));
    fakeNow += 400;
    EXPECT_EQ(PassTimeout(), 500);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    TimerFree(late);
    TimerFree(early);
    TimerFree(later);
}

Bool CountWork(Client*, pointer closure) {
    return ++*static_cast<int*>(closure) >= 2;
}

TEST_F(WaitTest, WorkProceduresRunEveryPassUntilDone) {
    int runs = 0;
    ASSERT_TRUE(QueueWorkProc(CountWork, nullptr, &runs));
    PassTimeout();
    EXPECT_EQ(runs, 1);
    PassTimeout();
    PassTimeout();
    EXPECT_EQ(runs, 2);
}

TEST_F(WaitTest, DeviceInputReturnsThePowerLevelToOn) {
    // A socket: the wait watches sockets and named pipes only.
    int p[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
    AddEnabledDevice(p[0]);
    DPMSPowerLevel = 2;
    ASSERT_EQ(write(p[1], "k", 1), 1);
    EXPECT_TRUE(Wait().empty());
    EXPECT_EQ(DPMSPowerLevel, 0);
    RemoveEnabledDevice(p[0]);
    EXPECT_FALSE(FdMaskIsSet(AllSockets, p[0]));
    close(p[0]);
    close(p[1]);
}

TEST_F(WaitTest, BufferedRequestReturnsAtOnceWithoutHandlers) {
    ASSERT_TRUE(Listen());
    Client* client = nullptr;
    int fd = Connect(&client);
    ASSERT_NE(client, nullptr);
    SendAll(fd, Request(1, 1) + Request(2, 1));
    int sfd = ClientConnectionNumber(client);
    ASSERT_TRUE(WaitReadable(sfd));
    usleep(10000);
    ASSERT_EQ(StandardReadRequestFromClient(client), 4);
    ASSERT_TRUE(FdMaskIsSet(ClientsWithInput, sfd));
    lastTimeoutMs_ = -2;
    EXPECT_EQ(Wait(), std::vector<int>{client->index});
    EXPECT_EQ(lastTimeoutMs_, -2) << "the block handlers ran";
}

} // namespace
} // namespace conntest
