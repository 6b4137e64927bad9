// Keymap source writers and the keymap text for component names, against
// small golden files of our own keyboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbtext.h"

namespace {

// Interns the string and creates the atom when it does not exist yet. The length goes along
// separately, so the terminator is not part of the name.
Atom A(const char* s) {
    return MakeAtom(s, std::strlen(s), TRUE);
}

// A file that cannot be opened raises no error here: the stream yields nothing and the result is
// an empty string. The comparison in the calling test then fails and shows the whole text the
// writer produced.
std::string Golden(const char* name) {
    std::string path = std::string(XC_SOURCE_DIR) + "/tests/unit/xkb/golden/" + name;
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Collects what a writer puts on its stream.
class Capture {
  public:
    // The stream keeps the addresses of buf_ and len_ and updates both on each flush or close. A
    // Capture therefore has to stay where it was built; a copy would share the stream and the
    // buffer.
    Capture() : file_(open_memstream(&buf_, &len_)) {}
    ~Capture() {
        // Closing comes before freeing, because fclose may still write to the buffer or move it.
        // The memory belongs to the caller of open_memstream, so closing the stream does not
        // release it.
        if (file_) fclose(file_);
        std::free(buf_);
    }
    FILE* file() { return file_; }
    std::string Text() {
        // Until a flush, buf_ and len_ may lag behind what was written. The stream stays open, so
        // a test can go on writing and call Text again.
        fflush(file_);
        return std::string(buf_, len_);
    }

  private:
    char* buf_ = nullptr;
    size_t len_ = 0;
    // Declared after buf_ and len_ on purpose: members are initialized in declaration order, and
    // their null and zero initializers would otherwise overwrite what open_memstream has stored
    // there.
    FILE* file_;
};

// The copy comes from Xalloc, not from strdup, so that it can be released with Xfree, as
// KeymapForNamesTest::Run does.
char* strdupX(const char* s) {
    char* p = static_cast<char*>(Xalloc(std::strlen(s) + 1));
    std::strcpy(p, s);
    return p;
}

// A key name is a field of four bytes, padded with zeros and without a terminator when all four
// are used: "ESC" is stored with one zero byte, "AE01" with none. Clearing first keeps the tail of
// a longer earlier name from surviving.
void SetName(XkbKeyboard* xkb, int key, const char* name) {
    std::memset(xkb->names->keys[key].name, 0, 4);
    std::memcpy(xkb->names->keys[key].name, name, strnlen(name, 4));
}

// Keys 9-14 of a tiny keyboard: escape, a digit, a letter, a shift,
// a two-group letter and a lock key; an alias <LSHF> for <LFSH>.
class WriterTest : public ::testing::Test {
  protected:
    static constexpr CARD8 Shift = 1, Lock = 2;

    void SetUp() override {
        // Has to run before the first call of A(), which needs the atom table.
        InitAtoms();
        xkb = SrvXkbAllocKeyboard();
        ASSERT_NE(xkb, nullptr);
        // The range is wider than the keys given symbols below. Key 8 stays without groups for the
        // GroupAndLevel test, and key 15 stays free for the test that gives two keys the same
        // name.
        xkb->minKeyCode = 8;
        xkb->maxKeyCode = 15;
        ASSERT_EQ(SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, XkbNumRequiredTypes), Success);
        ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(xkb, 0xf, -1), Success);
        ASSERT_EQ(SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0), Success);
        ASSERT_EQ(SrvXkbAllocControls(xkb, ~0u), Success);
        ASSERT_EQ(SrvXkbAllocIndicatorMaps(xkb), Success);
        ASSERT_EQ(SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, 4), Success);
        // Room for a single key alias, which is filled below. KeyLookupTakesOneAliasStep allocates
        // again to get a second.
        ASSERT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 1), Success);
        // Listed in the order of the type indexes, so that types[XkbTwoLevelIndex] is the one
        // called TWO_LEVEL. The names must follow the creation of the canonical types above, which
        // fills the entries.
        const char* typeNames[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD"};
        for (int i = 0; i < 4; i++)
            cm()->types[i].name = A(typeNames[i]);
        XkbNames* n = xkb->names;
        n->keycodes = A("tiny");
        n->types = A("basic");
        n->compat = A("basic");
        n->symbols = A("tiny(us)");
        n->vmods[0] = A("NumLock");
        // Binds virtual modifier 0, named NumLock just above, to the real modifier bit 0x10.
        xkb->serverMap->vmods[0] = 0x10;
        n->indicators[0] = A("Caps Lock");
        xkb->indicators->physIndicators = 1;
        xkb->indicators->maps[0].whichMods = 0x04;
        xkb->indicators->maps[0].mods = {Lock, Lock, 0};
        n->groups[0] = A("English");
        SetName(xkb, 9, "ESC");
        SetName(xkb, 10, "AE01");
        SetName(xkb, 11, "AC01");
        SetName(xkb, 12, "LFSH");
        SetName(xkb, 13, "AC02");
        SetName(xkb, 14, "CAPS");
        // Alias fields have the same unterminated four-byte form as key names, hence memcpy.
        // aliasName is the extra name, and realName the one that a key carries, here key 12.
        std::memcpy(n->keyAliases[0].aliasName, "LSHF", 4);
        std::memcpy(n->keyAliases[0].realName, "LFSH", 4);
        n->numKeyAliases = 1;
        // Each list gives the symbols level by level, one group after the other. Key 13 has two
        // groups of two levels, so its first pair belongs to group 1 and its second pair to group
        // 2.
        SetKey(9, XkbOneLevelIndex, {0xff1b});
        SetKey(10, XkbTwoLevelIndex, {0x31, 0x21});
        SetKey(11, XkbAlphabeticIndex, {0x61, 0x41});
        SetKey(12, XkbOneLevelIndex, {0xffe1});
        SetKey(13, XkbAlphabeticIndex, {0x73, 0x53, 0x6c2, 0x6e2}, 2);
        SetKey(14, XkbOneLevelIndex, {0xffe5});
        cm()->modMap[12] = Shift;
        cm()->modMap[14] = Lock;
        xkb->serverMap->behaviors[14] = {XkbKB_Lock, 0};
        // The increment claims the next of the four entries allocated above. The entry is cleared
        // before it is filled, so fields not mentioned below are zero.
        XkbSymInterpret& si = xkb->compatMap->symInterpret[xkb->compatMap->numSI++];
        si = XkbSymInterpret{};
        si.sym = 0xffe1;
        si.match = 0x80 | 4;
        si.mods = Shift;
        si.virtualMod = 0xff;
        si.action.mods = {XkbSA_SetMods, 0x05, 0, 0, 0, 0, 0, 0};
        // Unlike the entry before it, this one leaves sym at zero, which is NoSymbol, so it is not
        // tied to one particular symbol.
        XkbSymInterpret& any = xkb->compatMap->symInterpret[xkb->compatMap->numSI++];
        any = XkbSymInterpret{};
        any.match = 1;
        any.mods = 0xff;
        any.virtualMod = 0;
        any.flags = 0x01;
        any.action.group = {XkbSA_LockGroup, 0x04, 1, {}};
        xkb->compatMap->groups[1] = {0x80, 0x80, 0};
        // Type and defined start at zero. The section writers are called directly and get the
        // keyboard through this record; tests that go through XkbWriteXKBFile set the type first.
        finfo = XkbFileInfo{0, 0, xkb};
    }
    void TearDown() override { SrvXkbFreeKeyboard(xkb, 0, TRUE); }

    // Gives the key its type and group count, then stores the symbols. The list may hold at most
    // groups times the levels of the type: two groups of ALPHABETIC leave room for 2 * 2 = 4
    // symbols.
    void SetKey(int key, int type, std::vector<KeySym> syms, int groups = 1) {
        // All four group slots get the same type; the groups argument decides how many of them are
        // in use.
        int types[4] = {type, type, type, type};
        ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, key, groups, XkbAllGroupsMask, types, nullptr),
                  Success);
        // Fetched after the change of types, since a key that needs more room can have its symbols
        // moved, and an earlier pointer would then be stale.
        KeySym* area = XkbKeySymsPtr(xkb, key);
        for (size_t i = 0; i < syms.size(); i++)
            area[i] = syms[i];
    }
    XkbClientMap* cm() const { return xkb->clientMap; }

    using Writer = Bool (*)(FILE*, XkbFileInfo*, Bool, Bool, XkbAddOnProc, void*);
    // Runs one section writer as a top-level section without an add-on procedure. A wrong result
    // is recorded without stopping, and the text is returned either way, so callers that expect
    // failure can also check that nothing was written.
    std::string Write(Writer w, Bool showImplicit = FALSE, bool expectOk = true) {
        Capture c;
        EXPECT_EQ(w(c.file(), &finfo, TRUE, showImplicit, nullptr, nullptr), expectOk);
        return c.Text();
    }

    XkbKeyboard* xkb = nullptr;
    XkbFileInfo finfo{};
};

