// Rectangle fills on windows of the accelerated screen: the request clipped
// to the GC's composite clip, the boxes handed in bounded batches to a
// routine chosen by fill style.
#include <algorithm>

#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "os/os.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"
#include "render/migc.h"

cvnBoxStore cvnLastBoxStore = cvnBoxStore::None;

namespace {

bool EqualRGBBytes(CARD32 c) {
    return (c & 0xff) == ((c >> 8) & 0xff) && (c & 0xff) == ((c >> 16) & 0xff);
}

bool FullPlanes(const GC* pGC) {
    const unsigned full = cvnAccelInfoRec.FullPlanemask;
    return (pGC->planemask & full) == full;
}

// Whether the driver's stipple expansion takes this GC under its flags.
bool ExpandAllows(const GC* pGC, unsigned flags, bool opaque) {
    if ((flags & (RESTRICT_COPY_ROP | RESTRICT_TRANSPARENT_COPY_ROP)) && pGC->alu != GXcopy)
        return false;
    if ((flags & RESTRICT_EQUAL_RGB_BYTES) &&
        (!EqualRGBBytes(pGC->fgPixel) || (opaque && !EqualRGBBytes(pGC->bgPixel))))
        return false;
    if ((flags & RESTRICT_FULL_PLANEMASK) && !FullPlanes(pGC)) return false;
    return true;
}

// One box no larger than the pattern: filling it from the cache gains
// nothing.
bool Fits(int n, const Box* pBox, const Pixmap* pat) {
    return n == 1 && pat && pBox->x2 - pBox->x1 <= pat->drawable.width &&
           pBox->y2 - pBox->y1 <= pat->drawable.height;
}

// The box list of one request: a fixed buffer for the usual sizes, the heap
// beyond it.
class BoxList {
  public:
    // False when the size overflows or memory runs out.
    // Room for n boxes, at most one batch; the fixed buffer when the heap
    // has none to give.
    void Reserve(long long n) {
        boxes_ = fixed_;
        cap_ = cvnFixedBoxes;
        cvnLastBoxStore = cvnBoxStore::Fixed;
        if (n <= cvnFixedBoxes) return;
        const int want = static_cast<int>(std::min<long long>(n, RegionFillBatchBoxes));
        heap_ = XPtrArray<Box>(static_cast<unsigned long>(want));
        if (!heap_) return;
        boxes_ = heap_.get();
        cap_ = want;
        cvnLastBoxStore = cvnBoxStore::Heap;
    }
    Box* get() { return boxes_; }
    int Capacity() const { return cap_; }

  private:
    Box fixed_[cvnFixedBoxes];
    XPtr<Box> heap_;
    Box* boxes_ = nullptr;
    int cap_ = 0;
};

cvnBoxProc Choose(Drawable* pDraw, GC* pGC, int n, const Box* pBox) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const GCInfoRec& g = cvnGCInfoRec;
    switch (pGC->fillStyle) {
    case FillSolid:
        return a.FillRectSolid;
    case FillTiled: {
        Pixmap* tile = pGC->tileIsPixel ? nullptr : pGC->tile.pixmap;
        if ((a.AccelFlags & ACCEL_PIXMAP_CACHE) && tile && !Fits(n, pBox, tile) &&
            cvnCacheTile(tile))
            return cvnFillRectTileCached;
        return a.FillRectTiled ? a.FillRectTiled : a.FillRectTiledFallBack;
    }
    default: {
        const bool opaque = pGC->fillStyle == FillOpaqueStippled;
        if ((a.AccelFlags & (ACCEL_PIXMAP_CACHE | ACCEL_NO_STIPPLE_CACHE)) == ACCEL_PIXMAP_CACHE &&
            !Fits(n, pBox, pGC->stipple) && cvnCacheStipple(pDraw, pGC))
            return cvnFillRectTileCached;
        cvnBoxProc expand = opaque ? a.FillRectOpaqueStippled : a.FillRectStippled;
        const unsigned flags = opaque ? g.OpaqueStippledExpandFlags : g.StippledExpandFlags;
        if (expand && ExpandAllows(pGC, flags, opaque)) return expand;
        cvnBoxProc fallback =
            opaque ? a.FillRectOpaqueStippledFallBack : a.FillRectStippledFallBack;
        if (!fallback) {
            ErrorF("No stipple function\n");
            return nullptr;
        }
        UsingStippleFallBack = true;
        return fallback;
    }
    }
}

} // namespace

void cvnPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit) {
    if (nrectFill < 1) return;
    cvnLastBoxStore = cvnBoxStore::None;
    if (pGC->fillStyle == FillSolid &&
        (cvnGCInfoRec.PolyFillRectSolidFlags & RESTRICT_EQUAL_RGB_BYTES) &&
        !EqualRGBBytes(pGC->fgPixel)) {
        cvnGCInfoRec.PolyFillRectFallBack(pDraw, pGC, nrectFill, prectInit);
        return;
    }
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    if (RegionNil(clip)) return;
    BoxList list;
    list.Reserve(static_cast<long long>(nrectFill) * RegionNumRects(clip));
    // Each batch chooses its routine as a whole request would: the choice
    // changes how the pixels are drawn, never which.
    auto draw = [&](Box* boxes, int n) {
        cvnBoxProc fill = Choose(pDraw, pGC, n, boxes);
        if (fill) fill(pDraw, pGC, n, boxes);
        UsingStippleFallBack = false;
    };
    // Edges in 32 bits: a rectangle moved by the origin and widened by its
    // size may leave the 16-bit range before it is clipped.
    const int xorg = pDraw->x, yorg = pDraw->y;
    int n = 0;
    for (int i = 0; i < nrectFill; i++) {
        const Rectangle& r = prectInit[i];
        const int x1 = r.x + xorg, y1 = r.y + yorg;
        n = RegionClipRectInto(clip, x1, y1, x1 + r.width, y1 + r.height, list.get(),
                               list.Capacity(), n, draw);
    }
    if (n) draw(list.get(), n);
}

void cvnSimpleFillRectSolid(Drawable*, GC* pGC, int nBox, Box* pBox) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid(static_cast<int>(pGC->fgPixel), pGC->alu, pGC->planemask);
    for (int i = 0; i < nBox; i++) {
        const int w = pBox[i].x2 - pBox[i].x1, h = pBox[i].y2 - pBox[i].y1;
        if (w > 0 && h > 0) a.SubsequentFillRectSolid(pBox[i].x1, pBox[i].y1, w, h);
    }
    if (a.AccelFlags & ACCEL_SYNC_NEEDED) a.Sync();
}
