// The photoflo requests and the life cycle of a photoflo: started by
// RunFlo, ended, debriefed and reported by FloDone.
#include "xie/request/photoflo.h"

#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/connection.h"
#include "os/io.h"
#include "xie/request/flomanager.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// These values travel in byte 1 of the done event that FloDone sends.
constexpr int kOutcomeNormal = 1, kOutcomeAborted = 2, kOutcomeError = 3;

bool Active(const FloDef* flo) {
    return flo->floFlags & FLO_ACTIVE;
}

// RunFlo skips its steps while an error is set, so a stored photoflo needs this before it can run
// again.
void ClearError(FloDef* flo) {
    std::memset(flo->errorImage, 0, sizeof flo->errorImage);
}

// Records the error and sends it to the client at once.
void SendNow(Client* client, FloDef* flo, CARD16 phototag, CARD16 type, int code) {
    FloError(flo, phototag, type, code);
    SendFloError(client, flo);
}

// Ends a running flo on its owner's behalf, without an event.
void AbortQuietly(FloDef* flo) {
    // Making both clients the same keeps FloDone from addressing a second one. FLO_NOTIFY goes
    // down so that no event is sent.
    flo->reqClient = flo->execClient;
    flo->floFlags |= FLO_ABORTED;
    flo->floFlags &= static_cast<CARD8>(~FLO_NOTIFY);
    if (flo->floVec) flo->floVec->shutdown(flo);
    // An error left in the flo would make FloDone take its error branch and send it, so it is
    // cleared after shutdown and before FloDone. An immediate flo is freed by that last call and
    // must not be touched afterwards.
    ClearError(flo);
    FloDone(flo);
}

// One failed debrief turns ok to FALSE, and the elements debriefed later are told so; nothing here
// turns it back.
void Debrief(FloDef* flo, PEDef* ped, Bool* ok) {
    if (ped->diVec && ped->diVec->debrief && !ped->diVec->debrief(flo, ped, *ok)) *ok = FALSE;
}

// The element of the phototag, or null.
PEDef* ElementOf(const FloDef* flo, CARD16 tag) {
    // Phototags count from 1, so tag 0 is refused and peCount itself is the last valid index.
    return tag >= 1 && tag <= flo->peCount ? flo->peArray[tag] : nullptr;
}

CARD16 TypeOf(const PEDef* ped) {
    return ped && ped->elemRaw ? ped->elemRaw->elemType : 0;
}

// The element list after the fixed fields, and its bytes.
CARD8* ListOf(Client* client, std::size_t at, std::size_t* bytes) {
    // reqLen is in 4-byte units. A request shorter than its fixed fields yields 0 bytes and not a
    // wrapped size: with reqLen 3 and at 16, 12 is not above 16.
    std::size_t size = std::size_t{client->reqLen} * 4;
    *bytes = size > at ? size - at : 0;
    return client->requestBuffer + at;
}

// A new graph from the list, or the core error to answer with.
FloDef* BuildFlo(Client* client, CARD16 count, std::size_t at, XID id, int* status) {
    // The new flo belongs to the caller, who must free it or hand it to a list or the resource
    // table. It can come back with a flo error set, so callers test that separately from null.
    std::size_t bytes = 0;
    CARD8* list = ListOf(client, at, &bytes);
    Bool badLength = FALSE;
    FloDef* flo = MakeFlo(client, count, list, bytes, &badLength);
    if (flo) return flo;
    if (badLength) {
        *status = BadLength;
    } else {
        client->errorValue = id;
        *status = BadAlloc;
    }
    return nullptr;
}

// For a flo that is in no photospace list; floVec is null until the first analysis, in which case
// there is no run-time state to destroy.
void FreeUnlisted(FloDef* flo) {
    if (flo->floVec) flo->floVec->destroy(flo);
    FreeFlo(flo);
}

// The active stored photoflo gets Access in its error state; true when
// that was the case.
bool RefuseActive(Client* client, FloDef* flo) {
    if (!Active(flo)) return false;
    SendNow(client, flo, 0, 0, xieErrNoFloAccess);
    return true;
}

