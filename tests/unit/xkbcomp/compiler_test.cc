// The keymap compiler's reader: keymap text, as the server's own writers
// produce it, compiled back into an equal description; includes kept under
// the root; malformed text refused with a message.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/protocol.h"
#include "compiler.h"
#include "core/property/atom.h"
#include "run_tool.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbdflts.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbtext.h"
#include "xkb/xkmread.h"
#include "xkbcomp.h"

namespace {

using xkbcomp::Compiler;

// Compiles keymap text and checks the keyboard description that comes out, either in-process
// through Compiler or by running the compiler program and loading its file with the server's
// reader. CompilerTest::Compile calls CompileText and then Build, and keeps the message of a
// failure in error. DefaultKeyboard builds the server's own keyboard as the reference, and the
// ExpectSame helpers compare two descriptions by names and values. InitAtoms has to run before
// names are made, and a Keyboard owns its description until this deleter frees it.
struct FreeKeyboard {
    // TRUE frees the description itself along with its components. unique_ptr skips the deleter
    // for a null pointer, so a failed compile can return nullptr.
    void operator()(XkbKeyboard* xkb) const { SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE); }
};
using Keyboard = std::unique_ptr<XkbKeyboard, FreeKeyboard>;

// Atoms without a name give an empty string, so two unnamed things compare equal and no
// std::string is made from null.
std::string Name(Atom a) {
    const char* s = NameForAtom(a);
    return s ? s : "";
}

// A directory of keymap sources that goes away with the test.
class Root {
  public:
    Root() {
        char tmpl[] = "/tmp/xkbcomp-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~Root() { std::filesystem::remove_all(path_); }
    void Put(const std::string& rel, const std::string& text) const {
        std::filesystem::path p = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class CompilerTest : public ::testing::Test {
  protected:
    void SetUp() override { InitAtoms(); }

    // On failure the result is null and error holds the message; on success error keeps its old
    // content, so tests that compile in a loop clear it first. The Compiler ends with this call,
    // so the message is copied out and the keyboard belongs to the caller. If the text does not
    // parse, *defined is left as it was.
    Keyboard Compile(const std::string& text, unsigned* defined = nullptr) {
        Compiler c(root.path());
        if (!c.CompileText(text, "test", "")) {
            error = c.Error();
            return nullptr;
        }
        unsigned d = 0;
        Keyboard xkb(c.Build(&d));
        if (!xkb) error = c.Error();
        if (defined) *defined = d;
        return xkb;
    }

    Root root;
    std::string error;
};

// The keyboard the server makes without a keymap: the built-in types and
// interpretations, and a few keys of each kind from core rows.
class DefaultKeyboard {
  public:
    // Thirteen keycodes for twelve keys: the keys take 9 to 20, and keycode 8 is given neither
    // name nor symbols.
    static constexpr int Min = 8, Max = 20;
    DefaultKeyboard() {
        xkb_.reset(SrvXkbAllocKeyboard());
        XkbKeyboard* xkb = xkb_.get();
        // The range comes before the allocations, which size their per-key tables by it, and the
        // tables come before the defaults installed into them.
        xkb->minKeyCode = Min;
        xkb->maxKeyCode = Max;
        EXPECT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0), Success);
        EXPECT_EQ(SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, 0), Success);
        EXPECT_EQ(SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0), Success);
        EXPECT_EQ(SrvXkbAllocControls(xkb, ~0u), Success);
        EXPECT_EQ(SrvXkbAllocIndicatorMaps(xkb), Success);
        EXPECT_EQ(XkbInstallDefaultTypes(xkb), Success);
        EXPECT_EQ(XkbInstallDefaultCompat(xkb), Success);
        XkbInstallDefaultNames(xkb, 0);
        XkbInstallDefaultIndicatorMaps(xkb);
        // Two columns per key: escape, digit, letter, shift, control, caps,
        // alt/meta, keypad 7, num lock, mode switch, F1, space.
        const KeySym rows[] = {0xff1b, 0, '1',    '!', 'a',    'A',    0xffe1, 0,
                               0xffe3, 0, 0xffe5, 0,   0xffe9, 0xffe7, 0xff95, 0xffb7,
                               0xff7f, 0, 0xff7e, 0,   0xffbe, 0,      ' ',    0};
        // One entry per key above: shift 1, control 4, caps lock 2, alt/meta 8, num lock 0x10,
        // mode switch 0x20. A CARD8 is one byte, so sizeof gives the 12 keys.
        const CARD8 mods[] = {0, 0, 0, 1, 4, 2, 8, 0, 0x10, 0x20, 0, 0};
        const int n = static_cast<int>(sizeof mods);
        for (int k = 0; k < n; k++) {
            char name[5];
            snprintf(name, sizeof name, "K%02d", k + 1);
            // Key names are four bytes and need no terminator; "K01" brings its NUL along as the
            // fourth. Index k goes to keycode 9 + k, so K09 is num lock on keycode 17.
            std::memcpy(xkb->names->keys[Min + 1 + k].name, name, 4);
            xkb->clientMap->modMap[Min + 1 + k] = mods[k];
        }
        EXPECT_TRUE(SrvXkbUpdateMapFromCore(xkb, Min + 1, n, 2, rows, nullptr));
        xkb->names->keycodes = MakeAtom("ours", 4, TRUE);
        xkb->names->symbols = MakeAtom("ours(us)", 8, TRUE);
    }
    XkbKeyboard* get() const { return xkb_.get(); }

    // The whole keymap as the server's writers put it.
    std::string Text() const {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        XkbFileInfo info{XkmKeymapFile, 0, xkb_.get()};
        EXPECT_TRUE(XkbWriteXKBKeymap(f, &info, TRUE, FALSE, nullptr, nullptr));
        // The stream's buffer and length are final only after fclose, so they are read after it.
        // The buffer comes from malloc and goes back through free, not Xfree.
        fclose(f);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }

  private:
    Keyboard xkb_;
};

