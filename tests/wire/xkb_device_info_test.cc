// XKEYBOARD's device information requests over the wire on a "+kb" server
// whose test device has a keyboard and an LED feedback but no keys, in both byte
// orders.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr int BadValue = 2, BadLength = 16;
constexpr std::uint16_t CoreKbd = 0x100, CorePtr = 0x200, TestDevice = 2;
constexpr std::uint8_t ExtensionDeviceSub = 11;

// The suite's own server is started with a test device that has feedbacks but no keys. One client
// suffices, as it both changes the device and receives the events about it.
class XkbDeviceInfoTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs going on at the same time from sharing a socket.
        input_ = "/tmp/xc-wire-xkbdev-" + std::to_string(getpid()) + ".sock";
        unlink(input_.c_str());
        setenv("XCORVANE_TEST_DEVICE", "nokeys,feedbacks=kl", 1);
        setenv("XCORVANE_TEST_INPUT", input_.c_str(), 1);
        server_ = new wiretest::ServerProcess;
        // EXPECT and not ASSERT, so that the variables are unset even when the start fails and
        // later suites do not inherit them.
        EXPECT_TRUE(server_->Start({"+kb"}));
        unsetenv("XCORVANE_TEST_DEVICE");
        unsetenv("XCORVANE_TEST_INPUT");
    }
    // The base class goes first, and the socket file is removed after it.
    static void TearDownTestSuite() {
        ServerSuite::TearDownTestSuite();
        unlink(input_.c_str());
    }
    // error_ is kept as well, because the tests expect XKB's own error code beside the core ones.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        wire::Request q = a_.Make(98);
        q.Put16(9).Put16(0).PutString("XKEYBOARD").Pad();
        wire::Answer got = a_.Ask(q);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        error_ = got.reply->U8(11);
        wire::Request use = a_.Make(major_, 0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(a_.Ask(use).reply);
    }
    // When allButtons is clear the button range is sent as 0, 0, so no actions are asked for. The
    // LED class and id matter to the indicator bits of wanted.
    wire::Request GetInfo(std::uint16_t device, std::uint16_t wanted, bool allButtons,
                          std::uint16_t ledClass = 0x300, std::uint16_t ledId = 0x400) {
        wire::Request r = a_.Make(major_, 24);
        r.Put16(device).Put16(wanted).Put8(allButtons ? 1 : 0).Put8(0).Put8(0).Put8(0);
        r.Put16(ledClass).Put16(ledId);
        return r;
    }
    // Bit 11 stands in both the affected and the select-all field, so no details follow. The
    // selection holds for the given device, and a test must select on the one it is about to
    // change.
    void SelectDeviceEvents(std::uint16_t device) {
        wire::Request select = a_.Make(major_, 1);
        select.Put16(device).Put16(1u << ExtensionDeviceSub).Put16(0);
        select.Put16(1u << ExtensionDeviceSub).Put16(0).Put16(0);
        EXPECT_FALSE(a_.Do(select));
    }
    // Takes all waiting XKB events and keeps one subtype, so the rest are gone afterwards.
    std::vector<wire::Message> DeviceEvents() {
        std::vector<wire::Message> ev;
        for (wire::Message& m : wiretest::TakeEvents(a_, event_))
            if (m.U8(1) == ExtensionDeviceSub) ev.push_back(m);
        return ev;
    }
    void ExpectXkbError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                        std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, major_);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    static inline std::string input_;
    wiretest::Client a_;
    std::uint8_t major_ = 0, event_ = 0, error_ = 0;
};

TEST_P(XkbDeviceInfoTest, GetDeviceInfoOfTheCorePointerAndItsChecks) {
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetInfo(CorePtr, 0x02, true));
    ASSERT_GE(got.size(), 36u);
    wire::Message m(Order(), got);
    EXPECT_EQ(m.U8(0), 1);
    EXPECT_EQ(m.U16(8), 0x02) << "present";
    EXPECT_EQ(m.U16(10), 0x1e) << "supported";
    EXPECT_EQ(m.U16(12), 1) << "unsupported";
    EXPECT_EQ(m.U16(14), 0) << "entries";
    EXPECT_EQ(m.U8(16), 0) << "first wanted";
    EXPECT_EQ(m.U8(17), m.U8(20)) << "all buttons wanted";
    EXPECT_GT(m.U8(20), 0) << "buttons";
    // The sent range lies in the wanted one; without actions it is empty.
    EXPECT_LE(m.U8(18) + m.U8(19), m.U8(20));
    EXPECT_EQ(m.U16(24), 0xff00) << "no LED feedback";
    // The name's counted string, then the actions.
    const std::size_t nameBytes = (2 + m.U16(32) + 3) & ~std::size_t{3};
    // Each action sent takes 8 bytes, and the length field has to agree with the same total in
    // words.
    EXPECT_EQ(got.size(), 32 + nameBytes + 8u * m.U8(19));
    EXPECT_EQ(m.U32(4) * 4, got.size() - 32);
    // Bit 0x01 cannot be asked for and comes back in the low part of the error value.
    ExpectXkbError(a_.Do(GetInfo(CorePtr, 0x01, true)), BadValue, 0x01000001, 24);
    // The request ends after wanted, without the button and LED fields.
    ExpectXkbError(a_.Do(a_.Make(major_, 24).Put16(CorePtr).Put16(0)), BadLength, 0, 24);
    // The pointer has no feedbacks: the indicator bits are dropped.
    wire::Message p(Order(), wiretest::ReplyBytes(a_, GetInfo(CorePtr, 0x1c, false)));
    EXPECT_EQ(p.U16(8), 0);
}

