// Fonts, pixmaps and GCs against the real server in both byte orders:
// exact reply bytes (metrics compared with the shipped BDF sources), the
// errors and the order of the checks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::ExpectCode;

// The base type is one byte and the enum is unscoped, so an opcode converts by itself to the major
// byte that Make and the error helpers take.
enum : std::uint8_t {
    X_OpenFont = 45,
    X_CloseFont = 46,
    X_QueryFont = 47,
    X_QueryTextExtents = 48,
    X_ListFonts = 49,
    X_ListFontsWithInfo = 50,
    X_CreatePixmap = 53,
    X_FreePixmap = 54,
    X_CreateGC = 55,
    X_ChangeGC = 56,
    X_CopyGC = 57,
    X_SetDashes = 58,
    X_SetClipRectangles = 59,
    X_FreeGC = 60,
};
constexpr int BadValue = 2, BadPixmap = 4, BadFont = 7, BadMatch = 8, BadDrawable = 9, BadGC = 13,
              BadIDChoice = 14, BadName = 15, BadLength = 16;
// The number of a predefined atom is fixed by the protocol, so the FONT property can be recognised
// in a reply without interning its name first.
constexpr std::uint32_t XA_FONT = 18;
const std::string FixedName = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

using Bytes = wiretest::Expect;

// What the BDF sources say about a font.
struct Metrics {
    // Bearings and width run to the right from the glyph origin; ascent counts up from the
    // baseline and descent counts down, so both are positive for a glyph that straddles it. The
    // zero defaults double as the entry expected for a code without a glyph.
    int lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
    bool operator==(const Metrics&) const = default;
};
// A string property keeps value at 0, because on the wire its value is an atom whose number the
// source can't tell.
struct BdfProperty {
    std::string name;
    bool isString = false;
    long value = 0;
};
struct BdfFont {
    // The map is ordered, so begin() and rbegin() give the lowest and highest encoded characters,
    // which the tests expect as the font's character range.
    std::map<int, Metrics> glyphs; // by encoding
    std::vector<BdfProperty> props;
    int ascent = 0, descent = 0;
    int defaultChar = 0xffff; // none unless the source names one
};

// Reads the file in one pass, choosing by the first word of each line. A glyph is stored when its
// BBX line is met, so ENCODING and DWIDTH must come before BBX within each glyph; keywords that
// are not handled are skipped.
BdfFont ReadBdf(const std::string& file) {
    std::filesystem::path path = std::filesystem::path(XC_SOURCE_DIR) / "data" / "fonts" / file;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    BdfFont font;
    std::string line;
    bool inProps = false;
    // Both are carried from line to line until a BBX line uses them.
    int encoding = -1, dwidth = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        // The property block is tested before the glyph keywords, so a property whose name happens
        // to match one is still read as a property. ENDPROPERTIES must be tested before inProps,
        // or the block would never end.
        if (key == "STARTPROPERTIES") {
            inProps = true;
        } else if (key == "ENDPROPERTIES") {
            inProps = false;
        } else if (inProps) {
            BdfProperty p{key};
            std::string rest;
            // Takes the remainder of the line whole, so a string value with spaces in it stays in
            // one piece; only the blanks in front are dropped.
            std::getline(words >> std::ws, rest);
            p.isString = !rest.empty() && rest[0] == '"';
            // A value without an opening quote must be a number, since std::stol throws on
            // anything else.
            if (!p.isString) p.value = std::stol(rest);
            // These three properties are kept twice: as font-wide fields for the fixed part of the
            // reply, and in props, where they count as ordinary properties.
            if (key == "FONT_ASCENT") font.ascent = static_cast<int>(p.value);
            if (key == "FONT_DESCENT") font.descent = static_cast<int>(p.value);
            if (key == "DEFAULT_CHAR") font.defaultChar = static_cast<int>(p.value);
            font.props.push_back(p);
        } else if (key == "ENCODING") {
            words >> encoding;
        } else if (key == "DWIDTH") {
            words >> dwidth;
        } else if (key == "BBX") {
            int w, h, x, y;
            words >> w >> h >> x >> y;
            // BBX gives width, height and the offset of the lower left corner. A box of "6 13 0
            // -2" with DWIDTH 6 becomes lsb 0, rsb 0 + 6 = 6, width 6, ascent 13 - 2 = 11 and
            // descent 2.
            font.glyphs[encoding] = Metrics{x, x + w, dwidth, h + y, -y};
        }
    }
    return font;
}

// Gives the smallest or largest value of each metric over the font's glyphs, as the min-bounds and
// max-bounds of a reply need. The fields are taken separately, so the result need not equal any
// one glyph. The font must have at least one glyph, since the first one seeds the result.
Metrics Bound(const BdfFont& font, bool max) {
    Metrics m = font.glyphs.begin()->second;
    for (const auto& [code, g] : font.glyphs) {
        auto pick = [max](int& have, int v) { have = max ? std::max(have, v) : std::min(have, v); };
        pick(m.lsb, g.lsb);
        pick(m.rsb, g.rsb);
        pick(m.width, g.width);
        pick(m.ascent, g.ascent);
        pick(m.descent, g.descent);
    }
    return m;
}