TEST_F(WriterTest, SectionsMatchGoldenFiles) {
    struct Case {
        Writer writer;
        const char* golden;
    } cases[] = {
        {XkbWriteXKBKeycodes, "keycodes.xkb"},
        {XkbWriteXKBKeyTypes, "types.xkb"},
        {XkbWriteXKBCompatMap, "compat.xkb"},
        {XkbWriteXKBSymbols, "symbols.xkb"},
    };
    // Whole sections are compared byte for byte, so a change in spacing or order shows up as well.
    // The file name is added to the message because the loop covers four writers.
    for (const Case& c : cases) {
        std::string got = Write(c.writer);
        EXPECT_EQ(got, Golden(c.golden)) << c.golden;
    }
}

TEST_F(WriterTest, MissingComponentsFailBeforeWriting) {
    // One fewer than the four required types, although the type array itself is still there: the
    // writer goes by the count.
    cm()->numTypes = 3;
    EXPECT_EQ(Write(XkbWriteXKBKeyTypes, FALSE, false), "");
    EXPECT_EQ(_XkbErrCode, 3u);
    EXPECT_STREQ(_XkbErrMessages[_XkbErrCode], "required key types not present");
    // This fixture allocates no geometry; GeometryWriterTest adds one.
    EXPECT_EQ(Write(XkbWriteXKBGeometry, FALSE, false), "");
    EXPECT_EQ(_XkbErrCode, 9u);
    // Indicators are a component without a file type of their own, so the dispatcher refuses them
    // and reports the component in _XkbErrLocation.
    finfo.type = XkmIndicatorsIndex;
    Capture c;
    EXPECT_FALSE(XkbWriteXKBFile(c.file(), &finfo, FALSE, nullptr, nullptr));
    EXPECT_EQ(_XkbErrCode, 26u);
    EXPECT_STREQ(_XkbErrLocation, "Indicators");
    EXPECT_EQ(c.Text(), "");
    // The type is still the refused one, yet the code is 15 and no longer 26: the missing stream
    // is noticed before the type is looked at.
    EXPECT_FALSE(XkbWriteXKBFile(nullptr, &finfo, FALSE, nullptr, nullptr));
    EXPECT_EQ(_XkbErrCode, 15u);
}

