// BIG-REQUESTS, MIT-SUNDRY-NONSTANDARD, XC-MISC and XTEST over the wire,
// byte for byte, in both byte orders: extended lengths at and past their
// limits, the bug mode shared by all clients, free IDs, and injected input
// swapped by its event type.
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::Bytes;
using wiretest::ExpectCode;
using wiretest::ExpectError;

constexpr int BadValue = 2, BadWindow = 3, BadCursor = 6, BadLength = 16;
constexpr std::uint8_t X_CreatePixmap = 53, X_CreateGC = 55, X_PutImage = 72, X_GetImage = 73;
constexpr std::uint8_t X_QueryPointer = 38, X_GetInputFocus = 43, X_NoOperation = 127;
constexpr std::uint8_t ZPixmap = 2, KeyPress = 2, KeyRelease = 3, ButtonPress = 4,
                       ButtonRelease = 5, MotionNotify = 6;
// Counted in 4-byte units, the request's head included: 1048575 units are 4194300 bytes.
constexpr std::uint32_t MaxBigUnits = 0xFFFFF;

// Each test gets two connections, so that what one client does can be checked from the other: a
// mode set by one is read by the other, and one is served on after the other is closed.
class MiscExtensionsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        ASSERT_NO_FATAL_FAILURE(Open(b_));
    }
    // The major opcode of an extension, from QueryExtension.
    static std::uint8_t Major(wiretest::Client& c, const std::string& name) {
        // Opcode 98 is QueryExtension; byte 8 of its reply tells whether the extension is present
        // and byte 9 holds the major opcode.
        wire::Request q = c.Make(98);
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer a = c.Ask(q);
        EXPECT_TRUE(a.reply && a.reply->U8(8)) << "no " << name;
        return a.reply ? a.reply->U8(9) : 0;
    }
    // Extended lengths are enabled per connection, so each client that sends one has to call this
    // first.
    static void EnableBig(wiretest::Client& c) {
        wire::Answer a = c.Ask(c.Make(Major(c, "BIG-REQUESTS"), 0));
        ASSERT_TRUE(a.reply);
    }
    // An XTEST FakeInput of one core event.
    static wire::Request FakeInput(wiretest::Client& c, std::uint8_t type, std::uint8_t detail,
                                   std::uint32_t root, std::int16_t x, std::int16_t y) {
        // Behind the 4-byte request head come exactly 32 bytes, one core event, making 9 units in
        // all. Finding the major opcode costs a round trip of its own before the request is built.
        // The casts keep the bits of negative positions: -1 travels as 0xFFFF.
        wire::Request r = c.Make(Major(c, "XTEST"), 2);
        r.Put8(type).Put8(detail).Put16(0).Put32(0).Put32(root).Put32(0).Put32(0);
        r.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
        r.Put32(0).Put32(0);
        return r;
    }

    // The reply to r, against what want builds once r is sent (the head
    // carries its sequence number).
    template <typename Want>
    static void ExpectReply(wiretest::Client& c, const wire::Request& r, Want want) {
        Bytes got = wiretest::ReplyBytes(c, r);
        EXPECT_EQ(got, want());
    }

    wiretest::Client a_, b_;
};

TEST_P(MiscExtensionsTest, BigReqEnableAnnouncesTheLongestRequest) {
    std::uint8_t major = Major(a_, "BIG-REQUESTS");
    ExpectReply(a_, a_.Make(major, 0),
                [&] { return wiretest::ReplyHead(a_, 0).U32(MaxBigUnits).ZerosTo(32).Get(); });
    // One word too many is a Length error, and a minor opcode the extension lacks is a Request
    // error, code 1.
    ExpectCode(a_.Ask(a_.Make(major, 0).Put32(0)).error, BadLength, major);
    ExpectCode(a_.Ask(a_.Make(major, 1)).error, 1, major);
}

TEST_P(MiscExtensionsTest, BigPutImageDraws) {
    EnableBig(a_);
    // 2048 x 1100 bits: 281600 bytes, more than the 16-bit length reaches.
    constexpr std::uint16_t w = 2048, h = 1100;
    std::uint32_t pixmap = a_.NewId();
    ASSERT_FALSE(
        a_.Do(a_.Make(X_CreatePixmap, 1).Put32(pixmap).Put32(a_.Root()).Put16(w).Put16(h)));
    std::uint32_t gc = a_.NewId();
    ASSERT_FALSE(a_.Do(a_.Make(X_CreateGC).Put32(gc).Put32(pixmap).Put32(0)));
    // A row is 2048 / 8 = 256 bytes, already a multiple of 4, so no row padding comes between the
    // image and what is read back.
    Bytes image(static_cast<std::size_t>(w / 8) * h);
    // A fixed seed makes the same picture on every run; bytes come from bit 16 up because the low
    // bits of such a generator repeat quickly.
    std::uint32_t seed = 12345;
    for (auto& byte : image) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    wire::Request put = a_.Make(X_PutImage, ZPixmap).Put32(pixmap).Put32(gc).Put16(w).Put16(h);
    put.Put32(0).Put8(0).Put8(1).Put16(0).PutBytes(image);
    // The image alone is 281600 / 4 = 70400 units, past the 65535 a 16-bit length can state, so
    // the drawing really tests the extended form.
    ASSERT_GT(put.Size() / 4, 0xFFFFu);
    EXPECT_FALSE(a_.Do(put));
    wire::Request get = a_.Make(X_GetImage, ZPixmap).Put32(pixmap).Put32(0).Put16(w).Put16(h);
    get.Put32(1);
    Bytes reply = wiretest::ReplyBytes(a_, get);
    ASSERT_EQ(reply.size(), 32 + image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), reply.begin() + 32));
}

