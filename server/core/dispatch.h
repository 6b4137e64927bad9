// Dispatch-loop state shared with the OS layer and signal handlers.
#pragma once

#include <atomic>

#include "core/misc.h"
#include "core/timestamp.h"

struct Client;

constexpr CARD8 DispatchReset = 1;
constexpr CARD8 DispatchTerminate = 2;
constexpr CARD8 DispatchPriorityChange = 4;

// Written from signal handlers and platform threads, hence atomic.
extern std::atomic<CARD8> dispatchException;
extern std::atomic<bool> isItTimeToYield;

extern TimeStamp currentTime;

// Hardware input is pending while the two words differ.
extern const volatile CARD32* checkForInput[2];
void SetInputCheck(const volatile CARD32* c0, const volatile CARD32* c1);

// Forget a freed drawable or GC in every client's one-entry lookup cache.
void FlushClientCaches(XID id);
// The client's next failing request closes it instead of answering.
void MarkClientException(Client* client);