// With prefix, b may have more types after a's.
void ExpectSameTypes(const XkbKeyboard* a, const XkbKeyboard* b, bool prefix = false) {
    // Equal counts, or with prefix at least as many in b, keep the loop inside both tables. A
    // failed ASSERT returns from this helper only, and the calling test goes on.
    if (prefix)
        ASSERT_LE(a->clientMap->numTypes, b->clientMap->numTypes);
    else
        ASSERT_EQ(a->clientMap->numTypes, b->clientMap->numTypes);
    for (int t = 0; t < a->clientMap->numTypes; t++) {
        const XkbKeyType& x = a->clientMap->types[t];
        const XkbKeyType& y = b->clientMap->types[t];
        SCOPED_TRACE(Name(x.name));
        EXPECT_EQ(Name(x.name), Name(y.name));
        EXPECT_EQ(x.mods.realMods, y.mods.realMods);
        EXPECT_EQ(x.mods.vmods, y.mods.vmods);
        EXPECT_EQ(x.numLevels, y.numLevels);
        ASSERT_EQ(x.mapCount, y.mapCount);
        for (int e = 0; e < x.mapCount; e++) {
            EXPECT_EQ(x.map[e].level, y.map[e].level);
            EXPECT_EQ(x.map[e].mods.realMods, y.map[e].mods.realMods);
            EXPECT_EQ(x.map[e].mods.vmods, y.map[e].mods.vmods);
            // A type without a preserve list counts as one full of zeros, so leaving the list out
            // and writing empty entries are the same.
            const XkbMods none{};
            const XkbMods& px = x.preserve ? x.preserve[e] : none;
            const XkbMods& py = y.preserve ? y.preserve[e] : none;
            EXPECT_EQ(px.realMods, py.realMods);
            EXPECT_EQ(px.vmods, py.vmods);
        }
        for (int l = 0; l < x.numLevels; l++)
            EXPECT_EQ(Name(x.levelNames ? x.levelNames[l] : None),
                      Name(y.levelNames ? y.levelNames[l] : None));
    }
}

void ExpectSameInterps(const XkbKeyboard* a, const XkbKeyboard* b) {
    ASSERT_EQ(a->compatMap->numSI, b->compatMap->numSI);
    for (int s = 0; s < a->compatMap->numSI; s++) {
        const XkbSymInterpret& x = a->compatMap->symInterpret[s];
        const XkbSymInterpret& y = b->compatMap->symInterpret[s];
        SCOPED_TRACE(s);
        EXPECT_EQ(x.sym, y.sym);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.match, y.match);
        EXPECT_EQ(x.mods, y.mods);
        EXPECT_EQ(x.virtualMod, y.virtualMod);
        // The whole action is compared: its type byte and seven bytes of operands. On a mismatch
        // both are printed as text.
        EXPECT_EQ(0, std::memcmp(x.action.bytes, y.action.bytes, 8))
            << XkbActionText(nullptr, a, &x.action, XkbXKBFile) << " became "
            << XkbActionText(nullptr, b, &y.action, XkbXKBFile);
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        EXPECT_EQ(a->compatMap->groups[g].realMods, b->compatMap->groups[g].realMods);
        EXPECT_EQ(a->compatMap->groups[g].vmods, b->compatMap->groups[g].vmods);
    }
}

void ExpectSameSymbols(XkbKeyboard* a, XkbKeyboard* b) {
    // Only keys in a's range are visited, so b's tables must reach at least a->maxKeyCode.
    for (int k = a->minKeyCode; k <= a->maxKeyCode; k++) {
        SCOPED_TRACE(k);
        const XkbSymMap& x = a->clientMap->keySymMap[k];
        const XkbSymMap& y = b->clientMap->keySymMap[k];
        const int groups = XkbNumGroups(x.groupInfo);
        ASSERT_EQ(groups, XkbNumGroups(y.groupInfo));
        for (int g = 0; g < groups; g++) {
            // Types are matched by name, as their indexes may differ. Symbols lie group after
            // group, at g * width + l, and each side uses its own width because the two may pad
            // their groups differently: with width 2, group 1 level 0 is index 2.
            const XkbKeyType* tx = XkbKeyKeyType(a, k, g);
            EXPECT_EQ(Name(tx->name), Name(XkbKeyKeyType(b, k, g)->name));
            for (int l = 0; l < tx->numLevels; l++)
                EXPECT_EQ(XkbKeySymsPtr(a, k)[g * x.width + l],
                          XkbKeySymsPtr(b, k)[g * y.width + l]);
        }
        EXPECT_EQ(a->clientMap->modMap[k], b->clientMap->modMap[k]);
    }
}