TEST_P(MiscExtensionsTest, ExtendedLengthsOutsideTheirRangeAreLengthErrors) {
    EnableBig(a_);
    // Shorter than the extended header, or longer than announced: refused,
    // the client still served.
    for (std::uint32_t units : {0u, 1u}) {
        // The extended head is itself 2 units, the usual 4 bytes and the 32-bit length, so a
        // stated length of 0 or 1 cannot be true.
        wire::Request r = a_.Make(X_NoOperation).UseBigForm().ForceLength(units);
        ExpectCode(a_.Do(r), BadLength, X_NoOperation);
    }
    // The extended form of a plain request still reaches its handler.
    EXPECT_TRUE(a_.Ask(a_.Make(X_GetInputFocus).UseBigForm()).reply);
    wire::Request longest = a_.Make(X_NoOperation).UseBigForm();
    // The 8 bytes taken off are the extended head, which brings the whole request to exactly the
    // announced limit, 4194300 bytes.
    longest.PutBytes(Bytes(MaxBigUnits * 4 - 8));
    EXPECT_FALSE(a_.Do(longest));
    wire::Request over = a_.Make(X_NoOperation).UseBigForm();
    over.PutBytes(Bytes((MaxBigUnits + 1) * 4 - 8));
    // One unit over the limit is refused, yet the plain request after it succeeds, so the refused
    // body was not read as further requests.
    ExpectCode(a_.Do(over), BadLength, X_NoOperation);
    EXPECT_FALSE(a_.Do(a_.Make(X_NoOperation)));
}

TEST_P(MiscExtensionsTest, RequestPastTheInputLimitClosesOnlyItsClient) {
    EnableBig(b_);
    Bytes header(8, 0);
    header[0] = X_NoOperation;
    // A zero 16-bit length in bytes 2 and 3 marks the extended form, and the real length follows
    // at byte 4. Two units past the limit closes the connection, where one unit past it is just a
    // Length error. Only these 8 bytes are sent: the stated length alone decides.
    wire::Put32(Order(), &header[4], MaxBigUnits + 2);
    ASSERT_EQ(b_.conn.SendRaw(header), wire::Status::Ok);
    std::optional<wire::Message> m;
    EXPECT_EQ(b_.conn.ReadMessage(m), wire::Status::Closed);
    EXPECT_FALSE(a_.Do(a_.Make(X_NoOperation)));
}

TEST_P(MiscExtensionsTest, BugModeIsServerWide) {
    std::uint8_t major = Major(a_, "MIT-SUNDRY-NONSTANDARD");
    ExpectError(a_.Do(a_.Make(major, 0).Put8(2).Put8(0).Put16(0)), BadValue, 2, major);
    EXPECT_FALSE(a_.Do(a_.Make(major, 0).Put8(1).Put8(0).Put16(0)));
    // b_ never sets the mode, so the 1 read here and the 0 read below can only come from a_.
    ExpectReply(b_, b_.Make(major, 1),
                [&] { return wiretest::ReplyHead(b_, 0, 1).ZerosTo(32).Get(); });
    EXPECT_FALSE(a_.Do(a_.Make(major, 0).Put8(0).Put8(0).Put16(0)));
    ExpectReply(b_, b_.Make(major, 1),
                [&] { return wiretest::ReplyHead(b_, 0, 0).ZerosTo(32).Get(); });
}

