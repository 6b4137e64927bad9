#include "hw/corvane/os2/os2io.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hw/corvane/os2/os2console.h"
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

// Standard error goes to the log on the boot drive: the stand-in's private
// per-user drive, created 0600 and never through a link.  When the boot
// drive cannot be read it is the stand-in's own.
void RedirectErrors() {
    ULONG boot = os2BootDrive;
    if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot) != NO_ERROR ||
        boot < 1 || boot > 26)
        boot = os2BootDrive;
    char name[16];
    std::snprintf(name, sizeof name, "%c:\\cvnlog.os2", static_cast<char>(0x60 + boot));
    char host[4096];
    if (os2HostPath(name, host, sizeof host) != NO_ERROR) return;
    const int fd = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    fchmod(fd, 0600); // an older log may have been made with another mode
    std::fflush(stderr);
    if (fd != STDERR_FILENO) {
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
