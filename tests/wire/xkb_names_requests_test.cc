// XKEYBOARD's names requests over the wire on a "+kb" server, in both byte
// orders: GetNames of the default keyboard, SetNames round trips with their
// NamesNotify, and SetNames' errors.
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wiretest::Expect;

// Core protocol error codes, compared with the code byte of an error. The larger part of a failed
// check sits in the 32-bit error value, which each expectation gives separately.
constexpr int BadValue = 2, BadAccess = 10, BadAtom = 5, BadMatch = 8, BadLength = 16;
// Stands for the core keyboard in a device field, so no test needs to know the device's real id.
constexpr std::uint16_t CoreKbd = 0x100;
// XKEYBOARD sends all its events under one event code and tells them apart by byte 1. These
// numbers serve twice: as that byte, and as the bit position in Select's mask.
constexpr std::uint8_t NamesSub = 6, DeviceSub = 11;

// A reply without its sequence number.
wire::Bytes Unsequenced(wire::Bytes b) {
    // Bytes 2 and 3 hold the sequence number, which differs between two otherwise equal replies to
    // the same client. Zeroing both lets them be compared whole; anything shorter than 4 bytes
    // passes through untouched.
    if (b.size() >= 4) b[2] = b[3] = 0;
    return b;
}

// One SetNames: the fixed fields and the sections as 4-byte units or bytes.
struct SetNames {
    // All fields start at zero, so a test fills in just the parts it sends. The bits in which
    // decide what sections the server expects after the fixed fields; the struct doesn't hold
    // those sections.
    std::uint16_t vmods = 0;
    std::uint32_t which = 0;
    std::uint8_t firstType = 0, nTypes = 0, firstLevels = 0, nLevels = 0;
    std::uint32_t indicators = 0;
    std::uint8_t groups = 0, nRadioGroups = 0, firstKey = 0, nKeys = 0, nAliases = 0;
    // The sum of the per-type level counts that follow in the level section, not the number of
    // types. Counts of 0 and 2 for two types give 2.
    std::uint16_t totalLevels = 0;
};

// Each test gets a fresh client a_ that has already announced itself to XKEYBOARD. Helpers such as
// GetNames and Set only build requests; a test appends variable sections to them and then sends
// them with Do, for an expected error or none, or with ReplyBytes.
class XkbNamesRequestsTest : public wiretest::ServerSuite {
  protected:
    // Runs once for the suite, not once per test or per byte order, so the tests share one server
    // process.
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    void SetUp() override {
        // A fatal failure inside Open would end only Open; the wrapper makes it end SetUp too.
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        // Request 98 is the core QueryExtension: a 16-bit name length, two unused bytes, then the
        // name padded to a multiple of four. Extension opcodes and event codes are handed out at
        // run time, so they have to be asked for.
        wire::Request q = a_.Make(98);
        const std::string name = "XKEYBOARD";
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(q);
        // Byte 8 says whether the extension is present; the codes in bytes 9 and 10 mean something
        // only if it is.
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        // UseExtension for version 1.0. Until a client has done this, the server answers its other
        // XKEYBOARD requests with BadAccess.
        wire::Request use = a_.Make(major_, 0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(a_.Ask(use).reply);
    }
    // InternAtom with only-if-exists off, so a name not yet known is created. The same string
    // gives the same atom, which lets the tests compare names by number. Without a reply the
    // failure is recorded and 0 comes back.
    std::uint32_t Atom(const std::string& name) {
        wire::Request r = a_.Make(16, 0);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(r);
        EXPECT_TRUE(got.reply);
        return got.reply ? got.reply->U32(8) : 0;
    }
    // Bits in which choose the parts of the reply. 0x3fff asks for all fourteen, 0x0 to 0xd by bit
    // number.
    wire::Request GetNames(std::uint32_t which) {
        return a_.Make(major_, 17).Put16(CoreKbd).Put16(0).Put32(which);
    }
    // Writes the 28 bytes of fixed fields, 7 units with the header, and nothing after them. The
    // caller must append the sections that the mask calls for.
    wire::Request Set(const SetNames& s) {
        wire::Request r = a_.Make(major_, 18);
        r.Put16(CoreKbd).Put16(s.vmods).Put32(s.which).Put8(s.firstType).Put8(s.nTypes);
        r.Put8(s.firstLevels).Put8(s.nLevels).Put32(s.indicators).Put8(s.groups);
        r.Put8(s.nRadioGroups).Put8(s.firstKey).Put8(s.nKeys).Put8(s.nAliases).Put8(0);
        r.Put16(s.totalLevels);
        return r;
    }
    // The same bit goes into the affect mask and the select-all mask. Select-all takes every
    // detail of that event, so no detail fields need to follow; sub 11 gives 0x0800.
    void Select(std::uint8_t sub) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << sub);
        wire::Request r = a_.Make(major_, 1);
        r.Put16(CoreKbd).Put16(bit).Put16(0).Put16(bit).Put16(0).Put16(0);
        EXPECT_FALSE(a_.Do(r));
    }
    // Takes what is pending and keeps one kind; the others are lost. A test that needs two kinds
    // from the same request must call TakeEvents itself and sort them.
    std::vector<wire::Message> Events(std::uint8_t sub) {
        std::vector<wire::Message> out;
        for (wire::Message& m : wiretest::TakeEvents(a_, event_))
            if (m.U8(1) == sub) out.push_back(m);
        return out;
    }
    void ExpectXkbError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                        std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, major_);
        // With no error there is no message to read a minor opcode from, and ExpectError has been
        // given the empty value already.
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    wiretest::Client a_;
    std::uint8_t major_ = 0, event_ = 0;
};

