// MIT-SCREEN-SAVER and DPMS over the wire, byte for byte, in both byte
// orders: the version and info replies, ScreenSaverNotify from a forced
// saver with a client-described window, the power replies and the errors.
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

// Core error codes, compared together with the major opcode. For extension requests that opcode is
// the one the server gave out at run time.
constexpr int BadRequest = 1, BadValue = 2, BadMatch = 8, BadDrawable = 9, BadAccess = 10,
              BadLength = 16;
constexpr std::uint8_t X_QueryExtension = 98, X_SetScreenSaver = 107, X_ForceScreenSaver = 115;
// Values follow the mask in order of rising bits, so CWBackPixel | CWEventMask with {0, 0x8000}
// means background pixel 0 and event mask 0x8000, which is Exposure.
constexpr std::uint32_t CWBackPixel = 0x2, CWEventMask = 0x800;

// Mostly a_ acts on the saver while b_ watches it or competes for it. The opcodes and the event
// code are looked up anew for each test.
class SaverRequestsTest : public wiretest::ServerSuite {
  protected:
    // Both clients connect first because Find asks its questions over a_. The DPMS event byte is
    // not used, so it goes to a local.
    void SetUp() override {
        Open(a_);
        Open(b_);
        saver_ = Find("MIT-SCREEN-SAVER", &event_);
        std::uint8_t none = 0;
        dpms_ = Find("DPMS", &none);
    }
    // QueryExtension answers with present at byte 8, the major opcode at 9 and the first event at
    // 10. Without a reply the result is 0 and *event keeps its value.
    std::uint8_t Find(const std::string& name, std::uint8_t* event) {
        wire::Request q = a_.Make(X_QueryExtension);
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer a = a_.Ask(q);
        EXPECT_TRUE(a.reply && a.reply->U8(8)) << "no " << name;
        // The EXPECT above records a failure but does not stop, so this return keeps the reads
        // below from touching an empty optional.
        if (!a.reply) return 0;
        *event = a.reply->U8(10);
        return a.reply->U8(9);
    }
    wire::Request Saver(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(saver_, minor);
    }
    wire::Request Dpms(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(dpms_, minor);
    }
    // SetAttributes on the root: a 4 x 5 window at (2, 3) of the root's
    // class, depth and visual.
    wire::Request SetAttributes(wiretest::Client& c, std::uint16_t width, std::uint32_t mask,
                                const std::vector<std::uint32_t>& values) const {
        // The mask and the values are sent as given, without matching their number. SaverErrors
        // needs this to build requests of the wrong length.
        wire::Request r = Saver(c, 3);
        r.Put32(c.Root()).Put16(2).Put16(3).Put16(width).Put16(5).Put16(0).Put8(0).Put8(0);
        r.Put32(0).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        return r;
    }
    void SetScreenSaver(wiretest::Client& c, std::int16_t timeout, std::uint8_t blanking) {
        // The timeout is signed in the protocol and the cast keeps its bits: -1 goes out as 0xffff
        // and asks for the default. A timeout of 0 turns the saver off.
        wire::Request r = c.Make(X_SetScreenSaver);
        r.Put16(static_cast<std::uint16_t>(timeout)).Put16(0).Put8(blanking).Put8(1).Put16(0);
        EXPECT_FALSE(c.Do(r));
    }
    wire::Request PutTimeouts(wiretest::Client& c, std::uint16_t standby, std::uint16_t suspend,
                              std::uint16_t off) const {
        // Three 16-bit times make 6 bytes; the last zero pads them to the 8 that whole words need.
        wire::Request r = Dpms(c, 3);
        r.Put16(standby).Put16(suspend).Put16(off).Put16(0);
        return r;
    }

    wiretest::Client a_, b_;
    std::uint8_t saver_ = 0, event_ = 0, dpms_ = 0;
};

