// XKEYBOARD's compatibility map and indicator requests over the wire on a
// "+kb" server, in both byte orders.
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr int BadValue = 2, BadAtom = 5, BadLength = 16;
constexpr std::uint16_t CoreKbd = 0x100;
constexpr std::uint8_t StateSub = 2, IndicatorStateSub = 4, IndicatorMapSub = 5, CompatSub = 7;
// CapsKey works out at 0x3a + 8 = 66.
constexpr std::uint8_t KeyPress = 2, KeyRelease = 3, CapsKey = 0x3a + 8;
constexpr std::uint8_t X_InternAtom = 16, X_ChangeKeyboardControl = 102;
// Counted from 0 in the default list of 69 rows, so one row follows it.
constexpr std::size_t CapsInterp = 67;

// The suite's tests share one server for both byte orders, so a test that changes maps, locks or
// interpretations has to put them back before it ends. a_ sends the XKB requests and receives the
// events, while b_ plays the keyboard through XTEST.
class XkbCompatRequestsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect(*server_)); }
    // The server is a parameter so that a test can move both clients to one of its own.
    // UseExtension, minor 0, goes out on both connections, as XKB expects it from a client before
    // its other requests.
    void Connect(wiretest::ServerProcess& server) {
        for (wiretest::Client* c : {&a_, &b_})
            ASSERT_TRUE(c->Open(server.Display(), GetParam()));
        wire::Request q = a_.Make(98);
        q.Put16(9).Put16(0).PutString("XKEYBOARD").Pad();
        wire::Answer got = a_.Ask(q);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        wire::Request x = a_.Make(98);
        x.Put16(5).Put16(0).PutString("XTEST").Pad();
        got = a_.Ask(x);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        xtest_ = got.reply->U8(9);
        for (wiretest::Client* c : {&a_, &b_}) {
            wire::Request use = Xkb(*c, 0);
            use.Put16(1).Put16(0);
            ASSERT_TRUE(c->Ask(use).reply);
        }
    }
    wire::Request Xkb(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(major_, minor);
    }
    // With all set, first and number are still sent but the server ignores them. With it clear
    // they choose the range of rows.
    wire::Request GetCompat(std::uint8_t groups, bool all, std::uint16_t first = 0,
                            std::uint16_t number = 0) {
        wire::Request r = Xkb(a_, 10);
        r.Put16(CoreKbd).Put8(groups).Put8(all ? 1 : 0).Put16(first).Put16(number);
        return r;
    }
    // SetCompatMap of the given interpretation rows (16 bytes each, in the
    // client's order).
    wire::Request SetCompat(bool recompute, bool truncate, std::uint16_t first,
                            const wire::Bytes& rows, std::uint8_t groups = 0,
                            const wire::Bytes& groupEntries = {}) {
        // The row count is rows.size() / 16, so 1104 bytes announce 69 rows. Bytes beyond a whole
        // row would not be counted and would make the length wrong. groupEntries needs 4 bytes for
        // each bit set in groups, which is not checked here.
        wire::Request r = Xkb(a_, 11);
        r.Put16(CoreKbd).Put8(0).Put8(recompute ? 1 : 0).Put8(truncate ? 1 : 0).Put8(groups);
        r.Put16(first).Put16(static_cast<std::uint16_t>(rows.size() / 16)).Put16(0);
        r.PutBytes(rows).PutBytes(groupEntries);
        return r;
    }
    wire::Request GetState() { return Xkb(a_, 4).Put16(CoreKbd).Put16(0); }
    wire::Request GetIndicatorMap(std::uint32_t which) {
        return Xkb(a_, 13).Put16(CoreKbd).Put16(0).Put32(which);
    }
    // maps must hold 12 bytes for each bit set in which, lowest bit first. Nothing here checks it,
    // and one test uses that to provoke a length error.
    wire::Request SetIndicatorMap(std::uint32_t which, const wire::Bytes& maps) {
        wire::Request r = Xkb(a_, 14).Put16(CoreKbd).Put16(0).Put32(which);
        r.PutBytes(maps);
        return r;
    }
    wire::Request GetNamed(std::uint32_t name) {
        return Xkb(a_, 15).Put16(CoreKbd).Put16(0x300).Put16(0x400).Put16(0).Put32(name);
    }
    // The state and map fields are sent as not to be set, so creating the name is the one change
    // asked for. whichGroups and whichMods are there for the server's value checks.
    wire::Request SetNamed(std::uint32_t name, bool createMap, std::uint8_t whichGroups = 0,
                           std::uint8_t whichMods = 0) {
        wire::Request r = Xkb(a_, 16).Put16(CoreKbd).Put16(0x300).Put16(0x400).Put16(0);
        r.Put32(name).Put8(0).Put8(0).Put8(0).Put8(createMap ? 1 : 0).Put8(0).Put8(0);
        r.Put8(whichGroups).Put8(0).Put8(whichMods).Put8(0).Put16(0).Put32(0);
        return r;
    }
    // A 12-byte indicator map in the client's order.
    wire::Bytes Map(std::uint8_t flags, std::uint8_t whichGroups, std::uint8_t whichMods,
                    std::uint8_t mods, std::uint32_t controls = 0) const {
        // Expect doubles as a writer here, since it lays out fields in the byte order under test.
        // The byte after mods is sent as 0, and the server fills it in from mods.
        Expect m(Order());
        m.U8(flags).U8(whichGroups).U8(0).U8(whichMods).U8(mods).U8(0).U16(0).U32(controls);
        return m.Get();
    }
    std::uint32_t Intern(const std::string& name) {
        wire::Request r = a_.Make(X_InternAtom);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(r);
        EXPECT_TRUE(got.reply);
        // 0 is no valid atom, so a failed call cannot be taken for a name.
        return got.reply ? got.reply->U32(8) : 0;
    }
    void Select(std::uint16_t which) {
        wire::Request r = Xkb(a_, 1);
        // The same bits go into the affected and the select-all fields, which means no per-event
        // details have to follow.
        r.Put16(CoreKbd).Put16(which).Put16(0).Put16(which).Put16(0).Put16(0);
        EXPECT_FALSE(a_.Do(r));
    }
    // A full XTEST FakeInput body of 32 bytes. The zero time asks for no delay.
    void Key(std::uint8_t type, std::uint8_t key) {
        wire::Request r = b_.Make(xtest_, 2);
        r.Put8(type).Put8(key).Put16(0).Put32(0).Put32(0).Put32(0).Put32(0);
        r.Put16(0).Put16(0).Put32(0).Put32(0);
        EXPECT_FALSE(b_.Do(r));
    }
    void Tap(std::uint8_t key) {
        Key(KeyPress, key);
        Key(KeyRelease, key);
    }
    // Byte 11 holds the locked modifiers. A short reply gives 0xff, which equals neither 0 nor
    // 0x02, the values the tests compare with, so it cannot pass for a result.
    std::uint8_t LockedMods() {
        wire::Bytes got = wiretest::ReplyBytes(a_, GetState());
        return got.size() > 11 ? got[11] : 0xff;
    }
    // TakeEvents empties the queue, and events of other subtypes are dropped here. Calling this
    // twice for two subtypes would lose the second, while a call whose result is ignored serves to
    // clear the queue for the next test.
    std::vector<wire::Message> Events(std::uint8_t sub) {
        std::vector<wire::Message> out;
        for (wire::Message& m : wiretest::TakeEvents(a_, event_))
            if (m.U8(1) == sub) out.push_back(m);
        return out;
    }
    // Extends the common check with the minor opcode. A missing error has already been reported by
    // then, and the test on e keeps it from being dereferenced.
    void ExpectXkbError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                        std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, major_);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }
    // The interpretation rows of a get-all reply.
    static wire::Bytes Rows(const wire::Bytes& reply, std::size_t first, std::size_t count) {
        return wire::Bytes(reply.begin() + 32 + 16 * first,
                           reply.begin() + 32 + 16 * (first + count));
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, event_ = 0, xtest_ = 0;
};

