// Opening and closing the console on the simulated one: the steps' order and
// messages, what is fatal and what only logged, the keyboard types, the
// handle limit, later generations, and the OS/2 option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/os2/os2console.h"
#include "hw/corvane/os2/os2diag.h"
#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// This counter and the exit list are at file level because the hooks that fill them are lambdas
// without captures. SetUp clears both.
int configReads = 0;
std::vector<int> exits;

int Calls(ConsoleCall call) {
    return consoleQueryState().calls[static_cast<int>(call)];
}

// Each test starts with a reset console, a fresh root directory and first-generation settings.
// Open runs the code under test, and the tests then read the console's state, the recorded system
// calls and the captured log.
class ConsoleOpen : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's inside root itself, so root has to be a writable array.
        ASSERT_NE(mkdtemp(root), nullptr);
        setenv("X11ROOT", root, 1);
        diag_checks = 1; // the installation checks have their own tests
        consoleReset();
        os2SetHandleLimit(0);
        // Taking the records also empties them, which drops anything left by an earlier test.
        os2TakeRecords();
        configReads = 0;
        exits.clear();
        os2InstallDisplayProcs({.cvnConfig = [](int) { configReads++; }});
        // Records the status instead of ending the process, so a missing root can be tested
        // without a child process.
        os2ExitHook = [](int status) { exits.push_back(status); };
        cvnInfo.consoleHandle = -1;
        cvnInfo.kbdType = 0;
        cvnVerbose = 1;
        // The console is opened in the first generation only; with a higher number Open would do
        // nothing.
        serverGeneration = 1;
    }
    void TearDown() override {
        // A test may already have closed the console, so closing it a second time has to be
        // harmless.
        cvnCloseConsole();
        os2ExitHook = nullptr;
        os2InstallDisplayProcs({});
        os2SetHandleLimit(0);
        consoleReset();
        // rmdir removes only an empty directory. The process may still be standing in it after an
        // open, which does not disturb the next test because its template is an absolute path.
        rmdir(root);
    }
    std::string Open() {
        CaptureStderr();
        cvnOpenConsole();
        return GetCapturedStderr();
    }
    char root[32] = "/tmp/console-root-XXXXXX";
};

TEST_F(ConsoleOpen, WithoutX11RootNothingIsOpened) {
    unsetenv("X11ROOT");
    // The thread count keeps running across tests, so only the difference from this value means
    // anything.
    const int threads = os2ThreadsStarted();
    EXPECT_EQ(Open(), "The environment variable X11ROOT is not set! The xserver is aborting.\n");
    EXPECT_EQ(exits, std::vector<int>{1});
    ConsoleState s = consoleQueryState();
    for (int n : s.calls)
        EXPECT_EQ(n, 0);
    EXPECT_EQ(s.threads, threads);
    EXPECT_EQ(configReads, 0);
    EXPECT_EQ(cvnInfo.consoleHandle, -1);
}