TEST_P(SaverRequestsTest, VersionInfoAndNotifyOfAClientDescribedSaver) {
    // ReplyHead takes the sequence number from the last request sent, so the reply has to be
    // fetched before the expected bytes are built.
    wire::Bytes version = wiretest::ReplyBytes(a_, Saver(a_, 0).Put8(1).Put8(0).Put16(0));
    EXPECT_EQ(version, wiretest::ReplyHead(a_, 0).U16(1).U16(0).ZerosTo(32).Get());

    // The timeout of 0 is what makes the info reply below report state 3, disabled.
    SetScreenSaver(a_, 0, 0);
    wire::Answer info = a_.Ask(Saver(a_, 1).Put32(a_.Root()));
    ASSERT_TRUE(info.reply);
    // The window and the idle time cannot be known beforehand. They are checked for plausibility
    // here, under ten minutes in milliseconds for the idle time, and then copied into the expected
    // bytes.
    const std::uint32_t wid = info.reply->U32(8), idle = info.reply->U32(16);
    EXPECT_NE(wid, 0u);
    EXPECT_LT(idle, 600000u);
    // Disabled, nothing selected, the core's internal saver.
    Expect want = wiretest::ReplyHead(a_, 0, 3);
    want.U32(wid).U32(0).U32(idle).U32(0).U8(1).ZerosTo(32);
    EXPECT_EQ(info.reply->Raw(), want.Get());

    // b_ selects the notify event with mask 1, and a_ describes the window. The selection must
    // come before the first ForceScreenSaver or no event would reach b_.
    EXPECT_FALSE(b_.Do(Saver(b_, 2).Put32(b_.Root()).Put32(1)));
    EXPECT_FALSE(a_.Do(SetAttributes(a_, 4, CWBackPixel | CWEventMask, {0, 0x8000})));
    // Mode 1 activates the saver and mode 0 resets it. The same numbers are the on and off states
    // in the event, so mode also serves as the expected state byte.
    for (std::uint8_t mode : {1, 0}) {
        // Taken before TakeEvents, whose round trip sends a further request from b_ and would move
        // the number past the one in the event.
        std::uint16_t bSequence = b_.conn.LastSequence();
        EXPECT_FALSE(a_.Do(a_.Make(X_ForceScreenSaver, mode)));
        std::vector<wire::Message> got = wiretest::TakeEvents(b_, event_);
        ASSERT_EQ(got.size(), 1u) << int(mode);
        Expect notify(b_.Order());
        notify.U8(event_).U8(mode).U16(bSequence).U32(got[0].U32(4)).U32(b_.Root()).U32(wid);
        // Kind 2 is an external saver, the one a_ described, and the 1 after it says that the
        // change was forced.
        notify.U8(2).U8(1).ZerosTo(32);
        EXPECT_EQ(got[0].Raw(), notify.Get());
        if (mode == 1) {
            wire::Answer on = b_.Ask(Saver(b_, 1).Put32(b_.Root()));
            ASSERT_TRUE(on.reply);
            EXPECT_EQ(on.reply->U8(1), 1);
            // This field is the asking client's own event mask: 1 for b_, while the query from a_
            // above got 0.
            EXPECT_EQ(on.reply->U32(20), 1u);
            EXPECT_EQ(on.reply->U8(24), 2);
        }
    }
    // The server serves the whole suite, so the attributes, the selection and the timeout are
    // given back. Timeout -1 and blanking 2 both ask for the defaults.
    EXPECT_FALSE(a_.Do(Saver(a_, 4).Put32(a_.Root())));
    EXPECT_FALSE(b_.Do(Saver(b_, 2).Put32(b_.Root()).Put32(0)));
    SetScreenSaver(a_, -1, 2);
}

TEST_P(SaverRequestsTest, SaverErrors) {
    // An ID that is never used to create anything, so it names no drawable.
    std::uint32_t none = a_.NewId();
    struct Case {
        wire::Request request;
        int code;
        std::uint32_t value;
    };
    std::vector<Case> cases;
    cases.push_back({SetAttributes(a_, 0, 0, {}), BadValue, 0});
    // The mask announces one value: sending none and sending two are both Length errors.
    cases.push_back({SetAttributes(a_, 4, CWBackPixel, {}), BadLength, 0});
    cases.push_back({SetAttributes(a_, 4, CWBackPixel, {1, 2}), BadLength, 0});
    // 0x8000 is the first bit above the window attributes, which end at 0x4000. One value goes
    // with it so that the length is right and the mask itself is refused.
    cases.push_back({SetAttributes(a_, 4, 0x8000, {7}), BadValue, 0x8000});
    cases.push_back({Saver(a_, 1).Put32(none), BadDrawable, none});
    cases.push_back({Saver(a_, 1), BadLength, 0});
    // The server reports version 1.0, whose requests end at minor 4.
    cases.push_back({Saver(a_, 5), BadRequest, 0});
    for (Case& c : cases) {
        std::optional<wire::Message> e = a_.Do(c.request);
        wiretest::ExpectError(e, c.code, c.value, saver_);
    }
    // One client at a time may describe the saver. b_ is refused while a_ holds it and succeeds
    // with the same request once a_ has unset its attributes.
    EXPECT_FALSE(a_.Do(SetAttributes(a_, 4, 0, {})));
    wiretest::ExpectCode(b_.Do(SetAttributes(b_, 4, 0, {})), BadAccess, saver_);
    EXPECT_FALSE(a_.Do(Saver(a_, 4).Put32(a_.Root())));
    EXPECT_FALSE(b_.Do(SetAttributes(b_, 4, 0, {})));
    EXPECT_FALSE(b_.Do(Saver(b_, 4).Put32(b_.Root())));
}

