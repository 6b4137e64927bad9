// Dither over the wire, in both byte orders: error diffusion and ordered
// dither of byte images against the models below, bands that keep their
// levels, and the refusals.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "xie_flo.h"

namespace {

using wire::Bytes;

constexpr std::uint16_t DitherType = 21, ErrorDiffusion = 2, Ordered = 4;
constexpr std::uint8_t Technique = 17, Value = 18;
constexpr std::uint32_t W = 37, H = 11;

// Error diffusion as the server must do it, in single precision.
Bytes Diffused(const Bytes& src, std::uint32_t lin, std::uint32_t lout) {
    // One output step in input units: 255 for 256 levels to 2, 17 for 256 to 16. The quotient is
    // formed in double and then rounded once to float; lout must be above 1, or this divides by
    // zero.
    float r = static_cast<float>(static_cast<double>(lin - 1) / (lout - 1));
    float inv = 1.0f / r, half = r * 0.5f;
    // The error of pixel x is kept at index x + 1, so prev[x], prev[x + 1] and prev[x + 2] are the
    // upper left, upper and upper right neighbours. Indexes 0 and W + 1 are not written and stay
    // zero, which lets edge pixels read them without a test.
    std::vector<float> prev(W + 2, 0.0f), cur(W + 2, 0.0f);
    Bytes out(src.size());
    for (std::uint32_t y = 0; y < H; y++) {
        float e = cur[0];
        for (std::uint32_t x = 0; x < W; x++) {
            float v = static_cast<float>(src[y * W + x]) + 0.4375f * e + 0.0625f * prev[x] +
                      0.3125f * prev[x + 1] + 0.1875f * prev[x + 2];
            // Adding half a step and truncating rounds to the nearest level: for two levels 128
            // gives 255.5 / 255, so 1, and 127 gives 254.5 / 255, so 0.
            auto q = static_cast<std::int64_t>((v + half) * inv);
            if (lout == 2) {
                out[y * W + x] = q != 0;
                // The error is taken from q, not from the stored 1: a first pixel of 128 leaves
                // 128 - 255 = -127.
                e = q != 0 ? v - static_cast<float>(q) * r : v;
            } else {
                out[y * W + x] = static_cast<std::uint8_t>(q);
                e = v - r * static_cast<float>(out[y * W + x]);
            }
            cur[x + 1] = e;
        }
        std::swap(prev, cur);
    }
    return out;
}

// A threshold matrix, row by row, with entries from 0 to divisor - 1. Rows and columns must be
// powers of two, since Thresholded wraps its indexes with masks.
struct Matrix {
    unsigned rows, columns, divisor;
    std::vector<unsigned> m;
};

// Indexed by order - 1, with a divisor of 2 to the order. Orders 1 to 3 repeat their entries
// within the 4 x 4 square.
const Matrix kSmall[] = {{4, 4, 2, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
                         {4, 4, 4, {1, 2, 1, 2, 3, 0, 3, 0, 1, 2, 1, 2, 3, 0, 3, 0}},
                         {4, 4, 8, {1, 6, 0, 7, 5, 3, 4, 2, 0, 7, 1, 6, 4, 2, 5, 3}},
                         {4, 4, 16, {1, 15, 2, 12, 9, 5, 10, 6, 3, 13, 0, 14, 11, 7, 8, 4}},
                         {4, 8, 32, {1, 28, 6, 26, 0, 29, 7, 27, 17, 9,  22, 14, 16, 8,  23, 15,
                                     5, 25, 3, 30, 4, 24, 2, 31, 21, 13, 19, 11, 20, 12, 18, 10}}};

// Ordered dither of bytes through one matrix, in the server's fixed point.
Bytes Thresholded(const Bytes& src, const Matrix& mx, std::uint32_t lout) {
    constexpr int s = 22;
    // This is (lout - 1) / 255 with 22 fraction bits, rounded down; the 255 fits sources of 256
    // levels.
    std::uint64_t scale = (std::uint64_t{lout - 1} << s) / 255;
    Bytes out(src.size());
    for (std::uint32_t y = 0; y < H; y++) {
        unsigned row = y & (mx.rows - 1);
        unsigned c = mx.columns > mx.rows && (y & mx.rows) ? mx.rows : 0;
        for (std::uint32_t x = 0; x < W; x++) {
            // The threshold is (entry + 0.5) / divisor. In order 5, entry 27 gives 0.859 and entry
            // 26 gives 0.828; a source of 40 adds 0.157, so to two levels the first sum passes 1
            // and the second does not.
            std::uint64_t t =
                ((std::uint64_t{mx.m[row * mx.columns + c]} << s) + (1u << (s - 1))) / mx.divisor;
            std::uint64_t v = (src[y * W + x] * scale + t) >> s;
            out[y * W + x] = static_cast<std::uint8_t>(lout == 2 ? v != 0 : v);
            c = (c + 1) & (mx.columns - 1);
        }
    }
    return out;
}

class XieDitherTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        ASSERT_TRUE(flo_.Begin(a_));
    }
    wirexie::Element Dither(std::uint16_t src, std::uint32_t levels, std::uint16_t technique,
                            const std::vector<std::uint32_t>& params = {},
                            std::uint8_t mask = 1) const {
        wirexie::Element e = flo_.Make(DitherType);
        // The same level count goes out for the three bands, while the default mask of 1 selects
        // just the first.
        e.U16(src).U8(mask).U8(0).U32(levels).U32(levels).U32(levels);
        e.U16(technique).U16(static_cast<std::uint16_t>(params.size()));
        for (std::uint32_t p : params)
            e.U32(p);
        return e;
    }
    // ORDERED's parameter word: the order is its first byte.
    std::uint32_t OrderWord(unsigned order) const {
        // Order 5 becomes 0x05000000 for an MSB-first client, so that the first byte sent is still
        // 5.
        return Order() == wire::ByteOrder::MSBFirst ? order << 24 : order;
    }
    // The image through one dither element.
    Bytes Run(const Bytes& data, std::uint32_t lin, const wirexie::Element& dither) {
        // The place in the list numbers the elements: import 1, dither 2, export 3. That is why
        // the data is sent to 1 and fetched from 3.
        std::uint32_t flo = ++id_;
        EXPECT_FALSE(flo_.Start(flo, {flo_.Import(1, W, H, lin), dither, flo_.Export(2, 1)}));
        EXPECT_FALSE(flo_.Send(flo, 1, 0, data));
        return flo_.Fetch(flo, 3, 0);
    }
    Bytes Random(unsigned levels) {
        Bytes b(std::size_t{W} * H);
        for (auto& v : b)
            v = static_cast<std::uint8_t>(rng_() % levels);
        return b;
    }

