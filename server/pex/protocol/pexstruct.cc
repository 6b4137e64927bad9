// The structure requests: each checks its request, resolves structure IDs
// and hands the work to the structure store.
#include "pex/protocol/pexstruct.h"

#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/input/xevent.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "pex/device/ddstruct.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"

using pexdd::ddElementPos;
using pexdd::ddElementRange;
using pexdd::DeviceHandle;

namespace {

// Gives null when the ID is unknown or belongs to a resource of another type. PEXStoreElements
// uses it twice: to check executed structures during its walk, and as the resolver it passes to
// the store.
DeviceHandle* LookupStructure(XID id) {
    return static_cast<DeviceHandle*>(LookupIDByType(id, PEXStructType));
}

// For IDs found in a list or inside an element command, where StructureAt's fixed request offset
// does not apply. The ID that failed becomes the error value.
int StructureError(PexClientContext* ctx, XID id) {
    ctx->client->errorValue = id;
    return PexErrorBase + PEXStructureError;
}

// A store error goes out with error value 0.
int Passed(PexClientContext* ctx, int err) {
    // Success leaves errorValue untouched. A procedure with a more telling value, such as the mode
    // in PEXSetEditingMode, sets it and returns directly, because passing through here would
    // overwrite it with 0.
    if (err != Success) ctx->client->errorValue = 0;
    return err;
}

// A position takes eight bytes: a 16-bit field, two bytes passed over, then a signed 32-bit value
// at 4. The cast restores the sign, so 0xFFFFFFFF is read as -1.
ddElementPos PositionAt(const CARD8* at) {
    return {LoadAt<CARD16>(at), static_cast<INT32>(LoadAt<CARD32>(at + 4))};
}

// Two positions back to back take 16 bytes. That is why PEXCopyElements, with its range at 8,
// finds the destination ID at 24.
ddElementRange RangeAt(const CARD8* at) {
    return {PositionAt(at), PositionAt(at + 8)};
}

// The structure named at byte at of the request, or the Structure error.
int StructureAt(PexClientContext* ctx, const CARD8* request, std::size_t at, DeviceHandle*& s) {
    return PexLookupAt(ctx, request, at, PEXStructType, PexAsServer, PEXStructureError, s);
}

constexpr ReplyLayout kCountAt8 = ReplyLayout{}.Card32(8);

// Valid only after the store has filled the reply buffer, since dataSize is read here. Replies
// without a list pass 0 to PexSendReply instead.
int SendData(PexClientContext* ctx) {
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

// The error record of a failed store, completed and sent ahead of the
// error itself.
void SendOutputCommandError(PexClientContext* ctx, CARD8* record) {
    Client* client = ctx->client;
    // An event carries only the low 16 bits of the sequence number: request 65541 goes out as 5.
    StoreAt<CARD16>(record + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD16>(record + 8, ctx->currentRequest[1]);
    record[10] = static_cast<CARD8>(PexReqCode);
    // The fields above are written in server order for either kind of client, so the swaps below
    // can treat them like the ones the store filled in.
    if (!client->swapped) {
        WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(record));
        return;
    }
    // No event swapper knows this record: it is swapped here.
    SwapFieldAt<CARD16>(record, 2);
    SwapFieldAt<CARD32>(record, 4);
    // The major opcode at 10 is a single byte and stays as it is.
    SwapFieldAt<CARD16>(record, 8);
    SwapFieldAt<CARD16>(record, 12);
    SwapFieldAt<CARD16>(record, 14);
    // 32 bytes is the size of an X event on the wire. The plain write sends the bytes as they
    // stand, so the swaps above must be complete by now.
    WriteToClient(client, 32, reinterpret_cast<const char*>(record));
}

} // namespace

int PEXCreateStructure(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    // Tested before anything is allocated, so a bad choice of ID leaves nothing to undo.
    if (!LegalNewID(id, ctx->client)) {
        ctx->client->errorValue = id;
        return BadIDChoice;
    }
    // The XPtr owns the handle until release() passes it to AddResource. Without it a failed
    // CreateStructure would leak the handle; without the release the handle would be freed here
    // while the resource table still points to it.
    XPtr<DeviceHandle> handle(static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle))));
    if (!handle) return Passed(ctx, BadAlloc);
    // Xalloc returns raw memory, so the fields are set before the store sees the handle.
    handle->id = id;
    handle->deviceData = nullptr;
    if (int err = pexdd::CreateStructure(handle.get())) return Passed(ctx, err);
    // A failed add has the structure deleted already.
    if (!AddResource(id, PEXStructType, handle.release())) return Passed(ctx, BadAlloc);
    return Success;
}