TEST_F(WriterTest, AliasedKeyIsAlternateAndSkippedInSymbols) {
    // A second key of the same name looks up to the first.
    SetName(xkb, 15, "LFSH");
    // The second key gets symbols of its own, so its absence from the symbols section below comes
    // from its name and not from being empty. That section has to equal the golden text made
    // without key 15.
    SetKey(15, XkbTwoLevelIndex, {0xffe2, 0xffe3});
    std::string keycodes = Write(XkbWriteXKBKeycodes);
    EXPECT_NE(keycodes.find("    alternate <LFSH> = 15;\n"), std::string::npos) << keycodes;
    EXPECT_EQ(Write(XkbWriteXKBSymbols), Golden("symbols.xkb"));
}

TEST_F(WriterTest, FileTypeChoosesTheWriter) {
    finfo.type = XkmKeyNamesIndex;
    Capture c;
    EXPECT_TRUE(XkbWriteXKBFile(c.file(), &finfo, FALSE, nullptr, nullptr));
    EXPECT_EQ(c.Text(), Golden("keycodes.xkb"));
    // Starts at a value the function would not report, so that a result left unwritten is noticed.
    int missing = -1;
    EXPECT_TRUE(XkbDetermineFileType(&finfo, 2, &missing));
    // The earlier type is replaced by the one that fits the components present. Those in the
    // missing mask do not make the call fail.
    EXPECT_EQ(finfo.type, XkmKeymapFile);
    EXPECT_EQ(missing, 0x20 | 0x40);
}

// Names go into the keymap text between double quotes. A raw quote in a name would end the string
// early and turn the rest into keymap source, so quotes and backslashes are written as octal
// escapes.
TEST_F(WriterTest, QuotedNamesCannotEndTheirString) {
    cm()->types[0].name = A("ONE\" }; evil");
    xkb->names->indicators[0] = A("Caps\\\"");
    std::string types = Write(XkbWriteXKBKeyTypes), compat = Write(XkbWriteXKBCompatMap);
    // Just the quote changes, to \042; the brace and semicolon after it are harmless inside the
    // string and stay. In the indicator name the backslash becomes \0134 and the quote \042, each
    // escaped once.
    EXPECT_NE(types.find("    type \"ONE\\042 }; evil\" {\n"), std::string::npos) << types;
    EXPECT_NE(compat.find("    indicator \"Caps\\0134\\042\" {\n"), std::string::npos) << compat;
}

