// The select's wait on the stand-in clock: its time-outs, how far it scans,
// its pipes and its fall-back when no MuxWait can be made.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "hw/corvane/os2/os2.h"
#include "hw/corvane/os2/os2select.h"
#include "os/osdep.h"
#include "os/transport/os2local.h"
#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"
#include "support/thread_syscalls.h"

namespace {

class SelectWait : public testing::Test {
  protected:
    void SetUp() override {
        consoleReset();
        char tmpl[] = "/tmp/selectwaitXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        os2SetPrivateDirectory(dir.c_str());
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        for (HFILE h : handles)
            DosClose(h);
        close(sv[0]);
        close(sv[1]);
        os2UseRealClock();
        os2SetPrivateDirectory(nullptr);
        std::system(("rm -rf " + dir).c_str());
    }
    // A server pipe attached to the transport's semaphore with its own
    // descriptor as key, and its client.
    void MakePipe(const char* name, HPIPE& server, HFILE& client) {
        if (!hPipeSem) {
            ASSERT_EQ(DosCreateEventSem(nullptr, &hPipeSem, DC_SEM_SHARED, 0), 0u);
        }
        ASSERT_EQ(DosCreateNPipe(name, &server, NP_ACCESS_DUPLEX, NP_NOWAIT | 1, 8192, 8192, 0),
                  NO_ERROR);
        handles.push_back(server);
        ASSERT_EQ(DosSetNPipeSem(server, hPipeSem, server), NO_ERROR);
        ULONG action = 0;
        ASSERT_EQ(DosOpen(name, &client, &action, 0, 0, 1, 0x92, nullptr), NO_ERROR);
        DosConnectNPipe(server);
    }
    // A server pipe attached to the semaphore, listening with no client.
    HPIPE MakeListener(const char* name) {
        if (!hPipeSem) {
            EXPECT_EQ(DosCreateEventSem(nullptr, &hPipeSem, DC_SEM_SHARED, 0), 0u);
        }
        HPIPE server = 0;
        EXPECT_EQ(DosCreateNPipe(name, &server, NP_ACCESS_DUPLEX, NP_NOWAIT | 1, 8192, 8192, 0),
                  NO_ERROR);
        handles.push_back(server);
        EXPECT_EQ(DosSetNPipeSem(server, hPipeSem, server), NO_ERROR);
        DosConnectNPipe(server);
        return server;
    }
    static FdMask MaskOf(std::initializer_list<int> fds) {
        FdMask m{};
        for (int fd : fds)
            FdMaskSet(m, fd);
        return m;
    }
    std::string dir;
    std::vector<HFILE> handles;
    int sv[2] = {-1, -1};
    timeval zero = {0, 0};
};

TEST_F(SelectWait, ANullTimeOutEndsAfterAMillionMilliseconds) {
    os2UseVirtualClock(0, true);
    FdMask rd = MaskOf({sv[0]});
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, nullptr), 0);
    const ULONG waited = os2_get_sys_millis();
    EXPECT_GT(waited, 1000000u);
    // The clock is read every eighth slice.
    EXPECT_LE(waited, 1000000u + 9 * 5);
    EXPECT_TRUE(FdMaskIsEmpty(rd));
}

TEST_F(SelectWait, AZeroTimeOutLooksOnceWithoutWaiting) {
    os2UseVirtualClock(0);
    HPIPE server = 0;
    HFILE client = 0;
    MakePipe("\\PIPE\\zero", server, client);
    ULONG n = 0;
    ASSERT_EQ(DosWrite(client, "x", 1, &n), NO_ERROR);
    ASSERT_EQ(write(sv[1], "y", 1), 1);
    FdMask rd = MaskOf({sv[0], static_cast<int>(server)}), ex = MaskOf({sv[0]});
    // The clock never moves: a wait would never end.
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, &ex, &zero), 2);
    EXPECT_TRUE(FdMaskEqual(rd, MaskOf({sv[0], static_cast<int>(server)})));
    EXPECT_TRUE(FdMaskIsEmpty(ex));
    rd = MaskOf({sv[1]});
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 0);
    EXPECT_EQ(os2_get_sys_millis(), 0u);
}

TEST_F(SelectWait, AClientPipeWhoseClientHasGoneFailsWithEbadf) {
    HPIPE server = 0;
    HFILE client = 0;
    MakePipe("\\PIPE\\gone", server, client);
    ASSERT_EQ(DosClose(client), NO_ERROR);
    FdMask rd = MaskOf({static_cast<int>(server)});
    timeval second = {1, 0};
    errno = 0;
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &second), -1);
    EXPECT_EQ(errno, EBADF);
    // A listener left so is readable instead: its accept resets it.
    FdMaskSet(WellKnownConnections, static_cast<int>(server));
    rd = MaskOf({static_cast<int>(server)});
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &second), 1);
    EXPECT_TRUE(FdMaskIsSet(rd, static_cast<int>(server)));
    FdMaskZero(WellKnownConnections);
}

TEST_F(SelectWait, TheScanLimitFollowsTheBoundAndTheMasks) {
    struct Case {
        int nfds;
        std::initializer_list<int> read, write;
        int limit;
    } cases[] = {
        {20, {3}, {}, 20},    {31, {}, {}, 31},   {128, {5}, {}, 32},           {128, {}, {}, 31},
        {128, {5}, {70}, 96}, {40, {}, {35}, 40}, {fdMaskBits, {200}, {}, 224},
    };
    for (const Case& c : cases) {
        SelectWorkRec work{};
        work.readCopy = MaskOf(c.read);
        work.writeCopy = MaskOf(c.write);
        work.readGiven = work.writeGiven = true;
        os2_parse_select(&work, c.nfds);
        EXPECT_EQ(work.scanLimit, c.limit) << c.nfds;
    }
}

