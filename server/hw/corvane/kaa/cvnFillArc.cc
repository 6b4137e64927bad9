// Solid filled arcs on windows of the accelerated screen: the rows of the
// machine-independent ellipse and slice walks, each drawn as a one-row
// rectangle with the driver's fill pair.  Arcs the integer walk cannot
// step, or whose box is not wholly inside the clip, take the software
// routine.
#include <climits>

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "render/mifillarc.h"

namespace {

// Arcs up to this size step in 32-bit integers without overflow.
constexpr int IntegerLimit = 800;

// Rows go straight to the engine: the arc's box is inside the clip, so no
// row needs cutting.
struct RectRows {
    const AccelInfoRec& a;
    void Add(long x1, long x2, long y) const {
        if (x2 < x1) return;
        a.SubsequentFillRectSolid(static_cast<int>(x1), static_cast<int>(y),
                                  static_cast<int>(x2 - x1 + 1), 1);
    }
};

// The arc's centre, moved to the screen when the GC asks for it.
void Origin(Drawable* pDraw, GC* pGC, const FillArcInfo& info, long* cx, long* cy) {
    *cx = info.cx;
    *cy = info.cy;
    if (pGC->miTranslate) {
        *cx += pDraw->x;
        *cy += pDraw->y;
    }
}

void Setup(GC* pGC) {
    cvnAccelInfoRec.SetupForFillRectSolid(static_cast<int>(pGC->fgPixel), pGC->alu, pGC->planemask);
}

void Finish() {
    if (cvnAccelInfoRec.AccelFlags & ACCEL_SYNC_NEEDED) cvnAccelInfoRec.Sync();
}

void cvnFillEllipseSolid(Drawable* pDraw, GC* pGC, const Arc* arc) {
    Setup(pGC);
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    long cx, cy;
    Origin(pDraw, pGC, info, &cx, &cy);
    RectRows out{cvnAccelInfoRec};
    miFillEllipseWalk(info, cx, cy, out);
    Finish();
}

void cvnFillArcSliceSolid(Drawable* pDraw, GC* pGC, const Arc* arc) {
    Setup(pGC);
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    ArcSliceInfo slice;
    miFillArcSliceSetup(arc, &slice, pGC);
    long cx, cy;
    Origin(pDraw, pGC, info, &cx, &cy);
    if (pGC->miTranslate) {
        slice.edge1.x += pDraw->x;
        slice.edge2.x += pDraw->x;
    }
    RectRows out{cvnAccelInfoRec};
    miFillArcSliceWalk(info, slice, cx, cy, out);
    Finish();
}

// The arc's box with the drawable origin added, computed in 32 bits: it is
// only handed on as a Box when every corner fits one.
bool BoxInsideClip(Drawable* pDraw, GC* pGC, const Arc& arc) {
    const long x1 = static_cast<long>(pDraw->x) + arc.x;
    const long y1 = static_cast<long>(pDraw->y) + arc.y;
    const long x2 = x1 + arc.width + 1;
    const long y2 = y1 + arc.height + 1;
    if (x2 > RegionMaxCoord || y2 > RegionMaxCoord || x1 < SHRT_MIN || y1 < SHRT_MIN) return false;
    Box box{static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
            static_cast<INT16>(y2)};
    return miRectIn(cfbGetGCPrivate(pGC)->pCompositeClip, &box) == RectInside;
}

} // namespace

void cvnPolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
            (arc->width == 1 && (arc->height & 1)))
            continue;
        const bool candidate = arc->width == arc->height ||
                               (arc->width <= IntegerLimit && arc->height <= IntegerLimit);
        if (!candidate || !BoxInsideClip(pDraw, pGC, *arc)) {
            miPolyFillArc(pDraw, pGC, 1, arc);
            continue;
        }
        if (arc->angle2 >= FULLCIRCLE || arc->angle2 <= -FULLCIRCLE)
            cvnFillEllipseSolid(pDraw, pGC, arc);
        else
            cvnFillArcSliceSolid(pDraw, pGC, arc);
    }
}
