/*
 * Checks how a server takes, replaces and gives up the lock file of its display. The fixture gives
 * each test an empty directory through TMP and sets display and nolock, which must happen before
 * LockServer is called. The tests then plant a lock or temporary file, run LockServer and
 * UnlockServer, and compare what is left on disk with the expected pid line. Paths that end the
 * process run in a death test's child, while the parent checks the files in the shared directory.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/opaque.h"
#include "os/os.h"

namespace {

class LockFile : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into this array, so it can't be a string literal.
        char tmpl[] = "/tmp/xc-lock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TMP", dir_.c_str(), 1);
        display = "42";
        nolock = FALSE;
    }
    void TearDown() override {
        std::remove(LockName().c_str());
        std::remove(TempName().c_str());
        // rmdir fails on a directory that is not empty, so both files are removed first.
        rmdir(dir_.c_str());
    }
    std::string LockName() const { return dir_ + "/cvn_42.lck"; }
    std::string TempName() const { return dir_ + "/cvn$42.lck"; }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    static std::string PidLine(int pid) {
        // Ten columns and a newline make 11 characters: pid 42 becomes eight spaces, 42 and the
        // newline.
        char line[16];
        std::snprintf(line, sizeof line, "%10d\n", pid);
        return line;
    }
    // The pid of a process that has come and gone.
    static int DeadPid() {
        pid_t child = fork();
        if (child == 0) _exit(0);
        // Until it is waited for, an exited child still exists as a process and its pid would look
        // alive.
        waitpid(child, nullptr, 0);
        return child;
    }
    std::string dir_;
};

using LockFileDeathTest = LockFile;

} // namespace

TEST_F(LockFile, HoldsThePidAndGoesAwayOnUnlock) {
    LockServer();
    EXPECT_EQ(Read(LockName()), PidLine(getpid()));
    EXPECT_FALSE(Exists(TempName()));
    UnlockServer();
    EXPECT_FALSE(Exists(LockName()));
}

TEST_F(LockFile, StaleShortAndBogusLocksAreReplaced) {
    // The process's own pid counts as stale too, since no other server can hold it.
    for (std::string stale :
         {PidLine(DeadPid()), std::string("123\n"), PidLine(0), PidLine(-1), PidLine(getpid())}) {
        Write(LockName(), stale);
        LockServer();
        EXPECT_EQ(Read(LockName()), PidLine(getpid())) << "stale content " << stale;
        UnlockServer();
    }
}

TEST_F(LockFile, NolockTakesNoLock) {
    nolock = TRUE;
    LockServer();
    EXPECT_FALSE(Exists(LockName()));
    UnlockServer();
    nolock = FALSE;
}

TEST_F(LockFile, LeftoverTemporaryFileIsRetriedAway) {
    Write(TempName(), "junk");
    LockServer();
    EXPECT_EQ(Read(LockName()), PidLine(getpid()));
    EXPECT_FALSE(Exists(TempName()));
    UnlockServer();
}

TEST_F(LockFileDeathTest, ALiveServerKeepsItsLock) {
    // The test process plays the live server; the death test's child is the
    // second server.
    Write(LockName(), PidLine(getpid()));
    EXPECT_EXIT(LockServer(), testing::ExitedWithCode(1),
                "\nFatal server error:\nServer is already active for display 42\n"
                "\tIf this server is no longer running, remove " +
                    LockName() + "\n\tand start again.\n");
    EXPECT_EQ(Read(LockName()), PidLine(getpid()));
    EXPECT_FALSE(Exists(TempName()));
}

TEST_F(LockFileDeathTest, ConfigurationFailuresAreFatal) {
    // The changes to TMP and display happen in the child, so the parent keeps its own settings for
    // the next check.
    EXPECT_EXIT(
        {
            unsetenv("TMP");
            LockServer();
        },
        testing::ExitedWithCode(1), "No TMP dir found");
    EXPECT_EXIT(
        {
            static std::string longName(300, '7');
            display = longName.c_str();
            LockServer();
        },
        testing::ExitedWithCode(1), "Display name `7+' is too long");
}

TEST_F(LockFileDeathTest, FatalErrorRemovesTheLock) {
    EXPECT_EXIT(
        {
            LockServer();
            FatalError("broken %d", 7);
        },
        testing::ExitedWithCode(1),
        "\nFatal server error:\nbroken 7\n\nWhen reporting a problem related to a server crash, "
        "please send\nthe full server output, not just the last messages\n\n");
    // The child made the lock in the directory it shares with this process, so its removal can be
    // seen from here.
    EXPECT_FALSE(Exists(LockName()));
}
