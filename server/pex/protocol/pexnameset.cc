/*
 * Serves the five name-set requests by picking their fields out of the request bytes and handing
 * device handles to the pexdd calls. A create registers its handle as a PEXNameType resource under
 * the client's id; copy, get and change then find handles by id through one shared lookup that
 * also states the access wanted. Lookup errors go back as they come, while device errors pass
 * through PexDeviceResult first. A get builds its reply in the shared pPEXBuffer.
 */
#include "pex/protocol/pexnameset.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/swap/swap.h"
#include "pex/device/nameset.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"

namespace {

using pexdd::DeviceHandle;

// The name set named at byte at of the request.
int FindNameSetAt(PexClientContext* ctx, const CARD8* request, std::size_t at, Mask access,
                  DeviceHandle*& found) {
    return PexLookupAt(ctx, request, at, PEXNameType, access, PEXNameSetError, found);
}

} // namespace

int PEXCreateNameSet(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    if (!LegalNewID(id, ctx->client)) {
        ctx->client->errorValue = id;
        return BadIDChoice;
    }
    XPtr<DeviceHandle> handle(static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle))));
    if (!handle) return PexDeviceResult(ctx, BadAlloc);
    handle->id = id;
    if (int err = pexdd::CreateNameSet(handle.get())) return PexDeviceResult(ctx, err);
    // A failed add has freed the handle through the delete function.
    if (!AddResource(id, PEXNameType, handle.release())) return PexDeviceResult(ctx, BadAlloc);
    // From release() on, the resource table owns the handle, and PEXFreeNameSet gives it up by id.
    return Success;
}

int PEXCopyNameSet(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* source;
    if (int err = FindNameSetAt(ctx, request, 4, SecurityReadAccess, source)) return err;
    DeviceHandle* destination;
    if (int err = FindNameSetAt(ctx, request, 8, SecurityWriteAccess, destination)) return err;
    if (int err = pexdd::CopyNameSet(source, destination)) return PexDeviceResult(ctx, err);
    return Success;
}

int PEXFreeNameSet(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    return PexFreeResource(ctx, id, PEXNameType, PexErrorBase + PEXNameSetError);
}

int PEXGetNameSet(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* handle;
    if (int err = FindNameSetAt(ctx, request, 4, SecurityReadAccess, handle)) return err;
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    if (int err = pexdd::InquireNameSet(handle, &count, pPEXBuffer))
        return PexDeviceResult(ctx, err);
    // The count is known only after the device has written the names, so it goes into the begun
    // reply last.
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, count);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

// The names fill the request behind its three header words.
int PEXChangeNameSet(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* handle;
    if (int err = FindNameSetAt(ctx, request, 4, SecurityWriteAccess, handle)) return err;
    const CARD32 units = ctx->client->reqLen;
    // The length counts 4-byte words: 5 words carry 2 names, and 3 or fewer give 0 instead of
    // wrapping around.
    const CARD32 count = units > 3 ? units - 3 : 0;
    if (int err = pexdd::ChangeNameSet(handle, LoadAt<CARD16>(request + 8), count, request + 12))
        return PexDeviceResult(ctx, err);
    return Success;
}
