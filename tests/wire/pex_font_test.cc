// X3D-PEX stroke fonts over the wire, in both byte orders, with fonts of
// the suite's own in a directory of its own: opening by name, closing,
// querying, listing by pattern, and text extents.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pex.h"
#include "pexforms.h"
#include "phont_writer.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;
using namespace pexwire::op;

// Core protocol errors keep these numbers on the wire. PEXFontError is only an offset, and the
// tests add it to the extension's error base in error_ before comparing.
constexpr int BadValue = 2, BadLength = 16, BadIDChoice = 14;
constexpr int PEXFontError = 7;

// Strokes from first to last (inclusive) in a table of count codes.
phont::Font Font(int first, int last, int count, int properties = 0) {
    // The table always has count entries, and codes outside first to last keep a default glyph.
    // The loop indexes the table directly, so last must stay below count: Font(1, 4, 5) fills
    // codes 1 to 4 of 0 to 4. A last below first, as in Font(1, 0, 50), strokes nothing.
    phont::Font f;
    f.name = "test";
    f.top = 100;
    f.bottom = -25;
    f.maxWidth = 60;
    f.glyphs.resize(static_cast<std::size_t>(count));
    for (int c = first; c <= last; c++)
        f.glyphs[static_cast<std::size_t>(c)] = phont::Stroked(60, {{{0, 0}, {60, 100}}});
    for (int i = 0; i < properties; i++)
        f.properties.push_back({"PROPERTY" + std::to_string(i), "value"});
    return f;
}

// Shared by the whole suite: WriteFonts fills both of these before any test runs, and the tests
// only read them.
std::string fontDir;
// Font files of the directory, in its listing order, without ".phont".
std::vector<std::string> listed;

// Writes the suite's font files, then reads the directory back. The names come from readdir and
// not from the table below, because the order of a directory's entries is unspecified and the
// tests need the order actually found.
void WriteFonts() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/xcorvane-wire-phont-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    fontDir = tmpl;
    // Fifty codes, none with strokes. Three of them then get a width of 30 but still no stroke,
    // which lets QueriedInformation tell a character that is merely present from one that can be
    // drawn.
    phont::Font blank = Font(1, 0, 50);
    for (int c : {2, 32, 42})
        blank.glyphs[static_cast<std::size_t>(c)] = phont::Stroked(30, {});
    // The first code with strokes identifies a file in a reply: 2 for roman_m, 3 for ROMAN_M, 1
    // for the others except blank. The two spellings must be separate files, so the directory has
    // to distinguish case. ListingByPattern counts on nine files in all; change its numbers when
    // adding one.
    const std::vector<std::pair<std::string, phont::Font>> files = {
        {"roman_m", Font(2, 60, 100)}, {"ROMAN_M", Font(3, 70, 100)},
        {"bare", Font(1, 4, 5)},       {"blank", blank},
        {"props", Font(1, 4, 5, 2)},   {"ro", Font(1, 4, 5)},
        {"roro", Font(1, 4, 5)},       {"a", Font(1, 4, 5)},
        {"b", Font(1, 4, 5)},
    };
    for (const auto& [name, font] : files) {
        const std::vector<std::uint8_t> b = phont::Write(font);
        std::ofstream(fontDir + "/" + name + ".phont", std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // A file without the suffix, which no listing may show.
    std::ofstream(fontDir + "/notes.txt") << "not a font\n";
    // Setting the suite up again in the same process, as a repeated run does, would otherwise
    // append the names a second time.
    listed.clear();
    if (DIR* d = opendir(fontDir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // Needs at least one character before the six of the suffix, so a file called just
            // ".phont" has no font name and is left out.
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".phont") == 0)
                listed.push_back(n.substr(0, n.size() - 6));
        }
        closedir(d);
    }
}

