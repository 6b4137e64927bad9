/*
 * Drives the font path element types through their function table, as the core would: register the
 * types, pick the first one that accepts a name, initialise the element, then open, list or reset
 * through it. Types fills the global table, Element owns one initialised element, and FixtureDir
 * supplies a directory of fonts and aliases for it. The table and the allocation failure hook are
 * shared by the whole process, so a test that changes them has to put them back. Directory names
 * are resolved below X11ROOT, which is why fixtures are created there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/xalloc.h"
#include "fontfixture.h"

using namespace fontfixture;

namespace {
// Registers the element types as InitFonts does, into a fresh table, once
// for the whole run.
struct Types {
    Types() {
        // Emptying the table first makes the indexes predictable: files get type 0 and font
        // servers type 1, as TypesAndNames expects.
        Xfree(fpe_functions);
        fpe_functions = nullptr;
        num_fpe_types = 0;
        FontFileRegisterFpeFunctions();
        fs_register_fpe_functions();
    }
    static const Types& Registered() {
        // The local static runs the constructor on the first call only; running it again would
        // free a table that is in use.
        static Types types;
        return types;
    }
    // Returns the index of the first type that accepts the name, or -1 when none does.
    int TypeFor(const char* name) const {
        for (int i = 0; i < num_fpe_types; i++)
            if (fpe_functions[i].name_check(name)) return i;
        return -1;
    }
};

// One element, set up as the core's font path does.
struct Element {
    FontPathElement fpe{};
    // fpe.name points into this string, so it must stay unchanged and in place while the element
    // is in use.
    std::string name;
    // Result of the initialisation. Tests check it before calling through F(), because fpe.type
    // may be -1.
    int rc;
    explicit Element(const std::string& n) : name(n) {
        fpe.name = name.data();
        fpe.name_length = static_cast<int>(name.size());
        fpe.refcount = 1;
        // Registers the usual types only if the table is empty, so a test can install its own
        // table before making elements.
        if (num_fpe_types == 0) Types::Registered();
        fpe.type = -1;
        for (int i = 0; i < num_fpe_types && fpe.type < 0; i++)
            if (fpe_functions[i].name_check(fpe.name)) fpe.type = i;
        // Without a type there is no table row to call, so the error is set here directly.
        rc = fpe.type < 0 ? FONT_BAD_PATH : F().init_fpe(&fpe);
    }
    ~Element() {
        // Only an element that was initialised is freed. The call goes through the table current
        // at that moment, so an element must be destroyed before its table is replaced or
        // released.
        if (rc == FONT_SUCCESS) F().free_fpe(&fpe);
    }
    const FpeFunctions& F() const { return fpe_functions[fpe.type]; }
    int Open(const std::string& n, Font** font, char** alias) {
        return F().open_font(nullptr, &fpe, 0, n.data(), static_cast<int>(n.size()), CoreFormat,
                             CoreMask, 1, font, alias, nullptr);
    }
    // Follows aliases as the core does, up to its limit of 20.
    int Resolve(std::string n, Font** font) {
        // Counts the aliases met so far. The twentieth open may still return a font, but if it
        // returns another alias the name is given up. This also ends an alias that points to
        // itself.
        for (int aliases = 0;; aliases++) {
            char* alias = nullptr;
            int r = Open(n, font, &alias);
            if (r != FONT_NAME_ALIAS) return r;
            if (aliases == 19) return FONT_BAD_NAME;
            // Copies the target into n, which is why the name is taken by value.
            n = alias;
        }
    }
};

// Element names are taken below X11ROOT, as the server takes them.
std::filesystem::path Root() {
    const char* root = std::getenv("X11ROOT");
    return root ? root : "/";
}
std::string UnderRoot(const TempDir& d) {
    // With a root of /stage, the directory /stage/xcfontsAb12Cd becomes /xcfontsAb12Cd.
    return "/" + std::filesystem::relative(d.path(), Root()).string();
}

// A directory of the tiny font in several files and formats.
struct FixtureDir {
    // Created below the root, so that its relative name needs no ".." steps.
    TempDir dir{Root()};
    FixtureDir() {
        std::string pcf = ToPcf(dir, TinyBdf());
        Spit(dir / "tiny.pcf", pcf);
        Spit(dir / "tiny.bdf.gz", Gzip(TinyBdf()));
        Spit(dir / "matrix.bdf", MatrixBdf());
        // Half of a valid file: the index lists it, but opening it must fail.
        Spit(dir / "broken.pcf", pcf.substr(0, pcf.size() / 2));
        // Removes what ToPcf left behind, so that only the fixture's own fonts remain.
        std::filesystem::remove(dir / "in.bdf");
        std::filesystem::remove(dir / "out.pcf");
        // tiny.bdf.gz holds the same font as tiny.pcf and calls itself medium inside; it is known
        // as bold only through this index.
        Spit(dir / "fonts.dir",
             "4\n"
             "tiny.pcf -test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1\n"
             "tiny.bdf.gz -test-tiny-bold-r-normal--8-80-75-75-p-50-iso8859-1\n"
             "matrix.bdf -test-matrix-medium-r-normal--4-40-75-75-c-40-iso10646-1\n"
             "broken.pcf -test-broken-medium-r-normal--8-80-75-75-p-50-iso8859-1\n");
        std::string chain;
        // Writes chain1 to chain18, each pointing to the next; chain19 is added at the end and
        // points to tiny. With tiny, bold, loop and twice that makes 23 aliases beside the four
        // fonts.
        for (int i = 1; i < 19; i++)
            chain += "chain" + std::to_string(i) + " chain" + std::to_string(i + 1) + "\n";
        // The target of bold is quoted and in capitals, so opening it also checks that targets
        // match without regard to case.
        Spit(dir / "fonts.alias", "tiny -test-tiny-medium-*\n"
                                  "bold \"-TEST-TINY-BOLD-R-NORMAL--8-80-75-75-P-50-ISO8859-1\"\n"
                                  "loop loop\n"
                                  "twice tiny\n" +
                                      chain + "chain19 tiny\n");
    }
    std::string Name() const { return UnderRoot(dir); }
};
} // namespace

TEST(FontPathElements, TypesAndNames) {
    const Types& types = Types::Registered();
    ASSERT_EQ(2, num_fpe_types);
    EXPECT_EQ(0, types.TypeFor("/Corvane/lib/X11/fonts/misc/"));
    EXPECT_EQ(1, types.TypeFor("tcp/fonthost:7100"));
    EXPECT_EQ(1, types.TypeFor("local/fontpipe"));
    EXPECT_EQ(-1, types.TypeFor("relative/dir"));
    EXPECT_EQ(-1, types.TypeFor("PRINTER:/x"));
    for (int i = 0; i < num_fpe_types; i++) {
        const FpeFunctions& f = fpe_functions[i];
        // The functions that list fonts together with aliases are not among those required of a
        // type here.
        EXPECT_TRUE(f.name_check && f.init_fpe && f.reset_fpe && f.free_fpe && f.open_font &&
                    f.close_font && f.list_fonts && f.start_list_fonts_with_info &&
                    f.list_next_font_with_info && f.wakeup_fpe);
    }
}

TEST(FontPathElements, OverlongNamesAreNotReadOutsideTheRoot) {
    // The test depends on a root being set, so it stops if the variable is missing.
    ASSERT_NE(nullptr, std::getenv("X11ROOT"));
    // Read as plain text the name leads to /tmp. It must be refused for its length and not be
    // looked up without the root in front.
    EXPECT_EQ(FONT_BAD_PATH, Element("/" + std::string(400, 'd') + "/../tmp").rc);
}

TEST(FontPathElements, CheckingAndPrinterTypesAskThePrintQueries) {
    FixtureDir fx;
    // The usual table is set aside and put back at the end, because other elements find their
    // functions through it.
    FpeFunctions* saved = fpe_functions;
    int savedCount = num_fpe_types;
    fpe_functions = nullptr;
    num_fpe_types = 0;
    // The order of registration fixes the indexes checked below: 0 for printer directories, 1 for
    // plain directories, 2 for font servers.
    PrinterFontRegisterFpeFunctions();
    FontFileCheckRegisterFpeFunctions();
    check_fs_register_fpe_functions();
    ASSERT_EQ(3, num_fpe_types);
    EXPECT_TRUE(fpe_functions[0].name_check(("PRINTER:" + fx.Name()).c_str()));
    EXPECT_FALSE(fpe_functions[0].name_check(fx.Name().c_str()));
    EXPECT_TRUE(fpe_functions[1].name_check(fx.Name().c_str()));
    EXPECT_TRUE(fpe_functions[2].name_check("tcp/host:7100"));
    {
        // Without a print extension no client prints and every client is a bitmap client.
        auto* client = reinterpret_cast<Client*>(&fx);
        // Both elements live in this inner block, so their destructors run while the temporary
        // table still exists.
        Element printer("PRINTER:" + fx.Name());
        Element check(fx.Name());
        ASSERT_EQ(FONT_SUCCESS, printer.rc);
        ASSERT_EQ(FONT_SUCCESS, check.rc);
        std::string n = "-test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1";
        Font* font = nullptr;
        char* alias = nullptr;
        // The directory does hold this font. The printer element hides it because the client isn't
        // printing, while the checking element opens it for the same client.
        EXPECT_EQ(FONT_BAD_NAME, printer.F().open_font(client, &printer.fpe, 0, n.data(),
                                                       static_cast<int>(n.size()), CoreFormat,
                                                       CoreMask, 1, &font, &alias, nullptr));
        ASSERT_EQ(FONT_SUCCESS,
                  check.F().open_font(client, &check.fpe, 0, n.data(), static_cast<int>(n.size()),
                                      CoreFormat, CoreMask, 1, &font, &alias, nullptr));
        check.F().close_font(&check.fpe, font);
        // Room for one name at first, so the record has to grow as names arrive.
        FontNames* names = MakeFontNamesRecord(1);
        printer.F().list_fonts(client, &printer.fpe, "*", 1, 100, names);
        EXPECT_EQ(0, names->nnames);
        check.F().list_fonts(client, &check.fpe, "*", 1, 100, names);
        // Four fonts and 23 aliases. The printer listing added nothing to the same record, so the
        // whole count comes from this call.
        EXPECT_EQ(27, names->nnames);
        FreeFontNames(names);
    }
    Xfree(fpe_functions);
    fpe_functions = saved;
    num_fpe_types = savedCount;
}

TEST(FontPathElements, FontServersAreUnusablePaths) {
    // The name is accepted by the font server type; it is the initialisation that reports the bad
    // path.
    Element e("tcp/127.0.0.1:7100");
    EXPECT_EQ(FONT_BAD_PATH, e.rc);
}

TEST(FontPathElements, UnreadableDirectoriesFail) {
    TempDir d(Root());
    EXPECT_EQ(FONT_BAD_PATH, Element(UnderRoot(d) + "/missing").rc);
    EXPECT_EQ(FONT_BAD_PATH, Element(UnderRoot(d)).rc); // no fonts.dir
    // An index with no entries is still a valid directory, unlike a missing index.
    Spit(d / "fonts.dir", "0\n");
    EXPECT_EQ(FONT_SUCCESS, Element(UnderRoot(d)).rc);
}

TEST(FontPathElements, OpensFontsByNameAndAlias) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    Font* font = nullptr;
    char* alias = nullptr;
    // An alias is only reported, not followed: the call hands back the target and the caller opens
    // that next.
    EXPECT_EQ(FONT_NAME_ALIAS, e.Open("TINY", &font, &alias));
    EXPECT_STREQ("-test-tiny-medium-*", alias);
    // alias is both input and output here. Open takes a std::string, so the text is copied before
    // the call can replace the pointer.
    ASSERT_EQ(FONT_SUCCESS, e.Open(alias, &font, &alias)); // a wildcard opens the first match
    EXPECT_EQ(&e.fpe, font->fpe);
    // One more than the five properties listed in TinyBdf.
    EXPECT_EQ(6, font->info.nprops);
    Font* again = nullptr;
    ASSERT_EQ(FONT_SUCCESS,
              e.Open("-test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1", &again, &alias));
    EXPECT_EQ(font, again); // shared while open

    Font* bold = nullptr;
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("bold", &bold)); // gzip-compressed BDF
    for (unsigned char c : {'A', 'B', ' '}) {
        CharInfo* g1 = Glyph8(font, c);
        CharInfo* g2 = Glyph8(bold, c);
        ASSERT_TRUE(g1 && g2);
        // Both files come from the same BDF source, so the metrics must agree whichever format was
        // read.
        EXPECT_EQ(0, std::memcmp(&g1->metrics, &g2->metrics, sizeof(CharMetrics)));
    }
    e.F().close_font(&e.fpe, bold);
    // font and again are the same object, so it is closed once.
    e.F().close_font(&e.fpe, font);

    EXPECT_EQ(FONT_BAD_NAME, e.Open("nothing", &font, &alias));
    EXPECT_EQ(FONT_BAD_NAME, e.Open("", &font, &alias));
    // The name is found but its file is cut short, so the error differs from that for an unknown
    // name.
    EXPECT_EQ(FONT_BAD_FORMAT,
              e.Open("-test-broken-medium-r-normal--8-80-75-75-p-50-iso8859-1", &font, &alias));
    std::filesystem::remove(fx.dir / "matrix.bdf"); // listed, then gone: later elements may have it
    EXPECT_EQ(FONT_BAD_NAME,
              e.Open("-test-matrix-medium-r-normal--4-40-75-75-c-40-iso10646-1", &font, &alias));
    EXPECT_EQ(FONT_BAD_NAME, e.Open(std::string(300, 'a'), &font, &alias));
}

TEST(FontPathElements, AliasChainsAndTheLimit) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    Font* font = nullptr;
    // Takes two aliases: twice leads to tiny, and tiny to the wildcard that opens the font.
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("twice", &font));
    e.F().close_font(&e.fpe, font);
    // chain1 .. chain19 reach tiny after 19 aliases and the wildcard after the 20th.
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("chain2", &font));
    e.F().close_font(&e.fpe, font);
    // chain1 to chain19 use up nineteen opens, and the twentieth, for tiny, returns yet another
    // alias. Starting at chain2 leaves that twentieth open for the wildcard, which succeeds.
    EXPECT_EQ(FONT_BAD_NAME, e.Resolve("chain1", &font));
    EXPECT_EQ(FONT_BAD_NAME, e.Resolve("loop", &font));
}

namespace {
// Copies the names out before the record is freed. Aliases are listed under their own names,
// without their targets.
std::vector<std::string> ListFonts(Element& e, const std::string& pattern, int max) {
    FontNames* names = MakeFontNamesRecord(4);
    e.F().list_fonts(nullptr, &e.fpe, pattern.data(), static_cast<int>(pattern.size()), max, names);
    std::vector<std::string> out;
    for (int i = 0; i < names->nnames; i++)
        out.emplace_back(names->names[i], names->length[i]);
    FreeFontNames(names);
    return out;
}
} // namespace

TEST(FontPathElements, ListingOrderAndCounts) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    // The index file has another order; the listing is sorted by name, and the pattern's capitals
    // don't matter.
    EXPECT_EQ((std::vector<std::string>{"-test-broken-medium-r-normal--8-80-75-75-p-50-iso8859-1",
                                        "-test-matrix-medium-r-normal--4-40-75-75-c-40-iso10646-1",
                                        "-test-tiny-bold-r-normal--8-80-75-75-p-50-iso8859-1",
                                        "-test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1"}),
              ListFonts(e, "-TEST-*", 100));
    // max cuts the listing short, and a max of 0 gives an empty one.
    EXPECT_EQ(2u, ListFonts(e, "-test-*", 2).size());
    EXPECT_EQ(0u, ListFonts(e, "-test-*", 0).size());
    EXPECT_EQ((std::vector<std::string>{"bold", "loop"}), ListFonts(e, "?o??", 100));
    EXPECT_EQ(19u + 4 + 4, ListFonts(e, "*", 1000).size());
    // An empty pattern matches only an empty name, so nothing is listed.
    EXPECT_EQ(0u, ListFonts(e, "", 1000).size());
}

namespace {
// Names of one listing: fonts as they are, aliases as "alias>target".
std::vector<std::string> ListWithAliases(Element& e, const std::string& pattern, int max) {
    pointer listing = nullptr;
    std::vector<std::string> out;
    // EXPECT is used because ASSERT can't return from a function that yields a value.
    EXPECT_EQ(FONT_SUCCESS,
              e.F().start_list_fonts_and_aliases(nullptr, &e.fpe, pattern.data(),
                                                 static_cast<int>(pattern.size()), max, &listing));
    for (;;) {
        char *name, *resolved;
        int nameLength, resolvedLength;
        int rc = e.F().list_next_font_or_alias(nullptr, &e.fpe, &name, &nameLength, &resolved,
                                               &resolvedLength, listing);
        // FONT_BAD_NAME marks the end of the listing and isn't a failure here.
        if (rc == FONT_BAD_NAME) break;
        if (rc == FONT_NAME_ALIAS) {
            out.push_back(std::string(name, nameLength) + ">" +
                          std::string(resolved, resolvedLength));
            // The target must be terminated as well as counted, since callers may use it as a C
            // string.
            EXPECT_EQ('\0', resolved[resolvedLength]);
        } else {
            EXPECT_EQ(FONT_SUCCESS, rc);
            out.emplace_back(name, nameLength);
        }
    }
    return out;
}
} // namespace

TEST(FontPathElements, ListingFontsAndAliases) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    // One step only: twice is reported with its direct target tiny, not with the font behind it.
    EXPECT_EQ((std::vector<std::string>{"tiny>-test-tiny-medium-*", "twice>tiny"}),
              ListWithAliases(e, "T*", 100));
    EXPECT_EQ((std::vector<std::string>{"-test-tiny-bold-r-normal--8-80-75-75-p-50-iso8859-1",
                                        "-test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1"}),
              ListWithAliases(e, "-test-tiny-*", 100));
    // A listing never holds more than asked: an alias resolved with room for one ends after it.
    EXPECT_EQ((std::vector<std::string>{"tiny>-test-tiny-medium-*"}), ListWithAliases(e, "t*", 1));
    EXPECT_EQ(std::vector<std::string>{}, ListWithAliases(e, "t*", 0));
}

TEST(FontPathElements, ListingWithInfo) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    pointer listing = nullptr;
    ASSERT_EQ(FONT_SUCCESS,
              e.F().start_list_fonts_with_info(nullptr, &e.fpe, "*", 1, 1000, &listing));
    std::vector<std::string> seen;
    int last = -1;
    for (;;) {
        // A fresh record for each round, so values from the previous font can't pass for new ones.
        FontInfo record{};
        FontInfo* info = &record;
        char* name;
        int nameLength, remaining = -1;
        int rc = e.F().list_next_font_with_info(nullptr, &e.fpe, &name, &nameLength, &info,
                                                &remaining, listing);
        if (rc == FONT_BAD_NAME) break;
        // The number of names still to come must fall with each reply, and the check after the
        // loop wants it to end at 0.
        if (last >= 0) {
            EXPECT_LT(remaining, last);
        }
        last = remaining;
        std::string n(name, nameLength);
        if (rc == FONT_NAME_ALIAS) {
            // For an alias the roles change: info points to the alias's own name, and name holds
            // the target.
            seen.push_back(std::string(reinterpret_cast<char*>(info)) + ">" + n);
            continue;
        }
        ASSERT_EQ(FONT_SUCCESS, rc);
        seen.push_back(n);
        // For a font the caller's record is filled in place, so the pointer must not have moved.
        EXPECT_EQ(&record, info);
        if (n.find("tiny") != std::string::npos) {
            EXPECT_EQ(7, record.fontAscent);
            EXPECT_EQ(6, record.nprops);
            EXPECT_EQ(32, record.firstCol);
        }
        // The two property arrays belong to the caller and are released after each font.
        Xfree(record.props);
        Xfree(record.isStringProp);
    }
    EXPECT_EQ(0, last);
    // The broken file is left out; every other name is reported once.
    EXPECT_EQ(19u + 4 + 3, seen.size());
    // The alias file spells this target in capitals, and the listing returns it lowered.
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(),
                                    "bold>-test-tiny-bold-r-normal--8-80-75-75-p-50-iso8859-1"));
}

TEST(FontPathElements, ResetKeepsAnUnchangedDirectory) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    EXPECT_EQ(FONT_SUCCESS, e.F().reset_fpe(&e.fpe));
    // Leaves the access time alone and sets the modification time to 12345 seconds after the
    // epoch. The content is unchanged and the new time is older, so the reset has to notice any
    // difference in time, not just a later one.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (fx.dir / "fonts.alias").c_str(), times, 0));
    EXPECT_EQ(FONT_PATH_RESET_FAILED, e.F().reset_fpe(&e.fpe));
}

TEST(ShippedFonts, FixedAndCursorOpenFromTheStagedRoot) {
    ASSERT_NE(nullptr, std::getenv("X11ROOT"));
    Element e("/Corvane/lib/X11/fonts/misc/");
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    Font* fixed = nullptr;
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("fixed", &fixed));
    const FontInfo& fi = fixed->info;
    EXPECT_TRUE(fi.terminalFont);
    EXPECT_EQ(11, fi.fontAscent);
    EXPECT_EQ(2, fi.fontDescent);
    EXPECT_EQ(6, fi.maxbounds.characterWidth);
    for (int c = 0; c < 256; c++) {
        bool printable = (c >= 0x20 && c <= 0x7e) || c >= 0xa0;
        // A two-byte code, high byte first; row 0 holds the 8-bit characters.
        unsigned char ch[2] = {0, static_cast<unsigned char>(c)};
        CharInfo* g = nullptr;
        unsigned long n = 0;
        fixed->get_glyphs(fixed, 1, ch, TwoD16Bit, &n, &g);
        ASSERT_EQ(1u, n) << c; // absent ones take the default
        // Space and 0xa0 count as printable but are blank, so no ink is asked of them.
        if (printable && c != ' ' && c != 0xa0) {
            bool ink = false;
            // 13 rows are the ascent of 11 plus the descent of 2. Rows are 4 bytes apart, and the
            // first byte covers the full width of 6 pixels.
            for (int row = 0; row < 13; row++)
                ink = ink || g->bits[row * 4] != 0;
            EXPECT_TRUE(ink) << c;
        }
    }
    Font* alias6x13 = nullptr;
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("6x13", &alias6x13));
    // Two aliases that lead to one font must give the same open object.
    EXPECT_EQ(fixed, alias6x13);
    Font* variable = nullptr;
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("variable", &variable));
    e.F().close_font(&e.fpe, fixed);

    Font* cursor = nullptr;
    ASSERT_EQ(FONT_SUCCESS, e.Resolve("cursor", &cursor));
    EXPECT_EQ(0, cursor->info.firstCol);
    EXPECT_EQ(153, cursor->info.lastCol);
    EXPECT_TRUE(cursor->info.allExist);
    // The 154 glyphs form 77 pairs, with a shape at the even code and its mask at the next odd
    // one.
    for (int shape = 0; shape < 154; shape += 2) {
        CharInfo* s = Glyph8(cursor, static_cast<unsigned char>(shape));
        CharInfo* m = Glyph8(cursor, static_cast<unsigned char>(shape + 1));
        ASSERT_TRUE(s && m);
        EXPECT_EQ(0, std::memcmp(&s->metrics, &m->metrics, sizeof(CharMetrics)));
        bool ink = false;
        for (int row = 0; row < 16; row++) {
            CARD32 sb, mb;
            std::memcpy(&sb, s->bits + row * 4, 4);
            std::memcpy(&mb, m->bits + row * 4, 4);
            // A shape row of 0110 with a mask row of 1111 passes; with a mask row of 0011 the AND
            // gives 0010 and the check fails.
            EXPECT_EQ(sb, sb & mb) << shape; // the mask covers the shape
            ink = ink || sb;
        }
        EXPECT_TRUE(ink) << shape;
    }
    e.F().close_font(&e.fpe, cursor);
}

TEST(FontPathElements, ListingWithInfoEndsCleanlyWithoutMemory) {
    FixtureDir fx;
    Element e(fx.Name());
    ASSERT_EQ(FONT_SUCCESS, e.rc);
    pointer listing = nullptr;
    ASSERT_EQ(FONT_SUCCESS,
              e.F().start_list_fonts_with_info(nullptr, &e.fpe, "-test-tiny-*", 12, 10, &listing));
    // From here on allocations that ask the hook fail, so only the single call below is made
    // before it is cleared.
    XallocFailureHook = [](unsigned long) { return true; };
    FontInfo record{};
    FontInfo* info = &record;
    char* name;
    int nameLength, remaining;
    int rc = e.F().list_next_font_with_info(nullptr, &e.fpe, &name, &nameLength, &info, &remaining,
                                            listing);
    XallocFailureHook = nullptr;
    // Either the font was read from memory already at hand, or the listing
    // ended and freed itself (the leak checker would see it otherwise).
    if (rc == FONT_SUCCESS) {
        Xfree(record.props);
        Xfree(record.isStringProp);
        // Runs the listing to its end, which is what releases it. The pattern matches the two tiny
        // fonts and none of the aliases, so no alias reply can stop the loop early.
        while (e.F().list_next_font_with_info(nullptr, &e.fpe, &name, &nameLength, &info,
                                              &remaining, listing) == FONT_SUCCESS) {
            Xfree(info->props);
            Xfree(info->isStringProp);
        }
    } else {
        // After this error the listing is already gone and must not be asked again.
        EXPECT_EQ(FONT_ALLOC_ERROR, rc);
    }
}
