// Keymap compilation and loading through a recording stand-in for the
// compiler: its command lines and input, the private directory its output
// goes to, what is loaded and removed, and a compiler that fails, ends
// early or never ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/input/devices.h"
#include "os/opaque.h"
#include "unit/xkb/xkm_keymap.h"
#include "xkb/ddxload.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkmread.h"

namespace {

namespace fs = std::filesystem;

// The tests run the keymap compile and load code against a small program linked in as xkbcomp,
// which is steered by environment variables and logs how it was run. The fixture builds a
// throwaway installation tree and points the server's base directory at it. Load compiles and
// reads back a keymap, Log parses what the program recorded, and Args and Named spell out the
// command line it should have received. Base directory, display name, debug flags and environment
// belong to the whole process, so set-up saves what it must and tear-down puts it back.
const char* const Messages[] = {
    "-em1", "The XKEYBOARD keymap compiler (xkbcomp) reports:", "-emp", "> ",
    "-eml", "Errors from xkbcomp are not fatal to the X server"};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// What the stand-in logged: its arguments, open descriptors and input.
struct Logged {
    // False only while no log file exists. The file outlives a run, so a check that nothing ran
    // has to come before the first run of its test.
    bool ran = false;
    int pid = 0;
    std::vector<std::string> args;
    std::string fds;
    std::string input;
};

// Reports Success for each request and is on only after DeviceOn, which is all that keyboard
// start-up needs from a driver here.
int NoProc(InputDevice* device, int what) {
    device->on = what == DeviceOn;
    return Success;
}
void NoBell(int, InputDevice*, pointer, int) {}

class Compile : public ::testing::Test {
  protected:
    void SetUp() override {
        InitAtoms();
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char dir[] = "/tmp/xkbload-test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
        // The base directory lies under the installation root.
        const char* root = std::getenv("X11ROOT");
        savedRoot = root ? root : "";
        // Kept apart from savedRoot because an unset variable and an empty one would both be saved
        // as an empty string.
        hadRoot = root != nullptr;
        setenv("X11ROOT", (tmp / "root").c_str(), 1);
        base = tmp / "root" / "xkb";
        fs::create_directories(base / "compiled");
        fs::create_symlink(XC_FAKE_XKBCOMP, base / "xkbcomp");
        savedBase = XkbBaseDirectory;
        // With X11ROOT set to the temporary root, "/xkb" resolves to the directory made above.
        // Both must be set before the resolve call.
        XkbBaseDirectory = "/xkb";
        XkbDDXResolveBaseDirectory();
        WriteAll(tmp / "fixture.xkm", xkmtest::SampleFile());
        setenv("XC_FAKE_XKBCOMP_LOG", (tmp / "log").c_str(), 1);
        setenv("XC_FAKE_XKBCOMP_FIXTURE", (tmp / "fixture.xkm").c_str(), 1);
        for (const char* v :
             {"XC_FAKE_XKBCOMP_STATUS", "XC_FAKE_XKBCOMP_SLEEP_MS", "XC_FAKE_XKBCOMP_NOREAD"})
            unsetenv(v);
        xkbDebugFlags = 0;
        savedDisplay = display;
        // Gives the output name "server-0" for keymaps built from component names.
        display = "0";
    }
    void TearDown() override {
        // Releases the last loaded keymap; the pointer is still null in tests that loaded nothing.
        SrvXkbFreeKeyboard(finfo.xkb, 0, TRUE);
        XkbBaseDirectory = savedBase;
        if (hadRoot)
            setenv("X11ROOT", savedRoot.c_str(), 1);
        else
            unsetenv("X11ROOT");
        // Has to follow the restoring of both the base directory and X11ROOT, since the result
        // depends on the two together.
        XkbDDXResolveBaseDirectory();
        display = savedDisplay;
        xkbDebugFlags = 0;
        XkbInitialMap = nullptr;
        std::error_code ec;
        // The error_code form does not throw, so a failed removal cannot abort the remaining
        // tests.
        fs::remove_all(tmp, ec);
    }