// Writes one 12-byte CHARINFO: five metrics and a zero attributes field. The casts keep the two's
// complement bits of negative metrics, so a left bearing of -1 goes out as 0xffff.
void PutCharInfo(Bytes& b, const Metrics& m) {
    b.U16(static_cast<std::uint16_t>(m.lsb)).U16(static_cast<std::uint16_t>(m.rsb));
    b.U16(static_cast<std::uint16_t>(m.width)).U16(static_cast<std::uint16_t>(m.ascent));
    b.U16(static_cast<std::uint16_t>(m.descent)).U16(0);
}

// Each test talks to the server through its own client c. The helpers build well-formed requests;
// tests of malformed ones put the bytes together by hand with c.Make.
class FontGCRequestsTest : public wiretest::ServerSuite {
  protected:
    // The base class must be named, because the Open declared below hides the inherited one. A
    // fatal failure while connecting ends SetUp, and the test body is then skipped.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ServerSuite::Open(c)); }

    // length counts the four-byte units beyond the first 32 bytes, as in the protocol, and data is
    // the second byte of the reply. The tests build this head after the request has been answered.
    Bytes Head(std::uint32_t length, std::uint8_t data = 0) const {
        return wiretest::ReplyHead(c, length, data);
    }
    // The length field follows the real size of the name, so this helper can produce an empty or
    // overlong name but not a length that disagrees with the bytes.
    wire::Request Open(std::uint32_t fid, const std::string& name) const {
        return c.Make(X_OpenFont)
            .Put32(fid)
            .Put16(static_cast<std::uint16_t>(name.size()))
            .Put16(0)
            .PutString(name)
            .Pad();
    }
    // A refused open is recorded as a failure without stopping the test, and the ID is returned
    // all the same.
    std::uint32_t OpenFont(const std::string& name) {
        std::uint32_t fid = c.NewId();
        EXPECT_FALSE(c.Do(Open(fid, name))) << name;
        return fid;
    }
    // ListFonts and ListFontsWithInfo share this layout, so only the opcode differs.
    wire::Request List(std::uint8_t major, std::uint16_t max, const std::string& pattern) const {
        return c.Make(major)
            .Put16(max)
            .Put16(static_cast<std::uint16_t>(pattern.size()))
            .PutString(pattern)
            .Pad();
    }
    // The value mask is 0, so no values follow and the GC starts with the default components. The
    // drawable settles the depth the GC can be used with, which the BadMatch tests rely on.
    std::uint32_t CreateGC(std::uint32_t drawable) {
        std::uint32_t gc = c.NewId();
        EXPECT_FALSE(c.Do(c.Make(X_CreateGC).Put32(gc).Put32(drawable).Put32(0)));
        return gc;
    }
    // The depth travels in the request's data byte, and the root window only tells the server
    // which screen is meant.
    std::uint32_t CreatePixmap(std::uint8_t depth, std::uint16_t w = 8, std::uint16_t h = 8) {
        std::uint32_t pid = c.NewId();
        EXPECT_FALSE(
            c.Do(c.Make(X_CreatePixmap, depth).Put32(pid).Put32(c.Root()).Put16(w).Put16(h)));
        return pid;
    }
    wire::Bytes ReplyTo(const wire::Request& r) { return wiretest::ReplyBytes(c, r); }
    // Used for requests that normally answer with a reply; those that are silent on success go
    // through c.Do instead.
    std::optional<wire::Message> ErrorOf(const wire::Request& r) { return c.Ask(r).error; }
    // Every reply of a ListFontsWithInfo, the terminator last.
    std::vector<wire::Message> ListWithInfo(std::uint16_t max, const std::string& pattern) {
        // Send fills this in. One request yields several replies, and all of them must carry this
        // same sequence number.
        std::uint16_t sequence = 0;
        EXPECT_EQ(c.conn.Send(List(X_ListFontsWithInfo, max, pattern), &sequence),
                  wire::Status::Ok);
        std::vector<wire::Message> replies;
        for (;;) {
            std::optional<wire::Message> m;
            // Without this exit a lost connection would keep the loop reading for a terminator
            // that can't come.
            if (c.conn.ReadMessage(m) != wire::Status::Ok) {
                ADD_FAILURE() << "no terminating reply";
                break;
            }
            EXPECT_EQ(m->Kind(), wire::MessageKind::Reply);
            EXPECT_EQ(m->Sequence(), sequence);
            replies.push_back(*m);
            // The data byte holds the length of the font name, and zero marks the terminator. An
            // error also ends the loop, since no terminator would follow it.
            if (m->Kind() != wire::MessageKind::Reply || m->ReplyData() == 0) break;
        }
        return replies;
    }

    wiretest::Client c;
};

