// XKEYBOARD's ListComponents and GetKbdByName over the wire on a "+kb"
// server, in both byte orders: names listed from the staged keymap sources,
// keymaps compiled from them by our compiler, the embedded replies, and a
// new keymap installed.
#include <array>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

// Drives the two requests that deal in keymap component names and checks their replies byte by
// byte. Connect opens an extension client and a core client and learns the opcode and event base;
// List and ByName build the requests through the shared Specs, which writes the six names in the
// order of Names. The listing and error tests use the suite's server, while the test that installs
// a keymap starts its own. That test takes the reply apart into its embedded replies and compares
// each with a separate request sent afterwards.
constexpr int BadValue = 2, BadLength = 16;
constexpr std::uint16_t CoreKbd = 0x100;
constexpr std::uint8_t MappingNotify = 34, NewKeyboardSub = 0;
using Names = std::array<std::string, 6>;

// Our own keymap's components: keymap, keycodes, types, compat, symbols,
// geometry.
const Names ours = {"", "corvane(pc)", "corvane", "corvane", "pc+us", "corvane(pc104)"};

// A reply with its sequence number blanked, to compare replies to
// different requests.
wire::Bytes Unsequenced(wire::Bytes b) {
    // Takes out bytes 2 and 3 only; a buffer too short to hold them comes back unchanged.
    if (b.size() >= 4) b[2] = b[3] = 0;
    return b;
}

// Only a_ announces itself with UseExtension. core_ stays a plain core client, which is what makes
// it the one to watch for MappingNotify.
class XkbKbdByNameTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect(*server_)); }
    // Takes the server as an argument so that a test can move both clients to a server of its own.
    // It sets major_ and event_ again, as those belong to the server connected to.
    void Connect(wiretest::ServerProcess& server) {
        for (wiretest::Client* c : {&a_, &core_})
            ASSERT_TRUE(c->Open(server.Display(), GetParam()));
        wire::Request q = a_.Make(98);
        q.Put16(9).Put16(0).PutString("XKEYBOARD").Pad();
        wire::Answer got = a_.Ask(q);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        wire::Request use = Xkb(0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(a_.Ask(use).reply);
    }
    wire::Request Xkb(std::uint8_t minor) const { return a_.Make(major_, minor); }
    // Each name is a length byte and its characters, with no padding between names; only the whole
    // list is padded. Six empty names are six zero bytes and two of padding.
    static void Specs(wire::Request& r, const Names& names) {
        for (const std::string& n : names)
            r.Put8(static_cast<std::uint8_t>(n.size())).PutString(n);
        r.Pad();
    }
    wire::Request List(std::uint16_t max, const Names& patterns) const {
        wire::Request r = Xkb(22);
        r.Put16(CoreKbd).Put16(max);
        Specs(r, patterns);
        return r;
    }
    wire::Request ByName(std::uint16_t need, std::uint16_t want, bool load,
                         const Names& names) const {
        wire::Request r = Xkb(23);
        // A bad component in need or want is told apart by its mask; load decides whether the
        // compiled keymap is also installed.
        r.Put16(CoreKbd).Put16(need).Put16(want).Put8(load ? 1 : 0).Put8(0);
        Specs(r, names);
        return r;
    }
    // One pool entry as the reply carries it.
    Expect& Entry(Expect& e, std::uint16_t flags, const std::string& name) const {
        e.U16(flags).U16(static_cast<std::uint16_t>(name.size())).Str(name);
        // Entries are aligned to two bytes, not four: "corvane(pc)" takes 4 + 11 + 1 = 16 bytes,
        // "pc(pc)" takes 4 + 6 = 10. The length field counts the characters without the pad byte.
        if (name.size() % 2) e.U8(0);
        return e;
    }
    void ExpectXkbError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                        std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, major_);
        // ExpectError gets the optional as it is; the guard keeps this extra check from reading an
        // error that never came.
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    wiretest::Client a_, core_;
    std::uint8_t major_ = 0, event_ = 0;
};