FloDef* StoredFlo(XID id) {
    return static_cast<FloDef*>(LookupIDByType(id, RT_PHOTOFLO));
}

// What PutClientData and GetClientData share up to the band check: the
// element, or null with the flo error recorded.
PEDef* ClientDataElement(FloDef* flo, CARD16 tag, CARD8 band, CARD8 flag) {
    // The flag is PE_CLIENT_IMPORT for put and PE_CLIENT_EXPORT for get, so an element of the
    // wrong direction fails just like a missing one.
    PEDef* ped = ElementOf(flo, tag);
    if (!ped || !(ped->peFlags & flag)) {
        FloError(flo, tag, TypeOf(ped), xieErrNoFloElement);
        return nullptr;
    }
    CARD8 bands = ped->inCnt ? ped->inFlo[0].bands : 0;
    // The limit of 2 holds even if the element claims more bands; ProcPutClientData indexes
    // swapUnit with this band as soon as it gets an element back.
    if (band >= bands || band > 2) {
        ErrValue(flo, ped, band);
        return nullptr;
    }
    return ped;
}

// Client data may complete the flo or make it fail. FloDone can free an immediate flo, so callers
// must not use the flo after this.
void FinishIfDone(FloDef* flo) {
    if (FloErrorCode(flo) || !Active(flo)) FloDone(flo);
}

// Swaps the type and length of each of the count elements of the list at
// at, as far as they lie whole inside the request; the walk that parses
// them refuses the first that does not.
int SwapElementHeaders(CARD8* request, std::size_t bytes, std::size_t at, CARD16 count) {
    // The test at <= bytes comes first so that the subtraction cannot wrap. Lengths are in 4-byte
    // units: an element at 12 with length 5 puts the next one at 32.
    for (CARD16 i = 0; i < count && at <= bytes && bytes - at >= sizeof(xieTypElement); i++) {
        SwapFields16(request, at, at + 2);
        const std::size_t length = std::size_t{LoadAt<CARD16>(request + at + 2)} * 4;
        // A zero length would swap the same header again on the next turn, so the walk stops
        // there.
        if (length == 0 || length > bytes - at) break;
        at += length;
    }
    return Success;
}

// QueryPhotoflo: the counts of the two tag lists that follow the head.
constexpr ReplyLayout queryPhotofloLayout = ReplyLayout().Card16(8, 10);

} // namespace

// Searches the photospace's list by the client's number. The space is handed back even when the
// flo is not found, so a caller can tell a missing space from an unused number.
FloDef* LookupImmediate(XID spaceID, XID floID, PhotospaceRec** space) {
    auto* ps = static_cast<PhotospaceRec*>(LookupIDByType(spaceID, RT_PHOTOSPACE));
    if (space) *space = ps;
    if (!ps) return nullptr;
    for (FloDef* flo = ps->flink; flo; flo = flo->spaceLink.flink)
        if (flo->floID == floID) return flo;
    return nullptr;
}

// Name space 0 selects the stored photoflos; any other value names the photospace to search.
FloDef* LookupExecutable(XID nameSpace, XID floID) {
    if (!nameSpace) return StoredFlo(floID);
    return LookupImmediate(nameSpace, floID, nullptr);
}

// Takes the flo through preparation, analysis, link and start-up, and stops at the first error. It
// returns 0 even for a failed flo, because FloDone reports the failure. An immediate flo may be
// freed by then, so the caller must not use it.
int RunFlo(Client* client, FloDef* flo) {
    flo->execClient = client;
    flo->reqClient = client;
    if (!FloErrorCode(flo)) PrepFlo(flo);
    if (!FloErrorCode(flo) && (flo->floFlags & FLO_MODIFIED)) DAGalyze(flo);
    if (!FloErrorCode(flo) && (flo->floFlags & FLO_MODIFIED) && flo->floVec) flo->floVec->link(flo);
    if (!FloErrorCode(flo) && flo->floVec && flo->floVec->startup(flo)) return 0;
    FloDone(flo);
    return 0;
}

