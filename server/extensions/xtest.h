// XTEST and the timed client sleeps its delayed input rides on.
#pragma once

#include "core/dispatch/client.h"
#include "core/resource/timestamp.h"

extern CARD8 XTestReqCode;

// Called with the client and closure when a sleep record goes away: when
// its time came, or when the client's resources are freed.
using ClientSleepNotifyProc = void (*)(Client* client, pointer closure);

// Ignores the client until the server time reaches *revive; notify (or,
// when null, ClientAwaken) is called once the record goes. FALSE when
// nothing could be set up.
Bool ClientSleepUntil(Client* client, const TimeStamp* revive, ClientSleepNotifyProc notify,
                      pointer closure);
// Attends the client unless it is going away.
void ClientAwaken(Client* client, pointer closure);

// The millisecond clock the sleeps read; tests put their own in place. The
// previous one is returned.
using SertafiedClockProc = CARD32 (*)();
SertafiedClockProc SertafiedSetClock(SertafiedClockProc clock);
