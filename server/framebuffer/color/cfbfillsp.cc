// FillSpans with tiles of any width and stipples of any size.
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbfillpriv.h"

namespace cfb {

// Fills lists of horizontal spans with a tile or a stipple, after ClippedSpans has cut them to the
// GC's composite clip. Tiles go to a FillSpanTile variant chosen by raster op and plane mask;
// stipples go through StippleSpans, which tests one stipple bit per pixel. The stipple entry
// points differ in the pixmap, the pattern origin and whether clear bits are painted. The pair
// built on pRotatedPixmap needs RotatePattern to have run first.
template <class T>
void UnnaturalTileFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    if ((pGC->planemask & T::PixelMask) == 0) return;
    ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    Pixmap* tile = pGC->tile.pixmap;
    bool copy = pGC->alu == GXcopy && (pGC->planemask & T::PixelMask) == T::PixelMask;
    TileSpanProc proc = copy ? FillSpanTile<T, true> : FillSpanTile<T, false>;
    proc(pDraw, spans.n, spans.points.get(), spans.widths.get(), tile, pDraw->x + pGC->patOrg.x,
         pDraw->y + pGC->patOrg.y, pGC->alu, pGC->planemask);
}

namespace {

// Stipple spans one pixel at a time: stipple pixel (0, 0) falls on (ox, oy)
// of the drawable's pixel memory.
template <class T>
void StippleSpans(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted,
                  Pixmap* stipple, int xorg, int yorg, bool opaque) {
    if ((pGC->planemask & T::PixelMask) == 0) return;
    // A zero size would divide by zero in the remainders below; a null pixmap, such as an absent
    // rotated stipple, draws nothing.
    if (!stipple || stipple->drawable.width == 0 || stipple->drawable.height == 0) return;
    ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    const int alu = pGC->alu;
    const CARD32 fg = pGC->fgPixel & T::PixelMask, bg = pGC->bgPixel & T::PixelMask;
    const CARD32 pm = pGC->planemask;
    const int sw = stipple->drawable.width, sh = stipple->drawable.height;
    const auto* sbase = static_cast<const unsigned char*>(stipple->devPrivate.ptr);
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    for (int i = 0; i < spans.n; i++) {
        int x = spans.points[i].x, y = spans.points[i].y, w = spans.widths[i];
        auto* row = reinterpret_cast<unsigned char*>(base + static_cast<long>(y) * stride);
        // The remainder takes the sign of its left side, so rows above the origin are moved up: y
        // 3, yorg 5 and sh 8 give -2, then row 6.
        int r = (y - yorg) % sh;
        if (r < 0) r += sh;
        const unsigned char* srow = sbase + static_cast<long>(r) * stipple->devKind;
        int c = (x - xorg) % sw;
        if (c < 0) c += sw;
        for (int px = x; px < x + w; px++) {
            // Bits run from the low end of each byte: column 10 is bit 2 of byte 1.
            bool set = (srow[c >> 3] >> (c & 7)) & 1;
            if (set || opaque) {
                // The old pixel is read because the raster op and plane mask may keep part of it.
                CARD32 d = GetPixel<T>(row, px);
                PutPixel<T>(row, px, RopPixel<T>(alu, set ? fg : bg, d, pm));
            }
            if (++c == sw) c = 0;
        }
    }
}

} // namespace

template <class T>
void UnnaturalStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    StippleSpans<T>(pDraw, pGC, n, ppt, pwidth, fSorted, pGC->stipple, pDraw->x + pGC->patOrg.x,
                    pDraw->y + pGC->patOrg.y, pGC->fillStyle == FillOpaqueStippled);
}

// The rotated stipple already holds the pattern origin.
void Stipple32FS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    StippleSpans<Pix8>(pDraw, pGC, n, ppt, pwidth, fSorted, cfbGetGCPrivate(pGC)->pRotatedPixmap, 0,
                       0, false);
}
void OpaqueStipple32FS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    StippleSpans<Pix8>(pDraw, pGC, n, ppt, pwidth, fSorted, cfbGetGCPrivate(pGC)->pRotatedPixmap, 0,
                       0, true);
}

// The template bodies are visible only here, so a further pixel type needs its own line below.
#define XC_CFB_INSTANTIATE(T)                                                                      \
    template void UnnaturalTileFS<T>(Drawable*, GC*, int, Point*, int*, int);                      \
    template void UnnaturalStippleFS<T>(Drawable*, GC*, int, Point*, int*, int);
XC_CFB_INSTANTIATE(Pix8)
XC_CFB_INSTANTIATE(Pix16)
XC_CFB_INSTANTIATE(Pix24)
XC_CFB_INSTANTIATE(Pix32)
#undef XC_CFB_INSTANTIATE

} // namespace cfb
