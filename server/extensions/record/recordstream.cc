// Catching the protocol of recorded clients and streaming it to the
// recording client as data replies.
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/events.h"
#include "core/swap/swap.h"
#include "extensions/record/recordpriv.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/os.h"

namespace {

constexpr std::size_t HeaderBytes = 32;

RecordClientHooks*& HooksOf(Client* client) {
    return reinterpret_cast<RecordClientHooks*&>(client->devPrivates[RecordClientPrivateIndex].ptr);
}

CARD32 Order32(const Client* recording, CARD32 v) {
    return recording->swapped ? __builtin_bswap32(v) : v;
}

// Writes the data reply's head into the buffer for the client and category.
void BeginReply(RecordContext* ctx, Client* client, RecordCategory category) {
    Client* rec = ctx->pRecordingClient;
    CARD8* h = ctx->replyBuffer;
    std::memset(h, 0, HeaderBytes);
    h[0] = X_Reply;
    h[1] = static_cast<CARD8>(category);
    CARD16 sequence = static_cast<CARD16>(rec->sequence);
    if (rec->swapped) sequence = __builtin_bswap16(sequence);
    StoreAt<CARD16>(h + 2, sequence);
    h[8] = ctx->elemHeaders;
    if (client)
        h[9] = client->swapped != rec->swapped;
    else
        h[9] = category != XRecordFromServer && rec->swapped;
    StoreAt<CARD32>(h + 12, Order32(rec, client ? client->idBase : 0));
    StoreAt<CARD32>(h + 16, Order32(rec, GetTimeInMillis()));
    StoreAt<CARD32>(h + 20, Order32(rec, client ? client->sequence : 0));
    ctx->numBufBytes = HeaderBytes;
}

void AddToLength(RecordContext* ctx, unsigned long long words) {
    Client* rec = ctx->pRecordingClient;
    CARD32 length = Order32(rec, LoadAt<CARD32>(ctx->replyBuffer + 4));
    StoreAt<CARD32>(ctx->replyBuffer + 4, Order32(rec, static_cast<CARD32>(length + words)));
}

void Append(RecordContext* ctx, const void* data, std::size_t length) {
    if (length) std::memcpy(ctx->replyBuffer + ctx->numBufBytes, data, length);
    ctx->numBufBytes += length;
}

void AppendPadded(RecordContext* ctx, const void* data, std::size_t length) {
    Append(ctx, data, length);
    static constexpr CARD8 zeros[3] = {};
    Append(ctx, zeros, (4 - length % 4) % 4);
}

bool IsRecordedOpcode(int major, RecordSetPtr majors, const RecordMinorOpEntry* info,
                      std::size_t count, int minor) {
    if (!majors || !RecordIsMemberOfSet(majors, major)) return false;
    if (major < EXTENSION_BASE) return true;
    for (std::size_t i = 0; i < count; i++)
        if (major >= info[i].first && major <= info[i].last &&
            RecordIsMemberOfSet(info[i].pMinOpSet, minor))
            return true;
    return false;
}

int MinorOf(Client* client, int major) {
    return major < EXTENSION_BASE ? 0 : MinorOpcodeOfRequest(client);
}

void RecordARequestData(RecordContext* ctx, Client* client) {
    const CARD8* req = client->requestBuffer;
    std::size_t bytes = static_cast<std::size_t>(client->reqLen) * 4;
    if (LoadAt<CARD16>(req + 2) != 0) {
        RecordAProtocolElement(ctx, client, XRecordFromClient, req, bytes, 0);
        return;
    }
    // A big request: its extended length is put back where it was sent.
    CARD32 extended = client->reqLen + 1;
    if (client->swapped) extended = __builtin_bswap32(extended);
    RecordAProtocolElement(ctx, client, XRecordFromClient, req, 4, static_cast<long long>(bytes));
    RecordAProtocolElement(ctx, client, XRecordFromClient, &extended, 4, -1);
    RecordAProtocolElement(ctx, client, XRecordFromClient, req + 4, bytes - 4, -1);
}

int RecordARequest(Client* client) {
    int major = client->requestBuffer[0];
    int minor = -1;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContext* ctx = ppAllContexts[i];
        std::size_t at;
        RecordRegistration* rcap = RecordFindClientOnContext(ctx, client->idBase, &at);
        if (!rcap || !rcap->pRequestMajorOpSet) continue;
        if (!RecordIsMemberOfSet(rcap->pRequestMajorOpSet, major)) continue;
        if (minor < 0) minor = MinorOf(client, major);
        if (IsRecordedOpcode(major, rcap->pRequestMajorOpSet, rcap->pRequestMinOpInfo,
                             rcap->numRequestMinOp, minor))
            RecordARequestData(ctx, client);
    }
    RecordClientHooks* hooks = HooksOf(client);
    return hooks->originalVector[major](client);
}

