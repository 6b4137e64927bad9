// XKEYBOARD's geometry requests over the wire on a "+kb" server, in both
// byte orders: a geometry made here goes in with SetGeometry and comes back
// byte for byte from GetGeometry; SetGeometry's errors keep the previous one.
#include <cstdio>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wiretest::Expect;

// Builds a geometry's wire bytes from a GeomSpec, sends them with SetGeometry and compares
// GetGeometry's replies with the same bytes. Body writes the variable data and SetGeometry puts
// the fixed part with its counts in front, so the two must agree on how many items there are. The
// error cases each change one field of the spec, then check the error and that the geometry read
// beforehand still comes back. The last test writes its input and its expected output separately,
// because repeated names are merged on the way.
constexpr int BadValue = 2, BadMatch = 8, BadLength = 16;
constexpr std::uint16_t CoreKbd = 0x100;
constexpr std::uint8_t NewKeyboardSub = 0, NamesSub = 6;

// The knobs the error cases turn; the defaults make a good geometry.
struct GeomSpec {
    // SetGeometry takes its colour count from this list, so a changed list still gives a
    // well-formed request and the error comes from the colours themselves.
    std::vector<std::string> colors{"white", "black"};
    std::uint8_t base = 0, label = 1;
    // Used for K001 alone; with two colours, 0 and 1 are in range and 2 is the first index past
    // them.
    std::uint8_t keyColor = 0;
    std::uint8_t logoType = 5;
    // Row 1 is the section's second row, whose one key is K003, the default of the field below.
    std::uint8_t overlayRow = 1;
    std::string under = "K003";
};

// A reply without its sequence number.
wire::Bytes Unsequenced(wire::Bytes b) {
    // Bytes 2 and 3 change from request to request, so replies with equal contents would differ
    // without this.
    if (b.size() >= 4) b[2] = b[3] = 0;
    return b;
}

// Writes a counted string: a 16-bit length, the characters, then zeros up to a multiple of four.
// "white" takes 2 + 5 = 7 bytes and one zero; "layout" takes 8, where the outer % 4 turns a pad of
// 4 into none.
void String(Expect& e, const std::string& s) {
    e.U16(static_cast<std::uint16_t>(s.size())).Str(s).Zeros((4 - (2 + s.size()) % 4) % 4);
}