// A geometry of two shapes, a section whose rows hold six keys and a
// second colour, an overlay of five keys over two rows, and doodads.
class GeometryWriterTest : public WriterTest {
  protected:
    void SetUp() override {
        // The base fixture comes first, because the geometry hangs on its keyboard and its names
        // need the atom table.
        WriterTest::SetUp();
        // The counts match what is added to the geometry itself: one property, two colours, two
        // shapes, one section, one doodad and one alias. The text doodad is counted with its
        // section instead.
        XkbGeometrySizes sizes{XkbGeomAllMask, 1, 2, 2, 1, 1, 1};
        ASSERT_EQ(SrvXkbAllocGeometry(xkb, &sizes), Success);
        XkbGeometry* g = xkb->geometry;
        g->name = A("tiny");
        g->widthMM = 2905;
        g->heightMM = 1150;
        SrvXkbAddGeomKeyAlias(g, "LSHF", "LFSH");
        // The last argument is the index of the colour. Keys and doodads refer to it by number, so
        // a colorIndex of 1 below means black.
        g->baseColor = SrvXkbAddGeomColor(g, "white", 0);
        g->labelColor = SrvXkbAddGeomColor(g, "black", 1);
        SrvXkbAddGeomProperty(g, "alpha", "x\ty");
        XkbGeomShape* norm = SrvXkbAddGeomShape(g, A("NORM"), 1);
        // The argument reserves room for points; numPoints is set by hand to say how many are
        // filled in. Two points stand for opposite corners of a rectangle.
        XkbGeomOutline* o = SrvXkbAddGeomOutline(norm, 2);
        o->numPoints = 2;
        o->points[0] = {0, 0};
        o->points[1] = {180, 185};
        o->cornerRadius = 10;
        XkbGeomShape* big = SrvXkbAddGeomShape(g, A("BIG"), 2);
        // Both outlines have five points, the second shifted by 5 in x: its point 3 is (3 * 10 +
        // 5, -15) = (35, -15). One has no corner radius and the other has one, so the writer meets
        // both cases.
        for (int i = 0; i < 2; i++) {
            XkbGeomOutline* ol = SrvXkbAddGeomOutline(big, 5);
            ol->numPoints = 5;
            for (int p = 0; p < 5; p++)
                ol->points[p] = {static_cast<INT16>(p * 10 + i * 5), static_cast<INT16>(-p * 5)};
            ol->cornerRadius = i == 0 ? 0 : 15;
        }
        // These point into the shape's own outline array, so they are taken after both outlines
        // exist; growing the array later would leave them dangling.
        big->primary = &big->outlines[0];
        big->approx = &big->outlines[1];
        XkbGeomSection* s = SrvXkbAddGeomSection(g, A("Alpha"), 2, 1, 1);
        s->top = 225;
        s->left = 25;
        s->width = 1955;
        s->height = 1000;
        s->priority = 7;
        // The second row names two keys and leaves the other entries null, which is why counts
        // limits the inner loop.
        const char* names[2][4] = {{"ESC", "AE01", "AC01", "LFSH"}, {"AC02", "CAPS"}};
        int counts[2] = {4, 2};
        for (int r = 0; r < 2; r++) {
            XkbGeomRow* row = SrvXkbAddGeomRow(s, 4);
            row->top = static_cast<INT16>(r * 190);
            row->left = 5;
            row->vertical = r == 1;
            for (int k = 0; k < counts[r]; k++) {
                XkbGeomKey* key = SrvXkbAddGeomKey(row);
                // For a four-byte field strncpy does what is needed: it pads short names with
                // zeros and leaves full ones unterminated.
                std::strncpy(key->name, names[r][k], 4);
                // Shape, colour and gap differ from zero on just a few keys: LFSH has the second
                // shape, AC01 the second colour, and the second key of each row a gap. The writer
                // thus has to handle keys with and without each property.
                key->shapeIndex = (r == 0 && k == 3) ? 1 : 0;
                key->colorIndex = (r == 0 && k == 2) ? 1 : 0;
                key->gap = k == 1 ? 5 : 0;
            }
        }
        XkbGeomOverlay* ov = SrvXkbAddGeomOverlay(s, A("Pad"), 2);
        const char* under[2][3] = {{"ESC", "AE01", "AC01"}, {"AC02", "CAPS"}};
        for (int r = 0; r < 2; r++) {
            // Overlay row r lies over section row r, and the keys named in under[r] are taken from
            // that same section row.
            XkbGeomOverlayRow* row = SrvXkbAddGeomOverlayRow(ov, r, 3);
            int n = r == 0 ? 3 : 2;
            for (int k = 0; k < n; k++) {
                char over[16];
                // Numbers the keys across the rows: KP0 to KP2 in the first, then 1 * 3 + 0 = 3
                // and 4 in the second.
                std::snprintf(over, sizeof over, "KP%d", r * 3 + k);
                SrvXkbAddGeomOverlayKey(ov, row, over, under[r][k]);
            }
        }
        // Passing the section makes the doodad part of it; the logo below passes null and belongs
        // to the geometry as a whole.
        XkbGeomDoodad* text = SrvXkbAddGeomDoodad(g, s, A("Label"));
        text->type = XkbTextDoodad;
        text->top = 10;
        text->left = -15;
        text->width = 300;
        // The doodad keeps the pointer itself, so it gets a heap copy instead of a literal. The
        // newline makes the writer deal with a control character, as does the tab in the property
        // above.
        text->text = strdupX("Tiny\n");
        text->font = strdupX("fixed");
        XkbGeomDoodad* logo = SrvXkbAddGeomDoodad(g, nullptr, A("Logo"));
        logo->type = XkbLogoDoodad;
        logo->angle = 900;
        logo->colorIndex = 1;
        logo->shapeIndex = 1;
        logo->logoName = strdupX("Corvane");
    }
};

