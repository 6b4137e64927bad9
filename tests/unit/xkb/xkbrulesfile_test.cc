// Rules files: headers and rule lines, the three matching passes, the
// substitution of variables, logical lines, description files, the
// by-name loaders and the bounds on what a file may hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/xalloc.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbrulesfile.h"

namespace {

// Owns the strings that the rules code stores in n. Clear resets each pointer after freeing it, so
// it can be called between lookups and again by the destructor.
struct Names {
    XkbComponentNames n{};
    ~Names() { Clear(); }
    void Clear() {
        for (char** p : {&n.keymap, &n.keycodes, &n.types, &n.compat, &n.symbols, &n.geometry}) {
            Xfree(*p);
            *p = nullptr;
        }
    }
};

// Lets a null name be compared and printed like any other; building a std::string from null is
// undefined. Two nulls compare equal through it.
std::string Str(const char* s) {
    return s ? s : "(none)";
}

// Owns one rules object, which starts with no room so that its tables have to grow. Load and
// LoadDescriptions may both be called on the same set, one filling the rules and the other the
// descriptions.
struct RuleSet {
    XkbRF_Rules* rules = XkbRF_Create(0, 0);
    ~RuleSet() { XkbRF_Free(rules, TRUE); }
    bool Load(const std::string& text) {
        // fmemopen wants a non-const pointer even for reading; mode "r" leaves the text untouched.
        // The stream reads straight from the string, which outlives it because the stream is
        // closed before the return.
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        bool ok = XkbRF_LoadRules(f, rules);
        std::fclose(f);
        return ok;
    }
    bool LoadDescriptions(const std::string& text) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        bool ok = XkbRF_LoadDescriptions(f, rules);
        std::fclose(f);
        return ok;
    }
};

// The record holds the pointers as given, so the strings behind them must live until the lookup is
// done. Null means that the variable is not set.
XkbRF_Variables Vars(const char* model, const char* layout, const char* variant = nullptr,
                     const char* options = nullptr) {
    return XkbRF_Variables{model, layout, variant, options};
}

// Paths outside the installation: no root in front of them.
struct NoRoot {
    std::string saved;
    bool had = false;
    // Copies the value before unsetenv, since the pointer from getenv need not stay valid. The
    // flag tells a variable that was set but empty from one that was not set, so the destructor
    // restores exactly what it found.
    NoRoot() {
        if (const char* root = std::getenv("X11ROOT")) {
            saved = root;
            had = true;
        }
        unsetenv("X11ROOT");
    }
    ~NoRoot() {
        if (had) setenv("X11ROOT", saved.c_str(), 1);
    }
};

// Rules under this header list their results in this order, which is why the tests below write
// them as k, s, t, c, g.
constexpr char FiveColumns[] = "! model layout variant = keycodes symbols types compat geometry\n";

TEST(RulesFile, AHeaderMapsFieldsToColumns) {
    RuleSet set;
    ASSERT_TRUE(set.Load("! model layout = keycodes symbols\npc101 us = a b\n"));
    ASSERT_EQ(set.rules->rulesCount, 1);
    Names names;
    XkbRF_Variables v = Vars("pc101", "us");
    // The result is false because types, compat and geometry are still missing, but the names that
    // were found are stored all the same.
    EXPECT_FALSE(XkbRF_GetComponents(set.rules, &v, &names.n));
    EXPECT_EQ(Str(names.n.keycodes), "a");
    EXPECT_EQ(Str(names.n.symbols), "b");
    EXPECT_EQ(names.n.types, nullptr);
}

