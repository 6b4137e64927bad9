// The compiler as the server runs it: its command lines, standard input,
// exit status, messages and the one file it leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "xkb/xkbfile.h"
#include "xkbcomp.h"

namespace {

namespace fs = std::filesystem;

using xkbcomptest::Result;
using xkbcomptest::RunTool;

// The tests copy the keymap sources into a temporary directory, run the compiler on them through
// RunTool, and check the exit status, the captured streams and the files on disk. Compile tests
// build their command lines with Args, which adds the framing options whose effect ExpectFramed
// verifies on failures. Compiled output goes through PresentSections, which reads the binary
// header. List tests pass their own short command lines and compare the text.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads n bytes, at most four, least significant first. It starts at the last byte and shifts the
// earlier ones in below it, so bytes 0f 6d 6b 78 give 0x786b6d0f on any host. It checks no bounds;
// the caller must know that at + n fits.
unsigned Little(const std::string& b, size_t at, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// ExpectFramed repeats these texts, so both must change together.
const std::vector<std::string> Frame = {"-em1", "The compiler reports:", "-emp", "> ",
                                        "-eml", "That was all"};

// A copy of our keymap sources to compile, and a place for output.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/xkbcomp-run-XXXXXX";
        dir = mkdtemp(tmpl);
        root = dir / "xkb";
        // Working in a copy lets a test add sources, such as keycodes/loop, without touching the
        // shipped tree.
        fs::copy(fs::path(XC_SOURCE_DIR) / "data/X11/xkb", root, fs::copy_options::recursive);
        // The relative output compiled/corvane.xkm needs this directory under the root.
        fs::create_directories(root / "compiled");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> Args(std::vector<std::string> tail) const {
        std::vector<std::string> a{"-w", "1", "-R" + root.string(), "-xkm"};
        a.insert(a.end(), Frame.begin(), Frame.end());
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    }
    // The framed report: first and last line as asked, the rest prefixed.
    static void ExpectFramed(const std::string& err) {
        std::istringstream lines(err);
        std::vector<std::string> l;
        for (std::string s; std::getline(lines, s);)
            l.push_back(s);
        // At least one message must stand between the two frame lines. The assertion leaves only
        // this helper; the calling test goes on.
        ASSERT_GE(l.size(), 3u) << err;
        EXPECT_EQ(l.front(), "The compiler reports:");
        EXPECT_EQ(l.back(), "That was all");
        for (size_t i = 1; i + 1 < l.size(); i++)
            EXPECT_EQ(l[i].substr(0, 2), "> ") << l[i];
    }
    // A compiled keymap: magic, file type, and the sections it lists.
    static unsigned PresentSections(const fs::path& file) {
        std::string b = Slurp(file);
        EXPECT_GE(b.size(), 12u);
        EXPECT_LE(b.size(), xkbcomp::MaxCompiledBytes);
        // EXPECT does not stop the function, so this return keeps Little within the string; 0 also
        // fails the caller's section check.
        if (b.size() < 12) return 0;
        EXPECT_EQ(Little(b, 0, 4), 0x786b6d0fu);
        struct stat st;
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        // The compiled file must be readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return Little(b, 8, 2);
    }

    fs::path dir, root;
};

constexpr unsigned Keymap =
    XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask | XkmIndicatorsMask;

TEST_F(ProgramTest, NamedKeymapWithAMapNameAndARelativeOutput) {
    Result r = RunTool(Args({"-m", "pc", "keymap/corvane", "compiled/corvane.xkm"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Masking with Keymap lets the file list further sections, while the five required ones must
    // be there.
    EXPECT_EQ(PresentSections(root / "compiled/corvane.xkm") & Keymap, Keymap);
    // The map may also come with the source name.
    r = RunTool(Args({"keymap/corvane(pc)", (dir / "b.xkm").string()}));
    EXPECT_EQ(r.status, 0) << r.err;
    r = RunTool(Args({"-m", "nonesuch", "keymap/corvane", (dir / "c.xkm").string()}));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "c.xkm"));
    ExpectFramed(r.err);
}

// Failures leave no file: a bad include, a source outside the root, an
// output that exists or is a link, a keymap too large for the format.
TEST_F(ProgramTest, FailuresReportFramedAndWriteNothing) {
    std::ofstream(dir / "exists") << "keep";
    // The link dangles: target is not created here, so finding it after the run would show that
    // the compiler wrote through the link.
    fs::create_symlink(dir / "target", dir / "link");
    std::string huge = "xkb_keymap { xkb_keycodes { include \"corvane\" }; xkb_symbols {\n";
    // Every key of the keyboard, four wide groups each.
    std::vector<std::string> names = {
        "TLDE", "BKSP", "TAB",  "BKSL", "CAPS", "RTRN", "LFSH", "RTSH", "LCTL", "LALT",
        "SPCE", "RALT", "RCTL", "ESC",  "PRSC", "SCLK", "PAUS", "INS",  "HOME", "PGUP",
        "DELE", "END",  "PGDN", "UP",   "LEFT", "DOWN", "RGHT", "NMLK", "KPDV", "KPMU",
        "KPSU", "KPAD", "KPEN", "KPDL", "LWIN", "RWIN", "MENU", "LSGT"};
    // Adds 5 x 12 = 60 names, AE01 to FK12, to the 38 above, for 98 keys. With four groups of 48
    // symbols that makes 18816 symbols, or 75264 bytes at four bytes a symbol.
    for (int i = 1; i <= 12; i++)
        for (const char* row : {"AE", "AD", "AC", "AB", "FK"}) {
            char name[8];
            snprintf(name, sizeof name, "%s%02d", row, i);
            names.push_back(name);
        }
    for (const std::string& name : names) {
        huge += "key <" + name + "> {";
        for (int g = 1; g <= 4; g++) {
            huge += std::string(g > 1 ? "," : "") + " symbols[Group" + std::to_string(g) + "]= [";
            // to_string yields decimal digits that are put after 0x, so l = 0 gives 0x1000, l = 10
            // gives 0x1010 and l = 47 gives 0x1047: 48 distinct symbols in the group.
            for (int l = 0; l < 48; l++)
                huge += (l ? ", 0x" : " 0x") + std::to_string(1000 + l);
            huge += " ]";
        }
        huge += " };\n";
    }
    huge += "}; };\n";
    // The input feeds sources named "-". An empty output skips the absence check, as the existing
    // file needs; that one is compared by content after the loop.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        fs::path output;
    } cases[] = {
        {"unknown include", Args({"-", (dir / "a.xkm").string()}),
         "xkb_keymap { xkb_keycodes { include \"nonesuch\" }; };", dir / "a.xkm"},
        {"source outside the root", Args({"../../etc/passwd", (dir / "b.xkm").string()}), "",
         dir / "b.xkm"},
        {"existing output", Args({"keymap/corvane", (dir / "exists").string()}), "", {}},
        {"output a link", Args({"keymap/corvane", (dir / "link").string()}), "", dir / "target"},
        {"too large", Args({"-", (dir / "c.xkm").string()}), huge, dir / "c.xkm"},
        {"malformed", Args({"-", (dir / "d.xkm").string()}), "xkb_keymap { xkb_types { type",
         dir / "d.xkm"},
        {"include cycle", Args({"-", (dir / "e.xkm").string()}),
         "xkb_keymap { xkb_keycodes { include \"corvane(pc)+loop\" }; };", dir / "e.xkm"},
    };
    // The file includes itself, which makes the cycle. It has to exist before the loop below runs
    // the last case.
    std::ofstream(root / "keycodes/loop") << "xkb_keycodes { include \"loop\" };\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = RunTool(c.args, c.input);
        EXPECT_EQ(r.status, 1);
        ExpectFramed(r.err);
        if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    EXPECT_EQ(Slurp(dir / "exists"), "keep");
}

TEST_F(ProgramTest, ListModePrintsListingLinesForMatchesOnly) {
    // A pattern that lists nothing is no error: status 0 and empty output.
    Result r = RunTool({"-R" + (root / "symbols").string(), "-w", "1", "-l", "-vlfhpR", "corv*"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The root is the symbols directory itself, so the name prints without a directory prefix.
    r = RunTool({"-R" + (root / "symbols").string(), "-w", "1", "-l", "-vlfhpR", "?b*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "d------- -------- gb(basic)\n");
    r = RunTool({"-R" + (root / "geometry").string(), "-w", "1", "-l", "-vlfhpR", "*(pc105)"});
    EXPECT_EQ(r.out, "-------- -------- corvane(pc105)\n");
    // The listing files we ship are what list mode says.
    for (const char* kind : {"keymap", "keycodes", "types", "compat", "symbols", "geometry"}) {
        // The comparison is byte for byte, so a new, renamed or reordered map needs its .dir file
        // updated too.
        r = RunTool({"-R" + (root / kind).string(), "-w", "1", "-l", "-vlfhpR", "*"});
        EXPECT_EQ(r.out, Slurp(root / (std::string(kind) + ".dir"))) << kind;
    }
}

} // namespace

namespace {

// What a user types at the base directory: the usage, every component,
// the components of one directory.
TEST_F(ProgramTest, HelpAndTheListFormsOfTheCommandLine) {
    Result r = RunTool({"-help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("usage: xkbcomp ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" -l "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    r = RunTool({"-R" + root.string(), "-l"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("d------- -------- symbols/gb(basic)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-------- -------- geometry/corvane(pc105)\n"), std::string::npos);
    // back() on an empty string is undefined, so the test has to stop here first.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');

    r = RunTool({"-R" + root.string(), "-l", "symbols/*"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("d------- -------- symbols/gb(basic)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("geometry/"), std::string::npos) << r.out;
}

} // namespace