void RecordASkippedRequest(CallbackList**, pointer, pointer callData) {
    auto* info = static_cast<SkippedRequestInfo*>(callData);
    Client* client = info->client;
    const CARD8* req = info->req;
    for (int n = 0; n < info->numskipped; n++) {
        CARD32 words = LoadAt<CARD16>(req + 2);
        if (client->swapped) words = __builtin_bswap16(static_cast<CARD16>(words));
        if (words == 0) {
            words = LoadAt<CARD32>(req + 4);
            if (client->swapped) words = __builtin_bswap32(words);
        }
        if (words == 0) return;
        std::size_t bytes = static_cast<std::size_t>(words) * 4;
        int major = req[0];
        int minor = major < EXTENSION_BASE ? 0 : req[1];
        for (int i = 0; i < numEnabledContexts; i++) {
            RecordContext* ctx = ppAllContexts[i];
            std::size_t at;
            RecordRegistration* rcap = RecordFindClientOnContext(ctx, client->idBase, &at);
            if (rcap && IsRecordedOpcode(major, rcap->pRequestMajorOpSet, rcap->pRequestMinOpInfo,
                                         rcap->numRequestMinOp, minor))
                RecordAProtocolElement(ctx, client, XRecordFromClient, req, bytes, 0);
        }
        req += bytes;
    }
}

void RecordAReply(CallbackList**, pointer, pointer callData) {
    auto* info = static_cast<ReplyInfo*>(callData);
    Client* client = info->client;
    // The padding is not in the written data: it is recorded as zeros.
    std::size_t bytes = static_cast<std::size_t>(info->dataLenBytes - info->padBytes);
    CARD32 remaining = client->replyBytesRemaining;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContext* ctx = ppAllContexts[i];
        std::size_t at;
        RecordRegistration* rcap = RecordFindClientOnContext(ctx, client->idBase, &at);
        if (!rcap) continue;
        if (ctx->continuedReply) {
            RecordAProtocolElement(ctx, client, XRecordFromServer, info->replyData, bytes, -1);
            if (!remaining) ctx->continuedReply = false;
        } else if (info->startOfReply) {
            int major = client->requestBuffer ? client->requestBuffer[0] : 0;
            if (!rcap->pReplyMajorOpSet || !RecordIsMemberOfSet(rcap->pReplyMajorOpSet, major))
                continue;
            if (!IsRecordedOpcode(major, rcap->pReplyMajorOpSet, rcap->pReplyMinOpInfo,
                                  rcap->numReplyMinOp, MinorOf(client, major)))
                continue;
            RecordAProtocolElement(ctx, client, XRecordFromServer, info->replyData, bytes,
                                   remaining);
            ctx->continuedReply = remaining != 0;
        }
    }
}

// The event or error as the recording client reads it.
const xEvent* AsRecorded(Client* recording, const xEvent* event, xEvent* copy) {
    if (!recording->swapped) return event;
    EventSwapPtr swap = EventSwapVector[event->u.u.type & 0x7f];
    if (!swap) return event;
    *copy = *event;
    swap(copy, copy);
    return copy;
}

