// The record extension's contexts: client specifiers, protocol ranges, the
// registrations built from them, and the requests that manage them.
#include "extensions/record/record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "extensions/record/recordpriv.h"
#include "extensions/record/recordranges.h"
#include "os/io.h"

RecordContext** ppAllContexts;
int numContexts;
int numEnabledContexts;
int numEnabledRCAPs;
int RecordClientPrivateIndex;

namespace {

RESTYPE RTContext;
int RecordErrorBase;
constexpr int XRecordBadContext = 0;
constexpr CARD16 RecordMajorVersion = 1;
constexpr CARD16 RecordMinorVersion = 13;

enum : CARD8 {
    X_RecordQueryVersion,
    X_RecordCreateContext,
    X_RecordRegisterClients,
    X_RecordUnregisterClients,
    X_RecordGetContext,
    X_RecordEnableContext,
    X_RecordDisableContext,
    X_RecordFreeContext,
};

int LookupContext(Client* client, XID id, RecordContext** ctx) {
    *ctx = static_cast<RecordContext*>(LookupIDByType(id, RTContext));
    if (*ctx) return Success;
    client->errorValue = id;
    return RecordErrorBase + XRecordBadContext;
}

int RemoveFromTable(RecordContext* ctx) {
    for (int i = 0; i < numContexts; i++)
        if (ppAllContexts[i] == ctx) {
            ppAllContexts[i] = ppAllContexts[--numContexts];
            break;
        }
    if (!numContexts) {
        Xfree(ppAllContexts);
        ppAllContexts = nullptr;
    }
    return Success;
}

int RecordDeleteContext(pointer value, XID) {
    auto* ctx = static_cast<RecordContext*>(value);
    RecordDisableContext(ctx);
    while (RecordRegistration* rcap = ctx->pListOfRCAP)
        while (ctx->pListOfRCAP == rcap)
            RecordDeleteClientFromRCAP(rcap, rcap->numClients - 1);
    RemoveFromTable(ctx);
    Xfree(ctx);
    return Success;
}

constexpr ReplyLayout recordQueryVersionLayout = ReplyLayout().Card16(8, 10);

int ProcRecordQueryVersion(Client* client) {
    ExtReplyOf<32> reply(client);
    reply.Put16(8, RecordMajorVersion);
    reply.Put16(10, RecordMinorVersion);
    reply.Send(client, recordQueryVersionLayout);
    return Success;
}

int RegisterFromRequest(RecordContext* ctx, Client* client) {
    RequestView req(client);
    return RecordRegisterClients(ctx, client, req.Card8(8), req.Card32(12), req.Card32(16),
                                 client->requestBuffer + 20);
}

int ProcRecordCreateContext(Client* client) {
    if (client->reqLen <= 4) return BadLength;
    XID id = RequestView(client).Card32(4);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    auto ctx = XPtrArray<RecordContext>(1);
    auto table = XreallocArray(ppAllContexts, static_cast<unsigned long>(numContexts) + 1);
    if (!ctx || !table) return BadAlloc;
    ppAllContexts = table;
    std::memset(static_cast<void*>(ctx.get()), 0, sizeof(RecordContext));
    ctx->id = id;
    ctx->bufCategory = -1;
    int err = RegisterFromRequest(ctx.get(), client);
    if (err != Success) {
        // A context never registered leaves nothing behind.
        while (RecordRegistration* rcap = ctx->pListOfRCAP)
            while (ctx->pListOfRCAP == rcap)
                RecordDeleteClientFromRCAP(rcap, rcap->numClients - 1);
        return err;
    }
    ppAllContexts[numContexts++] = ctx.get();
    if (!AddResource(id, RTContext, ctx.release())) return BadAlloc;
    return Success;
}

int ProcRecordRegisterClients(Client* client) {
    if (client->reqLen <= 4) return BadLength;
    RecordContext* ctx;
    int err = LookupContext(client, RequestView(client).Card32(4), &ctx);
    return err != Success ? err : RegisterFromRequest(ctx, client);
}

int ProcRecordUnregisterClients(Client* client) {
    RequestView req(client);
    CARD32 count = req.Card32(8);
    if (client->reqLen <= 2 || 4ULL * client->reqLen - 12 != 4ULL * count) return BadLength;
    RecordContext* ctx;
    int err = LookupContext(client, req.Card32(4), &ctx);
    if (err != Success) return err;
    const CARD8* specs = client->requestBuffer + 12;
    err = RecordSanityCheckClientSpecifiers(client, specs, count, 0);
    if (err != Success) return err;
    XPtr<XID> canonical;
    std::size_t n = 0;
    err = RecordCanonicalizeClientSpecifiers(specs, count, 0, &canonical, &n);
    if (err != Success) return err;
    for (std::size_t i = 0; i < n; i++) {
        std::size_t at;
        if (RecordRegistration* rcap = RecordFindClientOnContext(ctx, canonical.get()[i], &at))
            RecordDeleteClientFromRCAP(rcap, at);
    }
    return Success;
}

int ProcRecordGetContext(Client* client) {
    RecordContext* ctx;
    int err = LookupContext(client, RequestView(client).Card32(4), &ctx);
    return err != Success ? err : RecordSendContext(ctx, client);
}

int ProcRecordEnableContext(Client* client) {
    RecordContext* ctx;
    int err = LookupContext(client, RequestView(client).Card32(4), &ctx);
    if (err != Success) return err;
    if (ctx->pRecordingClient) return BadMatch;
    return RecordEnableContext(ctx, client);
}

int ProcRecordDisableContext(Client* client) {
    RecordContext* ctx;
    int err = LookupContext(client, RequestView(client).Card32(4), &ctx);
    if (err != Success) return err;
    RecordDisableContext(ctx);
    return Success;
}

int ProcRecordFreeContext(Client* client) {
    XID id = RequestView(client).Card32(4);
    RecordContext* ctx;
    int err = LookupContext(client, id, &ctx);
    if (err != Success) return err;
    FreeResource(id, RT_NONE);
    return Success;
}

// CreateContext and RegisterClients: the counts are swapped first, the
// specifiers and the ranges' minor opcodes only when the counts fit.
int SwapRegisterClients(Client* client) {
    if (client->reqLen <= 4) return BadLength;
    CARD8* req = client->requestBuffer;
    SwapFields32(req, 4, 12, 16);
    unsigned long long nClients = LoadAt<CARD32>(req + 12);
    unsigned long long nRanges = LoadAt<CARD32>(req + 16);
    if (20 + 4 * nClients + 24 * nRanges == 4ULL * client->reqLen) {
        for (unsigned long long i = 0; i < nClients; i++)
            SwapFieldAt<CARD32>(req, 20 + 4 * i);
        CARD8* ranges = req + 20 + 4 * nClients;
        for (unsigned long long i = 0; i < nRanges; i++)
            SwapFields16(ranges + 24 * i, 6, 8, 12, 14);
    }
    return client->requestBuffer[1] == X_RecordCreateContext ? ProcRecordCreateContext(client)
                                                             : ProcRecordRegisterClients(client);
}

int SwapUnregisterClients(Client* client) {
    if (client->reqLen <= 2) return BadLength;
    CARD8* req = client->requestBuffer;
    SwapFields32(req, 4, 8);
    for (std::size_t at = 12; at + 4 <= 4ULL * client->reqLen; at += 4)
        SwapFieldAt<CARD32>(req, at);
    return ProcRecordUnregisterClients(client);
}

int SProcRecordRegisterClients(Client* client) {
    SwapFields16(client->requestBuffer, 2);
    return SwapRegisterClients(client);
}

int SProcRecordUnregisterClients(Client* client) {
    SwapFields16(client->requestBuffer, 2);
    return SwapUnregisterClients(client);
}

constexpr std::array recordRequests = {
    Request(0, ProcRecordQueryVersion).Exact(2).Card16(4, 6),
    Request(X_RecordCreateContext, ProcRecordCreateContext).SwappedBy(SProcRecordRegisterClients),
    Request(X_RecordRegisterClients, ProcRecordRegisterClients)
        .SwappedBy(SProcRecordRegisterClients),
    Request(X_RecordUnregisterClients, ProcRecordUnregisterClients)
        .SwappedBy(SProcRecordUnregisterClients),
    Request(4, ProcRecordGetContext).Exact(2).Card32(4),
    Request(5, ProcRecordEnableContext).Exact(2).Card32(4),
    Request(6, ProcRecordDisableContext).Exact(2).Card32(4),
    Request(7, ProcRecordFreeContext).Exact(2).Card32(4),
};
static_assert(AllConsistent(recordRequests) && OpcodesDistinct(recordRequests));

int ProcRecordDispatch(Client* client) {
    return DispatchMinor(client, recordRequests);
}

int SProcRecordDispatch(Client* client) {
    return SwappedDispatchMinor(client, recordRequests);
}

void RecordCloseDown(Extension*) {
    DeleteCallback(&ClientStateCallback, RecordAClientStateChange, nullptr);
}

} // namespace

void RecordExtensionInit() {
    RTContext = CreateNewResourceType(RecordDeleteContext);
    if (!RTContext) return;
    RecordClientPrivateIndex = AllocateClientPrivateIndex();
    if (!AllocateClientPrivate(RecordClientPrivateIndex, 0)) return;
    ppAllContexts = nullptr;
    numContexts = numEnabledContexts = numEnabledRCAPs = 0;
    if (!AddCallback(&ClientStateCallback, RecordAClientStateChange, nullptr)) return;
    Extension* extension = AddExtension("RECORD", 0, 1, ProcRecordDispatch, SProcRecordDispatch,
                                        RecordCloseDown, StandardMinorOpcode);
    if (!extension) {
        DeleteCallback(&ClientStateCallback, RecordAClientStateChange, nullptr);
        return;
    }
    RecordErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, recordRequests);
}
