// Request descriptions: each length rule lets through exactly the lengths
// it states, in either byte order, and the swap a description makes turns
// the described fields and nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/requestspec.h"

namespace {

int Handled(Client*) {
    return Success;
}

constexpr RequestSpec exact = Request(1, Handled).Exact(3).Card32(4);
constexpr RequestSpec atLeast = Request(2, Handled).AtLeast(2).Card16(4);
// A CARD16 count at 6 of 4-byte elements after two units.
constexpr RequestSpec counted = Request(3, Handled).Counted(2, 6, 2, 4).Card16(6);
// A byte count of 3-byte elements: padded to a unit.
constexpr RequestSpec countedBytes = Request(4, Handled).Counted(1, 1, 1, 3);
constexpr RequestSpec filled = Request(5, Handled).Filled(2, 12);
constexpr RequestSpec masked = Request(6, Handled).Masked(3, 8, 4).Card32(4);
static_assert(Consistent(exact) && Consistent(atLeast) && Consistent(counted) &&
              Consistent(countedBytes) && Consistent(filled) && Consistent(masked));
// Fields past the smallest allowed request, or misaligned, are refused.
static_assert(!Consistent(Request(7, Handled).Exact(2).Card32(8)));
static_assert(!Consistent(Request(7, Handled).Exact(2).Card16(5)));
static_assert(!Consistent(Request(7, Handled).Counted(2, 8, 2, 1)));
static_assert(!Consistent(Request(7, Handled).ListOf(4, {Field32(0)})));
static_assert(AllConsistent(std::array{exact, atLeast}) &&
              !OpcodesDistinct(std::array{exact, Request(1, Handled).Exact(1)}));

class RequestSpecTest : public ::testing::Test {
  protected:
    // A request of units units; count (and a mask at 8) stored in the
    // client's order.
    int Check(const RequestSpec& spec, CARD32 units, bool swapped, CARD32 value = 0) {
        words_.assign(units + 4, 0);
        auto* bytes = reinterpret_cast<CARD8*>(words_.data());
        if (spec.rule == LengthRule::Counted || spec.rule == LengthRule::Masked) {
            const CountField c = spec.count;
            if (c.width == 1) bytes[c.at] = static_cast<CARD8>(value);
            for (int i = 0; i < c.width && c.width > 1; i++) {
                const int shift = swapped ? 8 * (c.width - 1 - i) : 8 * i;
                bytes[c.at + i] = static_cast<CARD8>(value >> shift);
            }
        }
        client_.requestBuffer = bytes;
        client_.reqLen = units;
        return CheckRequestLength(spec, &client_, swapped);
    }