TEST_P(XkbKbdByNameTest, ListComponentsListsFilesAndCompilerOutput) {
    // Keycodes "*" from keycodes.dir; keymaps through the compiler, with the
    // "+" that only an expression may hold left out.
    const wire::Bytes got = wiretest::ReplyBytes(a_, List(10, {"corv+ane*", "*", "", "", "", ""}));
    // The length of 16 words is four entries of 16 bytes each. Byte 1 is copied from the reply, as
    // the server picks the device ID.
    Expect want = wiretest::ReplyHead(a_, 16, got.size() > 1 ? got[1] : 0);
    // Three keymaps and one keycodes entry; the seventh count is for names that matched but did
    // not fit under the maximum.
    want.U16(3).U16(1).U16(0).U16(0).U16(0).U16(0).U16(0).ZerosTo(32);
    Entry(want, 0x01, "corvane(pc)");
    Entry(want, 0x00, "corvane(gb)");
    Entry(want, 0x00, "corvane(de)");
    Entry(want, 0x01, "corvane(pc)");
    EXPECT_EQ(got, want.Get());

    // The layouts' symbols and the models' geometries from their listing
    // files.
    const wire::Bytes more = wiretest::ReplyBytes(a_, List(10, {"", "", "", "", "*", "*"}));
    // The entries take 14 + 14 + 10 + 14 + 18 + 18 = 88 bytes, which is 22 words.
    Expect listed = wiretest::ReplyHead(a_, 22, more.size() > 1 ? more[1] : 0);
    listed.U16(0).U16(0).U16(0).U16(0).U16(4).U16(2).U16(0).ZerosTo(32);
    Entry(listed, 0x01, "de(basic)");
    Entry(listed, 0x01, "gb(basic)");
    Entry(listed, 0x01, "pc(pc)");
    Entry(listed, 0x01, "us(basic)");
    Entry(listed, 0x01, "corvane(pc104)");
    Entry(listed, 0x00, "corvane(pc105)");
    EXPECT_EQ(more, listed.Get());

    struct Case {
        std::uint16_t max;
        Names patterns;
        std::uint16_t keycodes, extra;
    } cases[] = {
        {10, {"", "corvane(pc)x", "", "", "", ""}, 0, 0},
        {10, {"", "     ", "", "", "", ""}, 0, 0},
        {0, {"", "*", "", "", "", ""}, 0, 1},
    };
    // A pattern that goes on past a name, or has nothing but spaces, matches nothing. With a
    // maximum of 0 the one match is not listed but still counted as extra.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns[1]);
        const wire::Bytes none = wiretest::ReplyBytes(a_, List(c.max, c.patterns));
        // 32 bytes means that no entry follows the fixed part.
        ASSERT_EQ(none.size(), 32u);
        wire::Message m(Order(), none);
        EXPECT_EQ(m.U16(10), c.keycodes);
        EXPECT_EQ(m.U16(20), c.extra);
    }
}

TEST_P(XkbKbdByNameTest, SpecificationsMustLieInsideTheRequest) {
    for (std::uint8_t minor : {22, 23}) {
        // The cast makes the trace print a number; a uint8_t would print as a character.
        SCOPED_TRACE(int(minor));
        // A length byte that claims more than the request holds.
        wire::Request r = Xkb(minor);
        r.Put16(CoreKbd).Put16(0);
        // GetKbdByName's fixed part is four bytes longer, so the length byte below is the first
        // byte after the fixed part for either request.
        if (minor == 23) r.Put16(0).Put8(0).Put8(0);
        // 200 characters are claimed and only 7 and some padding follow, so the first name already
        // runs past the end.
        r.Put8(200).PutString("corvane").Pad();
        ExpectXkbError(a_.Do(r), BadLength, 0, minor);
        // Specifications that end a word early.
        wire::Request extra = minor == 22 ? List(0, {"", "", "", "", "", ""})
                                          : ByName(0, 0, false, {"", "", "", "", "", ""});
        // The six empty names and their padding end before this word. A request with bytes left
        // over is refused just as one that is too short.
        extra.Put32(0);
        ExpectXkbError(a_.Do(extra), BadLength, 0, minor);
    }
}

