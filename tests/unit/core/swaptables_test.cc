// The core's reply and event swap tables and their completeness check: a
// table with a hole is refused, naming the hole, and start-up stops on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/swap/swaptables.h"

namespace {

bool HasReply(int major) {
    return std::find(std::begin(coreRepliedRequests), std::end(coreRepliedRequests), major) !=
           std::end(coreRepliedRequests);
}

TEST(SwapTables, TheCoreTablesAreComplete) {
    EXPECT_EQ(MissingReplySwapper(coreReplySwapTable), -1);
    EXPECT_EQ(MissingEventSwapper(coreEventSwapTable), -1);
}

TEST(SwapTables, TheVectorsAreCompleteAfterInitialisation) {
    InitProcVectors();
    EXPECT_EQ(MissingReplySwapper(ReplySwapVector), -1);
    EXPECT_EQ(MissingEventSwapper(EventSwapVector), -1);
}

// Only requests with a reply have a reply swapper, only event and error
// codes an event swapper.
TEST(SwapTables, EntriesOnlyWhereTheProtocolSendsSomething) {
    for (int major = 0; major < 256; major++)
        EXPECT_EQ(coreReplySwapTable[major] != ReplyNotSwappd, HasReply(major)) << major;
    for (int type = 0; type < 128; type++)
        EXPECT_EQ(coreEventSwapTable[type] != NotImplemented, IsCoreEventCode(type)) << type;
}

TEST(SwapTables, EveryReplyHoleIsFound) {
    for (CARD8 major : coreRepliedRequests) {
        for (ReplySwapPtr hole : {ReplySwapPtr(nullptr), ReplySwapPtr(ReplyNotSwappd)}) {
            ReplySwapTable table = coreReplySwapTable;
            table[major] = hole;
            EXPECT_EQ(MissingReplySwapper(table), major);
        }
    }
}

TEST(SwapTables, EveryEventHoleIsFound) {
    for (int type = 0; type < 128; type++) {
        if (!IsCoreEventCode(type)) continue;
        for (EventSwapPtr hole : {EventSwapPtr(nullptr), EventSwapPtr(NotImplemented)}) {
            EventSwapTable table = coreEventSwapTable;
            table[type] = hole;
            EXPECT_EQ(MissingEventSwapper(table), type);
        }
    }
}

// Slots the core does not answer through may stay empty.
TEST(SwapTables, OtherSlotsMayBeEmpty) {
    ReplySwapTable replies = coreReplySwapTable;
    replies[X_CreateWindow] = nullptr;
    replies[128] = nullptr;
    EXPECT_EQ(MissingReplySwapper(replies), -1);
    EventSwapTable events = coreEventSwapTable;
    events[X_Reply] = nullptr;
    events[LASTEvent] = nullptr;
    events[64] = nullptr;
    EXPECT_EQ(MissingEventSwapper(events), -1);
}

TEST(SwapTables, AHoleStopsStartUp) {
    InitProcVectors();
    ReplySwapVector[X_QueryTree] = ReplyNotSwappd;
    EXPECT_DEATH(CheckSwapTables(),
                 "no reply swapper for core request " + std::to_string(X_QueryTree));
    InitProcVectors();
    EventSwapVector[ConfigureNotify] = nullptr;
    EXPECT_DEATH(CheckSwapTables(),
                 "no event swapper for core event " + std::to_string(ConfigureNotify));
    InitProcVectors();
}

} // namespace