// A header is refused when it mixes options with other variables, combines keymap with single
// components, has a component on the left, or lacks the equals sign. A refused header does not
// fail the load; it just makes the lines below it count for nothing.
TEST(RulesFile, InvalidHeadersDisableTheRulesAfterThem) {
    struct Case {
        const char* header;
        int rules;
    } cases[] = {
        {"! model option = symbols", 0}, {"! model = keymap keycodes", 0},
        {"! keycodes = symbols", 0},     {"! model layout", 0},
        {"! model = symbols", 1},        {"! option = symbols", 1},
        {"! model model = symbols", 1},  {"! model foo = keymap", 1},
        {"! layout = keymap", 1},
    };
    // The rule has one field on each side. Headers with a repeated or unknown word still accept
    // it, so such a word does not claim a field of its own.
    for (const Case& c : cases) {
        RuleSet set;
        ASSERT_TRUE(set.Load(std::string(c.header) + "\nx = y\n"));
        EXPECT_EQ(set.rules->rulesCount, c.rules) << c.header;
    }
    // A valid header after an invalid one takes rules again.
    RuleSet set;
    ASSERT_TRUE(set.Load("! model option = symbols\na = b\n! model = symbols\nc = d\n"));
    ASSERT_EQ(set.rules->rulesCount, 1);
    EXPECT_EQ(Str(set.rules->rules[0].model), "c");
}

TEST(RulesFile, ExtraFieldsChangeNothingAndShortLinesAreDropped) {
    RuleSet set;
    // The fields b and c have no column and are ignored. The last line has no right-hand side and
    // yields no rule.
    ASSERT_TRUE(set.Load("! model = symbols\npc = a b c\npc\n"));
    ASSERT_EQ(set.rules->rulesCount, 1);
    const XkbRF_Rule& r = set.rules->rules[0];
    EXPECT_EQ(Str(r.symbols), "a");
    EXPECT_EQ(r.keycodes, nullptr);
    EXPECT_EQ(r.flags, 0u);
}

// The first pass takes literal fields and question marks, and a rule with a star waits until it
// has failed. A question mark needs a value to be set, while a star also matches a missing one:
// without a model the star rule applies, but "? de ?" does not.
TEST(RulesFile, StarRulesWaitForTheSecondPassAndQuestionMarksMatchInTheFirst) {
    RuleSet set;
    ASSERT_TRUE(set.Load(std::string(FiveColumns) + "* us * = kstar sstar tstar cstar gstar\n"
                                                    "pc us intl = k1 s1 t1 c1 g1\n"
                                                    "? de ? = kq sq tq cq gq\n"));
    struct Case {
        XkbRF_Variables v;
        bool complete;
        const char* keycodes;
    } cases[] = {
        {Vars("pc", "us", "intl"), true, "k1"},       {Vars("pc", "us", "dvorak"), true, "kstar"},
        {Vars(nullptr, "us"), true, "kstar"},         {Vars("any", "de", "any"), true, "kq"},
        {Vars(nullptr, "de", "any"), false, nullptr}, {Vars("any", "de"), false, nullptr},
    };
    for (const Case& c : cases) {
        Names names;
        EXPECT_EQ(XkbRF_GetComponents(set.rules, &c.v, &names.n), c.complete)
            << Str(c.v.model) << " " << Str(c.v.layout) << " " << Str(c.v.variant);
        EXPECT_EQ(Str(names.n.keycodes), Str(c.keycodes));
    }
    // A full match that is found first wins over a partial one before it.
    Names names;
    // The star rule stands first in the text and would match too, but the exact rule is found a
    // pass earlier.
    XkbRF_Variables v = Vars("pc", "us", "intl");
    XkbRF_GetComponents(set.rules, &v, &names.n);
    EXPECT_EQ(Str(names.n.symbols), "s1");
}

TEST(RulesFile, RulesWithoutAVariantColumnApplyInTheSecondPass) {
    RuleSet set;
    // The first rule says nothing about the variant. It therefore waits when a variant is given,
    // and the later, more exact rule wins despite its place in the file.
    ASSERT_TRUE(set.Load("! model layout = keymap\npc us = partial\n"
                         "! model layout variant = keymap\npc us intl = full\n"));
    Names names;
    XkbRF_Variables v = Vars("pc", "us", "intl");
    // A keymap name counts as complete by itself, without the five components.
    EXPECT_TRUE(XkbRF_GetComponents(set.rules, &v, &names.n));
    EXPECT_EQ(Str(names.n.keymap), "full");
    // Frees the earlier result; otherwise the second lookup would start with a keymap name already
    // filled in.
    names.Clear();
    v = Vars("pc", "us");
    EXPECT_TRUE(XkbRF_GetComponents(set.rules, &v, &names.n));
    EXPECT_EQ(Str(names.n.keymap), "partial");
}