// Ends a run: debriefs the elements, sends errors and the done event, and deletes the flo if it
// belongs to a photospace. A stored photoflo survives for its next run.
int FloDone(FloDef* flo) {
    Bool ok = !FloErrorCode(flo) && !(flo->floFlags & FLO_ABORTED);
    // Imports first, along their chain; then everything else in order.
    PEDef* first = DAGFirst(flo);
    // The import chain is followed only when the graph's first element is an import; the second
    // loop leaves imports out so that none is debriefed twice.
    if (first && (first->peFlags & PE_IMPORT))
        for (PEDef* ped = first; ped && (ped->peFlags & PE_IMPORT); ped = ped->chain)
            Debrief(flo, ped, &ok);
    for (PEDef* ped = first; ped; ped = DAGNext(flo, ped))
        if (!(ped->peFlags & PE_IMPORT)) Debrief(flo, ped, &ok);
    CARD8 outcome = kOutcomeNormal;
    // Clients may have gone since the run began. Both pointers are checked again before anything
    // is sent, and after the debriefs, which still see the old ones.
    flo->execClient = LiveClient(flo->execClient);
    flo->reqClient = LiveClient(flo->reqClient);
    // An error outranks an abort: a flo with both is reported as kOutcomeError. The test is
    // repeated here because a debrief may have just recorded one.
    if (FloErrorCode(flo)) {
        outcome = kOutcomeError;
        if (flo->floVec) flo->floVec->shutdown(flo);
        if (flo->execClient) SendFloError(flo->execClient, flo);
        if (flo->reqClient && flo->reqClient != flo->execClient) SendFloError(flo->reqClient, flo);
    } else if (flo->floFlags & FLO_ABORTED) {
        outcome = kOutcomeAborted;
    }
    // A flo that ended inside a start-up is no longer running.
    flo->floFlags &= static_cast<CARD8>(~FLO_ACTIVE);
    if (flo->floFlags & FLO_NOTIFY) {
        std::memset(flo->eventImage, 0, sizeof flo->eventImage);
        flo->eventImage[0] = xieEvnNoPhotofloDone;
        flo->eventImage[1] = outcome;
        SendFloEvent(flo);
    }
    // This has to be last, since it frees the flo. Only ProcExecuteImmediate sets spaceID, so
    // stored photoflos are left alone.
    if (flo->spaceID) DeleteImmediate(flo);
    return 0;
}

// Destroys the run-time state, unlinks the flo and frees it. A null neighbour means an end of the
// list, where the photospace's own head or tail pointer is updated instead.
void DeleteImmediate(FloDef* flo) {
    auto* space = static_cast<PhotospaceRec*>(flo->space);
    if (flo->floVec) flo->floVec->destroy(flo);
    if (space) {
        space->floCnt--;
        FloDef* prev = flo->spaceLink.blink;
        FloDef* next = flo->spaceLink.flink;
        (prev ? prev->spaceLink.flink : space->flink) = next;
        (next ? next->spaceLink.blink : space->blink) = prev;
    }
    FreeFlo(flo);
}

// Delete function for a stored photoflo, also called directly for a new one that was never added.
// An active flo is ended first; FloDone leaves it allocated because it has no spaceID, so it is
// freed just once, here.
int DeletePhotoflo(pointer value, XID) {
    auto* flo = static_cast<FloDef*>(value);
    if (Active(flo)) AbortQuietly(flo);
    FreeUnlisted(flo);
    return 0;
}

int DeletePhotospace(pointer value, XID) {
    auto* space = static_cast<PhotospaceRec*>(value);
    // The head is read anew on each turn, because the flo it named has been freed by then. The
    // loop ends when the list is empty, and only then is the record itself freed.
    while (FloDef* flo = space->flink) {
        AbortQuietly(flo);
        // FloDone takes it out; one it did not cannot stay behind.
        if (space->flink == flo) DeleteImmediate(flo);
    }
    XieFree(space);
    return 0;
}

