// Stroke-font files: the directory, names matched against its listing,
// the reader and its checks of every count against the file, the font
// objects with their deferred release, and the listing by pattern.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/fonts/phont.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexreply.h"
#include "phont_writer.h"
#include "unit/core/core_fixture.h"

namespace fs = std::filesystem;

namespace {

// Codes 0-2 absent, 3 a space without paths, 4 a stroke of two paths (the
// second empty), 5 a closed box.
phont::Font SampleFont(const std::string& name) {
    phont::Font f;
    f.name = name;
    f.top = 110;
    f.bottom = -30;
    f.maxWidth = 80;
    // Two properties of distinct names let the tests tell a name from a value and the first pair
    // from the second.
    f.properties = {{"WEIGHT", "medium"}, {"SLANT", "upright"}};
    // Six codes, 0 to 5. The entries not assigned below keep the default glyph, which the reader
    // must give back as null records.
    f.glyphs.resize(6);
    f.glyphs[3] = phont::Stroked(40, {});
    f.glyphs[4] = phont::Stroked(60, {{{0, 0}, {50, 100}}, {}});
    f.glyphs[5] = phont::Stroked(80, {{{0, 0}, {70, 0}, {70, 100}, {0, 100}, {0, 0}}});
    return f;
}

// Gives each test a temporary font directory of its own, reached through PEX_FONTPATH. Tests write
// files into it and open them by name; fonts opened through Open are released in TearDown unless a
// test takes them out of saveHandles_ first.
class PhontTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The reader turns property names and values into atoms, so the atom table has to exist
        // before any font is opened.
        InitAtoms();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/xcorvane-phont-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        UseDirectory(dir_);
        saveHandles_.clear();
    }
    // Fonts go first, while the core fixture they were made under still stands. The variable and
    // the remembered directory are then both cleared, or the next test would look in a directory
    // that has been removed.
    void TearDown() override {
        for (PexFontHandle* h : saveHandles_)
            FreePEXFont(h, 0);
        // The hook is global. A failed assertion can leave a test before it resets the hook
        // itself, and later tests would then run out of memory.
        XallocFailureHook = nullptr;
        // With an error code the removal reports failure through it and throws nothing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        unsetenv("PEX_FONTPATH");
        PexForgetFontDirectory();
        CoreFixture::TearDown();
    }
    // Setting the variable is not enough: the directory is decided once and remembered, so the
    // remembered one must be forgotten after every change.
    static void UseDirectory(const std::string& dir) {
        setenv("PEX_FONTPATH", dir.c_str(), 1);
        PexForgetFontDirectory();
    }
    // An empty third argument means the test's own directory. The bytes are written as they are,
    // so a test can store files that are no valid font.
    void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes,
                    const std::string& in = "") {
        std::ofstream out((in.empty() ? dir_ : in) + "/" + file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void Write(const std::string& file, const phont::Font& f) { WriteBytes(file, phont::Write(f)); }
    // Opens the font; the handle is freed after the test.
    int Open(const std::string& name, PexFontHandle** out = nullptr) {
        // The handle comes from the same allocator as the font, so under the failure hook it is
        // the first allocation to be counted and refused.
        auto* h = static_cast<PexFontHandle*>(Xalloc(sizeof(PexFontHandle)));
        if (!h) return BadAlloc;
        *h = PexFontHandle{0x100, 1, nullptr};
        const int err = OpenPEXFont(static_cast<CARD32>(name.size()), name.data(), h);
        // A failed open leaves the handle with the caller, which frees it here. Only handles with
        // a font behind them reach saveHandles_.
        if (err) {
            Xfree(h);
            return err;
        }
        saveHandles_.push_back(h);
        if (out) *out = h;
        return Success;
    }
    // Directory entries in listing order.
    std::vector<std::string> Listing() const {
        // The order of readdir is up to the file system, so tests that depend on order read it
        // here and do not assume one. The entries "." and ".." are included.
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d))
                names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Runs one pattern query and copies the result. The caller owns both the array and each string
    // in it, so every name is freed before the array that points to it.
    std::vector<std::string> Matching(const std::string& pattern, CARD16 maximum) {
        CARD32 count = 0;
        char** names = nullptr;
        EXPECT_EQ(pex_get_matching_names(static_cast<CARD16>(pattern.size()), pattern.data(),
                                         maximum, &count, &names),
                  1);
        std::vector<std::string> out;
        for (CARD32 i = 0; i < count; i++) {
            out.push_back(names[i]);
            Xfree(names[i]);
        }
        Xfree(names);
        return out;
    }

    std::string dir_;
    // Handles that TearDown will free. A test that frees a handle itself must clear this list
    // first, or the font would be freed twice.
    std::vector<PexFontHandle*> saveHandles_;
};

