// CreatePixmap, FreePixmap and the GC requests: length, lookup and value
// checks in front of the screen's pixmaps and the GC engine.
#include <climits>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/font/fontgcrequests.h"
#include "core/gc/gc.h"
#include "core/input/devices.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"

namespace {

// The GC engine reports its bad value through clientErrorValue.  Callers
// start it at the GC's ID so that an error the engine gives no value
// (Match, Alloc) does not carry one left over from an earlier request.
int GCResult(Client* client, int result) {
    client->errorValue = clientErrorValue;
    return Outcome(client, result);
}

} // namespace

// depth in the data byte; pixmap ID, drawable, width, height (16-bit).
int CheckNewPixmap(Client* client, const Screen* pScreen, unsigned width, unsigned height,
                   unsigned depth) {
    if (!width || !height) {
        client->errorValue = 0;
        return BadValue;
    }
    if (depth != 1 && !ScreenHasDepth(pScreen, depth)) {
        client->errorValue = depth;
        return BadValue;
    }
    return Success;
}

int ProcCreatePixmap(Client* client) {
    RequestView req(client);
    const XID pid = req.Card32(4);
    const XID did = req.Card32(8);
    const CARD16 width = req.Card16(12);
    const CARD16 height = req.Card16(14);
    const CARD8 depth = req.Card8(1);
    client->errorValue = pid;
    if (!LegalNewID(pid, client)) return BadIDChoice;
    Drawable* pDraw = SecurityLookupAnyDrawable(did, client, SecurityReadAccess);
    if (!pDraw) {
        client->errorValue = did;
        return BadDrawable;
    }
    Screen* pScreen = pDraw->pScreen;
    if (int rc = CheckNewPixmap(client, pScreen, width, height, depth); rc != Success) return rc;
    Pixmap* pMap = pScreen->CreatePixmap(pScreen, width, height, depth);
    if (!pMap) return BadAlloc;
    pMap->drawable.serialNumber = NextSerialNumber();
    pMap->drawable.id = pid;
    // A failed add has already destroyed the pixmap.
    if (!AddResource(pid, RT_PIXMAP, pMap)) return BadAlloc;
    return client->exceptionStatus;
}

int ProcFreePixmap(Client* client) {
    const XID id = RequestView(client).Card32(4);
    if (!SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityDestroyAccess)) {
        client->errorValue = id;
        return BadPixmap;
    }
    FreeResource(id, RT_NONE);
    return client->exceptionStatus;
}

// GC ID, drawable, value mask, one value per mask bit.
int ProcCreateGC(Client* client) {
    RequestView req(client);
    const XID gid = req.Card32(4);
    const XID did = req.Card32(8);
    const Mask mask = req.Card32(12);
    client->errorValue = gid;
    if (!LegalNewID(gid, client)) return BadIDChoice;
    Drawable* pDraw = SecurityLookupAnyDrawable(did, client, SecurityReadAccess);
    if (!pDraw) {
        client->errorValue = did;
        return BadDrawable;
    }
    if (pDraw->type == UndrawableWindow) return BadMatch;
    const auto nValues = static_cast<CARD32>(Ones(mask));
    if (client->reqLen != 4 + nValues) return BadLength;
    const CARD32* values = req.Array<CARD32>(16, nValues);
    if (!values) return BadLength;
    int status = Success;
    clientErrorValue = gid;
    GC* pGC = CreateGC(pDraw, mask, values, &status);
    if (status != Success) {
        client->errorValue = clientErrorValue;
        return status;
    }
    // A failed add has already freed the GC.
    if (!AddResource(gid, RT_GC, pGC)) return BadAlloc;
    return client->exceptionStatus;
}

// GC, value mask, one value per mask bit.
int ProcChangeGC(Client* client) {
    RequestView req(client);
    const XID gid = req.Card32(4);
    const Mask mask = req.Card32(8);
    GC* pGC = SecurityLookupAnyGC(gid, client, SecurityWriteAccess);
    if (!pGC) {
        client->errorValue = gid;
        return BadGC;
    }
    const auto nValues = static_cast<CARD32>(Ones(mask));
    if (client->reqLen != 3 + nValues) return BadLength;
    const CARD32* values = req.Array<CARD32>(12, nValues);
    if (!values) return BadLength;
    clientErrorValue = gid;
    int result = dixChangeGC(client, pGC, mask, values, nullptr);
    return GCResult(client, result);
}

// source GC, destination GC, value mask.
int ProcCopyGC(Client* client) {
    RequestView req(client);
    const XID srcId = req.Card32(4);
    const XID dstId = req.Card32(8);
    const Mask mask = req.Card32(12);
    GC* pSrc = SecurityLookupAnyGC(srcId, client, SecurityReadAccess);
    if (!pSrc) {
        client->errorValue = srcId;
        return BadGC;
    }
    GC* pDst = SecurityLookupAnyGC(dstId, client, SecurityWriteAccess);
    if (!pDst) {
        client->errorValue = dstId;
        return BadGC;
    }
    if (pSrc->pScreen != pDst->pScreen || pSrc->depth != pDst->depth) return BadMatch;
    clientErrorValue = dstId;
    int result = CopyGC(pSrc, pDst, mask);
    return GCResult(client, result);
}

// GC, dash offset (16-bit), dash count (16-bit), dashes.
int ProcSetDashes(Client* client) {
    RequestView req(client);
    const XID gid = req.Card32(4);
    const CARD16 offset = req.Card16(8);
    const CARD16 nDashes = req.Card16(10);
    if (nDashes == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    GC* pGC = SecurityLookupAnyGC(gid, client, SecurityWriteAccess);
    if (!pGC) {
        client->errorValue = gid;
        return BadGC;
    }
    const CARD8* dashes = req.Array<CARD8>(12, nDashes);
    if (!dashes) return BadLength;
    clientErrorValue = gid;
    int result = SetDashes(pGC, offset, nDashes, dashes);
    return GCResult(client, result);
}

// ordering in the data byte; GC, clip origin (16-bit x, y), rectangles.
int ProcSetClipRectangles(Client* client) {
    RequestView req(client);
    const CARD8 ordering = req.Card8(1);
    const XID gid = req.Card32(4);
    if (ordering > YXBanded) {
        client->errorValue = ordering;
        return BadValue;
    }
    GC* pGC = SecurityLookupAnyGC(gid, client, SecurityWriteAccess);
    if (!pGC) {
        client->errorValue = gid;
        return BadGC;
    }
    const std::size_t rectBytes = req.Size() - 12;
    if (rectBytes % sizeof(Rectangle) != 0) return BadLength;
    const std::size_t nRects = rectBytes / sizeof(Rectangle);
    if (nRects > INT_MAX) return BadLength;
    const Rectangle* rects = req.Array<Rectangle>(12, nRects);
    if (!rects) return BadLength;
    int result =
        SetClipRects(pGC, req.Int16(8), req.Int16(10), static_cast<int>(nRects), rects, ordering);
    return Outcome(client, result);
}

int ProcFreeGC(Client* client) {
    const XID id = RequestView(client).Card32(4);
    if (!SecurityLookupAnyGC(id, client, SecurityDestroyAccess)) {
        client->errorValue = id;
        return BadGC;
    }
    FreeResource(id, RT_NONE);
    return client->exceptionStatus;
}
