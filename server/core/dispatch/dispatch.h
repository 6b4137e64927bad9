// Dispatch-loop state shared with the OS layer and signal handlers.
#pragma once

#include <array>
#include <atomic>

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "core/resource/timestamp.h"

// Request tables indexed by major opcode; 128-255 belong to extensions.
using RequestTable = std::array<RequestProc, 256>;
extern RequestTable ProcVector;
extern RequestTable SwappedProcVector;
extern RequestTable UntrustedProcVector;
extern RequestTable SwappedUntrustedProcVector;

// Clients that have not finished connection set-up: opcode 1 is the
// initial prefix, 2 its completion with the authorization data.
extern RequestTable InitialVector;

// The handler of every opcode nothing serves: the Request error.
int ProcBadRequest(Client* client);
// Length error for a zero length, else the client's exception status.
int ProcNoOperation(Client* client);
// Fills the tables once per process, before any client exists.
void InitProcVectors();

struct xEvent;
// Reply swappers (client, size in bytes, reply), by the request's major
// opcode, and event swappers (from, to), by event code without bit 7.
// Both are filled from the core's swap tables (core/swap/swaptables.h).
using ReplySwapPtr = void (*)(Client* client, int size, void* reply);
using EventSwapPtr = void (*)(xEvent* from, xEvent* to);
using ReplySwapTable = std::array<ReplySwapPtr, 256>;
using EventSwapTable = std::array<EventSwapPtr, 128>;
extern ReplySwapTable ReplySwapVector;
extern EventSwapTable EventSwapVector;
// The entries nothing fills.  ReplyNotSwappd closes the client instead of
// writing; NotImplemented gives an empty event, and event writers close
// the client rather than send it.
void ReplyNotSwappd(Client* client, int size, void* reply);
void NotImplemented(xEvent* from, xEvent* to);

// Runs one server generation until a reset or termination is requested.
void Dispatch();
// One turn of a ready client: its buffered requests until it yields or is
// closed (the record is gone then).
void ServeClient(Client* client);
constexpr int MaxClients = MAXCLIENTS; // size of the ready list

// The client whose turn it is; null between turns.
extern Client* requestingClient;

// The longest request, in 4-byte units, that the extended length may
// announce; a longer one is a Length error.
constexpr CARD32 MaxBigRequestUnits = 0xFFFFF;

// A 32-byte error for the client's current request.
void SendErrorToClient(Client* client, unsigned majorCode, unsigned minorCode, XID resId,
                       int errorCode);
// When set, takes the errors of clients without a connection in place of
// the event path; null in the server, set by tests that drive requests
// with such clients.
using UnconnectedErrorProc = void (*)(Client* client, unsigned majorCode, unsigned minorCode,
                                      XID resId, int errorCode);
extern UnconnectedErrorProc unconnectedErrorWriter;
// Event delivery's writer: filters, event callbacks, swapping.
void WriteEventsToClient(Client* client, int count, xEvent* events);

void UpdateCurrentTime();
void UpdateCurrentTimeIf();
// UpdateCurrentTime for requests whose time only their events carry:
// pending input is taken now, the clock is read by the first event that is
// stamped (UpdateDeferredCurrentTime), so requests that deliver nothing
// never read it.  Inline below: a request stream pays it per request.
void UpdateDeferredCurrentTime();

constexpr CARD8 DispatchReset = 1;
constexpr CARD8 DispatchTerminate = 2;
constexpr CARD8 DispatchPriorityChange = 4;

// Written from signal handlers and platform threads, hence atomic.
extern std::atomic<CARD8> dispatchException;
extern std::atomic<bool> isItTimeToYield;

extern TimeStamp currentTime;

// The client whose turn it is; none between turns.

// Counts server generations; per-generation caches compare against it.
extern unsigned long serverGeneration;

// Hardware input is pending while the two words differ.
extern const volatile CARD32* checkForInput[2];
void SetInputCheck(const volatile CARD32* c0, const volatile CARD32* c1);
// True while hardware input waits to be processed.
inline bool HardwareInputPending() {
    return *checkForInput[0] != *checkForInput[1];
}

// Set by DeferCurrentTimeUpdate until the clock is read.
extern bool currentTimeDue;
// The display layer's ProcessInputEvents.
void ProcessHardwareInput();
inline void DeferCurrentTimeUpdate() {
    if (HardwareInputPending()) ProcessHardwareInput();
    currentTimeDue = true;
}

// Server grab state: none, active, or just taken (the rest of the round
// is skipped).
constexpr int GrabNone = 0;
constexpr int GrabActive = 1;
constexpr int GrabKickout = 2;
extern int grabState;

// Forget a freed drawable or GC in every client's one-entry lookup cache.
void FlushClientCaches(XID id);
// Empties the selection table.
void InitSelections();
// The client's next failing request closes it instead of answering.
void MarkClientException(Client* client);