// A descriptor in both masks takes two entries of the socket list.
TEST_F(SelectWait, EverySocketInBothMasksHasItsEntries) {
    SelectWorkRec work{};
    for (int fd = 0; fd < fdMaskBits; fd++) {
        FdMaskSet(work.readCopy, fd);
        FdMaskSet(work.writeCopy, fd);
    }
    work.readGiven = work.writeGiven = true;
    const int sockets = os2_parse_select(&work, fdMaskBits);
    EXPECT_EQ(sockets, work.readSockets + work.writeSockets);
    EXPECT_EQ(work.readSockets, work.writeSockets);
    EXPECT_GE(work.readSockets, 2); // the pair at least
}

TEST_F(SelectWait, WithoutAMuxWaitTheLoopPollsWithoutSleeping) {
    os2UseVirtualClock(0);
    os2InjectFault(Os2Fault::CreateMuxWaitSem, ERROR_NOT_ENOUGH_MEMORY);
    testing::internal::CaptureStderr();
    std::thread writer([&] {
        usleep(50000);
        (void)!write(sv[1], "x", 1);
    });
    FdMask rd = MaskOf({sv[0]});
    timeval t = {5, 0};
    // The clock stands still, so only a loop that never sleeps sees the byte.
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t), 1);
    writer.join();
    os2InjectFault(Os2Fault::CreateMuxWaitSem, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Corvane-OS/2: Could not create MuxWait semaphore, rc=8\n"),
              std::string::npos);
}

TEST_F(SelectWait, AReadySocketEndsTheSliceEarly) {
    os2UseVirtualClock(0);
    std::thread writer([&] {
        while (os2BlockedWaiters() == 0)
            usleep(1000);
        (void)!write(sv[1], "x", 1);
    });
    FdMask rd = MaskOf({sv[0]});
    timeval t = {5, 0};
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t), 1);
    writer.join();
    EXPECT_TRUE(FdMaskIsSet(rd, sv[0]));
}

// After a look that found the socket quiet, the next wait's own poll looks
// for it: a request that comes while the server waits costs that one poll,
// a listening pipe beside it (found quiet too) included.  (Polls only: a
// sanitizer's own calls would blur a count of all.)
TEST_F(SelectWait, AWaitAfterAQuietLookPollsOnce) {
    ThreadSyscalls polls("syscalls/sys_enter_poll"), ppolls("syscalls/sys_enter_ppoll");
    if (!polls.Ok() || !ppolls.Ok()) GTEST_SKIP() << "polls cannot be counted here";
    for (bool withListener : {false, true}) {
        SCOPED_TRACE(withListener ? "with a listener" : "socket alone");
        os2UseVirtualClock(0);
        const int listener = withListener ? static_cast<int>(MakeListener("\\PIPE\\quiet")) : -1;
        const FdMask watched = withListener ? MaskOf({sv[0], listener}) : MaskOf({sv[0]});
        FdMask rd = watched;
        EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 0);
        timeval t = {5, 0};
        // Twice: the second wait has no look of its own just before it.
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            std::thread writer([&] {
                usleep(20000);
                (void)!write(sv[1], "x", 1);
            });
            rd = watched;
            int n = -1;
            long long ppollCount = 0;
            const long long pollCount = polls.Around([&] {
                ppollCount = ppolls.Around(
                    [&] { n = os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t); });
            });
            EXPECT_EQ(pollCount + ppollCount, 1);
            writer.join();
            EXPECT_EQ(n, 1);
            EXPECT_TRUE(FdMaskEqual(rd, MaskOf({sv[0]})));
            if (round == 0) {
                char c;
                ASSERT_EQ(read(sv[0], &c, 1), 1);
            }
        }
        // Still readable: the next select answers at once, the clock unmoved.
        rd = watched;
        EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t), 1);
        EXPECT_EQ(os2_get_sys_millis(), 0u);
        char c;
        ASSERT_EQ(read(sv[0], &c, 1), 1);
    }
}

// What stands ready on a pipe when the select begins, after a look that
// found everything quiet, is answered without a slice of waiting: an opener
// at a listener, and data on a connected pipe.  The clock stands still; a
// select that waited is ended by moving it, after two seconds.
TEST_F(SelectWait, APipeReadyAfterAQuietLookIsAnsweredAtOnce) {
    for (bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listener" : "connected");
        os2UseVirtualClock(0);
        const char* name = listening ? "\\PIPE\\opener" : "\\PIPE\\data";
        HPIPE server = 0;
        HFILE client = 0;
        if (listening) {
            server = MakeListener(name);
        } else {
            MakePipe(name, server, client);
        }
        const int pipe = static_cast<int>(server);
        FdMask rd = MaskOf({sv[0], pipe});
        EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 0);
        if (listening) {
            ULONG action = 0;
            ASSERT_EQ(DosOpen(name, &client, &action, 0, 0, 1, 0x92, nullptr), NO_ERROR);
            handles.push_back(client);
        } else {
            ULONG n = 0;
            ASSERT_EQ(DosWrite(client, "x", 1, &n), NO_ERROR);
        }
        std::atomic<bool> answered{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 2000 && !answered; i++)
                usleep(1000);
            if (!answered) os2AdvanceClock(10000);
        });
        rd = MaskOf({sv[0], pipe});
        timeval t = {5, 0};
        EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t), 1);
        answered = true;
        watchdog.join();
        EXPECT_TRUE(FdMaskEqual(rd, MaskOf({pipe})));
        EXPECT_EQ(os2_get_sys_millis(), 0u);
    }
}

} // namespace
