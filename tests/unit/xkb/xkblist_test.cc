// Component listing: a kind's listing file for "*", the compiler's list
// mode (a recording stand-in) otherwise, the listing lines it reads and the
// pool of names it fills.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "os/opaque.h"
#include "xkb/ddxload.h"
#include "xkb/xkblist.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrequests.h"

namespace {

namespace fs = std::filesystem;

// One decoded pool record. The defaulted equality lets a test compare whole vectors of records,
// order included.
struct Entry {
    unsigned flags;
    std::string name;
    bool operator==(const Entry&) const = default;
};

class Listing : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/xkblist-test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
        const char* root = std::getenv("X11ROOT");
        savedRoot = root ? root : "";
        // Kept apart from the value, because an unset variable and an empty one would both leave
        // savedRoot empty and TearDown must restore the right one.
        hadRoot = root != nullptr;
        setenv("X11ROOT", (tmp / "root").c_str(), 1);
        base = tmp / "root" / "xkb";
        fs::create_directories(base);
        fs::create_symlink(XC_FAKE_XKBCOMP, base / "xkbcomp");
        savedBase = XkbBaseDirectory;
        XkbBaseDirectory = "/xkb";
        // Has to follow both the X11ROOT and the XkbBaseDirectory assignments, since the tests
        // expect the two joined: root plus "/xkb" gives the directory held in base.
        XkbDDXResolveBaseDirectory();
        setenv("XC_FAKE_XKBCOMP_LOG", (tmp / "log").c_str(), 1);
        setenv("XC_FAKE_XKBCOMP_LISTING", (tmp / "listing").c_str(), 1);
        // Settings inherited from the environment would alter how the fake compiler behaves, so
        // each test starts without them.
        for (const char* v : {"XC_FAKE_XKBCOMP_STATUS", "XC_FAKE_XKBCOMP_SLEEP_MS",
                              "XC_FAKE_XKBCOMP_NOREAD", "XC_FAKE_XKBCOMP_FIXTURE"})
            unsetenv(v);
        xkbDebugFlags = 0;
        list = XkbComponentList{};
        // Above the number of names any test here lists, so nothing is dropped unless a test
        // lowers it.
        list.maxNames = 100;
    }
    void TearDown() override {
        Xfree(list.pool);
        XkbBaseDirectory = savedBase;
        if (hadRoot)
            setenv("X11ROOT", savedRoot.c_str(), 1);
        else
            unsetenv("X11ROOT");
        unsetenv("XC_FAKE_XKBCOMP_LISTING");
        // Resolved again once both inputs are restored, so later tests do not keep a path into the
        // directory removed below.
        XkbDDXResolveBaseDirectory();
        // With an error code, remove_all reports a failed removal without throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    void Write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // The stand-in's arguments, empty when it did not run.
    std::vector<std::string> Ran() const {
        std::vector<std::string> args;
        std::ifstream in(tmp / "log");
        // A missing log makes the first getline fail, which yields the empty result. Of the lines
        // present, those starting with "arg " count, and the four-character prefix is cut off.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
        return args;
    }
    // The pattern is copied because the list takes a writable pointer. That pointer is cleared
    // before the copy goes out of scope, so the list never keeps a dangling one. Counts and pool
    // are left to accumulate from call to call.
    int List(int kind, const char* pattern) {
        std::string p = pattern;
        list.patterns[kind] = p.data();
        const int rc = XkbDDXListComponent(nullptr, kind, &list, &client);
        list.patterns[kind] = nullptr;
        return rc;
    }
    // Walks the packed records: a 16-bit flags word, a 16-bit name length, then the name bytes.
    // Both words are in the client's byte order and must be swapped back before the length is used
    // to advance.
    std::vector<Entry> Pool() const {
        std::vector<Entry> out;
        for (int at = 0; at + 4 <= list.nPool;) {
            CARD16 flags = LoadAt<CARD16>(list.pool + at), n = LoadAt<CARD16>(list.pool + at + 2);
            if (client.swapped) {
                flags = Swap16(flags);
                n = Swap16(n);
            }
            out.push_back({flags, std::string(reinterpret_cast<char*>(list.pool) + at + 4, n)});
            // Names are padded to an even length, so a 3-byte name advances 4 + 4 = 8 bytes and a
            // 6-byte name 4 + 6 = 10.
            at += 4 + ((n + 1) & ~1);
        }
        return out;
    }

    fs::path tmp, base;
    std::string savedRoot;
    bool hadRoot = false;
    const char* savedBase = nullptr;
    XkbComponentList list{};
    Client client{};
};

