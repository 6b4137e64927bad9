// XKEYBOARD's bell, state and controls requests over the wire on a "+kb"
// server, in both byte orders: GetState after LatchLockState, GetControls
// with the defaults, SetControls and its errors, Bell and its errors.
#include <array>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

// Core protocol error codes; the server's detail on which check failed comes in the error value.
constexpr int BadValue = 2, BadAtom = 5, BadMatch = 8, BadLength = 16;
constexpr std::uint16_t CoreKbd = 0x100;
// Subcodes found in byte 1 of an event. Tests shift 1 by them to get the selection mask, so
// ControlsSub selects with 0x0008.
constexpr std::uint8_t StateSub = 2, ControlsSub = 3, BellSub = 8;
// Kernel key code 30 plus the X offset of 8, keycode 38.
constexpr std::uint8_t KeyPress = 2, KeyRelease = 3, AKey = 30 + 8;

// The fields of one SetControls, request order.
struct Controls {
    // change and affectEnabled default to 0, so a default Controls is a valid request that alters
    // nothing. Fields take effect through their change bits, and a test sets the two together.
    std::uint8_t affectInternal = 0, internal = 0, affectIgnoreLock = 0, ignoreLock = 0;
    std::uint16_t affectInternalV = 0, internalV = 0, affectIgnoreLockV = 0, ignoreLockV = 0;
    std::uint8_t button = 1, groupsWrap = 0;
    std::uint16_t options = 0;
    std::uint32_t affectEnabled = 0, enabled = 0, change = 0;
    // Repeat delay and interval, slow keys, debounce, five mouse-keys values, time-out. These are
    // the server's defaults, so a change bit that covers several fields moves only those a test
    // overwrites.
    std::array<std::uint16_t, 10> delays{660, 40, 300, 300, 160, 40, 30, 30, 500, 120};
    std::uint32_t timeoutCtrlsMask = 0, timeoutCtrlsValues = 0;
    std::uint16_t timeoutOptsMask = 0, timeoutOptsValues = 0;
    // One bit per keycode, 256 in all.
    std::array<std::uint8_t, 32> perKey{};
};

// A reply after its sequence number.
wire::Bytes Body(const wire::Bytes& reply) {
    // Two replies to one client differ in their sequence numbers even when the controls are equal,
    // so state is compared from byte 4 on. A reply too short to have a body gives an empty result.
    return reply.size() > 4 ? wire::Bytes(reply.begin() + 4, reply.end()) : wire::Bytes{};
}

