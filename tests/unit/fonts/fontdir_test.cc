/*
 * Checks how a font directory is built from its fonts.dir and fonts.alias files, and how names in
 * it are found and matched. Most tests write index files into a temporary directory, let
 * FontFileReadDirectory build the entry table, and compare names, files and alias targets with
 * literal values. Names returns the entries in table order, so the expected lists check the
 * sorting as well. The last test needs no directory and runs name and pattern pairs straight
 * through FontFileMatchName.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"
#include "fonts/catalogue/fontdir.h"

using namespace fontfixture;

namespace {
// Frees the directory when the test body ends, also when a failed ASSERT returns from it early.
struct DirHolder {
    FontDirectory* dir = nullptr;
    ~DirHolder() { FontFileFreeDir(dir); }
};

std::vector<std::string> Names(const FontDirectory* dir) {
    std::vector<std::string> names;
    // The strings are cut by the stored nameLength, so a wrong length shows up as a wrong name.
    for (int i = 0; i < dir->nentries; i++)
        names.emplace_back(dir->entries[i].name, dir->entries[i].nameLength);
    return names;
}
} // namespace

TEST(FontDir, ReadsEntriesSortedAndLowered) {
    TempDir d;
    // The lines differ in case, separator (spaces or a tab) and ending (trailing blanks, CR LF).
    // Once lowered, the a.bdf.gz and c.bdf lines carry the same name, so three lines give two
    // entries.
    Spit(d / "fonts.dir", "3\n"
                          "b.pcf   -Test-B-Medium-R-Normal--8-80-75-75-C-50-ISO8859-1  \n"
                          "a.bdf.gz\t-test-a-medium-r-normal--8-80-75-75-c-50-iso8859-1\r\n"
                          "c.bdf -test-a-medium-r-normal--8-80-75-75-c-50-iso8859-1\n");
    DirHolder h;
    ASSERT_EQ(FONT_SUCCESS, FontFileReadDirectory(d.path().c_str(), &h.dir));
    EXPECT_EQ(d.path().string() + "/", h.dir->directory);
    ASSERT_EQ((std::vector<std::string>{"-test-a-medium-r-normal--8-80-75-75-c-50-iso8859-1",
                                        "-test-b-medium-r-normal--8-80-75-75-c-50-iso8859-1"}),
              Names(h.dir));
    EXPECT_STREQ("a.bdf.gz", h.dir->entries[0].fileName); // the first line of a name wins
    EXPECT_STREQ("b.pcf", h.dir->entries[1].fileName);
    // Compares addresses: the lookup must return the entry inside the table. 50 is the full length
    // of the name.
    EXPECT_EQ(&h.dir->entries[1],
              FontFileFindName(h.dir, "-test-b-medium-r-normal--8-80-75-75-c-50-iso8859-1", 50));
    // The first seven characters of a listed name are no hit; a lookup takes whole names.
    EXPECT_EQ(nullptr, FontFileFindName(h.dir, "-test-b", 7));
}

TEST(FontDir, SkipsFilesOutsideTheDirectoryAndOtherFormats) {
    TempDir d;
    // The refused lines cover a parent path, an absolute path, a subdirectory, a leading dot,
    // another suffix and a missing name. The count says 6 but seven lines follow, and the seventh
    // is expected, so reading must not stop after six lines.
    Spit(d / "fonts.dir", "6\n"
                          "../x.pcf up\n"
                          "/etc/passwd.pcf absolute\n"
                          "sub/y.pcf below\n"
                          ".hidden.pcf hidden\n"
                          "z.snf otherformat\n"
                          "onlyfile.pcf\n"
                          "ok.pcf fine\n");
    DirHolder h;
    ASSERT_EQ(FONT_SUCCESS, FontFileReadDirectory(d.path().c_str(), &h.dir));
    EXPECT_EQ((std::vector<std::string>{"fine"}), Names(h.dir));
}

TEST(FontDir, NotAFontDirectoryIsBadPath) {
    TempDir d;
    FontDirectory* dir = nullptr;
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory((d / "none").c_str(), &dir));
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory(d.path().c_str(), &dir)); // no fonts.dir
    Spit(d / "fonts.dir", "many\nok.pcf fine\n");
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory(d.path().c_str(), &dir));
    Spit(d / "fonts.dir", "");
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory(d.path().c_str(), &dir));
    // "0\n" is valid as the content of an index, so this case fails because the path names a plain
    // file.
    Spit(d / "plain", "0\n");
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory((d / "plain").c_str(), &dir));
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory("", &dir));
    EXPECT_EQ(FONT_BAD_PATH, FontFileReadDirectory(std::string(2000, '/').c_str(), &dir));
}

TEST(FontDir, AliasesQuotedCommentedAndBounded) {
    TempDir d;
    Spit(d / "fonts.dir", "1\nok.pcf -Test-Real\n");
    // One word of 256 characters, used below once as an alias and once as a target; both lines
    // must be dropped.
    std::string longName(256, 'x');
    Spit(d / "fonts.alias", "! a comment\n"
                            "\n"
                            "Short  -test-real\n"
                            "\"with space\" \"-test-*\"\n"
                            "esc\\\"aped target\\ one\n"
                            "-TEST-REAL shadowed\n"
                            "lonely\n" +
                                longName +
                                " toolong\n"
                                "toolong " +
                                longName + "\n" + "FILE_NAMES_ALIASES\n");
    DirHolder h;
    ASSERT_EQ(FONT_SUCCESS, FontFileReadDirectory(d.path().c_str(), &h.dir));
    // "lonely" is missing because it has no target. "ok" comes from the FILE_NAMES_ALIASES line,
    // which turns the file name ok.pcf, less its suffix, into an alias of the font in it.
    EXPECT_EQ((std::vector<std::string>{"-test-real", "esc\"aped", "ok", "short", "with space"}),
              Names(h.dir));
    FontEntry* e = FontFileFindName(h.dir, "short", 5);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(FONT_ENTRY_ALIAS, e->type);
    EXPECT_STREQ("-test-real", e->resolved);
    EXPECT_STREQ("-test-*", FontFileFindName(h.dir, "with space", 10)->resolved);
    EXPECT_STREQ("target one", FontFileFindName(h.dir, "esc\"aped", 8)->resolved);
    EXPECT_STREQ("-test-real", FontFileFindName(h.dir, "ok", 2)->resolved);
    // The alias line for -TEST-REAL lowers to the name of a font already listed, and the font must
    // stay.
    EXPECT_EQ(FONT_ENTRY_BITMAP, FontFileFindName(h.dir, "-test-real", 10)->type);
}

TEST(FontDir, WildcardMatching) {
    // One row per rule. For "aaab" and "*a?b" the star must first try to match nothing, fail at
    // the final b, and then retry with one "a" taken. In the long rows the fourth star after
    // "fixed" stands for the empty field before 13.
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"fixed", "fixed", true},
        {"fixed", "FIXED", true},
        {"fixed", "fix", false},
        {"fix", "fixed", false},
        {"fixed", "*", true},
        {"", "*", true},
        {"", "", true},
        {"", "?", false},
        {"fixed", "f?x?d", true},
        {"fixed", "f*d", true},
        {"fixed", "*x*", true},
        {"fixed", "*y*", false},
        {"-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-1",
         "-*-fixed-*-*-*-*-13-*-*-*-*-*-iso8859-1", true},
        {"-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-1",
         "-*-fixed-*-*-*-*-14-*-*-*-*-*-iso8859-1", false},
        {"-misc-fixed-bold-r-normal--13-120-75-75-c-60-iso8859-1", "*-medium-*", false},
        {"aaab", "*a?b", true},
        {"ab", "a**b", true},
        {"abc", "a*c*", true},
        {"abcd", "a*c", false},
        {"\xe9t\xe9", "\xc9T\xc9", true}, // ISO 8859-1 capitals
        {"\xd7", "\xf7", false},          // the multiplication sign is not a letter
    };
    for (const auto& c : cases) {
        // The result is compared with zero before it meets the bool, so a nonzero value other than
        // 1 still counts as a match.
        EXPECT_EQ(c.match, FontFileMatchName(c.name, static_cast<int>(strlen(c.name)), c.pattern,
                                             static_cast<int>(strlen(c.pattern))) != 0)
            << c.name << " ~ " << c.pattern;
    }
}
