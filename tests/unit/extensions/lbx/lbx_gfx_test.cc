// The value encodings of the compact drawing requests, one table per kind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "extensions/lbx/lbxgfx.h"

namespace {

using Decoder = int (*)(const CARD8*, const CARD8*, int*);

// Runs the decoders over byte strings picked at the edges of their short and long forms. A value
// decoder takes the start and end of its input, stores the number and returns the bytes it used,
// or -1 when the input ends too early. The segment and rectangle decoders build on such values and
// return the size of what they wrote instead.
struct Case {
    const char* kind;
    Decoder decode;
    std::vector<CARD8> bytes;
    int used; // -1: runs past the end
    int value;
};

// A delta from -112 to 127 takes one byte. First bytes 0x80 to 0x8F open a 12-bit signed form
// moved outward past that range: 0x80 0x3E is 62 + 128 = 190, and 0x8F 0xFF is -1 - 112 = -113.
// Positions and sizes go long from 0xF0 and add 240, so a size of 0xFFF is 4095 + 240 = 4335. Long
// positions from 0xE00 up are negative instead: 0xE00 - 4096 = -512. Angles count 64ths of a
// degree, so 0x16 0x80 is 5760, or 90 degrees.
TEST(LbxGfx, ValueEncodings) {
    const Case cases[] = {
        {"delta", LbxDecodeDelta, {0x80, 0x3E}, 2, 190},
        {"delta", LbxDecodeDelta, {0x7F}, 1, 127},
        {"delta", LbxDecodeDelta, {0x90}, 1, -112},
        {"delta", LbxDecodeDelta, {0x8F, 0xFF}, 2, -113},
        {"delta", LbxDecodeDelta, {0x88, 0x00}, 2, -2160},
        {"delta", LbxDecodeDelta, {0x87, 0xFF}, 2, 2175},
        {"delta", LbxDecodeDelta, {0x80}, -1, 0},
        {"position", LbxDecodePosition, {0xEF}, 1, 239},
        {"position", LbxDecodePosition, {0xF0, 0x00}, 2, 240},
        {"position", LbxDecodePosition, {0xFD, 0xFF}, 2, 3823},
        {"position", LbxDecodePosition, {0xFF, 0xFF}, 2, -1},
        {"position", LbxDecodePosition, {0xFE, 0x00}, 2, -512},
        {"size", LbxDecodeSize, {0xFF, 0xFF}, 2, 4335},
        {"size", LbxDecodeSize, {0xF1}, -1, 0},
        {"angle", LbxDecodeAngle, {127}, 1, 23040},
        {"angle", LbxDecodeAngle, {static_cast<CARD8>(-91)}, 1, -320},
        {"angle", LbxDecodeAngle, {90}, 1, 0},
        {"angle", LbxDecodeAngle, {110}, 1, 6720},
        {"angle", LbxDecodeAngle, {static_cast<CARD8>(-128)}, 1, -23040},
        {"angle", LbxDecodeAngle, {0x16, 0x80}, 2, 5760},
        {"angle", LbxDecodeAngle, {static_cast<CARD8>(-90), 0x00}, 2, -23040},
        {"angle", LbxDecodeAngle, {0x01}, -1, 0},
    };
    for (const Case& c : cases) {
        // The braces turn the byte into an int; a CARD8 would be printed as a character.
        SCOPED_TRACE(testing::Message() << c.kind << " " << int{c.bytes[0]});
        int value = 0;
        const int used = c.decode(c.bytes.data(), c.bytes.data() + c.bytes.size(), &value);
        EXPECT_EQ(c.used, used);
        // After a failure the value has no meaning, so the rows with -1 leave it unchecked.
        if (used > 0) {
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST(LbxGfx, SegmentsAndRectanglesCarryTheirCorner) {
    // Two segments: (1,2)-(4,6), then x1, y1 from the first's.
    const CARD8 segs[] = {1, 2, 3, 4, 10, 0, 1, 1};
    CARD8 out[16];
    // Two segments of four INT16 each make 16 bytes. The second starts at (1 + 10, 2 + 0) = (11,
    // 2), measured from the first's start and not its end, and finishes at (11 + 1, 2 + 1) = (12,
    // 3).
    ASSERT_EQ(16, LbxDecodeSegment(segs, segs + sizeof segs, out));
    INT16 v[8];
    std::memcpy(v, out, sizeof v);
    EXPECT_EQ((std::vector<INT16>{1, 2, 4, 6, 11, 2, 12, 3}), std::vector<INT16>(v, v + 8));
    // A rectangle whose height is cut off.
    const CARD8 rect[] = {1, 2, 3};
    EXPECT_EQ(-1, LbxDecodeRectangle(rect, rect + sizeof rect, out));
}

} // namespace
