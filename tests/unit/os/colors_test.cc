/*
 * Checks the color database through its loader and its lookup: a case points rgbPath at a
 * database, calls OsInitColors, compares what was printed on standard error, then looks names up.
 * Each test body runs in a forked child, so changes to rgbPath, the environment or the loaded
 * table never reach the next case. Failures recorded in the child come back to the parent only as
 * a nonzero exit status. Standard error has to be taken back before its text can be compared.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/colors.h"
#include "os/opaque.h"

namespace {

// The database loads once per process, so each case runs in a child of its
// own; the child's failures are reported through its exit status.
template <typename Body> void Isolated(Body body) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        std::fflush(stdout);
        // _exit keeps the child from running the remaining tests and the parent's exit handlers. A
        // failed ASSERT only returns from the body, so HasFailure is what turns it into status 1.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
// The lambda captures nothing, so a body sees only its own locals and names of static storage.
// Commas in a body must lie inside parentheses, as braces do not stop the preprocessor from
// splitting the argument.
#define ISOLATED(body) Isolated([] { body; })

// Standard error of the block, through a file (gtest's capture is not
// usable in forked children).
struct StderrToFile {
    StderrToFile() : file_(std::tmpfile()), saved_(dup(2)) {
        std::fflush(stderr);
        dup2(fileno(file_), 2);
    }
    // Call once: it puts descriptor 2 back and closes both the saved copy and the file. The rewind
    // is needed because descriptor 2 shares its offset with file_, which stands at the end of what
    // was written.
    std::string Take() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::rewind(file_);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, n);
        std::fclose(file_);
        return text;
    }
    FILE* file_;
    int saved_;
};

struct Rgb {
    unsigned short r, g, b;
};

bool Lookup(const char* name, Rgb* out) {
    return OsLookupColor(0, name, std::strlen(name), &out->r, &out->g, &out->b);
}

// Returns the path without ".txt", the form rgbPath takes. The temporary stream closes at the end
// of its statement, so the file is complete before it is loaded.
std::string WriteFixture(const std::string& text) {
    char dir[] = "/tmp/xc-rgb-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string base = std::string(dir) + "/rgb";
    std::ofstream(base + ".txt") << text;
    return base;
}

const char* kFixture = "! comment\n"
                       "# another\n"
                       "\n"
                       "255 250 250\t\tsnow\n"
                       "  0   0 128\t\tnavy blue\n"
                       "256   0   0\t\ttoo red\n"
                       "what is this\n"
                       "1 2 3\n"
                       " 10  20  30\t\tTwice\n"
                       " 40  50  60\t\ttwice\n"
                       "200 201 202\t\t\xc9t\xc9\r\n";

} // namespace

TEST(ColorDatabase, FixtureLinesAndMessages) {
    ISOLATED({
        unsetenv("X11ROOT");
        std::string base = WriteFixture(kFixture);
        rgbPath = base.c_str();
        StderrToFile capture;
        EXPECT_TRUE(OsInitColors());
        std::string err = capture.Take();
        std::string file = base + ".txt";
        EXPECT_EQ(err, "Value out of range: " + file + ":6\nSyntax Error: " + file +
                           ":7\nSyntax Error: " + file + ":8\n");
        Rgb c{};
        EXPECT_TRUE(Lookup("snow", &c));
        EXPECT_EQ(c.r, 65535);
        EXPECT_EQ(c.g, 64250);
        EXPECT_EQ(c.b, 64250);
        EXPECT_TRUE(Lookup("SNOW", &c));
        EXPECT_TRUE(Lookup("SnOw", &c));
        EXPECT_TRUE(Lookup("Navy Blue", &c));
        EXPECT_EQ(c.b, 128 * 257);
        EXPECT_FALSE(Lookup("navyblue", &c));
        EXPECT_FALSE(Lookup("too red", &c));
        // The last line of a name wins.
        EXPECT_TRUE(Lookup("TWICE", &c));
        EXPECT_EQ(c.r, 40 * 257);
        // Latin-1 capitals fold; the carriage return ends the name.
        EXPECT_TRUE(Lookup("\xe9t\xe9", &c));
        EXPECT_EQ(c.g, 201 * 257);
        // Names are bounded by their length, not by a terminator.
        EXPECT_TRUE(OsLookupColor(0, "snowball", 4, &c.r, &c.g, &c.b));
        std::string longName(10000, 'q');
        EXPECT_FALSE(Lookup(longName.c_str(), &c));
        std::remove(file.c_str());
        rmdir(base.substr(0, base.size() - 4).c_str());
    });
}

// base is static because rgbPath keeps only a pointer into it.
TEST(ColorDatabase, MissingFileFailsUntilItAppears) {
    ISOLATED({
        unsetenv("X11ROOT");
        char dir[] = "/tmp/xc-rgb-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        static std::string base = std::string(dir) + "/rgb";
        rgbPath = base.c_str();
        StderrToFile capture;
        EXPECT_FALSE(OsInitColors());
        EXPECT_EQ(capture.Take(), "Couldn't open RGB_DB '" + base + "'\n");
        Rgb c{};
        EXPECT_FALSE(Lookup("snow", &c));
        std::ofstream(base + ".txt") << "1 2 3 snow\n";
        EXPECT_TRUE(OsInitColors());
        EXPECT_TRUE(Lookup("snow", &c));
        EXPECT_EQ(c.b, 3 * 257);
        std::remove((base + ".txt").c_str());
        rmdir(dir);
    });
}

TEST(ColorDatabase, ShippedDatabaseUnderTheInstallationRoot) {
    ISOLATED({
        ASSERT_NE(std::getenv("X11ROOT"), nullptr);
        rgbPath = "/Corvane/lib/X11/rgb";
        StderrToFile capture;
        EXPECT_TRUE(OsInitColors());
        EXPECT_EQ(capture.Take(), "");
        struct Known {
            const char* name;
            Rgb rgb;
        };
        for (Known k :
             {Known{"black", {0, 0, 0}}, Known{"White", {65535, 65535, 65535}},
              Known{"red", {65535, 0, 0}}, Known{"gray50", {128 * 257, 128 * 257, 128 * 257}},
              Known{"Grey100", {65535, 65535, 65535}}, Known{"navy", {0, 0, 128 * 257}},
              Known{"LightSteelBlue", {176 * 257, 196 * 257, 222 * 257}}}) {
            // Zero is also black's value, so for that entry the lookup result matters more than
            // the channels.
            Rgb c{};
            EXPECT_TRUE(Lookup(k.name, &c)) << k.name;
            EXPECT_EQ(c.r, k.rgb.r) << k.name;
            EXPECT_EQ(c.g, k.rgb.g) << k.name;
            EXPECT_EQ(c.b, k.rgb.b) << k.name;
        }
    });
}
