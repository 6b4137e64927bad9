// Thin solid lines: Bresenham stepping with the screen's octant bias,
// clipped to the drawable's area (the GC's clip is FillSpans' business),
// gathered as one span per row and segment.
#include "base/xptr.h"
#include "render/miline.h"
#include "render/miscreen.h"

namespace {

constexpr int CoordModePrevious = 1;
// A segment is at most 2 x 65535 long in each axis, so a point this far
// out puts the whole segment outside any drawable.
constexpr long FarAway = 1L << 20;

struct SpanList {
    Drawable* pDraw;
    GC* pGC;
    Point* pts;
    int* widths;
    int size;
    int n = 0;
    bool newSpan = true;

    void Flush() {
        if (n > 0) pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, FALSE);
        n = 0;
        newSpan = true;
    }
    // Pixels on the row of the last span widen it.
    void Pixel(long x, long y) {
        if (!newSpan && pts[n - 1].y == y) {
            if (x < pts[n - 1].x) pts[n - 1].x = static_cast<INT16>(x);
            widths[n - 1]++;
            return;
        }
        if (n == size) Flush();
        pts[n] = {static_cast<INT16>(x), static_cast<INT16>(y)};
        widths[n] = 1;
        n++;
        newSpan = false;
    }
};

} // namespace

void miZeroLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    if (npt < 2) return;
    unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    long xleft = 0, ytop = 0;
    if (pGC->miTranslate) {
        xleft = pDraw->x;
        ytop = pDraw->y;
    }
    long xright = xleft + pDraw->width - 1, ybottom = ytop + pDraw->height - 1;
    if (xright > 32767) xright = 32767;
    if (ybottom > 32767) ybottom = 32767;
    if (xright < xleft || ybottom < ytop) return;
    int size =
        static_cast<int>((xright - xleft > ybottom - ytop ? xright - xleft : ybottom - ytop) + 2);
    XPtr<Point> pts = XPtrArray<Point>(static_cast<unsigned long>(size));
    XPtr<int> widths = XPtrArray<int>(static_cast<unsigned long>(size));
    if (!pts || !widths) return;
    SpanList spans{pDraw, pGC, pts.get(), widths.get(), size};

    long xstart = pptInit[0].x + xleft, ystart = pptInit[0].y + ytop;
    long x2 = xstart, y2 = ystart;
    int oc2 = miOutcode(x2, y2, xleft, ytop, xright, ybottom);
    long x = x2, y = y2;
    int pt2Clipped = 0;
    for (int i = 1; i < npt; i++) {
        spans.Flush();
        long x1 = x2, y1 = y2;
        int oc1 = oc2;
        if (mode == CoordModePrevious) {
            x2 = x1 + pptInit[i].x;
            y2 = y1 + pptInit[i].y;
        } else {
            x2 = pptInit[i].x + xleft;
            y2 = pptInit[i].y + ytop;
        }
        oc2 = miOutcode(x2, y2, xleft, ytop, xright, ybottom);
        pt2Clipped = 0;
        if (x1 > FarAway || x1 < -FarAway || y1 > FarAway || y1 < -FarAway || x2 > FarAway ||
            x2 < -FarAway || y2 > FarAway || y2 < -FarAway) {
            // Wandered out of reach: nothing of this segment shows.
            pt2Clipped = oc2 ? oc2 : OUT_LEFT;
            continue;
        }
        long adx = x2 - x1, ady = y2 - y1;
        int signdx = 1, signdy = 1, octant = 0;
        if (adx < 0) {
            adx = -adx;
            signdx = -1;
            octant |= XDECREASING;
        }
        if (ady < 0) {
            ady = -ady;
            signdy = -1;
            octant |= YDECREASING;
        }
        bool xmajor = adx > ady;
        if (!xmajor) octant |= YMAJOR;
        long b = (bias >> octant) & 1;
        long e1, e2, e, length;
        if (xmajor) {
            e1 = 2 * ady;
            e2 = 2 * ady - 2 * adx;
            e = 2 * ady - adx - b;
            length = adx;
        } else {
            e1 = 2 * adx;
            e2 = 2 * adx - 2 * ady;
            e = 2 * adx - ady - b;
            length = ady;
        }
        x = x1;
        y = y1;
        if (oc1 | oc2) {
            int nx1 = static_cast<int>(x1), ny1 = static_cast<int>(y1);
            int nx2 = static_cast<int>(x2), ny2 = static_cast<int>(y2);
            int pt1Clipped;
            if (miZeroClipLine(static_cast<int>(xleft), static_cast<int>(ytop),
                               static_cast<int>(xright), static_cast<int>(ybottom), &nx1, &ny1,
                               &nx2, &ny2, static_cast<unsigned>(adx), static_cast<unsigned>(ady),
                               &pt1Clipped, &pt2Clipped, octant, bias, oc1, oc2) == -1)
                continue;
            length = xmajor ? nx2 - nx1 : ny2 - ny1;
            if (length < 0) length = -length;
            if (pt2Clipped) length++;
            if (pt1Clipped) {
                long cx = nx1 - x1, cy = ny1 - y1;
                if (cx < 0) cx = -cx;
                if (cy < 0) cy = -cy;
                if (xmajor)
                    e += cy * e2 + (cx - cy) * e1;
                else
                    e += cx * e2 + (cy - cx) * e1;
            }
            x = nx1;
            y = ny1;
        }
        for (; length > 0; length--) {
            spans.Pixel(x, y);
            if (e >= 0) {
                if (xmajor)
                    y += signdy;
                else
                    x += signdx;
                e += e2;
            } else {
                e += e1;
            }
            if (xmajor)
                x += signdx;
            else
                y += signdy;
        }
    }
    // The end of the line, unless it was clipped, the cap leaves it out or
    // it closes the line onto its first pixel.
    if (!pt2Clipped && pGC->capStyle != CapNotLast && (x2 != xstart || y2 != ystart || npt == 2))
        spans.Pixel(x, y);
    spans.Flush();
}

void miZeroDashLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    // The dashed-line code draws width 0 as width 1.
    pGC->lineWidth = 1;
    miWideDash(pDraw, pGC, mode, npt, pptInit);
    pGC->lineWidth = 0;
}