TEST_P(FontGCRequestsTest, OpenFontChecks) {
    EXPECT_FALSE(c.Do(Open(c.NewId(), "fixed")));
    // The same ID is used for each BadName case. The later ones would give BadIDChoice instead if
    // a failed open had kept it.
    std::uint32_t fid = c.NewId();
    wiretest::ExpectError(c.Do(Open(fid, "no-such-font")), BadName, fid, X_OpenFont);
    wiretest::ExpectError(c.Do(Open(0x0bad, "fixed")), BadIDChoice, 0x0bad, X_OpenFont);
    // One name byte more than the request holds.
    wire::Request longer =
        c.Make(X_OpenFont).Put32(c.NewId()).Put16(9).Put16(0).PutString("fixed").Pad();
    // "fixed" takes five bytes and three of padding, so a length of 9 is the first that reaches
    // past those eight bytes.
    ExpectCode(c.Do(longer), BadLength, X_OpenFont);
    // The request ends after the font ID, before the fixed part with the name length is complete.
    ExpectCode(c.Do(c.Make(X_OpenFont).Put32(c.NewId())), BadLength, X_OpenFont);
    // A name length of zero names nothing, and none is longer than 256.
    wiretest::ExpectError(c.Do(Open(fid, "")), BadName, fid, X_OpenFont);
    // 257 is the first length beyond the limit, and it gives BadName rather than a length error
    // because the bytes are really there.
    wiretest::ExpectError(c.Do(Open(fid, std::string(257, 'f'))), BadName, fid, X_OpenFont);
}

// Every name of "fixed" opens the same font: its full name, other cases,
// wildcards, an alias and an alias of an alias.
TEST_P(FontGCRequestsTest, NamesAliasesAndWildcardsOpenTheSameFont) {
    wire::Bytes fixed = ReplyTo(c.Make(X_QueryFont).Put32(OpenFont(FixedName)));
    // A reply of more than 60 bytes has its whole fixed part and something after it, so the
    // comparisons below have real content to work on.
    ASSERT_GT(fixed.size(), 60u);
    for (const std::string name :
         {"fixed", "FIXED", "6x13", "variable", "-misc-fixed-*-13-*", "?ixed"}) {
        wire::Bytes got = ReplyTo(c.Make(X_QueryFont).Put32(OpenFont(name)));
        ASSERT_EQ(got.size(), fixed.size()) << name;
        // The first four bytes are left out because they hold the sequence number, which differs
        // from request to request.
        EXPECT_TRUE(std::equal(fixed.begin() + 4, fixed.end(), got.begin() + 4)) << name;
    }
}

TEST_P(FontGCRequestsTest, CloseFontOnceThenFontError) {
    std::uint32_t fid = OpenFont("fixed");
    // A second open of the name shares the font; closing it leaves the first.
    std::uint32_t again = OpenFont("fixed");
    EXPECT_FALSE(c.Do(c.Make(X_CloseFont).Put32(again)));
    // A full reply is 60 fixed bytes and 8 for each property, with one property more than the
    // source lists for the font's name. That size shows the first ID still leads to a whole font.
    EXPECT_EQ(ReplyTo(c.Make(X_QueryFont).Put32(fid)).size(),
              60 + 8 * (ReadBdf("6x13.bdf").props.size() + 1));
    EXPECT_FALSE(c.Do(c.Make(X_CloseFont).Put32(fid)));
    wiretest::ExpectError(c.Do(c.Make(X_CloseFont).Put32(fid)), BadFont, fid, X_CloseFont);
    // The font is already closed at this point, so BadLength instead of BadFont shows that the
    // request size is checked before the ID is looked up.
    ExpectCode(c.Do(c.Make(X_CloseFont).Put32(fid).Put32(0)), BadLength, X_CloseFont);
}

// "fixed" has one box for every character, so no metrics follow.
TEST_P(FontGCRequestsTest, QueryFontOfFixedMatchesTheSource) {
    const BdfFont bdf = ReadBdf("6x13.bdf");
    const Metrics box = bdf.glyphs.begin()->second;
    // Equal bounds mean that the glyphs share one set of metrics. The test depends on it, both for
    // using the first glyph as the box and for expecting no per-character data.
    ASSERT_EQ(Bound(bdf, false), Bound(bdf, true));
    std::uint32_t fid = OpenFont("fixed");
    wire::Bytes got = ReplyTo(c.Make(X_QueryFont).Put32(fid));
    const std::size_t nprops = bdf.props.size() + 1; // and the font's own name
    ASSERT_EQ(got.size(), 60 + 8 * nprops);
    // The fixed part is 60 bytes, of which 28 lie beyond the first 32. The length therefore works
    // out as 7 units and 2 more for each property.
    Bytes head = Head(static_cast<std::uint32_t>((28 + 8 * nprops) / 4));
    PutCharInfo(head, box);
    // Four unused bytes follow each of the two bounds. They must be zero, because the head is
    // compared byte for byte.
    head.Zeros(4);
    PutCharInfo(head, box);
    head.Zeros(4)
        .U16(static_cast<std::uint16_t>(bdf.glyphs.begin()->first))
        .U16(static_cast<std::uint16_t>(bdf.glyphs.rbegin()->first))
        .U16(static_cast<std::uint16_t>(bdf.defaultChar))
        .U16(static_cast<std::uint16_t>(nprops))
        .U8(0) // left to right
        .U8(0) // first row
        .U8(0) // last row
        .U8(0) // the range has gaps
        .U16(static_cast<std::uint16_t>(bdf.ascent))
        .U16(static_cast<std::uint16_t>(bdf.descent))
        .U32(0);
    EXPECT_EQ(wire::Bytes(got.begin(), got.begin() + 60), head.Get());
    wire::Message m(GetParam(), got);
    // Properties are expected in the order of the source file, each as a four-byte name atom and a
    // four-byte value.
    for (std::size_t i = 0; i < bdf.props.size(); i++) {
        SCOPED_TRACE(bdf.props[i].name);
        EXPECT_NE(m.U32(60 + 8 * i), 0u);
        // The number of a string's atom depends on what the server has interned, so it can only be
        // checked for not being None.
        if (bdf.props[i].isString)
            EXPECT_NE(m.U32(64 + 8 * i), 0u);
        else
            EXPECT_EQ(m.U32(64 + 8 * i), static_cast<std::uint32_t>(bdf.props[i].value));
    }
    // The extra property comes after those of the source, and its name is the predefined atom.
    EXPECT_EQ(m.U32(60 + 8 * bdf.props.size()), XA_FONT);
}

