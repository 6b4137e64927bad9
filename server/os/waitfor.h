// Wait loop and timers.
#pragma once

#include "base/misc.h"

// The server's only wait: fills ready (room for MAXCLIENTS) with the
// indices of the clients to serve next and returns their number; 0 when
// the dispatcher should look again (input pending, reset or termination
// requested, no clients left).
int WaitForSomething(int* ready);
// Once per process, before any signal handler can call OsWakeUp.
void OsInitWakeUp();

struct TimerEntry;
using OsTimerPtr = TimerEntry*;
// Called as callback(timer, now, argument); a non-zero result re-arms the
// timer that many milliseconds after now.
using OsTimerCallback = CARD32 (*)(OsTimerPtr timer, CARD32 now, pointer arg);

struct TimerEntry {
    OsTimerPtr next;
    CARD32 expires;
    OsTimerCallback callback;
    pointer arg;
};

// TimerSet flags.
constexpr int TimerAbsolute = 1; // the time is an expiry, not a delay
constexpr int TimerForceOld = 2; // an armed timer fires once before re-arming

OsTimerPtr TimerSet(OsTimerPtr timer, int flags, CARD32 millis, OsTimerCallback func, pointer arg);
Bool TimerForce(OsTimerPtr timer);
void TimerCancel(OsTimerPtr timer);
void TimerFree(OsTimerPtr timer);
void TimerCheck();
void TimerInit();

// For the wait: fires the expired timers, then gives in *delay the time
// until the first remaining one; FALSE when no timer is armed.
Bool TimerNextDelay(CARD32* delay);

// The saver and power-saving deadline in ms from now (not positive: none);
// starts the saver, moves its pattern and raises the power level as their
// times pass.  The wait loop gives it the timers' clock.
long long SaverDeadline(CARD32 now);

// The clock the timers read (GetTimeInMillis unless replaced, e.g. by tests).
using OsClockProc = CARD32 (*)();
OsClockProc TimerSetClock(OsClockProc clock);
