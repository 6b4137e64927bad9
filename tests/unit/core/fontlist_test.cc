// ListFonts and ListFontsWithInfo: names and order, counts, aliases listed
// under their own names, the replies' bytes, and waits for an element.
#include <algorithm>

#include "core/input/xevent.h"
#include "unit/core/fontfront_fixture.h"

using namespace fontfront;

namespace {

// Sends font listing requests straight to the handlers and decodes the recorded bytes back into
// names and per-font replies. List and WithInfo clear the shared wire record, make one request and
// pass the client's bytes to ParseListFonts or ParseWithInfo, which also check that the reply
// lengths add up. Tests that suspend, fail or abandon a listing call the handlers directly,
// because the helpers expect a complete answer at once. Those tests set counters in wrap, which
// act on path elements named with the "wrap:" prefix, and resume a sleeping client with
// ClientSignal followed by ProcessWorkQueue.
struct ListReply {
    xListFontsReply head{};
    std::vector<std::string> names;
};

// Walks the names as a length byte followed by that many characters. "fixed" takes 6 bytes, is
// padded to 8 and so gives a reply length of 2 and 40 bytes in all.
ListReply ParseListFonts(const std::string& bytes) {
    ListReply r;
    EXPECT_GE(bytes.size(), 32u);
    // EXPECT_GE does not leave the function, so this return is what keeps the copy below from
    // reading past a short string.
    if (bytes.size() < 32) return r;
    std::memcpy(&r.head, bytes.data(), 32);
    // The length counts 4-byte units after the 32-byte head. The exact comparison also fails if a
    // second reply follows the first.
    EXPECT_EQ(bytes.size(), 32 + 4 * static_cast<std::size_t>(r.head.length));
    std::size_t p = 32;
    for (int i = 0; i < r.head.nFonts && p < bytes.size(); i++) {
        // Without the cast, a length above 127 would turn negative where char is signed and become
        // a huge size.
        std::size_t len = static_cast<unsigned char>(bytes[p]);
        r.names.push_back(bytes.substr(p + 1, len));
        p += 1 + len;
    }
    return r;
}

// The closing reply of a listing is kept as an element too, with an empty name, so the vectors
// compared below hold one entry more than there are fonts.
struct InfoReply {
    xListFontsWithInfoReply head{};
    std::vector<xFontProp> props;
    std::string name;
};

// Splits replies that lie back to back. Each has a 60-byte head, 8 bytes per property, the name
// and then padding, which is skipped by advancing by the stated total instead of by the parts.
std::vector<InfoReply> ParseWithInfo(const std::string& bytes) {
    std::vector<InfoReply> out;
    std::size_t p = 0;
    while (p + 60 <= bytes.size()) {
        InfoReply r;
        std::memcpy(&r.head, bytes.data() + p, 60);
        std::size_t total = 32 + 4 * static_cast<std::size_t>(r.head.length);
        EXPECT_LE(p + total, bytes.size());
        // Leaving here keeps p short of the end, so the check after the loop fails as well and the
        // truncated reply is not returned.
        if (p + total > bytes.size()) break;
        r.props.resize(r.head.nFontProps);
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (!r.props.empty())
            std::memcpy(r.props.data(), bytes.data() + p + 60, 8 * r.props.size());
        r.name = bytes.substr(p + 60 + 8 * r.props.size(), r.head.nameLength);
        out.push_back(r);
        p += total;
    }
    EXPECT_EQ(p, bytes.size());
    return out;
}

// Another directory with only an alias, whose target lives elsewhere.
struct ElsewhereDir {
    // X11ROOT has to be in the environment before an object is made, as it is read here and again
    // in Name.
    fontfixture::TempDir dir{std::getenv("X11ROOT")};
    ElsewhereDir() {
        // A count of zero gives the directory no font files, so whatever it contributes comes from
        // fonts.alias.
        fontfixture::Spit(dir / "fonts.dir", "0\n");
        fontfixture::Spit(dir / "fonts.alias",
                          "elsewhere -test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1\n"
                          "selfloop selfloop\n");
    }
    // Gives the path relative to X11ROOT with a slash at both ends: root /r and directory /r/t1
    // give /t1/.
    std::string Name() const {
        return "/" + std::filesystem::relative(dir.path(), std::getenv("X11ROOT")).string() + "/";
    }
};

class FontListTest : public FontFrontFixture {
  protected:
    ListReply List(Client* c, const std::string& pattern, unsigned max = 1000) {
        wire = Wire{};
        EXPECT_EQ(ListFonts(c, reinterpret_cast<const unsigned char*>(pattern.data()),
                            static_cast<unsigned>(pattern.size()), max),
                  Success);
        return ParseListFonts(wire.BytesFor(c));
    }
    // Leaves the raw bytes in wire after parsing, which WithInfoToASwappedClient uses to get at
    // the unswapped reply.
    std::vector<InfoReply> WithInfo(Client* c, const std::string& pattern, int max = 1000) {
        wire = Wire{};
        EXPECT_EQ(StartListFontsWithInfo(c, static_cast<int>(pattern.size()),
                                         reinterpret_cast<const unsigned char*>(pattern.data()),
                                         max),
                  Success);
        return ParseWithInfo(wire.BytesFor(c));
    }
};

TEST_F(FontListTest, ListsMatchingNamesInTheElementsOrder) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    Client* c = NewClient(1);
    // Only the low 16 bits fit the reply's sequence field, so 0x10007 must arrive as 7.
    c->sequence = 0x10007;
    ListReply r = List(c, "*");
    EXPECT_EQ(r.head.type, X_Reply);
    EXPECT_EQ(r.head.sequenceNumber, 7);
    std::vector<std::string> expect = {"6x13", "cursor", "fixed", FixedName, "variable"};
    // Byte order puts FixedName first, since it begins with a hyphen and that sorts before the
    // digit of 6x13.
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(r.names, expect);
    EXPECT_EQ(r.head.nFonts, expect.size());
    EXPECT_TRUE(wire.errors.empty());