TEST_P(FontGCRequestsTest, QueryFontOfCursorSendsEveryGlyphsMetrics) {
    const BdfFont bdf = ReadBdf("cursor.bdf");
    std::uint32_t fid = OpenFont("cursor");
    wire::Bytes got = ReplyTo(c.Make(X_QueryFont).Put32(fid));
    const int first = bdf.glyphs.begin()->first, last = bdf.glyphs.rbegin()->first;
    // The metrics array has an entry for each code from first to last, gaps included, so n can
    // exceed the number of glyphs. The flag for "all characters exist" in the head below is 1 only
    // when the two are equal.
    const std::size_t n = static_cast<std::size_t>(last - first + 1);
    const std::size_t nprops = bdf.props.size() + 1;
    ASSERT_EQ(got.size(), 60 + 8 * nprops + 12 * n);
    Bytes head = Head(static_cast<std::uint32_t>((28 + 8 * nprops + 12 * n) / 4));
    // Minimum bounds come first and maximum bounds second. Swapping them would go unnoticed with
    // "fixed", where they are equal, but not here.
    PutCharInfo(head, Bound(bdf, false));
    head.Zeros(4);
    PutCharInfo(head, Bound(bdf, true));
    head.Zeros(4)
        .U16(static_cast<std::uint16_t>(first))
        .U16(static_cast<std::uint16_t>(last))
        .U16(static_cast<std::uint16_t>(bdf.defaultChar))
        .U16(static_cast<std::uint16_t>(nprops))
        .U8(0)
        .U8(0)
        .U8(0)
        .U8(bdf.glyphs.size() == n ? 1 : 0)
        .U16(static_cast<std::uint16_t>(bdf.ascent))
        .U16(static_cast<std::uint16_t>(bdf.descent))
        .U32(static_cast<std::uint32_t>(n));
    EXPECT_EQ(wire::Bytes(got.begin(), got.begin() + 60), head.Get());
    Bytes infos(GetParam());
    // A code without a glyph still takes up its 12 bytes, filled with zeros, so that a client can
    // index the array by code minus first.
    for (int code = first; code <= last; code++) {
        auto it = bdf.glyphs.find(code);
        PutCharInfo(infos, it == bdf.glyphs.end() ? Metrics{} : it->second);
    }
    // The metrics are the last thing in the reply, so they are counted back from the end and the
    // properties need no skipping.
    EXPECT_EQ(wire::Bytes(got.end() - static_cast<long>(12 * n), got.end()), infos.Get());
}

TEST_P(FontGCRequestsTest, QueryFontOfAGcAnswersForItsFont) {
    std::uint32_t fid = OpenFont("fixed");
    wire::Bytes ofFont = ReplyTo(c.Make(X_QueryFont).Put32(fid));
    std::uint32_t gc = CreateGC(c.Root());
    wire::Bytes ofGC = ReplyTo(c.Make(X_QueryFont).Put32(gc));
    ASSERT_EQ(ofFont.size(), ofGC.size());
    // Equal but for the sequence number.
    EXPECT_TRUE(std::equal(ofFont.begin() + 4, ofFont.end(), ofGC.begin() + 4));
    // The GC's font follows a change.
    std::uint32_t cursor = OpenFont("cursor");
    // Bit 14 of the value mask selects the font component.
    EXPECT_FALSE(c.Do(c.Make(X_ChangeGC).Put32(gc).Put32(1u << 14).Put32(cursor)));
    // Offset 42 holds the highest character code: 8 bytes of header, two bounds of 12 + 4 bytes,
    // then the lowest code at 40. The cursor font ends at 153, so the answer can't come from the
    // earlier font.
    EXPECT_EQ(wire::Message(GetParam(), ReplyTo(c.Make(X_QueryFont).Put32(gc))).U16(42), 153);
    std::uint32_t pixmap = CreatePixmap(1);
    // The pixmap ID is valid but names neither a font nor a GC, and the error is the same as for
    // an ID that names nothing.
    wiretest::ExpectError(ErrorOf(c.Make(X_QueryFont).Put32(pixmap)), BadFont, pixmap, X_QueryFont);
    wiretest::ExpectError(ErrorOf(c.Make(X_QueryFont).Put32(0x0bad)), BadFont, 0x0bad, X_QueryFont);
    ExpectCode(ErrorOf(c.Make(X_QueryFont)), BadLength, X_QueryFont);
}

