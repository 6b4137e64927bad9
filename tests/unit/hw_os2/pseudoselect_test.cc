// The select replacement over real sockets, including high descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "hw/corvane/os2/os2.h"
#include "platform/console/consolehooks.h"

namespace {

// Gives each test two connected socket pairs, so that a byte written to one end makes the other
// readable. Descriptors a test opens besides these go into extra, to be closed with them.
class PseudoSelect : public testing::Test {
  protected:
    void SetUp() override {
        consoleReset();
        for (int* p : {a, b})
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
    }
    void TearDown() override {
        // -1 marks an end that was not opened or that the test closed itself; its number may since
        // belong to something else.
        for (int fd : {a[0], a[1], b[0], b[1]})
            if (fd >= 0) close(fd);
        for (int fd : extra)
            close(fd);
    }
    static FdMask MaskOf(std::initializer_list<int> fds) {
        FdMask m{};
        for (int fd : fds)
            EXPECT_TRUE(FdMaskSet(m, fd)) << fd;
        return m;
    }
    // Moves a descriptor to a high number, or -1 when the limit forbids it.
    int MoveHigh(int fd, int high) {
        // dup2 leaves the original open, so both numbers refer to one socket: a write to a[1]
        // makes the high copy readable too, and each number needs its own close.
        if (dup2(fd, high) != high) return -1;
        extra.push_back(high);
        return high;
    }
    int a[2] = {-1, -1}, b[2] = {-1, -1};
    std::vector<int> extra;
    timeval zero = {0, 0};
};

TEST_F(PseudoSelect, ReducesReadMaskToReadyDescriptors) {
    ASSERT_EQ(write(a[1], "x", 1), 1);
    FdMask rd = MaskOf({a[0], b[0]});
    timeval t = {1, 0};
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t), 1);
    EXPECT_TRUE(FdMaskEqual(rd, MaskOf({a[0]})));
}

TEST_F(PseudoSelect, ReadAndWriteCountedApart) {
    ASSERT_EQ(write(a[1], "x", 1), 1);
    FdMask rd = MaskOf({a[0]}), wr = MaskOf({a[0], b[0]}), ex = MaskOf({a[0]});
    // The result adds up the bits left in the masks, not distinct descriptors: a[0] counts once as
    // readable and once as writable, b[0] once as writable, which makes 3.
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, &wr, &ex, &zero), 3);
    EXPECT_TRUE(FdMaskEqual(rd, MaskOf({a[0]})));
    EXPECT_TRUE(FdMaskEqual(wr, MaskOf({a[0], b[0]})));
    EXPECT_TRUE(FdMaskIsEmpty(ex)); // exceptions are not watched
}

TEST_F(PseudoSelect, TimeOutGivesZeroAndEmptyMasks) {
    FdMask rd = MaskOf({a[0], b[0]});
    timeval t = {0, 30000};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &t), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    // The bound lies 5 ms below the 30 ms asked for, so a wait that ends slightly early still
    // passes.
    EXPECT_GE(waited, std::chrono::milliseconds(25));
    EXPECT_TRUE(FdMaskIsEmpty(rd));
    // A zero time-out polls once.
    rd = MaskOf({a[0]});
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 0);
    // No masks at all: a plain sleep.
    t = {0, 10000};
    EXPECT_EQ(os2PseudoSelect(0, nullptr, nullptr, nullptr, &t), 0);
}

TEST_F(PseudoSelect, NoTimeOutWaitsForData) {
    ASSERT_EQ(write(b[1], "y", 1), 1);
    FdMask rd = MaskOf({b[0]});
    // The byte is already there before the call, so a select without a time-out has something to
    // return for.
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(FdMaskIsSet(rd, b[0]));
}

TEST_F(PseudoSelect, ClosedPeerReportsReadable) {
    // With its peer closed, a[0] is at end of file: a read would return at once, which counts as
    // readable though no byte was sent.
    close(a[1]);
    a[1] = -1;
    FdMask rd = MaskOf({a[0]});
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 1);
    EXPECT_TRUE(FdMaskIsSet(rd, a[0]));
}

