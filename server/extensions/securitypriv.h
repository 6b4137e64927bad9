// The records the security extension's files share.
#pragma once

#include "core/input/events.h"
#include "extensions/security.h"
#include "os/waitfor.h"

constexpr int SecurityNumberEvents = 1;
constexpr int SecurityNumberErrors = 2;
constexpr int XSecurityAuthorizationRevoked = 0;
constexpr int XSecurityBadAuthorization = 0;
constexpr int XSecurityBadAuthorizationProtocol = 1;
constexpr Mask XSecurityAuthorizationRevokedMask = 1;

// Value-mask bits of GenerateAuthorization, in the order of their values.
constexpr Mask XSecurityTimeout = 1 << 0;
constexpr Mask XSecurityTrustLevel = 1 << 1;
constexpr Mask XSecurityGroup = 1 << 2;
constexpr Mask XSecurityEventMask = 1 << 3;
constexpr Mask XSecurityAllAuthorizationAttributes = 0xf;

// The longest timer period, in seconds: its milliseconds fit 32 bits.
constexpr CARD32 SecurityMaxPeriodSeconds = 4294967;

struct SecurityAuthorization {
    XID id;
    CARD32 timeout;      // seconds, 0 never expires
    unsigned trustLevel; // 0 trusted, 1 untrusted
    XID group;
    CARD32 refcnt;           // connected clients using it
    CARD32 secondsRemaining; // of the timeout, beyond the running period
    OsTimerPtr timer;
    // The running period: armed at this time for this many milliseconds
    // (the OS timers take shorter delays, so one period may take several).
    CARD32 periodStart;
    CARD32 periodMillis;
    OtherClients* eventClients;
    Bool revoking; // its delete procedure runs
};

extern RESTYPE RTEventClient;

// The window under the pointer for the keyboard check (the sprite's; tests
// put their own).
extern Window* (*securityPointerWindow)();

// The milliseconds of the next period for a timeout of seconds; sets the
// seconds left after it.
CARD32 SecurityComputeAuthorizationTimeout(SecurityAuthorization* pAuth, CARD32 seconds);
// Arms the timer for the full timeout; FALSE when it cannot be allocated.
Bool SecurityStartAuthorizationTimer(SecurityAuthorization* pAuth);
void SecurityClientStateCallback(CallbackList** pcbl, pointer data, pointer callData);
int SecurityDeleteAuthorization(pointer value, XID id);
int SecurityDeleteAuthorizationEventClient(pointer value, XID id);