TEST_F(GeometryWriterTest, GeometryMatchesGoldenFile) {
    std::string got = Write(XkbWriteXKBGeometry);
    EXPECT_EQ(got, Golden("geometry.xkb"));
}

// The sections follow each other in a fixed order, with no separator and no extra indentation, so
// the golden files can be joined as they are. It needs the geometry fixture, as the plain one
// lacks the last section.
TEST_F(GeometryWriterTest, KeymapBlockHoldsEverySection) {
    std::string keymap = Write(XkbWriteXKBKeymap);
    EXPECT_EQ(keymap, "xkb_keymap {\n" + Golden("keycodes.xkb") + Golden("types.xkb") +
                          Golden("compat.xkb") + Golden("symbols.xkb") + Golden("geometry.xkb") +
                          "};\n");
}

struct Names {
    const char *keycodes, *types, *compat, *symbols, *geometry;
};

// Runs the keymap-for-names writer over copies of the names, as the
// record's holder owns them.
class KeymapForNamesTest : public WriterTest {
  protected:
    // Null fields stand for names not given, and the keymap name is null in each run. The writer
    // gets writable copies, which are freed here after the call. The text is stored on failure
    // too, so tests can check that it is empty.
    bool Run(Names n, XkbKeyboard* desc, unsigned want, unsigned need, std::string* text) {
        auto dup = [](const char* s) { return s ? strdupX(s) : nullptr; };
        XkbComponentNames names{nullptr,       dup(n.keycodes), dup(n.types),
                                dup(n.compat), dup(n.symbols),  dup(n.geometry)};
        Capture c;
        bool ok = XkbWriteXKBKeymapForNames(c.file(), &names, nullptr, desc, want, need);
        *text = c.Text();
        for (char* p : {names.keycodes, names.types, names.compat, names.symbols, names.geometry})
            Xfree(p);
        return ok;
    }
};

// With all five names present the writer needs no keyboard description: each section is just an
// include of its name.
TEST_F(KeymapForNamesTest, CompleteNamesGiveIncludes) {
    std::string text;
    EXPECT_TRUE(Run({"pc", "complete", "complete", "us", "pc"}, nullptr, 0, 0, &text));
    EXPECT_EQ(text, Golden("names5.xkb"));
}

TEST_F(KeymapForNamesTest, SymbolsAloneWithoutDescriptionFail) {
    std::string text;
    EXPECT_FALSE(Run({nullptr, nullptr, nullptr, "us", nullptr}, nullptr, 0, 0, &text));
    EXPECT_EQ(text, "");
}