    Logged Log() const {
        Logged l;
        if (!fs::exists(tmp / "log")) return l;
        l.ran = true;
        const std::string text = ReadAll(tmp / "log");
        // Everything after the marker is input, taken as it is. Cutting it off first keeps keymap
        // text from being parsed as log lines. Without a marker the whole log is split into lines.
        const size_t input = text.find("stdin:");
        if (input != std::string::npos) l.input = text.substr(input + 6);
        std::istringstream lines(text.substr(0, input));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("pid ", 0) == 0) l.pid = std::stoi(line.substr(4));
            if (line.rfind("arg ", 0) == 0) l.args.push_back(line.substr(4));
            // A bare "fds" line leaves an empty string, which means no descriptors were listed.
            if (line.rfind("fds", 0) == 0) l.fds = line.substr(3);
        }
        return l;
    }
    std::string Dir() const { return std::string(XkbDDXCompileDirectory()) + "/"; }
    // The full argument vector: program, warning level, base directory and format, then the
    // caller's part, then the output file. The level repeats the clamping to 1 through 10, so
    // flags of 0 give "1".
    std::vector<std::string> Args(const std::vector<std::string>& middle,
                                  const std::string& last) const {
        std::vector<std::string> a{(base / "xkbcomp").string(), "-w",
                                   std::to_string(std::clamp<CARD32>(xkbDebugFlags, 1, 10)),
                                   "-R" + base.string(), "-xkm"};
        for (const std::string& m : middle)
            a.push_back(m);
        a.push_back(last);
        return a;
    }
    // For "pc(us)" the caller's part is -m us, the six message arguments and keymap/pc, with
    // pc.xkm in the private directory as output.
    std::vector<std::string> Named(const std::vector<std::string>& map, const std::string& file,
                                   const std::string& out) const {
        std::vector<std::string> middle = map;
        middle.insert(middle.end(), std::begin(Messages), std::end(Messages));
        middle.push_back("keymap/" + file);
        return Args(middle, Dir() + out + ".xkm");
    }
    // Frees the previous result and clears finfo first, so what a test finds there comes from this
    // call. The result is the mask of components loaded: 0x7f for the whole sample, 0 on failure.
    // names is copied, but its strings remain the caller's.
    unsigned Load(XkbComponentNames names, unsigned want = 0x7f, unsigned need = 0) {
        SrvXkbFreeKeyboard(finfo.xkb, 0, TRUE);
        finfo = XkbFileInfo{};
        return XkbDDXLoadKeymapByNames(nullptr, &names, want, need, &finfo, mapName,
                                       sizeof mapName);
    }
    // Looks for any .xkm file, so output left by a step that only compiled would count too; such
    // steps unlink theirs.
    bool CompiledFilesLeft() const {
        for (const auto& e : fs::directory_iterator(XkbDDXCompileDirectory()))
            if (e.path().extension() == ".xkm") return true;
        return false;
    }

    fs::path tmp, base;
    std::string savedRoot;
    bool hadRoot = false;
    const char* savedBase = nullptr;
    const char* savedDisplay = nullptr;
    XkbFileInfo finfo{};
    char mapName[1024] = {};
};