// Fixture for the font requests. The directory lives as long as the suite, while client a_ is
// opened afresh for each test. The helpers build one request each and hand back its error or
// answer, leaving the judgement to the test.
class PexFontTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        // The order matters: the directory has to be filled and PEX_FONTPATH set before the base
        // class sets up, since the variable is removed again right afterwards.
        WriteFonts();
        setenv("PEX_FONTPATH", fontDir.c_str(), 1);
        wiretest::ServerSuite::SetUpTestSuite();
        unsetenv("PEX_FONTPATH");
    }
    static void TearDownTestSuite() {
        // The base class is torn down first, so the files outlast whatever it runs. The error code
        // overload keeps a failed removal from throwing.
        wiretest::ServerSuite::TearDownTestSuite();
        std::error_code ignored;
        std::filesystem::remove_all(fontDir, ignored);
    }
    void SetUp() override {
        Open(a_);
        pexwire::QueryPex(a_, major_, error_);
    }
    // Sends OpenFont and returns its error, empty on success. The length field counts the name
    // alone; Pad then fills the request up to a whole word.
    std::optional<wire::Message> OpenNamed(std::uint32_t id, const std::string& name) {
        PexRequest r(a_, major_, OpenFont);
        r.Put32(id).Put32(static_cast<std::uint32_t>(name.size()));
        wire::Request req = r.Get();
        req.PutString(name).Pad();
        return a_.Do(req);
    }
    // The value is the font ID the request named, or 0 when it was the name that found no font.
    void ExpectFontError(const std::optional<wire::Message>& e, std::uint32_t value,
                         std::uint16_t minor) {
        wiretest::ExpectError(e, error_ + PEXFontError, value, major_);
        // A missing error must not be dereferenced here, so the minor opcode is compared only when
        // there is one.
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }
    wire::Answer Query(std::uint32_t id) {
        PexRequest r(a_, major_, QueryFont);
        r.Put32(id);
        return a_.Ask(r);
    }
    // The names of a ListFonts reply, and the offset behind them.
    static std::vector<std::string> Names(const wire::Message& m, std::size_t* end = nullptr) {
        // Names start behind the 32-byte header, each a 16-bit length and its bytes, padded with
        // zeros to a multiple of four. For "bare" at 32 the characters fill 34 to 37, bytes 38 and
        // 39 are padding, and the next name starts at 40.
        std::vector<std::string> names;
        std::size_t at = 32;
        const std::uint32_t n = m.U32(8);
        const wire::Bytes& raw = m.Raw();
        for (std::uint32_t i = 0; i < n && at + 2 <= raw.size(); i++) {
            const std::uint16_t length = m.U16(at);
            // Checked before the bytes are copied, so a wrong length fails the test instead of
            // reading beyond the reply. The names collected so far are still returned.
            if (at + 2 + length > raw.size()) {
                ADD_FAILURE() << "a name past the reply's end";
                break;
            }
            names.emplace_back(raw.begin() + static_cast<long>(at + 2),
                               raw.begin() + static_cast<long>(at + 2 + length));
            for (std::size_t p = at + 2 + length; p < ((at + 2 + length + 3) & ~std::size_t{3});
                 p++)
                EXPECT_EQ(raw[p], 0) << "padding of " << names.back();
            at = (at + 2 + length + 3) & ~std::size_t{3};
        }
        if (end) *end = at;
        return names;
    }
    // The two listing requests order their fields differently: ListFonts has only the maximum and
    // the pattern's length, the other surrounds them with 16-bit zeros. Either way the pattern
    // begins on a word boundary.
    wire::Answer List(std::uint8_t minor, const std::string& pattern, std::uint16_t maximum) {
        PexRequest r(a_, major_, minor);
        if (minor == ListFonts)
            r.Put16(maximum).Put16(static_cast<std::uint16_t>(pattern.size()));
        else
            r.Put16(0).Put16(maximum).Put16(static_cast<std::uint16_t>(pattern.size())).Put16(0);
        wire::Request req = r.Get();
        req.PutString(pattern).Pad();
        return a_.Ask(req);
    }
    // The default maximum of 100 exceeds the number of files, so by default nothing is cut off.
    // Without a reply the failure is recorded and an empty list returned, so the caller can go on.
    std::vector<std::string> Listed(const std::string& pattern, std::uint16_t maximum = 100) {
        wire::Answer a = List(ListFonts, pattern, maximum);
        EXPECT_TRUE(a.reply);
        return a.reply ? Names(*a.reply) : std::vector<std::string>{};
    }
    // Lower-cased listing names the pattern takes, in listing order.
    static std::vector<std::string> Expected(bool (*match)(const std::string&)) {
        // roman_m and ROMAN_M become the same string here and both stay in the result, so a
        // pattern that takes one takes two entries. The parameter is a plain function pointer, so
        // the lambdas passed in cannot capture.
        std::vector<std::string> out;
        for (std::string n : listed) {
            std::transform(n.begin(), n.end(), n.begin(), [](char c) {
                return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            });
            if (match(n)) out.push_back(n);
        }
        return out;
    }

    wiretest::Client a_;
    std::uint8_t major_ = 0, error_ = 0;
};

