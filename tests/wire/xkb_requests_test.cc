// XKEYBOARD over the wire on a "+kb" server, byte for byte, in both byte
// orders: UseExtension, SelectEvents with StateNotify from a faked key,
// PerClientFlags, SetDebuggingFlags, and the errors with their values.
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

// Core protocol error codes. The extension's own error has no constant because its number is
// assigned by the server and read in Query.
constexpr int BadRequest = 1, BadValue = 2, BadAccess = 10, BadLength = 16;
constexpr std::uint8_t KeyPress = 2, KeyRelease = 3;
// 42 is the kernel's key code for left Shift; X keycodes lie 8 higher, giving 50.
constexpr std::uint8_t ShiftKey = 42 + 8;
constexpr std::uint16_t CoreKbd = 0x100;

// a_ is the client under test and b_ acts from outside, faking keys or changing the keymap. SetUp
// stops short of UseExtension, because one test needs a client that hasn't sent it; the others
// call UseOk first.
class XkbRequestsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    struct Codes {
        std::uint8_t major = 0, event = 0, error = 0;
    };
    // QueryExtension by name. An absent extension is recorded as a failure but doesn't stop the
    // test; without a reply all the codes are 0.
    static Codes Query(wiretest::Client& c, const std::string& name) {
        wire::Request q = c.Make(98);
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer a = c.Ask(q);
        EXPECT_TRUE(a.reply && a.reply->U8(8)) << "no " << name;
        if (!a.reply) return {};
        return {a.reply->U8(9), a.reply->U8(10), a.reply->U8(11)};
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        ASSERT_NO_FATAL_FAILURE(Open(b_));
        codes_ = Query(a_, "XKEYBOARD");
        xtest_ = Query(a_, "XTEST").major;
    }
    wire::Request Xkb(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(codes_.major, minor);
    }
    wire::Request Use(wiretest::Client& c, std::uint16_t major, std::uint16_t minor) const {
        wire::Request r = Xkb(c, 0);
        r.Put16(major).Put16(minor);
        return r;
    }
    // Byte 1 of the reply is the supported flag. A reply alone isn't enough, since refused
    // versions get one too.
    void UseOk(wiretest::Client& c) const {
        wire::Answer a = c.Ask(Use(c, 1, 0));
        ASSERT_TRUE(a.reply);
        ASSERT_EQ(a.reply->U8(1), 1);
    }
    // Each bit in affectWhich that is neither cleared nor selected in full calls for a pair of
    // detail fields, which the caller appends. Bit 1 is the exception: its details are the two
    // zero fields at the end of the fixed part.
    wire::Request Select(wiretest::Client& c, std::uint16_t device, std::uint16_t affectWhich,
                         std::uint16_t clear = 0, std::uint16_t selectAll = 0) const {
        wire::Request r = Xkb(c, 1);
        r.Put16(device).Put16(affectWhich).Put16(clear).Put16(selectAll).Put16(0).Put16(0);
        return r;
    }
    // XTEST's FakeInput. The zero after the padding is the time, meaning without delay; the root
    // and the coordinates don't matter for keys.
    void Key(wiretest::Client& c, std::uint8_t type, std::uint8_t key) const {
        wire::Request r = c.Make(xtest_, 2);
        r.Put8(type).Put8(key).Put16(0).Put32(0).Put32(0).Put32(0).Put32(0);
        r.Put16(0).Put16(0).Put32(0).Put32(0);
        EXPECT_FALSE(c.Do(r));
    }
    void ExpectXkbError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                        std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, codes_.major);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    wiretest::Client a_, b_;
    Codes codes_;
    std::uint8_t xtest_ = 0;
};

TEST_P(XkbRequestsTest, UseExtensionVersions) {
    struct Case {
        std::uint16_t major, minor;
        // Major version 1 is accepted with any minor and 0.65 is accepted as well, but not 0.64 or
        // 2.0.
        std::uint8_t supported;
    } cases[] = {{0, 64, 0}, {2, 0, 0}, {1, 5, 1}, {0, 65, 1}};
    for (const Case& k : cases) {
        wire::Bytes got = wiretest::ReplyBytes(a_, Use(a_, k.major, k.minor));
        // The reply names the server's version, 1.0, whatever was asked and whether or not it was
        // accepted.
        EXPECT_EQ(got, wiretest::ReplyHead(a_, 0, k.supported).U16(1).U16(0).ZerosTo(32).Get())
            << k.major << "." << k.minor;
    }
    // Before a supported use the other requests are refused.
    ExpectXkbError(b_.Do(Select(b_, CoreKbd, 0x0002)), BadAccess, 0, 1);
    // A length of 3 words is refused before the versions are read.
    wire::Request longer = Use(b_, 1, 0);
    longer.Put32(0);
    ExpectXkbError(b_.Do(longer), BadLength, 0, 0);
}