int ProcCreatePhotospace(Client* client) {
    XID id = RequestView(client).Card32(4);
    client->errorValue = id;
    if (!LegalNewID(id, client)) return BadIDChoice;
    auto* space = static_cast<PhotospaceRec*>(XieCalloc(sizeof(PhotospaceRec)));
    if (!space) return BadAlloc;
    space->spaceID = id;
    // A failed add frees the record through its delete function.
    if (!AddResource(id, RT_PHOTOSPACE, space)) return BadAlloc;
    return Success;
}

int ProcDestroyPhotospace(Client* client) {
    XID id = RequestView(client).Card32(4);
    if (!LookupIDByType(id, RT_PHOTOSPACE))
        return SendResourceError(client, xieErrNoPhotospace, id);
    FreeResource(id, RT_NONE);
    return Success;
}

int ProcExecuteImmediate(Client* client) {
    RequestView req(client);
    XID spaceID = req.Card32(4);
    XID number = req.Card32(8);
    PhotospaceRec* space = nullptr;
    // A flo found here means the number is already in use in this space, and a null space means
    // there is no such photospace; both get the same error.
    if (LookupImmediate(spaceID, number, &space) || !space)
        return SendFloIDError(client, spaceID, number);
    int status = Success;
    FloDef* flo = BuildFlo(client, req.Card16(12), 16, number, &status);
    if (!flo) return status;
    flo->space = space;
    flo->spaceID = spaceID;
    flo->floID = number;
    if (req.Card8(14) & 1) flo->floFlags |= FLO_NOTIFY;
    // The flo is put at the tail before it runs, since FloDone may delete it during RunFlo and
    // DeleteImmediate relies on the links and the count.
    space->floCnt++;
    flo->spaceLink.blink = space->blink;
    flo->spaceLink.flink = nullptr;
    (space->blink ? space->blink->spaceLink.flink : space->flink) = flo;
    space->blink = flo;
    return RunFlo(client, flo);
}

int ProcCreatePhotoflo(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    int status = Success;
    FloDef* flo = BuildFlo(client, req.Card16(8), 12, id, &status);
    if (!flo) return status;
    flo->floID = id;
    // A flo with a faulty element list is reported and dropped, and the id stays unused. The
    // request itself succeeds, as the client has already had its error.
    if (FloErrorCode(flo)) {
        SendFloError(client, flo);
        DeletePhotoflo(flo, id);
        return Success;
    }
    // As with a photospace, a failed add has already freed the flo, so it must not be freed again
    // here.
    if (!AddResource(id, RT_PHOTOFLO, flo)) {
        client->errorValue = id;
        return BadAlloc;
    }
    return Success;
}

int ProcDestroyPhotoflo(Client* client) {
    XID id = RequestView(client).Card32(4);
    if (!StoredFlo(id)) return SendResourceError(client, xieErrNoPhotoflo, id);
    FreeResource(id, RT_NONE);
    return Success;
}

int ProcExecutePhotoflo(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    FloDef* flo = StoredFlo(id);
    if (!flo) return SendResourceError(client, xieErrNoPhotoflo, id);
    if (RefuseActive(client, flo)) return Success;
    // The flag is set or cleared for this run, so a request for an event does not carry over from
    // an earlier execution.
    if (req.Card8(8) & 1)
        flo->floFlags |= FLO_NOTIFY;
    else
        flo->floFlags &= static_cast<CARD8>(~FLO_NOTIFY);
    ClearError(flo);
    return RunFlo(client, flo);
}