void RecordADeliveredEventOrError(CallbackList**, pointer, pointer callData) {
    auto* info = static_cast<EventInfoRec*>(callData);
    Client* client = info->client;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContext* ctx = ppAllContexts[i];
        std::size_t at;
        RecordRegistration* rcap = RecordFindClientOnContext(ctx, client->idBase, &at);
        if (!rcap || (!rcap->pDeliveredEventSet && !rcap->pErrorSet)) continue;
        for (int e = 0; e < info->count; e++) {
            const xEvent* event = &info->events[e];
            int type = event->u.u.type & 0x7f;
            bool wanted =
                type == X_Error
                    ? rcap->pErrorSet && RecordIsMemberOfSet(rcap->pErrorSet, event->u.u.detail)
                    : rcap->pDeliveredEventSet &&
                          RecordIsMemberOfSet(rcap->pDeliveredEventSet, type);
            if (!wanted) continue;
            xEvent copy;
            RecordAProtocolElement(ctx, client, XRecordFromServer,
                                   AsRecorded(ctx->pRecordingClient, event, &copy), sizeof(xEvent),
                                   0);
        }
    }
}

void RecordADeviceEvent(CallbackList**, pointer, pointer callData) {
    auto* info = static_cast<DeviceEventInfoRec*>(callData);
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContext* ctx = ppAllContexts[i];
        for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP) {
            if (!rcap->pDeviceEventSet) continue;
            for (int e = 0; e < info->count; e++) {
                const xEvent* event = &info->events[e];
                if (!RecordIsMemberOfSet(rcap->pDeviceEventSet, event->u.u.type & 0x7f)) continue;
                xEvent copy;
                RecordAProtocolElement(ctx, nullptr, XRecordFromServer,
                                       AsRecorded(ctx->pRecordingClient, event, &copy),
                                       sizeof(xEvent), 0);
                SetCriticalOutputPending();
            }
        }
    }
}

void RecordFlushAllContexts(CallbackList**, pointer, pointer) {
    for (int i = 0; i < numEnabledContexts; i++)
        if (ppAllContexts[i]->numBufBytes) RecordFlushReplyBuffer(ppAllContexts[i]);
}

struct Hook {
    CallbackList** list;
    CallbackProcPtr proc;
};
const Hook hooks[] = {
    {&EventCallback, RecordADeliveredEventOrError},
    {&DeviceEventCallback, RecordADeviceEvent},
    {&ReplyCallback, RecordAReply},
    {&SkippedRequestsCallback, RecordASkippedRequest},
    {&FlushCallback, RecordFlushAllContexts},
};

void RemoveCallbacks() {
    for (const Hook& hook : hooks)
        DeleteCallback(hook.list, hook.proc, nullptr);
}

bool AddCallbacks() {
    for (const Hook& hook : hooks)
        if (!AddCallback(hook.list, hook.proc, nullptr)) {
            RemoveCallbacks();
            return false;
        }
    return true;
}

void PointAtRecorder(RecordClientHooks* hooks, RecordSetPtr majors) {
    RecordSetInterval interval;
    for (RecordSetIteratePtr c = RecordIterateSet(majors, nullptr, &interval); c;
         c = RecordIterateSet(majors, c, &interval))
        for (int m = interval.first; m <= interval.last && m < 256; m++)
            hooks->recordVector[m] = RecordARequest;
}

Client* ClientOfSpec(XID spec) {
    if (spec == XRecordFutureClients) return nullptr;
    Client* client = clients[CLIENT_ID(spec)];
    return client && client->idBase == spec ? client : nullptr;
}

int HookClient(RecordRegistration* rcap, XID spec) {
    Client* client = ClientOfSpec(spec);
    if (!client || !rcap->pRequestMajorOpSet) return Success;
    RecordClientHooks*& hooks = HooksOf(client);
    if (!hooks) {
        hooks = XallocArray<RecordClientHooks>(1);
        if (!hooks) return BadAlloc;
        hooks->originalVector = client->requestVector;
        std::memcpy(hooks->recordVector, client->requestVector, sizeof hooks->recordVector);
        client->requestVector = hooks->recordVector;
    }
    PointAtRecorder(hooks, rcap->pRequestMajorOpSet);
    return Success;
}