// a_ sends the requests under test and receives the events; b_ presses keys through XTEST. SetUp
// negotiates XKEYBOARD for both, so tests can start with the request they are about. The server
// process is shared by the suite, which is why tests that change controls put them back.
class XkbStateRequestsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        ASSERT_NO_FATAL_FAILURE(Open(b_));
        // Extension codes are assigned by the server, so both extensions are looked up for each
        // test.
        wire::Request q = a_.Make(98);
        const std::string name = "XKEYBOARD";
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(q);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        wire::Request x = a_.Make(98);
        // 5 is the length of "XTEST"; it has to follow the name if that changes.
        x.Put16(5).Put16(0).PutString("XTEST").Pad();
        got = a_.Ask(x);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        xtest_ = got.reply->U8(9);
        // UseExtension counts per client, so one call wouldn't cover the other connection.
        for (wiretest::Client* c : {&a_, &b_}) {
            wire::Request use = Xkb(*c, 0);
            use.Put16(1).Put16(0);
            ASSERT_TRUE(c->Ask(use).reply);
        }
    }
    wire::Request Xkb(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(major_, minor);
    }
    wire::Request GetState(wiretest::Client& c) const { return Xkb(c, 4).Put16(CoreKbd).Put16(0); }
    wire::Request GetControls(wiretest::Client& c) const {
        return Xkb(c, 6).Put16(CoreKbd).Put16(0);
    }
    // Each affect mask names the modifiers to touch and its partner their new state; a modifier
    // outside the mask is left alone. The group lock and latch fields are 0, so groups don't move.
    wire::Request LatchLock(wiretest::Client& c, std::uint8_t affectLocks, std::uint8_t locks,
                            std::uint8_t affectLatches, std::uint8_t latches) const {
        wire::Request r = Xkb(c, 5);
        r.Put16(CoreKbd).Put8(affectLocks).Put8(locks).Put8(0).Put8(0).Put8(affectLatches);
        r.Put8(latches).Put8(0).Put8(0).Put16(0);
        return r;
    }
    // Writes the request field by field in wire order, 100 bytes with the header. The order here
    // is the protocol's, so a field can't be moved to match the struct or the reply, whose layouts
    // differ.
    wire::Request SetControls(wiretest::Client& c, const Controls& k) const {
        wire::Request r = Xkb(c, 7);
        r.Put16(CoreKbd).Put8(k.affectInternal).Put8(k.internal).Put8(k.affectIgnoreLock);
        r.Put8(k.ignoreLock).Put16(k.affectInternalV).Put16(k.internalV);
        r.Put16(k.affectIgnoreLockV).Put16(k.ignoreLockV).Put8(k.button).Put8(k.groupsWrap);
        r.Put16(k.options).Put16(0).Put32(k.affectEnabled).Put32(k.enabled).Put32(k.change);
        for (std::uint16_t d : k.delays)
            r.Put16(d);
        r.Put32(k.timeoutCtrlsMask).Put32(k.timeoutCtrlsValues);
        r.Put16(k.timeoutOptsMask).Put16(k.timeoutOptsValues);
        r.PutBytes(k.perKey);
        return r;
    }
    // 0x400 asks for the default bell of the class; a bellClass of 0x300 means the default class
    // as well. percent and pitch are signed and go out as their two's-complement bits, -101 as
    // 0x9b.
    wire::Request Bell(wiretest::Client& c, std::uint16_t bellClass, std::int8_t percent,
                       std::uint8_t force, std::uint8_t eventOnly, std::int16_t pitch,
                       std::uint32_t name = 0, std::uint32_t window = 0) const {
        wire::Request r = Xkb(c, 3);
        r.Put16(CoreKbd).Put16(bellClass).Put16(0x400).Put8(static_cast<std::uint8_t>(percent));
        r.Put8(force).Put8(eventOnly).Put8(0).Put16(static_cast<std::uint16_t>(pitch)).Put16(0);
        r.Put16(0).Put32(name).Put32(window);
        return r;
    }
    // Selects every detail of the given events, so no detail fields have to follow.
    void Select(wiretest::Client& c, std::uint16_t which) const {
        wire::Request r = Xkb(c, 1);
        r.Put16(CoreKbd).Put16(which).Put16(0).Put16(which).Put16(0).Put16(0);
        EXPECT_FALSE(c.Do(r));
    }
    // FakeInput from b_, with time 0 for no delay and the unused fields at 0.
    void Key(std::uint8_t type, std::uint8_t key) {
        wire::Request r = b_.Make(xtest_, 2);
        r.Put8(type).Put8(key).Put16(0).Put32(0).Put32(0).Put32(0).Put32(0);
        r.Put16(0).Put16(0).Put32(0).Put32(0);
        EXPECT_FALSE(b_.Do(r));
    }
    // Empties a_'s pending XKEYBOARD events and returns one kind. Tests also call it just to
    // discard what is there.
    std::vector<wire::Message> Events(std::uint8_t sub) {
        std::vector<wire::Message> out;
        for (wire::Message& m : wiretest::TakeEvents(a_, event_))
            if (m.U8(1) == sub) out.push_back(m);
        return out;
    }
    void ExpectXkbError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                        std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, major_);
        // Reads the minor opcode only if an error came; its absence is left to ExpectError.
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, event_ = 0, xtest_ = 0;
};