TEST_F(PseudoSelect, HighDescriptorIsServedInTheLastWord) {
    int high = MoveHigh(a[0], 250);
    if (high < 0) GTEST_SKIP() << "descriptor limit below 251";
    ASSERT_EQ(write(a[1], "x", 1), 1);
    FdMask rd = MaskOf({high, b[0]});
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 1);
    EXPECT_TRUE(FdMaskEqual(rd, MaskOf({high})));
    // A word holds 32 descriptors, so 250 falls in word 250 / 32 = 7, which begins at 224, and
    // takes bit 26 there.
    EXPECT_EQ(rd.bits[7], 1u << (250 - 224));
    // A bound above the mask size is the mask size; nothing is read past it.
    rd = MaskOf({high});
    EXPECT_EQ(os2PseudoSelect(1 << 20, &rd, nullptr, nullptr, &zero), 1);
    // A bound of 128 leaves the high descriptor out, and cleared.
    rd = MaskOf({high});
    // The byte in the socket is still unread, as the calls above show, so the 0 comes from the
    // bound and not from a lack of data.
    EXPECT_EQ(os2PseudoSelect(128, &rd, nullptr, nullptr, &zero), 0);
    EXPECT_TRUE(FdMaskIsEmpty(rd));
}

TEST_F(PseudoSelect, DescriptorBeyondTheMaskIsRefusedCleanly) {
    int high = MoveHigh(a[0], 300);
    if (high < 0) GTEST_SKIP() << "descriptor limit below 301";
    FdMask rd{};
    // A descriptor past the end of the mask is reported by the return value and leaves no bit
    // behind, so the select below runs on an empty mask.
    EXPECT_FALSE(FdMaskSet(rd, high));
    EXPECT_TRUE(FdMaskIsEmpty(rd));
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), 0);
}

// Only sockets and named pipes are watched: a host pipe is cleared from the
// masks and never reported.
TEST_F(PseudoSelect, DescriptorsNeitherSocketNorPipeAreClearedAndNeverSet) {
    int host[2];
    ASSERT_EQ(pipe(host), 0);
    extra.push_back(host[0]);
    extra.push_back(host[1]);
    ASSERT_EQ(write(host[1], "x", 1), 1);
    ASSERT_EQ(write(a[1], "x", 1), 1);
    FdMask rd = MaskOf({a[0], host[0]}), wr = MaskOf({host[1]});
    // Both pipe ends would be ready if they were watched, one holding a byte and the other having
    // room; the count of 1 is a[0] alone.
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, &wr, nullptr, &zero), 1);
    EXPECT_TRUE(FdMaskEqual(rd, MaskOf({a[0]})));
    EXPECT_TRUE(FdMaskIsEmpty(wr));
}

TEST_F(PseudoSelect, BadDescriptorFailsWithEbadf) {
    // Capturing opens a descriptor of its own, so it starts before the dup: started after the
    // close, it could take the freed number and make it valid again.
    testing::internal::CaptureStderr();
    int dead = dup(b[0]);
    close(dead);
    ASSERT_EQ(write(a[1], "x", 1), 1);
    FdMask rd = MaskOf({a[0], dead});
    errno = 0;
    // a[0] has data, yet the result is -1 and not 1: one bad descriptor fails the whole call.
    EXPECT_EQ(os2PseudoSelect(fdMaskBits, &rd, nullptr, nullptr, &zero), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in server select! e=-1\n");
}

TEST_F(PseudoSelect, InvalidArgumentsFailWithEinval) {
    FdMask rd = MaskOf({a[0]});
    struct Case {
        int nfds;
        timeval t;
    };
    // A negative bound, a negative time and a microsecond part of a full second are each refused,
    // whereas a bound that is too large is merely cut to the mask size.
    for (Case c : {Case{-1, {0, 0}},
                   {fdMaskBits, {0, 1000000}},
                   {fdMaskBits, {-1, 0}},
                   {fdMaskBits, {0, -5}}}) {
        errno = 0;
        EXPECT_EQ(os2PseudoSelect(c.nfds, &rd, nullptr, nullptr, &c.t), -1);
        EXPECT_EQ(errno, EINVAL);
    }
}

} // namespace
