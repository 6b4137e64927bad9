// The line conversions between the screen's 24- and 4-bit pixels and
// canonical 32- and 8-bit ones: in place, every width, both ways round.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "xie/elements/drawable.h"

namespace {

TEST(DrawableLines, TwentyFourBitPixelsWidenInPlaceAndNarrowBack) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(24);
    for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 1023u}) {
        std::vector<CARD32> want(n);
        // The packed pixels take the first 3n bytes, the widened ones 4n, and the last four are
        // guards.
        std::vector<CARD8> line(4 * n + 4, 0xee);
        for (std::size_t i = 0; i < n; i++) {
            want[i] = rng() & 0xffffff;
            line[3 * i] = static_cast<CARD8>(want[i]);
            line[3 * i + 1] = static_cast<CARD8>(want[i] >> 8);
            line[3 * i + 2] = static_cast<CARD8>(want[i] >> 16);
        }
        std::vector<CARD8> packed(line.begin(), line.begin() + 3 * n);
        // Source and result overlap: wide pixel 1 fills bytes 4 to 7, while packed pixel 2 starts
        // at byte 6. A plain forward walk would destroy it before reading it.
        adjustStride24to32(line.data(), n);
        for (std::size_t i = 0; i < n; i++) {
            // All 32 bits are compared, so the top byte must come out zero.
            CARD32 got;
            std::memcpy(&got, line.data() + 4 * i, 4);
            ASSERT_EQ(got, want[i]) << n << " pixels, pixel " << i;
        }
        EXPECT_EQ(line[4 * n], 0xee) << "wrote past " << n << " pixels";
        adjustStride32to24(line.data(), line.data(), n);
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), line.begin())) << n;
    }
}

TEST(DrawableLines, NibblesWidenInPlaceAndPackBack) {
    // Pixel 2j is the high nibble of byte j.
    for (std::size_t n : {0u, 1u, 2u, 5u, 16u, 33u}) {
        std::vector<CARD8> line(n + 2, 0xee);
        std::vector<CARD8> want(n);
        // Gives 3, 10, 1, 8 and so on: neighbours differ, so swapped nibbles are caught.
        for (std::size_t i = 0; i < n; i++)
            want[i] = static_cast<CARD8>((i * 7 + 3) & 0x0f);
        // With an odd n the last low nibble stays 0, and packing back must reproduce that too: 5
        // pixels make 3 bytes, the third holding only pixel 4.
        std::vector<CARD8> packed((n + 1) / 2, 0);
        for (std::size_t i = 0; i < n; i++)
            packed[i / 2] = static_cast<CARD8>(packed[i / 2] | (i % 2 ? want[i] : want[i] << 4));
        std::copy(packed.begin(), packed.end(), line.begin());
        adjustStride4to8(line.data(), n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), line.begin())) << n;
        EXPECT_EQ(line[n], 0xee) << "wrote past " << n << " pixels";
        adjustStride8to4(line.data(), line.data(), n);
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), line.begin())) << n;
    }
}

} // namespace