TEST_P(XkbNamesRequestsTest, GetNamesOfTheDefaultKeyboard) {
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetNames(0x3fff));
    // Guards the reads of bytes 12 and 13 and the slice of key names below.
    ASSERT_GE(got.size(), 32u);
    const std::uint8_t minKey = got[12], maxKey = got[13];
    // Both ends count: keycodes 8 to 255 make 248 keys.
    const int keys = maxKey - minKey + 1;
    const char* const types[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC",  "KEYPAD",   "PC_BREAK",
                                 "PC_SYSRQ",  "CTRL+ALT",  "THREE_LEVEL", "SHIFT+ALT"};
    // One row per type, in the order of the type names above. The row lengths give the level
    // counts, and the rows end to end give the level names.
    const std::vector<std::vector<const char*>> levels = {{"Any"},
                                                          {"Base", "Shift"},
                                                          {"Base", "Caps"},
                                                          {"Base", "Number"},
                                                          {"Base", "Control"},
                                                          {"Base", "Alt"},
                                                          {"Base", "Ctrl+Alt"},
                                                          {"Base", "Shift", "Level3"},
                                                          {"Base", "Shift+Alt"}};
    // 1 + 2 * 6 + 3 + 2 = 18 for the rows above. The reply length and the level total in its fixed
    // part both use it.
    int totalLevels = 0;
    for (const auto& l : levels)
        totalLevels += static_cast<int>(l.size());
    const char* const indicators[] = {"Caps Lock",  "Num Lock",    "Shift Lock",
                                      "Mouse Keys", "Scroll Lock", "Group 2"};
    // Six components, 9 type names, the level counts (3 units) and names,
    // six indicators, three virtual modifiers, the keys.
    const std::uint32_t words = 6 + 9 + 3 + totalLevels + 6 + keys + 3;
    // With 18 level names this is 45 units plus one per key, since a key name is exactly four
    // bytes. The device id in byte 1 is copied from the reply, so the test doesn't fix its value.
    Expect want = wiretest::ReplyHead(a_, words, got[1]);
    // Aliases, group and radio group names are absent and dropped.
    want.U32(0x0bff).U8(minKey).U8(maxKey).U8(9).U8(0).U16(0x0b).U8(minKey);
    // 0x3f is the six named indicators, bits 0 to 5, and must agree with the list above. The two
    // zeros are the radio group and alias counts.
    want.U8(static_cast<std::uint8_t>(keys)).U32(0x3f).U8(0).U8(0);
    want.U16(static_cast<std::uint16_t>(totalLevels)).U32(0);
    // The six component names, bits 0 to 5 of the mask, are all this one atom on the default
    // keyboard.
    const std::uint32_t unknown = Atom("unknown");
    for (int i = 0; i < 6; i++)
        want.U32(unknown);
    for (const char* t : types)
        want.U32(Atom(t));
    for (const auto& l : levels)
        want.U8(static_cast<std::uint8_t>(l.size()));
    // Nine one-byte counts fill up to 12 bytes, the 3 units in the length.
    want.Pad();
    for (const auto& l : levels)
        for (const char* n : l)
            want.U32(Atom(n));
    for (const char* n : indicators)
        want.U32(Atom(n));
    // One atom for each bit of the 0x0b above, lowest bit first: virtual modifiers 0, 1 and 3.
    for (const char* n : {"NumLock", "Alt", "ModeSwitch"})
        want.U32(Atom(n));
    // The key names are whatever the keymap gave.
    want.Raw(wire::Bytes(got.end() - 4 * keys, got.end()));
    EXPECT_EQ(got, want.Get());
}