TEST_P(XkbKbdByNameTest, GetKbdByNameChecksItsMasksAndSurvivesAFailedCompile) {
    // 0x100 and 0x300 have bits above the eight that name components. The low half of the error
    // value repeats the bad mask, and the top byte differs between need and want.
    ExpectXkbError(a_.Do(ByName(0x100, 0, false, ours)), BadValue, 0x02000100, 23);
    ExpectXkbError(a_.Do(ByName(0, 0x300, false, ours)), BadValue, 0x01000300, 23);
    Names broken = ours;
    // Only the symbols name is wrong. The failed compile gives an ordinary reply with nothing
    // found or reported, not an X error.
    broken[4] = "nosuch";
    const wire::Bytes got = wiretest::ReplyBytes(a_, ByName(0, 0x04, false, broken));
    ASSERT_EQ(got.size(), 32u);
    wire::Message m(Order(), got);
    EXPECT_EQ(m.U8(10), 0) << "loaded";
    EXPECT_EQ(m.U16(12), 0) << "found";
    EXPECT_EQ(m.U16(14), 0) << "reported";
    // An expression keeps its "+": the symbols of both names, merged.
    Names merged = ours;
    // The listing pattern above loses its "+", but here it joins two symbols files and has to
    // reach the compiler.
    merged[4] = "pc+gb";
    wire::Message sum(Order(), wiretest::ReplyBytes(a_, ByName(0, 0x04, false, merged)));
    EXPECT_EQ(sum.U8(10), 0) << "loaded";
    EXPECT_TRUE(sum.U16(12) & 0x04) << "found " << sum.U16(12);
    EXPECT_TRUE(sum.U16(14) & 0x04) << "reported " << sum.U16(14);
    // A geometry asked for without a name is the keyboard's own ("%"):
    // the built-in keyboard has none to give.
    wire::Message none(Order(), wiretest::ReplyBytes(a_, ByName(0, 0x40, false, {})));
    EXPECT_EQ(none.Size(), 32u);
    EXPECT_EQ(none.U16(14), 0) << "reported";
}