int ProcModifyPhotoflo(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    FloDef* flo = StoredFlo(id);
    if (!flo) return SendResourceError(client, xieErrNoPhotoflo, id);
    if (RefuseActive(client, flo)) return Success;
    CARD16 first = req.Card16(8);
    // Gives the last tag to replace: first 3 and count 2 give 4, while count 0 gives first - 1, an
    // empty range. In 32 bits a large count cannot wrap back into range, and first 0 is refused
    // before last is looked at.
    std::uint32_t last = std::uint32_t{first} + req.Card16(10) - 1;
    flo->reqClient = client;
    if (first == 0 || first > flo->peCount) {
        FloError(flo, first, 0, xieErrNoFloSource);
    } else if (last > flo->peCount) {
        FloError(flo, flo->peCount, 0, xieErrNoFloElement);
    } else {
        std::size_t bytes = 0;
        CARD8* list = ListOf(client, 12, &bytes);
        Bool badLength = FALSE;
        EditFlo(flo, first, static_cast<CARD16>(last), list, bytes, &badLength);
        if (badLength) return BadLength;
    }
    if (FloErrorCode(flo)) SendFloError(client, flo);
    return Success;
}

int ProcRedefinePhotoflo(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    FloDef* old = StoredFlo(id);
    if (!old) return SendResourceError(client, xieErrNoPhotoflo, id);
    if (RefuseActive(client, old)) return Success;
    int status = Success;
    // The replacement is built and checked while the old photoflo is still in place, so a bad
    // length, a lack of memory or a flo error leaves the old definition usable.
    FloDef* flo = BuildFlo(client, req.Card16(8), 12, id, &status);
    if (!flo) return status;
    flo->floID = id;
    if (FloErrorCode(flo)) {
        SendFloError(client, flo);
        DeletePhotoflo(flo, id);
        return Success;
    }
    // The id must be free before the new flo can take it. From here on the old definition is gone,
    // even if the add fails.
    FreeResource(id, RT_NONE);
    if (!AddResource(id, RT_PHOTOFLO, flo)) {
        client->errorValue = id;
        return BadAlloc;
    }
    return Success;
}

int ProcPutClientData(Client* client) {
    RequestView req(client);
    CARD32 count = req.Card32(16);
    // The data must follow the header whole.
    if (std::uint64_t{20} + count > std::uint64_t{client->reqLen} * 4) return BadLength;
    XID nameSpace = req.Card32(4), floID = req.Card32(8);
    CARD16 tag = req.Card16(12);
    Bool final = req.Card8(14) ? TRUE : FALSE;
    CARD8 band = req.Card8(15);
    FloDef* flo = LookupExecutable(nameSpace, floID);
    if (!flo) return SendFloIDError(client, nameSpace, floID);
    if (!Active(flo)) {
        SendNow(client, flo, tag, 0, xieErrNoFloAccess);
        return Success;
    }
    flo->reqClient = client;
    PEDef* ped = ClientDataElement(flo, tag, band, PE_CLIENT_IMPORT);
    CARD8* data = client->requestBuffer + 20;
    if (ped) {
        // The count must be a whole number of units whether or not the client is swapped: 6 bytes
        // at unit 4 is a value error. As in SendClientData, units of 8 and 16 are swapped as
        // 32-bit words.
        CARD8 unit = ped->swapUnit[band];
        if (unit == 2) {
            if (count & 1)
                ErrValue(flo, ped, count);
            else if (client->swapped)
                for (CARD32 i = 0; i < count; i += 2)
                    SwapFieldAt<CARD16>(data, i);
        } else if (unit == 4 || unit == 8 || unit == 16) {
            if (count % unit)
                ErrValue(flo, ped, count);
            else if (client->swapped)
                for (CARD32 i = 0; i < count; i += 4)
                    SwapFieldAt<CARD32>(data, i);
        }
    }
    // An empty request that is not final carries nothing and is skipped, but an empty final one
    // must get through, as it marks the end of the band's data.
    if (ped && !FloErrorCode(flo) && (count || final) && flo->dataVec)
        flo->dataVec->import_data(flo, ped, band, data, count, final);
    FinishIfDone(flo);
    return Success;
}

