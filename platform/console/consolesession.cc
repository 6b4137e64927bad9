// The console's sessions: whether the server's session owns the screen,
// the save/redraw and popup notifications it is sent, the screen lock, and
// moving the virtual clock for tests.
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/console/consolehooks.h"
#include "platform/machine/machinehooks.h"
#include "platform/os2/os2hooks.h"

namespace {

struct Session {
    std::mutex lock;
    bool inFront = true;
    bool screenLocked = false;
    // The server's session took a save: its next wait says the switch is
    // done, and the hardware is the other session's until it takes a
    // redraw.
    bool saveTaken = false;
    bool handedOver = false;
    // The session's own start is its first redraw.
    std::deque<USHORT> switches{VSRWN_REDRAW};
    int popups = 0;
    unsigned resets = 0; // a reset forgets the waits begun before it
    // Posted while something is queued for the wait; the waits block on
    // the stand-in's semaphores, so they count among its waiters.
    HEV switchSem = 0;
    HEV popupSem = 0;
    HEV never = 0;
};
// Never destroyed: the notification threads wait while the process exits.
Session& session = *new Session;
std::once_flag semsMade;

void MakeSems() {
    std::call_once(semsMade, [] {
        DosCreateEventSem(nullptr, &session.switchSem, 0, 1);
        DosCreateEventSem(nullptr, &session.popupSem, 0, 0);
        DosCreateEventSem(nullptr, &session.never, 0, 0);
    });
}

// A wait begun before a reset belongs to a session that is gone.
[[noreturn]] void WaitForever() {
    for (;;)
        DosWaitEventSem(session.never, SEM_INDEFINITE_WAIT);
}

// Takes the next queued value (session.lock held); false when none.
using Take = bool (*)(USHORT kind, USHORT* notify);

APIRET Wait(ConsoleCall call, HEV sem, USHORT kind, USHORT* notify, HVIO hvio, Take take) {
    if (APIRET rc = consoleCallFault(call)) return rc;
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (!notify) return ERROR_VIO_INVALID_PARMS;
    MakeSems();
    unsigned resets;
    {
        std::lock_guard<std::mutex> held(session.lock);
        resets = session.resets;
    }
    bool taken = false;
    while (!taken) {
        {
            std::lock_guard<std::mutex> held(session.lock);
            if (resets != session.resets) break;
            taken = take(kind, notify);
            ULONG posts;
            if (!taken) DosResetEventSem(sem, &posts);
        }
        if (!taken) DosWaitEventSem(sem, SEM_INDEFINITE_WAIT);
    }
    if (!taken) WaitForever();
    // Counted outside the session's lock: a reset takes the console's
    // lock first.
    consoleCallDone(call);
    return NO_ERROR;
}

bool TakeSwitch(USHORT kind, USHORT* notify) {
    while (!session.switches.empty()) {
        USHORT next = session.switches.front();
        session.switches.pop_front();
        if (kind == VSRWI_REDRAW && next == VSRWN_SAVE) continue;
        *notify = next;
        if (next == VSRWN_SAVE) {
            session.saveTaken = true;
        } else if (session.handedOver) {
            session.handedOver = false;
            machineSetSessionAway(false);
        }
        return true;
    }
    return false;
}

bool TakePopup(USHORT, USHORT* notify) {
    if (session.popups == 0) return false;
    session.popups--;
    *notify = VMWN_POPUP;
    return true;
}

// The server's session comes to the front or leaves it, and is told so;
// false when it is there already.
bool Move(bool toFront) {
    MakeSems();
    std::lock_guard<std::mutex> held(session.lock);
    if (session.inFront == toFront) return false;
    session.inFront = toFront;
    session.switches.push_back(toFront ? VSRWN_REDRAW : VSRWN_SAVE);
    DosPostEventSem(session.switchSem);
    return true;
}

} // namespace

void consoleResetSession() {
    MakeSems();
    std::lock_guard<std::mutex> held(session.lock);
    session.inFront = true;
    session.screenLocked = false;
    session.switches.assign(1, VSRWN_REDRAW);
    session.popups = 0;
    session.saveTaken = false;
    if (session.handedOver) machineSetSessionAway(false);
    session.handedOver = false;
    session.resets++;
    // Waits of the old session wake to find it gone.
    DosPostEventSem(session.switchSem);
    DosPostEventSem(session.popupSem);
}

bool consoleServerInFront() {
    std::lock_guard<std::mutex> held(session.lock);
    return session.inFront;
}

void consoleSessionState(ConsoleState& s) {
    std::lock_guard<std::mutex> held(session.lock);
    s.inFront = session.inFront;
    s.screenLocked = session.screenLocked;
    s.handedOver = session.handedOver;
    s.switches = static_cast<int>(session.switches.size());
    s.popups = session.popups;
}

bool consoleSwitchAway() {
    return Move(false);
}

bool consoleSwitchBack() {
    return Move(true);
}

void consolePopup() {
    MakeSems();
    std::lock_guard<std::mutex> held(session.lock);
    session.popups++;
    DosPostEventSem(session.popupSem);
}

bool consoleAdvanceClock(unsigned long ms) {
    if (!os2ClockIsVirtual()) return false;
    const int waiting = os2BlockedWaiters();
    os2AdvanceClock(static_cast<ULONG>(ms));
    // Real time: the woken threads run on the host's scheduler.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (os2DueWaiters() == 0 && os2BlockedWaiters() >= waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

APIRET VioSavRedrawWait(USHORT kind, USHORT* notify, HVIO hvio) {
    if (kind != VSRWI_SAVEANDREDRAW && kind != VSRWI_REDRAW) return ERROR_VIO_INVALID_PARMS;
    MakeSems();
    {
        // Waiting again after a save: the switch away is done.
        std::lock_guard<std::mutex> held(session.lock);
        if (session.saveTaken && !session.handedOver) {
            session.handedOver = true;
            machineSetSessionAway(true);
        }
        session.saveTaken = false;
    }
    return Wait(ConsoleCall::VioSavRedrawWait, session.switchSem, kind, notify, hvio, TakeSwitch);
}

APIRET VioModeWait(USHORT kind, USHORT* notify, HVIO hvio) {
    if (kind != VMWR_POPUP) return ERROR_VIO_INVALID_PARMS;
    MakeSems();
    return Wait(ConsoleCall::VioModeWait, session.popupSem, kind, notify, hvio, TakePopup);
}

APIRET VioScrLock(USHORT wait, UCHAR* status, HVIO hvio) {
    if (APIRET rc = consoleCallFault(ConsoleCall::VioScrLock)) return rc;
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (wait != LOCKIO_NOWAIT || !status) return ERROR_VIO_INVALID_PARMS;
    {
        std::lock_guard<std::mutex> held(session.lock);
        const bool free = session.inFront && !session.screenLocked;
        if (free) session.screenLocked = true;
        *status = free ? LOCK_SUCCESS : LOCK_FAIL;
    }
    consoleCallDone(ConsoleCall::VioScrLock);
    return NO_ERROR;
}

APIRET VioScrUnLock(HVIO hvio) {
    if (APIRET rc = consoleCallFault(ConsoleCall::VioScrUnLock)) return rc;
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> held(session.lock);
        if (!session.screenLocked) return ERROR_VIO_UNLOCK;
        session.screenLocked = false;
    }
    consoleCallDone(ConsoleCall::VioScrUnLock);
    return NO_ERROR;
}