// Holds one client connection per test and the extension's opcode and event base, which SetUp must
// learn before any of the request builders below can be used.
class XkbGeometryRequestsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    void SetUp() override {
        // An ASSERT inside a helper leaves only that helper, so this wrapper is what stops SetUp
        // when the connection fails.
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        wire::Request q = a_.Make(98);
        const std::string name = "XKEYBOARD";
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(q);
        // Byte 8 says whether the extension is present; the two bytes after it mean something only
        // if it is.
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        // Version 1.0 has to be agreed on with UseExtension before the other XKB requests are
        // sent.
        wire::Request use = a_.Make(major_, 0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(a_.Ask(use).reply);
    }
    // Interns the name, creating it if needed. The same name gives the same atom while the server
    // runs, so Body can be called again later and yield equal bytes. Each call is a round trip.
    std::uint32_t Atom(const std::string& name) {
        wire::Request r = a_.Make(16, 0);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(r);
        EXPECT_TRUE(got.reply);
        return got.reply ? got.reply->U32(8) : 0;
    }
    // The data after SetGeometry's fixed part, as GetGeometry sends it.
    wire::Bytes Body(const GeomSpec& g) {
        // The order is fixed by the protocol: label font, properties, colours, shapes, sections,
        // doodads, key aliases. Each item ends on a four-byte boundary, which is why the test
        // below may divide the size by 4 to get a reply length.
        Expect e(a_.Order());
        String(e, "label font");
        String(e, "layout");
        String(e, "test");
        for (const std::string& c : g.colors)
            String(e, c);
        // Shapes: one outline (primary), then two (primary 1, approximating 0).
        e.U32(Atom("KEY")).U8(1).U8(0).U8(255).U8(0);
        // Two points, (0, 0) and (18, -2). The negative coordinates here and below check that
        // signed 16-bit values survive: -2 travels as 0xfffe.
        e.U8(2).U8(1).U16(0).U16(0).U16(0).U16(18).U16(static_cast<std::uint16_t>(-2));
        e.U32(Atom("LED")).U8(2).U8(1).U8(0).U8(0);
        e.U8(1).U8(0).U16(0).U16(5).U16(5);
        e.U8(2).U8(2).U16(0).U16(0).U16(0).U16(10).U16(static_cast<std::uint16_t>(-4));
        // One section: two rows, two doodads, one overlay.
        e.U32(Atom("Alpha")).U16(10).U16(static_cast<std::uint16_t>(-5)).U16(300).U16(100);
        // Angle 900 and priority 3, then the counts of rows, doodads and overlays; they must match
        // what the next lines write.
        e.U16(900).U8(3).U8(2).U8(2).U8(1).U16(0);
        e.U16(1).U16(2).U8(2).U8(0).U16(0);
        e.Str("K001").U16(0).U8(0).U8(g.keyColor);
        e.Str("K002").U16(static_cast<std::uint16_t>(-3)).U8(0).U8(0);
        // This second row is marked vertical, where the first is not, so the flag is seen with
        // both values.
        e.U16(20).U16(2).U8(1).U8(1).U16(0);
        e.Str("K003").U16(1).U8(1).U8(1);
        e.U32(Atom("Frame")).U8(1).U8(1).U16(0).U16(0).U16(45).U8(1).U8(0).Zeros(6);
        e.U32(Atom("CapsLed")).U8(4).U8(2).U16(5).U16(6).U16(0).U8(1).U8(0).U8(1).Zeros(5);
        e.U32(Atom("Fn")).U8(1).Zeros(3);
        // The overlay key OV01 lies over g.under; the error cases break either the row index or
        // this key name.
        e.U8(g.overlayRow).U8(1).U16(0).Str("OV01").Str(g.under);
        // Geometry-wide doodads: solid, text, logo.
        e.U32(Atom("Bg")).U8(2).U8(0).U16(0).U16(0).U16(static_cast<std::uint16_t>(-90));
        e.U8(0).U8(0).Zeros(6);
        e.U32(Atom("Label")).U8(3).U8(4).U16(7).U16(8).U16(0).U16(50).U16(10).U8(1).Zeros(3);
        String(e, "Text");
        String(e, "font");
        e.U32(Atom("Logo")).U8(g.logoType).U8(5).U16(1).U16(2).U16(1800).U8(1).U8(1).Zeros(6);
        String(e, "logo name");
        // An alias is two bare four-byte names, the real key first, with no length and no padding.
        e.Str("K001").Str("AL01");
        return e.Get();
    }
    wire::Request SetGeometry(const GeomSpec& g, std::uint32_t name) {
        wire::Request r = a_.Make(major_, 20);
        // Two shapes and one section, and further on one property, three doodads and one alias,
        // are constants that repeat what Body writes. Only the colour count follows the spec, so a
        // new item in Body needs a new count here.
        r.Put16(CoreKbd).Put8(2).Put8(1).Put32(name).Put16(400).Put16(150).Put16(1);
        r.Put16(static_cast<std::uint16_t>(g.colors.size())).Put16(3).Put16(1);
        r.Put8(g.base).Put8(g.label).Put16(0).PutBytes(Body(g));
        return r;
    }
    // A name of 0 asks for the keyboard's current geometry; another atom asks for a geometry by
    // that name.
    wire::Request GetGeometry(std::uint32_t name) {
        return a_.Make(major_, 19).Put16(CoreKbd).Put16(0).Put32(name);
    }
    void Select(std::uint8_t sub) {
        // The bit is the event's subtype as a shift, so 6 gives 0x40. Sending it in the select-all
        // field too asks for every detail of the event, and no detail list has to follow.
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << sub);
        wire::Request r = a_.Make(major_, 1);
        r.Put16(CoreKbd).Put16(bit).Put16(0).Put16(bit).Put16(0).Put16(0);
        EXPECT_FALSE(a_.Do(r));
    }

    wiretest::Client a_;
    std::uint8_t major_ = 0, event_ = 0;
};

TEST_P(XkbGeometryRequestsTest, SetThenGetGivesTheSameBytes) {
    // Both selections must come before SetGeometry, or its events would not be sent to this
    // client.
    Select(NewKeyboardSub);
    Select(NamesSub);
    const std::uint32_t name = Atom("test geometry");
    const GeomSpec g;
    EXPECT_FALSE(a_.Do(SetGeometry(g, name)));
    std::vector<wire::Message> nkn, nn;
    for (wire::Message& m : wiretest::TakeEvents(a_, event_))
        (m.U8(1) == NewKeyboardSub ? nkn : nn).push_back(m);
    ASSERT_EQ(nkn.size(), 1u);
    ASSERT_EQ(nn.size(), 1u);
    EXPECT_EQ(nn[0].U8(1), NamesSub);
    // Bit 1 of the changed names stands for the geometry name, the same bit that the GetNames
    // request at the end asks for.
    EXPECT_EQ(nn[0].U16(10), 2);
    // The device and the old device are the same: the keyboard was changed, not replaced.
    EXPECT_EQ(nkn[0].U8(8), nkn[0].U8(9));
    EXPECT_EQ(nkn[0].U8(14), major_);
    EXPECT_EQ(nkn[0].U8(15), 20);
    EXPECT_EQ(nkn[0].U16(16), 2);
    const wire::Bytes body = Body(g);
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetGeometry(0));
    ASSERT_GE(got.size(), 32u);
    // The device ID in byte 1 is the server's choice, so it is copied from the reply and not
    // tested.
    Expect want = wiretest::ReplyHead(a_, static_cast<std::uint32_t>(body.size() / 4), got[1]);
    // The reply counts shapes and sections before doodads and aliases, while the request puts
    // shapes and sections ahead of the name.
    want.U32(name).U8(1).U8(0).U16(400).U16(150).U16(1).U16(2).U16(2).U16(1).U16(3).U16(1);
    want.U8(0).U8(1).Raw(body);
    EXPECT_EQ(got, want.Get());
    EXPECT_EQ(Unsequenced(wiretest::ReplyBytes(a_, GetGeometry(name))), Unsequenced(got));
    // The geometry name changed with it.
    wire::Message names(
        a_.Order(), wiretest::ReplyBytes(a_, a_.Make(major_, 17).Put16(CoreKbd).Put16(0).Put32(2)));
    EXPECT_EQ(names.U32(32), name);
}