void UnhookClient(RecordRegistration* rcap, XID spec) {
    Client* client = ClientOfSpec(spec);
    if (!client || !rcap->pRequestMajorOpSet) return;
    RecordClientHooks*& hooks = HooksOf(client);
    if (!hooks) return;
    std::memcpy(hooks->recordVector, hooks->originalVector, sizeof hooks->recordVector);
    bool wanted = false;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContext* ctx = ppAllContexts[i];
        if (ctx == rcap->pContext) continue;
        std::size_t at;
        RecordRegistration* other = RecordFindClientOnContext(ctx, spec, &at);
        if (other && other->pRequestMajorOpSet) {
            PointAtRecorder(hooks, other->pRequestMajorOpSet);
            wanted = true;
        }
    }
    if (!wanted) {
        client->requestVector = hooks->originalVector;
        Xfree(hooks);
        hooks = nullptr;
    }
}

} // namespace

RecordRegistration* RecordFindClientOnContext(RecordContext* ctx, XID spec, std::size_t* position) {
    for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP)
        for (std::size_t i = 0; i < rcap->numClients; i++)
            if (rcap->pClientIDs[i] == spec) {
                *position = i;
                return rcap;
            }
    return nullptr;
}

void RecordFlushReplyBuffer(RecordContext* ctx, const void* data1, std::size_t length1,
                            const void* data2, std::size_t length2) {
    Client* rec = ctx->pRecordingClient;
    if (!rec || rec->clientGone) {
        ctx->numBufBytes = 0;
        return;
    }
    if (ctx->numBufBytes)
        WriteToClient(rec, static_cast<int>(ctx->numBufBytes),
                      reinterpret_cast<const char*>(ctx->replyBuffer));
    ctx->numBufBytes = 0;
    // Pieces written directly are whole words: WriteToClient pads them.
    if (length1) WriteToClient(rec, static_cast<int>(length1), static_cast<const char*>(data1));
    if (length2) WriteToClient(rec, static_cast<int>(length2), static_cast<const char*>(data2));
}

void RecordAProtocolElement(RecordContext* ctx, Client* client, RecordCategory category,
                            const void* data, std::size_t length, long long futureLength) {
    Client* rec = ctx->pRecordingClient;
    if (!rec) return;
    CARD32 headers[2];
    std::size_t headerBytes = 0;
    if (futureLength >= 0) {
        if (client != ctx->pBufClient || category != ctx->bufCategory) {
            RecordFlushReplyBuffer(ctx);
            ctx->pBufClient = client;
            ctx->bufCategory = category;
        }
        if (!ctx->numBufBytes) BeginReply(ctx, client, category);
        bool time = (category == XRecordFromClient && (ctx->elemHeaders & XRecordFromClientTime)) ||
                    (category == XRecordFromServer && (ctx->elemHeaders & XRecordFromServerTime));
        bool sequence = (ctx->elemHeaders & XRecordFromClientSequence) &&
                        (category == XRecordFromClient || category == XRecordClientDied);
        std::size_t n = 0;
        if (time) headers[n++] = Order32(rec, GetTimeInMillis());
        if (sequence) headers[n++] = Order32(rec, client ? client->sequence : 0);
        headerBytes = n * 4;
        unsigned long long words = (length + 3) / 4 + headerBytes / 4 +
                                   (static_cast<unsigned long long>(futureLength) + 3) / 4;
        AddToLength(ctx, words);
    }
    if (headerBytes + length > REPLY_BUF_SIZE - ctx->numBufBytes) {
        RecordFlushReplyBuffer(ctx, headers, headerBytes, data, length);
        // What follows in the buffer has no reply head of its own.
        ctx->bufCategory = -1;
        return;
    }
    Append(ctx, headers, headerBytes);
    AppendPadded(ctx, data, length);
}

