/*
 * Answers the font requests by resolving the IDs in a request to resources and leaving the real
 * work to the font layer. An opened font becomes a resource under the ID the client chose, and
 * closing it frees that resource, so the font handle is reached through its ID alone. The query
 * and list handlers build their answers in the shared pPEXBuffer: they begin the reply, let the
 * font layer add its data, store a size or count where the header has one, and send dataSize
 * bytes. Fields are read in server form, so any conversion must come before these handlers.
 */
#include "pex/protocol/pexfontreq.h"

#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/fonts/textextents.h"
#include "pex/protocol/pexreply.h"

namespace {

// A name of 259 bytes passes; one of 260 gets BadLength even when the request holds all of it.
constexpr CARD32 MaxFontName = 259;

int FontError(PexClientContext* ctx, XID id) {
    ctx->client->errorValue = id;
    return PexErrorBase + PEXFontError;
}

PexFontHandle* LookupFont(XID id) {
    return static_cast<PexFontHandle*>(LookupIDByType(id, PEXFontType));
}

} // namespace

int PEXOpenFont(PexClientContext* ctx, CARD8* request) {
    Client* client = ctx->client;
    const XID id = LoadAt<CARD32>(request + 4);
    const CARD32 length = LoadAt<CARD32>(request + 8);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    client->errorValue = 0;
    // The name starts at byte 12, so a 20-byte request has room for 8 bytes of it and a length of
    // 9 is refused. The subtraction needs a request of at least 12 bytes, or it would wrap.
    if (length > MaxFontName || length > PexRequestBytes(ctx) - 12) return BadLength;
    // Until release() the XPtr owns the handle, so a failed open frees it on return.
    XPtr<PexFontHandle> handle(static_cast<PexFontHandle*>(Xalloc(sizeof(PexFontHandle))));
    if (!handle) return BadAlloc;
    *handle = PexFontHandle{id, 1, nullptr};
    if (int err = OpenPEXFont(length, reinterpret_cast<const char*>(request + 12), handle.get()))
        return err;
    // AddResource frees the font through FreePEXFont when it fails.
    if (!AddResource(id, PEXFontType, handle.release())) return BadAlloc;
    return Success;
}

int PEXCloseFont(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    PexFontHandle* handle = id ? LookupFont(id) : nullptr;
    // The default font is the server's own: no client closes it.
    if (!handle || handle == defaultPEXFont) return FontError(ctx, id);
    // RT_NONE skips no delete function, so the one registered for the font type runs here.
    FreeResource(id, RT_NONE);
    return Success;
}

int PEXQueryFont(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    PexFontHandle* handle = LookupFont(id);
    if (!handle || !handle->font) return FontError(ctx, id);
    PexBeginReply(pPEXBuffer);
    // Whatever the font layer reports, the client sees BadAlloc with error value 0.
    if (QueryPEXFont(handle, pPEXBuffer) != Success) {
        ctx->client->errorValue = 0;
        return BadAlloc;
    }
    const CARD32 size = static_cast<CARD32>(pPEXBuffer->dataSize);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, size);
    return PexSendReply(ctx, size);
}

namespace {

// patternAt is where the pattern starts, 8 or 12 by request; the pattern is read through
// currentRequest, which the dispatcher must have set.
int ListReply(PexClientContext* ctx, CARD16 maximum, CARD16 length, std::size_t patternAt,
              bool withInfo) {
    if (length > PexRequestBytes(ctx) - patternAt) return BadLength;
    const char* pattern = reinterpret_cast<const char*>(ctx->currentRequest + patternAt);
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    const int err = withInfo ? ListPEXFontsPlus(length, pattern, maximum, &count, pPEXBuffer)
                             : ListPEXFonts(length, pattern, maximum, &count, pPEXBuffer);
    if (err) {
        ctx->client->errorValue = 0;
        return err;
    }
    // This word counts the fonts listed, while the length sent below is in bytes.
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, count);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

} // namespace

int PEXListFonts(PexClientContext* ctx, CARD8* request) {
    return ListReply(ctx, LoadAt<CARD16>(request + 4), LoadAt<CARD16>(request + 6), 8, false);
}

int PEXListFontsWithInfo(PexClientContext* ctx, CARD8* request) {
    return ListReply(ctx, LoadAt<CARD16>(request + 6), LoadAt<CARD16>(request + 8), 12, true);
}

int PEXQueryTextExtents(PexClientContext* ctx, CARD8* request) {
    Client* client = ctx->client;
    const CARD16 path = LoadAt<CARD16>(request + 6);
    const CARD16 fontIndex = LoadAt<CARD16>(request + 8);
    const XID id = LoadAt<CARD32>(request + 12);
    float expansion, spacing, height;
    // Copying the bytes avoids reading a float through a CARD8 pointer.
    std::memcpy(&expansion, request + 16, 4);
    std::memcpy(&spacing, request + 20, 4);
    std::memcpy(&height, request + 24, 4);
    const PexTextAlignment alignment{LoadAt<CARD16>(request + 28), LoadAt<CARD16>(request + 30)};
    const CARD32 count = LoadAt<CARD32>(request + 32);

    // The strings first, as a converting client's walk checks them.
    if (PexCheckTextStrings(request + 36, PexRequestBytes(ctx) - 36, count) != Success) {
        client->errorValue = 0;
        return BadLength;
    }
    void* object = nullptr;
    int kind = 0;
    // The ID may name a lookup table, a workstation or a renderer. Each typed lookup gives null
    // for an ID of another type, so the first hit also settles kind, which tells the callee how to
    // read the untyped object.
    if ((object = LookupIDByType(id, PEXLutType)))
        kind = PexExtentsOfLut;
    else if ((object = LookupIDByType(id, PEXWksType)))
        kind = PexExtentsOfWks;
    else if ((object = LookupIDByType(id, PEXRendType)))
        kind = PexExtentsOfRenderer;
    else {
        client->errorValue = id;
        return BadValue;
    }

    PexBeginReply(pPEXBuffer);
    if (int err = QueryPEXTextExtents(object, kind, fontIndex, path, expansion, spacing, height,
                                      alignment, count, request + 36, pPEXBuffer)) {
        // These two errors are put down to the object, so they carry its ID; others carry 0.
        if (err == BadValue || err == BadMatch)
            client->errorValue = id;
        else
            client->errorValue = 0;
        return err;
    }
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}