// Both IDs are resolved before the store is called, so an unknown destination leaves everything
// unchanged. A source equal to the destination is passed on for the store to deal with.
int PEXCopyStructure(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* source;
    if (int err = StructureAt(ctx, request, 4, source)) return err;
    DeviceHandle* destination;
    if (int err = StructureAt(ctx, request, 8, destination)) return err;
    return Passed(ctx, pexdd::CopyStructure(source, destination));
}

int PEXDestroyStructures(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 4);
    // The product is formed in 64 bits: in 32 bits a count of 0x40000001 would wrap to 4 bytes and
    // pass. A 20-byte request leaves 12 bytes for IDs, so it may name up to three.
    if (std::uint64_t{count} * 4 > PexRequestBytes(ctx) - 8) return BadLength;
    for (CARD32 i = 0; i < count; i++) {
        const XID id = LoadAt<CARD32>(request + 8 + std::size_t{i} * 4);
        // IDs are looked up and freed one at a time, so the structures ahead of an unknown ID are
        // already gone when the error returns. An ID listed twice fails at its second place,
        // because the first has freed it.
        if (!LookupStructure(id)) return StructureError(ctx, id);
        FreeResource(id, RT_NONE);
    }
    return Success;
}

int PEXGetStructureInfo(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 8, s)) return err;
    CARD16 mode, hasRefs;
    CARD32 pointer, elements, size;
    PexBeginReply(pPEXBuffer);
    pexdd::InquireStructureInfo(LoadAt<CARD16>(request + 4), s, LoadAt<CARD16>(request + 6), &mode,
                                &pointer, &elements, &size, &hasRefs);
    CARD8* reply = pPEXBuffer->pBuf;
    StoreAt<CARD16>(reply + 8, mode);
    StoreAt<CARD32>(reply + 12, pointer);
    StoreAt<CARD32>(reply + 16, elements);
    StoreAt<CARD32>(reply + 20, size);
    StoreAt<CARD16>(reply + 24, hasRefs);
    return PexSendReply(ctx, 0);
}

int PEXGetElementInfo(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 8, s)) return err;
    CARD32 count = 0;
    // The reply must be begun before the inquiry, which adds its data to the same buffer. The
    // count is known only afterwards and is then written into the fixed part, through pBuf as it
    // stands after the call.
    PexBeginReply(pPEXBuffer);
    if (int err = pexdd::InquireElementInfo(s, RangeAt(request + 12), &count, pPEXBuffer))
        return Passed(ctx, err);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, count);
    return SendData(ctx);
}

int PEXGetStructuresInNetwork(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    CARD32 count = 0;
    PexBeginReply(pPEXBuffer);
    if (int err =
            pexdd::InquireStructureNetwork(s, LoadAt<CARD16>(request + 8), &count, pPEXBuffer)) {
        // BadValue is put down to the 16-bit field at 8, which goes back as the error value; other
        // store errors report 0.
        if (err == BadValue) {
            ctx->client->errorValue = LoadAt<CARD16>(request + 8);
            return err;
        }
        return Passed(ctx, err);
    }
    StoreAt<CARD32>(pPEXBuffer->pBuf + 16, count);
    return SendData(ctx);
}

