// XInputExtension over the wire in both byte orders, against a server with
// the test extension device: replies and their swapped fields, class lists
// read in the client's order and checked against the length, and sent
// device events swapped field by field.
#include <cstdlib>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wiretest::ExpectError;

constexpr int BadRequest = 1, BadValue = 2, BadLength = 16;
constexpr std::uint8_t X_CreateWindow = 1, X_MapWindow = 8;
constexpr std::uint8_t TestDevice = 2;
constexpr std::uint8_t KeyPressOffset = 1, ClassTypeButtonGrab = 7;

// Each test gets two fresh connections, a_ and b_, so that one client can act and the other
// observe on the same window. Opcodes and bases are learned in SetUp, so the request builders
// below cannot be used before it has run.
class XInputRequestsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        // The child inherits it; no other suite's server sees it.
        setenv("XCORVANE_TEST_DEVICE", "1", 1);
        ServerSuite::SetUpTestSuite();
        unsetenv("XCORVANE_TEST_DEVICE");
    }

    // ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside Open returns from Open
    // alone, and the test would go on with a closed client. The name is 15 bytes long and is
    // padded to 16, as requests are counted in 4-byte units.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        ASSERT_NO_FATAL_FAILURE(Open(b_));
        wire::Request q = a_.Make(98);
        std::string name = "XInputExtension";
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer answer = a_.Ask(q);
        ASSERT_TRUE(answer.reply && answer.reply->U8(8));
        major_ = answer.reply->U8(9);
        eventBase_ = answer.reply->U8(10);
        errorBase_ = answer.reply->U8(11);
    }

    // Failures are reported with EXPECT, so the id comes back even if the server refused the
    // window.
    std::uint32_t Window(wiretest::Client& c, std::uint32_t parent) {
        std::uint32_t id = c.NewId();
        wire::Request r = c.Make(X_CreateWindow, 0).Put32(id).Put32(parent);
        r.Put16(0).Put16(0).Put16(50).Put16(50).Put16(0).Put16(1).Put32(0).Put32(0);
        EXPECT_FALSE(c.Do(r));
        EXPECT_FALSE(c.Do(c.Make(X_MapWindow).Put32(id)));
        return id;
    }
    // A class is the device id above the low byte with the event type in it. With an event base of
    // 64 this gives 2 << 8 | 65, or 0x241. A wrong eventBase_ therefore selects another event
    // without an error here.
    std::uint32_t KeyClass() const { return TestDevice << 8 | (eventBase_ + KeyPressOffset); }

    // The count is taken from the list, so it agrees with the request's length. The length test
    // builds its request by hand to break that.
    wire::Request Select(wiretest::Client& c, std::uint32_t window,
                         const std::vector<std::uint32_t>& classes) {
        wire::Request r = c.Make(major_, 6).Put32(window);
        r.Put16(static_cast<std::uint16_t>(classes.size())).Put16(0);
        for (std::uint32_t cls : classes)
            r.Put32(cls);
        return r;
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, eventBase_ = 0, errorBase_ = 0;
};

TEST_P(XInputRequestsTest, VersionReplyIsSwapped) {
    wire::Request r = a_.Make(major_, 1).Put16(3).Put16(0).PutString("any").Pad();
    wire::Answer answer = a_.Ask(r);
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->Raw(),
              wiretest::ReplyHead(a_, 0, 1).U16(1).U16(3).U8(1).ZerosTo(32).Get());
    // The name length disagrees with the request length.
    ExpectError(a_.Ask(a_.Make(major_, 1).Put16(9).Put16(0).PutString("any").Pad()).error,
                BadLength, 0, major_);
    // Neither minor opcode names a request, so the error is BadRequest and not a complaint about
    // the body.
    for (std::uint8_t minor : {0, 36})
        ExpectError(a_.Do(a_.Make(major_, minor).Put32(0)), BadRequest, 0, major_);
}

