// The reply writer: a layout's fields, the sequence number and the length
// reversed for a client of the other byte order, nothing else touched, and
// every way of sending (records, byte builders, swap tables) the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/replyspec.h"
#include "unit/core/fontfront_fixture.h"

namespace {

// Sends counting byte patterns through reply layouts to a native and a swapped client and compares
// what reaches fontfront::wire with copies reversed by hand. The layouts are compile-time
// constants, vetted by ReplyFits and then paired in a table with separately listed offsets, so a
// layout is not checked against itself. The wire is one shared object, so a test empties it before
// a send it wants to read alone. Values written out as bytes assume a little-endian server.
constexpr ReplyLayout none = ReplyLayout();
constexpr ReplyLayout mixed = ReplyLayout().Card16(8, 14).Card32(16, 28);
constexpr ReplyLayout shorts = ReplyLayout().Card16(8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
constexpr ReplyLayout longs = ReplyLayout().Card32(8, 12, 16, 20, 24, 28);
constexpr ReplyLayout longer = ReplyLayout().Card16(36).Card32(40);

static_assert(ReplyFits(mixed, 32) && ReplyFits(shorts, 32) && ReplyFits(longs, 32));
// The last field is the CARD32 at 40, which ends at 44: 44 bytes hold it, 40 and 32 do not.
static_assert(ReplyFits(longer, 44) && !ReplyFits(longer, 40) && !ReplyFits(longer, 32));
// Fields that overlap, a size without a head, one twice.
static_assert(!ReplyFits(ReplyLayout().Card16(8).Card32(8), 32));
// The CARD16 would cover bytes 10 and 11, which already belong to the CARD32 at 8 to 11.
static_assert(!ReplyFits(ReplyLayout().Card16(10).Card32(8), 32));
// The length field takes bytes 4 to 7, so four bytes cut the head short even for a layout without
// fields.
static_assert(!ReplyFits(none, 4));
static_assert(!ReplyFits(ReplyLayout().Card32(12, 12), 32));

// size bytes counting up from 0x10, and the same with the sequence number,
// the length and the layout's fields reversed.
std::vector<CARD8> Bytes(std::size_t size) {
    std::vector<CARD8> b(size);
    for (std::size_t i = 0; i < size; i++)
        b[i] = static_cast<CARD8>(0x10 + i);
    return b;
}
// Each pair is an offset and a width, and their sum must not pass the end of the vector. The bytes
// come in by value, so the caller's copy stays as it was.
std::vector<CARD8> Reversed(std::vector<CARD8> b, const std::vector<std::pair<int, int>>& fields) {
    for (auto [at, width] : fields)
        std::reverse(b.begin() + at, b.begin() + at + width);
    return b;
}

struct Case {
    const char* name;
    const ReplyLayout* layout;
    std::size_t size;
    std::vector<std::pair<int, int>> fields; // besides the head
};

std::vector<Case> Cases() {
    // These become 8, 10 ... 30 (twelve pairs) and 8, 12 ... 28 (six), the places shorts and longs
    // spell out.
    std::vector<std::pair<int, int>> all16, all32;
    for (int at = 8; at < 32; at += 2)
        all16.push_back({at, 2});
    for (int at = 8; at < 32; at += 4)
        all32.push_back({at, 4});
    return {
        {"head only", &none, 32, {}},
        {"mixed", &mixed, 32, {{8, 2}, {14, 2}, {16, 4}, {28, 4}}},
        {"all 16-bit", &shorts, 32, all16},
        {"all 32-bit", &longs, 32, all32},
        {"longer than 32", &longer, 44, {{36, 2}, {40, 4}}},
    };
}

class ReplySpecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fontfront::wire = {};
        // native_ stays zeroed, so its swapped flag is off.
        swapped_.swapped = TRUE;
    }
    void TearDown() override { fontfront::wire = {}; }
    std::vector<CARD8> Written(Client* c) const {
        std::string w = fontfront::wire.BytesFor(c);
        return {w.begin(), w.end()};
    }
    Client native_{};
    Client swapped_{};
};

TEST_F(ReplySpecTest, OnlyTheHeadAndTheLayoutsFieldsAreSwapped) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        fontfront::wire = {};
        std::vector<std::pair<int, int>> fields = {{2, 2}, {4, 4}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        std::vector<CARD8> a = Bytes(c.size), b = Bytes(c.size);
        SendReply(&native_, *c.layout, a.data(), static_cast<int>(c.size));
        SendReply(&swapped_, *c.layout, b.data(), static_cast<int>(c.size));
        // The comparison uses a fresh pattern, not a or b, so it holds whether or not SendReply
        // changes its buffer.
        EXPECT_EQ(Written(&native_), Bytes(c.size));
        EXPECT_EQ(Written(&swapped_), Reversed(Bytes(c.size), fields));
    }
}