TEST_P(MiscExtensionsTest, FreeIdsOfAFreshClient) {
    std::uint8_t major = Major(a_, "XC-MISC");
    ExpectReply(a_, a_.Make(major, 0).Put16(1).Put16(1),
                [&] { return wiretest::ReplyHead(a_, 0).U16(1).U16(1).ZerosTo(32).Get(); });
    std::uint32_t base = a_.setup.resourceIdBase;
    // This holds only while a_ has created nothing: its whole range of 0x400000 IDs is free from
    // the base up.
    ExpectReply(a_, a_.Make(major, 1), [&] {
        return wiretest::ReplyHead(a_, 0).U32(base).U32(0x400000).ZerosTo(32).Get();
    });
    ExpectReply(a_, a_.Make(major, 2).Put32(0),
                [&] { return wiretest::ReplyHead(a_, 0).U32(0).ZerosTo(32).Get(); });
    // The list starts at the base again, so asking for the range did not use it up. Five IDs add 5
    // units after the 32-byte head.
    ExpectReply(a_, a_.Make(major, 2).Put32(5), [&] {
        wiretest::Expect five = wiretest::ReplyHead(a_, 5);
        five.U32(5).ZerosTo(32);
        for (std::uint32_t i = 0; i < 5; i++)
            five.U32(base + i);
        return five.Get();
    });
    ExpectCode(a_.Ask(a_.Make(major, 2)).error, BadLength, major);
}

TEST_P(MiscExtensionsTest, XTestVersionCursorsAndGrabControl) {
    std::uint8_t major = Major(a_, "XTEST");
    ExpectReply(a_, a_.Make(major, 0).Put8(2).Put8(0).Put16(2),
                [&] { return wiretest::ReplyHead(a_, 0, 2).U16(2).ZerosTo(32).Get(); });
    // Cursor 1 stands for the cursor now displayed, which here is the same as the root's.
    ExpectReply(a_, a_.Make(major, 1).Put32(a_.Root()).Put32(1),
                [&] { return wiretest::ReplyHead(a_, 0, 1).ZerosTo(32).Get(); });
    // This ID is allocated but nothing is created under it, so it is wrong both as a window and as
    // a cursor.
    std::uint32_t none = a_.NewId();
    ExpectError(a_.Ask(a_.Make(major, 1).Put32(none).Put32(0)).error, BadWindow, none, major);
    ExpectError(a_.Ask(a_.Make(major, 1).Put32(a_.Root()).Put32(none)).error, BadCursor, none,
                major);
    ExpectError(a_.Do(a_.Make(major, 3).Put8(2).Put8(0).Put16(0)), BadValue, 2, major);
    EXPECT_FALSE(a_.Do(a_.Make(major, 3).Put8(0).Put8(0).Put16(0)));
}

TEST_P(MiscExtensionsTest, FakeInputEventsAreSwappedByTheirType) {
    std::uint8_t major = Major(a_, "XTEST");
    // Absolute motion: the root and the position are read in the client's
    // order.
    EXPECT_FALSE(a_.Do(FakeInput(a_, MotionNotify, 0, a_.Root(), 321, 123)));
    wire::Answer q = a_.Ask(a_.Make(X_QueryPointer).Put32(a_.Root()));
    ASSERT_TRUE(q.reply);
    EXPECT_EQ(q.reply->U16(16), 321);
    EXPECT_EQ(q.reply->U16(18), 123);
    // No event type of this code is known, so none swaps it.
    ExpectError(a_.Do(FakeInput(a_, 64, 0, 0, 0, 0)), BadValue, 64, major);
    // Lengths of 10 units and of 1 are both refused: a core event needs exactly 9.
    ExpectError(a_.Do(FakeInput(a_, MotionNotify, 0, 0, 0, 0).Put32(0)), BadLength, 0, major);
    ExpectError(a_.Do(a_.Make(major, 2)), BadLength, 0, major);
    // Core events come one to a request.
    ExpectCode(a_.Do(FakeInput(a_, MotionNotify, 0, 0, 0, 0).PutBytes(Bytes(32))), BadLength,
               major);
    // Counted from the request length: the extended form is refused.
    EnableBig(a_);
    ExpectCode(a_.Do(FakeInput(a_, MotionNotify, 0, 0, 0, 0).UseBigForm()), BadLength, major);
}

TEST_P(MiscExtensionsTest, FakeInputIgnoresTheSentEventBit) {
    // Each core kind with bit 0x80 set is taken as the plain event.
    const std::uint8_t key = a_.setup.minKeycode + 15;
    // Each press is followed by its release, so no key or button stays down. Types 2 and 3 take
    // the keycode as detail, 4 and 5 take button 1; KeyPress goes out as 0x82.
    for (std::uint8_t type : {KeyPress, KeyRelease, ButtonPress, ButtonRelease})
        EXPECT_FALSE(a_.Do(FakeInput(a_, static_cast<std::uint8_t>(type | 0x80),
                                     type <= KeyRelease ? key : 1, 0, 0, 0)))
            << int(type);
    EXPECT_FALSE(a_.Do(FakeInput(a_, MotionNotify | 0x80, 0, a_.Root(), 30, 40)));
    // The pointer must really have moved: a request accepted but ignored would leave it elsewhere.
    wire::Answer q = a_.Ask(a_.Make(X_QueryPointer).Put32(a_.Root()));
    ASSERT_TRUE(q.reply);
    EXPECT_EQ(q.reply->U16(16), 30);
    EXPECT_EQ(q.reply->U16(18), 40);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, MiscExtensionsTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