TEST_F(CompilerTest, TheWritersTextOfTheDefaultKeyboardCompilesBackToIt) {
    DefaultKeyboard dflt;
    const std::string text = dflt.Text();
    Keyboard xkb = Compile(text);
    ASSERT_TRUE(xkb) << error << "\n" << text;
    ExpectSameTypes(dflt.get(), xkb.get());
    ExpectSameInterps(dflt.get(), xkb.get());
    ExpectSameSymbols(dflt.get(), xkb.get());
    EXPECT_EQ(xkb->minKeyCode, DefaultKeyboard::Min);
    EXPECT_EQ(Name(xkb->names->symbols), "ours(us)");
    // Num Lock's interpretation binds NumLock to the modifier its key has.
    const int numLock = XkbFindKeycodeByName(xkb.get(), "K09", FALSE);
    // K09 carries modifier 0x10, so virtual modifier 0 has to be bound to 0x10. The expected value
    // is read from the key rather than written out.
    EXPECT_EQ(xkb->serverMap->vmods[0], xkb->clientMap->modMap[numLock]);
    EXPECT_EQ(Name(xkb->names->vmods[0]), "NumLock");
}

TEST_F(CompilerTest, MissingTypesAndCompatibilityAreTheBuiltInTables) {
    Keyboard xkb = Compile("xkb_keymap { xkb_keycodes \"k\" { <A> = 9; };"
                           " xkb_symbols \"s\" { key <A> { [ 0x61, 0x41 ] }; }; };");
    ASSERT_TRUE(xkb) << error;
    DefaultKeyboard dflt;
    ExpectSameTypes(dflt.get(), xkb.get());
    ExpectSameInterps(dflt.get(), xkb.get());
    // The key names no type; its pair a, A is what selects ALPHABETIC.
    EXPECT_EQ(Name(XkbKeyKeyType(xkb.get(), 9, 0)->name), "ALPHABETIC");
}

TEST_F(CompilerTest, TheGoldenSectionsOfTheWritersCompile) {
    const std::string golden = std::string(XC_SOURCE_DIR) + "/tests/unit/xkb/golden/";
    for (const char* name : {"keycodes", "types", "compat", "symbols", "geometry"}) {
        std::ifstream in(golden + name + ".xkb");
        // Stream iterators keep every byte, white space included. The extra parentheses stop the
        // line from being read as a function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Includes are looked up in a directory per section kind, so the name "golden" finds
        // keycodes/golden, types/golden and so on; xkb_compatibility looks in compat.
        root.Put(std::string(name) + "/golden", text);
    }
    unsigned defined = 0;
    Keyboard xkb = Compile("xkb_keymap \"g\" {\n"
                           "  xkb_keycodes { include \"golden\" };\n"
                           "  xkb_types { include \"golden\" };\n"
                           "  xkb_compatibility { include \"golden\" };\n"
                           "  xkb_symbols { include \"golden\" };\n"
                           "  xkb_geometry { include \"golden\" };\n};\n",
                           &defined);
    ASSERT_TRUE(xkb) << error;
    EXPECT_EQ(defined & 0x1f, 0x1fu);
    // An unnamed section is known by what it includes.
    EXPECT_EQ(Name(xkb->names->keycodes), "golden");
    EXPECT_EQ(Name(xkb->names->symbols), "golden");
    EXPECT_EQ(xkb->minKeyCode, 8);
    EXPECT_EQ(xkb->maxKeyCode, 15);
    EXPECT_EQ(XkbFindKeycodeByName(xkb.get(), "LSHF", TRUE), 12);
    // <AC02>: two groups; <CAPS>: a lock behavior; modifier map entries.
    EXPECT_EQ(XkbNumGroups(xkb->clientMap->keySymMap[13].groupInfo), 2);
    // Symbols are stored group by group, so with two per group index 2 is the first symbol of the
    // second group.
    EXPECT_EQ(XkbKeySymsPtr(xkb.get(), 13)[2], 0x6c2u);
    EXPECT_EQ(xkb->serverMap->behaviors[14].type, XkbKB_Lock);
    EXPECT_EQ(xkb->clientMap->modMap[12], 1);
    EXPECT_EQ(xkb->clientMap->modMap[14], 2);
    EXPECT_EQ(Name(xkb->names->groups[0]), "English");
    EXPECT_EQ(Name(xkb->names->indicators[0]), "Caps Lock");
    EXPECT_EQ(xkb->indicators->maps[0].whichMods, 0x04);
    EXPECT_EQ(xkb->indicators->maps[0].mods.realMods, 2);
    ASSERT_EQ(xkb->compatMap->numSI, 2);
    EXPECT_EQ(xkb->compatMap->symInterpret[0].match, 0x84);
    EXPECT_EQ(xkb->compatMap->groups[1].realMods, 0x80);
    const XkbKeyType& alpha = xkb->clientMap->types[2];
    // preserve is null for a type without preserved modifiers, so it is checked before indexing.
    // Entry 1 keeps Lock, which is bit value 2.
    ASSERT_NE(alpha.preserve, nullptr);
    EXPECT_EQ(alpha.preserve[1].realMods, 2);
}

