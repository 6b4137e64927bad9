// The core's reply and event swappers for clients of the other byte order:
// one table each, keyed by opcode and by event code, and the check that
// no core entry is missing, so that a hole stops start-up instead of a
// client waiting for a reply.
#pragma once

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"

// The first core request with a reply that table leaves without a
// swapper (null or ReplyNotSwappd), or -1 when none is missing.
inline int MissingReplySwapper(const ReplySwapTable& table) {
    for (CARD8 major : coreRepliedRequests)
        if (!table[major] || table[major] == ReplyNotSwappd) return major;
    return -1;
}

// The first core event or error code that table leaves without a swapper
// (null or NotImplemented), or -1.
inline int MissingEventSwapper(const EventSwapTable& table) {
    for (int type = 0; type < static_cast<int>(table.size()); type++)
        if (IsCoreEventCode(type) && (!table[type] || table[type] == NotImplemented)) return type;
    return -1;
}

// The core's entries; every other one holds ReplyNotSwappd or
// NotImplemented.
extern const ReplySwapTable coreReplySwapTable;
extern const EventSwapTable coreEventSwapTable;

// Fills ReplySwapVector and EventSwapVector from the core tables.
void InstallSwapTables();
// Stops the server, naming the entry, when a core entry of either vector
// is missing; run once every table is filled, before any client is served.
void CheckSwapTables();
