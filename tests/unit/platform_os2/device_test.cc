// The device table behind DosOpen, DosDevIOCtl and DosClose, and the path map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/os2/os2hooks.h"

namespace {

// Checks a table of named devices, the mapping from OS/2 paths to host paths, the private
// directory and the TMP setting at start. Timer is a fake device that counts opens and closes and
// records what it was asked; its callbacks reach it through the pointer given at registration.
// Device tests register, open, use, close and unregister in that order, because a device with an
// open handle cannot be unregistered. Tests that change the environment or create directories put
// things back at the end, as later tests share the process and the file system.
struct Timer {
    int opens = 0, closes = 0;
    std::vector<std::string> names;
    ULONG category = 0, function = 0, parm = 0;
};

// Receives the pointer given at registration and returns the same Timer as the instance, so every
// handle of one device adds to the same counters. The name is stored as the caller spelled it.
APIRET TimerOpen(void* device, const char* name, void** instance) {
    auto* t = static_cast<Timer*>(device);
    t->opens++;
    t->names.push_back(name);
    *instance = t;
    return NO_ERROR;
}
// Records the request, takes four bytes of parameter if there are that many, and replies with the
// bytes 34 12, which read as 0x1234 low byte first. Each pointer is checked because callers may
// pass null for any of them.
APIRET TimerIOCtl(void* instance, ULONG category, ULONG function, void* parm, ULONG parmMax,
                  ULONG* parmLength, void* data, ULONG dataMax, ULONG* dataLength) {
    auto* t = static_cast<Timer*>(instance);
    t->category = category;
    t->function = function;
    if (parm && parmMax >= 4) std::memcpy(&t->parm, parm, 4);
    if (parmLength) *parmLength = 4;
    if (data && dataMax >= 2) std::memcpy(data, "\x34\x12", 2);
    if (dataLength) *dataLength = data ? 2 : 0;
    return NO_ERROR;
}
void TimerClose(void* instance) {
    static_cast<Timer*>(instance)->closes++;
}
const Os2DeviceOps timerOps = {TimerOpen, TimerIOCtl, TimerClose};

APIRET Open(const char* name, HFILE& h) {
    ULONG action = 0;
    return DosOpen(name, &h, &action, 0, 0, 1, 0x2042, nullptr);
}

TEST(Devices, OpenIOCtlClose) {
    Timer timer;
    ASSERT_EQ(os2RegisterDevice("TIMER0$", &timerOps, &timer), NO_ERROR);
    // Prefix and letter case do not make a different name, so this is a duplicate.
    EXPECT_EQ(os2RegisterDevice("\\DEV\\timer0$", &timerOps, &timer), ERROR_DUPLICATE_NAME);
    HFILE h;
    ASSERT_EQ(Open("TIMER0$", h), NO_ERROR);
    EXPECT_EQ(timer.opens, 1);
    // The handle imports into the run-time as itself.
    EXPECT_EQ(_imphandle(static_cast<int>(h)), static_cast<int>(h));
    // dataLen goes in as 0 and must come back as 2, set by the device.
    ULONG parm = 12, parmLen = sizeof parm, dataLen = 0;
    unsigned char data[2] = {};
    ASSERT_EQ(DosDevIOCtl(h, 0x80, 5, &parm, sizeof parm, &parmLen, data, sizeof data, &dataLen),
              NO_ERROR);
    EXPECT_EQ(timer.category, 0x80u);
    EXPECT_EQ(timer.function, 5u);
    EXPECT_EQ(timer.parm, 12u);
    EXPECT_EQ(dataLen, 2u);
    EXPECT_EQ(data[0] | data[1] << 8, 0x1234);
    // An open handle keeps the device registered; after DosClose the same request succeeds.
    EXPECT_EQ(os2UnregisterDevice("TIMER0$"), ERROR_DEVICE_IN_USE);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(timer.closes, 1);
    // The closed handle is refused before the device is asked.
    EXPECT_EQ(DosDevIOCtl(h, 0x80, 5, nullptr, 0, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(os2UnregisterDevice("timer0$"), NO_ERROR);
    EXPECT_EQ(Open("TIMER0$", h), ERROR_FILE_NOT_FOUND);
}

TEST(Devices, NamesMatchWhateverTheSpelling) {
    Timer io, map, kbd;
    ASSERT_EQ(os2RegisterDevice("/dev/fastio$", &timerOps, &io), NO_ERROR);
    ASSERT_EQ(os2RegisterDevice("\\DEV\\PMAP$", &timerOps, &map), NO_ERROR);
    ASSERT_EQ(os2RegisterDevice("KBD$", &timerOps, &kbd), NO_ERROR);
    // Three spellings for the first device and two for each of the others, which are the open
    // counts checked below. Prefix, slash direction and case are ignored.
    for (const char* name : {"/dev/fastio$", "\\DEV\\FASTIO$", "fastio$", "\\dev\\pmap$", "PMAP$",
                             "kbd$", "\\DEV\\KBD$"}) {
        HFILE h;
        ASSERT_EQ(Open(name, h), NO_ERROR) << name;
        DosClose(h);
    }
    EXPECT_EQ(io.opens, 3);
    EXPECT_EQ(map.opens, 2);
    EXPECT_EQ(kbd.opens, 2);
    HFILE h;
    // The dollar sign is part of the name.
    EXPECT_EQ(Open("fastio", h), ERROR_FILE_NOT_FOUND);
    for (const char* name : {"fastio$", "pmap$", "kbd$"})
        EXPECT_EQ(os2UnregisterDevice(name), NO_ERROR);
}

TEST(Devices, DirectoryEntryTakesEveryNameBelowIt) {
    Timer pipes;
    ASSERT_EQ(os2RegisterDevice("\\PIPE\\", &timerOps, &pipes), NO_ERROR);
    HFILE h;
    ASSERT_EQ(Open("\\PIPE\\cvn.0", h), NO_ERROR);
    DosClose(h);
    ASSERT_EQ(Open("/pipe/client/a", h), NO_ERROR);
    DosClose(h);
    // The device gets the full name unchanged, so it can tell the entries below it apart.
    EXPECT_EQ(pipes.names, (std::vector<std::string>{"\\PIPE\\cvn.0", "/pipe/client/a"}));
    // The match includes the closing separator, so \PIPES is not below \PIPE\.
    EXPECT_EQ(Open("\\PIPES\\x", h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(os2UnregisterDevice("\\PIPE\\"), NO_ERROR);
}

TEST(Devices, EmptySlotsDoTheHarmlessThing) {
    // With all callbacks null, open and close succeed and a control request gives
    // ERROR_INVALID_FUNCTION.
    static const Os2DeviceOps none = {nullptr, nullptr, nullptr};
    ASSERT_EQ(os2RegisterDevice("NUL$", &none, nullptr), NO_ERROR);
    HFILE h;
    ASSERT_EQ(Open("NUL$", h), NO_ERROR);
    EXPECT_EQ(DosDevIOCtl(h, 1, 2, nullptr, 0, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(os2UnregisterDevice("NUL$"), NO_ERROR);
    // An empty name and a missing callback table are both refused with the same code.
    EXPECT_EQ(os2RegisterDevice("", &none, nullptr), ERROR_INVALID_NAME);
    EXPECT_EQ(os2RegisterDevice("X$", nullptr, nullptr), ERROR_INVALID_NAME);
}

// Fails without touching the instance pointer.
APIRET Refuse(void*, const char*, void**) {
    return ERROR_ACCESS_DENIED;
}

TEST(Devices, RefusedOpenLeavesNothingOpen) {
    static const Os2DeviceOps refusing = {Refuse, nullptr, nullptr};
    ASSERT_EQ(os2RegisterDevice("NO$", &refusing, nullptr), NO_ERROR);
    HFILE h;
    EXPECT_EQ(Open("NO$", h), ERROR_ACCESS_DENIED);
    // Would give ERROR_DEVICE_IN_USE if the refused open had left a handle behind.
    EXPECT_EQ(os2UnregisterDevice("NO$"), NO_ERROR);
}

class PathMap : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters inside dir itself, so from here on dir holds the real
        // path. Each test gets a new fixture and so a fresh template.
        ASSERT_NE(mkdtemp(dir), nullptr);
        os2SetPrivateDirectory(dir);
    }
    void TearDown() override {
        os2SetPrivateDirectory(nullptr);
        os2MapDrive('d', nullptr);
        // The path map creates this subdirectory for drive C. It has to go first, as rmdir removes
        // empty directories only.
        std::string c = std::string(dir) + "/c";
        rmdir(c.c_str());
        rmdir(dir);
    }
    // Maps one path and checks the return code. On an expected failure it returns an empty string
    // and ignores the buffer. The size parameter lets a test offer a buffer that is just too
    // small.
    std::string Host(const char* path, APIRET want = NO_ERROR, std::size_t size = 4096) {
        std::vector<char> out(size);
        EXPECT_EQ(os2HostPath(path, out.data(), out.size()), want) << path;
        return want == NO_ERROR ? std::string(out.data()) : std::string();
    }
    char dir[32] = "/tmp/os2pathXXXXXX";
};

TEST_F(PathMap, BootDriveLivesInThePrivateDirectory) {
    std::string c = std::string(dir) + "/c";
    EXPECT_EQ(Host("c:\\tmp\\file"), c + "/tmp/file");
    EXPECT_EQ(Host("C:/tmp"), c + "/tmp");
    // A bare drive means its root, and a name without a backslash is also taken from the root.
    EXPECT_EQ(Host("c:"), c + "/");
    EXPECT_EQ(Host("c:cvnlog.os2"), c + "/cvnlog.os2");
    struct stat st;
    ASSERT_EQ(stat(c.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Mapping a path made the directory, open to its owner and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PathMap, OtherDrivesAndHostPaths) {
    // Drive D has no mapping yet. Its letter is then mapped in upper case and used in lower case.
    Host("d:\\x", ERROR_INVALID_DRIVE);
    ASSERT_EQ(os2MapDrive('D', "/srv/d"), NO_ERROR);
    EXPECT_EQ(Host("d:\\x\\y"), "/srv/d/x/y");
    EXPECT_EQ(Host("/tmp\\cvn_test_for_very_long_filename"),
              "/tmp/cvn_test_for_very_long_filename");
    EXPECT_EQ(Host("relative\\name"), "relative/name");
    // A ".." component is refused wherever it stands, even in d:\x\.. which would not leave the
    // drive. Dots inside a longer name, as in a..b, are ordinary characters.
    Host("c:\\..\\escape", ERROR_PATH_NOT_FOUND);
    Host("d:\\x\\..", ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Host("c:\\a..b\\..."), std::string(dir) + "/c/a..b/...");
    // The path has 8 characters and needs 9 bytes with its terminator, so 8 fails and 9 is just
    // enough.
    Host("/tmp/abc", ERROR_FILENAME_EXCED_RANGE, 8);
    EXPECT_EQ(Host("/tmp/abc", NO_ERROR, 9), "/tmp/abc");
    EXPECT_EQ(os2MapDrive('1', "/x"), ERROR_INVALID_DRIVE);
}

TEST(PrivateDirectory, OnlyTheUserMayEnter) {
    const char* dir = os2PrivateDirectory();
    ASSERT_NE(dir, nullptr);
    struct stat st;
    // lstat does not follow a symbolic link, so a link in place of the directory would fail the
    // next check.
    ASSERT_EQ(lstat(dir, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(PrivateDirectory, AnotherUsersOrOpenDirectoryIsRefused) {
    // Each check runs in a fresh process, which looks the directory up anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char base[] = "/tmp/os2privXXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    bool had = std::getenv("TMPDIR") != nullptr;
    setenv("TMPDIR", base, 1);
    std::string mine = std::string(base) + "/corvane-os2-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(mine.c_str(), 0777), 0);
    // mkdir applies the umask, so chmod is needed to make the directory really open to everyone.
    chmod(mine.c_str(), 0777);
    EXPECT_EXIT(std::exit(os2PrivateDirectory() == nullptr ? 0 : 1), testing::ExitedWithCode(0),
                "");
    rmdir(mine.c_str());
    // A link is refused even though it leads to an existing directory.
    ASSERT_EQ(symlink("/tmp", mine.c_str()), 0);
    EXPECT_EXIT(std::exit(os2PrivateDirectory() == nullptr ? 0 : 1), testing::ExitedWithCode(0),
                "");
    unlink(mine.c_str());
    // With nothing in the way, the directory is created under the expected name.
    EXPECT_EXIT(
        std::exit(os2PrivateDirectory() && std::string(os2PrivateDirectory()) == mine ? 0 : 1),
        testing::ExitedWithCode(0), "");
    // The child made this directory on the shared file system, so the parent has to remove it.
    rmdir(mine.c_str());
    rmdir(base);
    if (had)
        setenv("TMPDIR", old.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A program started without TMP finds the host's temporary directory there.
TEST(StartEnvironment, TmpComesFromTmpdirElseTmp) {
    // A TMP that is set and not empty wins. Otherwise TMPDIR is used if it is an absolute path,
    // and /tmp if it is not.
    const struct {
        const char *tmp, *tmpdir, *want;
    } cases[] = {
        {nullptr, nullptr, "/tmp"},
        {nullptr, "/var/scratch", "/var/scratch"},
        {"", "/var/scratch", "/var/scratch"},
        {nullptr, "relative", "/tmp"},
        {nullptr, "", "/tmp"},
        {"/mine", "/var/scratch", "/mine"},
    };
    const char* names[] = {"TMP", "TMPDIR"};
    std::string saved[2];
    bool had[2];
    // Whether a variable was set is kept apart from its value, so an unset one can be told from an
    // empty one when restoring.
    for (int i = 0; i < 2; i++) {
        had[i] = std::getenv(names[i]) != nullptr;
        if (had[i]) saved[i] = std::getenv(names[i]);
    }
    for (const auto& c : cases) {
        // Both variables are set or removed for every case, since the call under test changes TMP
        // and would spoil the next one.
        const char* given[] = {c.tmp, c.tmpdir};
        for (int i = 0; i < 2; i++)
            given[i] ? setenv(names[i], given[i], 1) : unsetenv(names[i]);
        os2StartEnvironment();
        ASSERT_TRUE(std::getenv("TMP"));
        EXPECT_STREQ(std::getenv("TMP"), c.want)
            << (c.tmp ? c.tmp : "unset") << " " << (c.tmpdir ? c.tmpdir : "unset");
    }
    for (int i = 0; i < 2; i++)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

} // namespace