namespace {

// Shared body of the ancestor and descendant requests, which differ only in the inquiry they call.
// BadValue is reported with the order, even though the depth is passed along too.
int Paths(PexClientContext* ctx, CARD8* request, bool descendants) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    const CARD16 order = LoadAt<CARD16>(request + 8);
    const CARD32 depth = LoadAt<CARD32>(request + 12);
    CARD32 count = 0;
    PexBeginReply(pPEXBuffer);
    const int err = descendants ? pexdd::InquireDescendants(s, order, depth, &count, pPEXBuffer)
                                : pexdd::InquireAncestors(s, order, depth, &count, pPEXBuffer);
    if (err == BadValue) {
        ctx->client->errorValue = order;
        return err;
    }
    if (err) return Passed(ctx, err);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 20, count);
    return SendData(ctx);
}

} // namespace

int PEXGetAncestors(PexClientContext* ctx, CARD8* request) {
    return Paths(ctx, request, false);
}

int PEXGetDescendants(PexClientContext* ctx, CARD8* request) {
    return Paths(ctx, request, true);
}

// Takes the same request layout as PEXGetElementInfo, the structure at 8 and the range at 12, but
// asks the store for the elements themselves.
int PEXFetchElements(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 8, s)) return err;
    CARD32 count = 0;
    PexBeginReply(pPEXBuffer);
    if (int err = pexdd::InquireElements(s, RangeAt(request + 12), &count, pPEXBuffer))
        return Passed(ctx, err);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, count);
    return SendData(ctx);
}

int PEXSetEditingMode(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    const CARD16 mode = LoadAt<CARD16>(request + 8);
    // Whatever error the store returns, the requested mode goes back as its value, so this result
    // does not pass through Passed.
    if (int err = pexdd::SetEditMode(s, mode)) {
        ctx->client->errorValue = mode;
        return err;
    }
    return Success;
}

int PEXSetElementPointer(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    return Passed(ctx, pexdd::SetElementPointer(s, PositionAt(request + 8)));
}

int PEXSetElementPointerAtLabel(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    return Passed(
        ctx, pexdd::SetElementPointerAtLabel(s, static_cast<INT32>(LoadAt<CARD32>(request + 8)),
                                             static_cast<INT32>(LoadAt<CARD32>(request + 12))));
}

int PEXElementSearch(PexClientContext* ctx, CARD8* request) {
    const CARD32 direction = LoadAt<CARD32>(request + 16);
    const CARD32 numIncl = LoadAt<CARD32>(request + 20);
    const CARD32 numExcl = LoadAt<CARD32>(request + 24);
    // The exclude list starts on the next 4-byte boundary after the include list.
    const std::uint64_t inclBytes = (std::uint64_t{numIncl} * 2 + 3) & ~std::uint64_t{3};
    // With three include types, 6 bytes round up to 8, so the exclude list starts at byte 36 and
    // two exclude types end at 40. The 64-bit sums keep huge counts from wrapping past the check.
    // The exclude list is counted without padding.
    if (28 + inclBytes + std::uint64_t{numExcl} * 2 > PexRequestBytes(ctx)) return BadLength;
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    // Both lists are read in place, which relies on the length check above. As inclBytes is a
    // multiple of 4, the second list is aligned as well as the first.
    const auto* incl = reinterpret_cast<const CARD16*>(request + 28);
    const auto* excl = reinterpret_cast<const CARD16*>(request + 28 + inclBytes);
    CARD16 status = 1;
    CARD32 offset = 0;
    if (int err = pexdd::ElementSearch(s, PositionAt(request + 8), direction, numIncl, numExcl,
                                       incl, excl, &status, &offset))
        return Passed(ctx, err);
    // The results came back in locals, so here the reply can wait until the search has succeeded.
    PexBeginReply(pPEXBuffer);
    StoreAt<CARD16>(pPEXBuffer->pBuf + 8, status);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 12, offset);
    return PexSendReply(ctx, 0);
}