TEST_F(ConsoleOpen, FirstGenerationOpensInOrderAndTheLastGivesBack) {
    const int threads = os2ThreadsStarted();
    // The monitor thread's own progress lines come when it runs.
    const std::string log = std::regex_replace(
        Open(),
        std::regex("cvn-OS/2: (Opened kbd monitor|Kbd monitor registered|Kbd Queue "
                   "created), rc=[0-9]+\n"),
        "");
    const std::regex expected("cvn-OS/2: Console opened\n"
                              "cvn-OS/2: Keyboard opened\n"
                              "cvn-OS/2: Started Vio thread, Tid=([0-9]+)\n"
                              "cvn-OS/2: Started hard error Vio mode monitor thread, Tid=([0-9]+)\n"
                              "cvn-OS/2: Started Kbd monitor thread, Tid=([0-9]+)\n"
                              "cvn-OS/2: Started Kbd bit-bucket thread, Tid=([0-9]+)\n");
    // The groups hold thread ids in the order Vio, hard error, keyboard monitor, bit bucket. The
    // match points into log, so log must outlive it.
    std::smatch m;
    // The whole text has to match, so an extra or misplaced message fails too.
    ASSERT_TRUE(std::regex_match(log, m, expected)) << log;
    char cwd[64];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_STREQ(cwd, root);

    // The three notify and monitor threads, not the bit bucket, are raised.
    Os2Records records = os2TakeRecords();
    ASSERT_EQ(records.priorities.size(), 3u);
    // m[0] is the entire match, so record i belongs to group i + 1. This also requires the
    // priorities to be set in the order the threads are announced.
    for (int i = 0; i < 3; i++) {
        const Os2PriorityCall& p = records.priorities[i];
        EXPECT_EQ(p.scope, PRTYS_THREAD);
        EXPECT_EQ(p.priorityClass, PRTYC_TIMECRITICAL);
        EXPECT_EQ(p.delta, 0);
        EXPECT_EQ(p.id, std::stoul(m[i + 1].str()));
    }
    // Opening makes one popup call with flag 1 to suppress popups; closing has to answer with one
    // call with flag 0 for the same drive.
    ASSERT_EQ(records.popups.size(), 1u);
    EXPECT_EQ(records.popups[0].flag, 1u);
    EXPECT_EQ(records.popups[0].drive, static_cast<ULONG>('c'));

    ConsoleState s = consoleQueryState();
    EXPECT_EQ(s.threads, threads + 4);
    EXPECT_EQ(s.focus, s.keyboard);
    EXPECT_EQ(cvnInfo.consoleHandle, s.keyboard);
    EXPECT_EQ(s.codePage, 0);
    EXPECT_TRUE(s.popupsSuppressed);
    EXPECT_EQ(cvnInfo.kbdType, 2);
    EXPECT_EQ(configReads, 1);
    EXPECT_NE(hKbdSem, 0u);
    ULONG posts = 0;
    EXPECT_EQ(DosQueryEventSem(hKbdSem, &posts), NO_ERROR);
    // The keyboard semaphore has been posted exactly once by the time the open returns.
    EXPECT_EQ(posts, 1u);
    EXPECT_NE(hevPopupPending, 0u);

    // Later generations open nothing.
    for (int generation : {2, 3}) {
        serverGeneration = generation;
        EXPECT_EQ(Open(), "");
    }
    EXPECT_EQ(Calls(ConsoleCall::KbdOpen), 1);
    EXPECT_EQ(consoleQueryState().threads, threads + 4);
    EXPECT_EQ(configReads, 1);

    // The server changes the mode; closing puts the text mode back.
    VIOMODEINFO graphics = consoleTextMode();
    graphics.type = VGMT_OTHER | VGMT_GRAPHICS;
    graphics.rows = 30;
    graphics.hres = 640;
    graphics.vres = 480;
    // Leaves the console in a graphics mode, so that closing has something to undo.
    ASSERT_EQ(VioSetMode(&graphics, 0), NO_ERROR);
    const long handle = cvnInfo.consoleHandle;
    cvnCloseConsole();
    s = consoleQueryState();
    EXPECT_EQ(s.handles, 0);
    EXPECT_EQ(s.focus, -1);
    EXPECT_TRUE(s.textMode);
    EXPECT_FALSE(s.popupsSuppressed);
    EXPECT_EQ(Calls(ConsoleCall::KbdClose), 1);
    EXPECT_EQ(Calls(ConsoleCall::VioDeRegister), 1);
    // Closing frees the keyboard handle but leaves its old number here, so this field does not
    // tell whether the console is open.
    EXPECT_EQ(cvnInfo.consoleHandle, handle);
    records = os2TakeRecords();
    ASSERT_EQ(records.popups.size(), 1u);
    EXPECT_EQ(records.popups[0].flag, 0u);
    EXPECT_EQ(records.popups[0].drive, static_cast<ULONG>('c'));
    EXPECT_EQ(hevPopupPending, 0u);
}