int ProcGetClientData(Client* client) {
    RequestView req(client);
    XID nameSpace = req.Card32(4), floID = req.Card32(8);
    CARD32 maxBytes = req.Card32(12);
    CARD16 tag = req.Card16(16);
    Bool terminate = req.Card8(18) ? TRUE : FALSE;
    CARD8 band = req.Card8(19);
    FloDef* flo = LookupExecutable(nameSpace, floID);
    if (!flo) return SendFloIDError(client, nameSpace, floID);
    if (!Active(flo)) {
        SendNow(client, flo, tag, 0, xieErrNoFloAccess);
        return Success;
    }
    flo->reqClient = client;
    PEDef* ped = ClientDataElement(flo, tag, band, PE_CLIENT_EXPORT);
    // The element and band are checked before the export. The reply goes to reqClient, which was
    // set above to the client asking now and need not be the one that started the flo.
    if (ped && !FloErrorCode(flo) && flo->dataVec)
        flo->dataVec->export_data(flo, ped, band, maxBytes, terminate);
    FinishIfDone(flo);
    return Success;
}

int ProcQueryPhotoflo(Client* client) {
    RequestView req(client);
    FloDef* flo = LookupExecutable(req.Card32(4), req.Card32(8));
    // The states are 1 for a flo that is not running, 2 for an active one and 3 for one that does
    // not exist. An unknown id is thus an answer here and not an error, and only state 2 can carry
    // tags.
    CARD8 state = !flo ? 3 : Active(flo) ? 2 : 1;
    CARD16* tags = nullptr;
    CARD16 expected = 0, available = 0;
    if (state == 2 && flo->dataVec &&
        !flo->dataVec->query_data(flo, &tags, &expected, &available)) {
        SendFloError(client, flo);
        return Success;
    }
    // Each list is rounded up to an even number of 2-byte tags to keep it 4-byte aligned. 3
    // expected and 1 available give 4 and 2, so the reply has 3 extra units, or 12 bytes, while
    // its counts stay 3 and 1.
    std::uint32_t e = (std::uint32_t{expected} + 1) & ~1u;
    std::uint32_t a = (std::uint32_t{available} + 1) & ~1u;
    ExtReply reply(client, (e + a) / 2);
    reply.Put8(1, state);
    reply.Put16(8, expected);
    reply.Put16(10, available);
    reply.Send(client, queryPhotofloLayout);
    // The list holds the imports, padded to even, then the exports.
    if (tags) WriteReplyData(client, CopySwap16Write, static_cast<int>(2 * (e + a)), tags);
    XieFree(tags);
    return Success;
}

int ProcAwait(Client* client) {
    RequestView req(client);
    FloDef* flo = LookupExecutable(req.Card32(4), req.Card32(8));
    // A missing or finished flo leaves nothing to wait for, so the client carries on at once.
    if (!flo || !Active(flo)) return Success;
    // The client is listed before it is ignored. If the list cannot grow, the client is still
    // attended and gets BadAlloc, and does not sleep with nobody to wake it.
    if (!AwaitFlo(flo, XieClientRefOf(client))) return BadAlloc;
    IgnoreClient(client);
    return Success;
}

int ProcAbort(Client* client) {
    RequestView req(client);
    FloDef* flo = LookupExecutable(req.Card32(4), req.Card32(8));
    if (!flo || !Active(flo)) return Success;
    // Unlike AbortQuietly, this keeps FLO_NOTIFY, so a client that asked for the done event gets
    // it with the aborted outcome. Shutdown also wakes the clients held by ProcAwait.
    flo->reqClient = client;
    flo->floFlags |= FLO_ABORTED;
    if (flo->floVec) flo->floVec->shutdown(flo);
    return FloDone(flo);
}

// The count is read in host order, so the fixed fields must have been swapped before this runs.
// The offsets are those used by ProcExecuteImmediate: the count at 12 and the list at 16.
int SwapImmediateElements(CARD8* request, std::size_t bytes) {
    return SwapElementHeaders(request, bytes, 16, LoadAt<CARD16>(request + 12));
}

int SwapFloElements(CARD8* request, std::size_t bytes) {
    return SwapElementHeaders(request, bytes, 12, LoadAt<CARD16>(request + 8));
}

// The count is at 10 here, because a modify request has the first tag to replace at 8.
int SwapModifiedElements(CARD8* request, std::size_t bytes) {
    return SwapElementHeaders(request, bytes, 12, LoadAt<CARD16>(request + 10));
}