TEST_P(XkbNamesRequestsTest, IndicatorNamesGoneDropTheirBit) {
    SetNames s;
    // Bit 8 selects the indicator names. The section then holds one atom per bit set in
    // indicators, hence 32 zeros for the full mask; atom 0 takes a name away.
    s.which = 1u << 8;
    s.indicators = 0xffffffff;
    wire::Request r = Set(s);
    for (int i = 0; i < 32; i++)
        r.Put32(0);
    EXPECT_FALSE(a_.Do(r));
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetNames(1u << 8));
    // Just the fixed reply: with no indicator named, the part is left out of the mask at byte 8
    // and the indicator bits at byte 20 are clear.
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(wire::Message(a_.Order(), got).U32(8), 0u);
    EXPECT_EQ(wire::Message(a_.Order(), got).U32(20), 0u);
}

TEST_P(XkbNamesRequestsTest, SetNamesRoundTripWithNotify) {
    Select(NamesSub);
    Select(DeviceSub);
    // Interned before the request, since SetNames carries atoms and refuses one that doesn't
    // exist.
    const std::uint32_t keycodes = Atom("test keycodes"), type = Atom("TEST_TYPE"),
                        base = Atom("First"), second = Atom("Second"), led = Atom("Test LED"),
                        vmod = Atom("Spare"), group = Atom("Second Group"), rg = Atom("Radio");
    const std::uint8_t key = 38;
    SetNames s;
    // Every part but the component names after the first, bits 1 to 5. Each bit set here needs its
    // section below.
    s.which = 0x1 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000;
    // Types 0 to 3 are the required ones and can't be renamed, so 4 is the lowest usable index.
    s.firstType = 4;
    s.nTypes = 1;
    // The level range is separate from the type name range: it covers types 3 and 4, so two counts
    // are sent.
    s.firstLevels = 3;
    s.nLevels = 2;
    s.totalLevels = 2;
    // Indicator 9 and virtual modifier 2 have no name on the default keyboard, whose masks are
    // 0x3f and 0x0b, so these are additions and not replacements.
    s.indicators = 1u << 9;
    s.vmods = 1u << 2;
    s.groups = 1u << 1;
    s.firstKey = key;
    s.nKeys = 1;
    s.nAliases = 1;
    s.nRadioGroups = 1;
    wire::Request r = Set(s);
    // Type 3 keeps its names (count 0), type 4 gets two.
    r.Put32(keycodes).Put32(type).Put8(0).Put8(2).Put8(0).Put8(0).Put32(base).Put32(second);
    // Sections go in wire order, which is not the order of the mask bits: virtual modifiers
    // (0x800) and groups (0x1000) come before keys (0x200) and aliases (0x400).
    r.Put32(led).Put32(vmod).Put32(group);
    // One name for key 38, then the alias as a pair, real name first, then the radio group's atom.
    // Key names are four plain bytes, not atoms, and aren't swapped.
    r.PutString("AC01").PutString("AC01").PutString("QWER").Put32(rg);
    EXPECT_FALSE(a_.Do(r));
    // One request causes two kinds of event, so both are taken at once and sorted; whatever isn't
    // a NamesNotify lands in ed.
    std::vector<wire::Message> nn, ed;
    for (wire::Message& m : wiretest::TakeEvents(a_, event_))
        (m.U8(1) == NamesSub ? nn : ed).push_back(m);
    ASSERT_EQ(nn.size(), 1u);
    Expect want(a_.Order());
    want.U16(static_cast<std::uint16_t>(s.which)).U8(4).U8(1).U8(0).U8(1).U8(0).U8(1).U8(1);
    // 2 is group bit 1 and 4 is virtual modifier bit 2, followed by the key range and the
    // indicator mask. Together with the line above this makes 18 bytes, offsets 10 to 27 of the
    // event.
    want.U8(2).U16(4).U8(key).U8(1).U32(1u << 9);
    EXPECT_EQ(wire::Bytes(nn[0].Raw().begin() + 10, nn[0].Raw().begin() + 28), want.Get());
    // Naming an indicator is also reported as a change to the device: reason 4 means indicator
    // names, and indicator 9 now counts among the defined ones.
    ASSERT_EQ(ed.size(), 1u);
    EXPECT_EQ(ed[0].U16(10), 4);
    EXPECT_EQ(ed[0].U16(12), 0);
    EXPECT_EQ(ed[0].U32(16) & (1u << 9), 1u << 9);
    EXPECT_EQ(ed[0].U16(26), 0x1e);
    EXPECT_EQ(ed[0].U16(28), 1);

    wire::Message got(a_.Order(), wiretest::ReplyBytes(a_, GetNames(0x3fff)));
    EXPECT_EQ(got.U32(32), keycodes);
    EXPECT_EQ(got.U32(8) & 0x3400, 0x3400u) << "aliases, groups and radio groups now present";
    EXPECT_EQ(got.U8(24), 1);
    EXPECT_EQ(got.U8(25), 1);
    // Offset 72: the 32 fixed bytes, six component atoms, then the names of types 0 to 3.
    EXPECT_EQ(got.U32(32 + 6 * 4 + 4 * 4), type);
    // Level names: 9 counts and padding, then Any, Base Shift, Base Caps,
    // Base Number (type 3, kept), then type 4's.
    const std::size_t levelsAt = 32 + 6 * 4 + 9 * 4 + 12;
    EXPECT_EQ(got.U32(levelsAt + 1 * 4), Atom("Base"));
    EXPECT_EQ(got.U32(levelsAt + 6 * 4), Atom("Number"));
    EXPECT_EQ(got.U32(levelsAt + 7 * 4), base);
    EXPECT_EQ(got.U32(levelsAt + 8 * 4), second);
    const std::size_t end = got.Size();
    // Last: the key names, the alias and the radio group.
    EXPECT_EQ(got.U32(end - 4), rg);
    // Eight bytes before the closing radio group atom: the real name and then the alias, as they
    // were sent.
    const wire::Bytes alias(got.Raw().end() - 12, got.Raw().end() - 4);
    EXPECT_EQ(std::string(alias.begin(), alias.end()), "AC01QWER");

    // No aliases removes them.
    SetNames none;
    // Bit 10 is set while nAliases stays 0, so the empty list replaces the old one.
    none.which = 1u << 10;
    EXPECT_FALSE(a_.Do(Set(none)));
    got = wire::Message(a_.Order(), wiretest::ReplyBytes(a_, GetNames(1u << 10)));
    EXPECT_EQ(got.U32(8), 0u);
    EXPECT_EQ(got.U8(25), 0);

    // which 0 succeeds and says nothing.
    Events(NamesSub);
    // The call above throws away the event from removing the aliases; otherwise the check below
    // would find that one.
    EXPECT_FALSE(a_.Do(Set(SetNames{})));
    EXPECT_TRUE(Events(NamesSub).empty());
}