TEST_P(XkbRequestsTest, StateNotifyFromAKeyArrivesInTheClientsOrder) {
    UseOk(a_);
    wire::Request select = Select(a_, CoreKbd, 0x0004);
    // The detail pair for StateNotify: which of its fourteen parts to change, and their new
    // setting. All are switched on.
    select.Put16(0x3fff).Put16(0x3fff);
    EXPECT_FALSE(a_.Do(select));
    Key(b_, KeyPress, ShiftKey);
    // Taken between press and release, so got holds only what the press caused.
    std::vector<wire::Message> got = wiretest::TakeEvents(a_, codes_.event);
    // Released before the first ASSERT, so a failure there can't leave Shift held down.
    Key(b_, KeyRelease, ShiftKey);
    ASSERT_FALSE(got.empty());
    const wire::Message& ev = got[0];
    Expect want(Order());
    // Sequence number, time and device id are copied from the event; they vary from run to run.
    // The 2 is the StateNotify subcode.
    want.U8(codes_.event).U8(2).U16(ev.Sequence()).U32(ev.U32(4)).U8(ev.U8(8));
    // mods, base, latched, locked, group; base and latched group.
    want.U8(1).U8(1).U8(0).U8(0).U8(0).U16(0).U16(0);
    // locked group, compatibility state, grab, compatibility grab, lookup,
    // compatibility lookup; pointer buttons; changed; the cause.
    want.U8(0).U8(1).U8(1).U8(1).U8(1).U8(1).U16(0).U16(0x1f03);
    // The cause is a key, so the request opcodes in the last two bytes are 0. The changed mask
    // 0x1f03 has seven bits, one for each field expected to be 1 above.
    want.U8(ShiftKey).U8(KeyPress).U8(0).U8(0);
    EXPECT_EQ(ev.Raw(), want.Get());
    std::vector<wire::Message> released = wiretest::TakeEvents(a_, codes_.event);
    ASSERT_FALSE(released.empty());
    // The last event after the release must show no effective modifiers; earlier ones, if there
    // are several, aren't checked.
    EXPECT_EQ(released.back().U8(9), 0);
    EXPECT_EQ(released.back().U8(29), KeyRelease);
    // Cleared, nothing more comes.
    EXPECT_FALSE(a_.Do(Select(a_, CoreKbd, 0x0004, 0x0004)));
    // Clearing needed no detail pair. A full press and release would have given events under the
    // old selection.
    Key(b_, KeyPress, ShiftKey);
    Key(b_, KeyRelease, ShiftKey);
    EXPECT_TRUE(wiretest::TakeEvents(a_, codes_.event).empty());
}

// A key bound to Mode_switch sets the base group: the 16-bit base group
// arrives in the client's order, as the native selection sees it.
TEST_P(XkbRequestsTest, BaseGroupOfAStateNotifyIsInTheClientsOrder) {
    constexpr std::uint8_t ModeSwitchKey = 100;
    // The core ChangeKeyboardMapping for one keycode with one keysym, 0xff7e, which is
    // Mode_switch. b_ can send it without UseExtension.
    wire::Request bind = b_.Make(100, 1);
    bind.Put8(ModeSwitchKey).Put8(1).Put16(0).Put32(0xff7e);
    EXPECT_FALSE(b_.Do(bind));
    UseOk(a_);
    wire::Request select = Select(a_, CoreKbd, 0x0004);
    select.Put16(0x0020).Put16(0x0020); // base group changes only
    EXPECT_FALSE(a_.Do(select));
    // As above, the press is taken apart from the release; here exactly one event must come.
    Key(b_, KeyPress, ModeSwitchKey);
    std::vector<wire::Message> got = wiretest::TakeEvents(a_, codes_.event);
    Key(b_, KeyRelease, ModeSwitchKey);
    wiretest::TakeEvents(a_, codes_.event);
    ASSERT_EQ(got.size(), 1u);
    // A 1 in the wrong byte order would read as 256, which is what this test is there to catch.
    EXPECT_EQ(got[0].U16(14), 1) << "base group";
    EXPECT_EQ(got[0].U16(16), 0) << "latched group";
    EXPECT_TRUE(got[0].U16(26) & 0x0020);
    // Binds keysym 0 to the key, so it no longer switches groups for whatever runs next.
    wire::Request unbind = b_.Make(100, 1);
    unbind.Put8(ModeSwitchKey).Put8(1).Put16(0).Put32(0);
    EXPECT_FALSE(b_.Do(unbind));
}