TEST_F(PhontTest, TheReaderKeepsHeaderPropertiesCharactersAndStrokes) {
    Write("Sample.phont", SampleFont("Sample font"));
    PexFontHandle* h = nullptr;
    // The lower-case request finds Sample.phont, while the font's name below is the one stored in
    // the file and not the file's own.
    ASSERT_EQ(Open("sample", &h), Success);
    const ddPEXFont* f = h->font;
    EXPECT_STREQ(f->name, "Sample font");
    // The count covers every code from 0 up, absent ones included, so it is one more than the
    // highest code.
    EXPECT_EQ(f->numChars, 6u);
    EXPECT_EQ(f->top, 110.0f);
    EXPECT_EQ(f->bottom, -30.0f);
    EXPECT_EQ(f->maxWidth, 80.0f);
    ASSERT_EQ(f->info.numProps, 2u);
    EXPECT_STREQ(NameForAtom(f->properties[0].name), "WEIGHT");
    EXPECT_STREQ(NameForAtom(f->properties[0].value), "medium");
    EXPECT_STREQ(NameForAtom(f->properties[1].value), "upright");
    for (int code : {0, 1, 2})
        EXPECT_EQ(f->chars[code], nullptr);
    // The space has a record and a width but no paths; it is no glyph.
    ASSERT_NE(f->chars[3], nullptr);
    EXPECT_EQ(f->chars[3]->width, 40.0f);
    EXPECT_EQ(f->chars[3]->strokes.numLists, 0u);
    EXPECT_EQ(f->chars[3]->strokes.ddList, nullptr);
    const ddStrokeList& s = f->chars[4]->strokes;
    EXPECT_EQ(s.type, DD_2D_POINT);
    ASSERT_EQ(s.numLists, 2u);
    EXPECT_EQ(s.maxLists, 2u);
    EXPECT_EQ(s.ddList[0].numPoints, 2u);
    // Two points of two 4-byte floats each: 2 * 8 = 16 bytes.
    EXPECT_EQ(s.ddList[0].maxData, 16u);
    EXPECT_EQ(s.ddList[0].pts[1].x, 50.0f);
    EXPECT_EQ(s.ddList[0].pts[1].y, 100.0f);
    // The empty path keeps its place in the list, so numLists stays 2 though only one path has
    // points.
    EXPECT_EQ(s.ddList[1].numPoints, 0u);
    EXPECT_EQ(s.ddList[1].maxData, 0u);
    EXPECT_EQ(f->chars[4]->pointTotal, 2u);
    EXPECT_EQ(f->chars[4]->glyphValue, 4u);
    EXPECT_EQ(f->chars[5]->pointTotal, 5u);
    // One block of records, in code order.
    EXPECT_EQ(f->chars[4], f->chars[3] + 1);
    // The range of glyphs starts at 4 and not at 3, because the space has no paths and does not
    // count.
    EXPECT_EQ(f->info.firstGlyph, 4u);
    EXPECT_EQ(f->info.lastGlyph, 5u);
    // The default glyph is reported as 42 even in this font, whose codes end at 5.
    EXPECT_EQ(f->info.defaultGlyph, 42u);
    // Both codes from first to last, 4 and 5, have strokes; the absent codes below the range do
    // not matter.
    EXPECT_EQ(f->info.allExist, 1);
    EXPECT_EQ(f->info.strokeFont, 1);
}

