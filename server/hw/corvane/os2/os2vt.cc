// Console switches and hard-error popups.  The server thread may not be
// interrupted while it draws, so two time-critical threads wait for the
// console's notifications and turn them into flags the select polls; the
// server answers a switch request over an event semaphore, and a request
// left unanswered ends the process.
#include <atomic>

#include "core/dispatch/dispatch.h"
#include "core/window/screensaver.h"
#include "hw/corvane/os2/os2console.h"
#include "hw/corvane/os2/os2util.h"
#include "os/os.h"
#include "platform/console/console.h"

SharedFlag os2PopupErrorPending;
HEV hevServerHasFocus = 0;

namespace {

// Posted by the server when it has done the switch asked of it.
HEV hevSwitchRequested = 0;
// Posted by the server when it has restored its screens after a popup.
HEV hevErrorPopupDetected = 0;
SharedFlag SwitchedToWPS;
SharedFlag WaitingForAccess;

constexpr ULONG switchWait = 1000; // ms, one wait for the answer
constexpr int switchTimeouts = 26; // the last of them ends the process
constexpr ULONG popupWait = 20000;
constexpr ULONG mainThread = 1;
constexpr unsigned leftControl = 29;
// A failed notification wait is tried again after this long.
constexpr ULONG retryWait = 1000;

std::atomic<int> requests{0};
std::atomic<int> answered{0};
std::atomic<int> recoveries{0};

// Nobody answered: the console goes back to the text mode and the keyboard
// as well as it can from here, and the process ends with a failure.
void SwitchTimedOut() {
    ErrorF("cvn-OS/2: Server timeout on VT switch request. Server was killed\n");
    cvnCloseConsole();
    DosExit(EXIT_PROCESS, 1);
}

// Raises a request and waits for the server's answer.
void RequestSwitch() {
    ULONG posts;
    DosResetEventSem(hevSwitchRequested, &posts);
    cvnInfo.vtRequestsPending = TRUE;
    requests++;
    DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, mainThread);
    os2InputArrived();
    for (int timeouts = 0;;) {
        if (DosWaitEventSem(hevSwitchRequested, switchWait) != ERROR_TIMEOUT) break;
        if (++timeouts == switchTimeouts) {
            SwitchTimedOut();
            return;
        }
        // A generation's start waiting for the screen will not answer.
        if (WaitingForAccess) {
            DosPostEventSem(hevSwitchRequested);
            cvnInfo.vtRequestsPending = FALSE;
        }
    }
    DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, mainThread);
    // Counted last, so whoever sees the count sees the priority back too.
    answered++;
}

void SuppressPopups(ULONG flag) {
    if (ULONG letter = os2BootDriveLetter()) DosSuppressPopUps(flag, letter);
}

} // namespace

void os2VideoNotify(void*) {
    DosCreateEventSem(nullptr, &hevServerHasFocus, 0, TRUE);
    DosCreateEventSem(nullptr, &hevSwitchRequested, 0, TRUE);
    bool first = true;
    for (;;) {
        USHORT notify = VSRWN_SAVE;
        if (VioSavRedrawWait(VSRWI_SAVEANDREDRAW, &notify, 0) != NO_ERROR) {
            DosSleep(retryWait);
            continue;
        }
        const bool save = notify == VSRWN_SAVE;
        ULONG posts;
        if (save) DosResetEventSem(hevServerHasFocus, &posts);
        if (first) {
            first = false;
            // The redraw of the server's own start.
            if (!save) continue;
        }
        if (!save && !SwitchedToWPS)
            os2Log("cvn-OS/2: abnormal switching back to server detected\n");
        if (!WaitingForAccess) RequestSwitch();
        if (!save) DosPostEventSem(hevServerHasFocus);
        if (save && !SwitchedToWPS) os2Log("cvn-OS/2: abnormal switching away from server!\n");
    }
}

void os2HardErrorNotify(void*) {
    DosCreateEventSem(nullptr, &hevErrorPopupDetected, 0, TRUE);
    os2PopupErrorPending = FALSE;
    for (;;) {
        USHORT notify = 1;
        if (VioModeWait(VMWR_POPUP, &notify, 0) != NO_ERROR) {
            DosSleep(retryWait);
            continue;
        }
        if (notify != VMWN_POPUP) continue;
        // Reset before the flag is seen: the server's post must not be lost.
        ULONG posts;
        DosResetEventSem(hevErrorPopupDetected, &posts);
        os2PopupErrorPending = TRUE;
        os2InputArrived();
        if (DosWaitEventSem(hevErrorPopupDetected, popupWait) == ERROR_TIMEOUT) GiveUp(0);
    }
}

int cvnVTSwitchPending() {
    return cvnInfo.vtRequestsPending ? 1 : 0;
}

int cvnVTSwitchAway() {
    cvnInfo.vtRequestsPending = FALSE;
    SwitchedToWPS = TRUE;
    SuppressPopups(0);
    DosPostEventSem(hevSwitchRequested);
    os2::usleep(30000);
    return 1;
}

int cvnVTSwitchTo() {
    cvnInfo.vtRequestsPending = FALSE;
    SwitchedToWPS = FALSE;
    DosPostEventSem(hevSwitchRequested);
    SuppressPopups(1);
    // A Control key held while away was let go where the server did not see it.
    os2PostKbdEvent(leftControl, TRUE);
    os2PostKbdEvent(leftControl, FALSE);
    return 1;
}

void os2ServerVideoAccess() {
    if (serverGeneration == 1) {
        auto locked = [] {
            UCHAR status = LOCK_FAIL;
            return VioScrLock(LOCKIO_NOWAIT, &status, 0) == NO_ERROR && status == LOCK_SUCCESS;
        };
        if (!locked()) {
            bool ok;
            do {
                ok = locked();
                DosSleep(1000);
            } while (!ok);
        }
        VioScrUnLock(0);
        return;
    }
    WaitingForAccess = TRUE;
    DosWaitEventSem(hevServerHasFocus, SEM_INDEFINITE_WAIT);
    WaitingForAccess = FALSE;
    // Back without a request: popups are suppressed again, as a switch back
    // would have done.
    const bool wasAway = SwitchedToWPS;
    SwitchedToWPS = FALSE;
    if (wasAway) SuppressPopups(1);
}

void os2RecoverFromPopup() {
    if (!os2PopupErrorPending) return;
    // While away the hardware is the other session's.
    if (cvnVTSema) {
        os2DisplayProcs().cvnEnterLeaveVTAll(FALSE);
        os2DisplayProcs().cvnEnterLeaveVTAll(TRUE);
    }
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    os2PopupErrorPending = FALSE;
    recoveries++;
    DosPostEventSem(hevErrorPopupDetected);
}

void os2CheckPopupPending() {}

Os2SwitchCounts os2SwitchCounts() {
    return {requests.load(), answered.load(), recoveries.load(), WaitingForAccess, SwitchedToWPS};
}