TEST_P(XkbDeviceInfoTest, AllFeedbacksOfTheTestDevice) {
    const wire::Bytes got =
        wiretest::ReplyBytes(a_, GetInfo(TestDevice, 0x1c, false, 0x500, 0x600));
    ASSERT_GE(got.size(), 32u);
    wire::Message m(Order(), got);
    EXPECT_EQ(m.U16(8), 0x1c);
    ASSERT_EQ(m.U16(14), 2) << "a keyboard and an LED feedback";
    EXPECT_NE(m.U16(22), 0xff00);
    EXPECT_NE(m.U16(24), 0xff00);
    // Button actions were not requested, so the feedback entries begin right after the padded
    // name.
    std::size_t at = 32 + ((2 + m.U16(32) + 3) & ~std::size_t{3});
    std::vector<std::uint16_t> classes;
    for (int e = 0; e < 2; e++) {
        // Checked before the reads below, since the previous entry's masks decide where this one
        // starts.
        ASSERT_LE(at + 20, got.size());
        classes.push_back(m.U16(at));
        const std::uint32_t names = m.U32(at + 4), maps = m.U32(at + 8);
        // An entry has 20 fixed bytes, then 4 for each bit in the names mask and 12 for each bit
        // in the maps mask. Two names and one map would make 20 + 8 + 12 = 40.
        at += 20 + 4 * __builtin_popcount(names) + 12 * __builtin_popcount(maps);
    }
    // Ending exactly at the reply's end proves that the masks and the data sent agree.
    EXPECT_EQ(at, got.size());
    EXPECT_EQ(classes, (std::vector<std::uint16_t>{0, 4}));
    // One class, an id it lacks.
    ExpectXkbError(a_.Do(GetInfo(TestDevice, 0x10, false, 4, 77)), error_, 0xfd00004d, 24);
}

TEST_P(XkbDeviceInfoTest, SetDeviceInfoChecksAndSetsTheLedState) {
    // Buttons on a keyboard without them.
    wire::Request buttons = a_.Make(major_, 25);
    // One button and its 8-byte action are sent in full, so the refusal concerns the device and
    // not the length.
    buttons.Put16(CoreKbd).Put8(0).Put8(1).Put16(0x02).Put16(0).Put32(0).Put32(0);
    ExpectXkbError(a_.Do(buttons), error_, 0xfe000001, 25);
    wire::Request bad = a_.Make(major_, 25);
    bad.Put16(TestDevice).Put8(0).Put8(0).Put16(0x01).Put16(0);
    ExpectXkbError(a_.Do(bad), BadValue, 0x01000001, 25);
    // A short entry is refused before anything changes.
    wire::Request shortEntry = a_.Make(major_, 25);
    // One entry is announced, but 4 of its 20 bytes are sent, the class and the id.
    shortEntry.Put16(TestDevice).Put8(0).Put8(0).Put16(0x10).Put16(1).Put16(4).Put16(0x400);
    ExpectXkbError(a_.Do(shortEntry), BadLength, 0, 25);
    // Select ExtensionDeviceNotify, then light LED 1 of the LED feedback.
    SelectDeviceEvents(TestDevice);
    wire::Request set = a_.Make(major_, 25);
    set.Put16(TestDevice).Put8(0).Put8(0).Put16(0x10).Put16(1);
    // Names, maps and the word after them are 0, and the last word is the state with bit 0 for LED
    // 1. With no bits in the masks the entry ends at 20 bytes.
    set.Put16(4).Put16(0x400).Put32(0).Put32(0).Put32(0).Put32(1);
    EXPECT_FALSE(a_.Do(set));
    const std::vector<wire::Message> ev = DeviceEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].U16(10) & 0x10, 0x10) << "reason";
    EXPECT_EQ(ev[0].U16(12), 4) << "class";
    EXPECT_EQ(ev[0].U32(20) & 1, 1u) << "state";
    EXPECT_EQ(ev[0].U16(26), 0x1e);
    EXPECT_EQ(ev[0].U16(28), 1);
    // Asking for this class and id gives one entry, and its state is the fifth word, at offset 16.
    wire::Message m(Order(), wiretest::ReplyBytes(a_, GetInfo(TestDevice, 0x10, false, 4, 0x400)));
    ASSERT_EQ(m.U16(14), 1);
    const std::size_t at = 32 + ((2 + m.U16(32) + 3) & ~std::size_t{3});
    EXPECT_EQ(m.U32(at + 16) & 1, 1u) << "the entry's state";
    // Back off.
    wire::Request off = a_.Make(major_, 25);
    off.Put16(TestDevice).Put8(0).Put8(0).Put16(0x10).Put16(1);
    off.Put16(4).Put16(0x400).Put32(0).Put32(0).Put32(0).Put32(0);
    EXPECT_FALSE(a_.Do(off));
    // Switching the LED off causes an event too, which is cleared here.
    wiretest::TakeEvents(a_, event_);
}

