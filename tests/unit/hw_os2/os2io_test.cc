// I/O privilege, video-memory mapping and the interrupt calls over the
// simulated machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hw/corvane/os2/os2io.h"
#include "os/opaque.h"
#include "platform/machine/machinehooks.h"
#include "platform/os2/os2hooks.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The exit hook appends statuses here and the fault hook counts in faults; both are cleared for
// each test.
std::vector<int> exits;
int faults = 0;

// Runs each test on a newly built simulated machine. Exits and faults are recorded instead of
// ending the process, so a test can look at the state left behind by a failure.
class IoPrivilege : public testing::Test {
  protected:
    void SetUp() override {
        Build([](MachineSpec&) {});
        exits.clear();
        faults = 0;
        os2ExitHook = [](int status) { exits.push_back(status); };
        machineFaultHook = [](const char*) { faults++; };
    }
    void TearDown() override {
        os2ExitHook = nullptr;
        machineFaultHook = nullptr;
    }
    // Starts from a fixed profile, lets the caller alter the specification, then builds. It
    // returns void because ASSERT_TRUE needs that. Tests call it again in loops, so it also resets
    // the state that belongs to the previous machine.
    template <class Change> static void Build(Change change) {
        MachineSpec spec;
        ASSERT_TRUE(machineProfile("permedia2:8", &spec));
        change(spec);
        machineBuild(spec);
        // The new machine starts without privilege; a value left from the old one would make the
        // next enable skip the driver.
        ioEnabled = 0;
        // Taking the records empties them, so counts start from zero after the build.
        machineTakeRecords();
    }
};

// Enables do not nest: the second one does nothing, and a single disable drops the privilege. The
// two driver opens and two far calls therefore belong to the first enable and the disable. The two
// faults come from the port read and the interrupt call made after it, and that refused interrupt
// call is not counted in interruptsOff.
TEST_F(IoPrivilege, TwoEnablesAndOneDisableLeaveNone) {
    cvnEnableIOPorts(0);
    cvnEnableIOPorts(0);
    EXPECT_TRUE(machineIOPrivilege());
    inb(0x80);
    EXPECT_EQ(cvnDisableInterrupts(), 1);
    cvnEnableInterrupts();
    cvnDisableIOPorts(0);
    EXPECT_FALSE(machineIOPrivilege());
    EXPECT_EQ(faults, 0);
    inb(0x80); // a caller that counted on a second disable now faults
    cvnDisableInterrupts();
    EXPECT_EQ(faults, 2);
    MachineRecords r = machineTakeRecords();
    EXPECT_EQ(r.fastioOpens, 2u); // the second enable opened nothing
    EXPECT_EQ(r.farCalls, 2u);
    EXPECT_EQ(r.interruptsOff, 1u);
    EXPECT_EQ(r.interruptsOn, 1u);
    EXPECT_TRUE(exits.empty());
}

TEST_F(IoPrivilege, ADisableWithoutAnEnableOpensNothing) {
    cvnDisableIOPorts(0);
    cvnClearIOPortList(0);
    const unsigned ports[] = {0xCF8};
    cvnAddIOPorts(0, 1, ports);
    cvnDisableIOPrivs();
    MachineRecords r = machineTakeRecords();
    EXPECT_EQ(r.fastioOpens, 0u);
    EXPECT_EQ(r.farCalls, 0u);
    EXPECT_FALSE(machineIOPrivilege());
    EXPECT_EQ(cvnLinearVidMem(), 1);
}