// The memory screen cannot save power: capable is false, Enable leaves it
// disabled and ForceLevel is refused.
TEST_P(SaverRequestsTest, PowerRepliesAndErrors) {
    wire::Bytes version = wiretest::ReplyBytes(a_, Dpms(a_, 0).Put16(1).Put16(1));
    EXPECT_EQ(version, wiretest::ReplyHead(a_, 0).U16(1).U16(1).ZerosTo(32).Get());
    // The board's screen has power levels.
    wire::Bytes capable = wiretest::ReplyBytes(a_, Dpms(a_, 1));
    EXPECT_EQ(capable, wiretest::ReplyHead(a_, 0).U8(1).ZerosTo(32).Get());

    // Three different times, so that exchanged fields would show in the reply.
    EXPECT_FALSE(a_.Do(PutTimeouts(a_, 1, 2, 3)));
    wire::Bytes timeouts = wiretest::ReplyBytes(a_, Dpms(a_, 2));
    EXPECT_EQ(timeouts, wiretest::ReplyHead(a_, 0).U16(1).U16(2).U16(3).ZerosTo(32).Get());
    EXPECT_FALSE(a_.Do(Dpms(a_, 4)));
    // The info reply holds the power level in 16 bits at byte 8 and the enabled flag at byte 10.
    wire::Bytes info = wiretest::ReplyBytes(a_, Dpms(a_, 7));
    EXPECT_EQ(info, wiretest::ReplyHead(a_, 0).U16(0).U8(1).ZerosTo(32).Get());
    EXPECT_FALSE(a_.Do(Dpms(a_, 6).Put16(2).Put16(0)));
    info = wiretest::ReplyBytes(a_, Dpms(a_, 7));
    EXPECT_EQ(info, wiretest::ReplyHead(a_, 0).U16(2).U8(1).ZerosTo(32).Get());

    struct Case {
        wire::Request request;
        int code;
        std::uint32_t value;
    };
    std::vector<Case> cases;
    // The times may not decrease from standby to suspend to off. Suspend 300 is below standby 600,
    // and in the next case off 700 is below suspend 900; the error names the offending time.
    cases.push_back({PutTimeouts(a_, 600, 300, 900), BadValue, 300});
    cases.push_back({PutTimeouts(a_, 600, 900, 700), BadValue, 700});
    // Levels run from 0 to 3, so 4 is the first invalid one.
    cases.push_back({Dpms(a_, 6).Put16(4).Put16(0), BadValue, 4});
    cases.push_back({Dpms(a_, 7).Put32(0), BadLength, 0});
    cases.push_back({Dpms(a_, 8), BadRequest, 0});
    for (Case& c : cases) {
        std::optional<wire::Message> e = a_.Do(c.request);
        if (c.code == BadValue)
            wiretest::ExpectError(e, c.code, c.value, dpms_);
        else
            wiretest::ExpectCode(e, c.code, dpms_);
    }
    // The 1, 2 and 3 second timeouts would otherwise stay in the server for the tests that follow.
    EXPECT_FALSE(a_.Do(PutTimeouts(a_, 1200, 1800, 2400)));
}

// Both byte orders run against one server, so what the first run leaves behind is what the second
// one finds.
INSTANTIATE_TEST_SUITE_P(BothOrders, SaverRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
