// The drawing and text requests: each finds its drawable and GC, brings the
// GC up to date for the drawable and calls the GC's operation.  Lists are
// handed over where they lie in the request buffer.
#include "core/gc/drawrequests.h"

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/requestview.h"
#include "core/font/dixfonts.h"
#include "core/gc/gc.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "region/regionstr.h"

int DrawableAndGC(Client* client, XID drawID, XID gcID, Drawable** ppDraw, GC** ppGC) {
    Drawable* pDraw;
    GC* pGC;
    if (gcID && gcID == client->lastGCID && drawID == client->lastDrawableID) {
        pDraw = client->lastDrawable;
        pGC = client->lastGC;
    } else {
        pDraw = SecurityLookupAnyDrawable(drawID, client, SecurityWriteAccess);
        if (!pDraw) {
            client->errorValue = drawID;
            return BadDrawable;
        }
        pGC = SecurityLookupAnyGC(gcID, client, SecurityReadAccess);
        if (!pGC) {
            client->errorValue = gcID;
            return BadGC;
        }
        // An input-only window has depth 0 and fails here.
        if (pGC->depth != pDraw->depth || pGC->pScreen != pDraw->pScreen) return BadMatch;
        client->lastDrawable = pDraw;
        client->lastDrawableID = drawID;
        client->lastGC = pGC;
        client->lastGCID = gcID;
    }
    if (GCNeedsValidation(pGC, pDraw)) ValidateGC(pDraw, pGC);
    *ppDraw = pDraw;
    *ppGC = pGC;
    return Success;
}

namespace {

constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;
constexpr unsigned Complex = 2;
constexpr unsigned CoordModePrevious = 1;

// The drawable and GC named at bytes 4 and 8.
int RequestDrawableAndGC(Client* client, Drawable** ppDraw, GC** ppGC) {
    RequestView req(client);
    return DrawableAndGC(client, req.Card32(4), req.Card32(8), ppDraw, ppGC);
}

template <typename T> T* ListAt(Client* client, unsigned offset) {
    return reinterpret_cast<T*>(client->requestBuffer + offset);
}

// Bytes of the list behind a fixed part of `fixed` units.
unsigned long ListBytes(const Client* client, unsigned fixed) {
    return (static_cast<unsigned long>(client->reqLen) - fixed) * 4;
}

int CheckMode(Client* client, CARD8 mode) {
    if (mode > CoordModePrevious) {
        client->errorValue = mode;
        return BadValue;
    }
    return Success;
}

// Mode in the data byte; drawable, GC, points.  Lines need two points.
template <auto Op, int MinPoints> int PolyPoints(Client* client) {
    const CARD8 mode = RequestView(client).Card8(1);
    if (int r = CheckMode(client, mode); r != Success) return r;
    Drawable* pDraw;
    GC* pGC;
    if (int r = RequestDrawableAndGC(client, &pDraw, &pGC); r != Success) return r;
    const int n = static_cast<int>(client->reqLen - 3);
    if (n >= MinPoints) (pGC->ops->*Op)(pDraw, pGC, mode, n, ListAt<Point>(client, 12));
    return client->exceptionStatus;
}

// Drawable, GC and a list of records of type T.
template <typename T, auto Op> int PolyList(Client* client) {
    Drawable* pDraw;
    GC* pGC;
    if (int r = RequestDrawableAndGC(client, &pDraw, &pGC); r != Success) return r;
    const unsigned long bytes = ListBytes(client, 3);
    if (bytes % sizeof(T)) return BadLength;
    const int n = static_cast<int>(bytes / sizeof(T));
    if (n > 0) (pGC->ops->*Op)(pDraw, pGC, n, ListAt<T>(client, 12));
    return client->exceptionStatus;
}

static_assert(sizeof(Point) == 4 && sizeof(Segment) == 8 && sizeof(Rectangle) == 8 &&
              sizeof(Arc) == 12);

// The source of an area or plane copy, once the destination was found.
int CopySource(Client* client, XID srcID, XID dstID, Drawable* pDst, Drawable** ppSrc) {
    Drawable* pSrc =
        srcID == dstID ? pDst : SecurityLookupAnyDrawable(srcID, client, SecurityReadAccess);
    if (!pSrc) {
        client->errorValue = srcID;
        return BadDrawable;
    }
    if (pSrc->type == UndrawableWindow) return BadMatch;
    *ppSrc = pSrc;
    return Success;
}

// Where the copy could not read its source, the client hears of it when
// the GC asks for exposures.
void CopyExposures(Client* client, Drawable* pDst, GC* pGC, Region* exposed, XID dstID, int major) {
    if (pGC->graphicsExposures) pDst->pScreen->SendGraphicsExpose(client, exposed, dstID, major, 0);
    if (exposed) miRegionDestroy(exposed);
}

bool OneBit(unsigned long v) {
    return v && !(v & (v - 1));
}

} // namespace

