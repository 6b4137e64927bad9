// Console switches and popups on the simulated console, with the threads
// the console's open starts and the stand-in's virtual clock: the request
// handshake and its time limit, a start that waits for the screen, the
// acknowledgements, the recovery after a popup and its time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/os2/os2.h"
#include "hw/corvane/os2/os2console.h"
#include "hw/corvane/os2/os2diag.h"
#include "hw/corvane/os2/os2select.h"
#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"
#include "support/eventually.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

std::vector<int> exits;
std::vector<ULONG> sleeps;
std::string enterLeave;

int Calls(ConsoleCall call) {
    return consoleQueryState().calls[static_cast<int>(call)];
}

// A later generation's start, on a thread of its own; done once it is
// through.
std::atomic<bool> startDone{false};
void StartGeneration() {
    startDone = false;
    std::thread([] {
        os2ServerVideoAccess();
        startDone = true;
    }).detach();
}

class Switching : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(root), nullptr);
        setenv("X11ROOT", root, 1);
        diag_checks = 1;
        consoleReset();
        os2UseVirtualClock(0);
        os2TakeRecords();
        exits.clear();
        sleeps.clear();
        enterLeave.clear();
        os2ExitHook = [](int status) { exits.push_back(status); };
        os2InstallDisplayProcs(
            {.cvnEnterLeaveVTAll = [](Bool enter) { enterLeave += enter ? 'E' : 'L'; }});
        cvnInfo.consoleHandle = -1;
        cvnInfo.vtRequestsPending = FALSE;
        cvnVerbose = 1;
        cvnVTSema = TRUE;
        serverGeneration = 1;
    }
    void TearDown() override {
        os2SleepObserver = nullptr;
        cvnCloseConsole();
        consoleReset();
        os2UseRealClock();
        os2ExitHook = nullptr;
        os2InstallDisplayProcs({});
        serverGeneration = 1;
        dispatchException = 0;
        isItTimeToYield = false;
        rmdir(root);
    }
    // The first generation's open starts the threads; once the switch
    // thread has taken the redraw of the start, the console is quiet.
    void Open() {
        CaptureStderr();
        cvnOpenConsole();
        GetCapturedStderr();
        ASSERT_TRUE(Eventually([] {
            return Calls(ConsoleCall::VioSavRedrawWait) == 1 && consoleQueryState().switches == 0;
        }));
        ASSERT_TRUE(consoleAdvanceClock(0));
        os2TakeRecords();
        base = os2SwitchCounts();
    }
    // The server's side, as the display layer does it when asked.
    void Answer(int (*ack)()) {
        ASSERT_TRUE(Eventually([] { return cvnVTSwitchPending() == 1; }));
        os2SleepObserver = [](ULONG ms) { sleeps.push_back(ms); };
        EXPECT_EQ(ack(), 1);
        os2SleepObserver = nullptr;
        EXPECT_EQ(cvnVTSwitchPending(), 0);
    }
    // A flag rises before the thread that raised it starts its timed wait:
    // the clock moves only once the wait is in place, or the time spent
    // before it starts would not count.
    void WaitInPlace(ULONG timeout) {
        ASSERT_TRUE(Eventually([&] { return os2TimedWaiters(timeout) == 1; }));
    }
    int Requests() { return os2SwitchCounts().requests - base.requests; }
    int Answered() { return os2SwitchCounts().answered - base.answered; }
    char root[32] = "/tmp/console-vt-XXXXXX";
    Os2SwitchCounts base{};
};

TEST_F(Switching, AwayAndBackAreTwoAnsweredRequests) {
    Open();
    CaptureStderr();
    ASSERT_TRUE(consoleSwitchAway());
    Answer(cvnVTSwitchAway);
    ASSERT_TRUE(Eventually([&] { return Answered() == 1; }));
    EXPECT_EQ(sleeps, std::vector<ULONG>{30});
    EXPECT_TRUE(os2SwitchCounts().switchedAway);
    EXPECT_FALSE(consoleQueryState().popupsSuppressed);
    ASSERT_TRUE(consoleSwitchBack());
    Answer(cvnVTSwitchTo);
    ASSERT_TRUE(Eventually([&] { return Answered() == 2; }));
    EXPECT_EQ(Requests(), 2);
    EXPECT_FALSE(os2SwitchCounts().switchedAway);
    EXPECT_TRUE(consoleQueryState().popupsSuppressed);
    ASSERT_TRUE(consoleAdvanceClock(0));
    EXPECT_EQ(GetCapturedStderr().find("abnormal"), std::string::npos);

    // The main thread is time-critical only while a request is pending;
    // popups are allowed while away.
    Os2Records records = os2TakeRecords();
    ASSERT_EQ(records.priorities.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(records.priorities[i].priorityClass, i % 2 ? PRTYC_REGULAR : PRTYC_TIMECRITICAL);
        EXPECT_EQ(records.priorities[i].id, 1u);
    }
    ASSERT_EQ(records.popups.size(), 2u);
    EXPECT_EQ(records.popups[0].flag, 0u);
    EXPECT_EQ(records.popups[1].flag, 1u);
    EXPECT_EQ(records.popups[1].drive, static_cast<ULONG>('c'));
    EXPECT_TRUE(exits.empty());
}