// A name starting with "+" adds to what the description holds. Symbols alone are asked for, but
// they come with keycodes and types, which together form a layout; compat and geometry stay out.
TEST_F(KeymapForNamesTest, AddedSymbolsFollowTheDescriptionsSection) {
    std::string text;
    EXPECT_TRUE(Run({nullptr, nullptr, nullptr, "+de", nullptr}, xkb, XkmSymbolsMask, 0, &text));
    std::string symbols = Golden("symbols.xkb");
    // The last four characters of the golden text close the section, so the include line goes in
    // just before them.
    symbols.insert(symbols.size() - 4, "    include \"+de\"\n");
    EXPECT_EQ(text, "xkb_layout \"default\" {\n" + Golden("keycodes.xkb") + Golden("types.xkb") +
                        symbols + "};\n");
}

TEST_F(KeymapForNamesTest, NamesThatWouldRewriteTheTextAreRefused) {
    // In turn: a name that would close its string and open another section, a backslash, a
    // newline, and a quote behind a leading "+".
    const char* bad[] = {"us\" };\nxkb_geometry { include \"x", "a\\b", "us\n", "+de\""};
    for (const char* name : bad) {
        std::string text;
        // The other four names are acceptable and a description is given, so the refusal can come
        // from this one name alone. Nothing is written even for the sections that precede the
        // symbols.
        EXPECT_FALSE(Run({"pc", "complete", "complete", name, "pc"}, xkb, 0, 0, &text)) << name;
        EXPECT_EQ(text, "") << name;
    }
    Capture c;
    // XkbWriteSectionFromName reports the refusal in its result, while the calls of _AddIncl show
    // it by writing no line. A lone "%" is left out as well, so the last call accounts for the
    // whole text.
    EXPECT_FALSE(XkbWriteSectionFromName(c.file(), "symbols", "a\"b"));
    _AddIncl(c.file(), &finfo, FALSE, FALSE, 2, const_cast<char*>("x\ny"));
    _AddIncl(c.file(), &finfo, FALSE, FALSE, 2, const_cast<char*>("%"));
    _AddIncl(c.file(), &finfo, FALSE, FALSE, 2, const_cast<char*>("pc+us(intl):2|x"));
    EXPECT_EQ(c.Text(), "    include \"pc+us(intl):2|x\"\n");
}

TEST(KeymapFileUtil, SafeMapNames) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"a.b c|d", "a_b_c_d"},           {"caf\xe9", "caf\xe9"}, {"x\xd7y", "x_y"},
        {"pc(us)*?-/_9", "pc(us)*?-/_9"}, {"q\"\n", "q__"},       {"", ""},
    };
    // The replacement is done in place, one character for another, so the length stays the same.
    // Letters from the upper half of Latin-1 are kept, but 0xd7, the multiplication sign that sits
    // among them, becomes an underscore.
    for (const Case& c : cases) {
        std::string s = c.in;
        XkbEnsureSafeMapName(s.data());
        EXPECT_EQ(s, c.want);
    }
    XkbEnsureSafeMapName(nullptr);
}

TEST(KeymapFileUtil, NamePatterns) {
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"pc101", "pc*", true},
        {"pc(us)", "pc*", false},
        {"pc(us)", "pc*(*)", true},
        {"abc", "???", true},
        {"a/b", "???", false},
        {"ab", "???", false},
        {"abc", "a*c", true},
        {"ac", "a*c", true},
        {"abcd", "a*c", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"us(intl)", "us(*)", true},
        {"abab", "*ab", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XkbNameMatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
    // A client's pattern of stars against a long name that cannot match.
    std::string stars, name(250, 'a');
    // The pattern asks for at least 127 characters and a final b, which 250 times a cannot supply.
    // A matcher that tried each way of sharing the characters among the stars would not finish in
    // reasonable time.
    for (int i = 0; i < 127; i++)
        stars += "*?";
    stars += "b";
    EXPECT_FALSE(XkbNameMatchesPattern(name.c_str(), stars.c_str()));
    // Now it fits: 127 characters go to the question marks, 123 to the stars and the last one to
    // the b.
    name += 'b';
    EXPECT_TRUE(XkbNameMatchesPattern(name.c_str(), stars.c_str()));
}