// Every action the server's text form writes reads back to the same bytes.
TEST_F(CompilerTest, ActionTextsReadBackToTheSameBytes) {
    Compiler c(root.path());
    // The writer takes names from the names keyboard and the parser looks them up in c, so both
    // must agree: K10 is keycode 10 in each, and NumLock, the first virtual modifier added to c,
    // has to be number 0 in each.
    c.keycodes.keys["K10"] = 10;
    Keyboard names(SrvXkbAllocKeyboard());
    names->minKeyCode = 8;
    names->maxKeyCode = 20;
    ASSERT_EQ(SrvXkbAllocNames(names.get(), XkbAllNamesMask, 0, 0), Success);
    std::memcpy(names->names->keys[10].name, "K10", 4);
    names->names->vmods[0] = MakeAtom("NumLock", 7, TRUE);
    c.VModIndex("NumLock", true);
    std::vector<XkbAction> actions;
    for (const XkbSymInterpret& si : dfltSI)
        actions.push_back(si.action);
    // Bytes not listed stay zero. An action holds eight bytes, so a list may have at most eight
    // values.
    auto act = [](std::initializer_list<int> b) {
        XkbAction a{};
        int i = 0;
        for (int v : b)
            a.bytes[i++] = static_cast<CARD8>(v);
        return a;
    };
    // Wide operands are split with the high byte first. The first MovePtr has its absolute flags
    // set and goes to x 0x0100 = 256, y 16; the second moves by 0xfff0 = -16 and 16. The
    // SetPtrDflt value 0xfe is a signed -2. The last entry has a bare type number instead of a
    // named one, and its seven operand bytes have to survive as they are.
    const XkbAction more[] = {
        act({XkbSA_LatchMods, 0x03, 0x05, 0x05, 0, 1}),
        act({XkbSA_LockGroup, 0x04, 1}),
        act({XkbSA_MovePtr, 0x07, 0x01, 0x00, 0x00, 0x10}),
        act({XkbSA_MovePtr, 0x00, 0xff, 0xf0, 0x00, 0x10}),
        act({XkbSA_LockPtrBtn, 0x03, 3, 5}),
        act({XkbSA_SetPtrDflt, 0, 1, 0xfe}),
        act({XkbSA_ISOLock, 0x80, 0, 0, 1, 0x28}),
        act({XkbSA_ISOLock, 0x00, 0x05, 0x05, 0, 0x40, 0, 1}),
        act({XkbSA_SwitchScreen, 0x05, 2}),
        act({XkbSA_SwitchScreen, 0x00, 0xff}),
        act({XkbSA_SetControls, 0, 0, 0, 0x1f, 0xff}),
        act({XkbSA_LockControls, 0, 0, 0, 0x10, 0x03}),
        act({XkbSA_ActionMessage, 0x01, 1, 2, 3, 4, 5, 6}),
        act({XkbSA_ActionMessage, 0x03, 0, 0, 0, 0, 0, 0}),
        act({XkbSA_RedirectKey, 10, 0, 0, 0, 0, 0, 0}),
        act({XkbSA_RedirectKey, 10, 0xff, 0x01, 0xff, 0xff, 0x01, 0}),
        act({XkbSA_RedirectKey, 10, 0x05, 0x01, 0x01, 0, 0, 0}),
        act({XkbSA_DeviceBtn, 0, 2, 3, 4}),
        act({XkbSA_LockDeviceBtn, 0x02, 0, 1, 7}),
        act({25, 1, 2, 3, 4, 5, 6, 7}),
    };
    actions.insert(actions.end(), std::begin(more), std::end(more));
    for (const XkbAction& a : actions) {
        std::string text = XkbActionText(nullptr, names.get(), &a, XkbXKBFile);
        SCOPED_TRACE(text);
        std::vector<xkbcomp::Token> toks;
        std::string err;
        ASSERT_TRUE(xkbcomp::Tokenise(text, &toks, &err)) << err;
        XkbAction back{};
        size_t i = 0;
        ASSERT_TRUE(c.ParseAction(toks, &i, toks.size() - 1, &back)) << c.Error();
        // The final token is not given to the parser as part of the action; stopping just before
        // it shows that nothing of the text was left unread.
        EXPECT_EQ(i, toks.size() - 1);
        EXPECT_EQ(0, std::memcmp(a.bytes, back.bytes, 8))
            << "read back as " << XkbActionText(nullptr, names.get(), &back, XkbXKBFile);
    }
}

