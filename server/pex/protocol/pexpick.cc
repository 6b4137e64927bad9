// The renderer picking requests: each binds the drawable, sets the pick
// fields, loads the pseudo pick measure from the request's pick record
// (which must lie inside the request) and starts picking; the one-request
// forms traverse and answer at once.
#include "pex/protocol/pexpick.h"

#include <cstring>

#include "core/dispatch/dispatch.h"
#include "core/input/xevent.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddpick.h"
#include "pex/device/ddrender.h"
#include "pex/device/pulist.h"
#include "pex/device/traverse.h"
#include "pex/protocol/pexrender.h"
#include "pex/protocol/pexreply.h"

using pexdd::ddRenderer;
using pexdd::DeviceHandle;

namespace {

// Byte offsets within one request form. The renderer ID is taken from the four bytes just before
// the drawable, so {20, 12} puts the renderer at 8, the drawable at 12 and the pick record at 20.
struct PickStart {
    std::size_t record; // where the pick record starts
    std::size_t drawable;
};

// The common start of the four: renderer, drawable, pick fields (set by
// fill), measure and begin.
template <typename Fill>
int StartPicking(PexClientContext* ctx, CARD8* request, const PickStart& at, ddRenderer** out,
                 Fill fill) {
    const std::size_t bytes = PexRequestBytes(ctx);
    // Four bytes must be there before the record's type can be read; the check also keeps the
    // subtraction below from wrapping.
    if (bytes < at.record + 4) return BadLength;
    const CARD8* record = request + at.record;
    const INT16 type = LoadAt<INT16>(record);
    // The record's first 16 bits choose its size, and the whole of it must be there before the
    // renderer is looked up or changed.
    if (bytes - at.record < pexdd::PickRecordBytes(type)) return BadLength;
    ddRenderer* r = PexFindRenderer(ctx, LoadAt<CARD32>(request + at.drawable - 4));
    if (!r) return PexErrorBase + PEXRendererError;
    if (int err = PexBindDrawable(ctx, r, LoadAt<CARD32>(request + at.drawable))) return err;
    // fill runs once the drawable is bound and before the measure is loaded. Its result goes back
    // as it is, so it must already have passed device errors through PexDeviceResult.
    if (int err = fill(r)) return err;
    r->pickMethod = LoadAt<INT16>(request + 6);
    // The measure has to be loaded first, because BeginPicking is given the renderer's
    // pickMeasureHandle. *out is set only when all steps have succeeded.
    if (int err = pexdd::ChangePseudoPickMeasure(r, record, bytes - at.record))
        return PexDeviceResult(ctx, err);
    if (int err = pexdd::BeginPicking(r, r->pickMeasureHandle)) return PexDeviceResult(ctx, err);
    *out = r;
    return Success;
}

// The first entry of the immediate structures takes the client's ID; each
// bracket counts its commands from the first and starts with pick ID 0.
void NameRoot(ddRenderer* r, XID id) {
    if (r->immediateStructures && r->immediateStructures->numObj)
        static_cast<pexdd::ddPickPath*>(r->immediateStructures->pList)[0].pickid = id;
    if (r->pickPath && r->pickPath->numObj) {
        auto* root = static_cast<pexdd::ddPickPath*>(r->pickPath->pList);
        root->offset = 0;
        root->pickid = 0;
    }
}

// Both finishers open the reply first because the device code writes into pPEXBuffer, and they end
// picking before looking at the error, so a failed answer still closes the bracket.
int FinishPickOne(PexClientContext* ctx, ddRenderer* r) {
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    CARD16 status = 0, better = 0;
    const int err = pexdd::EndPickOne(r, pPEXBuffer, &count, &status, &better);
    (void)pexdd::EndPicking(r);
    if (err != Success) return PexDeviceResult(ctx, err);
    // The count goes to bytes 8-11, the status to 12-13 and the third value to 14-15 at the start
    // of the buffer; dataSize gives the length of the body.
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, count);
    StoreAt<CARD16>(pPEXBuffer->pBuf + 12, status);
    StoreAt<CARD16>(pPEXBuffer->pBuf + 14, better);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int FinishPickAll(PexClientContext* ctx, ddRenderer* r) {
    PexBeginReply(pPEXBuffer);
    const int err = pexdd::EndPickAll(r, pPEXBuffer);
    (void)pexdd::EndPicking(r);
    if (err != Success) return PexDeviceResult(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

// The end of a bracket: refused unless the renderer picks that way.
int EndPick(PexClientContext* ctx, const CARD8* request, INT16 kind,
            int (*finish)(PexClientContext*, ddRenderer*)) {
    ddRenderer* r = PexFindRenderer(ctx, LoadAt<CARD32>(request + 4));
    if (!r) return PexErrorBase + PEXRendererError;
    // A bracket of the other kind is refused before anything is touched, so it stays open and can
    // still be ended by its own request.
    if (r->pickKind != kind) return PexDeviceResult(ctx, PexErrorBase + PEXRendererStateError);
    return finish(ctx, r);
}

DeviceHandle* FindStructure(XID id) {
    return static_cast<DeviceHandle*>(LookupIDByType(id, PEXStructType));
}

} // namespace

int PEXBeginPickOne(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r = nullptr;
    // The ID at byte 16 only names the root entries here, whereas PEXPickOne looks up a structure
    // by it.
    return StartPicking(ctx, request, {20, 12}, &r, [&](ddRenderer* p) {
        p->pickKind = pexdd::PEXPickOneKind;
        p->pickWay = pexdd::PEXPickWayBracket;
        NameRoot(p, LoadAt<CARD32>(request + 16));
        return Success;
    });
}

int PEXPickOne(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r = nullptr;
    const int err = StartPicking(ctx, request, {20, 12}, &r, [&](ddRenderer* p) {
        const XID sid = LoadAt<CARD32>(request + 16);
        DeviceHandle* s = FindStructure(sid);
        if (!s) {
            ctx->client->errorValue = sid;
            return PexErrorBase + PEXStructureError;
        }
        if (int refused = pexdd::CheckNetworkWork(s)) return PexDeviceResult(ctx, refused);
        p->pickOneStructure = s;
        p->pickKind = pexdd::PEXPickOneKind;
        p->pickWay = pexdd::PEXPickWayNetwork;
        return Success;
    });
    if (err != Success) return err;
    // PickOne's own result is dropped: FinishPickOne ends the picking and reports what EndPickOne
    // returns.
    PexUseImmediateStructures();
    (void)pexdd::PickOne(r);
    // The pointer was lent for this traversal only; left in place it could outlive the structure.
    r->pickOneStructure = nullptr;
    return FinishPickOne(ctx, r);
}

int PEXEndPickOne(PexClientContext* ctx, CARD8* request) {
    return EndPick(ctx, request, pexdd::PEXPickOneKind, FinishPickOne);
}

int PEXBeginPickAll(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r = nullptr;
    // This form has its own layout: the event flag at byte 8 moves the renderer to 12 and the
    // drawable to 16, and the hit limit at 24 moves the record to 28.
    return StartPicking(ctx, request, {28, 16}, &r, [&](ddRenderer* p) {
        NameRoot(p, LoadAt<CARD32>(request + 20));
        p->pickKind = pexdd::PEXPickAllKind;
        p->pickWay = pexdd::PEXPickWayBracket;
        p->sendEvent = request[8];
        p->maxHits = LoadAt<CARD32>(request + 24);
        p->client = ctx->client;
        return Success;
    });
}

int PEXPickAll(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r = nullptr;
    const int err = StartPicking(ctx, request, {20, 12}, &r, [&](ddRenderer* p) {
        // The whole first structure of the start path bounds the walk.
        const puList* start = p->pickStartPath;
        // An unset or empty start path has no first structure to check and goes on to PickAll.
        if (start && start->numObj)
            if (int refused = pexdd::CheckNetworkWork(
                    static_cast<const pexdd::ddPickPath*>(start->pList)[0].structure))
                return PexDeviceResult(ctx, refused);
        p->pickKind = pexdd::PEXPickAllKind;
        p->pickWay = pexdd::PEXPickWayNetwork;
        p->maxHits = LoadAt<CARD32>(request + 16);
        p->sendEvent = 0;
        return Success;
    });
    if (err != Success) return err;
    PexUseImmediateStructures();
    // Only a path error is answered here, with its own EndPicking. Any other failure still goes to
    // FinishPickAll, which ends the picking and answers with what EndPickAll gives.
    if (int failed = pexdd::PickAll(r)) {
        // A start path that does not hold is refused before any traversal.
        if (failed == PexErrorBase + PEXPathError) {
            (void)pexdd::EndPicking(r);
            return PexDeviceResult(ctx, failed);
        }
    }
    return FinishPickAll(ctx, r);
}

int PEXEndPickAll(PexClientContext* ctx, CARD8* request) {
    return EndPick(ctx, request, pexdd::PEXPickAllKind, FinishPickAll);
}

int PEXMaxHitsReachedNotify(Client* client, XID rendererId) {
    if (!client) return Success;
    xEvent event;
    std::memset(&event, 0, sizeof event);
    auto* bytes = reinterpret_cast<CARD8*>(&event);
    bytes[0] = static_cast<CARD8>(PexEventBase);
    // The event carries the low 16 bits of the sequence number, so request 65541 appears as 5.
    StoreAt<CARD16>(bytes + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(bytes + 4, rendererId);
    WriteEventsToClient(client, 1, &event);
    return client->clientGone ? 1 : 0;
}