TEST_P(XkbCompatRequestsTest, GetCompatMapGivesTheDefaultInterpretationsAndGroups) {
    // The range 7, 3 is there to be ignored: all 69 rows come back with first 0. The size is 32 +
    // 1104 + 16 = 1152 bytes, and the length field is 1120 / 4 = 280.
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetCompat(0x0f, true, 7, 3));
    ASSERT_EQ(got.size(), 32u + 69 * 16 + 4 * 4);
    // The device id is copied from the reply, so its value is not checked here.
    Expect head = wiretest::ReplyHead(a_, (69 * 16 + 16) / 4, got[1]);
    head.U8(0x0f).U8(0).U16(0).U16(69).U16(69).ZerosTo(32);
    EXPECT_EQ(wire::Bytes(got.begin(), got.begin() + 32), head.Get());
    // The first row (latching Shift) and the Caps Lock one: symbol, modifiers,
    // match, virtual modifier, flags, action type.
    struct Row {
        std::size_t index;
        std::uint32_t sym;
        std::uint8_t mods, match, vmod, flags, action;
    };
    for (const Row& r :
         {Row{0, 0xfe02, 0x01, 0x84, 0xff, 0, 2}, Row{CapsInterp, 0, 0x02, 0x04, 0xff, 0, 3},
          Row{14, 0xffb1, 0xff, 0x01, 0xff, 0x01, 7}}) {
        // These fields cover 4 + 5 = 9 of a row's 16 bytes. The remaining seven, the action's
        // data, are not compared.
        Expect want(Order());
        want.U32(r.sym).U8(r.mods).U8(r.match).U8(r.vmod).U8(r.flags).U8(r.action);
        const wire::Bytes row = Rows(got, r.index, 1);
        EXPECT_EQ(wire::Bytes(row.begin(), row.begin() + 9), want.Get()) << "row " << r.index;
    }
    // Group 1 has no modifiers; groups 2-4 the fourth virtual modifier.
    const std::size_t groups = 32 + 69 * 16;
    Expect g(Order());
    // Two of the four 4-byte entries are compared, so groups 3 and 4 are covered by the size check
    // alone. The second entry's mask byte is copied from the reply and thus left open.
    g.U8(0).U8(0).U16(0).U8(got[groups + 4]).U8(0).U16(0x08);
    EXPECT_EQ(wire::Bytes(got.begin() + groups, got.begin() + groups + 8), g.Get());
    // A range read and its bound, the last index checked in 32 bits.
    const wire::Bytes part = wiretest::ReplyBytes(a_, GetCompat(0, false, 67, 2));
    ASSERT_EQ(part.size(), 64u);
    EXPECT_EQ(Rows(part, 0, 2), Rows(got, 67, 2));
    // Row 68 exists but 69 does not. The low part of the value is the row count, 69 or 0x45, and
    // not the index asked for, as the next line gets the same value.
    ExpectXkbError(a_.Do(GetCompat(0, false, 68, 2)), BadValue, 0x05000045, 10);
    // The last index is 0xffff + 2 - 1 = 0x10000, which cut to 16 bits would be 0 and pass.
    ExpectXkbError(a_.Do(GetCompat(0, false, 0xffff, 2)), BadValue, 0x05000045, 10);
    ExpectXkbError(a_.Do(Xkb(a_, 10).Put16(CoreKbd).Put16(0)), BadLength, 0, 10);
}