TEST_P(XkbStateRequestsTest, LatchLockStateThenGetState) {
    Select(a_, 1u << StateSub);
    // Locks Shift (0x01) and latches Control (0x04) in a single request.
    EXPECT_FALSE(a_.Do(LatchLock(a_, 0x01, 0x01, 0x04, 0x04)));
    std::vector<wire::Message> sn = Events(StateSub);
    ASSERT_EQ(sn.size(), 1u);
    // A change made by a request names it in the last two bytes: the major opcode, and 5 for
    // LatchLockState.
    EXPECT_EQ(sn[0].U8(30), major_);
    EXPECT_EQ(sn[0].U8(31), 5);
    wire::Bytes got = wiretest::ReplyBytes(a_, GetState(a_));
    ASSERT_EQ(got.size(), 32u);
    // The device id in byte 1 is taken from the reply. 0x05 below is locked 0x01 together with
    // latched 0x04.
    Expect want = wiretest::ReplyHead(a_, 0, got[1]);
    // Effective Shift|Control, base 0, latched Control, locked Shift,
    // groups 0, compatibility state as the effective state, grab and
    // lookup fields 0.
    want.U8(0x05).U8(0).U8(0x04).U8(0x01).U8(0).U8(0).U16(0).U16(0).U8(0x05).ZerosTo(32);
    EXPECT_EQ(got, want.Get());
    // The next key carries Control once; its release ends the latch.
    Key(KeyPress, AKey);
    Key(KeyRelease, AKey);
    // The state has to be read again after the release, since a latch lasts only until the next
    // key is done. The lock stays.
    got = wiretest::ReplyBytes(a_, GetState(a_));
    EXPECT_EQ(got[10], 0) << "latched";
    EXPECT_EQ(got[11], 0x01) << "locked";
    // Unlocks Shift: it is in the affect mask and its new state is 0.
    EXPECT_FALSE(a_.Do(LatchLock(a_, 0x01, 0x00, 0, 0)));
    // Locks 0x03 with an affect mask of 0x01 leaves 0x02 outside, and that remainder is in the
    // value. The latches below are checked the same way, 0x05 against 0x01 leaving 0x04.
    ExpectXkbError(a_.Do(LatchLock(a_, 0x01, 0x03, 0, 0)), BadMatch, 0x01000002, 5);
    ExpectXkbError(a_.Do(LatchLock(a_, 0, 0, 0x01, 0x05)), BadMatch, 0x01000004, 5);
    ExpectXkbError(a_.Do(Xkb(a_, 4).Put16(CoreKbd).Put16(0).Put32(0)), BadLength, 0, 4);
}

TEST_P(XkbStateRequestsTest, GetControlsGivesTheDefaults) {
    wire::Bytes got = wiretest::ReplyBytes(a_, GetControls(a_));
    // 32 fixed bytes and 15 more units, 32 + 60; the last 32 bytes are the per-key bits, from
    // offset 60.
    ASSERT_EQ(got.size(), 92u);
    Expect want = wiretest::ReplyHead(a_, 15, got[1]);
    // Bytes 9 and 10, the number of groups and the group wrap, are copied from the reply and so
    // not checked here.
    want.U8(1).U8(got[9]).U8(got[10]).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U16(0);
    // Nine of the ten timings. The tenth, the time-out, comes after the options, unlike in the
    // request, where all ten stand together.
    want.U16(660).U16(40).U16(300).U16(300).U16(160).U16(40).U16(30).U16(30).U16(500);
    // Options, timeout, its options mask and values, its controls mask and
    // values, the enabled controls; the per-key bits come from the keymap.
    want.U16(0x0cef).U16(120).U16(0x10).U16(0).U16(0).U32(0x1e).U32(0).U32(0x13a1);
    want.Raw(wire::Bytes(got.begin() + 60, got.end()));
    EXPECT_EQ(got, want.Get());
}