TEST_F(WriterTest, KeyLookupTakesOneAliasStep) {
    XkbNames* n = xkb->names;
    ASSERT_EQ(SrvXkbAllocNames(xkb, XkbKeyAliasesMask, 0, 2), Success);
    // Makes a chain: LSH2 leads to LSHF, which is itself an alias of LFSH. The array is reached
    // through n after the allocation, since it may have moved.
    std::memcpy(n->keyAliases[1].aliasName, "LSH2", 4);
    std::memcpy(n->keyAliases[1].realName, "LSHF", 4);
    n->numKeyAliases = 2;
    EXPECT_EQ(XkbFindKeycodeByName(xkb, "AE01", FALSE), 10);
    // The lookup takes four bytes, so a shorter name has to be padded with zeros. A result of 0
    // below means that no key was found.
    EXPECT_EQ(XkbFindKeycodeByName(xkb, "ESC\0", FALSE), 9);
    EXPECT_EQ(XkbFindKeycodeByName(xkb, "LSHF", TRUE), 12);
    EXPECT_EQ(XkbFindKeycodeByName(xkb, "LSHF", FALSE), 0);
    EXPECT_EQ(XkbFindKeycodeByName(xkb, "LSH2", TRUE), 0);
}

// With toXkm the mask is converted one way, without it back, and the two are not inverses. Both
// 0x04 and 0x08 become 0x04, while 0x04 goes back to 0x8c, a wider set that contains both.
TEST(KeymapFileUtil, MaskConversions) {
    struct Case {
        unsigned (*convert)(Bool, unsigned);
        Bool toXkm;
        unsigned in, out;
    } cases[] = {
        {XkbConvertGetByNameComponents, TRUE, 0x04, 0x04},
        {XkbConvertGetByNameComponents, TRUE, 0x08, 0x04},
        {XkbConvertGetByNameComponents, TRUE, 0x10, 0x08},
        {XkbConvertGetByNameComponents, TRUE, 0x80, 0x00},
        {XkbConvertGetByNameComponents, TRUE, 0x7f, 0x3f},
        {XkbConvertGetByNameComponents, FALSE, 0x04, 0x8c},
        {XkbConvertGetByNameComponents, FALSE, 0x20, 0xc0},
        {XkbConvertGetByNameComponents, FALSE, 0x00, 0x00},
        {XkbConvertXkbComponents, TRUE, 0x02, 0x05},
        {XkbConvertXkbComponents, TRUE, 0x04, 0x02},
        {XkbConvertXkbComponents, TRUE, 0x30, 0x30},
        {XkbConvertXkbComponents, FALSE, 0x04, 0x13},
        {XkbConvertXkbComponents, FALSE, 0x02, 0x1c},
        {XkbConvertXkbComponents, FALSE, 0x01, 0x11},
        {XkbConvertXkbComponents, FALSE, 0x00, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.convert(c.toXkm, c.in), c.out) << c.in;
}

TEST_F(WriterTest, FileTypes) {
    struct Case {
        unsigned keep; // which components stay
        int format;
        bool ok;
        unsigned type;
        int missing;
    } cases[] = {
        {XkmTypesMask, 2, true, XkmTypesIndex, 0},
        {XkmCompatMapMask, 2, true, XkmCompatMapIndex, 0},
        {XkmSymbolsMask, 2, true, XkmSymbolsIndex, 0},
        {XkmSymbolsMask, 0, false, 0, 0},
        {XkmKeyNamesMask, 2, true, XkmKeyNamesIndex, 0},
        {XkmCompatMapMask | XkmTypesMask, 2, true, XkmSemanticsFile, 0x48},
        {XkmTypesMask | XkmSymbolsMask | XkmKeyNamesMask, 2, true, XkmLayoutFile, 0x60},
        {0x1f, 2, true, XkmKeymapFile, 0x60},
        {XkmSymbolsMask | XkmCompatMapMask, 2, false, 0, 0},
    };
    XkbClientMap* client = xkb->clientMap;
    XkbCompatMap* compat = xkb->compatMap;
    XkbIndicators* leds = xkb->indicators;
    XkbNames* names = xkb->names;
    for (const Case& c : cases) {
        // Each case works on shallow copies, so components can be taken away without touching the
        // fixture, whose records are still freed once in TearDown.
        XkbKeyboard k = *xkb;
        XkbClientMap cm = *client;
        XkbNames nm = *names;
        k.clientMap = &cm;
        k.names = &nm;
        if (!(c.keep & XkmTypesMask)) cm.types = nullptr;
        // The symbol array stays; a count of 1 is enough to mean that there are no symbols,
        // because the first entry is reserved.
        if (!(c.keep & XkmSymbolsMask)) cm.numSyms = 1;
        k.compatMap = (c.keep & XkmCompatMapMask) ? compat : nullptr;
        k.indicators = (c.keep & XkmIndicatorsMask) ? leds : nullptr;
        if (!(c.keep & XkmKeyNamesMask)) nm.keys = nullptr;
        XkbFileInfo fi{99, 0, &k};
        int missing = -1;
        EXPECT_EQ(XkbDetermineFileType(&fi, c.format, &missing), c.ok) << c.keep;
        // After a refusal the type and the masks have no agreed value, so they are compared for
        // accepted cases alone.
        if (c.ok) {
            EXPECT_EQ(fi.type, c.type) << c.keep;
            EXPECT_EQ(fi.defined, c.keep) << c.keep;
            EXPECT_EQ(missing, c.missing) << c.keep;
        }
    }
}

TEST_F(WriterTest, GroupAndLevel) {
    struct Case {
        int key, mods, group;
        bool ok;
        int wantGroup, wantLevel, wantMods;
    } cases[] = {
        {10, 0x01, 0, true, 0, 1, 0x00}, // TWO_LEVEL, Shift
        {11, 0x02, 0, true, 0, 0, 0x02}, // ALPHABETIC keeps Lock preserved
        {11, 0x05, 0, true, 0, 1, 0x04}, // Control is outside the type
        {13, 0x01, 3, true, 1, 1, 0x00}, // wraps to group 2
        {13, 0x00, 2, true, 0, 0, 0x00},   {8, 0x00, 0, false, 0, 0, 0x00}, // no groups
        {200, 0x00, 0, false, 0, 0, 0x00},
    };
    for (const Case& c : cases) {
        // The call reads and overwrites these. Modifiers that chose the level are removed from
        // mods: for key 11, 0x05 loses Shift, gives level 1 and leaves 0x04. Group 3 of the
        // two-group key 13 wraps to 3 % 2 = 1.
        int mods = c.mods, group = c.group, level = -1;
        EXPECT_EQ(XkbLookupGroupAndLevel(xkb, c.key, &mods, &group, &level), c.ok) << c.key;
        if (c.ok) {
            EXPECT_EQ(group, c.wantGroup) << c.key;
            EXPECT_EQ(level, c.wantLevel) << c.key;
            EXPECT_EQ(mods, c.wantMods) << c.key;
        }
    }
    // The low four bits hold the number of groups and must stay; the upper bits say how a group
    // out of range is brought back. Null is accepted for results the caller does not want.
    cm()->keySymMap[13].groupInfo = (cm()->keySymMap[13].groupInfo & 0x0f) | 0x40;
    int group = 3;
    EXPECT_TRUE(XkbLookupGroupAndLevel(xkb, 13, nullptr, &group, nullptr));
    EXPECT_EQ(group, 1);
    cm()->keySymMap[13].groupInfo = (cm()->keySymMap[13].groupInfo & 0x0f) | 0x80 | 0x30;
    group = 2;
    EXPECT_TRUE(XkbLookupGroupAndLevel(xkb, 13, nullptr, &group, nullptr));
    EXPECT_EQ(group, 0);
}

// The case check gives 2 for capitals, 1 for small letters and 0 for the rest, which includes the
// multiplication sign 0xd7 and symbols beyond Latin-1.
TEST(KeymapFileUtil, CaseAndComparison) {
    EXPECT_EQ(_XkbKSCheckCase('A'), 2u);
    EXPECT_EQ(_XkbKSCheckCase(0xc9), 2u);
    EXPECT_EQ(_XkbKSCheckCase(0xd7), 0u);
    EXPECT_EQ(_XkbKSCheckCase('z'), 1u);
    EXPECT_EQ(_XkbKSCheckCase(0xff), 1u);
    EXPECT_EQ(_XkbKSCheckCase('1'), 0u);
    EXPECT_EQ(_XkbKSCheckCase(0x1a1), 0u);
    EXPECT_EQ(_XkbStrCaseCmp("Keymap", "kEYMAP"), 0);
    EXPECT_LT(_XkbStrCaseCmp("abc", "ABD"), 0);
    EXPECT_GT(_XkbStrCaseCmp("b", "A"), 0);
    std::string a(600, 'x'), b(600, 'x');
    // The strings differ at index 550 and still compare equal, so the comparison covers a bounded
    // prefix only.
    b[550] = 'y';
    EXPECT_EQ(_XkbStrCaseCmp(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(XkbMergeFile(nullptr, XkbFileInfo{}), 17u);
}

} // namespace
