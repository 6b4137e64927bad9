// The font requests through the dispatcher: the default font is the
// server's, names and their lengths, fonts opened twice, and the objects a
// text-extents query may name; without the default font no extension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/extension.h"
#include "core/property/atom.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "pex/device/ddlut.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/fonts/phont.h"
#include "pex/fonts/textextents.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexreply.h"
#include "phont_writer.h"
#include "unit/pex/pexfixture.h"

namespace fs = std::filesystem;

namespace {

// Sends OpenFont, CloseFont and QueryTextExtents as raw requests through Dispatch and checks the
// result, the client's error value and what is left of the font. The default font comes from a
// temporary directory, which has to be filled before the extension starts. Font looks a handle up
// by ID, so the tests can tell an ID that is gone from font data that a reference still keeps
// alive. The last test uses no fixture and builds the client table by hand.
constexpr CARD8 OpenFont = 88, CloseFont = 89, QueryFont = 90, QueryTextExtents = 93;

// Three glyph slots, of which only code 2 gets a stroke, from (0,0) to (50,100). The tests below
// rely on its width of 50 and on that end point.
phont::Font Small(const std::string& name) {
    phont::Font f;
    f.name = name;
    f.glyphs.resize(3);
    f.glyphs[2] = phont::Stroked(50, {{{0, 0}, {50, 100}}});
    return f;
}

// Points PEX_FONTPATH at a fresh directory for as long as the object lives, so it must outlive
// each font lookup that should find its files.
class FontDirectory {
  public:
    FontDirectory() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/xcorvane-pexfont-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
        setenv("PEX_FONTPATH", path.c_str(), 1);
        PexForgetFontDirectory();
    }
    ~FontDirectory() {
        std::error_code ignored;
        // With the error code a failed removal is ignored instead of throwing out of the
        // destructor.
        fs::remove_all(path, ignored);
        unsetenv("PEX_FONTPATH");
        PexForgetFontDirectory();
    }
    void Write(const std::string& file, const phont::Font& f) const {
        const std::vector<std::uint8_t> b = phont::Write(f);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a font request reads it.
        std::ofstream(path + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::string path;
};

class PexFontRequestTest : public PexFixture {
  protected:
    void SetUp() override {
        // The steps are spelled out here because both font files must exist before StartPex opens
        // the default font.
        CoreFixture::SetUp();
        InitAtoms();
        fonts_.Write("roman_m.phont", Small("default"));
        fonts_.Write("Other.phont", Small("other"));
        StartPex();
        client_ = NewClient(1);
    }
    // Runs a request of minor opcode minor with body (after the 4-byte
    // header), in the server's order.
    int Run(CARD8 minor, const std::vector<CARD8>& body) {
        buffer_.assign(4, 0);
        buffer_.insert(buffer_.end(), body.begin(), body.end());
        // The length field counts 4-byte units, header included. Opening "other" gives 4 + 8 + 5 =
        // 17 bytes, padded to 20, so the field holds 5.
        buffer_.resize((buffer_.size() + 3) & ~std::size_t{3}, 0);
        buffer_[0] = static_cast<CARD8>(PexReqCode);
        buffer_[1] = minor;
        StoreAt<CARD16>(&buffer_[2], static_cast<CARD16>(buffer_.size() / 4));
        return Dispatch(client_, buffer_);
    }
    static void Put32(std::vector<CARD8>& b, CARD32 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    // Leaving declared at ~0u sends the true length. Another value makes the length field disagree
    // with the bytes: "other" has 8 bytes of room after padding, so a declared 9 is the first
    // length that runs past the request.
    int Open(XID id, const std::string& name, CARD32 declared = ~0u) {
        std::vector<CARD8> body;
        Put32(body, id);
        Put32(body, declared == ~0u ? static_cast<CARD32>(name.size()) : declared);
        body.insert(body.end(), name.begin(), name.end());
        return Run(OpenFont, body);
    }
    int Close(XID id) {
        std::vector<CARD8> body;
        Put32(body, id);
        return Run(CloseFont, body);
    }
    int Extents(XID id) {
        // The ID sits at body offset 8 and floats at 12, 16 and 20, the middle one left 0. The
        // string count at 28 stays 0 too, so no string data has to follow.
        std::vector<CARD8> body(32, 0);
        std::memcpy(&body[8], &id, 4);
        const float one = 1;
        std::memcpy(&body[12], &one, 4);
        std::memcpy(&body[20], &one, 4);
        body[0] = 1; // IEEE floats
        return Run(QueryTextExtents, body);
    }
    XID Id(int n) const { return client_->idBase + static_cast<XID>(n); }
    PexFontHandle* Font(XID id) const {
        return static_cast<PexFontHandle*>(LookupIDByType(id, PEXFontType));
    }
    int FontError() const { return PexErrorBase + PEXFontError; }

    FontDirectory fonts_;
    Client* client_ = nullptr;
    std::vector<CARD8> buffer_;
};

TEST_F(PexFontRequestTest, TheDefaultFontIsTheServersAndNoClientClosesIt) {
    ASSERT_NE(defaultPEXFont, nullptr);
    EXPECT_STREQ(defaultPEXFont->font->name, "default");
    const XID id = defaultPEXFont->id;
    // The default font's ID can be looked up like another font's, yet closing it is refused with
    // the error an unknown ID gets.
    EXPECT_EQ(Close(id), FontError());
    EXPECT_EQ(client_->errorValue, id);
    EXPECT_EQ(Font(id), defaultPEXFont);
    EXPECT_STREQ(defaultPEXFont->font->name, "default");
    // The reset in TearDown releases it, once.
}

TEST_F(PexFontRequestTest, OpeningNamesAndTheirLengths) {
    EXPECT_EQ(Open(Id(1), "OTHER"), Success);
    EXPECT_EQ(Open(Id(2), "other"), Success);
    ASSERT_TRUE(Font(Id(1)) && Font(Id(2)));
    // Each open loads its own copy, even from the same file, which is why closing the first ID
    // further down leaves the second font's name readable.
    EXPECT_NE(Font(Id(1))->font, Font(Id(2))->font);
    EXPECT_STREQ(Font(Id(2))->font->name, "other");
    EXPECT_EQ(Open(Id(3), "missing"), FontError());
    // A name that is not found reports 0, while an ID already in use is reported as the error
    // value.
    EXPECT_EQ(client_->errorValue, 0u);
    // An ID in use, or of another client.
    EXPECT_EQ(Open(Id(1), "other"), BadIDChoice);
    EXPECT_EQ(client_->errorValue, Id(1));
    EXPECT_EQ(Open(Id(1) + (1u << CLIENTOFFSET), "other"), BadIDChoice);
    // 259 bytes are a name (of no file), 260 are too long.
    EXPECT_EQ(Open(Id(4), std::string(259, 'n')), FontError());
    EXPECT_EQ(Open(Id(4), std::string(260, 'n')), BadLength);
    EXPECT_EQ(client_->errorValue, 0u);
    // A name longer than the request.
    EXPECT_EQ(Open(Id(4), "other", 9), BadLength);
    // None of the refused opens of this ID left a resource behind.
    EXPECT_EQ(Font(Id(4)), nullptr);
    EXPECT_EQ(Close(Id(1)), Success);
    EXPECT_EQ(Font(Id(1)), nullptr);
    EXPECT_STREQ(Font(Id(2))->font->name, "other");
    EXPECT_EQ(Close(0), FontError());
    EXPECT_EQ(client_->errorValue, 0u);
    EXPECT_EQ(Close(Id(1)), FontError());
    EXPECT_EQ(client_->errorValue, Id(1));
}

TEST_F(PexFontRequestTest, AClosedFontStaysWhileAnEntryHoldsIt) {
    ASSERT_EQ(Open(Id(1), "other"), Success);
    PexFontHandle* h = Font(Id(1));
    // An argument of 0 takes a reference, as a table entry would; 1 gives it back.
    UpdateFontRefs(h, 0);
    EXPECT_EQ(Close(Id(1)), Success);
    EXPECT_EQ(Font(Id(1)), nullptr);
    // The ID is already gone, so the font is reached through the saved pointer. It is marked
    // freed, but its strokes stay readable until the reference is dropped.
    EXPECT_EQ(h->font->freed, 1u);
    EXPECT_EQ(h->font->chars[2]->strokes.ddList[0].pts[1].x, 50.0f);
    UpdateFontRefs(h, 1);
}

TEST_F(PexFontRequestTest, TextExtentsNameATableAWorkstationOrARenderer) {
    EXPECT_EQ(Extents(Id(7)), BadValue);
    EXPECT_EQ(client_->errorValue, Id(7));
    ASSERT_EQ(Open(Id(1), "other"), Success);
    // A font's own ID is refused just like the unknown ID above, with the ID as error value.
    EXPECT_EQ(Extents(Id(1)), BadValue);
    EXPECT_EQ(client_->errorValue, Id(1));
}

// A table entry holding a closed font and the default one: both stay
// through the reset and go with the table, once each.
TEST_F(PexFontRequestTest, TableEntriesHoldFontsThroughCloseAndReset) {
    Screen screen{};
    screen.rootDepth = 24;
    Drawable drawable{};
    drawable.pScreen = &screen;
    drawable.depth = 24;
    auto* table = static_cast<pexdd::ddLUTResource*>(Xalloc(sizeof(pexdd::ddLUTResource)));
    *table = pexdd::ddLUTResource{0x1000, pexdd::PEXTextFontLUT, nullptr};
    ASSERT_EQ(pexdd::CreateLUT(&drawable, table), Success);
    ASSERT_EQ(Open(Id(1), "other"), Success);
    PexFontHandle* font = Font(Id(1));
    PexFontHandle* const fonts[] = {font};
    std::vector<CARD8> entry;
    // The entry is a font count of 1 followed by the font's ID; the matching handles are passed
    // separately.
    Put32(entry, 1);
    Put32(entry, Id(1));
    ASSERT_EQ(pexdd::SetLUTEntries(table, 1, 1, entry.data(), entry.size(), fonts, 1), Success);
    EXPECT_EQ(Close(Id(1)), Success);
    ASSERT_EQ(font->font->freed, 1u);
    // Still measured: code 2 is 50 wide.
    std::vector<CARD8> strings;
    Put32(strings, 1);
    // Eight header bytes, with the character count 1 at bytes 6 and 7, then character code 2 and
    // three bytes of padding. The 1 put before it is the number of such encodings in the string.
    const CARD8 fragment[12] = {1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0};
    strings.insert(strings.end(), fragment, fragment + 12);
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(QueryPEXTextExtents(table, PexExtentsOfLut, 1, PEXPathRight, 1, 0, 100, {0, 0}, 1,
                                  strings.data(), pPEXBuffer),
              Success);
    float extent[6];
    std::memcpy(extent, pPEXBuffer->pHead, sizeof extent);
    EXPECT_EQ(extent[2], 50.0f);
    // Another type of table is no text-font table.
    auto* colours = static_cast<pexdd::ddLUTResource*>(Xalloc(sizeof(pexdd::ddLUTResource)));
    *colours = pexdd::ddLUTResource{0x1001, pexdd::PEXColourLUT, nullptr};
    ASSERT_EQ(pexdd::CreateLUT(&drawable, colours), Success);
    EXPECT_EQ(QueryPEXTextExtents(colours, PexExtentsOfLut, 1, PEXPathRight, 1, 0, 100, {0, 0}, 1,
                                  strings.data(), pPEXBuffer),
              BadMatch);
    FreeLUT(colours, 0);
    // The reset while the table still holds the default font.
    PexFontHandle* dflt = defaultPEXFont;
    // The handle is saved first because closing down clears defaultPEXFont, while the table's
    // reference keeps the font itself readable.
    CloseDownExtensions();
    EXPECT_EQ(defaultPEXFont, nullptr);
    EXPECT_EQ(dflt->font->freed, 1u);
    EXPECT_STREQ(dflt->font->name, "default");
    // Drops the table's references, so neither font may be read after this.
    FreeLUT(table, 0);
    PexExtensionInit(); // for the fixture's own reset
}

TEST(PexFontInitTest, WithoutTheDefaultFontTheExtensionStaysAway) {
    FontDirectory empty;
    empty.Write("roman.phont", Small("not it"));
    std::memset(clients, 0, sizeof clients);
    Client server{};
    server.closeDownMode = RetainPermanent;
    serverClient = &server;
    clients[0] = &server;
    currentMaxClients = 1;
    ASSERT_TRUE(InitClientResources(&server));
    testing::internal::CaptureStderr();
    PexExtensionInit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PEXExtensionInit: Couldn't open default PEX font file  Roman_M\n");
    EXPECT_EQ(NumExtensions, 0);
    EXPECT_EQ(defaultPEXFont, nullptr);
    // Resources go while the client table still names their owner. The pointers are cleared
    // afterwards because server is a local that ends with the test.
    FreeAllResources();
    clients[0] = nullptr;
    serverClient = nullptr;
    currentMaxClients = 0;
}

} // namespace