TEST_F(ConsoleOpen, TooFewHandlesAreRaisedToEighty) {
    struct Case {
        ULONG limit, after;
        bool message;
    } cases[] = {{20, 80, true}, {79, 80, true}, {80, 80, false}, {100, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        consoleReset();
        os2SetHandleLimit(c.limit);
        std::string log = Open();
        bool said = log.find("cvn-OS/2: Increased number of available handles to 80\n") !=
                    std::string::npos;
        EXPECT_EQ(said, c.message) << log;
        // Catches a message that names some number other than 80, which the search above would
        // miss.
        EXPECT_EQ(log.find("Increased") != std::string::npos, c.message);
        LONG none = 0;
        ULONG now = 0;
        // A request to add 0 handles changes nothing and reports the current limit.
        ASSERT_EQ(DosSetRelMaxFH(&none, &now), NO_ERROR);
        EXPECT_EQ(now, c.after);
        cvnCloseConsole();
    }
}

TEST_F(ConsoleOpen, KeyboardIdGivesTheType) {
    struct Case {
        USHORT id;
        APIRET rc;
        int type;
    } cases[] = {{0xAB41, 0, 2}, {0xAB54, 0, 1}, {0x1234, 0, 1}, {0, 447, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        consoleReset();
        consoleSetKeyboard(c.id, c.rc);
        // Cleared so that the type checked below comes from this open and not from the round
        // before.
        cvnInfo.kbdType = 0;
        Open();
        EXPECT_EQ(cvnInfo.kbdType, c.type);
        EXPECT_TRUE(exits.empty());
        cvnCloseConsole();
    }
}

// A fatal open ends the server through FatalError, whose display-layer hook
// gives the console back; the child shows what it gave back.
TEST_F(ConsoleOpen, FatalStepsEndTheServerAndGiveTheConsoleBack) {
    struct Case {
        const char* profile;
        const char* message;
    } cases[] = {
        {"fail=KbdGetFocus:999", "cvnOpenConsole: cannot grab kbd focus, rc=999\n"},
        {"fail=KbdOpen:998", "cvnOpenConsole: cannot open keyboard, rc=998\n"},
        {"fail=KbdGetFocus:997:1", "cvnOpenConsole: cannot set local kbd focus, rc=997\n"},
        {"fail=KbdSetCp:996", "cvn-OS/2: cvnOpenConsole: cannot set keyboard codepage, rc=996\n"},
        {"keyboard=0xAB85",
         "cvn-OS/2: OS/2 has detected an extended 122key keyboard: unsupported!\n"},
    };
    // In this style the child runs the test program anew instead of continuing from a bare fork,
    // which matters because earlier tests in the process may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // Runs in the child only, so the hooks it replaces stay untouched in the parent.
        auto run = [&] {
            consoleReset();
            ASSERT_TRUE(consoleApplyProfile(c.profile));
            // Without the recording hook a fatal error really ends the process, giving the exit
            // code expected below.
            os2ExitHook = nullptr;
            DdxProcs procs{};
            procs.AbortDDX = [] {
                cvnCloseConsole();
                std::fprintf(stderr, "given back: %s", consoleStateLine().c_str());
            };
            InstallDdxProcs(procs);
            cvnOpenConsole();
            // Reached only if the open did not fail; code 0 then breaks the expectation of code 1.
            std::exit(0);
        };
        std::string pattern = std::string("Fatal server error:\n") + c.message;
        // The message, then the state after the hook: no keyboard left
        // (the default keyboard's focus goes with the process).
        EXPECT_EXIT(run(), testing::ExitedWithCode(1),
                    std::regex_replace(pattern, std::regex(R"([()!])"), R"(\$&)") +
                        "(.|\n)*given back: .*keyboard=none .*mode=text,80x25 popups=allowed");
    }
}

TEST_F(ConsoleOpen, AFailedModeReadOrPopupSemaphoreIsOnlyLogged) {
    // Two troubles at once: reading the video mode fails with 355, and the popup semaphore's name
    // is already in use, which shows up as code 285.
    ASSERT_TRUE(consoleApplyProfile("fail=VioGetMode:355,taken=\\SEM32\\CVNPUP"));
    std::string log = Open();
    EXPECT_NE(log.find("cvn-OS/2: Console opened\n"
                       "cvn-OS/2: Could not get original video mode. RC=355\n"
                       "cvn-OS/2: Keyboard opened\n"
                       "cvn-OS/2: Could not create popup semaphore! RC=285\n"
                       "cvn-OS/2: Started Vio thread"),
              std::string::npos)
        << log;
    // The bit-bucket thread is the last one started, so its message shows that the open ran to its
    // end.
    EXPECT_NE(log.find("bit-bucket"), std::string::npos);
    EXPECT_EQ(configReads, 1);
    EXPECT_EQ(hevPopupPending, 0u);
    // No mode was read, so none is set back.
    cvnCloseConsole();
    EXPECT_EQ(Calls(ConsoleCall::VioSetMode), 0);
    EXPECT_EQ(Calls(ConsoleCall::KbdClose), 1);
}

// The root given relative to the starting directory still names the same
// place once the server has moved there.
TEST_F(ConsoleOpen, ARelativeRootIsMadeAbsoluteBeforeTheMove) {
    const std::string absolute = root;
    // For a root such as /tmp/console-root-abc the parent is /tmp, and the variable is set to
    // console-root-abc alone.
    const std::string parent = absolute.substr(0, absolute.rfind('/'));
    ASSERT_EQ(chdir(parent.c_str()), 0);
    setenv("X11ROOT", absolute.substr(parent.size() + 1).c_str(), 1);
    EXPECT_EQ(Open().find("Cannot change"), std::string::npos);
    // The open rewrites the variable itself. Left relative, it would name a directory inside the
    // root once the server had moved there.
    EXPECT_EQ(std::getenv("X11ROOT"), absolute);
    char cwd[64];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(cwd, absolute);
    // Absolute roots and roots on a drive stay as given.
    for (const char* given : {"/nowhere/root", "d:", "\\root"}) {
        consoleReset();
        setenv("X11ROOT", given, 1);
        Open();
        EXPECT_STREQ(std::getenv("X11ROOT"), given);
    }
}

TEST_F(ConsoleOpen, QuietSilencesProgressButNotTheMissingRoot) {
    cvnVerbose = 0;
    EXPECT_EQ(Open(), "");
    EXPECT_EQ(Calls(ConsoleCall::KbdOpen), 1);
    consoleReset();
    unsetenv("X11ROOT");
    // The reason for aborting is printed even at verbosity 0, unlike the progress lines.
    EXPECT_NE(Open().find("X11ROOT is not set"), std::string::npos);
}

// The result is the number of arguments taken, 1 or 0. The spellings cover wrong case, one letter
// too many, one too few and a missing dash.
TEST(ConsoleOption, TakesOnlyTheExactSpelling) {
    struct Case {
        const char* arg;
        int taken;
    } cases[] = {{"-os2HRTimer", 1},  {"-os2hrtimer", 0}, {"-OS2HRTIMER", 0},
                 {"-os2HRTimerX", 0}, {"os2HRTimer", 0},  {"-os2HRTime", 0}};
    for (const Case& c : cases) {
        // Reset each round, or the first, accepted spelling would leave the flag set for those
        // that follow.
        os2HRTimerFlag = FALSE;
        // The option sits at index 1, after the program's name, as in a real command line.
        char* argv[] = {const_cast<char*>("Xcorvane"), const_cast<char*>(c.arg), nullptr};
        EXPECT_EQ(cvnProcessArgument(2, argv, 1), c.taken) << c.arg;
        EXPECT_EQ(os2HRTimerFlag, c.taken ? TRUE : FALSE) << c.arg;
    }
    CaptureStderr();
    cvnUseMsg();
    EXPECT_EQ(GetCapturedStderr(),
              "-os2HRTimer    -use the OS/2 high-resolution timer driver (TIMER0.SYS)\n");
}

} // namespace