TEST_F(PhontTest, FontsWithoutStrokesOrPropertiesAndTheEmptyName) {
    phont::Font f;
    // Two records without paths around an absent code: three codes and not one glyph. First and
    // last then both read 0, and allExist is 0 so that this is not taken for a font with glyph 0.
    f.glyphs = {phont::Stroked(10, {}), phont::Glyph{}, phont::Stroked(20, {})};
    // The file name is the requested name followed by .phont, so the empty name asks for a file
    // called just ".phont".
    Write(".phont", f);
    PexFontHandle* h = nullptr;
    ASSERT_EQ(Open("", &h), Success);
    EXPECT_STREQ(h->font->name, "");
    EXPECT_EQ(h->font->info.numProps, 0u);
    EXPECT_EQ(h->font->properties, nullptr);
    EXPECT_EQ(h->font->info.firstGlyph, 0u);
    EXPECT_EQ(h->font->info.lastGlyph, 0u);
    EXPECT_EQ(h->font->info.allExist, 0);
}

TEST_F(PhontTest, NamesMatchTheListingWithoutRegardToCaseAndTheFirstListedWins) {
    Write("ROMAN_m.phont", SampleFont("upper"));
    Write("roman_M.phont", SampleFont("lower"));
    // Either file may be listed first, so the expected winner is taken from the directory itself.
    std::string first;
    for (const std::string& e : Listing())
        if (e == "ROMAN_m.phont" || e == "roman_M.phont") {
            first = e;
            break;
        }
    PexFontHandle* h = nullptr;
    ASSERT_EQ(Open("Roman_M", &h), Success);
    EXPECT_STREQ(h->font->name, first == "ROMAN_m.phont" ? "upper" : "lower");
    // A beginning of a name is no match, and a name that already carries the ending would need a
    // file ending in .phont twice.
    EXPECT_EQ(Open("roman"), PexErrorBase + PEXFontError);
    EXPECT_EQ(Open("Roman_M.phont"), PexErrorBase + PEXFontError);
}

TEST_F(PhontTest, ClientNamesNeverBecomePaths) {
    fs::create_directory(dir_ + "/sub");
    WriteBytes("inner.phont", phont::Write(SampleFont("inner")), dir_ + "/sub");
    Write("outer.phont", SampleFont("outer"));
    // The file exists at that path, but no entry of the directory is called sub/inner.phont. Names
    // are compared with entries and never joined to the directory unseen.
    EXPECT_EQ(Open("sub/inner"), PexErrorBase + PEXFontError);
    UseDirectory(dir_ + "/sub");
    // The same in the other direction: ../outer.phont exists as seen from sub, yet is no entry of
    // it.
    EXPECT_EQ(Open("../outer"), PexErrorBase + PEXFontError);
    // Shows that the directory itself is in use, so the refusal above is due to the name.
    EXPECT_EQ(Open("inner"), Success);
    // A directory named like a font is no font.
    fs::create_directory(dir_ + "/sub/folder.phont");
    // The entry's name does match here, so the refusal has to come from what the entry is.
    EXPECT_EQ(Open("folder"), PexErrorBase + PEXFontError);
}

TEST_F(PhontTest, ALongDirectoryIsNeverCutShort) {
    // Cut at 255 characters, the path would name the short font here.
    std::string deep = dir_ + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    fs::create_directories(deep);
    WriteBytes("longer_name.phont", phont::Write(SampleFont("deep")), deep);
    // Guards the test itself: 26 characters of temporary directory, twice 121 for the nested ones
    // and 18 for the file make 286.
    ASSERT_GT(deep.size() + std::strlen("/longer_name.phont"), 255u);
    UseDirectory(deep);
    PexFontHandle* h = nullptr;
    ASSERT_EQ(Open("longer_name", &h), Success);
    EXPECT_STREQ(h->font->name, "deep");
}

