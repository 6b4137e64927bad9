// Replies are built in server form: header fields as their layouts say,
// data as the device layer writes it.  GetImpDepConstants' data is one
// 32-bit word per requested number, in request order, the words of
// numbers 23 to 34 being floats (pexdd::ImpDepIsFloat); the reply
// converter of a client of another form finds them there.
#include "pex/protocol/pexinfo.h"

#include <cstring>

#include "core/resource/dixutils.h"
#include "core/screen/drawable.h"
#include "core/swap/swap.h"
#include "pex/device/ddinfo.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"
#include "pex/device/userends.h"
#include "pex/protocol/pexreply.h"

namespace {

constexpr char vendorName[] = "V3A-ZUD Adivuz Ivorodizazarad";
constexpr std::size_t vendorLength = sizeof vendorName - 1;

constexpr CARD32 SetEchoColour = 1;

// count items of size bytes from byte at lie inside the request.
bool ListFits(const PexClientContext* ctx, std::size_t at, CARD32 count, std::size_t size) {
    return at + std::uint64_t{count} * size <= PexRequestBytes(ctx);
}

const Drawable* FindDrawable(PexClientContext* ctx, XID id) {
    const Drawable* d = SecurityLookupAnyDrawable(id, ctx->client, SecurityReadAccess);
    if (!d) ctx->client->errorValue = id;
    return d;
}

int DeviceError(PexClientContext* ctx, int err) {
    ctx->client->errorValue = 0;
    return err;
}

// The value bytes of a colour type, behind its type word and padding.
std::size_t ColourValueSize(INT16 type) {
    if (type == 0) return 2;
    if (type >= 1 && type <= 4) return 12;
    if (type == 5) return 3;
    return 6;
}

} // namespace

int PEXGetExtensionInfo(PexClientContext* ctx, CARD8*) {
    PexReplyBuffer* buffer = pPEXBuffer;
    PexBeginReply(buffer);
    CARD8* reply = buffer->pBuf;
    StoreAt<CARD16>(reply + 8, 5);
    StoreAt<CARD16>(reply + 10, 1);
    StoreAt<CARD32>(reply + 12, 0);
    StoreAt<CARD32>(reply + 16, vendorLength);
    StoreAt<CARD32>(reply + 20, 0);
    if (32 + 32 > buffer->bufSize && puBuffRealloc(buffer, 32) != Success)
        return DeviceError(ctx, BadAlloc);
    std::memcpy(buffer->pHead, vendorName, vendorLength);
    return PexSendReply(ctx, vendorLength);
}

int PEXGetEnumeratedTypeInfo(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 12);
    if (!ListFits(ctx, 16, count, 2)) return BadLength;
    if (!FindDrawable(ctx, LoadAt<CARD32>(request + 4))) return BadDrawable;
    PexBeginReply(pPEXBuffer);
    CARD32 numLists = 0;
    if (int err = pexdd::InquireEnumTypeInfo(LoadAt<CARD32>(request + 8), count, request + 16,
                                             &numLists, pPEXBuffer))
        return DeviceError(ctx, err);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, numLists);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXGetImpDepConstants(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 12);
    if (!ListFits(ctx, 16, count, 2)) return BadLength;
    if (!FindDrawable(ctx, LoadAt<CARD32>(request + 8))) return BadDrawable;
    PexBeginReply(pPEXBuffer);
    if (int err = pexdd::InquireImpDepConstants(count, request + 16, pPEXBuffer))
        return DeviceError(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXMatchRendererTargets(PexClientContext* ctx, CARD8* request) {
    const Drawable* d = FindDrawable(ctx, LoadAt<CARD32>(request + 4));
    if (!d) return BadDrawable;
    PexBeginReply(pPEXBuffer);
    if (int err = pexdd::MatchRendererTargets(d->pScreen, request[8], LoadAt<CARD16>(request + 10),
                                              LoadAt<CARD32>(request + 12),
                                              LoadAt<CARD32>(request + 16), pPEXBuffer))
        return DeviceError(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

// Escape 1's data: format (16, 2 pad), renderer, colour {type (16, 2 pad),
// value}.
int PEXEscape(PexClientContext* ctx, CARD8* request) {
    if (LoadAt<CARD32>(request + 4) != SetEchoColour) {
        ctx->client->errorValue = 0;
        return BadValue;
    }
    if (PexRequestBytes(ctx) < 20) return BadLength;
    const XID rendererId = LoadAt<CARD32>(request + 12);
    void* renderer =
        SecurityLookupIDByType(ctx->client, rendererId, PEXRendType, SecurityWriteAccess);
    if (!renderer) {
        ctx->client->errorValue = rendererId;
        return PexErrorBase + PEXRendererError;
    }
    const INT16 type = LoadAt<INT16>(request + 16);
    if (type < pexdd::PEXIndexedColour || type > pexdd::PEXMaxColourType) {
        ctx->client->errorValue = static_cast<XID>(static_cast<CARD16>(type));
        return PexErrorBase + PEXColourTypeError;
    }
    if (PexRequestBytes(ctx) < 20 + ColourValueSize(type)) return BadLength;
    pexdd::ddColourSpecifier colour{};
    colour.colourType = type;
    std::memcpy(&colour.colour, request + 20, ColourValueSize(type));
    pexdd::miSetEchoColour(renderer, colour);
    return Success;
}

// No escape answers yet: an empty reply, so that a client waiting for one
// does not wait for ever.
int PEXEscapeWithReply(PexClientContext* ctx, CARD8* request) {
    PexBeginReply(pPEXBuffer);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, LoadAt<CARD32>(request + 4));
    return PexSendReply(ctx, 0);
}
