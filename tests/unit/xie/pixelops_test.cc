// The sizes of Arithmetic's tables, the float steps of their entries, and
// the constants Logical spreads over a word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "xie/elements/arith.h"
#include "xie/elements/logical.h"
#include "xie/runtime/xiemalloc.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ArithTable, SizeIsThePowerOfTwoAtOrAboveTheLevelsIn64Bits) {
    const std::uint64_t cases[][2] = {{1, 2},
                                      {2, 2},
                                      {3, 4},
                                      {200, 256},
                                      {256, 256},
                                      {4097, 8192},
                                      {1u << 24, 1u << 24},
                                      {(1ull << 32) - 5, 1ull << 32},
                                      {1ull << 32, 1ull << 32}};
    for (const auto& c : cases)
        EXPECT_EQ(ArithTableSize(c[0]), c[1]) << c[0] << " levels";
    // A table of 2^32 four-byte entries cannot be had: the element reports
    // Alloc instead of wrapping the size.
    EXPECT_EQ(XieCalloc(ArithTableSize(1ull << 32), std::uint64_t{4}), nullptr);
}

TEST(ArithTable, FloatStepsAreDefined) {
    struct Case {
        CARD8 op;
        double c;
        std::uint64_t i;
        CARD32 want;
    };
    const Case cases[] = {
        {1, kNaN, 5, 5},    // NaN constant adds 0
        {1, 1e30, 5, 255},  // past the levels: levels - 1
        {4, kNaN, 5, 0},    // NaN product
        {4, kInf, 5, 255},  // infinite product clamps
        {4, -kInf, 5, 0},   //
        {4, 1e300, 5, 255}, // past the float range
        {5, 0, 77, 77},     // divide by 0 divides by 1
        {6, 0, 0, 0},       // 0 / 0 reversed: the constant
        {6, 7, 0, 7},       //
        {9, kNaN, 100, 0},  // NaN power
        {9, 0.5, 64, 128},  //
        {3, 2.5, 1, 2},     // 3 - 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArithTableEntry(c.op, 256, c.c, c.i), c.want)
            << "op " << int{c.op} << " of " << c.c << " at " << c.i;
}

TEST(LogicConstant, SpreadOverTheWordByLevels) {
    struct Case {
        CARD32 levels;
        double c;
        CARD32 want;
    };
    const Case cases[] = {{256, 2.5, 0x03030303u},
                          {256, -1, 0},
                          {256, 300, 0xFFFFFFFFu},
                          {256, kNaN, 0},
                          {2, 0.6, ~0u},
                          {2, 0.4, 0},
                          {2, 7, ~0u},
                          {16, 9, 0x09090909u},
                          {65536, 258, 0x01020102u},
                          {1u << 20, 77.5, 78},
                          {0, 4e9, 4000000000u}};
    for (const Case& c : cases)
        EXPECT_EQ(LogicConstant(c.levels, c.c), c.want) << c.c << " on " << c.levels;
}

} // namespace