TEST_P(PexFontTest, OpeningTakesTheFirstListedFileOfTheNameInAnyCase) {
    const std::uint32_t id = a_.NewId(), twin = a_.NewId();
    EXPECT_FALSE(OpenNamed(id, "ROMAN_M"));
    EXPECT_FALSE(OpenNamed(twin, "Roman_m"));
    // Positions in listed are compared, so this says which of the two spellings the directory
    // returns first, and thereby which file either spelling must open.
    const bool upperFirst = std::find(listed.begin(), listed.end(), "ROMAN_M") <
                            std::find(listed.begin(), listed.end(), "roman_m");
    for (std::uint32_t font : {id, twin}) {
        wire::Answer q = Query(font);
        ASSERT_TRUE(q.reply);
        // The word at 32 is the first code with strokes: 3 means ROMAN_M was opened, 2 roman_m.
        EXPECT_EQ(q.reply->U32(32), upperFirst ? 3u : 2u);
    }
    // Two fonts: closing one leaves the other.
    EXPECT_FALSE(a_.Do(PexRequest(a_, major_, CloseFont).Put32(id)));
    ExpectFontError(Query(id).error, id, QueryFont);
    EXPECT_TRUE(Query(twin).reply);
    EXPECT_FALSE(a_.Do(PexRequest(a_, major_, CloseFont).Put32(twin)));
}

TEST_P(PexFontTest, NamesLengthsAndIds) {
    // One ID serves all the refused requests below: a failed OpenFont must not take it, which the
    // last CloseFont confirms by finding no font there.
    const std::uint32_t id = a_.NewId();
    ExpectFontError(OpenNamed(id, "missing"), 0, OpenFont);
    // 259 bytes are a name (of no file here), 260 too many.
    ExpectFontError(OpenNamed(id, std::string(259, 'x')), 0, OpenFont);
    wiretest::ExpectError(OpenNamed(id, std::string(260, 'x')), BadLength, 0, major_);
    // The name's length beyond the request.
    PexRequest r(a_, major_, OpenFont);
    // Nine bytes are announced, twelve with padding, but only four follow.
    r.Put32(id).Put32(9).Put32(0x6f72);
    wiretest::ExpectError(a_.Do(r), BadLength, 0, major_);
    // The font exists, so only the ID can be refused: its low byte alone lacks the bits that place
    // it in this client's range.
    wiretest::ExpectError(OpenNamed(id & 0xff, "bare"), BadIDChoice, id & 0xff, major_);
    ExpectFontError(a_.Do(PexRequest(a_, major_, CloseFont).Put32(0)), 0, CloseFont);
    ExpectFontError(a_.Do(PexRequest(a_, major_, CloseFont).Put32(id)), id, CloseFont);
}

TEST_P(PexFontTest, QueriedInformation) {
    const std::uint32_t bare = a_.NewId(), blank = a_.NewId(), props = a_.NewId();
    ASSERT_FALSE(OpenNamed(bare, "bare"));
    ASSERT_FALSE(OpenNamed(blank, "blank"));
    ASSERT_FALSE(OpenNamed(props, "props"));
    wire::Answer q = Query(bare);
    ASSERT_TRUE(q.reply);
    // The 32-byte header and one block of 20 bytes, hence a reply length of five words. Each
    // property adds 8 bytes, so the two of "props" below make it nine.
    ASSERT_EQ(q.reply->Raw().size(), 52u);
    EXPECT_EQ(q.reply->ReplyLength(), 5u);
    EXPECT_EQ(q.reply->U32(8), 20u);
    for (std::size_t at = 12; at < 32; at++)
        EXPECT_EQ(q.reply->U8(at), 0) << "header byte " << at;
    EXPECT_EQ(q.reply->U32(32), 1u);
    EXPECT_EQ(q.reply->U32(36), 4u);
    EXPECT_EQ(q.reply->U32(40), 42u);
    EXPECT_EQ(q.reply->U8(44), 1); // every character from the first has strokes
    EXPECT_EQ(q.reply->U8(45), 1);
    EXPECT_EQ(q.reply->U32(48), 0u);
    // Characters without strokes are no glyphs.
    q = Query(blank);
    ASSERT_TRUE(q.reply);
    EXPECT_EQ(q.reply->U32(32), 0u);
    EXPECT_EQ(q.reply->U32(36), 0u);
    EXPECT_EQ(q.reply->U8(44), 0);
    q = Query(props);
    ASSERT_TRUE(q.reply);
    EXPECT_EQ(q.reply->ReplyLength(), 9u);
    EXPECT_EQ(q.reply->U32(48), 2u);
    EXPECT_NE(q.reply->U32(52), 0u);
    for (std::uint32_t f : {bare, blank, props})
        EXPECT_FALSE(a_.Do(PexRequest(a_, major_, CloseFont).Put32(f)));
}