TEST_F(PhontTest, TheDirectoryIsDecidedOnceEvenWhenThePathChangesLater) {
    Write("only.phont", SampleFont("only"));
    ASSERT_EQ(Open("only"), Success);
    char other[] = "/tmp/xcorvane-phont-other-XXXXXX";
    ASSERT_TRUE(mkdtemp(other));
    // Only the variable changes; without PexForgetFontDirectory the first decision stays in force,
    // and the font is still found although the new directory is empty.
    setenv("PEX_FONTPATH", other, 1);
    EXPECT_STREQ(pex_get_font_directory_path(), dir_.c_str());
    EXPECT_EQ(Open("only"), Success);
    fs::remove_all(other);
}

TEST_F(PhontTest, WithoutTheVariableTheInstallationsDirectoryUnderTheRoot) {
    unsetenv("PEX_FONTPATH");
    PexForgetFontDirectory();
    const char* root = std::getenv("X11ROOT");
    // An unset X11ROOT counts as an empty prefix, which leaves an absolute path starting at
    // /Corvane.
    const std::string expected = std::string(root ? root : "") + "/Corvane/lib/X11/fonts/PEX";
    EXPECT_STREQ(pex_get_font_directory_path(), expected.c_str());
}

// A file whose counts or offsets the file cannot hold is the Font error,
// however much memory the counts would ask for.
TEST_F(PhontTest, EveryCountAndOffsetIsCheckedAgainstTheFile) {
    const std::vector<std::uint8_t> good = phont::Write(SampleFont("good"));
    // The character table follows the 256-byte header and two properties of 160 bytes each, so it
    // starts at 576.
    const std::size_t table = 256 + 2 * 160;
    // A table entry has 12 bytes with the glyph's offset at byte 8, low byte first. For code 4
    // that is 576 + 48 + 8 = 632. Two bytes of the offset are enough for a file this small.
    const std::size_t glyph4 = good[table + 12 * 4 + 8] | good[table + 12 * 4 + 9] << 8;
    // Stores a 32-bit value low byte first. The vector is taken by value, so each case starts from
    // an unchanged good file.
    auto put = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Each case spoils one thing, so one check has to catch it. Several values are chosen to slip
    // past 32-bit arithmetic: 0x80000000 properties of 160 bytes and 0x20000000 points of 8 bytes
    // both multiply to 0, and offset 0xfffffff0 wraps once 16 is added. Others are merely too
    // large: 40 properties would need 256 + 40 * 160 = 6656 bytes.
    const Case cases[] = {
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 100)},
        {"negative property count", put(good, 100, 0xffffffffu)},
        {"most negative property count", put(good, 100, 0x80000000u)},
        {"property count past the end", put(good, 100, 0x7fffffffu)},
        {"property table past the end", put(good, 100, 40)},
        {"character count past the end", put(good, 96, 0xffffffffu)},
        {"character table past the end", put(good, 96, 200)},
        {"glyph offset past the end", put(good, table + 12 * 5 + 8, 0xfffffff0u)},
        {"glyph header at the end",
         put(good, table + 12 * 5 + 8, static_cast<std::uint32_t>(good.size() - 4))},
        {"path count past the end", put(good, glyph4 + 4, 0x40000000u)},
        {"point count past the end", put(good, glyph4 + 12, 0x20000000u)},
        {"cut in a glyph", std::vector<std::uint8_t>(good.begin(), good.end() - 8)},
    };
    for (const Case& c : cases) {
        WriteBytes("bad.phont", c.bytes);
        EXPECT_EQ(Open("bad"), PexErrorBase + PEXFontError) << c.what;
    }
    // The unspoiled bytes under the same file name do open, so the errors above came from the
    // changes, and an earlier failure leaves no trace that spoils a later open.
    WriteBytes("bad.phont", good);
    EXPECT_EQ(Open("bad"), Success);
}