TEST_F(CompilerTest, IncludesMergeByPlusAndBar) {
    root.Put("keycodes/base", "xkb_keycodes \"b\" { <A> = 9; <B> = 10; <C> = 11; };");
    // The include "base" without a section name takes the default section, not "other".
    root.Put("symbols/base",
             "default xkb_symbols \"b\" { key <A> { [ 0x61 ] }; key <B> { [ 0x62 ] }; };\n"
             "xkb_symbols \"other\" { key <A> { [ 0x41 ] }; key <C> { [ 0x43 ] }; };");
    root.Put("symbols/extra", "xkb_symbols \"x\" { key <B> { [ 0x42 ] }; key <C> { [ 0x63 ] }; };");
    // "+" lets the later part override, "|" only fills keys still without symbols; 0 means the key
    // has none. For B, base+extra gives 0x42 and base|extra keeps 0x62. The last row goes left to
    // right: other overrides A with 0x41 and brings C as 0x43, B stays 0x62, and extra finds
    // nothing left to fill.
    struct Case {
        const char* include;
        KeySym a, b, c;
    } cases[] = {
        {"base", 0x61, 0x62, 0},
        {"base(other)", 0x41, 0, 0x43},
        {"base+extra", 0x61, 0x42, 0x63},
        {"base|extra", 0x61, 0x62, 0x63},
        {"base+base(other)|extra", 0x41, 0x62, 0x43},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.include);
        error.clear();
        Keyboard xkb = Compile(std::string("xkb_keymap { xkb_keycodes { include \"base\" };"
                                           " xkb_symbols { include \"") +
                               k.include + "\" }; };");
        ASSERT_TRUE(xkb) << error;
        const KeySym want[] = {k.a, k.b, k.c};
        for (int i = 0; i < 3; i++) {
            // A key without symbols has no entry of its own to read, so it counts as 0.
            KeySym got = XkbKeyNumSyms(xkb.get(), 9 + i) ? XkbKeySymsPtr(xkb.get(), 9 + i)[0] : 0;
            EXPECT_EQ(got, want[i]) << "key " << 9 + i;
        }
        EXPECT_EQ(Name(xkb->names->symbols), k.include);
    }
}

// Nothing outside the root is opened, and include chains end.
TEST_F(CompilerTest, IncludesStayUnderTheRootAndEnd) {
    root.Put("keycodes/self", "xkb_keycodes { include \"self\" };");
    root.Put("keycodes/ok", "xkb_keycodes { <A> = 9; };");
    // Links inside the root are not followed, to a file or a directory.
    Root outside;
    outside.Put("keycodes/ok", "xkb_keycodes { <A> = 9; };");
    // Both link targets lead to good keymap text, so a refusal comes from the link and not from a
    // missing or broken file.
    std::filesystem::create_symlink(outside.path() + "/keycodes", root.path() + "/keycodes/out");
    std::filesystem::create_symlink(root.path() + "/keycodes/ok", root.path() + "/keycodes/lnk");
    // Absolute paths, steps upward, missing files and sections, endless includes, broken section
    // or merge syntax, empty path parts, and links. "ok/../ok" is refused although it names
    // nothing outside the root.
    const char* bad[] = {"/etc/passwd", "../keycodes/ok",
                         "ok/../ok",    "missing",
                         "self",        "ok(missing)",
                         "ok(",         "ok+",
                         "+ok",         "a//b",
                         ".",           "",
                         "out/ok",      "lnk"};
    for (const char* include : bad) {
        SCOPED_TRACE(include);
        error.clear();
        EXPECT_FALSE(Compile(std::string("xkb_keycodes { include \"") + include + "\" };"));
        EXPECT_FALSE(error.empty());
    }
    error.clear();
    // The plain name still compiles, so the refusals are due to the names and not to the file or
    // the fixture.
    EXPECT_TRUE(Compile("xkb_keycodes { include \"ok\" };")) << error;
}

