/*
 * Runs command lines through ProcessCommandLine inside the test process and reads the outcome from
 * the server's global settings and from captured standard error. Parse builds the argument vector,
 * and Usage records the help text that failed options are compared with. Nothing here puts the
 * globals back, so settings carry over from one case to the next and a check should rest only on
 * what its own line sets. Lines that end the server run as death tests in a child process, and
 * display names are also checked directly through VerifyDisplayName.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extensions/security.h"
#include "extensions/securityopts.h"
#include "fontutil/glyphcache.h"
#include "os/opaque.h"
#include "os/os.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Runs the parser over a command line given as words after the program name.
void Parse(std::vector<std::string> words) {
    // Stands in for the program name in argv[0], so the given words start at index 1.
    std::vector<std::string> storage = {"Xcorvane"};
    storage.insert(storage.end(), words.begin(), words.end());
    static std::vector<std::string> keep; // argv strings outlive the call
    // The pointers below are taken only after this assignment, which may move the strings. The
    // next Parse replaces them, so a setting such as rgbPath that points into argv has to be
    // checked before then.
    keep = storage;
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& s : keep)
        argv.push_back(s.data());
    // Like the argv of main, the vector ends in a null pointer that argc does not count: "-a 7"
    // gives argc 3 and four elements.
    argv.push_back(nullptr);
    ProcessCommandLine(static_cast<int>(keep.size()), argv.data());
}

// googletest allows one capture of standard error at a time, so call this before starting another.
std::string Usage() {
    CaptureStderr();
    UseMsg();
    return GetCapturedStderr();
}

// A death-test pattern matching text literally.
std::string Literal(const char* text) {
    // Puts a backslash before each character that is special in a regular expression: "+bc"
    // becomes "\+bc", which would otherwise not match itself.
    std::string out;
    for (const char* c = text; *c; c++) {
        if (std::strchr("+.[]()*?^$|\\{}", *c)) out += '\\';
        out += *c;
    }
    return out;
}

struct OptionCase {
    std::vector<std::string> words;
    std::function<bool()> check;
};

} // namespace

TEST(CommandLine, EveryOptionSetsItsSetting) {
    // "-sp" is the security extension's, known once its hooks are in.
    SecurityInstallHooks();
    // Times are given in minutes or seconds and stored in milliseconds: "-p 2" gives 2 * 60000 =
    // 120000 and "-to 5" gives 5000. Pairs such as "-r", "r" set the opposite first, so the second
    // word has to do the work. After "-x", "+bc" is its value; as an option of its own it would
    // end the process.
    const std::vector<OptionCase> cases = {
        {{"-a", "7"}, [] { return defaultPointerControl.num == 7; }},
        {{"-ac"}, [] { return defeatAccessControl == TRUE; }},
        {{"-audit", "3"}, [] { return auditTrailLevel == 3; }},
        {{"bc"}, [] { return permitOldBugs == TRUE; }},
        {{"-bs"}, [] { return disableBackingStore == TRUE; }},
        {{"c", "55"}, [] { return defaultKeyboardControl.click == 55; }},
        {{"c", "55", "-c"}, [] { return defaultKeyboardControl.click == 0; }},
        {{"-cc", "4"}, [] { return defaultColorVisualClass == 4; }},
        {{"-co", "/my/rgb"}, [] { return std::strcmp(rgbPath, "/my/rgb") == 0; }},
        {{"-core"}, [] { return CoreDump == TRUE; }},
        {{"-dpi", "100"}, [] { return monitorResolution == 100; }},
        {{"dpms"}, [] { return DPMSEnabledSwitch == TRUE; }},
        {{"-dpms"}, [] { return DPMSDisabledSwitch == TRUE; }},
        {{"-deferglyphs", "16"}, [] { return defaultGlyphCachingMode == CACHE_16_BIT_GLYPHS; }},
        {{"-deferglyphs", "all"}, [] { return defaultGlyphCachingMode == CACHE_ALL_GLYPHS; }},
        {{"-f", "70"}, [] { return defaultKeyboardControl.bell == 70; }},
        {{"-fc", "curs"}, [] { return std::strcmp(defaultCursorFont, "curs") == 0; }},
        {{"-fn", "9x15"}, [] { return std::strcmp(defaultTextFont, "9x15") == 0; }},
        {{"-fp", "/a,/b"}, [] { return std::strcmp(defaultFontPath, "/a,/b") == 0; }},
        {{"-nolock"}, [] { return nolock == TRUE; }},
        {{"nologo"}, [] { return logoScreenSaver == FALSE; }},
        {{"nologo", "-logo"}, [] { return logoScreenSaver == TRUE; }},
        {{"-nolisten", "tcp", "-nolisten", "local"},
         [] { return std::strcmp(protNoListen, "local") == 0; }},
        {{"-p", "2"}, [] { return defaultScreenSaverInterval == 120000; }},
        {{"-pn"}, [] { return PartialNetwork == TRUE; }},
        {{"-pn", "-nopn"}, [] { return PartialNetwork == FALSE; }},
        {{"-r"}, [] { return defaultKeyboardControl.autoRepeat == FALSE; }},
        {{"-r", "r"}, [] { return defaultKeyboardControl.autoRepeat == TRUE; }},
        {{"-s", "3"}, [] { return defaultScreenSaverTime == 180000; }},
        {{"-su"}, [] { return disableSaveUnders == TRUE; }},
        {{"-t", "9"}, [] { return defaultPointerControl.threshold == 9; }},
        {{"-terminate"}, [] { return terminateAtReset == TRUE; }},
        {{"-to", "5"}, [] { return TimeOutValue == 5000; }},
        {{"-tst"}, [] { return noTestExtensions == TRUE; }},
        {{"-v"}, [] { return defaultScreenSaverBlanking == FALSE; }},
        {{"-v", "v"}, [] { return defaultScreenSaverBlanking == TRUE; }},
        {{"-wm"}, [] { return defaultBackingStore == 1; }},
        {{":12"}, [] { return std::strcmp(display, "12") == 0; }},
        {{"-sp", "/etc/policy"},
         [] { return std::strcmp(SecurityPolicyFile, "/etc/policy") == 0; }},
        // Taken without effect.
        {{"-x", "+bc", "ttyS0"}, [] { return true; }},
        // Everything after -I is ignored, unknown words included.
        {{"-I", "+bc", "-what"}, [] { return true; }},
    };
    for (const OptionCase& c : cases) {
        CaptureStderr();
        Parse(c.words);
        std::string err = GetCapturedStderr();
        EXPECT_TRUE(c.check()) << "after " << testing::PrintToString(c.words);
        // For the rows whose check is just true, silence and a normal return are the whole test.
        EXPECT_EQ(err, "") << testing::PrintToString(c.words);
    }
}

TEST(CommandLine, ScaledDurationsWrapWithoutOverflowing) {
    Parse({"-s", "100000"});
    // 100000 minutes are 6000000000 ms, which exceeds 32 bits and wraps to 1705032704. The
    // unsigned operands make that wrap well defined.
    EXPECT_EQ(defaultScreenSaverTime, static_cast<CARD32>(100000u * 60000u));
}

TEST(CommandLine, MissingValueOnlyPrintsUsage) {
    // A known value beforehand shows that the option without its number left the setting alone.
    defaultScreenSaverTime = 600000;
    std::string usage = Usage();
    CaptureStderr();
    Parse({"-s"});
    EXPECT_EQ(GetCapturedStderr(), usage);
    EXPECT_EQ(defaultScreenSaverTime, 600000u);
}

TEST(CommandLine, UnknownGlyphModePrintsUsageAndUsesTheWord) {
    defaultGlyphCachingMode = CACHING_OFF;
    std::string usage = Usage();
    CaptureStderr();
    Parse({"-deferglyphs", "some", "-ac"});
    // Exactly one usage text means that "some" was consumed as the value; parsed again as an
    // option it would have ended the process.
    EXPECT_EQ(GetCapturedStderr(), usage);
    EXPECT_EQ(defaultGlyphCachingMode, CACHING_OFF);
}

TEST(CommandLine, UsageLinesArePaddedTo23Columns) {
    std::string usage = Usage();
    // rfind with position 0 can only match at the start, so this tests how the text begins.
    EXPECT_EQ(
        usage.rfind(
            "use: X [:<display>] [option]\n-a #                   mouse acceleration (pixels)\n",
            0),
        0u);
    // Option texts are filled up to 23 columns; the 26 characters of "-deferglyphs [none|all|16]"
    // are already past that and get a single space. Trailing blanks are part of the expected
    // lines.
    for (const char* line : {
             "-deferglyphs [none|all|16] defer loading of [no|all|16-bit] glyphs\n",
             "-nolisten string       don't listen on protocol\n",
             "r                      turns on auto-repeat \n",
             "-x string              loads named extension at init time \n",
             "ttyxx                  server started from init on /dev/ttyxx\n",
         })
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

using CommandLineDeathTest = testing::Test;

// EXPECT_EXIT parses in a child process, so neither the exit nor changed settings reach the other
// tests. Help ends with status 0, a refusal with 1.
TEST_F(CommandLineDeathTest, HelpAndRefusals) {
    EXPECT_EXIT(Parse({"-help"}), testing::ExitedWithCode(0),
                "use: X \\[:<display>\\] \\[option\\]");
    for (const char* option : {"+bc", "+v", "-nonsense", "tt"})
        EXPECT_EXIT(Parse({option}), testing::ExitedWithCode(1),
                    "Unrecognized option: " + Literal(option) + "\nuse: X");
    // The message leaves out the colon, hence name + 1. For ":" alone the name in the message is
    // empty.
    for (const char* name : {":", ":/tmp", ":a/b", ":.0", ":-1"})
        EXPECT_EXIT(Parse({name}), testing::ExitedWithCode(1),
                    "Bad display name: " + Literal(name + 1) + "\nuse: X");
}

// Null, empty, a leading minus or dot and a slash are refused; a dot further in, as in "12.5", is
// accepted.
TEST(DisplayName, Verification) {
    EXPECT_FALSE(VerifyDisplayName(nullptr));
    EXPECT_FALSE(VerifyDisplayName(""));
    EXPECT_FALSE(VerifyDisplayName("-1"));
    EXPECT_FALSE(VerifyDisplayName(".x"));
    EXPECT_FALSE(VerifyDisplayName("0/1"));
    EXPECT_TRUE(VerifyDisplayName("0"));
    EXPECT_TRUE(VerifyDisplayName("12.5"));
}
