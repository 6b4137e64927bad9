// Span fills on windows of the accelerated screen: solid spans through the
// driver's span routine or merged into rectangles for its fill pair, tiled
// and stippled spans fed back through the rectangle fill.
#include <climits>

#include "base/xptr.h"
#include "core/gc/gc.h"
#include "framebuffer/color/cfbfillpriv.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "render/migc.h"

namespace {

// Clipped spans as rectangles relative to the drawable, filled under a clip
// that removes nothing so they are not clipped twice.
void DoPatternedFillSpans(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth) {
    XPtr<Rectangle> rects = XPtrArray<Rectangle>(static_cast<unsigned long>(n));
    if (!rects) return;
    for (int i = 0; i < n; i++)
        rects.get()[i] =
            Rectangle{static_cast<INT16>(ppt[i].x - pDraw->x),
                      static_cast<INT16>(ppt[i].y - pDraw->y), static_cast<CARD16>(pwidth[i]), 1};
    const Box all{0, 0, RegionMaxCoord, RegionMaxCoord};
    Region whole;
    miRegionInit(&whole, &all, 1);
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    Region* saved = priv->pCompositeClip;
    priv->pCompositeClip = &whole;
    cvnPolyFillRect(pDraw, pGC, n, rects.get());
    priv->pCompositeClip = saved;
    miRegionUninit(&whole);
}

void Patterned(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted,
               bool smallToFallBack) {
    if (n < 1 || pGC->planemask == 0) return;
    if (smallToFallBack && n <= 12) {
        cvnGCInfoRec.FillSpansFallBack(pDraw, pGC, n, ppt, pwidth, fSorted);
        return;
    }
    cfb::ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    DoPatternedFillSpans(pDraw, pGC, spans.n, spans.points.get(), spans.widths.get());
}

} // namespace

void cvnFillSpans(Drawable*, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    if (pGC->planemask == 0) return;
    cfb::ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    cvnAccelInfoRec.FillSpansSolid(spans.n, spans.points.get(), spans.widths.get(), fSorted,
                                   static_cast<int>(pGC->fgPixel), pGC->alu);
}

void cvnFillSpansAsRects(Drawable*, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    if (pGC->planemask == 0) return;
    cfb::ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    const AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid(static_cast<int>(pGC->fgPixel), pGC->alu, pGC->planemask);
    const Point* pt = spans.points.get();
    const int* w = spans.widths.get();
    // Equal spans on consecutive lines make one rectangle.
    for (int start = 0; start < spans.n;) {
        int end = start + 1;
        while (end < spans.n && pt[end].y == pt[end - 1].y + 1 && pt[end].x == pt[start].x &&
               w[end] == w[start])
            end++;
        if (w[start] > 0)
            a.SubsequentFillRectSolid(pt[start].x, pt[start].y, w[start], end - start);
        start = end;
    }
    if (a.AccelFlags & ACCEL_SYNC_NEEDED) a.Sync();
}

void cvnFillSpansTiled(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    Patterned(pDraw, pGC, n, ppt, pwidth, fSorted, true);
}

void cvnFillSpansStippled(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    Patterned(pDraw, pGC, n, ppt, pwidth, fSorted, pDraw->depth == 8);
}