TEST_F(CompilerTest, MalformedTextIsRefusedWithAMessage) {
    // Limits covered here: keycode 300 does not fit a byte, key names have at most four
    // characters, minimum 20 lies above maximum 10, ONE_LEVEL cannot map to level 2, and a key has
    // at most four groups, so group 9 and a fifth symbol list fail. 0x100000000 is 2^32, which cut
    // to 32 bits would be 0. Symbols alone fail because no keycodes define <A>. Others are broken
    // syntax or unknown names.
    const char* bad[] = {
        "",
        "xkb_keycodes {",
        "xkb_keycodes { <A> = 300; };",
        "xkb_keycodes { <TOOLONG> = 9; };",
        "xkb_keycodes { minimum = 20; maximum = 10; };",
        "xkb_types { type \"ONE_LEVEL\" { map[Shift]= Level2; }; };",
        "xkb_types { type \"X\" { modifiers= Shift+; }; };",
        "xkb_types { type \"X\" { map[Shift]= Level99; }; };",
        "xkb_compatibility { interpret 0x61 { action= Nope(); }; };",
        "xkb_compatibility { interpret 0x61 { action= SetMods(modifiers=); }; };",
        "xkb_compatibility { interpret 0x61 { action= SetMods(modifiers-Lock); }; };",
        "xkb_compatibility { interpret 0x61 { action= SetMods(modifiers=Shift Lock); }; };",
        "xkb_compatibility { interpret 0x61 { action= SetGroup(group=9); }; };",
        "xkb_compatibility { indicator \"x\" { whichModState= sideways; }; };",
        "xkb_keymap { xkb_keycodes { <A> = 9; }; xkb_symbols { key <A> { type= \"NONE\", [ 1 ] }; "
        "}; };",
        "xkb_keymap { xkb_keycodes { <A> = 9; }; xkb_symbols { key <A> { [ 1 ], [ 2 ], [ 3 ], [ 4 "
        "], [ 5 ] }; }; };",
        "xkb_symbols { key <A> { [ 1 ] }; };",
        "xkb_keycodes { \"unterminated };",
        "xkb_keycodes { /* unterminated };",
        "xkb_keymap { xkb_keymap { }; };",
        "xkb_keycodes { <A> = 0x100000000; };",
        "xkb_keycodes { <A> = 9 };",
        "xkb_keycodes { @ };",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A message left by the previous text would satisfy the check below.
        error.clear();
        EXPECT_FALSE(Compile(text));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(CompilerTest, ListModeGivesOneLinePerMatchingSection) {
    root.Put("pc", "default xkb_symbols \"basic\" { };\nhidden xkb_symbols \"secret\" { };\n"
                   "partial xkb_symbols \"extra\" { };");
    root.Put("sub/more", "xkb_symbols \"one\" { };");
    // Matches "*" as a file name but holds no section; it must add no line and not make the
    // listing fail. The same goes for pc.dir.
    root.Put("broken", "this is not keymap source {");
    root.Put("pc.dir", "-------- -------- pc(basic)\n");
    std::string out, err;
    ASSERT_TRUE(xkbcomp::ListComponents(root.path(), "*", "lfhpR", &out, &err));
    // "*" stops at "/": files below are listed by their own patterns.
    EXPECT_EQ(out, "d------- -------- pc(basic)\n"
                   "--h----- -------- pc(secret)\n"
                   "-p------ -------- pc(extra)\n");
    out.clear();
    ASSERT_TRUE(xkbcomp::ListComponents(root.path(), "sub/*", "lfhpR", &out, &err));
    EXPECT_EQ(out, "-------- -------- sub/more(one)\n");
    out.clear();
    // The part in parentheses is a pattern for section names, so b* keeps basic and drops secret
    // and extra.
    ASSERT_TRUE(xkbcomp::ListComponents(root.path(), "pc(b*)", "lfpR", &out, &err));
    EXPECT_EQ(out, "d------- -------- pc(basic)\n");
    out.clear();
    ASSERT_TRUE(xkbcomp::ListComponents(root.path(), "nothing*", "lfhpR", &out, &err));
    EXPECT_EQ(out, "");
}

TEST(CompilerArguments, TheServersCommandLinesAreTaken) {
    // -R has its value attached, while -w, -m, -em1, -emp and -eml take the next argument, even
    // one like "> ". The two words left over are the input and the output.
    const char* named[] = {"xkbcomp", "-w",   "1",    "-R/base",   "-xkm",
                           "-m",      "us",   "-em1", "one",       "-emp",
                           "> ",      "-eml", "last", "keymap/pc", "compiled/pc.xkm"};
    xkbcomp::Options o;
    std::string err;
    ASSERT_TRUE(xkbcomp::ParseArguments(std::size(named), named, &o, &err)) << err;
    EXPECT_EQ(o.root, "/base");
    EXPECT_EQ(o.map, "us");
    EXPECT_EQ(o.prefix, "> ");
    EXPECT_EQ(o.args, (std::vector<std::string>{"keymap/pc", "compiled/pc.xkm"}));
    const char* list[] = {"xkbcomp", "-R/base/symbols", "-w", "5", "-l", "-vlfhpR", "pc*"};
    // Options start afresh, so nothing from the first command line counts in the second.
    o = {};
    ASSERT_TRUE(xkbcomp::ParseArguments(std::size(list), list, &o, &err)) << err;
    EXPECT_TRUE(o.list);
    EXPECT_EQ(o.warningLevel, 5);
    EXPECT_EQ(o.args, std::vector<std::string>{"pc*"});
    // In order: no output name, an unknown option, a warning level that is not a number, and -m
    // without its value. Short lines are filled up with nullptr, which is not counted.
    const char* bad[][4] = {{"xkbcomp", "-xkm", "-", nullptr},
                            {"xkbcomp", "-bogus", "-", "out"},
                            {"xkbcomp", "-w", "x", "-"},
                            {"xkbcomp", "-xkm", "-m", nullptr}};
    for (const auto& line : bad) {
        int n = 0;
        while (n < 4 && line[n])
            n++;
        o = {};
        EXPECT_FALSE(xkbcomp::ParseArguments(n, line, &o, &err)) << line[1];
    }
}

} // namespace

namespace {

// Our keymap sources: the built-in types and interpretations in text (and
// the four-level types after them), the console's keys by scan code plus 8
// under the names of their places on a PC keyboard.
TEST_F(CompilerTest, OurSourcesGiveTheBuiltInTablesAndTheConsoleKeys) {
    Compiler c(std::string(XC_SOURCE_DIR) + "/data/X11/xkb");
    ASSERT_TRUE(c.CompileFile("keymap/corvane", "pc")) << c.Error();
    unsigned defined = 0;
    Keyboard xkb(c.Build(&defined));
    ASSERT_TRUE(xkb) << c.Error();
    DefaultKeyboard dflt;
    ExpectSameTypes(dflt.get(), xkb.get(), true);
    ExpectSameInterps(dflt.get(), xkb.get());
    const XkbClientMap* map = xkb->clientMap;
    ASSERT_EQ(map->numTypes, dflt.get()->clientMap->numTypes + 3);
    for (int t = dflt.get()->clientMap->numTypes; t < map->numTypes; t++) {
        // rfind with start 0 can match only at the beginning, so a result of 0 means the name
        // starts with FOUR_LEVEL.
        EXPECT_EQ(Name(map->types[t].name).rfind("FOUR_LEVEL", 0), 0u) << t;
        EXPECT_EQ(map->types[t].numLevels, 4);
    }
    EXPECT_EQ(Name(xkb->names->keycodes), "corvane(pc)");
    EXPECT_EQ(Name(xkb->names->symbols), "pc+us");
    EXPECT_EQ(Name(xkb->names->types), "corvane(basic)");
    EXPECT_EQ(xkb->minKeyCode, 8);
    EXPECT_EQ(xkb->maxKeyCode, 117);
    // Escape has scan code 1 and gets keycode 9, left shift has 42 and gets 50. first is the key's
    // first symbol and mods its modifier bits, such as 0x40 for Mod4 on LWIN.
    struct Key {
        const char* name;
        int code;
        KeySym first;
        CARD8 mods;
    } keys[] = {{"ESC", 9, 0xff1b, 0},      {"AC01", 38, 'a', 0},        {"LFSH", 50, 0xffe1, 1},
                {"CAPS", 66, 0xffe5, 2},    {"LCTL", 37, 0xffe3, 4},     {"LALT", 64, 0xffe9, 8},
                {"NMLK", 77, 0xff7f, 0x10}, {"LWIN", 115, 0xffeb, 0x40}, {"SCLK", 78, 0xff14, 0x80},
                {"LSGT", 94, '<', 0},       {"KPEN", 108, 0xff8d, 0},    {"RALT", 113, 0xffea, 8},
                {"MENU", 117, 0xff67, 0},   {"BRK", 114, 0xff6b, 0}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        const int code = XkbFindKeycodeByName(xkb.get(), k.name, FALSE);
        EXPECT_EQ(code, k.code);
        ASSERT_GT(XkbKeyNumSyms(xkb.get(), code), 0);
        EXPECT_EQ(XkbKeySymsPtr(xkb.get(), code)[0], k.first);
        EXPECT_EQ(xkb->clientMap->modMap[code], k.mods);
    }
    // Every key of a 104/105-key keyboard has a name and symbols.
    std::vector<std::string> names = {
        "TLDE", "BKSP", "TAB",  "BKSL", "CAPS", "RTRN", "LFSH", "RTSH", "LCTL", "LALT",
        "SPCE", "RALT", "RCTL", "ESC",  "PRSC", "SCLK", "PAUS", "INS",  "HOME", "PGUP",
        "DELE", "END",  "PGDN", "UP",   "LEFT", "DOWN", "RGHT", "NMLK", "KPDV", "KPMU",
        "KPSU", "KPAD", "KPEN", "KPDL", "LWIN", "RWIN", "MENU", "LSGT"};
    for (int i = 1; i <= 12; i++) {
        char n[5];
        for (const char* row : {"AE", "AD", "FK"}) {
            snprintf(n, sizeof n, "%s%02d", row, i);
            names.push_back(n);
        }
        if (i <= 11) {
            snprintf(n, sizeof n, "AC%02d", i);
            names.push_back(n);
        }
        if (i <= 10) {
            snprintf(n, sizeof n, "AB%02d", i);
            names.push_back(n);
        }
    }
    for (int i = 0; i <= 9; i++)
        names.push_back("KP" + std::to_string(i));
    // 38 names in the list, 36 from AE, AD and FK, 11 from AC, 10 from AB and 10 keypad digits
    // make 105.
    EXPECT_EQ(names.size(), 105u);
    for (const std::string& n : names) {
        // Zero-filled, since the lookup takes a four-byte name: "UP" needs two NULs behind it, and
        // "TLDE" fills the field without a terminator.
        char name[XkbKeyNameLength] = {};
        std::memcpy(name, n.data(), std::min<size_t>(n.size(), XkbKeyNameLength));
        const int code = XkbFindKeycodeByName(xkb.get(), name, FALSE);
        ASSERT_NE(code, 0) << n;
        EXPECT_GT(XkbKeyNumSyms(xkb.get(), code), 0) << n;
    }
    // Num Lock's modifier drives the keypad type and its indicator, Scroll
    // Lock's its own.
    EXPECT_EQ(xkb->serverMap->vmods[0], 0x10);
    EXPECT_EQ(Name(xkb->names->indicators[1]), "Num Lock");
    // An indicator's vmods is a bit set over the virtual modifiers: number 0, bound to 0x10, is
    // bit 1, and number 4, bound to 0x80, is 1 << 4. mask is the real modifiers they come to.
    EXPECT_EQ(xkb->indicators->maps[1].mods.vmods, 1);
    EXPECT_EQ(xkb->serverMap->vmods[4], 0x80);
    EXPECT_EQ(Name(xkb->names->indicators[2]), "Scroll Lock");
    EXPECT_EQ(xkb->indicators->maps[2].mods.vmods, 1 << 4);
    EXPECT_EQ(xkb->indicators->maps[2].mods.mask, 0x80);
    // Bits 0 to 2: the caps, num and scroll lock indicators are real lamps.
    EXPECT_EQ(xkb->indicators->physIndicators, 7u);
}

} // namespace

namespace {

// The compiler's file, read by the server's reader.
Keyboard ReadCompiled(const std::string& path, unsigned need) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    XkbFileInfo result{};
    // need lists the sections that must be there; the result is those not found, so 0 means a full
    // load.
    unsigned missing = XkmReadFile(f, need, 0, &result);
    fclose(f);
    Keyboard xkb(result.xkb);
    EXPECT_EQ(missing, 0u);
    return xkb;
}

// input goes to the program's standard input, read when the file name is "-". The status is
// returned as well, so a test can stop before it reads a file that was not written.
int RunCompiler(const std::vector<std::string>& args, const std::string& input) {
    xkbcomptest::Result r = xkbcomptest::RunTool(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status;
}

// Geometry is not in the set, so a file compiled with a geometry include is loaded without asking
// for it.
constexpr unsigned KeymapSections = XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask |
                                    XkmKeyNamesMask | XkmIndicatorsMask | XkmVirtualModsMask;

// The writers write the default keyboard, the program compiles it and the
// reader gives back the same types, interpretations, symbols and modifiers.
TEST_F(CompilerTest, TheDefaultKeyboardRoundTripsThroughTheCompiledFile) {
    DefaultKeyboard dflt;
    const std::string out = root.path() + "/server-0.xkm";
    ASSERT_EQ(RunCompiler({"-w", "1", "-R" + root.path(), "-xkm", "-", out}, dflt.Text()), 0);
    Keyboard xkb = ReadCompiled(out, KeymapSections);
    ASSERT_TRUE(xkb);
    ExpectSameTypes(dflt.get(), xkb.get());
    ExpectSameInterps(dflt.get(), xkb.get());
    ExpectSameSymbols(dflt.get(), xkb.get());
}

// Keymap text of five includes, as the server writes it for names: the
// file loads into what the compiler built.
TEST_F(CompilerTest, FiveIncludesLoadIntoTheCompiledDescription) {
    const std::string sources = std::string(XC_SOURCE_DIR) + "/data/X11/xkb";
    const std::string text = "xkb_keymap \"default\" {\n"
                             "    xkb_keycodes             { include \"corvane(pc)\" };\n"
                             "    xkb_types                { include \"corvane\" };\n"
                             "    xkb_compatibility        { include \"corvane\" };\n"
                             "    xkb_symbols              { include \"pc+us\" };\n"
                             "    xkb_geometry             { include \"corvane(pc104)\" };\n"
                             "};\n";
    const std::string out = root.path() + "/names.xkm";
    ASSERT_EQ(RunCompiler({"-w", "1", "-R" + sources, "-xkm", "-", out}, text), 0);
    Keyboard loaded = ReadCompiled(out, KeymapSections);
    ASSERT_TRUE(loaded);
    // The same text is compiled a second time in-process, as the reference for what went through
    // the compiled file.
    Compiler c(sources);
    ASSERT_TRUE(c.CompileText(text, "names", "")) << c.Error();
    Keyboard built(c.Build(nullptr));
    ASSERT_TRUE(built);
    ExpectSameTypes(built.get(), loaded.get());
    ExpectSameInterps(built.get(), loaded.get());
    ExpectSameSymbols(built.get(), loaded.get());
    EXPECT_EQ(Name(loaded->names->keycodes), "corvane(pc)");
    EXPECT_EQ(Name(loaded->names->symbols), "pc+us");
    EXPECT_EQ(loaded->serverMap->vmods[0], built->serverMap->vmods[0]);
    EXPECT_EQ(Name(loaded->names->indicators[0]), "Caps Lock");
}

} // namespace

namespace {

// Returns the file byte for byte; a missing file gives an empty string.
std::string ReadGolden(const char* name) {
    std::ifstream in(std::string(XC_SOURCE_DIR) + "/tests/unit/xkb/golden/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the writers make of the golden keymap, compiled, is the golden
// text again, section by section.
TEST_F(CompilerTest, TheGoldenTextsWriteBackUnchanged) {
    const char* files[] = {"keycodes.xkb", "types.xkb", "compat.xkb", "symbols.xkb",
                           "geometry.xkb"};
    std::string text = "xkb_keymap {\n";
    for (const char* f : files)
        text += ReadGolden(f);
    text += "};\n";
    Keyboard xkb = Compile(text);
    ASSERT_TRUE(xkb) << error;
    using Writer = Bool (*)(FILE*, XkbFileInfo*, Bool, Bool, XkbAddOnProc, void*);
    // In the same order as files: w picks a writer and the text it must produce.
    const Writer writers[] = {XkbWriteXKBKeycodes, XkbWriteXKBKeyTypes, XkbWriteXKBCompatMap,
                              XkbWriteXKBSymbols, XkbWriteXKBGeometry};
    for (size_t w = 0; w < std::size(writers); w++) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        XkbFileInfo info{XkmKeymapFile, 0, xkb.get()};
        EXPECT_TRUE(writers[w](f, &info, TRUE, FALSE, nullptr, nullptr));
        fclose(f);
        EXPECT_EQ(std::string(buf, len), ReadGolden(files[w])) << files[w];
        std::free(buf);
    }
}

} // namespace