TEST_P(PexFontTest, ListingByPattern) {
    auto all = [](const std::string&) { return true; };
    // Matching ignores case, and the names come back in lower case and in directory order, as
    // Expected builds them.
    EXPECT_EQ(Listed("*"), Expected(all));
    EXPECT_EQ(Listed("?"), Expected([](const std::string& n) { return n.size() == 1; }));
    EXPECT_EQ(Listed("*_M"), Expected([](const std::string& n) { return n == "roman_m"; }));
    EXPECT_EQ(Listed("*_M").size(), 2u);
    // The star may stand for nothing, but the text before and after it cannot share letters:
    // "roro" fits and "ro" does not.
    EXPECT_EQ(Listed("ro*ro"), std::vector<std::string>{"roro"});
    EXPECT_TRUE(Listed("*", 0).empty());
    EXPECT_EQ(Listed("*", 3).size(), 3u);
    // Above 32767, so a maximum taken as a signed 16-bit number would turn negative and list
    // nothing.
    EXPECT_EQ(Listed("*", 60000).size(), 9u);
    wire::Answer a = List(ListFonts, "*", 0);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Raw().size(), 32u);
    EXPECT_EQ(a.reply->U32(8), 0u);
}

TEST_P(PexFontTest, ListingWithInformationPairsNamesAndBlocks) {
    const bool upperFirst = std::find(listed.begin(), listed.end(), "ROMAN_M") <
                            std::find(listed.begin(), listed.end(), "roman_m");
    wire::Answer a = List(ListFontsWithInfo, "*", 100);
    ASSERT_TRUE(a.reply);
    std::size_t at = 0;
    // The offset behind the last name is where the count of information blocks stands. The blocks
    // follow it in the order of the names.
    const std::vector<std::string> names = Names(*a.reply, &at);
    ASSERT_EQ(names, Expected([](const std::string&) { return true; }));
    ASSERT_EQ(a.reply->U32(at), names.size());
    at += 4;
    for (const std::string& n : names) {
        // A block is laid out like the body of a QueryFont reply: the first code at 0 and the
        // number of properties at 16, which are bytes 32 and 48 there.
        const std::uint32_t props = a.reply->U32(at + 16);
        EXPECT_EQ(props, n == "props" ? 2u : 0u) << n;
        // Both roman_m entries name the first listed file.
        const std::uint32_t first = n == "roman_m" ? (upperFirst ? 3u : 2u)
                                    : n == "blank" ? 0u
                                                   : 1u;
        EXPECT_EQ(a.reply->U32(at), first) << n;
        // 20 bytes for the fixed part and 8 for each property, so the block of "props" takes 36. A
        // wrong step here would misread every later block.
        at += 20 + 8 * props;
    }
    EXPECT_EQ(a.reply->Raw().size(), (at + 3) & ~std::size_t{3});
}

TEST_P(PexFontTest, TextExtentsNeedATextFontObject) {
    const std::uint32_t font = a_.NewId();
    ASSERT_FALSE(OpenNamed(font, "bare"));
    // An open font's own ID, a window and zero are all refused alike, with the ID as the value.
    for (std::uint32_t id : {font, a_.Root(), 0u}) {
        PexRequest r(a_, major_, QueryTextExtents);
        r.PutFormat().Put16(1).Put16(0).Put32(id); // path Right, font index 1
        r.PutFloat(1).PutFloat(0).PutFloat(1).Put16(0).Put16(0).Put32(0);
        wire::Answer answer = a_.Ask(r);
        wiretest::ExpectError(answer.error, BadValue, id, major_);
    }
    EXPECT_FALSE(a_.Do(PexRequest(a_, major_, CloseFont).Put32(font)));
}

