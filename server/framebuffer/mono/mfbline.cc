// Zero-width line drivers.  Until the per-box fast paths are in, every
// line goes whole to the generic routine of the same slot, which the fast
// paths hand every case they do not take.
#include "framebuffer/mono/mfbline.h"

#include "core/gc/gc.h"
#include "render/midraw.h"

void mfbLineSS(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit) {
    if (!(pGC->planemask & 1)) return;
    miZeroLine(pDrawable, pGC, mode, npt, pptInit);
}
void mfbLineSD(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit) {
    if (!(pGC->planemask & 1)) return;
    miWideDash(pDrawable, pGC, mode, npt, pptInit);
}
void mfbSegmentSS(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSeg) {
    if (!(pGC->planemask & 1)) return;
    miPolySegment(pDrawable, pGC, nseg, pSeg);
}
void mfbSegmentSD(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSeg) {
    if (!(pGC->planemask & 1)) return;
    miPolySegment(pDrawable, pGC, nseg, pSeg);
}
