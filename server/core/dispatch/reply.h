// Writing replies and the data behind them to a client, through the reply
// swappers when the client is of the other byte order.
#pragma once

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/replyspec.h"
#include "core/input/xevent.h"
#include "core/swap/swap.h"
#include "os/io.h"

// A zeroed reply of type Reply for the client's current request.
template <typename Reply> Reply StartReply(const Client* client, CARD32 length = 0) {
    Reply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = length;
    return reply;
}

// size bytes of reply, through ReplySwapVector[major] when swapped.
inline void WriteReply(Client* client, int major, int size, void* reply) {
    if (client->swapped)
        ReplySwapVector[major](client, size, reply);
    else
        WriteToClient(client, size, static_cast<const char*>(reply));
}

// A fixed-size reply record.
template <typename Reply> void WriteReply(Client* client, int major, Reply* reply) {
    static_assert(sizeof(Reply) == 32, "fixed replies are 32 bytes");
    WriteReply(client, major, static_cast<int>(sizeof(Reply)), static_cast<void*>(reply));
}

// Data after a reply, through swapProc (kept as the client's replySwapProc)
// when swapped.  Nothing is written for a size of 0.
inline void WriteReplyData(Client* client, ReplySwapProc swapProc, int size, void* data) {
    if (size <= 0) return;
    if (client->swapped) {
        client->replySwapProc = swapProc;
        swapProc(client, size, data);
    } else {
        WriteToClient(client, size, static_cast<const char*>(data));
    }
}

// Data after a reply with nothing to swap (strings, bytes); nothing is
// written for a size of 0.
inline void WriteReplyData(Client* client, int size, const void* data) {
    if (size > 0) WriteToClient(client, size, static_cast<const char*>(data));
}

// What a handler answers once the work was done: the exception status
// when it is set, else the work's result.
inline int Outcome(const Client* client, int result) {
    return client->exceptionStatus != Success ? client->exceptionStatus : result;
}

// The reply of an extension's version request: the two CARD16 at bytes 8
// and 10, in the client's byte order.
struct VersionReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 majorVersion;
    CARD16 minorVersion;
    CARD8 pad[20];
};
static_assert(sizeof(VersionReply) == 32);
inline constexpr ReplyLayout versionReplyLayout = ReplyLayout().Card16(
    offsetof(VersionReply, majorVersion), offsetof(VersionReply, minorVersion));
static_assert(ReplyFits(versionReplyLayout, sizeof(VersionReply)));
inline void WriteVersionReply(Client* client, CARD16 major, CARD16 minor) {
    auto reply = StartReply<VersionReply>(client);
    reply.majorVersion = major;
    reply.minorVersion = minor;
    SendReply(client, versionReplyLayout, &reply);
}
