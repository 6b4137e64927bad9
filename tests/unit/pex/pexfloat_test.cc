// The float formats: fixed words, the rule for values one format cannot
// hold, exact round trips of the values both hold, and the field swaps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "pex/protocol/pexfloat.h"

namespace {

CARD32 Word(const CARD8* b) {
    return CARD32{b[0]} | CARD32{b[1]} << 8 | CARD32{b[2]} << 16 | CARD32{b[3]} << 24;
}

CARD32 Apply(void (*proc)(CARD8*), CARD32 word) {
    CARD8 b[4] = {static_cast<CARD8>(word), static_cast<CARD8>(word >> 8),
                  static_cast<CARD8>(word >> 16), static_cast<CARD8>(word >> 24)};
    proc(b);
    return Word(b);
}

CARD32 Reversed(CARD32 w) {
    return w >> 24 | (w >> 8 & 0xff00) | (w << 8 & 0xff0000) | w << 24;
}

// The value a VAX word stands for, from its fields.
double VaxValue(CARD32 w) {
    const int exponent = static_cast<int>(w >> 7 & 0xff);
    const double fraction = 0.5 + static_cast<double>((w & 0x7f) << 16 | w >> 16) / (1 << 24);
    return std::ldexp(w & 0x8000 ? -fraction : fraction, exponent - 128);
}

TEST(PexFloatFormats, OutOfRangeValuesFollowOneRule) {
    struct Case {
        const char* what;
        void (*proc)(CARD8*);
        CARD32 in, out;
    };
    const Case cases[] = {
        {"IEEE NaN", ConvertIEEEToVax, 0x7FC00000, 0xFFFF7FFF},
        {"IEEE negative NaN", ConvertIEEEToVax, 0xFFC00001, 0xFFFFFFFF},
        {"IEEE exponent 254", ConvertIEEEToVax, 0x7F000000, 0xFFFF7FFF},
        {"IEEE largest negative", ConvertIEEEToVax, 0xFF7FFFFF, 0xFFFFFFFF},
        {"IEEE exponent 253", ConvertIEEEToVax, 0x7E800000, 0x00007F80},
        {"IEEE subnormal", ConvertIEEEToVax, 0x00000001, 0},
        {"IEEE negative subnormal", ConvertIEEEToVax, 0x807FFFFF, 0},
        {"IEEE negative zero", ConvertIEEEToVax, 0x80000000, 0},
        {"VAX exponent 0 with a fraction", ConvertVaxToIEEE, 0x00010000, 0},
        {"VAX exponent 0, sign and fraction", ConvertVaxToIEEE, 0x0001807F, 0},
        {"VAX exponent 1", ConvertVaxToIEEE, 0x12340080, 0},
        {"VAX exponent 2, negative", ConvertVaxToIEEE, 0x0000817F, 0x80000000},
        {"VAX exponent 3", ConvertVaxToIEEE, 0x00000180, 0x00800000},
        {"VAX largest magnitude", ConvertVaxToIEEE, 0xFFFF7FFF, 0x7F800000},
        {"VAX next to largest", ConvertVaxToIEEE, 0xFFFE7FFF, 0x7EFFFFFE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.proc, c.in), c.out) << c.what;
}

TEST(PexFloatFormats, ValuesBothFormatsHoldConvertExactly) {
    // A spread of words over every exponent from 1 to 253, both signs.
    int checked = 0;
    for (CARD32 exponent = 1; exponent <= 253; exponent++) {
        for (CARD32 fraction : {0u, 1u, 0x1234u, 0x7FFFu, 0x10000u, 0x3FFFFFu, 0x7FFFFFu}) {
            for (CARD32 sign : {0u, 0x80000000u}) {
                const CARD32 ieee = sign | exponent << 23 | fraction;
                const CARD32 vax = Apply(ConvertIEEEToVax, ieee);
                EXPECT_EQ(VaxValue(vax), static_cast<double>(std::bit_cast<float>(ieee)))
                    << std::hex << ieee;
                // The largest single value is the largest VAX magnitude,
                // which stands for infinity on the way back.
                const CARD32 back = (ieee & 0x7FFFFFFF) == 0x7EFFFFFF ? (sign | 0x7F800000) : ieee;
                EXPECT_EQ(Apply(ConvertVaxToIEEE, vax), back) << std::hex << ieee;
                EXPECT_EQ(Apply(SwapVaxToIEEE, Apply(SwapIEEEToVax, ieee)), back);
                EXPECT_EQ(Apply(SwapIEEEToVax, ieee), Reversed(vax));
                checked++;
            }
        }
    }
    EXPECT_EQ(checked, 253 * 7 * 2);
}

TEST(PexFloatFormats, FieldSwapsReverseTheirBytes) {
    EXPECT_EQ(Apply(SwapCARD32, 0x11223344), 0x44332211u);
    EXPECT_EQ(Apply(SwapCARD32, Apply(SwapCARD32, 0x11223344)), 0x11223344u);
    EXPECT_EQ(Apply(SwapFLOAT, 0x3F800000), Apply(SwapCARD32, 0x3F800000));
    CARD8 b[2] = {0x12, 0x34};
    SwapCARD16(b);
    EXPECT_EQ(b[0], 0x34);
    SwapCARD16(b);
    EXPECT_EQ(b[0], 0x12);
    // A float of the other order is the same word after the swap.
    EXPECT_EQ(Apply(SwapFLOAT, Reversed(0xBF800000)), 0xBF800000u);
}

} // namespace
