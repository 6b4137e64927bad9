// The bit line routines: expansion and shrinking with their values and
// thresholds, runs of bits across word edges, and pass copies that touch
// nothing outside the run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "xie/engines/bitops.h"

namespace {

// Differs from every value the expansion tests expect, so a stray write to a guarded byte shows
// up.
constexpr CARD8 kGuard = 0xA5;

TEST(BitExpand, ValuesPerBitAndPaddingStaysInsideTheWord) {
    struct Case {
        CARD8 zero, one;
        std::vector<CARD8> want;
    };
    const Case cases[] = {{0, 255, {255, 0, 255, 255}}, {7, 0, {0, 7, 0, 0}}, {3, 9, {9, 3, 9, 9}}};
    for (const Case& c : cases) {
        // Bit 0 is the first item, so 0b1101 reads 1, 0, 1, 1 and the first case gives 255, 0,
        // 255, 255.
        CARD32 bits[1] = {0b1101};
        CARD8 out[8];
        std::memset(out, kGuard, sizeof out);
        EXPECT_EQ(bitexpand(bits, out, 4, c.zero, c.one), out);
        EXPECT_EQ(std::vector<CARD8>(out, out + 4), c.want);
        for (int i = 4; i < 8; ++i)
            EXPECT_EQ(out[i], kGuard) << "byte past the group";
    }
}

TEST(BitExpand, LongRowsMatchBitByBit) {
    // 31, 32 and 33 sit around a word edge; 70 runs into a third word.
    for (CARD32 count : {1u, 3u, 31u, 32u, 33u, 70u}) {
        std::vector<CARD32> bits((count + 31) / 32 + 1);
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = 0x9E3779B9u * static_cast<CARD32>(i + 1);
        // 33 bits round up to 64 bytes, and four guard bytes follow even that.
        CARD32 padded = (count + 31) / 32 * 32;
        std::vector<CARD8> out(padded + 4, kGuard);
        bitexpand(bits.data(), out.data(), count, 1, 2);
        for (CARD32 i = 0; i < count; ++i)
            EXPECT_EQ(out[i], (bits[i / 32] >> (i % 32)) & 1 ? 2 : 1) << count << " " << i;
        // Output may be padded to a group of four: for 33 bits, bytes 33 to 35 go unchecked and
        // the guard must hold from 36 on.
        for (CARD32 i = (count + 3) / 4 * 4; i < out.size(); ++i)
            EXPECT_EQ(out[i], kGuard);
    }
}

TEST(BitShrink, ThresholdAndUpperBitsClear) {
    const CARD8 bytes[3] = {127, 128, 255};
    // Starting from all ones proves that bits 3 to 31 are cleared rather than left alone. The
    // threshold is inclusive: 128 gives a one, 127 a zero.
    CARD32 bits[1] = {~0u};
    bitshrink(bytes, bits, 3, 128);
    EXPECT_EQ(bits[0], 0b110u);
    std::vector<CARD8> many(40, 1);
    // Forty bytes fill word 0 and the low 8 bits of word 1; the third word is a sentinel that must
    // survive.
    CARD32 two[3] = {0, 0, 0xDEADBEEF};
    bitshrink(many.data(), two, 40, 1);
    EXPECT_EQ(two[0], ~0u);
    EXPECT_EQ(two[1], 0xFFu);
    EXPECT_EQ(two[2], 0xDEADBEEFu);
}

TEST(BitActions, RunsAcrossWords) {
    using Action = void (*)(CARD32*, CARD32, CARD32);
    struct Case {
        Action act;
        CARD32 start;
        CARD32 first, run;
        CARD32 want[3];
    };
    // Bits 30 to 33 are the top two of word 0 and the low two of word 1, hence 0xC0000000 and 0x3.
    // A run of 0 must change nothing, and 96 must stop at the end of word 2.
    const Case cases[] = {
        {action_set, 0, 30, 4, {0xC0000000u, 0x3u, 0}},
        {action_clear, ~0u, 30, 4, {0x3FFFFFFFu, ~0x3u, ~0u}},
        {action_invert, 0x0F0F0F0Fu, 4, 8, {0x0F0F00FFu, 0x0F0F0F0Fu, 0x0F0F0F0Fu}},
        {action_set, 0, 1, 94, {~1u, ~0u, 0x7FFFFFFFu}},
        {action_set, 0, 5, 0, {0, 0, 0}},
        {action_invert, 0, 0, 96, {~0u, ~0u, ~0u}},
    };
    for (const Case& c : cases) {
        CARD32 row[4] = {c.start, c.start, c.start, 0x12345678};
        // The run length is passed before the first bit, the reverse of their order in Case.
        c.act(row, c.run, c.first);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row[i], c.want[i]) << c.first << "+" << c.run;
        EXPECT_EQ(row[3], 0x12345678u) << "word past the row";
    }
}

TEST(PassCopy, BitsOutsideTheRunUntouched) {
    struct Case {
        CARD32 first, count;
    };
    for (Case c : {Case{29, 5}, Case{0, 0}, Case{3, 90}, Case{32, 32}}) {
        // With ones copied over zeros, dst ends up as a picture of the run itself.
        CARD32 src[3] = {~0u, ~0u, ~0u};
        CARD32 dst[3] = {0, 0, 0};
        passcopy_bit(dst, src, c.count, c.first);
        for (CARD32 i = 0; i < 96; ++i) {
            bool in = i >= c.first && i < c.first + c.count;
            EXPECT_EQ((dst[i / 32] >> (i % 32)) & 1, in ? 1u : 0u) << c.first << " " << i;
        }
    }
}

// T must be the item type that passive_copy[cls] moves. Sources are i + 1, never zero, so a copied
// item can't pass for an untouched one; the longest run ends at item 45 of 50, leaving a tail to
// check.
template <typename T> void CheckItems(int cls) {
    for (CARD32 count : {0u, 3u, 7u, 11u, 14u, 15u, 40u}) {
        std::vector<T> src(50), dst(50, T(0));
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<T>(i + 1);
        passive_copy[cls](dst.data(), src.data(), count, 5);
        for (CARD32 i = 0; i < 50; ++i)
            EXPECT_EQ(dst[i], i >= 5 && i < 5 + count ? src[i] : T(0)) << cls << " " << count;
    }
}

TEST(PassCopy, EveryClassCopiesExactlyTheRun) {
    CheckItems<float>(0);
    CheckItems<CARD8>(2);
    CheckItems<CARD16>(3);
    CheckItems<CARD32>(4);
}

// Bit i of the index fills byte i of the mask: 5 is 0b0101, so bytes 0 and 2 are set.
TEST(StippleMasks, BytePerBit) {
    EXPECT_EQ(xie8StippleMasks[0], 0u);
    EXPECT_EQ(xie8StippleMasks[1], 0xFFu);
    EXPECT_EQ(xie8StippleMasks[2], 0xFF00u);
    EXPECT_EQ(xie8StippleMasks[5], 0x00FF00FFu);
    EXPECT_EQ(xie8StippleMasks[15], ~0u);
}

} // namespace