TEST_P(XkbStateRequestsTest, SetControlsErrorsLeaveTheControls) {
    const wire::Bytes before = wiretest::ReplyBytes(a_, GetControls(a_));
    struct Case {
        const char* what;
        Controls k;
        int code;
        std::uint32_t value;
    };
    // Starts from the default Controls and lets the case change it, so each entry shows only the
    // fields that make it fail.
    auto with = [](auto set) {
        Controls k;
        set(k);
        return k;
    };
    const Case cases[] = {
        {"redirect to a group the keyboard lacks", with([](Controls& k) {
             // 0x90 is redirect (0x80) with group index 1 (0x10), which a keyboard with a single
             // group doesn't have.
             k.change = 1u << 27;
             k.groupsWrap = 0x90;
         }),
         BadValue, 0x0d010001},
        {"AccessX options 0x1000 without a change bit",
         with([](Controls& k) { k.options = 0x1000; }), BadValue, 0x0f001000},
        {"button 5", with([](Controls& k) {
             // Bit 4 is mouse keys, the control that makes the server look at the button.
             k.change = 1u << 4;
             k.button = 5;
         }),
         BadValue, 0x0b000005},
        {"zero repeat delay", with([](Controls& k) {
             // The value ends in 0x28, the repeat interval of 40 sent along; the delay of 0 shows
             // as zero bits above it.
             k.change = 1u << 0;
             k.delays[0] = 0;
         }),
         BadValue, 0x08000028},
        {"zero slow-keys delay", with([](Controls& k) {
             // Slow keys is bit 1 and its delay the third timing.
             k.change = 1u << 1;
             k.delays[2] = 0;
         }),
         BadValue, 0x09000000},
        {"zero debounce delay", with([](Controls& k) {
             // Debounce is bit 2 and its delay the fourth timing.
             k.change = 1u << 2;
             k.delays[3] = 0;
         }),
         BadValue, 0x0a000000},
        {"timeout 0", with([](Controls& k) {
             // Bit 7 is the time-out, whose length is the last timing.
             k.change = 1u << 7;
             k.delays[9] = 0;
         }),
         BadValue, 0x10000000},
        {"enabled outside its affect", with([](Controls& k) { k.enabled = 0x10; }), BadMatch,
         0x06000010},
        {"change bits 13-26", with([](Controls& k) { k.change = 1u << 13; }), BadValue, 0x01002000},
    };
    // Selected before the failing requests, so that an event sent by any of them would be seen
    // after the loop.
    Select(a_, 1u << ControlsSub);
    for (const Case& c : cases) {
        ExpectXkbError(a_.Do(SetControls(a_, c.k)), c.code, c.value, 7);
        // Compared after each case and not just once, so a failure points to the request that
        // changed something.
        EXPECT_EQ(Body(wiretest::ReplyBytes(a_, GetControls(a_))), Body(before)) << c.what;
    }
    EXPECT_TRUE(Events(ControlsSub).empty());
}