TEST_F(Compile, NamedKeymapsGiveTheirFileMapAndOutputNames) {
    // The name splits at the parenthesis only if it is closed, so "pc(us" stays whole. A directory
    // part stays in the input name but not in the output name: macintosh/old is written to
    // old.xkm. Characters such as | % + and space become underscores in file and map names.
    struct Case {
        const char* keymap;
        std::vector<std::string> map;
        const char* file;
        const char* out;
    } cases[] = {
        {"pc(us)", {"-m", "us"}, "pc", "pc"},
        {"pc(us", {}, "pc(us", "pc(us"},
        {"macintosh/old(us)", {"-m", "us"}, "macintosh/old", "old"},
        {"a|b%c+d e(x y)", {"-m", "x_y"}, "a_b_c_d_e", "a_b_c_d_e"},
        // An empty map name is no "-m": it would take the next argument.
        {"pc()", {}, "pc", "pc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keymap);
        // The names struct holds char pointers, so the literal is copied into a writable string
        // that outlives the call.
        std::string keymap = c.keymap;
        XkbComponentNames names{keymap.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
        // Deliberately short: a long name is cut to seven characters and a terminator, so
        // a_b_c_d_e comes back as a_b_c_d.
        char rtrn[8] = "unset";
        testing::internal::CaptureStderr();
        EXPECT_TRUE(XkbDDXCompileNamedKeymap(nullptr, &names, rtrn, sizeof rtrn));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Log().args, Named(c.map, c.file, c.out));
        EXPECT_STREQ(rtrn, std::string(c.out).substr(0, 7).c_str());
        EXPECT_NE(log.find("Command line for XKB is " + base.string() + "/xkbcomp -w 1 -R"),
                  std::string::npos);
        // Compiling alone leaves the file behind; only loading removes it.
        unlink((Dir() + c.out + ".xkm").c_str());
    }
}

TEST_F(Compile, TheWarningLevelIsTheDebugFlagsClamped) {
    // The largest value checks that the flags are compared as unsigned: read as signed it would be
    // -1 and clamp to 1.
    const std::pair<CARD32, const char*> cases[] = {{0, "1"},   {1, "1"},   {5, "5"},
                                                    {10, "10"}, {11, "10"}, {0xffffffff, "10"}};
    std::string keymap = "pc(us)";
    XkbComponentNames names{keymap.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    for (const auto& [flags, level] : cases) {
        xkbDebugFlags = flags;
        testing::internal::CaptureStderr();
        // The buffer for the resulting name is optional; null with size 0 is accepted.
        EXPECT_TRUE(XkbDDXCompileNamedKeymap(nullptr, &names, nullptr, 0));
        testing::internal::GetCapturedStderr();
        // Stops here if the log is short, as the level is read from index 2, after the program and
        // -w.
        ASSERT_GE(Log().args.size(), 3u);
        EXPECT_EQ(Log().args[2], level) << flags;
        unlink((Dir() + "pc.xkm").c_str());
    }
}

TEST_F(Compile, ComponentNamesReachTheCompilerAsKeymapTextOnItsInput) {
    std::string keycodes = "evdev", symbols = "pc+us";
    XkbComponentNames names{nullptr, keycodes.data(), nullptr, nullptr, symbols.data(), nullptr};
    char* text = nullptr;
    size_t length = 0;
    // The expected text comes from the same writer with the same masks that Load passes, so the
    // test checks that it arrives unaltered, not how it is worded. text and length are valid only
    // once the stream is closed, and the buffer is then ours to free.
    FILE* expected = open_memstream(&text, &length);
    XkbWriteXKBKeymapForNames(expected, &names, nullptr, nullptr, 0x7f, 0);
    std::fclose(expected);
    const std::string want(text, length);
    std::free(text);

    EXPECT_EQ(Load(names), 0x7fu);
    const Logged log = Log();
    // "-" tells the compiler to read standard input, and there is no -m because the map is the
    // text itself.
    std::vector<std::string> middle{"-"};
    middle.insert(middle.end(), std::begin(Messages), std::end(Messages));
    EXPECT_EQ(log.args, Args(middle, Dir() + "server-0.xkm"));
    EXPECT_EQ(log.input, want);
    EXPECT_STREQ(mapName, "server-0");
    // What the compiler left is loaded, then removed.
    ASSERT_NE(finfo.xkb, nullptr);
    EXPECT_EQ(finfo.xkb->maxKeyCode, xkmtest::MaxKey);
    EXPECT_EQ(finfo.defined, 0x7fu);
    EXPECT_FALSE(CompiledFilesLeft());
    // An empty keymap name is no name.
    std::string empty;
    // Points at an empty string instead of null; the component names must still be used, with the
    // same server-0 output.
    names.keymap = empty.data();
    EXPECT_EQ(Load(names), 0x7fu);
    EXPECT_EQ(Log().args.back(), Dir() + "server-0.xkm");
}

TEST_F(Compile, NothingRunsWithoutNamesOrWithCommandLinesTooLong) {
    // Comes first, while no log exists, so the check below it really means that nothing ran.
    EXPECT_EQ(Load(XkbComponentNames{}), 0u);
    EXPECT_FALSE(Log().ran);
    // A keymap name that makes either command line pass 1024 bytes.
    std::string keymap = "pc(" + std::string(900, 'u') + ")";
    XkbComponentNames named{keymap.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    std::string symbols = "us";
    XkbComponentNames text{keymap.data(), nullptr, nullptr, nullptr, symbols.data(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(named), 0u);
    EXPECT_EQ(Load(text), 0u);
    EXPECT_FALSE(Log().ran);
    // A base directory too long for the installation root's prefixing is
    // none to run a compiler from, nor a reason to look elsewhere.
    std::string longBase = "/" + std::string(600, 'b');
    // Only the pointer is stored, so longBase must live as long as it is in use; tear-down puts
    // the old pointer back before resolving again.
    XkbBaseDirectory = longBase.c_str();
    XkbDDXResolveBaseDirectory();
    // The failed resolve leaves no base directory at all, and the load of an ordinary name below
    // then returns 0.
    EXPECT_EQ(XkbDDXBaseDirectory(), nullptr);
    keymap = "pc(us)";
    named.keymap = keymap.data();
    EXPECT_EQ(Load(named), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Log().ran);
}

TEST_F(Compile, FailuresOfTheCompilerAndOfItsFile) {
    std::string keymap = "pc(us)";
    XkbComponentNames names{keymap.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    // Status 1: nothing loaded.
    setenv("XC_FAKE_XKBCOMP_STATUS", "1", 1);
    EXPECT_EQ(Load(names), 0u);
    EXPECT_TRUE(Log().ran);
    EXPECT_EQ(finfo.xkb, nullptr);
    // Clears any output of the failed run, so that the next case, a success without a file, cannot
    // pick it up.
    unlink((Dir() + "pc.xkm").c_str());
    unsetenv("XC_FAKE_XKBCOMP_STATUS");
    // Success without a file.
    unsetenv("XC_FAKE_XKBCOMP_FIXTURE");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(names), 0u);
    // The whole of stderr is compared. Arguments with spaces are quoted in the logged line, though
    // each reaches the compiler as a single argument.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Command line for XKB is " + base.string() + "/xkbcomp -w 1 -R" + base.string() +
                  " -xkm -m us -em1 \"" + Messages[1] + "\" -emp \"> \" -eml \"" + Messages[5] +
                  "\" keymap/pc " + Dir() + "pc.xkm\nCouldn't open compiled keymap file " + Dir() +
                  "pc.xkm\n");
    // A broken file: refused, and removed all the same.
    std::vector<uint8_t> broken = xkmtest::SampleFile();
    // Changing the first byte alone is enough for the reader to refuse the file.
    broken[0] = 14;
    WriteAll(tmp / "fixture.xkm", broken);
    setenv("XC_FAKE_XKBCOMP_FIXTURE", (tmp / "fixture.xkm").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(names), 0u);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Error loading keymap " + Dir() + "pc.xkm\n"),
        std::string::npos);
    // The file must go on the error path too, or a later load could find a stale keymap.
    EXPECT_FALSE(CompiledFilesLeft());
}

TEST_F(Compile, TheCompilerGetsNoDescriptorOfTheServer) {
    // Such a descriptor survives exec unless the child closes it. Being 3 or higher, it is not one
    // of the standard streams.
    int leaked = open("/dev/null", O_RDONLY); // without close-on-exec
    ASSERT_GE(leaked, 3);
    std::string keymap = "pc(us)";
    XkbComponentNames names{keymap.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(names), 0x7fu);
    testing::internal::GetCapturedStderr();
    close(leaked);
    EXPECT_TRUE(Log().ran);
    EXPECT_EQ(Log().fds, "");
}

TEST_F(Compile, ACompilerThatEndsEarlyOrNeverIsNoHarm) {
    // With the default action a SIGPIPE would end the test process itself, so reaching the next
    // checks is part of the proof.
    signal(SIGPIPE, SIG_DFL);
    const std::vector<std::string> args{XC_FAKE_XKBCOMP, "-"};
    // One mebibyte is far more than a pipe holds by default on Linux, so the write cannot finish
    // unless the other side reads.
    const std::string input(1 << 20, 'x');
    // Ends without reading a pipe's worth of input: no SIGPIPE.
    setenv("XC_FAKE_XKBCOMP_NOREAD", "1", 1);
    unsetenv("XC_FAKE_XKBCOMP_FIXTURE");
    // The compiler's own exit status is returned even though its input was not all taken.
    EXPECT_EQ(XkbDDXRunCompiler(args, &input, 20000), 0);
    // Never reads nor ends: killed at the time-out, while writing or
    // while waiting.
    setenv("XC_FAKE_XKBCOMP_SLEEP_MS", "20000", 1);
    // With input the parent is stuck writing; without it there is only the wait. The time-out has
    // to cover both.
    for (const std::string* in : {&input, static_cast<const std::string*>(nullptr)}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(XkbDDXRunCompiler(args, in, 300), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        const Logged log = Log();
        ASSERT_GT(log.pid, 0);
        // Signal 0 only probes for the process. ESRCH means that it was also reaped, because a
        // zombie would still be found.
        EXPECT_EQ(kill(log.pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
    // A program that is not there.
    EXPECT_EQ(XkbDDXRunCompiler({(tmp / "missing").string()}, nullptr, 2000), 127);
}

TEST_F(Compile, CompilationsGoToAPrivateDirectory) {
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the directory fails the next
    // check.
    ASSERT_EQ(lstat(XkbDDXCompileDirectory(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No access for group or others, so other ordinary users can neither read the output nor plant
    // files there.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Prepared files come from the base directory's "compiled/".
    char path[1024];
    WriteAll(base / "compiled" / "sample.xkm", xkmtest::SampleFile());
    FILE* file = XkbDDXOpenConfigFile("sample", path, sizeof path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(path, (base / "compiled" / "sample.xkm").string());
    // The path is reported even when nothing is opened, cut to fit: nine characters and a
    // terminator, here "/tmp/xkbl".
    char small[10];
    EXPECT_EQ(XkbDDXOpenConfigFile("absent", small, sizeof small), nullptr);
    EXPECT_STREQ(small, (base / "comp").string().substr(0, 9).c_str());
}

TEST_F(Compile, TheInitialMapsGeometryIsReadWhenAsked) {
    WriteAll(base / "compiled" / "sample.xkm", xkmtest::SampleFile());
    // The cast only satisfies the pointer's type; the literal must not be written to. Tear-down
    // resets the pointer.
    XkbInitialMap = const_cast<char*>("sample");
    // This keyboard is not the one in finfo, so the test frees it itself.
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    xkbLaterProcs.ReadInitialGeometry(xkb);
    ASSERT_NE(xkb->geometry, nullptr);
    EXPECT_EQ(xkb->geometry->name, xkmtest::A("sample(pc)"));
    EXPECT_EQ(xkb->geometry->numSections, 1);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
}

// Keyboard start-up over the stand-in: a compiled keymap is used, a
// failing compiler leaves the built-in defaults.
TEST_F(Compile, AKeyboardStartsFromTheCompiledKeymapOrFromTheDefaults) {
    XkbInstallHooks();
    const Bool savedNoXkb = noXkbExtension;
    noXkbExtension = FALSE;
    for (const char* status : {"0", "1"}) {
        SCOPED_TRACE(status);
        setenv("XC_FAKE_XKBCOMP_STATUS", status, 1);
        // Starts each pass with an empty device list, so that the second keyboard is set up like
        // the first.
        inputInfo = InputInfo{};
        InputDevice* dev = AddInputDevice(NoProc, TRUE);
        ASSERT_NE(dev, nullptr);
        // Keycodes 8 to 30 are 23 keys with two symbols each, 46 entries. The top code 30 later
        // tells the fallback from the compiled keymap.
        std::vector<KeySym> core((30 - 8 + 1) * 2, NoSymbol);
        KeySyms map{core.data(), 8, 30, 2};
        CARD8 mods[256] = {};
        std::string keymap = "pc(us)";
        XkbComponentNames names{keymap.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
        testing::internal::CaptureStderr();
        ASSERT_TRUE(XkbInitKeyboardDeviceStruct(dev, &names, &map, mods, NoBell, nullptr));
        const std::string log = testing::internal::GetCapturedStderr();
        const bool fails = status[0] == '1';
        EXPECT_EQ(log.find("Couldn't load XKB keymap, falling back to pre-XKB keymap\n") !=
                      std::string::npos,
                  fails);
        const XkbKeyboard* xkb = dev->key->xkbInfo->description;
        // The compiled file brings its own key range, while the fallback keeps the 30 of the core
        // map passed in. The device's core symbols on the next line must agree with it.
        EXPECT_EQ(xkb->maxKeyCode, fails ? 30 : xkmtest::MaxKey);
        EXPECT_EQ(dev->key->curKeySyms.maxKeyCode, fails ? 30 : xkmtest::MaxKey);
        EXPECT_EQ(xkb->names->keycodes == xkmtest::A("sample"), !fails);
        EXPECT_EQ(xkb->clientMap->types[4].name == xkmtest::A("THREE_LEVEL"), !fails);
        CloseDownDevices();
        unlink((Dir() + "pc.xkm").c_str());
    }
    noXkbExtension = savedNoXkb;
}

} // namespace