int RecordInstallHooks(RecordRegistration* rcap, XID oneClient) {
    if (oneClient) return HookClient(rcap, oneClient);
    for (std::size_t i = 0; i < rcap->numClients; i++) {
        int err = HookClient(rcap, rcap->pClientIDs[i]);
        if (err != Success) {
            for (std::size_t j = 0; j < i; j++)
                UnhookClient(rcap, rcap->pClientIDs[j]);
            return err;
        }
    }
    if (++numEnabledRCAPs == 1 && !AddCallbacks()) {
        numEnabledRCAPs--;
        for (std::size_t i = 0; i < rcap->numClients; i++)
            UnhookClient(rcap, rcap->pClientIDs[i]);
        return BadAlloc;
    }
    return Success;
}

void RecordUninstallHooks(RecordRegistration* rcap, XID oneClient) {
    if (oneClient) {
        UnhookClient(rcap, oneClient);
        return;
    }
    for (std::size_t i = 0; i < rcap->numClients; i++)
        UnhookClient(rcap, rcap->pClientIDs[i]);
    if (--numEnabledRCAPs == 0) {
        RemoveCallbacks();
        for (int i = 0; i < numContexts; i++)
            if (ppAllContexts[i]->numBufBytes) RecordFlushReplyBuffer(ppAllContexts[i]);
    }
}

void RecordDeleteClientFromRCAP(RecordRegistration* rcap, std::size_t position) {
    bool enabled = rcap->pContext->pRecordingClient != nullptr;
    if (enabled) RecordUninstallHooks(rcap, rcap->pClientIDs[position]);
    rcap->pClientIDs[position] = rcap->pClientIDs[--rcap->numClients];
    if (rcap->numClients) return;
    if (enabled) RecordUninstallHooks(rcap, 0);
    for (RecordRegistration** link = &rcap->pContext->pListOfRCAP; *link;
         link = &(*link)->pNextRCAP)
        if (*link == rcap) {
            *link = rcap->pNextRCAP;
            break;
        }
    if (rcap->clientIDsSeparatelyAllocated) Xfree(rcap->pClientIDs);
    Xfree(rcap);
}

namespace {

void SwapTableEntries(int a, int b) {
    RecordContext* t = ppAllContexts[a];
    ppAllContexts[a] = ppAllContexts[b];
    ppAllContexts[b] = t;
}

int TableIndexOf(RecordContext* ctx) {
    for (int i = 0; i < numContexts; i++)
        if (ppAllContexts[i] == ctx) return i;
    return -1;
}

} // namespace

int RecordEnableContext(RecordContext* ctx, Client* client) {
    // The recording client first: its own traffic is never recorded.
    ctx->pRecordingClient = client;
    for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP) {
        int err = RecordInstallHooks(rcap, 0);
        if (err != Success) {
            for (RecordRegistration* done = ctx->pListOfRCAP; done != rcap; done = done->pNextRCAP)
                RecordUninstallHooks(done, 0);
            ctx->pRecordingClient = nullptr;
            return err;
        }
    }
    IgnoreClient(client);
    std::size_t at;
    while (RecordRegistration* rcap = RecordFindClientOnContext(ctx, client->idBase, &at))
        RecordDeleteClientFromRCAP(rcap, at);
    SwapTableEntries(TableIndexOf(ctx), numEnabledContexts++);
    RecordAProtocolElement(ctx, nullptr, XRecordStartOfData, nullptr, 0, 0);
    RecordFlushReplyBuffer(ctx);
    return Success;
}

void RecordDisableContext(RecordContext* ctx) {
    Client* rec = ctx->pRecordingClient;
    if (!rec) return;
    if (!rec->clientGone) {
        RecordAProtocolElement(ctx, nullptr, XRecordEndOfData, nullptr, 0, 0);
        RecordFlushReplyBuffer(ctx);
        AttendClient(rec);
    }
    ctx->numBufBytes = 0;
    ctx->pBufClient = nullptr;
    ctx->bufCategory = -1;
    ctx->continuedReply = false;
    for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP)
        RecordUninstallHooks(rcap, 0);
    ctx->pRecordingClient = nullptr;
    SwapTableEntries(TableIndexOf(ctx), --numEnabledContexts);
}