TEST(RulesFile, OptionRulesAppendToTheNamesChosen) {
    RuleSet set;
    ASSERT_TRUE(set.Load(std::string(FiveColumns) + "pc us * = k pc+us t c g\n"
                                                    "! option = symbols\n"
                                                    "grp:toggle = +group(toggle)\n"
                                                    "ctrl:swap = +ctrl(swap)\n"
                                                    "ctrl:none = +none\n"
                                                    "! option = geometry\n"
                                                    "grp:toggle = +never\n"));
    // One rule under the first header, three for symbols and one for geometry.
    ASSERT_EQ(set.rules->rulesCount, 5);
    EXPECT_EQ(set.rules->rules[1].flags, XkbRF_Option);
    Names names;
    // The options are asked for in the opposite order to the file. Appending follows the file, so
    // the group part comes before the ctrl part in the result.
    XkbRF_Variables v = Vars("pc", "us", nullptr, "ctrl:swap,grp:toggle");
    EXPECT_TRUE(XkbRF_GetComponents(set.rules, &v, &names.n));
    EXPECT_EQ(Str(names.n.symbols), "pc+us+group(toggle)+ctrl(swap)");
    EXPECT_EQ(Str(names.n.geometry), "g+never");
    EXPECT_EQ(Str(names.n.keycodes), "k");

    // A name still none gains nothing from an option rule.
    RuleSet bare;
    ASSERT_TRUE(bare.Load("! option = symbols\ngrp:toggle = +group(toggle)\n"));
    Names none;
    EXPECT_FALSE(XkbRF_GetComponents(bare.rules, &v, &none.n));
    EXPECT_EQ(none.n.symbols, nullptr);
    // Options match whole items only.
    Names partial;
    // One item is longer than a known option and the other is shorter, so a search for a mere
    // substring or prefix would wrongly accept one of them.
    XkbRF_Variables w = Vars("pc", "us", nullptr, "grp:togglex,ctrl:swa");
    XkbRF_GetComponents(set.rules, &w, &partial.n);
    EXPECT_EQ(Str(partial.n.symbols), "pc+us");
}

TEST(RulesFile, VariablesAreSubstitutedIntoTheNames) {
    // A character between the percent sign and the letter is written only when the variable has a
    // value: "%+l" gives "+de", "%(v)" gives "(x)", and without a variant both sign and value
    // vanish. Plain "%v" leaves its surroundings alone, so "us(%v)" becomes "us()". Unknown
    // letters and a percent sign cut off by the end are dropped.
    struct Case {
        const char* name;
        XkbRF_Variables v;
        const char* result;
    } cases[] = {
        {"us(%v)", Vars("pc", "us"), "us()"},
        {"us(%v)", Vars("pc", "us", "dvorak"), "us(dvorak)"},
        {"pc+%l(%v)", Vars("pc", "de"), "pc+de()"},
        {"%m%+l%|v%_l%-m", Vars("pc", "de", "nodead"), "pc+de|nodead_de-pc"},
        {"a%(v)b", Vars("pc", "de", "x"), "a(x)b"},
        {"a%(v)b", Vars("pc", "de"), "ab"},
        {"a%+vb", Vars("pc", "de"), "ab"},
        {"a%xb%o", Vars("pc", "de", "x", "opt"), "ab"},
        {"ends%", Vars("pc", "de"), "ends"},
        {"ends%(", Vars("pc", "de"), "ends"},
        {"plain", Vars("pc", "de"), "plain"},
    };
    for (const Case& c : cases) {
        // The function takes over its argument and may return another block. The name must
        // therefore come from Xalloc, and just the result is freed.
        char* name = static_cast<char*>(Xalloc(std::strlen(c.name) + 1));
        std::strcpy(name, c.name);
        char* out = XkbRF_SubstituteVars(name, &c.v);
        EXPECT_EQ(Str(out), c.result) << c.name;
        Xfree(out);
    }
}

