// The emx run-time pieces and the module table.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os2/os2hooks.h"

namespace {

// Checks the emx run-time functions for handles and directories, and the table behind
// DosLoadModule and DosQueryProcAddr. Failures are produced by injecting a fault for one call,
// which stays until NO_ERROR is injected, so each test clears what it set. Handles here are plain
// host descriptors, and the flag word kept beside them tells sockets from pipes.
TEST(Emx, RevisionIsAccepted) {
    EXPECT_GE(_emx_rev, 50);
}

TEST(Emx, ImportedHandleIsTheDescriptor) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(_imphandle(p[0]), p[0]);
    // The injected OS/2 error appears to the caller as -1 with errno set to EMFILE.
    os2InjectFault(Os2Fault::ImportHandle, ERROR_NOT_ENOUGH_MEMORY);
    errno = 0;
    EXPECT_EQ(_imphandle(p[0]), -1);
    EXPECT_EQ(errno, EMFILE);
    os2InjectFault(Os2Fault::ImportHandle, NO_ERROR);
    close(p[0]);
    close(p[1]);
    // errno is cleared first, so the value checked cannot be left over from the injected failure.
    errno = 0;
    EXPECT_EQ(_imphandle(p[0]), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Emx, FlagWordTellsSocketsAndPipes) {
    int s[2], p[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    ASSERT_EQ(pipe(p), 0);
    // A socket is recognized without having been marked.
    EXPECT_EQ(os2HandleFlags(s[0]) & (os2HandleSocket | os2HandlePipe), os2HandleSocket);
    EXPECT_EQ(os2SocketHandle(s[0]), s[0]);
    // A host pipe carries no flag of its own; the pipe flag must be set by hand and is gone again
    // once forgotten.
    EXPECT_EQ(os2HandleFlags(p[0]), 0u);
    errno = 0;
    EXPECT_EQ(os2SocketHandle(p[0]), -1);
    EXPECT_EQ(errno, ENOTSOCK);
    os2SetHandleFlags(p[0], os2HandlePipe);
    EXPECT_EQ(os2HandleFlags(p[0]), os2HandlePipe);
    os2ForgetHandleFlags(p[0]);
    EXPECT_EQ(os2HandleFlags(p[0]), 0u);
    // An invalid descriptor gives 0, not an error.
    EXPECT_EQ(os2HandleFlags(-1), 0u);
    for (int fd : {s[0], s[1], p[0], p[1]})
        close(fd);
}

int Select() {
    return 3;
}

TEST(Modules, LoadLookUpAndName) {
    // Each entry has a name, an ordinal and an address. The second has a null address, so its
    // lookup by ordinal is checked by return code alone.
    Os2ModuleEntry entries[] = {{"SELECT", 0, reinterpret_cast<PFN>(Select)},
                                {"OTHER", 12, nullptr}};
    ASSERT_EQ(os2RegisterModule("SO32DLL", "C:\\MPTN\\DLL\\SO32DLL.DLL", entries, 2), NO_ERROR);
    // Module names ignore case, while entry names do not: "select" is not found below.
    EXPECT_EQ(os2RegisterModule("so32dll", "x", nullptr, 0), ERROR_DUPLICATE_NAME);
    char fail[16] = "unchanged";
    HMODULE hmod = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "so32dll", &hmod), NO_ERROR);
    // The failure buffer is left alone when loading succeeds.
    EXPECT_STREQ(fail, "unchanged");
    PFN entry = nullptr;
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "SELECT", &entry), NO_ERROR);
    // The pointer must be cast back to the function's real type before the call.
    EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 3);
    EXPECT_EQ(DosQueryProcAddr(hmod, 12, nullptr, &entry), NO_ERROR);
    EXPECT_EQ(DosQueryProcAddr(hmod, 0, "select", &entry), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcAddr(hmod + 100, 0, "SELECT", &entry), ERROR_INVALID_HANDLE);
    char path[260];
    ASSERT_EQ(DosQueryModuleName(hmod, sizeof path, path), NO_ERROR);
    EXPECT_STREQ(path, "C:\\MPTN\\DLL\\SO32DLL.DLL");
    // A buffer that is too small gives an error, not a shortened path.
    EXPECT_EQ(DosQueryModuleName(hmod, 5, path), ERROR_BAD_LENGTH);
    os2InjectFault(Os2Fault::QueryProcAddr, ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcAddr(hmod, 0, "SELECT", &entry), ERROR_PROC_NOT_FOUND);
    os2InjectFault(Os2Fault::QueryProcAddr, NO_ERROR);
    os2InjectFault(Os2Fault::LoadModule, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, "SO32DLL", &hmod), ERROR_MOD_NOT_FOUND);
    os2InjectFault(Os2Fault::LoadModule, NO_ERROR);
    EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
    os2UnregisterModule("SO32DLL");
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, "SO32DLL", &hmod), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, MissingModuleNamedInABoundedBuffer) {
    char fail[9];
    // Filled with x so that a missing terminator would show. Nine bytes hold eight characters and
    // the terminator, hence AVERYLON.
    std::memset(fail, 'x', sizeof fail);
    HMODULE hmod;
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, "AVERYLONGMODULENAME", &hmod), ERROR_MOD_NOT_FOUND);
    EXPECT_STREQ(fail, "AVERYLON");
}

TEST(Emx, Chdir2GoesThroughThePathMap) {
    char tmpl[] = "/tmp/os2chdirXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string sub = std::string(tmpl) + "/x11";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // Saved because the current directory belongs to the whole process; the test returns to it
    // before removing the directories.
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(os2MapDrive('e', tmpl), NO_ERROR);
    ASSERT_EQ(_chdir2("E:\\x11"), 0);
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), sub);
    errno = 0;
    // Drive Q is not mapped, which reaches the caller as ENOENT.
    EXPECT_EQ(_chdir2("q:\\nowhere"), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(chdir(here), 0);
    os2MapDrive('e', nullptr);
    rmdir(sub.c_str());
    rmdir(tmpl);
}

} // namespace
