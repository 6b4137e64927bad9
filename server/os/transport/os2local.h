// The named-pipe "local" transport: its row, the semaphore its pipes are
// attached to, and the cut-off of openers that never announce themselves.
#pragma once

#include "os/transport/transport.h"
#include "platform/os2/os2.h"

extern TransportRec _XSERVTransOS2LocalFuncs;
// Posted whenever a pipe of the server gets data, room to write or closes.
extern HEV hPipeSem;

// Resets every listener whose opener has waited timeout ms or more without
// announcing its pipe; answers the ms until the next such cut-off, or -1.
long _XSERVTransOs2ExpireListeners(CARD32 timeout);
// Tests: the clock in ms the cut-off is measured by (null: the monotonic one).
void _XSERVTransOs2SetClock(CARD32 (*clock)());