    std::mt19937 rng_{95};
    wiretest::Client a_;
    wirexie::FloRunner flo_;
    std::uint32_t id_ = 0;
};

TEST_P(XieDitherTest, ErrorDiffusionMatchesTheModel) {
    Bytes data = Random(256);
    // No error reaches the first pixel, so at two levels 128 must round up to 1. That gives one
    // check that does not rest on the model.
    data[0] = 128;
    for (std::uint32_t levels : {2u, 16u, 255u}) {
        SCOPED_TRACE(testing::Message() << levels << " levels");
        // The default technique is error diffusion.
        for (std::uint16_t technique : {std::uint16_t{0}, ErrorDiffusion}) {
            Bytes got = Run(data, 256, Dither(1, levels, technique));
            EXPECT_TRUE(got == Diffused(data, 256, levels));
            ASSERT_FALSE(got.empty());
            if (levels == 2) {
                EXPECT_EQ(got[0], 1);
            }
        }
    }
    // The first pixel's error of -127 reaches its right neighbour: 7/16 of
    // it (55.6) takes 183 below the half step of 127.5, but not 184.
    Bytes two(data.size(), 0);
    two[0] = 128, two[1] = 184;
    Bytes got = Run(two, 256, Dither(1, 2, ErrorDiffusion));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1], 1);
    two[1] = 183;
    got = Run(two, 256, Dither(1, 2, ErrorDiffusion));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1], 0);
}