TEST_F(PhontTest, RunningOutOfMemoryAnywhereGivesAllocAndLeavesNothing) {
    Write("sample.phont", SampleFont("sample"));
    // Static because the hook is a plain function pointer: its lambda can capture nothing, but may
    // use a static variable.
    static int left;
    // Refuses exactly one allocation, the one that finds left at 0. With left = 2 two succeed and
    // the third fails; after that left is negative and later ones succeed.
    XallocFailureHook = [](unsigned long) { return left-- == 0; };
    bool succeeded = false;
    // Each round lets one more allocation through, until an open finishes without meeting the
    // refusal. The bound of 200 ends the loop if that never happens.
    for (int n = 0; n < 200 && !succeeded; n++) {
        left = n;
        const int err = Open("sample");
        ASSERT_TRUE(err == Success || err == BadAlloc) << err << " at " << n;
        // A negative count means the refusal took place, so a Success here would hide a failure
        // that nobody checked.
        if (left < 0) {
            EXPECT_EQ(err, BadAlloc) << "a failed allocation went unseen at " << n;
        }
        // Success counts only when the hook did not strike, which shows that every allocation of
        // the open has had its turn to fail.
        succeeded = err == Success && left >= 0;
    }
    XallocFailureHook = nullptr;
    EXPECT_TRUE(succeeded);
}

TEST_F(PhontTest, AFontHeldByATableEntryOutlivesItsResource) {
    Write("held.phont", SampleFont("held"));
    PexFontHandle* h = nullptr;
    ASSERT_EQ(Open("held", &h), Success);
    // This test releases the font itself, so TearDown must not see the handle.
    saveHandles_.clear();
    // A second argument of 0 adds a reference and 1 drops one.
    UpdateFontRefs(h, 0);
    UpdateFontRefs(h, 0);
    EXPECT_EQ(h->font->useCount, 2);
    FreePEXFont(h, 0x100);
    // With references left, freeing only marks the font. The mark is what lets the last dropped
    // reference release it.
    EXPECT_EQ(h->font->freed, 1u);
    UpdateFontRefs(h, 1);
    // Still there for the entry that holds it.
    EXPECT_EQ(h->font->chars[5]->strokes.ddList[0].pts[2].y, 100.0f);
    UpdateFontRefs(h, 1); // the last reference releases it
}

TEST_F(PhontTest, TheDefaultFontIsNeverFreedByItsDeleteFunction) {
    Write("dflt.phont", SampleFont("default"));
    PexFontHandle* h = nullptr;
    ASSERT_EQ(Open("dflt", &h), Success);
    saveHandles_.clear();
    // While the handle is the default font, freeing it changes nothing, not even the mark.
    defaultPEXFont = h;
    FreePEXFont(h, 0);
    EXPECT_EQ(h->font->freed, 0u);
    // The global is cleared before the real release, so it never points at a freed font; the same
    // call as before now frees it.
    defaultPEXFont = nullptr;
    FreePEXFont(h, 0);
}