    // Matching ignores case, and the pattern is anchored at the start: FixedName contains "fixed"
    // too but is not listed.
    EXPECT_EQ(List(c, "FIX*").names, std::vector<std::string>{"fixed"});
    EXPECT_EQ(List(c, "*", 1).names.size(), 1u);
    EXPECT_EQ(List(c, "*", 2).names.size(), 2u);
    EXPECT_EQ(List(c, "nothing-*").names.size(), 0u);
    // An empty pattern matches no name, yet the client still gets a reply, made of the 32-byte
    // head alone.
    ListReply empty = List(c, "");
    EXPECT_EQ(empty.head.nFonts, 0);
    EXPECT_EQ(empty.head.length, 0u);
}

TEST_F(FontListTest, AnAliasIsListedOnceUnderItsOwnName) {
    AliasDir fonts;
    ElsewhereDir aliases;
    // The alias directory comes first, so the target of "elsewhere" can only be found by going on
    // to a later element.
    ASSERT_EQ(SetPath({aliases.Name(), MiscDir, fonts.Name()}), Success);
    Client* c = NewClient(1);
    EXPECT_EQ(List(c, "elsewhere").names, std::vector<std::string>{"elsewhere"})
        << "resolved in a later element";
    EXPECT_EQ(List(c, "nowhere").names.size(), 0u) << "an alias of nothing";
    EXPECT_EQ(List(c, "selfloop").names.size(), 0u) << "a loop ends";
    EXPECT_EQ(List(c, "chain1").names, std::vector<std::string>{"chain1"});
    EXPECT_EQ(List(c, "twice").names, std::vector<std::string>{"twice"});
    ListReply all = List(c, "*");
    // Three elements take part in this listing, so a name sent again while a later one is searched
    // would raise its count to 2.
    EXPECT_EQ(std::count(all.names.begin(), all.names.end(), "elsewhere"), 1);
    EXPECT_EQ(std::count(all.names.begin(), all.names.end(), "fixed"), 1);
    EXPECT_EQ(std::count(all.names.begin(), all.names.end(), "nowhere"), 0);
    EXPECT_EQ(List(c, "*", 3).names.size(), 3u);
}

TEST_F(FontListTest, RepliesToASwappedClientHaveTheirHeadSwapped) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    Client* c = NewClient(1);
    c->swapped = TRUE;
    // Two different bytes, so a sequence number left unswapped would show.
    c->sequence = 0x0102;
    wire = Wire{};
    ListFonts(c, reinterpret_cast<const unsigned char*>("fixed"), 5, 10);
    std::string bytes = wire.BytesFor(c);
    ASSERT_EQ(bytes.size(), 40u);
    // Read in fours: type 1 with sequence 01 02, length 00 00 00 02, then one name as 00 01. The
    // explicit size of 10 is needed because the string holds zero bytes.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x01\x00\x01\x02\x00\x00\x00\x02\x00\x01", 10));
    // Names are bytes and go out unswapped. The literal is split after \x05 because the f of
    // "fixed" would otherwise be read as another hex digit.
    EXPECT_EQ(bytes.substr(32), std::string("\x05"
                                            "fixed\0\0",
                                            8));
}

