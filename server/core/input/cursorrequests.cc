// CreateCursor, CreateGlyphCursor, FreeCursor and QueryBestSize.
#include "core/input/cursorrequests.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/cursor.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"

namespace {

// Turns the cursor requests of a client into calls on the cursor and resource code, and answers
// best-size queries from the screen. The creating handlers check the new ID first, then build the
// cursor and register it under that ID with AddResource, while ProcFreeCursor releases it by ID.
// Errors are returned as X error codes, with the offending value put in client->errorValue where
// the error carries one.
constexpr unsigned XYPixmapFormat = 1;

// Fixed layout sent to the client, so field order and padding matter: 12 bytes of header and sizes
// plus 20 of padding make the 32 that the assertion checks.
struct QueryBestSizeReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 width, height;
    CARD32 pad[5];
};
static_assert(sizeof(QueryBestSizeReply) == 32);

// The lowest plane of the pixmap as cursor bits (rows padded to 32 bits).
void ReadLowestPlane(Pixmap* pixmap, unsigned char* bits) {
    Drawable* d = &pixmap->drawable;
    // Plane mask 1 selects the lowest plane alone. The buffer must hold height rows padded to 32
    // bits; the caller here skips the call when that size is zero.
    d->pScreen->GetImage(d, 0, 0, d->width, d->height, XYPixmapFormat, 1,
                         reinterpret_cast<char*>(bits));
}

} // namespace

// cid, source, mask, fore RGB, back RGB, hot x, hot y.
int ProcCreateCursor(Client* client) {
    RequestView req(client);
    const XID cid = req.Card32(4);
    const XID sourceID = req.Card32(8);
    const XID maskID = req.Card32(12);
    // Checked before any work, so a bad ID costs no allocation and creates nothing to undo.
    if (!LegalNewID(cid, client)) {
        client->errorValue = cid;
        return BadIDChoice;
    }
    auto* source = static_cast<Pixmap*>(
        SecurityLookupIDByType(client, sourceID, RT_PIXMAP, SecurityReadAccess));
    auto* mask =
        static_cast<Pixmap*>(SecurityLookupIDByType(client, maskID, RT_PIXMAP, SecurityReadAccess));
    if (!source) {
        client->errorValue = sourceID;
        return BadPixmap;
    }
    // A null mask is an error only if the client named one; None means a cursor without a mask.
    if (!mask && maskID != None) {
        client->errorValue = maskID;
        return BadPixmap;
    }
    const CARD16 width = source->drawable.width;
    const CARD16 height = source->drawable.height;
    // Sizes must agree because a single CursorMetric describes both images.
    if (mask && (mask->drawable.width != width || mask->drawable.height != height ||
                 source->drawable.depth != 1 || mask->drawable.depth != 1))
        return BadMatch;
    const CARD16 xhot = req.Card16(28);
    const CARD16 yhot = req.Card16(30);
    if (xhot > width || yhot > height) return BadMatch;

    // Bytes for rows padded to 32 bits: a 16 by 16 source gives (47 / 32) * 4 * 16 = 64. The
    // buffers are at least one byte, so a null pointer always means a failed allocation.
    const unsigned long n = ((static_cast<unsigned long>(width) + 31) / 32) * 4 * height;
    XPtr<unsigned char> sourceBits = XPtrCallocArray<unsigned char>(n ? n : 1);
    if (!sourceBits) return BadAlloc;
    XPtr<unsigned char> maskBits = XPtrCallocArray<unsigned char>(n ? n : 1);
    if (!maskBits) return BadAlloc;
    if (n) ReadLowestPlane(source, sourceBits.get());
    if (!mask) {
        // No mask means every pixel of the box is painted.
        std::memset(maskBits.get(), 0xFF, n);
    } else if (n) {
        ReadLowestPlane(mask, maskBits.get());
    }
    const CursorMetric cm = {width, height, xhot, yhot};
    // The bits are the cursor's, or freed, from here.
    Cursor* cursor =
        AllocCursor(sourceBits.release(), maskBits.release(), &cm, req.Card16(16), req.Card16(18),
                    req.Card16(20), req.Card16(22), req.Card16(24), req.Card16(26));
    // Nothing to release here: AllocCursor has already freed both buffers on failure.
    if (!cursor) return BadAlloc;
    if (!AddResource(cid, RT_CURSOR, cursor)) return BadAlloc;
    return client->exceptionStatus;
}

// cid, source font, mask font, source char, mask char, fore RGB, back RGB.
int ProcCreateGlyphCursor(Client* client) {
    RequestView req(client);
    const XID cid = req.Card32(4);
    if (!LegalNewID(cid, client)) {
        client->errorValue = cid;
        return BadIDChoice;
    }
    Cursor* cursor = nullptr;
    // The arguments are not in wire order: the mask font at offset 12 follows the source character
    // at 16, as the function's parameters require.
    int result = AllocGlyphCursor(req.Card32(8), req.Card16(16), req.Card32(12), req.Card16(18),
                                  req.Card16(20), req.Card16(22), req.Card16(24), req.Card16(26),
                                  req.Card16(28), req.Card16(30), &cursor, client);
    if (result != Success) return result;
    if (!AddResource(cid, RT_CURSOR, cursor)) return BadAlloc;
    return client->exceptionStatus;
}

int ProcFreeCursor(Client* client) {
    const XID id = RequestView(client).Card32(4);
    // The lookup asks for destroy access, not just existence, so a client without that right gets
    // BadCursor and the resource stays.
    if (!SecurityLookupIDByType(client, id, RT_CURSOR, SecurityDestroyAccess)) {
        client->errorValue = id;
        return BadCursor;
    }
    // Frees by ID; other holders that took a reference with UseCursor keep the cursor alive, since
    // FreeCursor only lowers the count until the last one.
    FreeResource(id, RT_NONE);
    return client->exceptionStatus;
}

// class in the data byte; drawable, width, height.
int ProcQueryBestSize(Client* client) {
    RequestView req(client);
    const CARD8 shapeClass = req.Card8(1);
    if (shapeClass > StippleShape) {
        client->errorValue = shapeClass;
        return BadValue;
    }
    const XID id = req.Card32(4);
    // Set ahead of the lookup so that BadDrawable already carries the ID.
    client->errorValue = id;
    Drawable* pDraw = SecurityLookupAnyDrawable(id, client, SecurityReadAccess);
    if (!pDraw) return BadDrawable;
    // An input-only window can name a screen for a cursor query, but tiles and stipples need
    // something that can be drawn on.
    if (shapeClass != CursorShape && pDraw->type == UndrawableWindow) return BadMatch;
    auto reply = StartReply<QueryBestSizeReply>(client);
    // Width and height are passed in and out: the requested size goes in, and the screen's hook
    // replaces it with the best one in the reply.
    reply.width = req.Card16(8);
    reply.height = req.Card16(10);
    Screen* pScreen = pDraw->pScreen;
    pScreen->QueryBestSize(shapeClass, &reply.width, &reply.height, pScreen);
    WriteReply(client, X_QueryBestSize, &reply);
    return client->exceptionStatus;
}