// A switch back the server did not ask for, or one it was not told of, is
// only logged.
TEST_F(Switching, SwitchesOutOfStepAreLoggedAsAbnormal) {
    Open();
    CaptureStderr();
    ASSERT_TRUE(consoleSwitchAway());
    Answer(cvnVTSwitchTo); // answered without giving the screen away
    ASSERT_TRUE(Eventually([&] { return Answered() == 1; }));
    ASSERT_TRUE(consoleSwitchBack());
    Answer(cvnVTSwitchTo);
    ASSERT_TRUE(Eventually([&] { return Answered() == 2; }));
    ASSERT_TRUE(consoleAdvanceClock(0));
    // The keyboard thread's start lines may fall in between.
    std::string log = GetCapturedStderr();
    std::size_t away = log.find("cvn-OS/2: abnormal switching away from server!\n");
    ASSERT_NE(away, std::string::npos) << log;
    EXPECT_NE(log.find("cvn-OS/2: abnormal switching back to server detected\n", away),
              std::string::npos)
        << log;
}

TEST_F(Switching, AnUnansweredRequestEndsTheProcessAtThe26thWait) {
    Open();
    VIOMODEINFO fifty = consoleTextMode();
    fifty.rows = 50;
    ASSERT_EQ(VioSetMode(&fifty, 0), NO_ERROR);
    ASSERT_TRUE(consoleSwitchAway());
    ASSERT_TRUE(Eventually([] { return cvnVTSwitchPending() == 1; }));
    // Refused, as with direct graphics on: the flag goes, the answer never comes.
    cvnInfo.vtRequestsPending = FALSE;
    WaitInPlace(1000);
    CaptureStderr();
    for (int i = 0; i < 25; i++)
        ASSERT_TRUE(consoleAdvanceClock(1000));
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(GetCapturedStderr().find("timeout"), std::string::npos);
    EXPECT_NE(consoleQueryState().keyboard, -1);
    CaptureStderr();
    ASSERT_TRUE(consoleAdvanceClock(1000));
    ASSERT_TRUE(Eventually([] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<int>{1});
    // The console was given back first.
    ConsoleState s = consoleQueryState();
    EXPECT_EQ(s.keyboard, -1);
    EXPECT_EQ(s.mode.rows, 25);
    ASSERT_TRUE(consoleAdvanceClock(0));
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("cvn-OS/2: Server timeout on VT switch request. Server was killed\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Answered(), 0);
}

// A later generation's start waits for the screen: a request raised while
// it waits is let go after a time-out, and the redraw that brings the screen
// back raises none.
TEST_F(Switching, AStartWaitingForTheScreenTakesNoRequests) {
    Open();
    ASSERT_TRUE(consoleSwitchAway());
    ASSERT_TRUE(Eventually([] { return cvnVTSwitchPending() == 1; }));
    serverGeneration = 2;
    StartGeneration();
    ASSERT_TRUE(Eventually([] { return os2SwitchCounts().waitingForAccess == TRUE; }));
    WaitInPlace(1000);
    ASSERT_TRUE(consoleAdvanceClock(1000));
    EXPECT_TRUE(Eventually([&] { return Answered() == 1; }));
    EXPECT_EQ(cvnVTSwitchPending(), 0);
    ASSERT_TRUE(consoleSwitchBack());
    ASSERT_TRUE(Eventually([] { return startDone.load(); }));
    EXPECT_FALSE(os2SwitchCounts().waitingForAccess);
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(cvnVTSwitchPending(), 0);
    EXPECT_TRUE(exits.empty());
}

// Away and answered, then a reset: the start waits until the user is back,
// and popups are suppressed again as a switch back would have done.
TEST_F(Switching, AStartAfterASwitchAwaySuppressesPopupsAgain) {
    Open();
    ASSERT_TRUE(consoleSwitchAway());
    Answer(cvnVTSwitchAway);
    ASSERT_TRUE(Eventually([&] { return Answered() == 1; }));
    serverGeneration = 2;
    StartGeneration();
    ASSERT_TRUE(Eventually([] { return os2SwitchCounts().waitingForAccess == TRUE; }));
    EXPECT_FALSE(consoleQueryState().popupsSuppressed);
    ASSERT_TRUE(consoleSwitchBack());
    ASSERT_TRUE(Eventually([] { return startDone.load(); }));
    EXPECT_EQ(Requests(), 1);
    EXPECT_FALSE(os2SwitchCounts().switchedAway);
    EXPECT_TRUE(consoleQueryState().popupsSuppressed);
}

TEST_F(Switching, TheFirstStartWaitsUntilItsSessionIsInFront) {
    struct Case {
        bool away;
        std::vector<ULONG> sleeps;
        int locks;
    } cases[] = {{false, {}, 1}, {true, {1000, 1000, 1000}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.away);
        consoleReset();
        sleeps.clear();
        if (c.away) {
            ASSERT_TRUE(consoleSwitchAway());
        }
        // The user comes back during the second sleep.
        os2SleepObserver = [](ULONG ms) {
            sleeps.push_back(ms);
            if (sleeps.size() == 2) consoleSwitchBack();
        };
        os2ServerVideoAccess();
        os2SleepObserver = nullptr;
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(Calls(ConsoleCall::VioScrLock), c.locks);
        EXPECT_EQ(Calls(ConsoleCall::VioScrUnLock), 1);
        EXPECT_FALSE(consoleQueryState().screenLocked);
    }
}

TEST_F(Switching, APopupIsRecoveredOnlyOnAnOwnedDisplay) {
    Open();
    for (Bool owned : {TRUE, FALSE}) {
        SCOPED_TRACE(owned);
        enterLeave.clear();
        cvnVTSema = owned;
        const int recovered = os2SwitchCounts().recoveries;
        os2RecoverFromPopup(); // nothing pending: nothing done
        EXPECT_EQ(os2SwitchCounts().recoveries, recovered);
        consolePopup();
        ASSERT_TRUE(Eventually([] { return os2PopupErrorPending == TRUE; }));
        os2RecoverFromPopup();
        EXPECT_FALSE(os2PopupErrorPending);
        EXPECT_EQ(os2SwitchCounts().recoveries, recovered + 1);
        EXPECT_EQ(enterLeave, owned ? "LE" : "");
    }
    // Recovered in time: no termination asked for.
    ASSERT_TRUE(consoleAdvanceClock(20000));
    EXPECT_EQ(dispatchException & DispatchTerminate, 0);
}

TEST_F(Switching, APopupNotRecoveredIn20SecondsTerminatesTheServer) {
    Open();
    consolePopup();
    ASSERT_TRUE(Eventually([] { return os2PopupErrorPending == TRUE; }));
    WaitInPlace(20000);
    ASSERT_TRUE(consoleAdvanceClock(19999));
    EXPECT_EQ(dispatchException & DispatchTerminate, 0);
    ASSERT_TRUE(consoleAdvanceClock(1));
    EXPECT_TRUE(Eventually([] { return (dispatchException & DispatchTerminate) != 0; }));
    EXPECT_TRUE(exits.empty());
}

// A key the monitor queued before the call ends it at once: on the clock
// that stands still, a wait would never end by itself.
TEST_F(Switching, AKeyQueuedBeforeTheSelectEndsItAtOnce) {
    Open();
    struct timeval zero {
        0, 0
    };
    // The first call's set-up drains the queues: it is not the one tested.
    EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &zero), 0);
    ASSERT_TRUE(Eventually([] { return consoleQueryState().monitor; }));
    consoleKey(30, true, false);
    ASSERT_TRUE(Eventually([] { return os2KbdQueueQuery() == 0; }));
    const ULONG start = os2_get_sys_millis();
    std::atomic<int> result{-2};
    std::thread caller([&] {
        struct timeval wait {
            30, 0
        };
        result = os2PseudoSelect(0, nullptr, nullptr, nullptr, &wait);
    });
    const bool ended = Eventually([&] { return result != -2; });
    if (!ended) os2AdvanceClock(60000);
    caller.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(os2_get_sys_millis(), start);
    cvnKbdEvents();
}

// The select's wait ends for a popup, which it recovers from itself, and
// for a switch request, which it leaves to the display layer.
TEST_F(Switching, PopupsAndRequestsEndTheSelectsWait) {
    Open();
    struct timeval wait {
        30, 0
    };
    const auto start = std::chrono::steady_clock::now();
    consolePopup();
    EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &wait), 0);
    // The flag may come after the wait began: the wake pipe ends it then.
    if (enterLeave.empty()) {
        EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &wait), 0);
    }
    EXPECT_EQ(enterLeave, "LE");
    EXPECT_FALSE(os2PopupErrorPending);
    ASSERT_TRUE(consoleSwitchAway());
    EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &wait), 0);
    if (!cvnVTSwitchPending()) {
        EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &wait), 0);
    }
    EXPECT_EQ(cvnVTSwitchPending(), 1);
    EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &wait), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    Answer(cvnVTSwitchAway);
}

} // namespace