TEST_P(XkbGeometryRequestsTest, UnknownNameIsNotFound) {
    const std::uint32_t name = Atom("no such geometry");
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetGeometry(name));
    Expect want = wiretest::ReplyHead(a_, 0, got.size() > 1 ? got[1] : 0);
    // With nothing found, the reply still names the atom asked for, and the rest of its 32 bytes
    // is zero.
    want.U32(name).ZerosTo(32);
    EXPECT_EQ(got, want.Get());
}

TEST_P(XkbGeometryRequestsTest, ErrorsKeepThePreviousGeometry) {
    const std::uint32_t name = Atom("kept geometry");
    ASSERT_FALSE(a_.Do(SetGeometry(GeomSpec{}, name)));
    // Read back instead of built with Body, so the later comparisons cover the whole reply, head
    // included.
    const wire::Bytes before = wiretest::ReplyBytes(a_, GetGeometry(0));
    struct Case {
        const char* what;
        GeomSpec g;
        int code;
        std::uint32_t value;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh, valid spec, so the one change made by the lambda is the only
    // possible cause of the error.
    auto add = [&cases](const char* what, auto change, int code, std::uint32_t value) {
        GeomSpec g;
        change(g);
        cases.push_back({what, g, code, value});
    };
    // In several of these values the low bytes repeat the bad input: here the 1 colour sent,
    // further down key colour 2, doodad type 6, and 0x0205 for overlay row 5 where there are 2
    // rows.
    add(
        "one colour", [](GeomSpec& g) { g.colors = {"white"}; }, BadValue, 0x01020001);
    add(
        "base equal to label", [](GeomSpec& g) { g.label = 0; }, BadMatch, 0x04000000);
    add(
        "equal colours",
        [](GeomSpec& g) {
            g.colors = {"white", "white"};
        },
        BadMatch, 0x05020001);
    add(
        "key colour past the colours", [](GeomSpec& g) { g.keyColor = 2; }, BadMatch, 0x11020002);
    add(
        "doodad type 6", [](GeomSpec& g) { g.logoType = 6; }, BadValue, 0x4f000006);
    add(
        "overlay row past the rows", [](GeomSpec& g) { g.overlayRow = 5; }, BadMatch, 0x20000205);
    add(
        "unknown under key", [](GeomSpec& g) { g.under = "XXXX"; }, BadMatch, 0x21000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The refused request carries another name, so even a change of the name alone would show
        // in the comparison below.
        wiretest::ExpectError(a_.Do(SetGeometry(c.g, Atom("other"))), c.code, c.value, major_);
        EXPECT_EQ(Unsequenced(wiretest::ReplyBytes(a_, GetGeometry(0))), Unsequenced(before));
    }
    // Cut short, and counts the request cannot hold.
    wire::Request shortOne = a_.Make(major_, 20);
    // The counts describe the full default body, but only its first half is sent, so the data runs
    // out while it is being read.
    shortOne.Put16(CoreKbd).Put8(2).Put8(1).Put32(name).Put16(400).Put16(150).Put16(1).Put16(2);
    shortOne.Put16(3).Put16(1).Put8(0).Put8(1).Put16(0);
    const wire::Bytes body = Body(GeomSpec{});
    shortOne.PutBytes(wire::Bytes(body.begin(), body.begin() + body.size() / 2));
    wiretest::ExpectError(a_.Do(shortOne), BadLength, 0, major_);
    wire::Request huge = a_.Make(major_, 20);
    // The counts are the largest their fields can hold, with a single word of data behind them.
    huge.Put16(CoreKbd).Put8(255).Put8(255).Put32(name).Put16(400).Put16(150).Put16(0xffff);
    huge.Put16(0xffff).Put16(0xffff).Put16(0xffff).Put8(0).Put8(1).Put16(0).Put32(0);
    wiretest::ExpectError(a_.Do(huge), BadLength, 0, major_);
    EXPECT_EQ(Unsequenced(wiretest::ReplyBytes(a_, GetGeometry(0))), Unsequenced(before));
}

// The longest lists, names repeated: one item per name stays, where the
// name first came and with what its last item gave.
TEST_P(XkbGeometryRequestsTest, LongestListsKeepOneItemPerNameFirstPlaceLastValue) {
    wire::Request q = a_.Make(98);
    const std::string big = "BIG-REQUESTS";
    q.Put16(static_cast<std::uint16_t>(big.size())).Put16(0).PutString(big).Pad();
    wire::Answer ext = a_.Ask(q);
    ASSERT_TRUE(ext.reply && ext.reply->U8(8));
    // Some 65535 doodads of 20 bytes each exceed the 262140 bytes a core request can hold, so
    // BIG-REQUESTS must be enabled first.
    ASSERT_TRUE(a_.Ask(a_.Make(ext.reply->U8(9), 0)).reply);

    // n is the largest 16-bit count. Both name counts are smaller, so names repeat: properties
    // start over at i = 40000, aliases at 30000 and 60000.
    constexpr int n = 0xffff, names = 40000, aliasNames = 30000;
    auto text = [](const char* format, int i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, format, i);
        return std::string(buf);
    };
    const std::uint32_t doodadNames[] = {Atom("Bg"), Atom("Frame"), Atom("Label")};
    auto doodad = [&](Expect& e, int i) {
        // Priority and top are made from i, which lets the expected output tell which of the
        // repeated doodads was kept.
        e.U32(doodadNames[i % 3]).U8(2).U8(static_cast<std::uint8_t>(i));
        e.U16(static_cast<std::uint16_t>(i)).U16(0).U16(0).U8(0).U8(0).Zeros(6);
    };
    Expect in(a_.Order()), want(a_.Order());
    String(in, "font");
    String(want, "font");
    for (int i = 0; i < n; i++) {
        String(in, text("p%05d", i % names));
        String(in, text("v%d", i));
    }
    for (int j = 0; j < names; j++) {
        String(want, text("p%05d", j));
        // p00000 comes again at i = 40000 and ends with v40000; p25535 would come again at 65535,
        // past the end, and keeps v25535.
        String(want, text("v%d", j + names < n ? j + names : j));
    }
    // Colours and the shape have no repeats, so input and expected output get the same bytes.
    for (Expect* e : {&in, &want}) {
        String(*e, "white");
        String(*e, "black");
        e->U32(Atom("KEY")).U8(0).U8(255).U8(255).U8(0);
    }
    for (int i = 0; i < n; i++)
        doodad(in, i);
    // Finds the last i with i % 3 == j. As 65535 divides by 3, that is 65532 for Bg, 65533 for
    // Frame and 65534 for Label.
    for (int j = 0; j < 3; j++)
        doodad(want, n - 3 + (j - n % 3 + 3) % 3);
    for (int i = 0; i < n; i++)
        in.Str(text("R%03x", i % 4096)).Str(text("%04x", i % aliasNames));
    for (int j = 0; j < aliasNames; j++) {
        // The last index that used alias j: 60000 for j = 0, 65534 for j = 5534, but 35535 for j =
        // 5535, since 65535 is out of range.
        int last = j + (n - 1 - j) / aliasNames * aliasNames;
        want.Str(text("R%03x", last % 4096)).Str(text("%04x", j));
    }
    const std::uint32_t name = Atom("long lists");
    wire::Request set = a_.Make(major_, 20);
    set.Put16(CoreKbd).Put8(1).Put8(0).Put32(name).Put16(400).Put16(150).Put16(n).Put16(2);
    set.Put16(n).Put16(n).Put8(0).Put8(1).Put16(0).PutBytes(in.Get());
    EXPECT_FALSE(a_.Do(set));
    const wire::Bytes body = want.Get();
    const wire::Bytes got = wiretest::ReplyBytes(a_, GetGeometry(0));
    Expect head = wiretest::ReplyHead(a_, static_cast<std::uint32_t>(body.size() / 4),
                                      got.size() > 1 ? got[1] : 0);
    // The reply's counts are those after merging: 40000 properties, 3 doodads and 30000 aliases.
    head.U32(name).U8(1).U8(0).U16(400).U16(150).U16(names).U16(2).U16(1).U16(0).U16(3);
    head.U16(aliasNames).U8(0).U8(1).Raw(body);
    EXPECT_EQ(got, head.Get());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XkbGeometryRequestsTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