int PEXStoreElements(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 8, s)) return err;
    const CARD16 format = LoadAt<CARD16>(request + 4);
    if (format != PEXIeee_754_32 && format != PEXDEC_F_Floating) {
        ctx->client->errorValue = 0;
        return PexErrorBase + PEXFloatingPointFormatError;
    }
    const CARD32 count = LoadAt<CARD32>(request + 12);
    const std::size_t bytes = PexRequestBytes(ctx) - 16;
    const CARD8* commands = request + 16;
    // Every command lies inside the request, and every structure it
    // executes exists, before anything is stored; the IDs stay in the
    // request and are resolved into the stored forms.
    std::size_t at = 0;
    for (CARD32 i = 0; i < count; i++) {
        // The subtraction cannot wrap, because at grows only by lengths already found to fit in
        // what was left.
        if (bytes - at < 4) return BadLength;
        const CARD16 type = LoadAt<CARD16>(commands + at);
        const CARD16 length = LoadAt<CARD16>(commands + at + 2);
        // The length counts 4-byte units and includes the command's own header: 3 moves at on by
        // 12 bytes. A length of 0 would leave at in place and read the same command again.
        if (length == 0 || std::size_t{length} * 4 > bytes - at) return BadLength;
        // An execute command of one unit has no room for an ID, so no lookup is made and the store
        // gets the command as it is.
        if (type == pexdd::kElementExecuteStructure && length >= 2) {
            const XID id = LoadAt<CARD32>(commands + at + 4);
            if (!LookupStructure(id)) return StructureError(ctx, id);
        }
        at += std::size_t{length} * 4;
    }
    CARD8* record = nullptr;
    // The store is given at, the bytes the walk has covered, so anything behind the last counted
    // command is left out.
    const int err = pexdd::StoreElements(s, count, commands, at, LookupStructure, &record);
    // Takes ownership of the record at once, so it is freed on each return below, sent or not.
    const XPtr<CARD8> heldRecord(record);
    if (err == Success) return Success;
    // A record that comes with BadImplementation is dropped, and the client gets the error alone.
    if (err != BadImplementation && record) SendOutputCommandError(ctx, record);
    return Passed(ctx, err);
}

int PEXDeleteElements(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    return Passed(ctx, pexdd::DeleteElements(s, RangeAt(request + 8)));
}

// The position fills bytes 8 to 15, which puts the signed label at 16.
int PEXDeleteElementsToLabel(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    return Passed(ctx, pexdd::DeleteToLabel(s, PositionAt(request + 8),
                                            static_cast<INT32>(LoadAt<CARD32>(request + 16))));
}

int PEXDeleteBetweenLabels(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* s;
    if (int err = StructureAt(ctx, request, 4, s)) return err;
    return Passed(ctx,
                  pexdd::DeleteBetweenLabels(s, static_cast<INT32>(LoadAt<CARD32>(request + 8)),
                                             static_cast<INT32>(LoadAt<CARD32>(request + 12))));
}

int PEXCopyElements(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* source;
    if (int err = StructureAt(ctx, request, 4, source)) return err;
    DeviceHandle* destination;
    if (int err = StructureAt(ctx, request, 24, destination)) return err;
    return Passed(ctx, pexdd::CopyElements(source, RangeAt(request + 8), destination,
                                           PositionAt(request + 28)));
}

// The old structure is looked up first, so its error is the one reported when both IDs are
// unknown.
int PEXChangeStructureRefs(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* oldStructure;
    if (int err = StructureAt(ctx, request, 4, oldStructure)) return err;
    DeviceHandle* newStructure;
    if (int err = StructureAt(ctx, request, 8, newStructure)) return err;
    return Passed(ctx, pexdd::ChangeStructureReferences(oldStructure, newStructure));
}
