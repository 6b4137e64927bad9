// Opening the console in the first generation and giving it back at
// termination, with the OS/2 option.
#include "hw/corvane/os2/os2console.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/dispatch/dispatch.h"
#include "hw/corvane/os2/os2diag.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "platform/console/console.h"

// Takes the console in a fixed order of steps and gives it back at termination. What the first
// open obtains (keyboard handle, video mode, popup semaphore, suppressed popups) is recorded in
// variables, and cvnCloseConsole reads them to decide what to undo. Calls up into the display
// layer go through the displayProcs table, whose entries are never null. The first open ends by
// calling cvnConfig through it, when keyboard, semaphores and threads have been dealt with.
Bool os2HRTimerFlag = FALSE;
HEV hKbdSem = 0;
HEV hevPopupPending = 0;

namespace {

void NoConfig(int) {}
void NoEnqueue(xEvent*) {}
void NoZoom(Screen*, int) {}
void NoLeds() {}
void NoMouse(InputDevice*, int, int, int) {}
void NoMseCtrl(InputDevice*, PointerControl*) {}
void NoScreens(Bool) {}

// The no-op entries let callers, the console threads among them, call through the table without
// testing for null, even before anything is installed.
Os2DisplayProcs displayProcs = {NoConfig, NoEnqueue, NoZoom, NoLeds, NoMouse, NoMseCtrl, NoScreens};

VIOMODEINFO OriginalVideoMode;
bool haveOriginalMode = false;
// The boot drive's letter popups were suppressed for, 0 when they were not.
ULONG popupDrive = 0;

constexpr unsigned notifyStack = 16384;
constexpr unsigned bitBucketStack = 8192;
constexpr ULONG minHandles = 80;

// Starts one thread and logs its id; time-critical ones are raised by
// their starter.
void Start(void (*body)(void*), unsigned stack, const char* message, bool timeCritical) {
    // A thread that cannot be started is only reported, and the open goes on without it. The
    // message is a format that must take exactly one int, the thread id.
    int tid = _beginthread(body, nullptr, stack, nullptr);
    if (tid < 0) {
        ErrorF("cvn-OS/2: Could not start a console thread\n");
        return;
    }
    os2Log(message, tid);
    if (timeCritical) DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, static_cast<ULONG>(tid));
}

// A root named relative to where the server was started names nothing once
// the server has moved into it, and every file below it is found through
// it afterwards: it is made absolute before the move.  Roots with a drive
// letter, and the empty one, stay as given.
const char* AbsoluteRoot(const char* root) {
    if (!root[0] || root[0] == '/' || root[0] == '\\') return root;
    // The cast matters because isalpha is undefined for negative values, which a plain char above
    // 127 can have.
    if (std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':') return root;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(root, failed);
    // The result is read back from the environment because the local path, and its string, are
    // gone on return. Started in /home/u, a root of "x11" becomes "/home/u/x11".
    if (failed || setenv("X11ROOT", absolute.c_str(), 1) != 0) return root;
    return std::getenv("X11ROOT");
}