TEST_F(PhontTest, TheWildcardTest) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Some rows guard a particular trap. In "ro*ro" against "ro" the parts before and after the
    // star may not share letters. In "*ab?d" against "abxabcd" the first "ab" leads nowhere, since
    // "abxa" does not end in d, and the search has to go on to the second.
    const Case cases[] = {
        {"*", "", true},
        {"*", "anything", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"??", "ab", true},
        {"*_m", "roman_m", true},
        {"*_m", "roman_b", false},
        {"ro*ro", "ro", false},
        {"ro*ro", "roro", true},
        {"ro*ro", "romanro", true},
        {"r*a*n", "roman", true},
        {"r*a*n", "ramen", true},
        {"r*x*n", "roman", false},
        {"r**n", "ron", true},
        {"r*?n", "rn", false},
        {"r*?n", "ran", true},
        {"*an*", "roman_m", true},
        {"*aa*", "abab", false},
        {"*ab?d", "abxabcd", true},
        {"roman", "roman", true},
        {"roman", "romans", false},
        {"rom?n", "roman", true},
    };
    for (const Case& c : cases) {
        // The pattern is analysed once into three numbers, which then go with it into every
        // comparison; they belong to this pattern alone.
        int head, tail, length;
        pex_setup_wild_match(c.pattern, &head, &tail, &length);
        EXPECT_EQ(pex_is_matching(c.name, c.pattern, head, tail, length), c.matches)
            << c.pattern << " / " << c.name;
    }
}

TEST_F(PhontTest, ListingsComeInDirectoryOrderUpToTheirMaximum) {
    // More files than the 200 names a listing gives at most, so that the limit is reached.
    for (int i = 0; i < 230; i++)
        Write("Font" + std::to_string(i) + ".phont", SampleFont("f"));
    Write("notes.txt", SampleFont("f"));
    std::vector<std::string> order;
    // Builds the expected names: "Font12.phont" has 12 characters, so substr(4, 2) gives "12" and
    // the result is "font12". Names are listed in lower case and without their ending.
    for (const std::string& e : Listing())
        if (e.size() > 6 && e.compare(e.size() - 6, 6, ".phont") == 0)
            order.push_back("font" + e.substr(4, e.size() - 10));
    const std::vector<std::string> all = Matching("*", 300);
    // Asking for 300 still gives 200, the first 200 of the 230 in directory order.
    ASSERT_EQ(all.size(), 200u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), order.begin()));
    EXPECT_TRUE(Matching("*", 0).empty());
    EXPECT_EQ(Matching("*", 7).size(), 7u);
    EXPECT_EQ(Matching("FONT?", 300).size(), 10u);
    // One name for each ten from 9 to 229 makes 23. The pattern is applied before the limit, so
    // matches late in the directory count too.
    EXPECT_EQ(Matching("*9", 300).size(), 23u);
    EXPECT_EQ(Matching("font1??", 300).size(), 100u);
}

// Adds a reply buffer that is filled with 0xee first, so any byte a reply skips shows up as 0xee
// and not as a lucky zero.
class PhontReplyTest : public PhontTest {
  protected:
    void SetUp() override {
        PhontTest::SetUp();
        buffer_ = diInitPEXBuffer();
        ASSERT_TRUE(buffer_);
        // What an earlier reply left behind.
        std::memset(buffer_->pBuf, 0xee, static_cast<std::size_t>(buffer_->bufSize));
        PexBeginReply(buffer_);
    }
    void TearDown() override {
        diFreePEXBuffer(buffer_);
        PhontTest::TearDown();
    }
    PexReplyBuffer* buffer_ = nullptr;
};

TEST_F(PhontReplyTest, QueryWritesTheInformationBlockAndPropertyPairs) {
    Write("sample.phont", SampleFont("sample"));
    PexFontHandle* h = nullptr;
    ASSERT_EQ(Open("sample", &h), Success);
    ASSERT_EQ(QueryPEXFont(h, buffer_), Success);
    // The fixed block has 20 bytes and each of the two properties adds a pair of 4-byte atoms.
    ASSERT_EQ(buffer_->dataSize, 20 + 16);
    const CARD8* d = buffer_->pHead;
    EXPECT_EQ(LoadAt<CARD32>(d), 4u);
    EXPECT_EQ(LoadAt<CARD32>(d + 4), 5u);
    EXPECT_EQ(LoadAt<CARD32>(d + 8), 42u);
    EXPECT_EQ(d[12], 1);
    EXPECT_EQ(d[13], 1);
    // Padding after the two flag bytes; it must be written, or the fill from SetUp would show.
    EXPECT_EQ(LoadAt<CARD16>(d + 14), 0);
    EXPECT_EQ(LoadAt<CARD32>(d + 16), 2u);
    // FALSE only looks an atom up, so the comparison does not itself create it. Offset 32 below is
    // the second pair's value: 20 + 8 + 4.
    EXPECT_EQ(LoadAt<CARD32>(d + 20), MakeAtom("WEIGHT", 6, FALSE));
    EXPECT_EQ(LoadAt<CARD32>(d + 32), MakeAtom("upright", 7, FALSE));
}

