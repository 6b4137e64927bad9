// The installation diagnostics, each run with the environment the test sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hw/corvane/os2/os2diag.h"
#include "platform/os2/os2hooks.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The fixture saves and restores these variables, and one test unsets them all. A test that sets
// another variable must add it here, or the change leaks into the tests after it.
const char* const watched[] = {"EMXOPT",  "TMP",     "HOME",    "LOGNAME",
                               "TERMCAP", "DISPLAY", "HOSTNAME"};
// Statuses passed to the exit hook. The hook lambda captures nothing, so it needs a
// namespace-scope variable to write to.
std::vector<int> exits;

bool Has(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
}

// Gives each test a private directory whose subdirectory "c" plays drive c:, so the value c:\tmp
// is checked against real files in c/tmp. With the exit hook installed, a fatal check returns to
// the test with its status recorded.
class Diagnostics : public testing::Test {
  protected:
    void SetUp() override {
        // A later setenv may invalidate what getenv returned, so the text is copied. An empty
        // optional keeps "unset" apart from "set to an empty string".
        for (const char* name : watched) {
            const char* v = std::getenv(name);
            saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        // mkdtemp writes the final name over the X's in dir, so nothing may use dir before this
        // line. If an assertion fails in SetUp, the test body is skipped but TearDown still runs.
        ASSERT_NE(mkdtemp(dir), nullptr);
        os2SetPrivateDirectory(dir);
        boot = std::string(dir) + "/c";
        ASSERT_EQ(mkdir(boot.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((boot + "/tmp").c_str(), 0700), 0);
        // A quiet installation; each test changes what it is about.
        setenv("TMP", "c:\\tmp", 1);
        setenv("HOME", "c:\\tmp", 1);
        setenv("LOGNAME", "user", 1);
        setenv("TERMCAP", "c:/emx/etc/termcap.dat", 1);
        setenv("DISPLAY", "localhost:0", 1);
        setenv("HOSTNAME", "localhost", 1);
        unsetenv("EMXOPT");
        exits.clear();
        os2ExitHook = [](int status) { exits.push_back(status); };
        // A finished check leaves this set and later calls then print nothing, so it must be
        // cleared before every run that is expected to report.
        diag_checks = 0;
    }
    void TearDown() override {
        os2ExitHook = nullptr;
        // 50 is the lowest revision the check accepts. Tests that lower it would otherwise make
        // each later test end at the revision message.
        _emx_rev = 50;
        os2UnregisterModule("emx");
        // Variables that were absent before the test are removed again rather than set to an empty
        // string, since the check treats a missing variable as a finding.
        for (auto& [name, value] : saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        os2SetPrivateDirectory(nullptr);
        std::string cmd = "rm -rf '" + std::string(dir) + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Ending the capture here means the result holds this one call's output. It does not clear
    // diag_checks: a test that wants a second report does that itself.
    std::string Run() {
        CaptureStderr();
        os2_checkinstallation();
        return GetCapturedStderr();
    }
    std::map<std::string, std::optional<std::string>> saved;
    char dir[32] = "/tmp/os2diagXXXXXX";
    std::string boot;
};

TEST_F(Diagnostics, QuietInstallationGivesOnlyTheReports) {
    std::string log = Run();
    EXPECT_FALSE(Has(log, "Remove -")) << log;
    EXPECT_FALSE(Has(log, "You have no")) << log;
    EXPECT_FALSE(Has(log, "slashes")) << log;
    EXPECT_FALSE(Has(log, "long filenames")) << log;
    EXPECT_FALSE(Has(log, "Invalid DISPLAY")) << log;
    EXPECT_FALSE(Has(log, "HOSTNAME does not match")) << log;
    // The pattern stops at the opening quote because the name that follows depends on the machine
    // running the test.
    EXPECT_TRUE(Has(log, "cvn-OS/2: gethostname() returns: \"")) << log;
    EXPECT_TRUE(Has(log, "cvn-OS/2: DISPLAY to listen is set to: \"localhost:0\"\n")) << log;
    EXPECT_TRUE(Has(log, "cvn-OS/2: gethostbyname() returns the following data:\n"
                         "cvn-OS/2:    official host name: \"localhost\"\n"))
        << log;
    EXPECT_TRUE(Has(log, "cvn-OS/2:    addr type = 2,  addr length = 4\n")) << log;
    EXPECT_TRUE(Has(log, "cvn-OS/2:      Internet address: \"127.0.0.1\"\n")) << log;
    EXPECT_TRUE(exits.empty());
    // The test file is gone again.
    EXPECT_NE(access((boot + "/tmp/cvn_test_for_very_long_filename").c_str(), F_OK), 0);
}

// An option counts when its letter directly follows a dash: "-rt" reports r but not t, and "x-r"
// reports r although the dash is inside a word. "--t" reports nothing even though it contains
// "-t", so a plain substring search would not do. A lone "-" covers a dash with nothing after it.
TEST_F(Diagnostics, EmxOptions) {
    const std::string t = "cvn-OS/2: Remove -t option from EMXOPT variable!\n";
    const std::string r = "cvn-OS/2: Remove -r option from EMXOPT variable!\n";
    struct Case {
        const char* value;
        bool t, r;
    } cases[] = {{"-t -r", true, true}, {"-rt", false, true}, {"-h100 -t", true, false},
                 {"--t", false, false}, {"-", false, false},  {"x-r", false, true}};
    for (const Case& c : cases) {
        setenv("EMXOPT", c.value, 1);
        diag_checks = 0;
        std::string log = Run();
        EXPECT_EQ(Has(log, t), c.t) << c.value;
        EXPECT_EQ(Has(log, r), c.r) << c.value;
    }
}

TEST_F(Diagnostics, TrailingBackslashIsTakenOffForTheRestOfTheProcess) {
    setenv("TMP", "c:\\tmp\\", 1);
    // Taken before the run so that it refers to the old string. Comparing it with a fresh getenv
    // afterwards tells replacing the variable from cutting the old string short in place.
    const char* original = std::getenv("TMP");
    std::string log = Run();
    EXPECT_TRUE(Has(log, "cvn-OS/2: \"c:\\tmp\\\" mustn't end with \"\\\"\n")) << log;
    EXPECT_FALSE(Has(log, "must exclusively use backward slashes")) << log;
    EXPECT_STREQ(std::getenv("TMP"), "c:\\tmp");
    // The environment's own string was left as it was.
    EXPECT_STREQ(original, "c:\\tmp\\");
    EXPECT_FALSE(Has(log, "long filenames")) << log;
}

// Each variable gets the opposite of its quiet setting: TMP must use backslashes, TERMCAP forward
// slashes. The message quotes the value as it was set.
TEST_F(Diagnostics, SlashesTheWrongWay) {
    setenv("TMP", "c:/tmp", 1);
    setenv("TERMCAP", "c:\\emx\\etc\\termcap.dat", 1);
    std::string log = Run();
    EXPECT_TRUE(Has(log, "cvn-OS/2: \"c:/tmp\" must exclusively use backward slashes \"\\\"\n"))
        << log;
    EXPECT_TRUE(Has(log, "cvn-OS/2: \"c:\\emx\\etc\\termcap.dat\" must exclusively use forward "
                         "slashes \"/\"\n"))
        << log;
}

TEST_F(Diagnostics, HostPathsOfLinuxGiveTheBackslashWarning) {
    setenv("HOME", dir, 1);
    std::string log = Run();
    EXPECT_TRUE(Has(log, "cvn-OS/2: \"" + std::string(dir) +
                             "\" must exclusively use backward slashes \"\\\"\n"))
        << log;
    EXPECT_FALSE(Has(log, "long filenames")) << log;
}

TEST_F(Diagnostics, MissingVariablesAreNamed) {
    for (const char* name : watched)
        unsetenv(name);
    std::string log = Run();
    // EMXOPT is left out of this list because it is optional. Without DISPLAY there is also no
    // host to report or look up, which the checks after the loop confirm.
    for (const char* name : {"TMP", "HOME", "LOGNAME", "TERMCAP", "DISPLAY", "HOSTNAME"})
        EXPECT_TRUE(Has(log, "cvn-OS/2: You have no \"" + std::string(name) +
                                 "\" environment variable, but need one\n"))
            << name;
    EXPECT_FALSE(Has(log, "You have no \"EMXOPT\"")) << log;
    EXPECT_FALSE(Has(log, "DISPLAY to listen")) << log;
    EXPECT_FALSE(Has(log, "gethostbyname")) << log;
}

TEST_F(Diagnostics, LongNameTest) {
    // The target is not created, so the link dangles. An open that followed it with permission to
    // create would make this file, and the access check below would notice.
    const std::string target = boot + "/elsewhere";
    const std::string name = boot + "/tmp/cvn_test_for_very_long_filename";
    // A name already there (here a link) counts as accepting long names and
    // is neither followed nor removed.
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    std::string log = Run();
    EXPECT_FALSE(Has(log, "long filenames")) << log;
    struct stat st;
    // lstat looks at the link itself; stat would fail because the target does not exist.
    EXPECT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    unlink(name.c_str());
    // A directory where nothing can be made.
    setenv("TMP", "c:\\missing", 1);
    diag_checks = 0;
    // c:\missing has no directory behind it, so creating the test file fails, and any such failure
    // is reported as a lack of long filenames.
    log = Run();
    EXPECT_TRUE(Has(log, "cvn-OS/2: \"c:\\missing\" does not accept long filenames\nmust reside "
                         "on HPFS or similar\n"))
        << log;
}

// The directory is 403 characters long and does not exist, yet draws no complaint, unlike
// c:\missing in LongNameTest. The 302-character display is still printed in full, but its host is
// neither compared with HOSTNAME, which would differ, nor looked up.
TEST_F(Diagnostics, OverlongValuesSkipTheirChecks) {
    std::string longDir = "c:\\" + std::string(400, 'd');
    std::string longDisplay = std::string(300, 'h') + ":0";
    setenv("TMP", longDir.c_str(), 1);
    setenv("DISPLAY", longDisplay.c_str(), 1);
    setenv("HOSTNAME", "other", 1);
    std::string log = Run();
    EXPECT_FALSE(Has(log, "long filenames")) << log;
    EXPECT_TRUE(Has(log, "DISPLAY to listen is set to: \"" + longDisplay + "\"")) << log;
    EXPECT_FALSE(Has(log, "HOSTNAME does not match")) << log;
    EXPECT_FALSE(Has(log, "gethostbyname()")) << log;
}

TEST_F(Diagnostics, DisplayHostPart) {
    const std::string mismatch =
        "cvn-OS/2: HOSTNAME does not match DISPLAY: Do you really mean this?\n"
        "cvn-OS/2:   This means that xinit/startx and client access may not work\n"
        "cvn-OS/2:   which is intentional usually only when connection to a XDM server\n";
    const std::string invalid = "cvn-OS/2: Invalid DISPLAY name: expected something like XXX:0.0\n";
    const std::string found = "cvn-OS/2:    official host name: \"localhost\"\n";
    // The rows show that a "tcp/" prefix is dropped before the host is compared and that case is
    // ignored. A display without a colon is called invalid but still has its host looked up, and
    // without HOSTNAME there is nothing to compare, hence no mismatch.
    struct Case {
        const char *display, *hostname;
        bool invalid, mismatch;
    } cases[] = {
        {"tcp/localhost:0", "LOCALHOST", false, false},
        {"tcp/localhost:0", "otherhost", false, true},
        {"localhost", "localhost", true, false},
        {"localhost:0.0", nullptr, false, false},
    };
    for (const Case& c : cases) {
        setenv("DISPLAY", c.display, 1);
        if (c.hostname)
            setenv("HOSTNAME", c.hostname, 1);
        else
            unsetenv("HOSTNAME");
        diag_checks = 0;
        std::string log = Run();
        EXPECT_EQ(Has(log, invalid), c.invalid) << c.display << "\n" << log;
        EXPECT_EQ(Has(log, mismatch), c.mismatch) << c.display << "\n" << log;
        EXPECT_TRUE(Has(log, found)) << c.display << "\n" << log;
    }
}

TEST_F(Diagnostics, SecondCallPrintsNothing) {
    setenv("EMXOPT", "-t", 1);
    EXPECT_FALSE(Run().empty());
    // diag_checks is deliberately not cleared between the two runs.
    EXPECT_EQ(Run(), "");
}

TEST_F(Diagnostics, OldRunTimeEndsTheProcessWithStatus2) {
    _emx_rev = 49;
    setenv("EMXOPT", "-t", 1);
    std::string log = Run();
    // The whole output is compared: "-t" in EMXOPT would add a line of its own if the check went
    // on after the hook returned.
    EXPECT_EQ(log, "cvn-OS/2: This program requires emx.dll revision 50 (0.9c fix 2) or later.\n");
    EXPECT_EQ(exits, std::vector<int>{2});
    // With the old library found, its path is named.
    ASSERT_EQ(os2RegisterModule("EMX", "C:\\EMX\\DLL\\EMX.DLL", nullptr, 0), NO_ERROR);
    diag_checks = 0;
    log = Run();
    EXPECT_EQ(log, "cvn-OS/2: This program requires emx.dll revision 50 (0.9c fix 2) or later.\n"
                   "Please delete or update `C:\\EMX\\DLL\\EMX.DLL'.\n");
    // exits is not cleared between the two runs, so it holds a status from each.
    EXPECT_EQ(exits, (std::vector<int>{2, 2}));
}

TEST(DiagnosticsDeathTest, OldRunTimeExitsWithoutAHook) {
    // In this style the child runs the test binary anew and repeats the test up to the exit, so it
    // sets both variables itself. The plain TEST installs no hook, so the process really ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    diag_checks = 0;
    _emx_rev = 12;
    EXPECT_EXIT(os2_checkinstallation(), testing::ExitedWithCode(2), "revision 50");
    // The parent process changed the variable too, and there is no fixture here to put it back.
    _emx_rev = 50;
}

} // namespace