TEST(RulesFile, LogicalLines) {
    // Each text follows a one-column header, and symbols is what the first rule must hold, or null
    // when no rule may result. An exclamation mark in mid-line starts a new logical line and
    // discards what stood before it: "pc = x ! pc = c" leaves just the rule for c.
    struct Case {
        const char* text;
        const char* symbols;
    } cases[] = {
        {"pc = a ! c\n", nullptr},             // the logical line "c" is short
        {"pc = x ! pc = c\n", "c"},            // the rest of the line stands alone
        {"pc \\\n = \\\n joined\n", "joined"}, // continuations are blanks
        {"pc = a // comment\n", "a"},          // comments run to the line's end
        {"// pc = b\npc = c\n", "c"},          // comment-only lines are skipped
        {"pc = a/b\n", "a/b"},                 // a single slash stays
        {"pc /b\n", "/b"},                     // with the blank before it
        {"pc = a/\n", "a"},                    // a slash ending the line is dropped
        {"\t pc \t\f=\v  s\r\n", "s"},         // white space folds
        {"pc = \\s\\y\n", "sy"},               // other escapes drop the backslash
        {"pc = // a \\\n s\n", "s"},           // a continuation ends a comment
        {"\n\n   \npc = last", "last"},        // the end of the file ends a line
        {"pc = a\\", "a"},                     // a backslash at the end ends it
    };
    for (const Case& c : cases) {
        RuleSet set;
        ASSERT_TRUE(set.Load(std::string("! model = symbols\n") + c.text)) << c.text;
        const char* got = set.rules->rulesCount ? set.rules->rules[0].symbols : nullptr;
        EXPECT_EQ(Str(got), Str(c.symbols)) << c.text;
        // Checks the left side too, so that blanks, comments and continuations around the model
        // are seen to leave no trace in it.
        if (set.rules->rulesCount) {
            EXPECT_EQ(Str(set.rules->rules[0].model), "pc") << c.text;
        }
    }
}

TEST(RulesFile, DescriptionHeadingsInAnyCaseAndExtraHeadings) {
    RuleSet set;
    // Covers text before the first heading, a line without a description, headings in mixed case,
    // and an unknown heading that occurs twice. The first two are dropped, and the last two do not
    // open a second table.
    ASSERT_TRUE(set.LoadDescriptions("before heading\n! Layout\nus  U.S.  English\nde German\n"
                                     "lonely\n!MODEL\npc101 Generic 101\n! foo\nbar Bar thing\n"
                                     "! FOO\nbaz Baz\n! variant\n! Option\ngrp:toggle Toggle\n"));
    ASSERT_EQ(set.rules->layouts.count, 2);
    EXPECT_EQ(Str(set.rules->layouts.entries[0].name), "us");
    // The two blanks inside the description were folded into one.
    EXPECT_EQ(Str(set.rules->layouts.entries[0].description), "U.S. English");
    EXPECT_EQ(Str(set.rules->layouts.entries[1].description), "German");
    ASSERT_EQ(set.rules->models.count, 1);
    EXPECT_EQ(Str(set.rules->models.entries[0].description), "Generic 101");
    // "! foo" and "! FOO" share one extra table, which keeps the first spelling and collects the
    // entries of both.
    ASSERT_EQ(set.rules->extraCount, 1);
    EXPECT_EQ(Str(set.rules->extraNames[0]), "foo");
    ASSERT_EQ(set.rules->extra[0].count, 2);
    EXPECT_EQ(Str(set.rules->extra[0].entries[1].name), "baz");
    EXPECT_EQ(set.rules->variants.count, 0);
    ASSERT_EQ(set.rules->options.count, 1);

    RuleSet empty;
    // Entries without a heading have nowhere to go, so the load fails. A heading alone is enough
    // for success, even an unknown one without entries.
    EXPECT_FALSE(empty.LoadDescriptions("no heading at all\n"));
    EXPECT_TRUE(empty.LoadDescriptions("! weird\n"));
}