    Client client_{};
    std::vector<CARD32> words_;
};

TEST_F(RequestSpecTest, EachRuleAllowsExactlyItsLengths) {
    struct Case {
        const RequestSpec* spec;
        CARD32 value;
        std::vector<CARD32> good, bad;
    };
    const Case cases[] = {
        {&exact, 0, {3}, {0, 2, 4, 100}},
        {&atLeast, 0, {2, 3, 1000}, {0, 1}},
        {&counted, 0, {2}, {1, 3}},
        {&counted, 5, {7}, {2, 6, 8}},
        {&counted, 0xffff, {2 + 0xffff}, {2, 0xffff}},
        {&countedBytes, 0, {1}, {0, 2}},
        {&countedBytes, 3, {4}, {3, 5}},
        {&countedBytes, 4, {4}, {3, 5}},
        {&countedBytes, 5, {5}, {4, 6}},
        {&filled, 0, {2, 5, 8}, {0, 1, 3, 4, 6}},
        {&masked, 0, {3}, {2, 4}},
        {&masked, 0x80000101, {6}, {3, 5, 7}},
    };
    for (bool swapped : {false, true})
        for (const Case& c : cases) {
            for (CARD32 units : c.good)
                EXPECT_EQ(Check(*c.spec, units, swapped, c.value), Success)
                    << int(c.spec->opcode) << " " << c.value << " " << units << " " << swapped;
            for (CARD32 units : c.bad)
                EXPECT_EQ(Check(*c.spec, units, swapped, c.value), BadLength)
                    << int(c.spec->opcode) << " " << c.value << " " << units << " " << swapped;
        }
}

TEST_F(RequestSpecTest, SwapTurnsTheDescribedFieldsAndListTwiceBack) {
    // 16 at 4, float at 8, 32 at 12, then records of 8 bytes: 32 at 0,
    // float at 4.
    constexpr RequestSpec spec = Request(9, Handled)
                                     .AtLeast(4)
                                     .Card16(4)
                                     .Float(8)
                                     .Card32(12)
                                     .ListOf(8, {Field32(0), FieldFloat(4)});
    static_assert(Consistent(spec));
    std::array<CARD8, 32> request{};
    for (std::size_t i = 0; i < request.size(); i++)
        request[i] = static_cast<CARD8>(i);
    const std::array<CARD8, 32> sent = request;
    ASSERT_EQ(SwapRequestFields(spec, request.data(), 8), Success);
    const std::array<CARD8, 32> expected = {
        0,  1,  2,  3,  5,  4,  6,  7,  11, 10, 9,  8,  15, 14, 13, 12,
        19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28,
    };
    EXPECT_EQ(request, expected);
    ASSERT_EQ(SwapRequestFields(spec, request.data(), 8), Success);
    EXPECT_EQ(request, sent);
}

int RefuseList(CARD8*, std::size_t) {
    return BadValue;
}

TEST_F(RequestSpecTest, SwappedRunChecksBeforeTouchingTheFields) {
    constexpr RequestSpec spec = Request(1, Handled).Exact(2).Card32(4);
    alignas(4) CARD8 request[12] = {1, 0, 0, 3, 1, 2, 3, 4, 0, 0, 0, 0};
    client_.requestBuffer = request;
    client_.reqLen = 3;
    EXPECT_EQ(RunSwappedRequest(spec, &client_), BadLength);
    // Only the length field was turned.
    const CARD8 afterLength[8] = {1, 0, 3, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(request, afterLength, 8), 0);

    constexpr RequestSpec refusing = Request(1, Handled).AtLeast(1).SwapListWith(RefuseList);
    client_.reqLen = 1;
    EXPECT_EQ(RunSwappedRequest(refusing, &client_), BadValue);
}

TEST(CoreRequestSpecs, DescribeEveryAssignedOpcodeOnce) {
    std::array<int, 128> seen{};
    for (const RequestSpec& s : CoreRequestSpecs()) {
        ASSERT_LT(s.opcode, 128);
        seen[s.opcode]++;
        EXPECT_TRUE(Consistent(s)) << int(s.opcode);
    }
    for (int op = 0; op < 128; op++)
        EXPECT_EQ(seen[op], IsCoreOpcode(op) ? 1 : 0) << op;
}

// A check before the length: the 16-bit value at 4 must be 0.
int handled = 0;
int CountHandled(Client*) {
    handled++;
    return Success;
}
int ZeroAtFour(Client* client) {
    CARD16 v = 0;
    if (client->reqLen >= 2) std::memcpy(&v, client->requestBuffer + 4, 2);
    client->errorValue = v;
    return v ? BadValue : Success;
}

constexpr RequestSpec first = Request(1, CountHandled).CheckFirst(ZeroAtFour).Exact(2).Card16(4);
static_assert(Consistent(first));
// Its count would be read after the fields were swapped.
static_assert(!Consistent(Request(1, Handled).CheckFirst(ZeroAtFour).Counted(2, 6, 2, 4)));
// Unless it is one of them: it is read in the server's order.
constexpr RequestSpec countedFirst = Request(1, CountHandled)
                                         .CheckFirst(ZeroAtFour)
                                         .Counted(2, 6, 2, 4)
                                         .Card16(4, 6)
                                         .List(ListKind::Card32s);
static_assert(Consistent(countedFirst));
static_assert(
    !Consistent(Request(1, Handled).CheckFirst(ZeroAtFour).Counted(2, 6, 2, 4).Card32(4)));

TEST_F(RequestSpecTest, ChecksBeforeTheLengthAnswerFirstInEitherOrder) {
    struct Case {
        bool swapped;
        std::vector<CARD8> request;
        int result;
        CARD8 valueAtFour; // after the run, in the server's order (little end)
    };
    const Case cases[] = {
        // A value the check refuses, whatever the length.
        {false, {1, 0, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0}, BadValue, 5},
        {true, {1, 0, 0, 3, 0, 5, 0, 0, 0, 0, 0, 0}, BadValue, 5},
        // One it lets through: then the length.
        {false, {1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, BadLength, 0},
        {true, {1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, BadLength, 0},
        // A short request: nothing past its end is read or turned.
        {true, {1, 0, 0, 1, 0, 9, 0, 0}, BadLength, 0},
        {false, {1, 0, 2, 0, 0, 0, 0, 0}, Success, 0},
        {true, {1, 0, 0, 2, 0, 0, 0, 0}, Success, 0},
    };
    for (const Case& c : cases) {
        std::vector<CARD8> request = c.request;
        client_.requestBuffer = request.data();
        client_.reqLen = c.swapped ? request[3] : request[2];
        handled = 0;
        const int result =
            c.swapped ? RunSwappedRequest(first, &client_) : RunRequest(first, &client_);
        EXPECT_EQ(result, c.result) << c.swapped << " " << request.size();
        EXPECT_EQ(handled, c.result == Success ? 1 : 0);
        const bool inside = client_.reqLen >= 2;
        EXPECT_EQ(request[4], inside ? c.valueAtFour : c.request[4]);
        EXPECT_EQ(request[5], inside ? 0 : c.request[5]);
        if (c.result == BadValue) {
            EXPECT_EQ(client_.errorValue, c.valueAtFour);
        }
    }
}

TEST_F(RequestSpecTest, CountedChecksFirstReadTheSwappedCountInEitherOrder) {
    struct Case {
        bool swapped;
        std::vector<CARD8> request;
        int result;
    };
    const Case cases[] = {
        // Refused by the check before the count is looked at.
        {false, {1, 0, 3, 0, 5, 0, 1, 0, 0, 0, 0, 0}, BadValue},
        {true, {1, 0, 0, 3, 0, 5, 0, 1, 0, 0, 0, 0}, BadValue},
        // One word for a count of one; none or two for it.
        {false, {1, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 9}, Success},
        {true, {1, 0, 0, 3, 0, 0, 0, 1, 9, 0, 0, 0}, Success},
        {false, {1, 0, 2, 0, 0, 0, 1, 0}, BadLength},
        {true, {1, 0, 0, 2, 0, 0, 0, 1}, BadLength},
        {true, {1, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0}, BadLength},
        // A count of 256 read in the wrong order would be one.
        {true, {1, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0}, BadLength},
    };
    for (const Case& c : cases) {
        std::vector<CARD8> request = c.request;
        client_.requestBuffer = request.data();
        client_.reqLen = c.swapped ? request[3] : request[2];
        handled = 0;
        const int result = c.swapped ? RunSwappedRequest(countedFirst, &client_)
                                     : RunRequest(countedFirst, &client_);
        EXPECT_EQ(result, c.result) << c.swapped << " " << request.size();
        EXPECT_EQ(handled, c.result == Success ? 1 : 0);
        if (c.result == Success) {
            EXPECT_EQ(request[11], 9) << "the word in the server's order";
        }
    }
}

} // namespace