TEST_P(FontGCRequestsTest, QueryTextExtents) {
    std::uint32_t fid = OpenFont("fixed");
    // Each character is sent as two bytes with a zero high byte. The odd flag is passed separately
    // from the text, so a case can set it wrongly on purpose.
    auto extents = [&](const std::string& text, bool odd) {
        wire::Request r = c.Make(X_QueryTextExtents, odd ? 1 : 0).Put32(fid);
        for (char ch : text)
            r.Put8(0).Put8(static_cast<std::uint8_t>(ch));
        // "hello" takes 10 bytes and is padded to 12, the room of six characters. With the flag
        // set five are measured, 5 * 6 = 30; without it six, 6 * 6 = 36.
        return r.Pad();
    };
    struct Case {
        std::string text;
        bool odd;
        std::uint16_t ascent, descent;
        std::uint32_t width;
    };
    const Case cases[] = {
        {"hello", true, 11, 2, 30},
        // Unflagged, the padding is a sixth character.
        {"hello", false, 11, 2, 36},
        // Three characters fill two words; the flag drops the padding one.
        {"abc", true, 11, 2, 18},
        // Without it the padding is a fourth character, one the font lacks,
        // measured as its default character.
        {"abc", false, 11, 2, 24},
        {"", false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        wire::Bytes got = ReplyTo(extents(k.text, k.odd));
        // The first two values are the font's own ascent and descent, which stay 11 and 2 even for
        // empty text. The overall ascent, descent and width that follow come from the characters
        // and are then 0.
        EXPECT_EQ(got, Head(0)
                           .U16(11)
                           .U16(2)
                           .U16(k.ascent)
                           .U16(k.descent)
                           .U32(k.width)
                           .U32(0)
                           .U32(k.width)
                           .Zeros(4)
                           .Get())
            << k.text << " " << k.odd;
    }
    // The flag says that one character is padding, which contradicts a request without characters.
    ExpectCode(ErrorOf(extents("", true)), BadLength, X_QueryTextExtents);
    wiretest::ExpectError(ErrorOf(c.Make(X_QueryTextExtents).Put32(0x0bad)), BadFont, 0x0bad,
                          X_QueryTextExtents);
    // Through a GC.
    std::uint32_t gc = CreateGC(c.Root());
    // One character and two bytes of padding, with the odd flag set, so the width is that of a
    // single glyph.
    wire::Bytes got = ReplyTo(c.Make(X_QueryTextExtents, 1).Put32(gc).Put8(0).Put8('x').Pad());
    EXPECT_EQ(got, Head(0).U16(11).U16(2).U16(11).U16(2).U32(6).U32(0).U32(6).Zeros(4).Get());
}

TEST_P(FontGCRequestsTest, ListFontsPatterns) {
    // Builds the whole expected reply. Each name is preceded by a length byte, and padding comes
    // once after the last name, not after each: "fixed" alone gives 6 bytes, a length of 2 units
    // and 2 bytes of padding.
    auto names = [&](const std::vector<std::string>& list) {
        std::size_t bytes = 0;
        for (const auto& n : list)
            bytes += 1 + n.size();
        Bytes b = Head(static_cast<std::uint32_t>((bytes + 3) / 4));
        // The name count and 22 unused bytes fill the head up to 32 bytes, so an empty list is a
        // reply of exactly that size.
        b.U16(static_cast<std::uint16_t>(list.size())).Zeros(22);
        for (const auto& n : list)
            b.U8(static_cast<std::uint8_t>(n.size())).Str(n);
        return b.Zeros(wire::Pad4(bytes)).Get();
    };
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"*", {FixedName, "6x13", "cursor", "fixed", "variable"}},
        {"fixed", {"fixed"}},
        {"FIXED", {"fixed"}},
        {"-misc-*", {FixedName}},
        {"?ixed", {"fixed"}},
        {"6x1?", {"6x13"}},
        {"*x13", {"6x13"}},
        {"*-C-60-*", {FixedName}},
        {"??????", {"cursor"}},
        {"nothing-like-this*", {}},
        {"", {}},
    };
    for (const auto& [pattern, expected] : cases) {
        // The limit of 100 is well above the five names, so it is the pattern alone that decides
        // the result. The order counts too, since whole replies are compared.
        wire::Bytes got = ReplyTo(List(X_ListFonts, 100, pattern));
        EXPECT_EQ(got, names(expected)) << pattern;
    }
    // With a limit of 1 only the first name comes back. It has 63 characters, which with the
    // length byte make 64, so the reply is 32 + 64 = 96 bytes.
    EXPECT_EQ(ReplyTo(List(X_ListFonts, 1, "*")).size(), 32 + 4 * ((1 + FixedName.size() + 3) / 4));
    // The pattern is declared as 8 bytes, but "*" with its padding supplies only 4.
    ExpectCode(ErrorOf(c.Make(X_ListFonts).Put16(10).Put16(8).PutString("*").Pad()), BadLength,
               X_ListFonts);
    ExpectCode(ErrorOf(c.Make(X_ListFonts)), BadLength, X_ListFonts);
}