// Indices into the list's patterns and counts arrays.
constexpr int Keymaps = 0, Keycodes = 1, Symbols = 4;

TEST_F(Listing, EverythingComesFromTheListingFileWithoutTheCompiler) {
    Write(base / "keycodes.dir", "d------- -------- corvane(pc)\n--p----- ------h- evdev(abc)\n");
    EXPECT_EQ(List(Keycodes, "*"), Success);
    EXPECT_TRUE(Ran().empty());
    // Each flag column is one bit, counted from the left, with the second field in the high byte.
    // The "p" in the third column gives 0x04 and the "h" in the seventh column of the second field
    // gives 0x4000, together 0x4004.
    EXPECT_EQ(Pool(), (std::vector<Entry>{{0x01, "corvane(pc)"}, {0x4004, "evdev(abc)"}}));
    EXPECT_EQ(list.counts[Keycodes], 2);
    EXPECT_EQ(list.nFound, 2);
    EXPECT_EQ(list.szPool, 1024);
}

TEST_F(Listing, OtherPatternsAndAMissingFileRunTheCompilerInListMode) {
    // The first three lines are compiler chatter that has to be skipped without ending the
    // listing. No symbols.dir is written, so "*" needs the compiler as well.
    Write(tmp / "listing", "# comment\nWarning: nothing\n        indented\n-------- -------- pc\n");
    for (const char* pattern : {"*", "pc*"}) {
        SCOPED_TRACE(pattern);
        list = XkbComponentList{};
        list.maxNames = 10;
        EXPECT_EQ(List(Symbols, pattern), Success);
        EXPECT_EQ(Ran(), (std::vector<std::string>{(base / "xkbcomp").string(),
                                                   "-R" + (base / "symbols").string(), "-w", "1",
                                                   "-l", "-vlfhpR", pattern}));
        EXPECT_EQ(Pool(), (std::vector<Entry>{{0, "pc"}}));
        Xfree(list.pool);
        // TearDown frees the pool again, so the pointer must not outlive the block after the last
        // pass.
        list.pool = nullptr;
        fs::remove(tmp / "log");
    }
}

TEST_F(Listing, PatternsWithAnOpenOrTrailingParenthesisListNothing) {
    Write(tmp / "listing", "-------- -------- pc(us)\n");
    EXPECT_EQ(List(Keymaps, "pc(us)"), Success);
    EXPECT_EQ(list.nFound, 1);
    // Clears the record of the valid run, so that an empty Ran() below proves the rejected
    // patterns started nothing.
    fs::remove(tmp / "log");
    for (const char* pattern : {"pc(us)x", "pc(us", ""}) {
        EXPECT_EQ(List(Keymaps, pattern), Success) << pattern;
        EXPECT_TRUE(Ran().empty()) << pattern;
    }
    // Still the one name from the first call, as the three rejected patterns add nothing to the
    // running total.
    EXPECT_EQ(list.nFound, 1);
}

TEST_F(Listing, NamesAreCutAfterTheirMapAndPaddedToEvenLengths) {
    client.swapped = TRUE;
    // The four lines cover text after a closing parenthesis, trailing blanks, a parenthesis that
    // never closes (cut right after it opens) and a letter in all sixteen flag columns, with mixed
    // blanks before the name.
    Write(tmp / "listing", "-------- -------- pc(us) and more\n"
                           "-------- -------- abc  \t\n"
                           "-------- -------- ab(cd\n"
                           "dphlxyzq abcdefgh\t  pc\n");
    EXPECT_EQ(List(Keymaps, "x"), Success);
    EXPECT_EQ(Pool(), (std::vector<Entry>{{0, "pc(us)"}, {0, "abc"}, {0, "ab("}, {0xffff, "pc"}}));
    // "abc" takes a zero byte after it.
    EXPECT_EQ(list.pool[10 + 4 + 3], 0);
    // Four bytes of header plus the padded name for each record: 4+6, 4+4, 4+4 and 4+2.
    EXPECT_EQ(list.nPool, 10 + 8 + 8 + 6);
}