TEST(RulesFile, ManyRulesAndHeadingsGrowTheirTables) {
    std::string text = "! model = keymap\n", desc;
    // A hundred of each is far more than the empty tables start with, so both are enlarged while
    // earlier entries must survive. Looking up m77 afterwards checks one from the middle.
    for (int i = 0; i < 100; i++) {
        text += "m" + std::to_string(i) + " = k" + std::to_string(i) + "\n";
        desc += "! h" + std::to_string(i) + "\nn d\n";
    }
    RuleSet set;
    ASSERT_TRUE(set.Load(text));
    ASSERT_TRUE(set.LoadDescriptions(desc));
    EXPECT_EQ(set.rules->rulesCount, 100);
    EXPECT_EQ(set.rules->extraCount, 100);
    Names names;
    XkbRF_Variables v = Vars("m77", "us");
    EXPECT_TRUE(XkbRF_GetComponents(set.rules, &v, &names.n));
    EXPECT_EQ(Str(names.n.keymap), "k77");
}

TEST(RulesFile, LinesFieldsAndNamesAreBounded) {
    // A line longer than the bound ends the load.
    RuleSet longLine;
    // The run of letters alone reaches the line bound, and the text before it exceeds it. The load
    // stops there and fails, so the valid rule on the next line is not read either.
    EXPECT_FALSE(longLine.Load("! model = symbols\npc = " + std::string(XkbRF_MaxLineLength, 'a') +
                               "\npc = b\n"));
    EXPECT_EQ(longLine.rules->rulesCount, 0);
    // A field beyond its bound drops its rule only.
    RuleSet longField;
    // A field of exactly this length is already too long. The line itself still fits, so reading
    // goes on and the next rule is kept.
    EXPECT_TRUE(longField.Load("! model = symbols\npc = " + std::string(XkbRF_MaxFieldLength, 'a') +
                               "\npc = b\n"));
    ASSERT_EQ(longField.rules->rulesCount, 1);
    EXPECT_EQ(Str(longField.rules->rules[0].symbols), "b");
    // Appending stops at the name bound.
    std::string text = "! model = symbols\npc = s\n! option = symbols\n";
    std::string options;
    // Each option adds 501 characters, so without a bound the name would grow to 1 + 20 * 501 =
    // 10021.
    for (int i = 0; i < 20; i++) {
        text += "o" + std::to_string(i) + " = +" + std::string(500, 'x') + "\n";
        options += (i ? ",o" : "o") + std::to_string(i);
    }
    RuleSet appends;
    ASSERT_TRUE(appends.Load(text));
    Names names;
    XkbRF_Variables v = Vars("pc", "us", nullptr, options.c_str());
    XkbRF_GetComponents(appends.rules, &v, &names.n);
    ASSERT_NE(names.n.symbols, nullptr);
    EXPECT_LT(std::strlen(names.n.symbols), static_cast<std::size_t>(XkbRF_MaxNameLength));
    // Guards against the opposite error, a name dropped or cut back to its start once the bound is
    // met: more than 3000 characters means that several options were appended.
    EXPECT_GT(std::strlen(names.n.symbols), 3000u);
}

TEST(RulesFile, NamesWithForeignCharactersAreDropped) {
    RuleSet set;
    // The rule itself is plain; the characters in question arrive through the variant. The check
    // thus has to look at the name after substitution, and it drops that name alone while the
    // keycodes stay.
    ASSERT_TRUE(set.Load("! model layout = keycodes symbols\n* * = km us(%v)\n"));
    struct Case {
        const char* variant;
        const char* symbols;
    } cases[] = {{"dvorak", "us(dvorak)"}, {"a b", nullptr},  {"x\"y", nullptr},
                 {"x;rm", nullptr},        {"x\\n", nullptr}, {"nodead+de", "us(nodead+de)"}};
    for (const Case& c : cases) {
        Names names;
        XkbRF_Variables v = Vars("pc", "us", c.variant);
        XkbRF_GetComponents(set.rules, &v, &names.n);
        EXPECT_EQ(Str(names.n.symbols), Str(c.symbols)) << c.variant;
        EXPECT_EQ(Str(names.n.keycodes), "km");
    }
}