TEST_P(XkbCompatRequestsTest, SetCompatMapTruncatesAndNotifies) {
    const wire::Bytes all = wiretest::ReplyBytes(a_, GetCompat(0, true));
    ASSERT_EQ(all.size(), 32u + 69 * 16);
    Select(1u << CompatSub);
    // Truncating at 5 with no rows cuts the list from 69 to 5, and the event tells it as first 5,
    // number 0, total 5.
    EXPECT_FALSE(a_.Do(SetCompat(false, true, 5, {})));
    std::vector<wire::Message> cn = Events(CompatSub);
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(cn[0].U8(9), 0) << "groups";
    EXPECT_EQ(cn[0].U16(10), 5) << "first";
    EXPECT_EQ(cn[0].U16(12), 0) << "number";
    EXPECT_EQ(cn[0].U16(14), 5) << "total";
    wire::Bytes got = wiretest::ReplyBytes(a_, GetCompat(0, true));
    ASSERT_EQ(got.size(), 32u + 5 * 16);
    EXPECT_EQ(Rows(got, 0, 5), Rows(all, 0, 5));
    // Past the total, and a total beyond 16 bits, change nothing.
    ExpectXkbError(a_.Do(SetCompat(false, true, 6, {})), BadValue, 0x02000005, 11);
    wire::Request huge = Xkb(a_, 11);
    // 5 + 0xfffe is 0x10003, or 3 if cut to 16 bits. No rows follow the header and the answer is
    // still BadValue, so the range is checked before the length.
    huge.Put16(CoreKbd).Put8(0).Put8(0).Put8(0).Put8(0).Put16(5).Put16(0xfffe).Put16(0);
    ExpectXkbError(a_.Do(huge), BadValue, 0x02000005, 11);
    // A length that does not match leaves the interpretations.
    wire::Request shorter = SetCompat(false, true, 0, Rows(all, 0, 2));
    // One word more than the two announced rows. Had the request been carried out, the list would
    // have shrunk from 5 rows to 2.
    shorter.Put32(0);
    ExpectXkbError(a_.Do(shorter), BadLength, 0, 11);
    EXPECT_EQ(wiretest::ReplyBytes(a_, GetCompat(0, true)).size(), 32u + 5 * 16);
    // None left: a get-all reply of no length.
    EXPECT_FALSE(a_.Do(SetCompat(false, true, 0, {})));
    // One event, from the truncation to 0. The three refused requests before it left none behind.
    EXPECT_EQ(Events(CompatSub).size(), 1u);
    const wire::Bytes empty = wiretest::ReplyBytes(a_, GetCompat(0, true));
    ASSERT_EQ(empty.size(), 32u);
    EXPECT_EQ(wire::Message(Order(), empty).U32(4), 0u);
    // Growing back, with a group entry whose mask byte is not used.
    Expect entry(Order());
    entry.U8(0xff).U8(0x01).U16(0);
    // Starting at 0 in an empty list is an append and is accepted, which is how the defaults are
    // restored.
    EXPECT_FALSE(a_.Do(SetCompat(false, true, 0, Rows(all, 0, 69), 0x01, entry.Get())));
    cn = Events(CompatSub);
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(cn[0].U8(9), 0x01);
    EXPECT_EQ(cn[0].U16(14), 69);
    got = wiretest::ReplyBytes(a_, GetCompat(0x01, true));
    ASSERT_EQ(got.size(), 32u + 69 * 16 + 4);
    EXPECT_EQ(Rows(got, 0, 69), Rows(all, 0, 69));
    Expect g(Order());
    // The mask sent was 0xff, and it comes back as 0x01, the real modifiers.
    g.U8(0x01).U8(0x01).U16(0);
    EXPECT_EQ(wire::Bytes(got.end() - 4, got.end()), g.Get());
    entry = Expect(Order());
    entry.U8(0).U8(0).U16(0);
    // Gives group 1 its empty entry back, since the other byte order runs on the same server. The
    // call after it clears the event this causes.
    EXPECT_FALSE(a_.Do(SetCompat(false, false, 0, {}, 0x01, entry.Get())));
    Events(CompatSub);
}

