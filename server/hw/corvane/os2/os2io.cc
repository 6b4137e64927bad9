#include "hw/corvane/os2/os2io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hw/corvane/os2/os2console.h"
#include "os/opaque.h"
#include "os/os.h"
#include "platform/machine/machine.h"
#include "platform/os2/os2hooks.h"

int ioEnabled = 0;
int ErrRedir = 0;

namespace {

const char ioDrvPath[] = "/dev/fastio$";
const char mappath[] = "\\DEV\\PMAP$";
constexpr HFILE noDevice = ~HFILE{0};
constexpr int exitNoDriver = 42;
// Open if it exists, read-only, deny none, not inherited.
constexpr ULONG openExisting = 1, openReadDenyNone = 0xC0;

unsigned char callgate[6];
HFILE mapdev = noDevice;

bool OpenDevice(const char* path, HFILE* handle) {
    ULONG action = 0;
    return DosOpen(path, handle, &action, 0, 0, openExisting, openReadDenyNone, nullptr) ==
           NO_ERROR;
}

// Asks for the gate's selector.  A reply too short to hold one is refused
// too: a far call through half a selector would fault.
APIRET GetGate(HFILE fd, ULONG* dlen) {
    std::memset(callgate, 0, sizeof callgate);
    *dlen = 2;
    APIRET rc = DosDevIOCtl(fd, machineSupportCategory, machineGetGate, nullptr, 0, nullptr,
                            callgate + 4, 2, dlen);
    if (rc == NO_ERROR && *dlen < 2) rc = ERROR_BAD_LENGTH;
    return rc;
}

void NoDriver() {
    ErrorF("Error opening fastio$ driver...\n");
    ErrorF("Please install cvnsup.sys in config.sys!\n");
}

// The log's host path: "cvn_<display>.log" in the server's own temporary
// directory, beside its lock file, so that servers on other displays or
// with other directories keep theirs.  Without TMP it lies on the boot
// drive, the stand-ins' private per-user directory.
std::string LogPath() {
    const std::string name = std::string("cvn_") + display + ".log";
    if (const char* tmp = std::getenv("TMP"); tmp && tmp[0]) return std::string(tmp) + "/" + name;
    ULONG boot = os2BootDrive;
    if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot) != NO_ERROR ||
        boot < 1 || boot > 26)
        boot = os2BootDrive;
    const std::string os2Name = std::string(1, static_cast<char>(0x60 + boot)) + ":\\" + name;
    std::string host(os2Name.size() + 4096, '\0');
    if (os2HostPath(os2Name.c_str(), host.data(), host.size()) != NO_ERROR) return {};
    host.resize(std::strlen(host.c_str()));
    return host;
}

// Standard error goes to the display's log, truncated: created 0600, never
// through a link, and only into a regular file of this user's (the
// directory may be one every user writes to).
void RedirectErrors() {
    const std::string path = LogPath();
    if (path.empty()) return;
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    fchmod(fd, 0600); // an older log may have been made with another mode
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::fflush(stderr);
    if (fd != STDERR_FILENO) {
        // Fatal errors still reach whoever started the server.
        OsKeepTerminal(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

} // namespace

void cvnEnableIOPorts(int) {
    if (ioEnabled) return;
    HFILE fd;
    if (!OpenDevice(ioDrvPath, &fd)) {
        NoDriver();
        os2Exit(exitNoDriver);
        return;
    }
    ULONG dlen;
    if (APIRET rc = GetGate(fd, &dlen); rc != NO_ERROR) {
        ErrorF("cvn-OS/2: EnableIOPorts failed, rc=%d, dlen=%d; emergency exit\n",
               static_cast<int>(rc), static_cast<int>(dlen));
        DosClose(fd);
        os2Exit(exitNoDriver);
        return;
    }
    machineFarCall(callgate, machineGateEnable);
    ioEnabled = 1;
    DosClose(fd);
}

void cvnDisableIOPorts(int) {
    if (!ioEnabled) return;
    HFILE fd;
    if (!OpenDevice(ioDrvPath, &fd)) {
        NoDriver();
        return;
    }
    ULONG dlen;
    if (APIRET rc = GetGate(fd, &dlen); rc != NO_ERROR) {
        ErrorF("cvn-OS/2: DisableIOPorts failed, rc=%d, dlen=%d\n", static_cast<int>(rc),
               static_cast<int>(dlen));
        DosClose(fd);
        return;
    }
    machineFarCall(callgate, machineGateDisable);
    ioEnabled = 0;
    DosClose(fd);
}

void cvnClearIOPortList(int) {}
void cvnAddIOPorts(int, int, const unsigned*) {}
void cvnDisableIOPrivs() {}

pointer cvnMapVidMem(int ScreenNum, int, pointer Base, unsigned long Size) {
    if (!ErrRedir) {
        RedirectErrors();
        ErrRedir = 1;
    }
    if (mapdev == noDevice && !OpenDevice(mappath, &mapdev)) mapdev = noDevice;
    if (mapdev == noDevice) FatalError("cvnMapVidMem: install DEVICE=path\\CVNSUP.SYS!");
    const auto physical = reinterpret_cast<std::uintptr_t>(Base);
    APIRET rc = ERROR_INVALID_PARAMETER;
    ULONG dlen = 0;
    MachineMapData reply{};
    // The driver takes 32-bit addresses and sizes.
    if (physical <= 0xFFFFFFFFu && Size <= 0xFFFFFFFFu) {
        MachineMapParm parm{static_cast<ULONG>(physical), static_cast<ULONG>(Size)};
        ULONG plen = sizeof parm;
        dlen = sizeof reply;
        rc = DosDevIOCtl(mapdev, machineSupportCategory, machineMapMemory, &parm, sizeof parm,
                         &plen, &reply, sizeof reply, &dlen);
    }
    if (rc == NO_ERROR) {
        os2Log("cvn-OS/2: cvnMapVidMem succeeded: (ScreenNum= %d, Base= %p, Size= 0x%lx\n",
               ScreenNum, Base, Size);
        if (dlen == sizeof reply) return reply.linear;
    }
    FatalError("cvn-OS/2: cvnMapVidMem FAILED!!: rc = %d (ScreenNum= %d, Base= %p, Size= 0x%lx "
               "return len %d\n",
               static_cast<int>(rc), ScreenNum, Base, Size, static_cast<int>(dlen));
}

void cvnUnMapVidMem(int, int, pointer Base, unsigned long) {
    ULONG answer = 0;
    if (mapdev != noDevice) {
        MachineUnmapParm parm{Base, 0xFFFFFFFFu};
        ULONG plen = sizeof parm, dlen = sizeof answer;
        DosDevIOCtl(mapdev, machineSupportCategory, machineUnmapMemory, &parm, sizeof parm, &plen,
                    &answer, sizeof answer, &dlen);
    }
    ErrorF("cvn-OS/2: Unmapping physical memory at base %p, virtual address %p\n", Base,
           reinterpret_cast<void*>(static_cast<std::uintptr_t>(answer)));
}

int cvnLinearVidMem() {
    return 1;
}

int cvnDisableInterrupts() {
    machineDisableInterrupts();
    return 1;
}

void cvnEnableInterrupts() {
    machineEnableInterrupts();
}

void cvnCloseMapDevice() {
    if (mapdev == noDevice) return;
    DosClose(mapdev);
    mapdev = noDevice;
}