TEST_F(FontListTest, AnElementFailureIsAnErrorOfTheRequest) {
    ElsewhereDir aliases;
    // Both elements are wrapped, so the failure can strike in the alias directory as well as in
    // the one holding the targets.
    ASSERT_EQ(SetPath({"wrap:" + aliases.Name(), std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    // Failing at once, and failing while an alias is being resolved with
    // the outer listing still open.
    for (int after : {0, 1}) {
        wrap.failListNextsAfter = after;
        wire = Wire{};
        const char* pattern = after ? "*" : "fixed";
        ListFonts(c, reinterpret_cast<const unsigned char*>(pattern),
                  static_cast<unsigned>(std::strlen(pattern)), 100);
        // Names gathered before the failure must not leak out as a partial reply; the client gets
        // the error alone.
        EXPECT_TRUE(wire.writes.empty()) << after;
        ASSERT_EQ(wire.errors.size(), 1u) << after;
        EXPECT_EQ(wire.errors[0].major, X_ListFonts);
        EXPECT_EQ(wire.errors[0].resource, 0u);
        EXPECT_EQ(wire.errors[0].code, BadAlloc);
    }
    // One reference is left, the font path's own, so both failed listings gave back what they held
    // on the element.
    EXPECT_EQ(font_path_elements[0]->refcount, 1);
}

TEST_F(FontListTest, OverlongPatternsAreAllocErrors) {
    Client* c = NewClient(1);
    std::string p(257, '*');
    auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
    // This refusal is the handler's return value, while an element's failure is recorded through
    // wire.errors.
    EXPECT_EQ(ListFonts(c, bytes, 257, 10), BadAlloc);
    EXPECT_EQ(StartListFontsWithInfo(c, 257, bytes, 10), BadAlloc);
    EXPECT_TRUE(wire.writes.empty());
}

TEST_F(FontListTest, AListingWaitsForItsElementAndAnswersOnce) {
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    wrap.suspendListStarts = 1;
    wrap.suspendListNexts = 2;
    wire = Wire{};
    ASSERT_EQ(ListFonts(c, reinterpret_cast<const unsigned char*>("*"), 1, 100), Success);
    // One suspended start and two suspended nexts make three waits. Each signal plus a run of the
    // work queue carries the listing to its next suspension, and nothing may be written before the
    // last.
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(ClientIsAsleep(c));
        EXPECT_TRUE(wire.writes.empty());
        ClientSignal(c);
        ProcessWorkQueue();
    }
    EXPECT_FALSE(ClientIsAsleep(c));
    EXPECT_EQ(ParseListFonts(wire.BytesFor(c)).names.size(), 5u);
    EXPECT_EQ(font_path_elements[0]->refcount, 1);
}

TEST_F(FontListTest, AClientGoneWhileItsListingWaitsGetsNothing) {
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    for (int withInfo = 0; withInfo < 2; withInfo++) {
        // Clears the died list and leftover counters, so the second round counts only its own
        // events.
        wrap = WrapControl{};
        wrap.suspendListStarts = 1;
        wire = Wire{};
        c->clientGone = FALSE;
        if (withInfo)
            StartListFontsWithInfo(c, 1, reinterpret_cast<const unsigned char*>("*"), 100);
        else
            ListFonts(c, reinterpret_cast<const unsigned char*>("*"), 1, 100);
        ASSERT_TRUE(ClientIsAsleep(c));
        // Set while the client sleeps and before the signal, so the resumed listing is the one
        // that has to notice it.
        c->clientGone = TRUE;
        ClientSignal(c);
        ProcessWorkQueue();
        EXPECT_FALSE(ClientIsAsleep(c));
        EXPECT_TRUE(wire.writes.empty());
        EXPECT_TRUE(wire.errors.empty());
        // The element is told once that the client died, and the pair names the element the
        // listing was waiting on.
        ASSERT_EQ(wrap.died.size(), 1u);
        EXPECT_EQ(wrap.died[0].second, font_path_elements[0]);
    }
}

TEST_F(FontListTest, WithInfoSendsOneReplyPerFontThenTheLast) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    Client* c = NewClient(1);
    c->sequence = 9;
    std::vector<InfoReply> r = WithInfo(c, "-misc-fixed-*");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, FixedName);
    EXPECT_EQ(r[0].head.sequenceNumber, 9);
    EXPECT_EQ(r[0].head.fontAscent + r[0].head.fontDescent, 13);
    EXPECT_EQ(r[0].head.minCharOrByte2, 32);
    EXPECT_GT(r[0].head.nFontProps, 0);
    EXPECT_EQ(r[0].head.nCharInfosOrReplies, 0u) << "no more fonts to come";
    // 28 is the part of the 60-byte head beyond the first 32, and adding 3 rounds up. Two
    // properties and a 5-letter name would give (28 + 16 + 5 + 3) / 4 = 13.
    EXPECT_EQ(r[0].head.length, (28 + 8 * r[0].props.size() + std::strlen(FixedName) + 3) / 4);
    // A name length of zero marks the end of the listing. This reply is the bare 60-byte head,
    // hence a length of 28 / 4 = 7.
    EXPECT_EQ(r[1].head.nameLength, 0);
    EXPECT_EQ(r[1].head.length, 7u);
    EXPECT_EQ(r[1].head.type, X_Reply);
    EXPECT_TRUE(wire.errors.empty());

    // The limit counts fonts and not replies, so 2 fonts bring 3 replies.
    r = WithInfo(c, "*", 2);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].head.nameLength, 0);
    EXPECT_EQ(WithInfo(c, "no-such-*").size(), 1u);
    EXPECT_EQ(WithInfo(c, "").size(), 1u);
}