TEST_P(XkbKbdByNameTest, ALoadedKeymapIsReportedInstalledAndAnnounced) {
    // A server of its own: the new keymap stays.
    wiretest::ServerProcess own;
    ASSERT_TRUE(own.Start({"+kb"}));
    // Both clients are still connected to the suite's server from SetUp and are closed before
    // Connect opens them again.
    a_.conn.Close();
    core_.conn.Close();
    ASSERT_NO_FATAL_FAILURE(Connect(own));
    wire::Request select = Xkb(1);
    // Bit 0 is the NewKeyboard event, given in the select-all field as well so that no details are
    // needed.
    select.Put16(CoreKbd).Put16(1).Put16(0).Put16(1).Put16(0).Put16(0);
    EXPECT_FALSE(a_.Do(select));
    // A control set before the new keymap: the slow-keys delay.
    wire::Request set = Xkb(7);
    set.Put16(CoreKbd).Put32(0).Put32(0).Put32(0).Put8(1).Put8(0).Put16(0).Put16(0);
    // The change mask at the end has only bit 1 set, so of the ten values below only the third,
    // 777, is to be taken over.
    set.Put32(0).Put32(0).Put32(1u << 1);
    for (std::uint16_t d : {660, 40, 777, 300, 160, 40, 30, 30, 500, 120})
        set.Put16(d);
    set.Put32(0).Put32(0).Put16(0).Put16(0);
    for (int i = 0; i < 32; i++)
        set.Put8(0);
    EXPECT_FALSE(a_.Do(set));
    const wire::Request getControls = Xkb(6).Put16(CoreKbd).Put16(0);
    // Taken after the delay is set and before the load, for the comparison at the end of the test.
    const wire::Bytes controls = Unsequenced(wiretest::ReplyBytes(a_, getControls));
    ASSERT_EQ(controls.size(), 92u);
    const std::uint8_t oldMin = a_.setup.minKeycode, oldMax = a_.setup.maxKeycode;

    // Neither need nor want names a component, yet the reply below reports everything: asking for
    // a load is enough.
    wire::Answer answer = a_.Ask(ByName(0, 0, true, ours));
    ASSERT_TRUE(answer.reply);
    const wire::Bytes got = answer.reply->Raw();
    wire::Message head(Order(), got);
    EXPECT_EQ(head.U8(8), oldMin);
    EXPECT_EQ(head.U8(9), oldMax);
    EXPECT_EQ(head.U8(10), 1) << "loaded";
    EXPECT_EQ(head.U16(12), 0x7f) << "found";
    EXPECT_EQ(head.U16(14), 0xff) << "reported";

    // The extension client hears of the new keyboard, the core client of
    // new keyboard and modifier mappings.
    for (wire::Message& e : answer.events)
        a_.events.push_back(std::move(e));
    std::vector<wire::Message> nkn;
    for (const wire::Message& e : wiretest::TakeEvents(a_, event_))
        if (e.U8(1) == NewKeyboardSub) nkn.push_back(e);
    ASSERT_EQ(nkn.size(), 1u);
    // Bytes 12 and 13 are the old keycode range, so the values saved before the load are the right
    // ones to compare with.
    EXPECT_EQ(nkn[0].U8(12), oldMin);
    EXPECT_EQ(nkn[0].U8(13), oldMax);
    EXPECT_EQ(nkn[0].U8(14), major_);
    EXPECT_EQ(nkn[0].U8(15), 23);
    EXPECT_EQ(nkn[0].U16(16), 3) << "keycodes and geometry";
    std::vector<wire::Message> mapping = wiretest::TakeEvents(core_, MappingNotify);
    // Exactly two notices, keyboard first. A repeated notice or the other order would fail here.
    ASSERT_EQ(mapping.size(), 2u);
    EXPECT_EQ(mapping[0].U8(4), 1) << "keyboard";
    EXPECT_EQ(mapping[1].U8(4), 0) << "modifier";

    // Each embedded reply reads as its own request's reply does now.
    const wire::Request standalone[] = {
        Xkb(8)
            .Put16(CoreKbd)
            .Put16(0xff)
            .Put16(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put16(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put8(0)
            .Put16(0),
        Xkb(10).Put16(CoreKbd).Put8(0x0f).Put8(1).Put16(0).Put16(0),
        Xkb(13).Put16(CoreKbd).Put16(0).Put32(0xffffffff),
        Xkb(17).Put16(CoreKbd).Put16(0).Put32(0x3fff),
        Xkb(19).Put16(CoreKbd).Put16(0).Put32(0),
    };
    // The embedded replies start right behind the 32-byte head, in the order of the array above:
    // map, compat map, indicator maps, names, geometry.
    std::size_t at = 32;
    for (const wire::Request& r : standalone) {
        SCOPED_TRACE(int(r.Finish()[1]));
        ASSERT_LE(at + 32, got.size());
        wire::Message part(Order(), wire::Bytes(got.begin() + at, got.begin() + at + 32));
        // Each part carries its own length in words after the first 32 bytes, so a part with
        // length 10 takes 72 bytes. The checks around this keep a wrong length from reading past
        // the reply.
        const std::size_t size = 32 + 4 * std::size_t{part.U32(4)};
        ASSERT_LE(at + size, got.size());
        const wire::Bytes embedded(got.begin() + at, got.begin() + at + size);
        EXPECT_EQ(embedded[0], 1);
        // The embedded replies share the outer reply's sequence number, which the separate
        // requests cannot have; hence the blanking in the next comparison.
        EXPECT_EQ(part.U16(2), head.U16(2)) << "sequence";
        EXPECT_EQ(Unsequenced(embedded), Unsequenced(wiretest::ReplyBytes(a_, r)));
        at += size;
    }
    // The parts must fill the reply exactly, with no bytes left behind the geometry.
    EXPECT_EQ(at, got.size());

    // A geometry asked for alone is reported when one came back.
    const wire::Bytes geometry =
        wiretest::ReplyBytes(a_, ByName(0, 0x40, false, {"", "", "", "", "", "corvane(pc104)"}));
    wire::Message g(Order(), geometry);
    ASSERT_TRUE(g.U16(14) & 0x40) << "reported " << g.U16(14);
    // The last entry of the array is GetGeometry for the current geometry, the same corvane(pc104)
    // that was loaded above.
    const wire::Bytes current = wiretest::ReplyBytes(a_, standalone[4]);
    ASSERT_GE(current.size(), 32u);
    ASSERT_GE(geometry.size(), 64u);
    // Counts back from the end to find the geometry reply. This works because both replies hold
    // the same geometry and so have the same size.
    const std::size_t tail = geometry.size() - current.size();
    EXPECT_EQ(geometry[tail + 12], 1) << "found";
    EXPECT_EQ(wire::Message(Order(), wire::Bytes(geometry.begin() + tail, geometry.end())).U32(8),
              wire::Message(Order(), current).U32(8))
        << "name";

    // The controls stay, but for the new keymap's group count.
    wire::Bytes after = Unsequenced(wiretest::ReplyBytes(a_, getControls));
    ASSERT_EQ(after.size(), controls.size());
    wire::Bytes before = controls;
    // Byte 9 of the controls reply is the group count, the one field that the new keymap may
    // change; the slow-keys delay of 777 must still be there.
    before[9] = after[9] = 0;
    EXPECT_EQ(after, before);
    own.Stop();
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XkbKbdByNameTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