// Every client form: the request converted (strings walked before the
// procedure), the same answer.
TEST_P(PexFontTest, TextExtentsAnswerAlikeInEveryClientForm) {
    using pexforms::Form;
    // A connection has one byte order, set by the test's parameter, so only the two forms of that
    // order can be sent on it: IEEE floats first, VAX floats second.
    const std::array<Form, 2> forms = Order() == ByteOrder::LSBFirst
                                          ? std::array{Form::Server, Form::NativeVax}
                                          : std::array{Form::SwappedIeee, Form::SwappedVax};
    auto send = [this](const pexforms::Message& m, Form f) {
        return a_.Ask(pexwire::RequestOf(a_, m.In(f))).error;
    };
    // The root window stands where a font table belongs. Strings that can be walked to their end
    // therefore give BadValue with the root's ID, and strings that cannot give BadLength, so the
    // error shows how far the request came.
    const std::string head = "V h0 h1 X w" + std::to_string(a_.Root()) + " f1 F f10 h3 h2 ";
    for (Form f : forms) {
        SCOPED_TRACE(pexforms::Name(f));
        auto request = [this, &head](const std::string& rest) {
            return pexforms::Message::Request(major_, QueryTextExtents).Fields(head + rest);
        };
        // Two strings, the second of two fragments of one- and two-byte codes.
        wiretest::ExpectError(
            send(request("w2 w0 w2 h1 b0 b0 X h3 b65 b66 b67 b0 h1 b1 b0 X h1 H X"), f), BadValue,
            a_.Root(), major_);
        // A second string the request does not hold; codes past its end;
        // a code width of no size.
        wiretest::ExpectError(send(request("w2 w0"), f), BadLength, 0, major_);
        // Nine two-byte codes are announced and two sent.
        wiretest::ExpectError(send(request("w1 w1 h1 b1 b0 X h9 H H"), f), BadLength, 0, major_);
        wiretest::ExpectError(send(request("w1 w1 h1 b3 b0 X h1 W"), f), BadLength, 0, major_);
    }
}