TEST_F(Listing, NamesBeyondTheMaximumAreCountedNotStored) {
    Write(tmp / "listing", "-------- -------- a\n-------- -------- b\n-------- -------- c\n"
                           "-------- -------- d\n-------- -------- e\n");
    list.maxNames = 2;
    EXPECT_EQ(List(Keymaps, "?"), Success);
    EXPECT_EQ(Pool(), (std::vector<Entry>{{0, "a"}, {0, "b"}}));
    // The per-kind count covers stored names, while nFound covers all five, which tells the caller
    // how many did not fit.
    EXPECT_EQ(list.counts[Keymaps], 2);
    EXPECT_EQ(list.nFound, 5);
}

TEST_F(Listing, MalformedLinesEndTheListingKeepingWhatCameBefore) {
    // In turn: a digit in a flag column, no blank between the flag fields, no blank before the
    // name, and an empty line.
    const char* bad[] = {"-------1 -------- x\n", "--------x-------- x\n", "-------- --------x\n",
                         "\n"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        Xfree(list.pool);
        list = XkbComponentList{};
        list.maxNames = 10;
        Write(tmp / "listing",
              std::string("-------- -------- first\n") + line + "-------- -------- last\n");
        EXPECT_EQ(List(Keymaps, "x"), BadImplementation);
        EXPECT_EQ(Pool(), (std::vector<Entry>{{0, "first"}}));
    }
}

TEST_F(Listing, ALongLineIsReadOnceWhole) {
    // Its tail would be a well-formed line of its own if it were read again.
    const std::string tail = "-------- -------- tail";
    // The prefix is 18 characters long, so 1005 letters bring the line to 1023 characters, the
    // part that is kept. The tail starts right after that and has to be discarded up to the
    // newline.
    Write(tmp / "listing",
          "-------- -------- " + std::string(1023 - 18, 'n') + tail + "\n-------- -------- next\n");
    EXPECT_EQ(List(Keymaps, "x"), Success);
    const std::vector<Entry> got = Pool();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, std::string(1023 - 18, 'n'));
    EXPECT_EQ(got[1].name, "next");
    // The records take 4 + 1006 and 4 + 4 bytes, 1018 in all, so they just fit the first 1024.
    EXPECT_EQ(list.szPool, 1024);
}

TEST_F(Listing, CompilersThatCannotRunAndOverlongCommandLinesFail) {
    fs::remove(base / "xkbcomp");
    EXPECT_EQ(List(Keymaps, "x"), BadImplementation);
    // Puts the compiler back, so the next failure can come only from the length of the command
    // line.
    fs::create_symlink(XC_FAKE_XKBCOMP, base / "xkbcomp");
    const std::string pattern(1000, 'p');
    EXPECT_EQ(List(Keymaps, pattern.c_str()), BadImplementation);
    EXPECT_TRUE(Ran().empty());
}

TEST_F(Listing, AnExitStatusIsLoggedOnlyWithDebugFlags) {
    Write(tmp / "listing", "-------- -------- a\n");
    setenv("XC_FAKE_XKBCOMP_STATUS", "4", 1);
    for (CARD32 flags : {0u, 1u}) {
        xkbDebugFlags = flags;
        testing::internal::CaptureStderr();
        // A non-zero exit status does not fail the call; the names that were read still count.
        EXPECT_EQ(List(Keymaps, "a"), Success);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("xkbcomp returned exit code 4\n") != std::string::npos, flags != 0);
    }
    unsetenv("XC_FAKE_XKBCOMP_STATUS");
    xkbDebugFlags = 0;
    // One name from each pass, since the list is not reset between them.
    EXPECT_EQ(list.nFound, 2);
}

TEST_F(Listing, TheCompileTimeOutBoundsAListing) {
    Write(tmp / "listing", "-------- -------- a\n");
    setenv("XC_FAKE_XKBCOMP_SLEEP_MS", "20000", 1);
    const int saved = XkbCompileTimeoutMs;
    XkbCompileTimeoutMs = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(List(Keymaps, "a"), BadImplementation);
    // The limit lies well above the 200 ms timeout, to allow for a slow machine, and well below
    // the 20 s sleep, so waiting for the child to finish would fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    XkbCompileTimeoutMs = saved;
    unsetenv("XC_FAKE_XKBCOMP_SLEEP_MS");
    EXPECT_EQ(list.nFound, 0);
}

} // namespace
