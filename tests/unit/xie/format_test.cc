// Band formats from levels, single-precision parameters, the one
// float-to-integer conversion, and the GetClientData reply in both byte
// orders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/swap/swap.h"
#include "os/io.h"
#include "unit/core/core_fixture.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/ieee.h"

namespace {

TEST(XieFormat, LevelsGiveDepthClassStrideAndPitch) {
    // Depth is the number of bits that hold levels - 1, so 256 levels need 8 and 257 need 9.
    // Stride is the 1, 8, 16 or 32 bits that the depth fits in, and pitch is width times stride
    // rounded up to 32 bits: 3 pixels of 16 make 48, so 64. 65537 levels pass on one band but not
    // on three. 0x20000000 pixels of 8 bits make 2^32, which no longer fits.
    struct Case {
        CARD32 levels;
        CARD8 bands;
        CARD32 width;
        bool ok;
        CARD8 depth, dataClass;
        CARD32 stride, pitch;
    } cases[] = {
        {2, 1, 33, true, 1, BIT_PIXEL, 1, 64},
        {3, 1, 4, true, 2, BYTE_PIXEL, 8, 32},
        {4, 1, 5, true, 2, BYTE_PIXEL, 8, 64},
        {5, 3, 1, true, 3, BYTE_PIXEL, 8, 32},
        {256, 1, 4, true, 8, BYTE_PIXEL, 8, 32},
        {257, 1, 3, true, 9, PAIR_PIXEL, 16, 64},
        {65536, 3, 2, true, 16, PAIR_PIXEL, 16, 32},
        {65537, 3, 2, false, 0, 0, 0, 0},
        {65537, 1, 1, true, 17, QUAD_PIXEL, 32, 32},
        {16777216, 1, 3, true, 24, QUAD_PIXEL, 32, 96},
        {16777217, 1, 3, false, 0, 0, 0, 0},
        {1, 1, 1, false, 0, 0, 0, 0},
        {0, 1, 1, false, 0, 0, 0, 0}, // 2^32 levels
        // The widest line whose pitch still fits in 32 bits, and one more.
        {16777216, 1, 0x7ffffff, true, 24, QUAD_PIXEL, 32, 0xffffffe0},
        {16777216, 1, 0x8000000, false, 0, 0, 0, 0},
        {2, 1, 0xffffffe0, true, 1, BIT_PIXEL, 1, 0xffffffe0},
        {2, 1, 0xffffffe1, false, 0, 0, 0, 0},
        {3, 1, 0x20000000, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PEDef ped{};
        ped.outBands = c.bands;
        for (int b = 0; b < c.bands; b++) {
            ped.outFormat[b].levels = c.levels;
            ped.outFormat[b].width = c.width;
        }
        EXPECT_EQ(UpdateFormatfromLevels(&ped) != 0, c.ok) << c.levels << " on " << int(c.bands);
        // After a refusal the format fields have no promised value, so they are not looked at.
        if (!c.ok) continue;
        for (int b = 0; b < c.bands; b++) {
            const FormatRec& f = ped.outFormat[b];
            EXPECT_EQ(f.depth, c.depth) << c.levels;
            EXPECT_EQ(f.dataClass, c.dataClass) << c.levels;
            EXPECT_EQ(f.stride, c.stride) << c.levels;
            EXPECT_EQ(f.pitch, c.pitch) << c.levels << " width " << c.width;
        }
    }
}

TEST(XieFormat, IEEEPatternsByTheirFields) {
    // The value is 2^(exponent - 127) times (1 + fraction), with no special case for exponents 0
    // and 255. 0x00400000 has exponent 0 and fraction one half, so it gives 1.5 * 2^-127. Both
    // zeros are the exception and give 0.
    struct Case {
        CARD32 bits;
        double value;
    } cases[] = {
        {0x00000000, 0.0},
        {0x80000000, 0.0}, // -0.0
        {0x3f800000, 1.0},
        {0xbf800000, -1.0},
        {0x40490fdb, 3.1415927410125732},
        {0x00000001, std::ldexp(1.0, -127) * (1 + std::ldexp(1.0, -23))}, // subnormal
        {0x00400000, std::ldexp(1.0, -127) * 1.5},
        {0x7f800000, std::ldexp(1.0, 128)}, // exponent 255: a number, not infinity
        {0xff800001, -std::ldexp(1.0, 128) * (1 + std::ldexp(1.0, -23))},
        {0x7fffffff, std::ldexp(1.0, 128) * (2 - std::ldexp(1.0, -23))},
    };
    for (const Case& c : cases) {
        double got = ConvertIEEEtoNative(c.bits);
        EXPECT_DOUBLE_EQ(got, c.value) << std::hex << c.bits;
        EXPECT_TRUE(std::isfinite(got));
    }
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign has to be checked apart.
    EXPECT_FALSE(std::signbit(ConvertIEEEtoNative(0x80000000)));
}

TEST(XieFormat, FloatsToIntegersAreDefinedForEveryInput) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fractions are cut towards zero, so -2.9 becomes -2, or 0 where the type has no sign. Values
    // out of range stop at the nearest limit, and NaN gives 0.
    struct Case {
        double v;
        CARD8 u8;
        INT16 s16;
        CARD32 u32;
        INT32 s32;
    } cases[] = {
        {0.0, 0, 0, 0, 0},
        {2.9, 2, 2, 2, 2},
        {-2.9, 0, -2, 0, -2},
        {255.5, 255, 255, 255, 255},
        {256.0, 255, 256, 256, 256},
        {-40000.0, 0, -32768, 0, -40000},
        {5e9, 255, 32767, 0xffffffff, 0x7fffffff},
        {-5e9, 0, -32768, 0, INT32_MIN},
        {inf, 255, 32767, 0xffffffff, 0x7fffffff},
        {-inf, 0, -32768, 0, INT32_MIN},
        {nan, 0, 0, 0, 0},
        {-nan, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampToInteger<CARD8>(c.v), c.u8) << c.v;
        EXPECT_EQ(ClampToInteger<INT16>(c.v), c.s16) << c.v;
        EXPECT_EQ(ClampToInteger<CARD32>(c.v), c.u32) << c.v;
        EXPECT_EQ(ClampToInteger<INT32>(c.v), c.s32) << c.v;
    }
    // INT64_MAX and UINT64_MAX are not exact as doubles: 2^63 - 1 rounds up to 2^63. The limits
    // have to be applied without converting such a value back, which would be undefined.
    EXPECT_EQ(ClampToInteger<std::int64_t>(1e30), INT64_MAX);
    EXPECT_EQ(ClampToInteger<std::uint64_t>(1e30), UINT64_MAX);
    EXPECT_EQ(ClampToInteger<std::int64_t>(-1e30), INT64_MIN);
}

class ClientDataTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        written.clear();
        // Takes the place of the connection and reports every byte as written, so output lands in
        // `written` at once.
        unconnectedWriter = [](Client*, int count, const char* data) {
            written.insert(written.end(), data, data + count);
            return count;
        };
        client_ = NewClient(4);
        // Two different bytes, so a missing or doubled swap of the sequence number shows.
        client_->sequence = 0x0a0b;
    }
    // The writer goes first, so nothing sent while the base fixture is torn down ends up in
    // `written`.
    void TearDown() override {
        unconnectedWriter = nullptr;
        CoreFixture::TearDown();
    }
    // Static because the writer is a lambda without captures and has no fixture object to reach.
    static inline std::vector<CARD8> written;
    Client* client_ = nullptr;
};

