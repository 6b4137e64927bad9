// The Unconstrain casts: every pixel becomes the float equal to it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "xie/engines/unconstrain.h"

namespace {

TEST(UnconstrainCast, UnitsBecomeTheirValues) {
    const CARD8 bytes[] = {0, 1, 255};
    const CARD16 pairs[] = {0, 1, 65535};
    const CARD32 quads[] = {0, 1, 4294967295u};
    float out[3];
    CastByte(bytes, out, 3);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 255.0f);
    CastPair(pairs, out, 3);
    EXPECT_EQ(out[2], 65535.0f);
    CastQuad(quads, out, 3);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 4294967296.0f); // the nearest float
}

TEST(UnconstrainCast, BitsOfAWordAndOneMore) {
    // 33 pixels: one whole word and the lowest bit of the next; the bits
    // beyond must not be read into the line.
    const CARD32 words[2] = {0x80000005u, 0xffffffffu};
    std::vector<float> out(40, -1.0f);
    CastBit(words, out.data(), 33);
    for (int x = 0; x < 33; x++) {
        bool set = x == 0 || x == 2 || x == 31 || x == 32;
        EXPECT_EQ(out[static_cast<std::size_t>(x)], set ? 1.0f : 0.0f) << x;
    }
    EXPECT_EQ(out[33], -1.0f);
}

TEST(UnconstrainCast, OneLevelGivesZerosWithoutReading) {
    std::vector<float> out(7, -1.0f);
    CastNothing(nullptr, out.data(), 7);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
