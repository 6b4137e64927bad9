// PutImage through the GC's copies, GetImage by one box copy, and the
// backing-store copies between the screen pixmap and a backing pixmap.
#include "framebuffer/mono/mfbimage.h"

#include <cstring>

#include "base/xptr.h"
#include "core/window/window.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionstr.h"

using namespace mfb;

namespace {

// Image transfers are turned into pixel copies by wrapping the caller's buffer in a scratch pixmap
// header, so no pixels pass through an intermediate buffer. Storing an image goes through the GC's
// own copy ops and so obeys its clip and raster op, while reading one calls the blitter directly
// with a single box. The backing-store pair shares one helper and differs only in source,
// destination and the sign of the offset.
constexpr int XYBitmap = 0;

// Copies each box of the region from its point moved by (dx, dy).
void CopyBoxes(Drawable* pSrc, Drawable* pDst, Region* prgn, int dx, int dy) {
    // The region is in destination coordinates, and the blitter wants one source point for each of
    // its boxes, in the same order.
    const int nbox = RegionNil(prgn) ? 0 : RegionNumRects(prgn);
    if (nbox <= 0) return;
    XPtr<Point> pts(XallocArray<Point>(static_cast<unsigned long>(nbox)));
    if (!pts) return;
    const Box* b = RegionRects(prgn);
    for (int i = 0; i < nbox; i++)
        pts[static_cast<size_t>(i)] =
            Point{static_cast<INT16>(b[i].x1 + dx), static_cast<INT16>(b[i].y1 + dy)};
    mfbDoBitblt(pSrc, pDst, GXcopy, prgn, pts.get());
}

} // namespace

void mfbPutImage(Drawable* pDraw, GC* pGC, int, int x, int y, int w, int h, int leftPad, int format,
                 char* pImage) {
    // A depth-1 drawable has only plane 0, so with that bit masked off nothing can change.
    if (!(pGC->planemask & 1) || w <= 0 || h <= 0) return;
    // The pad pixels count towards the row length, since they are present in the data. The sum is
    // taken in 64 bits before it is range checked.
    const long long rowPixels = static_cast<long long>(w) + leftPad;
    if (rowPixels > 32767 || leftPad < 0) return;
    // Rows are padded to 32 bits: 33 pixels take two words, so devKind is 8.
    const int devKind = static_cast<int>((rowPixels + 31) / 32 * 4);
    Pixmap* pScratch = GetScratchPixmapHeader(pDraw->pScreen, static_cast<int>(rowPixels), h, 1, 1,
                                              devKind, pImage);
    if (!pScratch) return;
    FbGCPrivate* priv = GCPriv(pGC);
    // Switched off around the copy and back on after it, because a scratch source has no hidden
    // parts to report as exposed.
    priv->fExpose = 0;
    if (format == XYBitmap)
        pGC->ops->CopyPlane(&pScratch->drawable, pDraw, pGC, leftPad, 0, w, h, x, y, 1);
    else
        pGC->ops->CopyArea(&pScratch->drawable, pDraw, pGC, leftPad, 0, w, h, x, y);
    priv->fExpose = 1;
    FreeScratchPixmapHeader(pScratch);
}

void mfbGetImage(Drawable* pDrawable, int sx, int sy, int w, int h, unsigned,
                 unsigned long planeMask, char* pdstLine) {
    if (w <= 0 || h <= 0) return;
    const int devKind = (w + 31) / 32 * 4;
    // An unselected plane reads as zeros, so the whole buffer is filled, row padding included.
    if (!(planeMask & 1)) {
        std::memset(pdstLine, 0, static_cast<size_t>(devKind) * static_cast<size_t>(h));
        return;
    }
    Pixmap* pScratch = GetScratchPixmapHeader(pDrawable->pScreen, w, h, 1, 1, devKind, pdstLine);
    if (!pScratch) return;
    const Box box = {0, 0, static_cast<INT16>(w), static_cast<INT16>(h)};
    Region rgn;
    miRegionInit(&rgn, &box, 1);
    // The source point is in the pixmap's coordinates, hence the drawable's origin is added.
    Point pt = {static_cast<INT16>(sx + pDrawable->x), static_cast<INT16>(sy + pDrawable->y)};
    mfbDoBitblt(pDrawable, &pScratch->drawable, GXcopy, &rgn, &pt);
    miRegionUninit(&rgn);
    FreeScratchPixmapHeader(pScratch);
}

void mfbSaveAreas(Pixmap* pPixmap, Region* prgnSave, int xorg, int yorg, Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    auto* pScreenPix = static_cast<Pixmap*>(pScreen->devPrivate);
    CopyBoxes(&pScreenPix->drawable, &pPixmap->drawable, prgnSave, xorg, yorg);
}

void mfbRestoreAreas(Pixmap* pPixmap, Region* prgnRestore, int xorg, int yorg, Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    auto* pScreenPix = static_cast<Pixmap*>(pScreen->devPrivate);
    CopyBoxes(&pPixmap->drawable, &pScreenPix->drawable, prgnRestore, -xorg, -yorg);
}