TEST_P(XkbCompatRequestsTest, RecomputedActionsFollowAReplacedInterpretation) {
    const wire::Bytes all = wiretest::ReplyBytes(a_, GetCompat(0, true));
    ASSERT_EQ(all.size(), 32u + 69 * 16);
    // A tap locks and the next one unlocks, so taps come in pairs to leave the keyboard as it was.
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0x02) << "Caps Lock locks by default";
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0);
    // The same row with no action.
    wire::Bytes row = Rows(all, CapsInterp, 1);
    // Bytes 0 to 7 decide which keys the row matches and are kept. Bytes 8 to 15 are the action.
    std::fill(row.begin() + 8, row.end(), 0);
    // Truncate is off, so the 68 other rows stay. Recompute makes the server derive the keys'
    // actions again from the changed list, and the test is that the key follows at once.
    EXPECT_FALSE(a_.Do(SetCompat(true, false, CapsInterp, row)));
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0) << "Caps Lock no longer locks";
    EXPECT_FALSE(a_.Do(SetCompat(true, false, CapsInterp, Rows(all, CapsInterp, 1))));
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0x02);
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0);
}

// The longest list: the Caps Lock row last, after rows of its symbol whose
// modifiers never match; the keys still find it.
TEST_P(XkbCompatRequestsTest, RecomputedActionsFindTheLastRowOfTheLongestList) {
    // The request carries 65535 * 16 = 1048560 bytes, while the core length field ends at 65535
    // words, or 262140 bytes. BIG-REQUESTS therefore has to be enabled on a_ first.
    wire::Request q = a_.Make(98);
    q.Put16(12).Put16(0).PutString("BIG-REQUESTS").Pad();
    wire::Answer big = a_.Ask(q);
    ASSERT_TRUE(big.reply && big.reply->U8(8));
    ASSERT_TRUE(a_.Ask(a_.Make(big.reply->U8(9), 0)).reply);
    const wire::Bytes all = wiretest::ReplyBytes(a_, GetCompat(0, true));
    ASSERT_EQ(all.size(), 32u + 69 * 16);
    const wire::Bytes caps = Rows(all, CapsInterp, 1);
    // The symbol, all modifiers exactly (Caps Lock has Lock alone), SetMods.
    wire::Bytes never(caps.begin(), caps.begin() + 4);
    for (std::uint8_t b : {0xff, 4, 0xff, 0, 1, 0, 0, 0, 0, 0, 0, 0})
        never.push_back(b);
    wire::Bytes rows;
    // 0xfffe rows and the Caps Lock one make 0xffff, the largest count 16 bits hold, with the
    // wanted row at index 0xfffe. Stopping short of it, or matching an earlier row, would leave
    // Lock unlocked after the tap.
    for (int i = 0; i < 0xfffe; i++)
        rows.insert(rows.end(), never.begin(), never.end());
    rows.insert(rows.end(), caps.begin(), caps.end());
    EXPECT_FALSE(a_.Do(SetCompat(true, true, 0, rows)));
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0x02);
    Tap(CapsKey);
    EXPECT_EQ(LockedMods(), 0);
    // Truncate is needed here, or the 69 defaults would be followed by the rest of the long list.
    EXPECT_FALSE(a_.Do(SetCompat(true, true, 0, Rows(all, 0, 69))));
}

