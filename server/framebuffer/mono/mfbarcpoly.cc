// Arc and polygon entry points.  Until the single-box fast paths are in,
// every figure goes whole to the generic routine of the same slot, as the
// fast paths do with each case they do not take.
#include "framebuffer/mono/mfbarcpoly.h"

#include "framebuffer/mono/mfbpriv.h"
#include "render/midraw.h"

using namespace mfb;

void mfbZeroPolyArcSS(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (!(pGC->planemask & 1)) return;
    miZeroPolyArc(pDraw, pGC, narcs, parcs);
}

void mfbPolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (GCPriv(pGC)->rop == GXnoop || !(pGC->planemask & 1)) return;
    miPolyFillArc(pDraw, pGC, narcs, parcs);
}

void mfbFillPolyWhite(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (!(pGC->planemask & 1)) return;
    miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
}
void mfbFillPolyBlack(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (!(pGC->planemask & 1)) return;
    miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
}
void mfbFillPolyInvert(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (!(pGC->planemask & 1)) return;
    miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
}