// In the first row the injected reply would be a good one, so the message can come from nothing
// but the absent driver. The last row shows that the reply length is checked apart from the return
// code: the driver reports NO_ERROR with one byte, and the log gives rc=24. A usable selector has
// two bytes.
TEST_F(IoPrivilege, AMissingOrRefusingDriverEndsTheProcess) {
    const struct {
        bool present;
        APIRET rc;
        ULONG length;
        const char* log;
    } cases[] = {
        {false, NO_ERROR, 2,
         "Error opening fastio$ driver...\nPlease install cvnsup.sys in config.sys!\n"},
        {true, ERROR_INVALID_FUNCTION, 0,
         "cvn-OS/2: EnableIOPorts failed, rc=1, dlen=0; emergency exit\n"},
        // A selector of one byte is no gate.
        {true, NO_ERROR, 1, "cvn-OS/2: EnableIOPorts failed, rc=24, dlen=1; emergency exit\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Build([&](MachineSpec& spec) { spec.fastio = c.present; });
        machineInjectGate(c.rc, c.length);
        exits.clear();
        CaptureStderr();
        cvnEnableIOPorts(0);
        EXPECT_EQ(GetCapturedStderr(), c.log);
        EXPECT_EQ(exits, std::vector<int>{42});
        EXPECT_EQ(ioEnabled, 0);
        EXPECT_FALSE(machineIOPrivilege());
        // The hook returns here where a real exit would not, so this shows that no call goes
        // through a gate that was not obtained.
        EXPECT_EQ(machineTakeRecords().farCalls, 0u);
    }
}

TEST_F(IoPrivilege, FailuresWhileGivingUpAreOnlyLogged) {
    cvnEnableIOPorts(0);
    machineInjectGate(ERROR_INVALID_FUNCTION, 0);
    CaptureStderr();
    cvnDisableIOPorts(0);
    EXPECT_EQ(GetCapturedStderr(), "cvn-OS/2: DisableIOPorts failed, rc=1, dlen=0\n");
    // A failed disable leaves both the machine's privilege and ioEnabled as they were, which lets
    // the second disable below try again and succeed.
    EXPECT_TRUE(machineIOPrivilege());
    EXPECT_EQ(ioEnabled, 1);
    machineInjectGate(NO_ERROR, 2);
    cvnDisableIOPorts(0);
    EXPECT_FALSE(machineIOPrivilege());
    EXPECT_TRUE(exits.empty());
}

// Mapping redirects standard error to the display's log in the server's
// TMP, so each test here runs with a TMP of its own and puts standard
// error and the display name back.
class VideoMemory : public IoPrivilege {
  protected:
    void SetUp() override {
        IoPrivilege::SetUp();
        ASSERT_NE(mkdtemp(dir), nullptr);
        os2SetPrivateDirectory(dir);
        // TMP is copied before setenv replaces it. hadTmp keeps an unset variable apart from an
        // empty one, so that TearDown can unset it again.
        if (const char* tmp = std::getenv("TMP")) savedTmp = tmp;
        hadTmp = std::getenv("TMP") != nullptr;
        setenv("TMP", dir, 1);
        savedDisplay = display;
        display = "7";
        log = std::string(dir) + "/cvn_7.log";
        // The redirection replaces descriptor 2 itself, so a duplicate is the way back to the
        // original standard error.
        savedErr = dup(STDERR_FILENO);
        // Clearing the flag and closing the device make the first mapping of each test redirect
        // and open afresh, whatever the test before it did.
        ErrRedir = 0;
        cvnCloseMapDevice();
    }
    void TearDown() override {
        // Flushed first, so that buffered text goes to the log and not to the restored standard
        // error.
        std::fflush(stderr);
        dup2(savedErr, STDERR_FILENO);
        close(savedErr);
        cvnCloseMapDevice();
        ErrRedir = 0;
        display = savedDisplay;
        hadTmp ? setenv("TMP", savedTmp.c_str(), 1) : unsetenv("TMP");
        os2SetPrivateDirectory(nullptr);
        std::string cmd = "rm -rf '" + std::string(dir) + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        IoPrivilege::TearDown();
    }
    // Reads the file named for display 7, whatever display is at the time. A missing file gives an
    // empty string.
    std::string Log() {
        std::fflush(stderr);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The mapping calls take a physical address in pointer form. The tests pass it on or print it,
    // but do not read through it.
    static pointer Physical(std::uintptr_t address) { return reinterpret_cast<pointer>(address); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    char dir[32] = "/tmp/os2ioXXXXXX";
    std::string log;
    int savedErr = -1;
    std::string savedTmp;
    bool hadTmp = false;
    const char* savedDisplay = nullptr;
};

// The exact comparison of the log also shows that the older server's text is gone.
TEST_F(VideoMemory, MapsTheFrameBufferAndLogsToTheDisplaysLog) {
    {
        std::ofstream old(log);
        old << "an older server's log\n";
    }
    auto* fb = static_cast<std::uint8_t*>(cvnMapVidMem(0, 0, Physical(0xF8000000), 0x800000));
    ASSERT_NE(fb, nullptr);
    fb[0x123] = 0xA5;
    // The byte written through the mapping is seen in the machine's own board memory, so the
    // mapping is a view of that memory and not a copy.
    EXPECT_EQ(static_cast<std::uint8_t*>(machineBarMemory(3, 2))[0x123], 0xA5);
    void* regs = cvnMapVidMem(1, 0, Physical(0xF4000000), 0x40000);
    EXPECT_EQ(mmioIn32(regs, 0x18), 0u);
    cvnUnMapVidMem(1, 0, regs, 0x40000);
    EXPECT_EQ(machineMappings(), 1);
    char unmapped[128];
    // How %p prints a pointer depends on the C library, so the expected text is built with the
    // same format instead of being written out. The message gives the address handed to the unmap
    // call as the base and a null virtual address.
    std::snprintf(unmapped, sizeof unmapped,
                  "cvn-OS/2: Unmapping physical memory at base %p, virtual address %p\n", regs,
                  static_cast<void*>(nullptr));
    EXPECT_EQ(Log(), "cvn-OS/2: cvnMapVidMem succeeded: (ScreenNum= 0, Base= 0xf8000000, "
                     "Size= 0x800000\n"
                     "cvn-OS/2: cvnMapVidMem succeeded: (ScreenNum= 1, Base= 0xf4000000, "
                     "Size= 0x40000\n" +
                         std::string(unmapped));
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // The older file above was made with the default mode, which usually lets others read it; the
    // redirected log must end up open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(machineTakeRecords().pmapOpens, 1u); // kept open
}

TEST_F(VideoMemory, TheLogIsNeverOpenedThroughALink) {
    const std::string target = std::string(dir) + "/elsewhere";
    { std::ofstream(target) << "keep\n"; }
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    // Had the log been accepted, standard error would now point at it and this capture would stay
    // empty. Finding the message here means the redirection was refused.
    CaptureStderr();
    cvnMapVidMem(0, 0, Physical(0xA0000), 0x10000);
    EXPECT_NE(GetCapturedStderr().find("cvnMapVidMem succeeded"), std::string::npos);
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep\n");
}

// Servers on other displays, or without a TMP, write logs of their own.
TEST_F(VideoMemory, EachDisplayKeepsItsOwnLog) {
    const std::string other = std::string(dir) + "/cvn_8.log";
    { std::ofstream(other) << "display 8's\n"; }
    cvnMapVidMem(0, 0, Physical(0xA0000), 0x10000);
    EXPECT_NE(Log().find("cvnMapVidMem succeeded"), std::string::npos);
    EXPECT_EQ(Read(other), "display 8's\n");

    // Without TMP the log lies on the private boot drive, still per display.
    std::fflush(stderr);
    // Without undoing the redirection and clearing the flag, the next mapping would go on writing
    // to display 7's log. The second mapping uses screen 1 so that its message can be told from
    // the first.
    dup2(savedErr, STDERR_FILENO);
    ErrRedir = 0;
    unsetenv("TMP");
    display = "9";
    cvnMapVidMem(1, 0, Physical(0xA0000), 0x10000);
    std::fflush(stderr);
    EXPECT_NE(Read(std::string(dir) + "/c/cvn_9.log").find("(ScreenNum= 1"), std::string::npos);
    EXPECT_EQ(Log().find("(ScreenNum= 1"), std::string::npos);
}

// Where the log's name is something other than a file of this user's, the
// messages stay where they went; the open never waits on a pipe.
TEST_F(VideoMemory, OnlyARegularFileBecomesTheLog) {
    // Nobody reads this pipe, so an ordinary open for writing would block and the test would hang.
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    CaptureStderr();
    cvnMapVidMem(0, 0, Physical(0xA0000), 0x10000);
    EXPECT_NE(GetCapturedStderr().find("cvnMapVidMem succeeded"), std::string::npos);
    unlink(log.c_str());
    ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
    // Cleared so that the second mapping tries the redirection again, this time against a
    // directory.
    ErrRedir = 0;
    CaptureStderr();
    cvnMapVidMem(0, 0, Physical(0xA0000), 0x10000);
    EXPECT_NE(GetCapturedStderr().find("cvnMapVidMem succeeded"), std::string::npos);
}

TEST_F(VideoMemory, UnmappingWithoutTheDeviceOnlyLogs) {
    CaptureStderr();
    cvnUnMapVidMem(0, 0, Physical(0x1000), 0x1000);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "cvn-OS/2: Unmapping physical memory at base %p, virtual address %p\n",
                  Physical(0x1000), static_cast<void*>(nullptr));
    EXPECT_EQ(GetCapturedStderr(), expected);
    // Unmapping prints its message but does not open the device to do so.
    EXPECT_EQ(machineTakeRecords().pmapOpens, 0u);
}

// Each fatal case dies after creating the log; the message is in it.
TEST_F(VideoMemory, EveryFailureIsFatalWithItsMessageInTheLog) {
    // The rows cover a missing driver, an address the driver refuses with rc 87, and a reply of
    // the wrong length. In the last one rc is 0, so a good return code alone does not count as
    // success.
    const struct {
        std::uintptr_t base;
        unsigned long size;
        bool pmap;
        ULONG replyLength;
        const char* message;
    } cases[] = {
        {0xF8000000, 0x1000, false, 0, "cvnMapVidMem: install DEVICE=path\\CVNSUP.SYS!"},
        {0x1000, 0x1000, true, 0,
         "cvn-OS/2: cvnMapVidMem FAILED!!: rc = 87 (ScreenNum= 0, Base= 0x1000, Size= 0x1000 "
         "return len 0\n"},
        {0xF8000000, 0x1000, true, 4,
         "cvn-OS/2: cvnMapVidMem FAILED!!: rc = 0 (ScreenNum= 0, Base= 0xf8000000, Size= 0x1000 "
         "return len 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Build([&](MachineSpec& spec) { spec.pmap = c.pmap; });
        machineInjectMap(NO_ERROR, c.replyLength);
        // Removes the previous row's log, so a message found below was written by this row.
        unlink(log.c_str());
        // The child must be a plain fork, the default style, so that it writes into this test's
        // directory; a child that ran the test anew would make a directory of its own. Any status
        // and any output are accepted because the message goes to the log, which is read next.
        // ErrRedir changes in the child and stays 0 here.
        EXPECT_EXIT(
            cvnMapVidMem(0, 0, Physical(c.base), c.size), [](int) { return true; }, "");
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    }
}

} // namespace
