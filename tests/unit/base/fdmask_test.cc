// Descriptor masks: bounds and scans over every word.
#include <gtest/gtest.h>

#include <vector>

#include "base/fdmask.h"

namespace {

// Checks FdMask at the borders of its 32-bit words: single bits, refused descriptors, the ordered
// scan and the set operations. Each test builds its own masks, so none depends on another.
TEST(FdMask, SetClearTestAcrossWords) {
    FdMask m{};
    for (int fd : {0, 31, 32, 63, 127, 128, 200, 255}) {
        EXPECT_TRUE(FdMaskSet(m, fd)) << fd;
        EXPECT_TRUE(FdMaskIsSet(m, fd)) << fd;
    }
    EXPECT_EQ(FdMaskCount(m), 8);
    EXPECT_FALSE(FdMaskIsSet(m, 1));
    EXPECT_FALSE(FdMaskIsSet(m, 254));
    FdMaskClear(m, 200);
    EXPECT_FALSE(FdMaskIsSet(m, 200));
    // Descriptor 200 is 6 * 32 + 8 and was alone in word 6; 255 is 7 * 32 + 31, the top bit of
    // word 7.
    EXPECT_EQ(m.bits[6], 0u);
    EXPECT_EQ(m.bits[7], 0x80000000u);
}

TEST(FdMask, OutOfRangeDescriptorsAreRefusedAndLeaveTheMaskAlone) {
    FdMask m{};
    // One bit is set beforehand so that a stray clear would show as well as a stray set.
    FdMaskSet(m, 7);
    const FdMask before = m;
    for (int fd : {-1, -1000, fdMaskBits, fdMaskBits + 1, 300, 100000}) {
        EXPECT_FALSE(FdMaskFits(fd)) << fd;
        EXPECT_FALSE(FdMaskSet(m, fd)) << fd;
        EXPECT_FALSE(FdMaskIsSet(m, fd)) << fd;
        FdMaskClear(m, fd);
        EXPECT_TRUE(FdMaskEqual(m, before)) << fd;
    }
}

TEST(FdMask, ForEachVisitsEveryWordLowestFirst) {
    FdMask m{};
    // Listed in ascending order, which is the order expected back. Words 2, 5 and 6 stay empty, so
    // the scan must step over gaps.
    std::vector<int> want = {3, 31, 32, 96, 129, 224, 250, 255};
    for (int fd : want)
        FdMaskSet(m, fd);
    std::vector<int> seen;
    FdMaskForEach(m, [&](int fd) { seen.push_back(fd); });
    EXPECT_EQ(seen, want);
}

TEST(FdMask, SetOperations) {
    FdMask a{}, b{}, out{};
    for (int fd : {1, 40, 200})
        FdMaskSet(a, fd);
    for (int fd : {40, 201, 255})
        FdMaskSet(b, fd);
    FdMaskAnd(out, a, b);
    EXPECT_EQ(FdMaskCount(out), 1);
    EXPECT_TRUE(FdMaskIsSet(out, 40));
    FdMaskOr(out, a, b);
    // Descriptor 40 is in both masks and counts once: 1, 40, 200, 201, 255.
    EXPECT_EQ(FdMaskCount(out), 5);
    FdMaskAndNot(out, a, b);
    EXPECT_EQ(FdMaskCount(out), 2);
    EXPECT_TRUE(FdMaskIsSet(out, 200));
    EXPECT_FALSE(FdMaskIsSet(out, 40));
    // The output may be one of the inputs; a shrinks to 40 alone.
    FdMaskAnd(a, a, b); // in place
    EXPECT_EQ(FdMaskCount(a), 1);
    FdMaskZero(a);
    EXPECT_TRUE(FdMaskIsEmpty(a));
    EXPECT_FALSE(FdMaskIsEmpty(b));
}

TEST(FdMask, Mffs) {
    struct Case {
        CARD32 word;
        int pos;
    };
    // Positions count from 1 at the lowest set bit, and 0 means no bit: 0x30 has bits 4 and 5 set,
    // giving 5.
    for (Case c : {Case{0, 0}, {1, 1}, {2, 2}, {0x80000000u, 32}, {0xFFFFFFFFu, 1}, {0x30, 5}})
        EXPECT_EQ(mffs(c.word), c.pos) << c.word;
}

} // namespace