TEST_P(XkbCompatRequestsTest, IndicatorMapsRoundTripAndAreChecked) {
    // which 0: nothing else is looked at.
    EXPECT_FALSE(a_.Do(SetIndicatorMap(0, {})));
    // The low bytes of the error value are the refused field: 0x01 in whichGroups here, 0x20 in
    // whichMods on the next line.
    ExpectXkbError(a_.Do(SetIndicatorMap(1u << 9, Map(0, 0x01, 0, 0))), BadValue, 0x09000001, 14);
    ExpectXkbError(a_.Do(SetIndicatorMap(1u << 9, Map(0, 0, 0x20, 0))), BadValue, 0x09000020, 14);
    // Bit 9 calls for one 12-byte map and none is sent.
    ExpectXkbError(a_.Do(SetIndicatorMap(1u << 9, {})), BadLength, 0, 14);
    const wire::Bytes before = wiretest::ReplyBytes(a_, GetIndicatorMap(1u << 9));
    ASSERT_EQ(before.size(), 44u);
    Select(1u << IndicatorMapSub);
    const wire::Bytes map = Map(0, 0x02, 0x04, 0x10, 0x00000100);
    EXPECT_FALSE(a_.Do(SetIndicatorMap(1u << 9, map)));
    std::vector<wire::Message> mn = Events(IndicatorMapSub);
    ASSERT_EQ(mn.size(), 1u);
    EXPECT_EQ(mn[0].U32(12), 1u << 9) << "changed";
    // Bits 0 and 9 give two maps, lowest bit first: 32 + 24 = 56 bytes and a length of 6 words.
    // Bit 9's map is thus the second, at byte 44.
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetIndicatorMap((1u << 9) | 1u));
    ASSERT_EQ(got.size(), 56u);
    Expect head = wiretest::ReplyHead(a_, 6, got[1]);
    head.U32((1u << 9) | 1u);
    EXPECT_EQ(wire::Bytes(got.begin(), got.begin() + 12), head.Get());
    // The mask byte gives both the mask and the real modifiers.
    Expect want(Order());
    want.U8(0).U8(0x02).U8(0).U8(0x04).U8(0x10).U8(0x10).U16(0).U32(0x100);
    EXPECT_EQ(wire::Bytes(got.begin() + 44, got.end()), want.Get());
    // Puts back the 12 bytes saved after the reply's header. They are already in this client's
    // order.
    EXPECT_FALSE(a_.Do(SetIndicatorMap(1u << 9, wire::Bytes(before.begin() + 32, before.end()))));
    Events(IndicatorMapSub);
}