// Each way of sending gives the bytes SendReply gives.
TEST_F(ReplySpecTest, BuildersAndSwappersWriteWhatSendReplyWrites) {
    std::vector<CARD8> expected = Bytes(32);
    SendReply(&swapped_, mixed, expected.data(), 32);
    const std::vector<CARD8> want = Written(&swapped_);

    auto build = [&](ExtReply& r) {
        std::vector<CARD8> b = Bytes(32);
        // Bytes 2 to 7 are left out: the sequence number comes from the client and the length from
        // the constructor.
        for (std::size_t at = 1; at < 32; at++)
            if (at < 2 || at >= 8) r.Put8(at, b[at]);
    };
    fontfront::wire = {};
    // Little-endian, 0x1312 is stored as 12 13 and 0x17161514 as 14 15 16 17, just what Bytes(32)
    // holds at 2 to 7.
    swapped_.sequence = 0x1312;
    ExtReply r(&swapped_, 0x17161514);
    build(r);
    // The pattern starts with 0x10 where a real reply has its type, so byte 0 is overwritten to
    // match.
    r.Put8(0, 0x10);
    r.Send(&swapped_, mixed);
    EXPECT_EQ(Written(&swapped_), want);

    fontfront::wire = {};
    std::vector<CARD8> b = Bytes(32);
    SwapReplyBy<mixed>(&swapped_, 32, b.data());
    EXPECT_EQ(Written(&swapped_), want);
}

TEST_F(ReplySpecTest, RecordsAreSentWhole) {
    VersionReply r{};
    r.type = X_Reply;
    r.sequenceNumber = 0x0102;
    r.length = 0x03040506;
    r.majorVersion = 0x0708;
    r.minorVersion = 0x090a;
    // The expected bytes are built from r afterwards, so a copy is sent in case the swap happens
    // in place.
    VersionReply copy = r;
    SendReply(&swapped_, versionReplyLayout, &copy);
    std::vector<CARD8> in(32);
    std::memcpy(in.data(), &r, 32);
    EXPECT_EQ(Written(&swapped_), Reversed(in, {{2, 2}, {4, 4}, {8, 2}, {10, 2}}));
}

TEST_F(ReplySpecTest, VersionRepliesInBothOrders) {
    native_.sequence = swapped_.sequence = 0x0201;
    WriteVersionReply(&native_, 0x0304, 0x0506);
    WriteVersionReply(&swapped_, 0x0304, 0x0506);
    // Bytes not set below must be zero, the length among them, as a version reply has nothing
    // beyond its 32 bytes.
    std::vector<CARD8> n(32), s(32);
    n[0] = s[0] = X_Reply;
    n[2] = 0x01, n[3] = 0x02, n[8] = 0x04, n[9] = 0x03, n[10] = 0x06, n[11] = 0x05;
    s[2] = 0x02, s[3] = 0x01, s[8] = 0x03, s[9] = 0x04, s[10] = 0x05, s[11] = 0x06;
    EXPECT_EQ(Written(&native_), n);
    EXPECT_EQ(Written(&swapped_), s);
}

// A reply shorter than its layout has only what it holds swapped.
TEST_F(ReplySpecTest, FieldsPastTheSizeAreLeftAlone) {
    std::vector<CARD8> b = Bytes(32);
    // Sixteen bytes hold the CARD16s at 8 and 14, the latter just to its end; the CARD32s at 16
    // and 28 lie outside.
    SwapReplyFields(mixed, b.data(), 16);
    EXPECT_EQ(b, Reversed(Bytes(32), {{2, 2}, {4, 4}, {8, 2}, {14, 2}}));
    std::vector<CARD8> c = Bytes(32);
    // Three bytes would split the sequence number at 2 and 3, so not even that is turned.
    SwapReplyFields(mixed, c.data(), 3);
    EXPECT_EQ(c, Bytes(32));
}

TEST_F(ReplySpecTest, DataWithNothingToSwapGoesAsItIs) {
    const char text[] = "abcde";
    // The five bytes go out without padding or the terminator, and the empty write after them
    // leaves no entry on the wire.
    WriteReplyData(&swapped_, 5, text);
    WriteReplyData(&swapped_, 0, text);
    EXPECT_EQ(fontfront::wire.writes.size(), 1u);
    EXPECT_EQ(fontfront::wire.BytesFor(&swapped_), std::string("abcde"));
}

} // namespace
