// Rectangle outlines and fills and segments: outlines become filled
// rectangles or closed polylines, fills one span per row.
#include "base/xptr.h"
#include "render/miline.h"
#include "render/mipoly.h"
#include "render/mipolyspans.h"

using mipoly::PutSpan;

namespace {

constexpr int CoordModeOrigin = 0;

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast to 16 bits would land at
// -25536 on the far side of the drawable.
INT16 ClampCoord(long v) {
    return static_cast<INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
CARD16 ClampSize(long v) {
    return static_cast<CARD16>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}
Rectangle Rect(long x, long y, long w, long h) {
    return {ClampCoord(x), ClampCoord(y), ClampSize(w), ClampSize(h)};
}

} // namespace

void miPolyRectangle(Drawable* pDraw, GC* pGC, int nrects, Rectangle* pRects) {
    if (nrects <= 0) return;
    // A solid, mitred outline has square corners, so plain boxes cover it exactly. Every other
    // style, and line width 0, takes the polyline loop at the end.
    if (pGC->lineStyle == LineSolid && pGC->joinStyle == JoinMiter && pGC->lineWidth != 0) {
        // No rectangle adds more than four boxes; n counts those really used.
        XPtr<Rectangle> fills = XPtrArray<Rectangle>(4ul * static_cast<unsigned long>(nrects));
        if (!fills) return;
        // An odd width puts the extra pixel on the right and below: 5 splits into o1 = 2 and o3 =
        // 3.
        long lw = pGC->lineWidth, o1 = lw / 2, o3 = lw - o1;
        int n = 0;
        for (int i = 0; i < nrects; i++) {
            long x = pRects[i].x, y = pRects[i].y;
            long width = pRects[i].width, height = pRects[i].height;
            if (width == 0 && height == 0) {
                Point pt[2] = {{pRects[i].x, pRects[i].y}, {pRects[i].x, pRects[i].y}};
                pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 2, pt);
            } else if (height < lw || width < lw) {
                // Too narrow for four sides that do not overlap: one box.
                long rx = height == 0 ? x : x - o1, rw = height == 0 ? width : width + lw;
                // A flat rectangle is thickened only across its line: 30 by 0 at (10, 20) with
                // line width 4 gives the box (10, 18), 30 by 4.
                long ry = width == 0 ? y : y - o1, rh = width == 0 ? height : height + lw;
                fills[n++] = Rect(rx, ry, rw, rh);
            } else {
                // The sides fit between top and bottom, so no pixel is painted twice, which
                // matters for functions such as xor. With line width 4, a 30 by 10 rectangle at
                // (10, 20) fills rows 18-21, 22-27 and 28-31.
                fills[n++] = Rect(x - o1, y - o1, width + lw, lw);
                fills[n++] = Rect(x - o1, y + o3, lw, height - lw);
                fills[n++] = Rect(x + width - o1, y + o3, lw, height - lw);
                fills[n++] = Rect(x - o1, y + height - o1, width + lw, lw);
            }
        }
        if (n) pGC->ops->PolyFillRect(pDraw, pGC, n, fills.get());
        return;
    }
    for (int i = 0; i < nrects; i++) {
        INT16 x = pRects[i].x, y = pRects[i].y;
        INT16 x2 = ClampCoord(static_cast<long>(x) + pRects[i].width);
        INT16 y2 = ClampCoord(static_cast<long>(y) + pRects[i].height);
        // The first point is repeated at the end, so the path closes and its last corner is joined
        // like the others.
        Point pts[5] = {{x, y}, {x2, y}, {x2, y2}, {x, y2}, {x, y}};
        pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 5, pts);
    }
}

void miPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit) {
    if (nrectFill <= 0) return;
    long xorg = pGC->miTranslate ? pDraw->x : 0, yorg = pGC->miTranslate ? pDraw->y : 0;
    unsigned long maxheight = 0;
    for (int i = 0; i < nrectFill; i++)
        if (prectInit[i].height > maxheight) maxheight = prectInit[i].height;
    // Sized for the tallest rectangle and reused for each one; the minimum of 1 keeps the request
    // from being zero when every height is 0.
    XPtr<Point> pts = XPtrArray<Point>(maxheight ? maxheight : 1);
    XPtr<int> widths = XPtrArray<int>(maxheight ? maxheight : 1);
    if (!pts || !widths) return;
    for (int i = 0; i < nrectFill; i++) {
        // Moved by the origin in 32 bits; rows no span can hold are left out.
        long x = prectInit[i].x + xorg, y = prectInit[i].y + yorg;
        // n moves on only when PutSpan stores a row, so skipped rows leave no gaps: y = 32766 with
        // height 4 yields two spans.
        int n = 0;
        for (long row = y; row < y + prectInit[i].height; row++)
            if (PutSpan(&pts[n], &widths[n], x, x + prectInit[i].width, row)) n++;
        pGC->ops->FillSpans(pDraw, pGC, n, pts.get(), widths.get(), TRUE);
    }
}

void miPolySegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSegs) {
    const miDashRequest request;
    for (int i = 0; i < nseg; i++) {
        // Each segment is a polyline of its own, so consecutive segments are never joined, even
        // where their ends meet.
        Point pts[2] = {{pSegs[i].x1, pSegs[i].y1}, {pSegs[i].x2, pSegs[i].y2}};
        pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 2, pts);
    }
}