TEST_P(XkbCompatRequestsTest, AnIndicatorThatDrivesTheKeyboardLocksLock) {
    // Bit 10 is LED 11 in ChangeKeyboardControl, which counts from 1.
    const std::uint32_t which = 1u << 10;
    const wire::Bytes before = wiretest::ReplyBytes(a_, GetIndicatorMap(which));
    ASSERT_EQ(before.size(), 44u);
    // Drives the keyboard, explicit changes only, locked Lock.
    EXPECT_FALSE(a_.Do(SetIndicatorMap(which, Map(0x20 | 0x40, 0, 0x04, 0x02))));
    // Selected after the map is set, so the events counted below come from switching the LED.
    Select((1u << StateSub) | (1u << IndicatorStateSub));
    // ChangeKeyboardControl: led 11 on.
    wire::Request on = a_.Make(X_ChangeKeyboardControl);
    on.Put32(0x10 | 0x20).Put32(11).Put32(1);
    EXPECT_FALSE(a_.Do(on));
    int states = 0, indicators = 0;
    // Both subtypes are counted in a single pass, because Events would throw away the one it was
    // not asked for.
    for (wire::Message& m : wiretest::TakeEvents(a_, event_)) {
        states += m.U8(1) == StateSub;
        indicators += m.U8(1) == IndicatorStateSub;
    }
    EXPECT_EQ(states, 1);
    EXPECT_EQ(indicators, 1);
    EXPECT_EQ(LockedMods(), 0x02);
    wire::Bytes state = wiretest::ReplyBytes(a_, Xkb(a_, 12).Put16(CoreKbd).Put16(0));
    ASSERT_EQ(state.size(), 32u);
    EXPECT_TRUE(wire::Message(Order(), state).U32(8) & which);
    // The map goes back first, so the LED is no longer tied to Lock. The lock and the LED then
    // have to be cleared by requests of their own.
    EXPECT_FALSE(a_.Do(SetIndicatorMap(which, wire::Bytes(before.begin() + 32, before.end()))));
    wire::Request unlock = Xkb(a_, 5).Put16(CoreKbd).Put8(0x02).Put8(0).Put8(0).Put8(0);
    unlock.Put8(0).Put8(0).Put8(0).Put8(0).Put16(0);
    EXPECT_FALSE(a_.Do(unlock));
    wire::Request off = a_.Make(X_ChangeKeyboardControl);
    off.Put32(0x10 | 0x20).Put32(11).Put32(0);
    EXPECT_FALSE(a_.Do(off));
    Events(StateSub);
}