TEST_P(XkbNamesRequestsTest, SetNamesErrorsChangeNothing) {
    // Taken before any failing request, as the state that must still be there at the end.
    const wire::Bytes before = wiretest::ReplyBytes(a_, GetNames(0x3fff));
    const std::uint32_t name = Atom("Changed");
    struct Case {
        const char* what;
        SetNames s;
        // The sections after the fixed fields, as 32-bit units sent in the client's byte order.
        std::vector<std::uint32_t> units;
        int code;
        std::uint32_t value;
    };
    SetNames types;
    // Bit 0 comes with a valid atom in front of the faulty part. If the server applied parts as it
    // read them, the keycodes name would become "Changed" and the final comparison would fail.
    types.which = 0x1 | 0x40;
    types.firstType = 2;
    types.nTypes = 1;
    SetNames levels;
    // Type 1 has two levels and gets a count of 3; the value 0x07010203 shows type, levels held
    // and levels sent in its low bytes. The unit 0x03030303 is the same in both byte orders, so
    // the count byte reads 3 either way.
    levels.which = 0x1 | 0x80;
    levels.firstLevels = 1;
    levels.nLevels = 1;
    SetNames leds;
    // The indicator mask stays 0 although the part is announced.
    leds.which = 0x1 | 0x100;
    SetNames keys;
    keys.which = 0x1 | 0x200;
    const std::uint8_t maxKey = before.size() > 13 ? before[13] : 0;
    // Starts at the last key and asks for two, so the second lies outside. With a last key of 255
    // the expected value is 0x0cffff02.
    keys.firstKey = maxKey;
    keys.nKeys = 2;
    SetNames rgs;
    rgs.which = 0x1 | 0x2000;
    SetNames atoms;
    // Two components, so two atoms are due. One case sends a bad second atom, the other leaves it
    // out.
    atoms.which = 0x3;
    SetNames shortOne = atoms;
    SetNames longOne;
    // One atom is due and two are sent. The BadLength value is then the request's length in units,
    // 7 fixed + 2 = 9.
    longOne.which = 0x1;
    SetNames big;
    // The first bit above the fourteen known parts.
    big.which = 0x4000;
    const Case cases[] = {
        {"type names from type 2", types, {name, name}, BadAccess, 0x04000002},
        {"level count unlike the type's", levels, {name, 0x03030303}, BadMatch, 0x07010203},
        {"no indicators", leds, {name}, BadMatch, 8},
        {"keys past the last",
         keys,
         {name, 0, 0},
         BadValue,
         0x0c000002u | (maxKey << 16) | (maxKey << 8)},
        {"no radio groups", rgs, {name}, BadValue, 0x0d000000},
        {"invalid atom", atoms, {name, 0x7fffff00}, BadAtom, 0x7fffff00},
        {"atom past the end", shortOne, {name}, BadLength, 0},
        {"bytes left over", longOne, {name, 0}, BadLength, 9},
        {"unknown part", big, {}, BadValue, 0x01004000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wire::Request r = Set(c.s);
        for (std::uint32_t u : c.units)
            r.Put32(u);
        ExpectXkbError(a_.Do(r), c.code, c.value, 18);
    }
    // One unit more than the fixed-size GetNames request may have.
    ExpectXkbError(a_.Do(GetNames(0).Put32(0)), BadLength, 0, 17);
    // The sequence numbers differ after all the requests in between, so they are blanked on both
    // sides.
    EXPECT_EQ(Unsequenced(wiretest::ReplyBytes(a_, GetNames(0x3fff))), Unsequenced(before));
}

// Runs every test twice; the parameter is the byte order the client speaks.
INSTANTIATE_TEST_SUITE_P(BothOrders, XkbNamesRequestsTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
