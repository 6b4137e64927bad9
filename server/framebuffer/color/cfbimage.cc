// PutImage and GetImage wrap the client's buffer in a scratch pixmap header
// and run the copy routines on it; SaveAreas and RestoreAreas move window
// areas to and from a backing pixmap.
#include "framebuffer/color/cfbimage.h"

#include <climits>

#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"

namespace cfb {

namespace {
constexpr int XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;

// Bitmap rows are padded to 32 bits: 32 pixels take 4 bytes, 33 take 8.
inline int BitmapRowBytes(int w) {
    return ((w + 31) >> 5) << 2;
}

// Points for a box list: a few on the stack, more from the heap.
struct Points {
    // The pointer from Get belongs to this object, so it must outlive the copy that uses the list.
    Point local[32];
    XPtr<Point> heap;
    Point* Get(int n) {
        if (n <= 32) return local;
        // Null when the allocation fails; callers must test for it.
        heap.reset(XallocArray<Point>(static_cast<unsigned long>(n)));
        return heap.get();
    }
};

// Bits of a depth-1 drawable (always a pixmap) into a bitmap image.
void GetBitmapImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned long planeMask,
                    char* pdst) {
    // The cast holds only for a pixmap, and the pixel address below is taken from sx and sy
    // without adding a drawable origin.
    auto* pPix = reinterpret_cast<Pixmap*>(pDraw);
    const auto* src = static_cast<const unsigned char*>(pPix->devPrivate.ptr);
    const int rowBytes = BitmapRowBytes(w);
    auto* dst = reinterpret_cast<unsigned char*>(pdst);
    // The loop only ever sets bits, so the buffer must start at zero. This also clears the row
    // padding, and it is the whole answer when plane 0 is not asked for.
    std::memset(dst, 0, static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
    if (!(planeMask & 1)) return;
    for (int y = 0; y < h; y++) {
        const unsigned char* srow = src + static_cast<long>(sy + y) * pPix->devKind;
        unsigned char* drow = dst + static_cast<long>(y) * rowBytes;
        // Both sides count bits from the low end of each byte: pixel 10 is bit 2 of byte 1.
        for (int x = 0; x < w; x++)
            if ((srow[(sx + x) >> 3] >> ((sx + x) & 7)) & 1) drow[x >> 3] |= 1 << (x & 7);
    }
}
} // namespace

// ZPixmap and XYBitmap become a single copy from the client's buffer. XYPixmap is split into
// planes, and each plane comes back through the GC's PutImage as an XYBitmap.
template <class T>
void PutImage(Drawable* pDraw, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
              int format, char* pImage) {
    if (w <= 0 || h <= 0) return;
    Screen* pScreen = pDraw->pScreen;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    if (format == ZPixmap || format == XYBitmap) {
        // The pad pixels are part of each source row, so the header is widened by leftPad and the
        // copy starts at that column.
        const int width = w + leftPad;
        Pixmap* pPix =
            format == ZPixmap
                ? GetScratchPixmapHeader(pScreen, width, h, depth, pDraw->bitsPerPixel,
                                         PixmapBytePad(width, depth), pImage)
                : GetScratchPixmapHeader(pScreen, width, h, 1, 1, BitmapRowBytes(width), pImage);
        // Without a header nothing is drawn and the GC is still unchanged.
        if (!pPix) return;
        // Exposure handling is switched off for the copy, since the source is a client image
        // rather than a drawable on screen, and the flag is put back afterwards.
        const unsigned expose = priv->fExpose;
        priv->fExpose = 0;
        Region* r =
            format == ZPixmap
                ? pGC->ops->CopyArea(&pPix->drawable, pDraw, pGC, leftPad, 0, w, h, x, y)
                : pGC->ops->CopyPlane(&pPix->drawable, pDraw, pGC, leftPad, 0, w, h, x, y, 1);
        // A region returned by the copy belongs to this caller and would leak if ignored.
        if (r) miRegionDestroy(r);
        priv->fExpose = expose;
        FreeScratchPixmapHeader(pPix);
        return;
    }
    if (format != XYPixmap) return;
    // ChangeGC overwrites these three fields for the plane loop, so their values are kept for the
    // end.
    const CARD32 oldPlanemask = pGC->planemask, oldFg = pGC->fgPixel, oldBg = pGC->bgPixel;
    ChangeGCVal v[2];
    // Foreground all ones and background zero turn a bitmap's 1 bits into set bits and its 0 bits
    // into cleared bits, in whichever plane the plane mask selects.
    v[0].val = ~CARD32{0};
    v[1].val = 0;
    DoChangeGC(pGC, GCForeground | GCBackground, v, 0);
    const long planeBytes = static_cast<long>(BitmapRowBytes(w + leftPad)) * h;
    char* plane = pImage;
    // Planes arrive with the most significant first: at depth 8, bit runs from 0x80 down to 0x01.
    for (CARD32 bit = CARD32{1} << (pGC->depth - 1); bit; bit >>= 1, plane += planeBytes) {
        // The loop's step still runs after this, so a plane masked out is passed over in the
        // client's data too.
        if (!(bit & oldPlanemask)) continue;
        ChangeGCVal pm;
        pm.val = bit;
        DoChangeGC(pGC, GCPlaneMask, &pm, 0);
        // The new plane mask has to reach the GC's private state and operations before the drawing
        // call, so validation is repeated for each plane.
        ValidateGC(pDraw, pGC);
        pGC->ops->PutImage(pDraw, pGC, 1, x, y, w, h, leftPad, XYBitmap, plane);
    }
    // Values follow the order of their mask bits: plane mask, foreground, background.
    ChangeGCVal old[3];
    old[0].val = oldPlanemask;
    old[1].val = oldFg;
    old[2].val = oldBg;
    DoChangeGC(pGC, GCPlaneMask | GCForeground | GCBackground, old, 0);
}

template <class T>
void GetImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned format,
              unsigned long planeMask, char* pdstLine) {
    if (w <= 0 || h <= 0) return;
    // One-bit drawables do not go through the pixel templates; their bits are copied directly,
    // whatever the format.
    if (pDraw->bitsPerPixel == 1) {
        GetBitmapImage(pDraw, sx, sy, w, h, planeMask, pdstLine);
        return;
    }
    Screen* pScreen = pDraw->pScreen;
    // The region is in the image's own coordinates, from (0, 0); pt supplies the matching source
    // corner in absolute ones.
    Box box{0, 0, static_cast<INT16>(w), static_cast<INT16>(h)};
    Region rgn;
    miRegionInit(&rgn, &box, 1);
    Point pt{static_cast<INT16>(sx + pDraw->x), static_cast<INT16>(sy + pDraw->y)};
    if (format == ZPixmap) {
        // The client's buffer itself serves as the pixmap's memory, so the copy below writes the
        // reply in place.
        const int rowBytes = PixmapBytePad(w, pDraw->depth);
        Pixmap* pPix = GetScratchPixmapHeader(pScreen, w, h, pDraw->depth, pDraw->bitsPerPixel,
                                              rowBytes, pdstLine);
        if (pPix) {
            // Planes outside the mask read as 0.
            if ((planeMask & T::PixelMask) != T::PixelMask)
                std::memset(pdstLine, 0, static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
            DoBitblt<T>(pDraw, &pPix->drawable, GXcopy, &rgn, &pt, planeMask);
            FreeScratchPixmapHeader(pPix);
        }
    } else if (format == XYPixmap) {
        // One plane a call: the lowest of the mask.
        Pixmap* pPix = GetScratchPixmapHeader(pScreen, w, h, 1, 1, BitmapRowBytes(w), pdstLine);
        if (pPix) {
            CopyPlaneNto1<T>(pDraw, &pPix->drawable, GXcopy, &rgn, &pt, ~0ul,
                             planeMask & T::PixelMask);
            FreeScratchPixmapHeader(pPix);
        }
    }
    // Reached also when no header could be had; the caller's buffer is then left as it was.
    miRegionUninit(&rgn);
}

// The region is in the backing pixmap's coordinates, and adding the origin gives the place on
// screen to read from.
template <class T>
void SaveAreas(Pixmap* pPixmap, Region* prgnSave, int xorg, int yorg, Window* pWin) {
    const int n = RegionNil(prgnSave) ? 0 : RegionNumRects(prgnSave);
    if (n == 0) return;
    Points list;
    Point* ppt = list.Get(n);
    if (!ppt) return;
    const Box* pbox = RegionRects(prgnSave);
    // The copy takes one source point per box, in the region's order. With origin (100, 50), a box
    // at (10, 20) is read from (110, 70).
    for (int i = 0; i < n; i++)
        ppt[i] =
            Point{static_cast<INT16>(pbox[i].x1 + xorg), static_cast<INT16>(pbox[i].y1 + yorg)};
    Pixmap* screenPix = BackingPixmap<T>(&pWin->drawable);
    DoBitbltOp<T, Blt::Copy>(&screenPix->drawable, &pPixmap->drawable, GXcopy, prgnSave, ppt, ~0ul,
                             0);
}

// The reverse of SaveAreas: here the region is in screen coordinates and the source points lie in
// the backing pixmap.
template <class T>
void RestoreAreas(Pixmap* pPixmap, Region* prgnRestore, int xorg, int yorg, Window* pWin) {
    const int n = RegionNil(prgnRestore) ? 0 : RegionNumRects(prgnRestore);
    if (n == 0) return;
    Points list;
    Point* ppt = list.Get(n);
    // A failed allocation leaves the window's pixels untouched.
    if (!ppt) return;
    const Box* pbox = RegionRects(prgnRestore);
    // The origin is subtracted: with origin (100, 50), a box at (110, 70) is read from (10, 20),
    // the place SaveAreas filled.
    for (int i = 0; i < n; i++)
        ppt[i] =
            Point{static_cast<INT16>(pbox[i].x1 - xorg), static_cast<INT16>(pbox[i].y1 - yorg)};
    Pixmap* screenPix = BackingPixmap<T>(&pWin->drawable);
    DoBitbltOp<T, Blt::Copy>(&pPixmap->drawable, &screenPix->drawable, GXcopy, prgnRestore, ppt,
                             ~0ul, 0);
}

#define XC_CFB_IMAGE_INST(T)                                                                       \
    template void PutImage<T>(Drawable*, GC*, int, int, int, int, int, int, int, char*);           \
    template void GetImage<T>(Drawable*, int, int, int, int, unsigned, unsigned long, char*);      \
    template void SaveAreas<T>(Pixmap*, Region*, int, int, Window*);                               \
    template void RestoreAreas<T>(Pixmap*, Region*, int, int, Window*);
XC_CFB_IMAGE_INST(Pix8)
XC_CFB_IMAGE_INST(Pix16)
XC_CFB_IMAGE_INST(Pix24)
XC_CFB_IMAGE_INST(Pix32)
#undef XC_CFB_IMAGE_INST

} // namespace cfb

void cfbCopyImagePlane(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                       unsigned long bitPlane) {
    // All planes are writable in the destination; bitPlane alone selects what is read.
    cfb::CopyPlaneNto1<cfb::Pix8>(pSrc, pDst, alu, prgnDst, pptSrc, ~0ul, bitPlane);
}

BSFuncRec cfbBSFuncRec = {cfbSaveAreas, cfbRestoreAreas, nullptr, nullptr, nullptr};
BSFuncRec cfb16BSFuncRec = {cfb16SaveAreas, cfb16RestoreAreas, nullptr, nullptr, nullptr};
BSFuncRec cfb24BSFuncRec = {cfb24SaveAreas, cfb24RestoreAreas, nullptr, nullptr, nullptr};
BSFuncRec cfb32BSFuncRec = {cfb32SaveAreas, cfb32RestoreAreas, nullptr, nullptr, nullptr};