TEST_F(ClientDataTest, ReplyAndDataInTheClientsOrder) {
    // Units 2, 4 and 16 reverse groups of 2, 4 and 4 bytes, and a tail shorter than a group goes
    // out unchanged: 5 bytes by twos leave the last in place. Units 1 and 3 swap nothing.
    struct Case {
        Bool swapped;
        CARD8 unit;
        std::vector<CARD8> data, sent;
    } cases[] = {
        {FALSE, 0, {}, {}},
        {TRUE, 2, {}, {}},
        {FALSE, 2, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {TRUE, 2, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}},
        {TRUE, 4, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},
        {TRUE, 16, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {TRUE, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {TRUE, 3, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (Case c : cases) {
        written.clear();
        client_->swapped = c.swapped;
        FloDef flo{};
        flo.reqClient = client_;
        PEDef ped{};
        SendClientData(&flo, &ped, c.data.data(), static_cast<CARD32>(c.data.size()), c.unit, 2);
        ASSERT_EQ(written.size(), 32 + c.sent.size());
        // Byte 0 marks a reply, and byte 1 repeats the last argument given to SendClientData.
        CARD8 head[32] = {1, 2};
        StoreAt<CARD16>(head + 2, 0x0a0b);
        // The length counts 4-byte units, rounded up, while the next field keeps the exact byte
        // count: 5 bytes give 2 and 5.
        StoreAt<CARD32>(head + 4, static_cast<CARD32>((c.data.size() + 3) / 4));
        StoreAt<CARD32>(head + 8, static_cast<CARD32>(c.data.size()));
        if (c.swapped) {
            SwapFields16(head, 2);
            SwapFields32(head, 4, 8);
        }
        EXPECT_EQ(std::memcmp(written.data(), head, 32), 0) << int(c.unit);
        EXPECT_TRUE(std::equal(c.sent.begin(), c.sent.end(), written.begin() + 32)) << int(c.unit);
    }
    // Nothing for a client that is gone.
    written.clear();
    client_->clientGone = TRUE;
    FloDef flo{};
    flo.reqClient = client_;
    CARD8 data[4] = {};
    // The null element shows that the test for a gone client comes before any use of it.
    SendClientData(&flo, nullptr, data, 4, 4, 1);
    EXPECT_TRUE(written.empty());
    client_->clientGone = FALSE;
}

} // namespace