TEST_P(XkbCompatRequestsTest, NamedIndicators) {
    const std::uint32_t caps = Intern("Caps Lock");
    wire::Bytes got = wiretest::ReplyBytes(a_, GetNamed(caps));
    ASSERT_EQ(got.size(), 32u);
    wire::Message m(Order(), got);
    EXPECT_EQ(m.U32(8), caps);
    EXPECT_EQ(m.U8(12), 1) << "found";
    EXPECT_EQ(m.U8(15), 0) << "index";
    EXPECT_EQ(m.U8(28), 1) << "supported";
    const std::uint32_t none = Intern("No Such Light");
    got = wiretest::ReplyBytes(a_, GetNamed(none));
    ASSERT_EQ(got.size(), 32u);
    Expect want = wiretest::ReplyHead(a_, 0, got[1]);
    // An unknown name is an ordinary reply and no error: found is 0, the index is 255 and the
    // supported byte after the 12 zeros is still 1.
    want.U32(none).U8(0).U8(0).U8(0).U8(255).Zeros(12).U8(1).ZerosTo(32);
    EXPECT_EQ(got, want.Get());
    ExpectXkbError(a_.Do(GetNamed(0)), BadAtom, 0, 15);
    // An atom number the server has not handed out is refused with that number as the value,
    // unlike an interned name that no indicator has.
    ExpectXkbError(a_.Do(GetNamed(0x7ffffff0)), BadAtom, 0x7ffffff0, 15);
    // createMap is enough for the mask checks to apply, although the request asks for no map to be
    // set.
    ExpectXkbError(a_.Do(SetNamed(none, true, 0x01)), BadValue, 0x10000001, 16);
    ExpectXkbError(a_.Do(SetNamed(none, true, 0, 0x20)), BadValue, 0x11000020, 16);
    // Without create map an unknown name changes nothing.
    EXPECT_FALSE(a_.Do(SetNamed(none, false)));
    // Compared from byte 4 on, since bytes 2 and 3 hold the sequence number, which differs from
    // the first reply's.
    const wire::Bytes again = wiretest::ReplyBytes(a_, GetNamed(none));
    ASSERT_EQ(again.size(), 32u);
    EXPECT_EQ(wire::Bytes(again.begin() + 4, again.end()),
              wire::Bytes(want.Get().begin() + 4, want.Get().end()));
}

TEST_P(XkbCompatRequestsTest, CreatedNamesTakeFreeIndexesUntilNoneIsLeft) {
    // A server of its own: the names made here stay.
    wiretest::ServerProcess own;
    ASSERT_TRUE(own.Start({"+kb"}));
    // Both clients leave the shared server before Connect opens them on the new one and learns its
    // opcodes again.
    a_.conn.Close();
    b_.conn.Close();
    ASSERT_NO_FATAL_FAILURE(Connect(own));
    std::vector<int> taken;
    // The loop ends when a name just created is not found, which means no index was free. The
    // server does not report this as an error, so the query is the way to notice it. With indexes
    // 6 to 31 free there would be 26 names and a break at i = 26.
    for (int i = 0;; i++) {
        const std::uint32_t name = Intern("Light " + std::to_string(i));
        EXPECT_FALSE(a_.Do(SetNamed(name, true)));
        wire::Message m(Order(), wiretest::ReplyBytes(a_, GetNamed(name)));
        if (!m.U8(12)) break;
        taken.push_back(m.U8(15));
        // There are 32 indicators, so this stops the loop if the server keeps accepting names.
        ASSERT_LT(i, 32);
    }
    ASSERT_FALSE(taken.empty());
    EXPECT_GE(taken.front(), 6) << "the default names keep theirs";
    // Strictly rising indexes also show that none is given out twice.
    for (std::size_t i = 1; i < taken.size(); i++)
        EXPECT_GT(taken[i], taken[i - 1]);
    EXPECT_EQ(taken.back(), 31);
    own.Stop();
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XkbCompatRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