// Through a text-font table, in every client form: its floats come in and
// go out in the client's format.
TEST_P(PexFontTest, TextExtentsThroughATextFontTable) {
    using pexforms::Form;
    using pexforms::Message;
    const std::array<Form, 2> forms = Order() == ByteOrder::LSBFirst
                                          ? std::array{Form::Server, Form::NativeVax}
                                          : std::array{Form::SwappedIeee, Form::SwappedVax};
    auto send = [this](const Message& m, Form f) {
        return a_.Ask(pexwire::RequestOf(a_, m.In(f)));
    };
    // Requests without a reply: their error, if any.
    auto run = [this, &forms](const Message& m) {
        // The tables are set up once for all forms, so these requests go out in the first form
        // only, the IEEE one.
        return a_.Do(pexwire::RequestOf(a_, m.In(forms[0])));
    };
    const std::uint32_t font = a_.NewId(), table = a_.NewId(), colours = a_.NewId();
    ASSERT_FALSE(OpenNamed(font, "bare"));
    const std::string root = std::to_string(a_.Root());
    for (const auto& [lut, type] : {std::pair{table, 7}, std::pair{colours, 8}})
        ASSERT_FALSE(run(Message::Request(major_, 4).Fields(
            "w" + root + " w" + std::to_string(lut) + " h" + std::to_string(type) + " X")));
    // Entry 3: the font twice.
    const std::string f = std::to_string(font);
    // One entry starting at index 3 and holding two fonts, so character sets 1 and 2 of the
    // strings below both exist. The requests name the same index 3.
    const auto setError =
        run(Message::Request(major_, 12)
                .Fields("V X w" + std::to_string(table) + " h3 h1 w2 w" + f + " w" + f));
    ASSERT_FALSE(setError) << "error " << int(setError->ErrorCode()) << " value "
                           << setError->BadValue();
    // "bare": codes 1 to 4 of width 60, top 100, bottom -25.
    struct Case {
        const char* what;
        std::uint16_t path, vertical, horizontal;
        std::string strings;
        std::uint32_t count;
        float want[6];
    };
    // One fragment in character set 1 with two one-byte codes, 1 and 2, and two bytes of padding.
    // The count of strings is put in front separately.
    const std::string two = "w1 h1 b0 b0 X h2 b1 b2 b0 b0";
    // Height 10 against a top of 100 scales by 0.1: each character is 6 wide, and the spacing of
    // 0.5 adds 5 between them, so 6 + 5 + 6 = 17, from -2.5 up to 10. Centring moves that left by
    // 8.5, half alignment down by 5. The first case has a string without fragments and one whose
    // fragment has no characters; both measure zero.
    const Case cases[] = {
        {"empty", 0, 0, 0, "w0 w1 h2 b0 b0 X h0", 2, {0, 0, 0, 0, 0, 0}},
        {"right", 0, 0, 0, two, 1, {0, -2.5f, 17, 10, 17, 0}},
        {"left", 1, 0, 0, two, 1, {-17, -2.5f, 0, 10, -17, 0}},
        {"half centre", 0, 3, 2, two, 1, {-8.5f, -7.5f, 8.5f, 5, 8.5f, 0}},
    };
    for (Form form : forms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " from a " + pexforms::Name(form) + " client");
            Message m =
                Message::Request(major_, QueryTextExtents)
                    .Fields("V h" + std::to_string(c.path) + " h3 X w" + std::to_string(table))
                    .Float(1)
                    .Float(0.5f)
                    .Float(10)
                    .Fields("h" + std::to_string(c.vertical) + " h" + std::to_string(c.horizontal) +
                            " w" + std::to_string(c.count) + " " + c.strings);
            wire::Answer a = send(m, form);
            ASSERT_TRUE(a.reply);
            // Six floats of one word each per string, so the second string's values start at 32 +
            // 24 = 56.
            ASSERT_EQ(a.reply->ReplyLength(), 6 * c.count);
            const FloatFormat format = pexforms::Vax(form) ? FloatFormat::Vax : FloatFormat::Ieee;
            for (std::uint32_t s = 0; s < c.count; s++)
                for (int k = 0; k < 6; k++)
                    EXPECT_EQ(pexwire::ReplyFloat(*a.reply, 32 + 24 * s + 4 * k, format), c.want[k])
                        << "string " << s << " value " << k;
        }
        // A table of another type, and another kind of resource.
        const std::string rest = " f1 f1 f10 h0 h0 w1 " + two;
        // A table of the wrong type is a different error from an ID that is no table: 8 is the
        // core BadMatch, and the font's own ID below gives BadValue.
        wiretest::ExpectError(send(Message::Request(major_, QueryTextExtents)
                                       .Fields("V h0 h1 X w" + std::to_string(colours) + rest),
                                   form)
                                  .error,
                              8, colours, major_);
        wiretest::ExpectError(
            send(Message::Request(major_, QueryTextExtents).Fields("V h0 h1 X w" + f + rest), form)
                .error,
            BadValue, font, major_);
    }
    // The table holds the font closed by its client: still measured.
    EXPECT_FALSE(a_.Do(PexRequest(a_, major_, CloseFont).Put32(font)));
    // The client's ID is gone, while the entry in the table must keep the font itself alive.
    ExpectFontError(Query(font).error, font, QueryFont);
    Message again =
        Message::Request(major_, QueryTextExtents)
            .Fields("V h0 h3 X w" + std::to_string(table) + " f1 f1 f10 h0 h0 w1 " + two);
    wire::Answer a = send(again, forms[0]);
    ASSERT_TRUE(a.reply);
    // Byte 40 is the third value, the right edge. The spacing is now 1 instead of 0.5, so 6 + 10 +
    // 6 = 22.
    EXPECT_EQ(pexwire::ReplyFloat(*a.reply, 40, FloatFormat::Ieee), 22.0f);
    // Letting the entry go releases it.
    ASSERT_FALSE(run(Message::Request(major_, 13).Fields("w" + std::to_string(table) + " h3 h1")));
    for (std::uint32_t lut : {table, colours})
        ASSERT_FALSE(run(Message::Request(major_, 6).Fields("w" + std::to_string(lut))));
}

// Both orders belong to one instantiated suite, so SetUpTestSuite runs once for the two and they
// use the same font directory.
INSTANTIATE_TEST_SUITE_P(ByteOrders, PexFontTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