TEST_F(FontListTest, WithInfoForAnAliasSendsItsNameWithTheTargetsInformation) {
    AliasDir fonts;
    ElsewhereDir aliases;
    ASSERT_EQ(SetPath({aliases.Name(), MiscDir, fonts.Name()}), Success);
    Client* c = NewClient(1);
    std::vector<InfoReply> r = WithInfo(c, "fixed");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "fixed");
    EXPECT_EQ(r[0].head.fontAscent + r[0].head.fontDescent, 13);
    r = WithInfo(c, "elsewhere");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "elsewhere");
    EXPECT_EQ(r[0].head.fontAscent, 7) << "the tiny font's information";
    // An alias that loops or leads nowhere is passed over without an error, leaving the closing
    // reply alone.
    EXPECT_EQ(WithInfo(c, "selfloop").size(), 1u);
    EXPECT_EQ(WithInfo(c, "nowhere").size(), 1u);
    r = WithInfo(c, "*");
    int named = 0;
    for (const InfoReply& one : r)
        named += one.name == "elsewhere" || one.name == "twice";
    EXPECT_EQ(named, 2);
    EXPECT_EQ(WithInfo(c, "*", 3).size(), 4u);
}

TEST_F(FontListTest, WithInfoToASwappedClient) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    Client* c = NewClient(1);
    c->sequence = 0x0203;
    std::vector<InfoReply> plain = WithInfo(c, "fixed");
    ASSERT_EQ(plain.size(), 2u);
    // Must be taken before wire is reset below, while it still holds the unswapped answer.
    std::string plainBytes = wire.BytesFor(c);
    c->swapped = TRUE;
    wire = Wire{};
    // Called directly because ParseWithInfo would misread swapped lengths. The limit equals the
    // default in WithInfo so that both answers come from the same request.
    StartListFontsWithInfo(c, 5, reinterpret_cast<const unsigned char*>("fixed"), 1000);
    std::string bytes = wire.BytesFor(c);
    ASSERT_EQ(bytes.size(), plainBytes.size());
    std::string last = bytes.substr(bytes.size() - 60);
    EXPECT_EQ(last.substr(0, 8), std::string("\x01\x00\x02\x03\x00\x00\x00\x07", 8));
    // Gives the plain reply's field with its bytes turned round, so 0d 00 00 00 becomes 00 00 00
    // 0d.
    auto reversed = [&](std::size_t at, std::size_t n) {
        std::string field = plainBytes.substr(at, n);
        return std::string(field.rbegin(), field.rend());
    };
    EXPECT_EQ(bytes[1], 5) << "name length is a byte";
    // Length, bounds, columns, default, property count, ascent, descent.
    std::pair<std::size_t, std::size_t> fields[] = {{4, 4},  {8, 2},  {10, 2}, {24, 2},
                                                    {40, 2}, {42, 2}, {44, 2}, {46, 2},
                                                    {52, 2}, {54, 2}, {56, 4}};
    for (auto [at, n] : fields)
        EXPECT_EQ(bytes.substr(at, n), reversed(at, n)) << at;
    EXPECT_EQ(bytes.substr(60, 4), reversed(60, 4)) << "property names";
    // "fixed" is padded to 8 bytes and stands just before the 60-byte closing reply, which is how
    // its offset is found from the end.
    EXPECT_EQ(bytes.substr(bytes.size() - 60 - 8, 5), plainBytes.substr(bytes.size() - 60 - 8, 5))
        << "the name goes as it is";
}

TEST_F(FontListTest, WithInfoWaitsForItsElement) {
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    wrap.suspendListStarts = 1;
    wrap.suspendListNexts = 1;
    wire = Wire{};
    StartListFontsWithInfo(c, 5, reinterpret_cast<const unsigned char*>("fixed"), 10);
    // One suspended start and one suspended next, so two wake-ups finish the request.
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(ClientIsAsleep(c));
        ClientSignal(c);
        ProcessWorkQueue();
    }
    EXPECT_FALSE(ClientIsAsleep(c));
    std::vector<InfoReply> r = ParseWithInfo(wire.BytesFor(c));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "fixed");
}

} // namespace
