// The screens' shared-memory operations: images put from a segment through
// a pixmap laid over it or copied into a scratch pixmap, and pixmaps whose
// pixels are the segment's.
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "extensions/shm.h"
#include "region/regionstr.h"

namespace {

constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;

// A put reads its pixmap source whole, so no exposures come back; a region
// would only be freed.
void Discard(Region* exposed) {
    if (exposed) miRegionDestroy(exposed);
}

void CopyOut(Drawable* src, Drawable* dst, GC* pGC, unsigned format, int sx, int sy, int sw, int sh,
             int dx, int dy) {
    if (format == XYBitmap)
        Discard(pGC->ops->CopyPlane(src, dst, pGC, sx, sy, sw, sh, dx, dy, 1));
    else
        Discard(pGC->ops->CopyArea(src, dst, pGC, sx, sy, sw, sh, dx, dy));
}

} // namespace

void fbShmPutImage(Drawable* dst, GC* pGC, int depth, unsigned format, int w, int h, int sx, int sy,
                   int sw, int sh, int dx, int dy, char* data) {
    if (format != ZPixmap && depth != 1) {
        miShmPutImage(dst, pGC, depth, format, w, h, sx, sy, sw, sh, dx, dy, data);
        return;
    }
    Pixmap* pPixmap = GetScratchPixmapHeader(dst->pScreen, w, h, depth, BitsPerPixelOfDepth(depth),
                                             PixmapBytePad(w, depth), data);
    if (!pPixmap) return;
    CopyOut(&pPixmap->drawable, dst, pGC, format, sx, sy, sw, sh, dx, dy);
    FreeScratchPixmapHeader(pPixmap);
}

void miShmPutImage(Drawable* dst, GC* pGC, int depth, unsigned format, int w, int h, int sx, int sy,
                   int sw, int sh, int dx, int dy, char* data) {
    Screen* pScreen = dst->pScreen;
    GC* putGC = GetScratchGC(static_cast<unsigned>(depth), pScreen);
    Pixmap* pPixmap = putGC ? pScreen->CreatePixmap(pScreen, sw, sh, depth) : nullptr;
    if (!pPixmap) {
        if (putGC) FreeScratchGC(putGC);
        return;
    }
    ValidateGC(&pPixmap->drawable, putGC);
    // A bitmap is one plane of depth 1, laid out as a depth-1 Z image.
    putGC->ops->PutImage(&pPixmap->drawable, putGC, depth, -sx, -sy, w, h, 0,
                         format == XYPixmap ? static_cast<int>(XYPixmap) : ZPixmap, data);
    FreeScratchGC(putGC);
    CopyOut(&pPixmap->drawable, dst, pGC, format, 0, 0, sw, sh, dx, dy);
    pScreen->DestroyPixmap(pPixmap);
}

Pixmap* fbShmCreatePixmap(Screen* pScreen, int width, int height, int depth, char* addr) {
    Pixmap* pPixmap = pScreen->CreatePixmap(pScreen, 0, 0, pScreen->rootDepth);
    if (!pPixmap) return nullptr;
    if (!pScreen->ModifyPixmapHeader(pPixmap, width, height, depth, BitsPerPixelOfDepth(depth),
                                     PixmapBytePad(width, depth), addr)) {
        pScreen->DestroyPixmap(pPixmap);
        return nullptr;
    }
    return pPixmap;
}
