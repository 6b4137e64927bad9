// Timers: one list sorted by expiry, earliest first, holding armed timers only.
#include "os/waitfor.h"

#include "base/xalloc.h"
#include "os/os.h"
#include "os/osdep.h"

namespace {

OsTimerPtr timers = nullptr;
OsClockProc timerClock = GetTimeInMillis;

// The clock wraps every 49.7 days: order times by their signed distance.
bool NotLaterThan(CARD32 a, CARD32 b) {
    return static_cast<INT32>(a - b) <= 0;
}

bool Unlink(OsTimerPtr timer) {
    for (OsTimerPtr* prev = &timers; *prev; prev = &(*prev)->next) {
        if (*prev == timer) {
            *prev = timer->next;
            timer->next = nullptr;
            return true;
        }
    }
    return false;
}

void Insert(OsTimerPtr timer) {
    OsTimerPtr* prev = &timers;
    while (*prev && !NotLaterThan(timer->expires, (*prev)->expires))
        prev = &(*prev)->next;
    timer->next = *prev;
    *prev = timer;
}

// The timer is unlinked already; the callback may re-arm, cancel or free it.
void Fire(OsTimerPtr timer, CARD32 now) {
    timer->next = nullptr;
    CARD32 again = timer->callback(timer, now, timer->arg);
    if (again) TimerSet(timer, 0, again, timer->callback, timer->arg);
}

void FireExpired(CARD32 now) {
    while (timers && NotLaterThan(timers->expires, now)) {
        OsTimerPtr timer = timers;
        timers = timer->next;
        Fire(timer, now);
    }
}

} // namespace

CARD32 OsTimeInMillis() {
    return timerClock();
}

OsClockProc TimerSetClock(OsClockProc clock) {
    OsClockProc old = timerClock;
    timerClock = clock ? clock : GetTimeInMillis;
    return old;
}

OsTimerPtr TimerSet(OsTimerPtr timer, int flags, CARD32 millis, OsTimerCallback func, pointer arg) {
    CARD32 now = timerClock();
    if (!timer) {
        timer = static_cast<OsTimerPtr>(Xcalloc(sizeof(TimerEntry)));
        if (!timer) return nullptr;
    } else if (Unlink(timer) && (flags & TimerForceOld)) {
        timer->callback(timer, now, timer->arg);
    }
    if (millis == 0) return timer;
    if (!(flags & TimerAbsolute)) {
        // Beyond half the clock's range a delay would read as past.
        if (millis > 0x7fffffffU) millis = 0x7fffffffU;
        millis += now;
    }
    timer->expires = millis;
    timer->callback = func;
    timer->arg = arg;
    if (NotLaterThan(millis, now)) {
        Fire(timer, now);
        return timer;
    }
    Insert(timer);
    return timer;
}

Bool TimerForce(OsTimerPtr timer) {
    if (!Unlink(timer)) return FALSE;
    Fire(timer, timerClock());
    return TRUE;
}

void TimerCancel(OsTimerPtr timer) {
    if (timer) Unlink(timer);
}

void TimerFree(OsTimerPtr timer) {
    if (!timer) return;
    TimerCancel(timer);
    Xfree(timer);
}

void TimerCheck() {
    if (timers) FireExpired(timerClock());
}

Bool TimerNextDelay(CARD32* delay) {
    if (!timers) return FALSE;
    CARD32 now = timerClock();
    FireExpired(now);
    if (!timers) return FALSE;
    // Positive by the loop above, unless a callback armed a timer by the
    // clock's later reading: then wait not at all.
    INT32 left = static_cast<INT32>(timers->expires - now);
    *delay = left > 0 ? static_cast<CARD32>(left) : 0;
    return TRUE;
}

void TimerInit() {
    while (timers) {
        OsTimerPtr timer = timers;
        timers = timer->next;
        Xfree(timer);
    }
}