// A legal name consists of letters, digits, underscores and hyphens. Slashes and dots are refused,
// so a name cannot lead out of the rules directory, and so are blanks, wildcards and parentheses,
// as well as an empty or null name.
TEST(RulesFile, RulesNamesAreSingleFileNames) {
    for (const char* name : {"base", "corvane", "my_rules-2"})
        EXPECT_TRUE(XkbRF_RulesNameLegal(name)) << name;
    for (const char* name : {"", "../x", "a/b", "/etc/passwd", "a b", "..", ".", "x*", "r(1)"})
        EXPECT_FALSE(XkbRF_RulesNameLegal(name)) << name;
    EXPECT_FALSE(XkbRF_RulesNameLegal(nullptr));
}

class RulesDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number and the test name keep tests that run at the same time out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("xkbrules-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "rules");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the loader opens it. The directory must already exist.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }
    std::filesystem::path dir_;
};

TEST_F(RulesDirectory, NamesComeFromTheRulesFileUnderTheBase) {
    // Has to come before the lookups, since a root set in the environment would be put in front of
    // the temporary path.
    NoRoot noRoot;
    Write("rules/ours", std::string(FiveColumns) + "* us * = k s(%v) t c g\n");
    Names names;
    XkbRF_Variables v = Vars("pc", "us", "intl");
    EXPECT_TRUE(XkbRF_NamesFromRulesFile(dir_.c_str(), "ours", &v, &names.n));
    EXPECT_EQ(Str(names.n.symbols), "s(intl)");
    names.Clear();
    EXPECT_FALSE(XkbRF_NamesFromRulesFile(dir_.c_str(), "missing", &v, &names.n));
    // This path would lead to the file that exists, so the failure shows that the name itself is
    // refused and not that nothing was found.
    EXPECT_FALSE(XkbRF_NamesFromRulesFile(dir_.c_str(), "../rules/ours", &v, &names.n));
    EXPECT_FALSE(XkbRF_NamesFromRulesFile(dir_.c_str(), nullptr, &v, &names.n));
    std::string deep(1100, 'd');
    EXPECT_FALSE(XkbRF_NamesFromRulesFile(deep.c_str(), "ours", &v, &names.n));
}

TEST_F(RulesDirectory, ByNameLoadersTryTheLocaleFirst) {
    std::string base = (dir_ / "base").string();
    Write("base", "! model = keymap\nplain = p\n");
    // The locale is joined to the base name with a hyphen. The file for descriptions carries the
    // suffix .lst and exists here without a locale.
    Write("base-de", "! model = keymap\nlocal = l\n");
    Write("base.lst", "! model\nplain Plain\n");
    // The third argument asks for descriptions and the fourth for rules. One rule in the result
    // means that the file for the locale replaces the plain one instead of adding to it, while the
    // descriptions fall back to base.lst.
    XkbRF_Rules* rules = XkbRF_Load(base.c_str(), "de", TRUE, TRUE);
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->rulesCount, 1);
    EXPECT_EQ(Str(rules->rules[0].model), "local");
    EXPECT_EQ(rules->models.count, 1);
    XkbRF_Free(rules, TRUE);

    // No file exists for this locale, so the plain one is read.
    rules = XkbRF_Load(base.c_str(), "fr", FALSE, TRUE);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(Str(rules->rules[0].model), "plain");
    XkbRF_Free(rules, TRUE);

    // Asking for neither part gives no object, and the same goes for a null base name and for a
    // file that does not exist.
    EXPECT_EQ(XkbRF_Load(base.c_str(), nullptr, FALSE, FALSE), nullptr);
    EXPECT_EQ(XkbRF_Load(nullptr, nullptr, TRUE, TRUE), nullptr);
    EXPECT_EQ(XkbRF_Load((dir_ / "none").c_str(), nullptr, FALSE, TRUE), nullptr);
    std::string deep(1100, 'd');
    XkbRF_Rules* empty = XkbRF_Create(4, 2);
    ASSERT_NE(empty, nullptr);
    // The arguments of XkbRF_Create reserve room in the two tables; they do not add entries.
    EXPECT_EQ(empty->rulesSize, 4);
    EXPECT_EQ(empty->extraSize, 2);
    EXPECT_FALSE(XkbRF_LoadRulesByName(deep.c_str(), nullptr, empty));
    EXPECT_FALSE(XkbRF_LoadRules(nullptr, empty));
    XkbRF_Free(empty, TRUE);
    XkbRF_Free(nullptr, TRUE);
}