TEST_P(XkbRequestsTest, SelectEventsErrors) {
    UseOk(a_);
    EXPECT_FALSE(a_.Do(Select(a_, CoreKbd, 0x0002)));
    // An unknown device gives the extension's own error, not a core one, with the device id in the
    // low bits of the value.
    ExpectXkbError(a_.Do(Select(a_, 0x7f, 0x0002)), codes_.error, 0xff00007f, 1);
    wire::Request surplus = Select(a_, CoreKbd, 0x0004);
    // StateNotify uses up one 16-bit pair; the four bytes after it belong to no selected event.
    surplus.Put16(1).Put16(1).Put32(0);
    ExpectXkbError(a_.Do(surplus), BadLength, 0, 1);
    // Bit 12 is the first past the twelve event kinds, 0 to 11. The leading byte of the value
    // depends on the client's byte order, while the offending mask is the same in both.
    wire::Request twelve = Select(a_, CoreKbd, 0x1000);
    twelve.Put16(1).Put16(1);
    ExpectXkbError(a_.Do(twelve), BadValue,
                   Order() == ByteOrder::LSBFirst ? 0x21001000 : 0x01001000, 1);
    // Bit 3 needs a detail pair and none is sent.
    ExpectXkbError(a_.Do(Select(a_, CoreKbd, 0x0008)), BadLength, 0, 1);
    // Minor opcodes that name no request. The error still carries the number that was sent.
    for (std::uint8_t minor : {2, 26, 100, 102})
        ExpectXkbError(a_.Do(Xkb(a_, minor).Put32(0)), BadRequest, 0, minor);
}

TEST_P(XkbRequestsTest, PerClientFlagsReply) {
    UseOk(a_);
    // The last field, the values for the automatic controls, is fixed at 0.
    auto flags = [&](std::uint32_t change, std::uint32_t value, std::uint32_t ctrls,
                     std::uint32_t autoCtrls) {
        wire::Request r = Xkb(a_, 21);
        r.Put16(CoreKbd).Put16(0).Put32(change).Put32(value).Put32(ctrls).Put32(autoCtrls);
        r.Put32(0);
        return r;
    };
    // Sets flags 0 and 2 and one automatic control. The reply lists the supported flags, 0x1f,
    // then the flags now set, the automatic controls and their values.
    wire::Bytes got = wiretest::ReplyBytes(a_, flags(0x05, 0x05, 0x10, 0x10));
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(
        got,
        wiretest::ReplyHead(a_, 0, got[1]).U32(0x1f).U32(0x05).U32(0x10).U32(0).ZerosTo(32).Get());
    // 0x20 is the first bit above the supported 0x1f, and 0x2000 the first above the thirteen
    // controls that can be switched on or off. The low bits of each value repeat the offending
    // mask.
    ExpectXkbError(a_.Do(flags(0x20, 0, 0, 0)), BadValue, 0x01000020, 21);
    ExpectXkbError(a_.Do(flags(0x04, 0x04, 0x2000, 0)), BadValue, 0x03002000, 21);
}

TEST_P(XkbRequestsTest, SetDebuggingFlags) {
    // length is given apart from the message so that the two can disagree. The four zero words are
    // the affect masks and values for flags and controls, so nothing is changed.
    auto debug = [&](std::uint16_t length, const std::string& message) {
        wire::Request r = Xkb(a_, 101);
        r.Put16(length).Put16(0).Put32(0).Put32(0).Put32(0).Put32(0).PutString(message).Pad();
        return r;
    };
    // Five bytes with the closing NUL. The explicit count 4 takes the characters before it, and
    // the NUL is appended by hand because a literal's own terminator isn't part of the string.
    wire::Bytes got = wiretest::ReplyBytes(a_, debug(5, std::string("hey\x07", 4) + '\0'));
    EXPECT_EQ(
        got,
        wiretest::ReplyHead(a_, 0).U32(0).U32(0).U32(0xffffffff).U32(0xffffffff).ZerosTo(32).Get());
    // Five bytes are announced but four sent; padded, five would need eight.
    ExpectXkbError(a_.Do(debug(5, "abcd")), BadLength, 0, 101);
    // The length fits this time, but the last byte isn't NUL.
    ExpectXkbError(a_.Do(debug(4, "abcd")), BadValue, 0, 101);
}

// The parameter sets the byte order for both clients of a test.
INSTANTIATE_TEST_SUITE_P(BothOrders, XkbRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