TEST_P(XkbStateRequestsTest, SetControlsKeepsItsPerKeyBytesAndNotifies) {
    const wire::Bytes before = wiretest::ReplyBytes(a_, GetControls(a_));
    Select(a_, 1u << ControlsSub);
    Controls k;
    // Bit 30 covers the per-key repeat bytes and bit 0 the repeat delay and interval. Without its
    // bit, a field is sent but not applied.
    k.change = (1u << 30) | (1u << 0);
    k.delays[0] = 500;
    k.delays[1] = 30;
    // Gives 1, 8, 15 and so on up to 218: no overflow and no two bytes alike, so a swapped or
    // shifted byte would show.
    for (std::size_t i = 0; i < k.perKey.size(); i++)
        k.perKey[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_FALSE(a_.Do(SetControls(a_, k)));
    std::vector<wire::Message> cn = Events(ControlsSub);
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(cn[0].U32(12), (1u << 30) | 1u) << "changed controls";
    // As with the state event, the cause is a request: the major opcode and 7 for SetControls.
    EXPECT_EQ(cn[0].U8(26), major_);
    EXPECT_EQ(cn[0].U8(27), 7);
    wire::Bytes got = wiretest::ReplyBytes(a_, GetControls(a_));
    ASSERT_EQ(got.size(), 92u);
    // These are bytes, not numbers, and so must come back in the same order for both kinds of
    // client.
    EXPECT_EQ(wire::Bytes(got.begin() + 60, got.end()),
              wire::Bytes(k.perKey.begin(), k.perKey.end()));
    wire::Message reply(Order(), got);
    // Read through the message, which applies the client's byte order.
    EXPECT_EQ(reply.U16(20), 500);
    EXPECT_EQ(reply.U16(22), 30);
    // Put back: the same controls give no event.
    k.perKey.fill(0);
    // The copy is 32 bytes, 60 to 91 of the first reply, exactly the size of perKey.
    std::copy(before.begin() + 60, before.end(), k.perKey.begin());
    // The timings to go back to, the defaults. k still has both change bits set, so this one
    // request restores everything the test altered.
    k.delays[0] = 660;
    k.delays[1] = 40;
    EXPECT_FALSE(a_.Do(SetControls(a_, k)));
    EXPECT_EQ(Body(wiretest::ReplyBytes(a_, GetControls(a_))), Body(before));
    Events(ControlsSub);
}

// Every one of the ten timings, each byte pair distinct, comes back as set.
TEST_P(XkbStateRequestsTest, SetControlsTimingsComeBackAsSet) {
    const wire::Message before(Order(), wiretest::ReplyBytes(a_, GetControls(a_)));
    // Five change bits that between them cover all ten timings; mouse-keys acceleration alone
    // accounts for five.
    constexpr std::uint32_t Repeat = 1u << 0, Slow = 1u << 1, Bounce = 1u << 2, Accel = 1u << 5,
                            Timeout = 1u << 7;
    auto timings = [&](const std::array<std::uint16_t, 10>& delays, std::uint16_t optsMask,
                       std::uint16_t optsValues, std::uint32_t ctrlsMask,
                       std::uint32_t ctrlsValues) {
        Controls k;
        k.change = Repeat | Slow | Bounce | Accel | Timeout;
        k.delays = delays;
        k.timeoutOptsMask = optsMask;
        k.timeoutOptsValues = optsValues;
        k.timeoutCtrlsMask = ctrlsMask;
        k.timeoutCtrlsValues = ctrlsValues;
        // The options travel in the same request, so the current ones are sent back to keep them
        // as they are. Offset 38 is their place in the reply.
        k.options = before.U16(38);
        return SetControls(a_, k);
    };
    // The high and low bytes differ in each value and no value is the swap of another, so a wrong
    // byte order and a mixed-up field both show.
    const std::array<std::uint16_t, 10> set{0x0201, 0x0302, 0x0403, 0x0504, 0x0605,
                                            0x0706, 0x0807, 0x0908, 0x0109, 0x0b0a};
    // Each values field stays within its mask: 0x0100 inside 0x0102, for options and for controls.
    EXPECT_FALSE(a_.Do(timings(set, 0x0102, 0x0100, 0x0102, 0x0100)));
    const wire::Message got(Order(), wiretest::ReplyBytes(a_, GetControls(a_)));
    // Reply order: repeat delay and interval, slow keys, debounce, the five
    // mouse-keys values, then (after the options) the time-out.
    const std::size_t at[10] = {20, 22, 24, 26, 28, 30, 32, 34, 36, 40};
    std::array<std::uint16_t, 10> had{};
    for (std::size_t i = 0; i < 10; i++) {
        EXPECT_EQ(got.U16(at[i]), set[i]) << i;
        // Collects the old timings on the way, for the request that restores them.
        had[i] = before.U16(at[i]);
    }
    // The time-out's fields: options mask and values at 42 and 44, controls mask and values at 48
    // and 52. Bytes 46 and 47 are padding.
    EXPECT_EQ(got.U16(42), 0x0102);
    EXPECT_EQ(got.U16(44), 0x0100);
    EXPECT_EQ(got.U32(48), 0x0102u);
    EXPECT_EQ(got.U32(52), 0x0100u);
    // Uses the same lambda with the saved values, so it covers exactly the fields changed above.
    EXPECT_FALSE(
        a_.Do(timings(had, before.U16(42), before.U16(44), before.U32(48), before.U32(52))));
    EXPECT_EQ(Body(wiretest::ReplyBytes(a_, GetControls(a_))), Body(before.Raw()));
}

TEST_P(XkbStateRequestsTest, StickyKeysOffClearsLatchesAndLocks) {
    Controls on;
    // Sticky keys is bit 3. It has to be in both masks, as a bit in enabled but not in
    // affectEnabled is a BadMatch.
    on.affectEnabled = on.enabled = 1u << 3;
    EXPECT_FALSE(a_.Do(SetControls(a_, on)));
    // Locks 0x02 and latches 0x01, so that each of the two bytes checked next has its own value.
    EXPECT_FALSE(a_.Do(LatchLock(a_, 0x02, 0x02, 0x01, 0x01)));
    wire::Bytes got = wiretest::ReplyBytes(a_, GetState(a_));
    EXPECT_EQ(got[10], 0x01);
    EXPECT_EQ(got[11], 0x02);
    Controls off;
    // In the affect mask but not in enabled: this turns the control off. Nothing asks for the
    // modifiers to be released; that has to follow from the control going off.
    off.affectEnabled = 1u << 3;
    EXPECT_FALSE(a_.Do(SetControls(a_, off)));
    got = wiretest::ReplyBytes(a_, GetState(a_));
    EXPECT_EQ(got[10], 0) << "latched";
    EXPECT_EQ(got[11], 0) << "locked";
}

TEST_P(XkbStateRequestsTest, BellErrorsAndBellNotify) {
    // force and event-only contradict each other. The two low ones in 0x01010001 are those two
    // flags.
    ExpectXkbError(a_.Do(Bell(a_, 0x300, 0, 1, 1, 0)), BadMatch, 0x01010001, 3);
    // The limits are -100 and 100. The value holds the percentage in its low 24 bits: 101 as 0x65,
    // and -101 on the next line as 0xffff9b.
    ExpectXkbError(a_.Do(Bell(a_, 0x300, 101, 0, 0, 0)), BadValue, 0x02000065, 3);
    ExpectXkbError(a_.Do(Bell(a_, 0x300, -101, 0, 0, 0)), BadValue, 0x02ffff9b, 3);
    // -1 is allowed as a pitch and means the default, so -2 is the first refused value.
    ExpectXkbError(a_.Do(Bell(a_, 0x300, 0, 0, 0, -2)), BadValue, 0x04fffffe, 3);
    ExpectXkbError(a_.Do(Bell(a_, 0x300, 0, 0, 0, 0, 0x7ffffff0)), BadAtom, 0x7ffffff0, 3);
    // 2 is not a feedback class with a bell, so the class is refused. Class 5 is accepted on the
    // next line, and there the id 0x400 is what fails.
    ExpectXkbError(a_.Do(Bell(a_, 2, 0, 0, 0, 0)), BadValue, 0x07000002, 3);
    ExpectXkbError(a_.Do(Bell(a_, 5, 0, 0, 0, 0)), BadValue, 0x06000400, 3);
    // A window that is not one: BadValue with the id.
    const std::uint32_t bogus = a_.setup.resourceIdBase | 0x77;
    ExpectXkbError(a_.Do(Bell(a_, 0x300, 0, 0, 0, 0, 0, bogus)), BadValue, bogus, 3);
    Select(a_, 1u << BellSub);
    const std::uint32_t root = a_.Root();
    // Event only, with pitch -1 and the root window. Atom 1 is predefined by the core protocol, so
    // it needn't be interned.
    EXPECT_FALSE(a_.Do(Bell(a_, 0x300, 50, 0, 1, -1, 1, root)));
    std::vector<wire::Message> bn = Events(BellSub);
    ASSERT_EQ(bn.size(), 1u);
    EXPECT_EQ(bn[0].U8(9), 0) << "class";
    // The -1 from the request has been replaced by the keyboard's pitch, just as the default class
    // above has become class 0.
    EXPECT_EQ(bn[0].U16(12), 400) << "pitch";
    EXPECT_EQ(bn[0].U32(16), 1u) << "name";
    EXPECT_EQ(bn[0].U32(20), root);
    EXPECT_EQ(bn[0].U8(24), 1) << "event only";
}

// Makes every test run for both byte orders, against the same server process.
INSTANTIATE_TEST_SUITE_P(BothOrders, XkbStateRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