TEST_P(FontGCRequestsTest, ListFontsWithInfoRepliesAndTerminator) {
    std::vector<wire::Message> replies = ListWithInfo(10, "fixed");
    ASSERT_EQ(replies.size(), 2u);
    // The alias's own name with its font's information.
    const wire::Message& info = replies[0];
    std::uint32_t fid = OpenFont("fixed");
    wire::Bytes query = ReplyTo(c.Make(X_QueryFont).Put32(fid));
    ASSERT_GE(query.size(), 60u);
    // Offset 46 holds the number of properties, in QueryFont and here alike, and places the name
    // that follows them.
    const std::size_t nprops = wire::Message(GetParam(), query).U16(46);
    EXPECT_EQ(info.ReplyData(), 5);
    // Counts the 28 fixed bytes beyond the first 32, the properties and the five letters of the
    // name; adding 3 rounds up to whole units.
    EXPECT_EQ(info.ReplyLength(), (28 + 8 * nprops + 5 + 3) / 4);
    // The two replies share their layout from the bounds up to the font descent. The bytes before
    // 8 and the field at 56 have their own meaning in each, so they are left out.
    EXPECT_TRUE(std::equal(query.begin() + 8, query.begin() + 56, info.Raw().begin() + 8));
    EXPECT_EQ(info.U32(56), 0u) << "fonts still to come";
    EXPECT_TRUE(std::equal(query.begin() + 60, query.end(), info.Raw().begin() + 60));
    // The name stands directly after the properties without a length byte of its own, as its
    // length is already in the reply's data byte.
    EXPECT_EQ(wire::Bytes(info.Raw().begin() + 60 + static_cast<long>(8 * nprops),
                          info.Raw().begin() + 65 + static_cast<long>(8 * nprops)),
              Bytes(GetParam()).Str("fixed").Get());
    // The terminator: 60 bytes of zero but for type, sequence and length.
    Bytes last(GetParam());
    // A length of 7 units is 28 bytes beyond the first 32, which makes the 60 bytes.
    last.U8(1).U8(0).U16(replies[1].Sequence()).U32(7).Zeros(52);
    EXPECT_EQ(replies[1].Raw(), last.Get());

    // The terminator is one reply more than the fonts listed: five names give 6, a limit of 2
    // gives 3, and no match leaves the terminator alone.
    EXPECT_EQ(ListWithInfo(10, "*").size(), 6u);
    EXPECT_EQ(ListWithInfo(2, "*").size(), 3u);
    EXPECT_EQ(ListWithInfo(10, "no-match*").size(), 1u);
    ExpectCode(ErrorOf(c.Make(X_ListFontsWithInfo).Put16(1).Put16(20).PutString("*").Pad()),
               BadLength, X_ListFontsWithInfo);
}

TEST_P(FontGCRequestsTest, CreatePixmapChecks) {
    auto create = [&](std::uint32_t pid, std::uint32_t drawable, std::uint8_t depth,
                      std::uint16_t w, std::uint16_t h) {
        return c.Make(X_CreatePixmap, depth).Put32(pid).Put32(drawable).Put16(w).Put16(h);
    };
    EXPECT_FALSE(c.Do(create(c.NewId(), c.Root(), 1, 16, 16)));
    EXPECT_FALSE(c.Do(create(c.NewId(), c.Root(), 24, 16, 16)));
    // The failing requests share this ID, and the later success with it shows that none of them
    // used it up.
    const std::uint32_t pid = c.NewId();
    // For a bad depth the error value is the depth itself, while a bad size reports 0. The order
    // check below tells the two apart by this.
    wiretest::ExpectError(c.Do(create(pid, c.Root(), 5, 16, 16)), BadValue, 5, X_CreatePixmap);
    wiretest::ExpectError(c.Do(create(pid, c.Root(), 24, 0, 16)), BadValue, 0, X_CreatePixmap);
    wiretest::ExpectError(c.Do(create(pid, c.Root(), 24, 16, 0)), BadValue, 0, X_CreatePixmap);
    // Order: the ID, then the drawable, then the size, then the depth.
    wiretest::ExpectError(c.Do(create(0x0bad, 0x0bad0, 5, 0, 0)), BadIDChoice, 0x0bad,
                          X_CreatePixmap);
    wiretest::ExpectError(c.Do(create(pid, 0x0bad0, 5, 0, 0)), BadDrawable, 0x0bad0,
                          X_CreatePixmap);
    // Size and depth are both wrong here, and the reported value of 0 instead of 5 shows that the
    // size is looked at first.
    wiretest::ExpectError(c.Do(create(pid, c.Root(), 5, 0, 0)), BadValue, 0, X_CreatePixmap);
    // A pixmap is a drawable for the next one.
    std::uint32_t bitmap = CreatePixmap(1);
    EXPECT_FALSE(c.Do(create(pid, bitmap, 24, 4, 4)));
    // The same ID that was refused for other reasons above is now taken by the pixmap just
    // created.
    wiretest::ExpectError(c.Do(create(pid, c.Root(), 24, 4, 4)), BadIDChoice, pid, X_CreatePixmap);
    ExpectCode(c.Do(create(c.NewId(), c.Root(), 24, 4, 4).Put32(0)), BadLength, X_CreatePixmap);
}