// source, destination, GC, source x, y, destination x, y, width, height.
int ProcCopyArea(Client* client) {
    RequestView req(client);
    const XID srcID = req.Card32(4), dstID = req.Card32(8);
    Drawable* pDst;
    Drawable* pSrc;
    GC* pGC;
    if (int r = DrawableAndGC(client, dstID, req.Card32(12), &pDst, &pGC); r != Success) return r;
    if (int r = CopySource(client, srcID, dstID, pDst, &pSrc); r != Success) return r;
    if (pSrc->pScreen != pDst->pScreen || pSrc->depth != pDst->depth) {
        client->errorValue = dstID;
        return BadMatch;
    }
    Region* exposed =
        pGC->ops->CopyArea(pSrc, pDst, pGC, req.Int16(16), req.Int16(18), req.Card16(24),
                           req.Card16(26), req.Int16(20), req.Int16(22));
    CopyExposures(client, pDst, pGC, exposed, dstID, X_CopyArea);
    return client->exceptionStatus;
}

// As CopyArea, and the bit plane of the source to copy.
int ProcCopyPlane(Client* client) {
    RequestView req(client);
    const XID srcID = req.Card32(4), dstID = req.Card32(8);
    Drawable* pDst;
    Drawable* pSrc;
    GC* pGC;
    if (int r = DrawableAndGC(client, dstID, req.Card32(12), &pDst, &pGC); r != Success) return r;
    if (int r = CopySource(client, srcID, dstID, pDst, &pSrc); r != Success) return r;
    if (pSrc->pScreen != pDst->pScreen) {
        client->errorValue = dstID;
        return BadMatch;
    }
    const CARD32 plane = req.Card32(28);
    if (!OneBit(plane) || plane > (1ul << (pSrc->depth - 1))) {
        client->errorValue = plane;
        return BadValue;
    }
    Region* exposed =
        pGC->ops->CopyPlane(pSrc, pDst, pGC, req.Int16(16), req.Int16(18), req.Card16(24),
                            req.Card16(26), req.Int16(20), req.Int16(22), plane);
    CopyExposures(client, pDst, pGC, exposed, dstID, X_CopyPlane);
    return client->exceptionStatus;
}

int ProcPolyPoint(Client* client) {
    return PolyPoints<&GCOps::PolyPoint, 1>(client);
}
int ProcPolyLine(Client* client) {
    return PolyPoints<&GCOps::Polylines, 2>(client);
}
int ProcPolySegment(Client* client) {
    return PolyList<Segment, &GCOps::PolySegment>(client);
}
int ProcPolyRectangle(Client* client) {
    return PolyList<Rectangle, &GCOps::PolyRectangle>(client);
}
int ProcPolyArc(Client* client) {
    return PolyList<Arc, &GCOps::PolyArc>(client);
}
int ProcPolyFillRectangle(Client* client) {
    return PolyList<Rectangle, &GCOps::PolyFillRect>(client);
}
int ProcPolyFillArc(Client* client) {
    return PolyList<Arc, &GCOps::PolyFillArc>(client);
}