TEST_P(XieDitherTest, EqualLevelsPassThrough) {
    Bytes data = Random(16);
    EXPECT_TRUE(Run(data, 16, Dither(1, 16, ErrorDiffusion)) == data);
    EXPECT_TRUE(Run(data, 16, Dither(1, 16, Ordered)) == data);
    // An unselected band keeps its levels whatever it asks.
    EXPECT_TRUE(Run(data, 16, Dither(1, 2, ErrorDiffusion, {}, 0)) == data);
}

TEST_P(XieDitherTest, OrderedMatchesEachMatrix) {
    Bytes data = Random(256);
    for (unsigned order = 1; order <= 5; order++) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        for (std::uint32_t levels : {2u, 8u}) {
            Bytes got = Run(data, 256, Dither(1, levels, Ordered, {OrderWord(order)}));
            EXPECT_TRUE(got == Thresholded(data, kSmall[order - 1], levels));
        }
    }
    // No parameters: order 4.
    EXPECT_TRUE(Run(data, 256, Dither(1, 8, Ordered)) == Thresholded(data, kSmall[3], 8));
    // 0, 8 and 9 share the 16 x 16 matrix, which 7 does not use.
    Bytes big = Run(data, 256, Dither(1, 8, Ordered, {OrderWord(8)}));
    EXPECT_TRUE(Run(data, 256, Dither(1, 8, Ordered, {OrderWord(0)})) == big);
    EXPECT_TRUE(Run(data, 256, Dither(1, 8, Ordered, {OrderWord(9)})) == big);
    // There is no model of the large matrix here, so the runs are compared with each other. The
    // differing order 7 shows that the order is not simply ignored.
    EXPECT_FALSE(Run(data, 256, Dither(1, 8, Ordered, {OrderWord(7)})) == big);
}

TEST_P(XieDitherTest, OrderFiveStartsLowerLinesAtColumnFour) {
    // A flat 40 to two levels sets the pixels whose entry is 27 or more:
    // row 0 is 1 28 6 26 0 29 7 27, and lines 4 to 7 start at its column 4.
    Bytes flat(std::size_t{W} * H, 40);
    Bytes got = Run(flat, 256, Dither(1, 2, Ordered, {OrderWord(5)}));
    ASSERT_EQ(got.size(), flat.size());
    const Bytes line0 = {0, 1, 0, 0, 0, 1, 0, 1}, line4 = {0, 1, 0, 1, 0, 1, 0, 0};
    EXPECT_TRUE(Bytes(got.begin(), got.begin() + 8) == line0);
    EXPECT_TRUE(Bytes(got.begin() + 4 * W, got.begin() + 4 * W + 8) == line4);
    EXPECT_TRUE(got == Thresholded(flat, kSmall[4], 2));
}

TEST_P(XieDitherTest, RefusalsAreFloErrors) {
    struct Case {
        std::uint32_t lin, lout;
        std::uint16_t technique;
        std::vector<std::uint32_t> params;
        int code;
    };
    // Dither may not raise the level count, error diffusion takes no parameter and ordered dither
    // takes at most one; technique 6 is unknown.
    const Case cases[] = {
        {16, 32, ErrorDiffusion, {}, Value},
        {16, 32, Ordered, {}, Value},
        {256, 2, ErrorDiffusion, {0}, Technique},
        {256, 2, Ordered, {1, 2}, Technique},
        {256, 2, 6, {}, Technique},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " technique " << c.technique);
        std::uint32_t flo = ++id_;
        // The refusal must come from starting the flo, before any image data is sent.
        auto e = flo_.Start(flo, {flo_.Import(1, W, H, c.lin),
                                  Dither(1, c.lout, c.technique, c.params), flo_.Export(2, 1)});
        EXPECT_EQ(flo_.FloErrorCode(e), c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XieDitherTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