TEST_P(FontGCRequestsTest, FreePixmapOnceThenPixmapError) {
    std::uint32_t pid = CreatePixmap(24);
    std::uint32_t gc = CreateGC(pid);
    EXPECT_FALSE(c.Do(c.Make(X_FreePixmap).Put32(pid)));
    wiretest::ExpectError(c.Do(c.Make(X_FreePixmap).Put32(pid)), BadPixmap, pid, X_FreePixmap);
    // The freed ID gives BadDrawable here and BadPixmap above, because the error depends on what
    // kind of resource the request asks for.
    wiretest::ExpectError(c.Do(c.Make(X_CreateGC).Put32(c.NewId()).Put32(pid).Put32(0)),
                          BadDrawable, pid, X_CreateGC);
    // The GC made on it lives on.
    EXPECT_FALSE(c.Do(c.Make(X_FreeGC).Put32(gc)));
    ExpectCode(c.Do(c.Make(X_FreePixmap)), BadLength, X_FreePixmap);
}

TEST_P(FontGCRequestsTest, CreateGCChecks) {
    const std::uint32_t gc = c.NewId();
    auto create = [&](std::uint32_t id, std::uint32_t drawable, std::uint32_t mask) {
        return c.Make(X_CreateGC).Put32(id).Put32(drawable).Put32(mask);
    };
    // This request has a bad ID, a bad drawable and a missing value at once, and the next ones
    // correct them one by one. The order of the errors is thus the order of the checks.
    wiretest::ExpectError(c.Do(create(0x0bad, 0x0bad0, 1)), BadIDChoice, 0x0bad, X_CreateGC);
    wiretest::ExpectError(c.Do(create(gc, 0x0bad0, 1)), BadDrawable, 0x0bad0, X_CreateGC);
    // The drawable is found before the values are counted.
    ExpectCode(c.Do(create(gc, c.Root(), 1)), BadLength, X_CreateGC);
    // An empty mask with one value is refused as well: the number of values must match the bits
    // set, neither fewer nor more.
    ExpectCode(c.Do(create(gc, c.Root(), 0).Put32(3)), BadLength, X_CreateGC);
    // Drawing functions run from 0 to 15, so 16 is the first invalid one, and the error returns
    // the value that was sent.
    wiretest::ExpectError(c.Do(create(gc, c.Root(), 1).Put32(16)), BadValue, 16, X_CreateGC);
    // Bits 0 to 22 name components, so bit 23 is the first unknown one. Its value is supplied so
    // that the length check passes, and the error then reports the mask.
    wiretest::ExpectError(c.Do(create(gc, c.Root(), 1u << 23).Put32(0)), BadValue, 1u << 23,
                          X_CreateGC);
    wiretest::ExpectError(c.Do(create(gc, c.Root(), 1u << 14).Put32(0x0badf)), BadFont, 0x0badf,
                          X_CreateGC);
    // A depth-1 tile does not fit a depth-24 GC.
    std::uint32_t bitmap = CreatePixmap(1);
    ExpectCode(c.Do(create(gc, c.Root(), 1u << 10).Put32(bitmap)), BadMatch, X_CreateGC);
    // None of the failures kept the ID.
    EXPECT_FALSE(c.Do(create(gc, c.Root(), 0x5).Put32(6).Put32(0x123456)));
    wiretest::ExpectError(c.Do(create(gc, c.Root(), 0)), BadIDChoice, gc, X_CreateGC);
}

TEST_P(FontGCRequestsTest, ChangeGCChecks) {
    std::uint32_t gc = CreateGC(c.Root());
    auto change = [&](std::uint32_t id, std::uint32_t mask) {
        return c.Make(X_ChangeGC).Put32(id).Put32(mask);
    };
    EXPECT_FALSE(c.Do(change(gc, 0x3).Put32(3).Put32(0xffffff)));
    wiretest::ExpectError(c.Do(change(0x0bad, 1).Put32(3)), BadGC, 0x0bad, X_ChangeGC);
    ExpectCode(c.Do(change(gc, 3).Put32(3)), BadLength, X_ChangeGC);
    ExpectCode(c.Do(c.Make(X_ChangeGC).Put32(gc)), BadLength, X_ChangeGC);
    // line style 3 does not exist.
    wiretest::ExpectError(c.Do(change(gc, 1u << 5).Put32(3)), BadValue, 3, X_ChangeGC);
    wiretest::ExpectError(c.Do(change(gc, 1u << 11).Put32(0x0bad)), BadPixmap, 0x0bad, X_ChangeGC);
    // Nine unknown bits, nine values.
    wire::Request unknown = change(gc, 0xff800000u);
    // An unknown bit still counts towards the expected length. Without a value for each, the
    // request would end in BadLength before the mask is examined.
    for (int i = 0; i < 9; i++)
        unknown.Put32(0);
    wiretest::ExpectError(c.Do(unknown), BadValue, 0xff800000u, X_ChangeGC);
}