// drawable, GC, shape, coordinate mode, pad, points.
int ProcFillPoly(Client* client) {
    RequestView req(client);
    const CARD8 shape = req.Card8(12), mode = req.Card8(13);
    if (shape > Complex) {
        client->errorValue = shape;
        return BadValue;
    }
    if (int r = CheckMode(client, mode); r != Success) return r;
    Drawable* pDraw;
    GC* pGC;
    if (int r = RequestDrawableAndGC(client, &pDraw, &pGC); r != Success) return r;
    const int n = static_cast<int>(client->reqLen - 4);
    if (n > 0) pGC->ops->FillPolygon(pDraw, pGC, shape, mode, n, ListAt<Point>(client, 16));
    return client->exceptionStatus;
}

std::uint64_t PutImageBytes(unsigned format, unsigned depth, unsigned width, unsigned height,
                            unsigned leftPad) {
    std::uint64_t line;
    if (format == ZPixmap)
        line = static_cast<std::uint64_t>(
            PixmapBytePad(static_cast<int>(width), static_cast<int>(depth)));
    else
        line = (static_cast<std::uint64_t>(leftPad) + width + 31) / 32 * 4 *
               (format == XYPixmap ? depth : 1);
    return line * height;
}

// format in the data byte; drawable, GC, width, height, x, y, left pad,
// depth, pad, data.
int ProcPutImage(Client* client) {
    Drawable* pDraw;
    GC* pGC;
    if (int r = RequestDrawableAndGC(client, &pDraw, &pGC); r != Success) return r;
    RequestView req(client);
    const unsigned format = req.Card8(1);
    const unsigned leftPad = req.Card8(20), depth = req.Card8(21);
    const auto pad = static_cast<unsigned>(screenInfo.bitmapScanlinePad);
    switch (format) {
    case XYBitmap:
        if (depth != 1 || leftPad >= pad) return BadMatch;
        break;
    case XYPixmap:
        if (depth != pDraw->depth || leftPad >= pad) return BadMatch;
        break;
    case ZPixmap:
        if (depth != pDraw->depth || leftPad != 0) return BadMatch;
        break;
    default:
        client->errorValue = format;
        return BadValue;
    }
    const unsigned width = req.Card16(12), height = req.Card16(14);
    // Worked out in 64 bits before anything is read: a short request with
    // huge dimensions must not pass.
    const std::uint64_t needed = 6 + (PutImageBytes(format, depth, width, height, leftPad) + 3) / 4;
    if (needed != client->reqLen) return BadLength;
    pGC->ops->PutImage(pDraw, pGC, static_cast<int>(depth), req.Int16(16), req.Int16(18),
                       static_cast<int>(width), static_cast<int>(height), static_cast<int>(leftPad),
                       static_cast<int>(format),
                       reinterpret_cast<char*>(ListAt<CARD8>(client, 24)));
    return client->exceptionStatus;
}

// drawable, GC, x, y, text items.
int ProcPolyText(Client* client) {
    Drawable* pDraw;
    GC* pGC;
    if (int r = RequestDrawableAndGC(client, &pDraw, &pGC); r != Success) return r;
    RequestView req(client);
    const CARD8* start = client->requestBuffer;
    const int result = PolyText(client, pDraw, pGC, start + 16, start + req.Size(), req.Int16(12),
                                req.Int16(14), start[0], req.Card32(4));
    return result != Success ? result : client->exceptionStatus;
}

// string length in the data byte; drawable, GC, x, y, characters of one
// byte (ImageText8) or two (ImageText16).
int ProcImageText(Client* client) {
    RequestView req(client);
    const unsigned nChars = req.Card8(1);
    Drawable* pDraw;
    GC* pGC;
    if (int r = RequestDrawableAndGC(client, &pDraw, &pGC); r != Success) return r;
    const int result =
        ImageText(client, pDraw, pGC, static_cast<int>(nChars), client->requestBuffer + 16,
                  req.Int16(12), req.Int16(14), client->requestBuffer[0], req.Card32(4));
    return result != Success ? result : client->exceptionStatus;
}
