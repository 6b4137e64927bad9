// The base services: root-relative paths and keyword comparison.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/keyword.h"
#include "base/path.h"

namespace {
// Checks how paths are put under X11ROOT, how command line names are joined to the starting
// directory, and how keywords compare. The environment and the working directory belong to the
// whole process, so each test that changes them puts them back. RootGuard does so for X11ROOT: it
// sets the variable, or unsets it for null, and its destructor restores the old value or its
// absence.
struct RootGuard {
    explicit RootGuard(const char* root) {
        const char* old = std::getenv("X11ROOT");
        had_ = old != nullptr;
        // Copied because setenv may invalidate the pointer getenv gave.
        if (had_) saved_ = old;
        if (root)
            setenv("X11ROOT", root, 1);
        else
            unsetenv("X11ROOT");
    }
    ~RootGuard() {
        if (had_)
            setenv("X11ROOT", saved_.c_str(), 1);
        else
            unsetenv("X11ROOT");
    }
    // Tells a variable that was unset from one set to an empty string.
    bool had_;
    std::string saved_;
};
} // namespace

TEST(RedirRoot, PrefixesAbsolutePathsOnly) {
    RootGuard root("d:");
    EXPECT_STREQ(__XOS2RedirRoot("/Corvane/lib/X11/CVNConfig"), "d:/Corvane/lib/X11/CVNConfig");
    // A leading backslash makes a path absolute too, and the separators are kept as written.
    EXPECT_STREQ(__XOS2RedirRoot("\\Corvane\\x"), "d:\\Corvane\\x");
    const char* drive = "c:/config.sys";
    // This compares pointers: a path that needs no root comes back as the very argument, not as a
    // copy.
    EXPECT_EQ(__XOS2RedirRoot(drive), drive);
    const char* relative = "fonts/misc";
    EXPECT_EQ(__XOS2RedirRoot(relative), relative);
    EXPECT_EQ(__XOS2RedirRoot(nullptr), nullptr);
}

TEST(RedirRoot, UnsetRootLeavesThePathAndOverlongIsNone) {
    {
        RootGuard root(nullptr);
        const char* path = "/Corvane/lib/X11/rgb";
        EXPECT_EQ(__XOS2RedirRoot(path), path);
    }
    RootGuard root("/r");                              // two characters
    std::string fits = "/" + std::string(295, 'a');    // 2 + 296 + 2 == 300
    std::string tooLong = "/" + std::string(296, 'a'); // one more
    EXPECT_EQ(std::string(__XOS2RedirRoot(fits.c_str())), "/r" + fits);
    // An overlong result is null, never a shortened path.
    EXPECT_EQ(__XOS2RedirRoot(tooLong.c_str()), nullptr);
}

TEST(RedirRoot, FormattedVariant) {
    RootGuard root("/inst");
    // The formatted text decides: "/a/bc" starts with a slash and gets the root, "rel/xy" below
    // does not.
    EXPECT_STREQ(__XOS2RedirRoot1("/%s/%s%s", "a", "b", "c"), "/inst/a/bc");
    // Unchanged results are the function's own buffer, valid after the call.
    EXPECT_STREQ(__XOS2RedirRoot1("%s/%s%s", "rel", "x", "y"), "rel/xy");
    std::string longer(400, 'a');
    EXPECT_EQ(__XOS2RedirRoot1("/%s%s%s", longer.c_str(), "", ""), nullptr);
}

// Names from the command line keep the meaning they had where the server
// started, whatever directory it changes to later.
TEST(CommandLinePath, RelativeNamesGetTheStartingDirectory) {
    char start[4096];
    ASSERT_TRUE(getcwd(start, sizeof start));
    const std::string here(start);
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {{"cookie.auth", here + "/cookie.auth"},
                 {"sub/file", here + "/sub/file"},
                 {"../up", here + "/../up"},
                 {"/abs/file", "/abs/file"}};
    // What was joined is the caller's for good; the test gives it back.
    auto release = [](const char* name, const char* path) {
        // A different pointer means a joined path was allocated; an absolute name comes back
        // itself and must not be freed.
        if (path != name) std::free(const_cast<char*>(path));
    };
    // The "../up" case shows that names are joined as text, without resolving the dots.
    for (const Case& c : cases) {
        const char* path = CommandLinePath(c.name);
        EXPECT_EQ(std::string(path), c.expected) << c.name;
        release(c.name, path);
    }
    const char* resolved = CommandLinePath("later");
    // Moving away after the call shows that the result no longer depends on the current directory.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(std::string(resolved), here + "/later");
    // Later tests in this process expect the old directory.
    ASSERT_EQ(chdir(start), 0);
    release("later", resolved);
    EXPECT_EQ(CommandLinePath(""), std::string());
    EXPECT_EQ(CommandLinePath(nullptr), nullptr);
}

TEST(StrCaseCmp, KeywordEquality) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Case, underscores, blanks and tabs are ignored. Otherwise the result is the difference of
    // the first unlike characters in lower case, with the end counting as 0: "ab" against "abc"
    // gives 0 - 'c', and "__" has nothing left to set against 'x'. An argument that is empty from
    // the start gives 1 against a non-empty one, and null equals empty.
    const Case cases[] = {
        {"", "x", 1},
        {"x", "", 1},
        {nullptr, nullptr, 0},
        {nullptr, "", 0},
        {"a", "b", -1},
        {"Sync_On_Green", "sync on green", 0},
        {"SYNCONGREEN", "sync_on\tgreen", 0},
        {"abc", "abd", 'c' - 'd'},
        {"ab", "abc", -'c'},
        {"__", "x", -'x'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrCaseCmp(c.a, c.b), c.result) << (c.a ? c.a : "(null)");
    // High bytes compare as signed 8-bit values.
    EXPECT_LT(StrCaseCmp("\xe9", "a"), 0);
}