TEST_P(FontGCRequestsTest, CopyGCChecks) {
    std::uint32_t a = CreateGC(c.Root()), b = CreateGC(c.Root());
    std::uint32_t onBitmap = CreateGC(CreatePixmap(1));
    auto copy = [&](std::uint32_t src, std::uint32_t dst, std::uint32_t mask) {
        return c.Make(X_CopyGC).Put32(src).Put32(dst).Put32(mask);
    };
    // 0x7fffff sets bits 0 to 22, which is each component a GC has.
    EXPECT_FALSE(c.Do(copy(a, b, 0x7fffff)));
    wiretest::ExpectError(c.Do(copy(0x0bad, b, 1)), BadGC, 0x0bad, X_CopyGC);
    wiretest::ExpectError(c.Do(copy(a, 0x0bad, 1)), BadGC, 0x0bad, X_CopyGC);
    // Both GCs exist, but one was made for the root's depth and the other for depth 1, and
    // components can't be copied between depths.
    ExpectCode(c.Do(copy(a, onBitmap, 1)), BadMatch, X_CopyGC);
    wiretest::ExpectError(c.Do(copy(a, b, 1u << 23)), BadValue, 1u << 23, X_CopyGC);
    ExpectCode(c.Do(copy(a, b, 1).Put32(0)), BadLength, X_CopyGC);
}

TEST_P(FontGCRequestsTest, SetDashesChecks) {
    std::uint32_t gc = CreateGC(c.Root());
    // The count is passed apart from the list so that the two can disagree, as in the last case:
    // five dashes need 8 padded bytes, while three supply only 4.
    auto dashes = [&](std::uint32_t id, std::uint16_t count,
                      std::initializer_list<std::uint8_t> list) {
        wire::Request r = c.Make(X_SetDashes).Put32(id).Put16(0).Put16(count);
        for (std::uint8_t d : list)
            r.Put8(d);
        return r.Pad();
    };
    EXPECT_FALSE(c.Do(dashes(gc, 3, {1, 2, 3})));
    wiretest::ExpectError(c.Do(dashes(gc, 0, {})), BadValue, 0, X_SetDashes);
    // A single zero among the dashes is enough for BadValue, even after a valid one.
    wiretest::ExpectError(c.Do(dashes(gc, 2, {4, 0})), BadValue, 0, X_SetDashes);
    // The count is checked before the GC is looked up.
    wiretest::ExpectError(c.Do(dashes(0x0bad, 0, {})), BadValue, 0, X_SetDashes);
    wiretest::ExpectError(c.Do(dashes(0x0bad, 1, {1})), BadGC, 0x0bad, X_SetDashes);
    ExpectCode(c.Do(dashes(gc, 5, {1, 2, 3})), BadLength, X_SetDashes);
}

TEST_P(FontGCRequestsTest, SetClipRectanglesChecks) {
    std::uint32_t gc = CreateGC(c.Root());
    auto clip = [&](std::uint32_t id, std::uint8_t ordering) {
        return c.Make(X_SetClipRectangles, ordering).Put32(id).Put16(0).Put16(0);
    };
    // The request is passed and returned by value, so calls can be nested to append one rectangle
    // after another. The casts keep the bits of negative coordinates.
    auto rect = [](wire::Request r, std::int16_t x, std::int16_t y, std::uint16_t w,
                   std::uint16_t h) {
        return r.Put16(static_cast<std::uint16_t>(x))
            .Put16(static_cast<std::uint16_t>(y))
            .Put16(w)
            .Put16(h);
    };
    // Ordering 0 makes no promise, so a second rectangle above the first is accepted. The same
    // pair fails below with ordering 1, which claims sorting by y, because y falls from 10 to 0.
    EXPECT_FALSE(c.Do(rect(rect(clip(gc, 0), 10, 10, 5, 5), 0, 0, 5, 5)));
    // An empty list meets even the strictest ordering, so it is accepted.
    EXPECT_FALSE(c.Do(clip(gc, 3)));
    ExpectCode(c.Do(rect(rect(clip(gc, 1), 10, 10, 5, 5), 0, 0, 5, 5)), BadMatch,
               X_SetClipRectangles);
    wiretest::ExpectError(c.Do(clip(gc, 4)), BadValue, 4, X_SetClipRectangles);
    // The ordering and the GC are both wrong, and the error names the ordering, so that is checked
    // first.
    wiretest::ExpectError(c.Do(clip(0x0bad, 4)), BadValue, 4, X_SetClipRectangles);
    wiretest::ExpectError(c.Do(clip(0x0bad, 0)), BadGC, 0x0bad, X_SetClipRectangles);
    // One rectangle and four bytes more.
    ExpectCode(c.Do(rect(clip(gc, 0), 0, 0, 1, 1).Put32(0)), BadLength, X_SetClipRectangles);
    // The request stops after the GC, before the clip origin.
    ExpectCode(c.Do(c.Make(X_SetClipRectangles).Put32(gc)), BadLength, X_SetClipRectangles);
}

TEST_P(FontGCRequestsTest, FreeGCOnceThenGCError) {
    std::uint32_t gc = CreateGC(c.Root());
    EXPECT_FALSE(c.Do(c.Make(X_FreeGC).Put32(gc)));
    wiretest::ExpectError(c.Do(c.Make(X_FreeGC).Put32(gc)), BadGC, gc, X_FreeGC);
    // The mask is empty, so the freed ID is the only thing that can be wrong.
    wiretest::ExpectError(c.Do(c.Make(X_ChangeGC).Put32(gc).Put32(0)), BadGC, gc, X_ChangeGC);
    ExpectCode(c.Do(c.Make(X_FreeGC)), BadLength, X_FreeGC);
}

// Each test runs once for each byte order, which GetParam() returns and the tests also use to
// build and decode expected bytes.
INSTANTIATE_TEST_SUITE_P(BothOrders, FontGCRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