namespace {

void AddFutureClient(RecordContext* ctx, RecordRegistration* rcap, NewClientInfo* info) {
    Client* client = info->client;
    if (rcap->numClients == rcap->sizeClients) {
        std::size_t size = rcap->sizeClients + 4;
        XID* grown = XallocArray<XID>(size);
        if (!grown) return;
        std::memcpy(grown, rcap->pClientIDs, rcap->numClients * sizeof(XID));
        if (rcap->clientIDsSeparatelyAllocated) Xfree(rcap->pClientIDs);
        rcap->pClientIDs = grown;
        rcap->sizeClients = size;
        rcap->clientIDsSeparatelyAllocated = true;
    }
    rcap->pClientIDs[rcap->numClients++] = client->idBase;
    if (!ctx->pRecordingClient) return;
    RecordInstallHooks(rcap, client->idBase);
    if (!rcap->clientStarted || !info->prefix) return;
    auto* prefix = static_cast<const xConnSetupPrefix*>(info->prefix);
    const char* setup = static_cast<const char*>(info->setup);
    std::size_t setupBytes = 4 * static_cast<std::size_t>(prefix->length);
    if (client->swapped) {
        xConnSetupPrefix swappedPrefix;
        SwapConnSetupPrefix(prefix, &swappedPrefix);
        auto copy = XPtrArray<char>(setupBytes ? setupBytes : 1);
        if (!copy) return;
        SwapConnSetupInfo(setup, copy.get());
        RecordAProtocolElement(ctx, client, XRecordClientStarted, &swappedPrefix,
                               sizeof swappedPrefix, static_cast<long long>(setupBytes));
        RecordAProtocolElement(ctx, client, XRecordClientStarted, copy.get(), setupBytes, -1);
        return;
    }
    RecordAProtocolElement(ctx, client, XRecordClientStarted, prefix, sizeof *prefix,
                           static_cast<long long>(setupBytes));
    RecordAProtocolElement(ctx, client, XRecordClientStarted, setup, setupBytes, -1);
}

void ClientArrived(NewClientInfo* info) {
    for (int i = 0; i < numContexts; i++) {
        RecordContext* ctx = ppAllContexts[i];
        std::size_t at;
        RecordRegistration* rcap = RecordFindClientOnContext(ctx, XRecordFutureClients, &at);
        if (rcap) AddFutureClient(ctx, rcap, info);
    }
}

void ClientLeft(Client* client) {
    if (numContexts == 0) return;
    // Disabling reorders the table: walk a copy.
    auto copy = XPtrArray<RecordContext*>(static_cast<unsigned long>(numContexts));
    if (!copy) return;
    int count = numContexts;
    std::memcpy(copy.get(), ppAllContexts, sizeof(RecordContext*) * count);
    for (int i = 0; i < count; i++) {
        RecordContext* ctx = copy.get()[i];
        if (ctx->pRecordingClient == client) RecordDisableContext(ctx);
        std::size_t at;
        RecordRegistration* rcap = RecordFindClientOnContext(ctx, client->idBase, &at);
        if (rcap) {
            if (ctx->pRecordingClient && rcap->clientDied)
                RecordAProtocolElement(ctx, client, XRecordClientDied, nullptr, 0, 0);
            RecordDeleteClientFromRCAP(rcap, at);
        }
        // The client record goes away: no buffer may keep pointing at it.
        if (ctx->pBufClient == client) {
            RecordFlushReplyBuffer(ctx);
            ctx->pBufClient = nullptr;
            ctx->bufCategory = -1;
        }
    }
}

} // namespace

void RecordAClientStateChange(CallbackList**, pointer, pointer callData) {
    auto* info = static_cast<NewClientInfo*>(callData);
    switch (info->client->clientState) {
    case ClientStateRunning:
        ClientArrived(info);
        break;
    case ClientStateRetained:
    case ClientStateGone:
        ClientLeft(info->client);
        break;
    default:
        break;
    }
}