void OpenFirstTime() {
    const char* root = std::getenv("X11ROOT");
    if (!root) {
        ErrorF("The environment variable X11ROOT is not set! The xserver is aborting.\n");
        // The lock taken for this start goes with it.
        OsCleanup();
        os2Exit(1);
        // os2Exit may return when its hook does, and the rest must not run with a null root.
        return;
    }
    root = AbsoluteRoot(root);
    if (_chdir2(root) != 0) os2Log("cvn-OS/2: Cannot change to X11ROOT directory!\n");
    os2Log("cvn-OS/2: Console opened\n");

    std::memset(&OriginalVideoMode, 0, sizeof OriginalVideoMode);
    // The Vio call learns the size of the record from this field, so it is set before the call.
    OriginalVideoMode.length = sizeof OriginalVideoMode;
    APIRET rc = VioGetMode(&OriginalVideoMode, 0);
    haveOriginalMode = rc == NO_ERROR;
    if (!haveOriginalMode)
        os2Log("cvn-OS/2: Could not get original video mode. RC=%d\n", static_cast<int>(rc));

    cvnInfo.consoleHandle = -1;

    LONG increment = 0;
    ULONG handles = 0;
    // An increment of 0 changes nothing and just reports the present limit. With 20 handles the
    // second call then asks for 60 more, to reach 80.
    if (DosSetRelMaxFH(&increment, &handles) == NO_ERROR && handles < minHandles) {
        increment = static_cast<LONG>(minHandles - handles);
        if (DosSetRelMaxFH(&increment, &handles) == NO_ERROR)
            os2Log("cvn-OS/2: Increased number of available handles to %d\n",
                   static_cast<int>(handles));
    }

    if ((rc = KbdGetFocus(IO_WAIT, 0)) != NO_ERROR)
        FatalError("cvnOpenConsole: cannot grab kbd focus, rc=%d\n", static_cast<int>(rc));
    HKBD hkbd = 0;
    if ((rc = KbdOpen(&hkbd)) != NO_ERROR)
        FatalError("cvnOpenConsole: cannot open keyboard, rc=%d\n", static_cast<int>(rc));
    cvnInfo.consoleHandle = hkbd;
    os2Log("cvn-OS/2: Keyboard opened\n");
    // The default keyboard's focus is given up before the opened one asks for it, since that
    // request waits until the focus can be had.
    KbdFreeFocus(0);
    if ((rc = KbdGetFocus(IO_WAIT, hkbd)) != NO_ERROR)
        FatalError("cvnOpenConsole: cannot set local kbd focus, rc=%d\n", static_cast<int>(rc));

    // Both semaphores are made before any thread is started, so the threads find the two globals
    // already settled.
    if ((rc = DosCreateEventSem(nullptr, &hKbdSem, DC_SEM_SHARED, TRUE)) != NO_ERROR)
        FatalError("cvnOpenConsole: cannot create keyboard queue semaphore, rc=%d\n",
                   static_cast<int>(rc));
    if ((rc = DosCreateEventSem("\\SEM32\\CVNPUP", &hevPopupPending, DC_SEM_SHARED, TRUE)) !=
        NO_ERROR) {
        // Unlike the keyboard semaphore, this one can be done without; 0 tells cvnCloseConsole
        // that there is nothing to close.
        hevPopupPending = 0;
        os2Log("cvn-OS/2: Could not create popup semaphore! RC=%d\n", static_cast<int>(rc));
    }

    Start(os2VideoNotify, notifyStack, "cvn-OS/2: Started Vio thread, Tid=%d\n", true);
    Start(os2HardErrorNotify, notifyStack,
          "cvn-OS/2: Started hard error Vio mode monitor thread, Tid=%d\n", true);
    Start(os2KbdMonitorThread, notifyStack, "cvn-OS/2: Started Kbd monitor thread, Tid=%d\n", true);

    if (ULONG letter = os2BootDriveLetter()) {
        // The letter is kept only when the call succeeded, so that closing does not allow popups
        // that were never suppressed here.
        if (DosSuppressPopUps(1, letter) == NO_ERROR) popupDrive = letter;
    }

    if ((rc = KbdSetCp(0, 0, hkbd)) != NO_ERROR)
        FatalError("cvn-OS/2: cvnOpenConsole: cannot set keyboard codepage, rc=%d\n",
                   static_cast<int>(rc));

    KBDHWID hwid{};
    hwid.length = sizeof hwid;
    // Type 1 holds when the hardware id cannot be read or is not one of those tested below.
    cvnInfo.kbdType = 1;
    if (KbdGetHWID(&hwid, hkbd) == NO_ERROR) {
        if (hwid.id == 0xAB85)
            FatalError("cvn-OS/2: OS/2 has detected an extended 122key keyboard: unsupported!\n");
        if (hwid.id == 0xAB41) cvnInfo.kbdType = 2;
    }

    Start(os2KbdBitBucketThread, bitBucketStack,
          "cvn-OS/2: Started Kbd bit-bucket thread, Tid=%d\n", false);

    displayProcs.cvnConfig(0);
}

} // namespace

ULONG os2BootDriveLetter() {
    ULONG drive = 0;
    APIRET rc = DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive);
    if (rc != NO_ERROR || drive < 1 || drive > 26) {
        os2Log("cvn-OS/2: Could not query the boot drive, rc=%d\n", static_cast<int>(rc));
        return 0;
    }
    // Drives count from 1 for A, so drive 3 gives 0x63, the letter c.
    return 0x60 + drive;
}

void os2InstallDisplayProcs(const Os2DisplayProcs& procs) {
    // Each call replaces the whole table: an entry left null goes back to its no-op, even if an
    // earlier call had set it.
    displayProcs.cvnConfig = procs.cvnConfig ? procs.cvnConfig : NoConfig;
    displayProcs.cvneqEnqueue = procs.cvneqEnqueue ? procs.cvneqEnqueue : NoEnqueue;
    displayProcs.cvnZoomViewport = procs.cvnZoomViewport ? procs.cvnZoomViewport : NoZoom;
    displayProcs.cvnKbdLeds = procs.cvnKbdLeds ? procs.cvnKbdLeds : NoLeds;
    displayProcs.cvnPostMseEvent = procs.cvnPostMseEvent ? procs.cvnPostMseEvent : NoMouse;
    displayProcs.cvnMseCtrl = procs.cvnMseCtrl ? procs.cvnMseCtrl : NoMseCtrl;
    displayProcs.cvnEnterLeaveVTAll =
        procs.cvnEnterLeaveVTAll ? procs.cvnEnterLeaveVTAll : NoScreens;
}

const Os2DisplayProcs& os2DisplayProcs() {
    return displayProcs;
}

void os2Log(const char* format, ...) {
    if (cvnVerbose <= 0) return;
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void cvnOpenConsole() {
    os2_checkinstallation();
    if (serverGeneration == 1) OpenFirstTime();
}

void cvnCloseConsole() {
    if (cvnInfo.consoleHandle != -1) KbdClose(static_cast<HKBD>(cvnInfo.consoleHandle));
    // A mode never read is not set: it would be whatever the record held.
    if (haveOriginalMode) VioSetMode(&OriginalVideoMode, 0);
    haveOriginalMode = false;
    // Popups are allowed again for the very letter they were suppressed for, rather than for a
    // drive asked for anew.
    if (popupDrive) DosSuppressPopUps(0, popupDrive);
    popupDrive = 0;
    if (hevPopupPending) DosCloseEventSem(hevPopupPending);
    hevPopupPending = 0;
    VioDeRegister();
}

int cvnProcessArgument(int, char* argv[], int i) {
    if (std::strcmp(argv[i], "-os2HRTimer") != 0) return 0;
    os2HRTimerFlag = TRUE;
    // The result is the number of arguments used up: the option takes no value, so just itself.
    return 1;
}

void cvnUseMsg() {
    ErrorF("-os2HRTimer    -use the OS/2 high-resolution timer driver (TIMER0.SYS)\n");
}