TEST_F(PhontReplyTest, ListedStringsHaveTheirPaddingCleared) {
    Write("abcde.phont", SampleFont("a"));
    CARD32 count = 0;
    ASSERT_EQ(ListPEXFonts(1, "*", 10, &count, buffer_), Success);
    ASSERT_EQ(count, 1u);
    // A 2-byte length and five letters make 7, padded to 8.
    ASSERT_EQ(buffer_->dataSize, 8);
    const CARD8 expected[8] = {5, 0, 'a', 'b', 'c', 'd', 'e', 0};
    EXPECT_EQ(std::memcmp(buffer_->pHead, expected, 8), 0);
}

TEST_F(PhontReplyTest, ListingWithInformationPairsNamesAndBlocks) {
    phont::Font plain = SampleFont("plain");
    // One font with and one without properties makes the blocks differ in size, so each must be
    // stepped over by its own count.
    plain.properties.clear();
    Write("withprops.phont", SampleFont("w"));
    Write("plain.phont", plain);
    std::vector<std::string> order;
    for (const std::string& e : Listing())
        if (e == "withprops.phont" || e == "plain.phont") order.push_back(e);
    CARD32 count = 0;
    ASSERT_EQ(ListPEXFontsPlus(1, "*", 10, &count, buffer_), Success);
    ASSERT_EQ(count, 2u);
    const CARD8* d = buffer_->pHead;
    std::size_t at = 0;
    std::vector<std::string> names;
    for (int i = 0; i < 2; i++) {
        const CARD16 n = LoadAt<CARD16>(d + at);
        names.emplace_back(reinterpret_cast<const char*>(d + at + 2), n);
        // Rounds the length field and the letters up to four bytes: "plain" takes 7 and moves 8,
        // "withprops" takes 11 and moves 12.
        at += (2 + n + 3) & ~3u;
    }
    EXPECT_EQ(names[0] + ".phont", order[0]);
    // The number of blocks stands between the names and the blocks.
    EXPECT_EQ(LoadAt<CARD32>(d + at), 2u);
    at += 4;
    for (const std::string& name : names) {
        const CARD32 props = LoadAt<CARD32>(d + at + 16);
        EXPECT_EQ(props, name == "plain" ? 0u : 2u);
        at += 20 + 8 * props;
    }
    EXPECT_EQ(static_cast<std::size_t>(buffer_->dataSize), at);
}

TEST_F(PhontReplyTest, ABrokenFontEndsTheListingWithItsError) {
    Write("good.phont", SampleFont("good"));
    // Fifty bytes are less than the 256-byte header, so the reader must refuse the file.
    WriteBytes("grim.phont", std::vector<std::uint8_t>(50, 0));
    CARD32 count = 0;
    EXPECT_EQ(ListPEXFontsPlus(1, "*", 10, &count, buffer_), PexErrorBase + PEXFontError);
    // Whichever font is listed first, nothing of the good one stays in the reply.
    EXPECT_EQ(buffer_->dataSize, 0);
    // Listing names alone does not depend on the contents, so the broken font is counted too.
    EXPECT_EQ(ListPEXFonts(1, "*", 10, &count, buffer_), Success);
    EXPECT_EQ(count, 2u);
}

} // namespace