// The order in the name is byte order. The list itself is sorted by the server: a_ sends the key
// class before the grab class and the reply holds them the other way round. The four words after
// the header are b_'s one class and then all three.
TEST_P(XInputRequestsTest, SelectedClassesRoundTripInTheClientsOrder) {
    std::uint32_t w = Window(a_, a_.Root());
    std::uint32_t grab = TestDevice << 8 | ClassTypeButtonGrab;
    EXPECT_FALSE(a_.Do(Select(a_, w, {KeyClass(), grab})));
    EXPECT_FALSE(b_.Do(Select(b_, w, {KeyClass()})));
    wire::Answer answer = b_.Ask(b_.Make(major_, 7).Put32(w));
    ASSERT_TRUE(answer.reply);
    // b's class, then every record's, newest first, highest mask first.
    EXPECT_EQ(answer.reply->Raw(), wiretest::ReplyHead(b_, 4, 7)
                                       .U16(1)
                                       .U16(3)
                                       .ZerosTo(32)
                                       .U32(KeyClass())
                                       .U32(KeyClass())
                                       .U32(grab)
                                       .U32(KeyClass())
                                       .Get());
    // b_ adds the class and a_ reads it back, which shows that this list belongs to the window and
    // not to the client that set it.
    EXPECT_FALSE(b_.Do(b_.Make(major_, 8).Put32(w).Put16(1).Put8(0).Put8(0).Put32(KeyClass())));
    answer = a_.Ask(a_.Make(major_, 9).Put32(w));
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->Raw(),
              wiretest::ReplyHead(a_, 1, 9).U16(1).ZerosTo(32).U32(KeyClass()).Get());
}

TEST_P(XInputRequestsTest, ListCountsBeyondTheLengthAreLengthErrors) {
    std::uint32_t w = Window(a_, a_.Root());
    // 65535 classes are announced and one follows.
    wire::Request over = a_.Make(major_, 6).Put32(w).Put16(0xFFFF).Put16(0).Put32(KeyClass());
    ExpectError(a_.Do(over), BadLength, 0, major_);
    wire::Request dnp = a_.Make(major_, 8).Put32(w).Put16(2).Put8(0).Put8(0).Put32(KeyClass());
    ExpectError(a_.Do(dnp), BadLength, 0, major_);
    wire::Request send = a_.Make(major_, 31).Put32(w).Put8(TestDevice).Put8(0).Put16(0);
    // 200 events of 32 bytes would need 6400 bytes, and none follows.
    send.Put8(200).Put8(0).Put16(0);
    ExpectError(a_.Do(send), BadLength, 0, major_);
}

TEST_P(XInputRequestsTest, SentDeviceEventArrivesSwappedWithTheSentBit) {
    std::uint32_t w = Window(a_, a_.Root());
    EXPECT_FALSE(b_.Do(Select(b_, w, {KeyClass()})));
    wire::Request r = a_.Make(major_, 31).Put32(w).Put8(TestDevice).Put8(0).Put16(1);
    r.Put8(1).Put8(0).Put16(0);
    // The event is written out in full, 32 bytes from the type to the device id. The time has four
    // different bytes, so a swap made on one leg only would arrive as 0x04030201.
    r.Put8(eventBase_ + KeyPressOffset).Put8(38).Put16(0).Put32(0x01020304).Put32(a_.Root());
    r.Put32(w).Put32(0).Put16(5).Put16(6).Put16(7).Put16(8).Put16(0x0102).Put8(1).Put8(TestDevice);
    r.Put32(KeyClass());
    EXPECT_FALSE(a_.Do(r));
    auto got = wiretest::TakeEvents(b_, eventBase_ + KeyPressOffset);
    ASSERT_EQ(got.size(), 1u);
    const wire::Message& e = got[0];
    EXPECT_TRUE(e.SentByRequest());
    EXPECT_EQ(e.U8(1), 38);
    EXPECT_EQ(e.U32(4), 0x01020304u);
    EXPECT_EQ(e.U32(8), a_.Root());
    EXPECT_EQ(e.U32(12), w);
    EXPECT_EQ(e.U16(20), 5);
    EXPECT_EQ(e.U16(26), 8);
    EXPECT_EQ(e.U16(28), 0x0102);
    EXPECT_EQ(e.U8(31), TestDevice);
    // A second event of a core type: refused, nothing sent.
    wire::Request mixed = a_.Make(major_, 31).Put32(w).Put8(TestDevice).Put8(0).Put16(1);
    // Each event is its type byte and 31 more, making 32. The first one is valid, so the empty
    // queue at the end shows that it was not delivered ahead of the refusal.
    mixed.Put8(2).Put8(0).Put16(0);
    mixed.Put8(eventBase_ + KeyPressOffset).PutBytes(wire::Bytes(31));
    mixed.Put8(2).PutBytes(wire::Bytes(31));
    mixed.Put32(KeyClass());
    ExpectError(a_.Do(mixed), BadValue, 0, major_);
    EXPECT_TRUE(wiretest::TakeEvents(b_, eventBase_ + KeyPressOffset).empty());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XInputRequestsTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
