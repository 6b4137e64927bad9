// Dispatch-loop state shared with the OS layer and signal handlers.
#pragma once

#include <array>
#include <atomic>

#include "core/client.h"
#include "core/misc.h"
#include "core/timestamp.h"

// Request tables indexed by major opcode; 128-255 belong to extensions.
using RequestTable = std::array<RequestProc, 256>;
extern RequestTable ProcVector;
extern RequestTable SwappedProcVector;
extern RequestTable UntrustedProcVector;
extern RequestTable SwappedUntrustedProcVector;

// The handler of every opcode nothing serves: the Request error.
int ProcBadRequest(Client* client);

constexpr CARD8 DispatchReset = 1;
constexpr CARD8 DispatchTerminate = 2;
constexpr CARD8 DispatchPriorityChange = 4;

// Written from signal handlers and platform threads, hence atomic.
extern std::atomic<CARD8> dispatchException;
extern std::atomic<bool> isItTimeToYield;

extern TimeStamp currentTime;

// The client whose turn it is; none between turns.
extern Client* requestingClient;

// Counts server generations; per-generation caches compare against it.
extern unsigned long serverGeneration;

// Hardware input is pending while the two words differ.
extern const volatile CARD32* checkForInput[2];
void SetInputCheck(const volatile CARD32* c0, const volatile CARD32* c1);

// Forget a freed drawable or GC in every client's one-entry lookup cache.
void FlushClientCaches(XID id);
// The client's next failing request closes it instead of answering.
void MarkClientException(Client* client);