TEST_P(XkbDeviceInfoTest, ButtonActionsAreTrimmedAndNotified) {
    SelectDeviceEvents(CorePtr);
    // The core pointer's three buttons: an empty action, a press of button
    // 1, an empty action.
    wire::Request set = a_.Make(major_, 25);
    // Three actions starting at button 0. They consist of single bytes and are the same in both
    // byte orders.
    set.Put16(CorePtr).Put8(0).Put8(3).Put16(0x02).Put16(0);
    set.PutBytes(wire::Bytes(8, 0));
    set.PutBytes(wire::Bytes{8, 0, 1, 1, 0, 0, 0, 0});
    set.PutBytes(wire::Bytes(8, 0));
    EXPECT_FALSE(a_.Do(set));
    const std::vector<wire::Message> ev = DeviceEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].U16(10), 0x02) << "reason";
    // The event gives the range as it was set, 0 and 3. The reply below leaves out the empty
    // actions at both ends and sends button 1 alone.
    EXPECT_EQ(ev[0].U8(24), 0) << "first";
    EXPECT_EQ(ev[0].U8(25), 3) << "number";
    EXPECT_EQ(ev[0].U16(26), 0x1e);
    EXPECT_EQ(ev[0].U16(28), 1);
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetInfo(CorePtr, 0x02, true));
    wire::Message m(Order(), got);
    EXPECT_EQ(m.U8(18), 1) << "first sent";
    ASSERT_EQ(m.U8(19), 1) << "number sent";
    const std::size_t at = 32 + ((2 + m.U16(32) + 3) & ~std::size_t{3});
    ASSERT_EQ(got.size(), at + 8);
    EXPECT_EQ(got[at], 8) << "the action";
    // Past the pointer's buttons.
    wire::Request past = a_.Make(major_, 25);
    // Button 250 does not exist on the pointer. The action is complete, so the length is not what
    // is refused.
    past.Put16(CorePtr).Put8(250).Put8(1).Put16(0x02).Put16(0).PutBytes(wire::Bytes(8, 0));
    const std::optional<wire::Message> e = a_.Do(past);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorCode(), 8) << "BadMatch";
    set = a_.Make(major_, 25);
    // Empties the middle action again. The other two were set to empty before.
    set.Put16(CorePtr).Put8(1).Put8(1).Put16(0x02).Put16(0).PutBytes(wire::Bytes(8, 0));
    EXPECT_FALSE(a_.Do(set));
    wiretest::TakeEvents(a_, event_);
}

TEST_P(XkbDeviceInfoTest, TheLedFeedbackFollowsTheCoreKeyboard) {
    // Reads the state word of the LED feedback's entry anew on each call, so it can be compared
    // before and after a lock.
    auto ledState = [&] {
        wire::Message m(Order(),
                        wiretest::ReplyBytes(a_, GetInfo(TestDevice, 0x10, false, 4, 0x400)));
        EXPECT_EQ(m.U8(21), 0) << "no state of its own";
        const std::size_t at = 32 + ((2 + m.U16(32) + 3) & ~std::size_t{3});
        return m.U32(at + 16);
    };
    // The affected mask is Lock in both cases. Passing 0x02 locks it and passing 0 releases it,
    // with the other modifiers untouched.
    auto lock = [&](std::uint8_t locks) {
        wire::Request r = a_.Make(major_, 5).Put16(CoreKbd).Put8(0x02).Put8(locks);
        r.Put8(0).Put8(0).Put8(0).Put8(0).Put8(0).Put8(0).Put16(0);
        EXPECT_FALSE(a_.Do(r));
    };
    // LED 1 of the feedback lights with a locked Lock.
    wire::Request map = a_.Make(major_, 25);
    // Change bit 0x08 with a maps mask of 1 announces one 12-byte map after the 20-byte entry. The
    // map watches locked modifiers, 0x04, for Lock, 0x02, the same pair the compatibility tests
    // use.
    map.Put16(TestDevice).Put8(0).Put8(0).Put16(0x08).Put16(1);
    map.Put16(4).Put16(0x400).Put32(0).Put32(1).Put32(0).Put32(0);
    map.Put8(0).Put8(0).Put8(0).Put8(0x04).Put8(0x02).Put8(0x02).Put16(0).Put32(0);
    EXPECT_FALSE(a_.Do(map));
    lock(0x02);
    EXPECT_EQ(ledState() & 1, 1u) << "lit with the core keyboard's Lock";
    lock(0);
    EXPECT_EQ(ledState() & 1, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XkbDeviceInfoTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