TEST(RulesFile, RunningOutOfMemoryEmptiesTheGrowingTable) {
    RuleSet set;
    std::string text = "! model = keymap\n";
    // Sixteen rules fit before the hook is set. The next one needs a larger table, and the hook
    // refuses requests for 32 rules or more.
    for (int i = 0; i < 16; i++)
        text += "m" + std::to_string(i) + " = k\n";
    ASSERT_TRUE(set.Load(text));
    ASSERT_EQ(set.rules->rulesCount, 16);
    XallocFailureHook = [](unsigned long size) { return size >= 32 * sizeof(XkbRF_Rule); };
    XkbRF_Rule* rule = XkbRF_AddRule(set.rules);
    // Reset straight after the call, before the checks, so that no other allocation meets the
    // hook.
    XallocFailureHook = nullptr;
    EXPECT_EQ(rule, nullptr);
    // A failed enlargement leaves the table empty instead of keeping the old rules. The count and
    // the size both drop to zero, so the two still agree with each other.
    EXPECT_EQ(set.rules->rulesCount, 0);
    EXPECT_EQ(set.rules->rulesSize, 0);
}

} // namespace

namespace {

// Reads the rules kept in the source tree, so a change to that data has to be matched here.
TEST(RulesFile, OurRulesNameEveryComponent) {
    NoRoot noRoot;
    const std::string base = std::string(XC_SOURCE_DIR) + "/data/X11/xkb";
    struct Case {
        const char *model, *layout, *geometry, *symbols;
    };
    // Models without a geometry of their own, even an unknown one, get the pc104 geometry, while
    // pc105 has its own. The layout is added to the common pc symbols.
    for (const Case& c : {Case{"pc101", "us", "corvane(pc104)", "pc+us"},
                          Case{"pc104", "gb", "corvane(pc104)", "pc+gb"},
                          Case{"pc105", "de", "corvane(pc105)", "pc+de"},
                          Case{"anything", "us", "corvane(pc104)", "pc+us"}}) {
        const XkbRF_Variables v = Vars(c.model, c.layout);
        Names names;
        EXPECT_TRUE(XkbRF_NamesFromRulesFile(base.c_str(), "corvane", &v, &names.n)) << c.model;
        EXPECT_EQ(Str(names.n.keycodes), "corvane(pc)");
        EXPECT_EQ(Str(names.n.types), "corvane");
        EXPECT_EQ(Str(names.n.compat), "corvane");
        EXPECT_EQ(Str(names.n.geometry), c.geometry);
        EXPECT_EQ(Str(names.n.symbols), c.symbols);
        // The rules name the five components one by one, so no keymap name is set.
        EXPECT_EQ(names.n.keymap, nullptr);
    }
    // A layout we have no symbols for leaves the names incomplete.
    const XkbRF_Variables other = Vars("pc104", "fr");
    Names names;
    EXPECT_FALSE(XkbRF_NamesFromRulesFile(base.c_str(), "corvane", &other, &names.n));
    // Asks for descriptions alone, so the counts below come from the list that goes with the rules
    // and change whenever a model or layout is added to it.
    XkbRF_Rules* described = XkbRF_Load((base + "/rules/corvane").c_str(), nullptr, TRUE, FALSE);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->models.count, 3);
    EXPECT_EQ(described->layouts.count, 3);
    EXPECT_EQ(described->options.count, 0);
    XkbRF_Free(described, TRUE);
}

} // namespace
