// PolyFillRect and the solid box and span routines.
#include <algorithm>
#include <climits>

#include "base/protocol.h"
#include "base/xptr.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbfillpriv.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionboxes.h"

namespace cfb {

template <class T, Solid K> void FillRectSolid(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const Pattern3 a = Spread<T>(priv->cfb.andMask), x = Spread<T>(priv->cfb.xorMask);
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    for (; nBox > 0; nBox--, pBox++) {
        int b0 = pBox->x1 * T::Bytes, b1 = pBox->x2 * T::Bytes;
        if (b1 <= b0) continue;
        CARD32* row = base + static_cast<long>(pBox->y1) * stride;
        if constexpr (K == Solid::Copy) {
            const size_t rows = static_cast<size_t>(pBox->y2 - pBox->y1);
            // Boxes of whole rows are one run of memory.
            const bool whole = b0 == 0 && b1 == stride * 4;
            auto* bytes = reinterpret_cast<unsigned char*>(row);
            if (const CARD32 v = x.w[0];
                v == x.w[1] && v == x.w[2] && v == (v & 0xff) * 0x01010101u) {
                // One byte value throughout: memset gives the same bytes.
                if (whole) {
                    std::memset(bytes, static_cast<int>(v & 0xff), rows * static_cast<size_t>(b1));
                    continue;
                }
                for (int y = pBox->y1; y < pBox->y2; y++, row += stride)
                    std::memset(reinterpret_cast<unsigned char*>(row) + b0,
                                static_cast<int>(v & 0xff), static_cast<size_t>(b1 - b0));
                continue;
            }
            if (whole) {
                // The first row, then what is done copied onto the rest, doubling.
                SolidRow<T, K>(row, b0, b1, a, x);
                const size_t total = rows * static_cast<size_t>(b1);
                for (size_t done = static_cast<size_t>(b1); done < total;) {
                    size_t n = done < total - done ? done : total - done;
                    std::memcpy(bytes + done, bytes, n);
                    done += n;
                }
                continue;
            }
        }
        SolidRow<T, K>(row, b0, b1, a, x);
        if constexpr (K == Solid::Copy) {
            // Every row of a copy gets the same bytes: the first row's,
            // copied with the widest stores the library has.
            const auto* first = reinterpret_cast<const unsigned char*>(row) + b0;
            for (int y = pBox->y1 + 1; y < pBox->y2; y++) {
                row += stride;
                std::memcpy(reinterpret_cast<unsigned char*>(row) + b0, first,
                            static_cast<size_t>(b1 - b0));
            }
        } else {
            for (int y = pBox->y1 + 1; y < pBox->y2; y++) {
                row += stride;
                SolidRow<T, K>(row, b0, b1, a, x);
            }
        }
    }
}

template <class T, Solid K>
void SolidSpans(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const Pattern3 a = Spread<T>(priv->cfb.andMask), x = Spread<T>(priv->cfb.xorMask);
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    for (int i = 0; i < spans.n; i++) {
        int w = spans.widths[i];
        if (w <= 0) continue;
        const Point& p = spans.points[i];
        SolidRow<T, K>(base + static_cast<long>(p.y) * stride, p.x * T::Bytes, (p.x + w) * T::Bytes,
                       a, x);
    }
}

template <class T>
void FillBoxTileOdd(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile, int xrot, int yrot) {
    FillBoxTile<T, true>(pDraw, nBox, pBox, tile, xrot, yrot, GXcopy, ~0UL);
}

template <class T> void FillRectTileOdd(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    int xrot = pDraw->x + pGC->patOrg.x, yrot = pDraw->y + pGC->patOrg.y;
    Pixmap* tile = pGC->tile.pixmap;
    bool copy = pGC->alu == GXcopy && (pGC->planemask & T::PixelMask) == T::PixelMask;
    // The odd-width and whole-word families share one writer, so only the
    // variant is chosen here.
    TileBoxProc proc = copy ? FillBoxTile<T, true> : FillBoxTile<T, false>;
    proc(pDraw, nBox, pBox, tile, xrot, yrot, pGC->alu, pGC->planemask);
}

namespace {

// Stipples the rectangles through the stipple span routine, which is what
// the machine-independent rectangle fill would do with this GC.  Each batch
// holds the rows of one rectangle only: the span clipper walks the clip's
// bands downwards once, so rows that go back up would miss their bands.
template <class T> void FillRectBySpans(Drawable* pDraw, GC* pGC, int nrect, Rectangle* prect) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    const Box& ext = clip->extents;
    constexpr int batch = 256;
    Point pts[batch];
    int widths[batch];
    int n = 0;
    for (; nrect > 0; nrect--, prect++) {
        // Wide coordinates: a rectangle near the 16-bit limit must not wrap.
        int x1 = prect->x + pDraw->x, y1 = prect->y + pDraw->y;
        int x2 = x1 + prect->width, y2 = y1 + prect->height;
        if (x1 < ext.x1) x1 = ext.x1;
        if (y1 < ext.y1) y1 = ext.y1;
        if (x2 > ext.x2) x2 = ext.x2;
        if (y2 > ext.y2) y2 = ext.y2;
        if (x1 >= x2) continue;
        for (int y = y1; y < y2; y++) {
            pts[n] = Point{static_cast<INT16>(x1), static_cast<INT16>(y)};
            widths[n] = x2 - x1;
            if (++n == batch) {
                UnnaturalStippleFS<T>(pDraw, pGC, n, pts, widths, TRUE);
                n = 0;
            }
        }
        if (n) UnnaturalStippleFS<T>(pDraw, pGC, n, pts, widths, TRUE);
        n = 0;
    }
}

} // namespace

template <class T> void PolyFillRect(Drawable* pDraw, GC* pGC, int nrect, Rectangle* prect) {
    if (nrect <= 0) return;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    BoxProc proc;
    switch (pGC->fillStyle) {
    case FillSolid:
        proc = priv->rop == GXcopy  ? FillRectSolid<T, Solid::Copy>
               : priv->rop == GXxor ? FillRectSolid<T, Solid::Xor>
                                    : FillRectSolid<T, Solid::General>;
        break;
    case FillTiled:
        if (!priv->pRotatedPixmap)
            proc = FillRectTileOdd<T>;
        else if (pGC->alu == GXcopy && (pGC->planemask & T::PixelMask) == T::PixelMask)
            proc = FillRectTile32<T, true>;
        else
            proc = FillRectTile32<T, false>;
        break;
    default:
        if constexpr (T::Bits == 8) {
            // Four stipple bits a pixel word.
            if (!priv->pRotatedPixmap)
                proc = cfb8FillRectStippledUnnatural;
            else if (pGC->fillStyle == FillOpaqueStippled)
                proc = cfb8FillRectOpaqueStippled32;
            else
                proc = cfb8FillRectTransparentStippled32;
            break;
        }
        FillRectBySpans<T>(pDraw, pGC, nrect, prect);
        return;
    }

    Region* clip = priv->pCompositeClip;
    const int xorg = pDraw->x, yorg = pDraw->y;
    if (RegionNil(clip)) return;
    // Boxes are drawn in batches: 1024 on the stack, a longer list from the
    // heap while memory allows.
    constexpr int localBoxes = 1024;
    Box local[localBoxes];
    XPtr<Box> heap;
    Box* boxes = local;
    int cap = localBoxes;
    const long long need = static_cast<long long>(nrect) * RegionNumRects(clip);
    if (need > localBoxes) {
        const int want = static_cast<int>(std::min<long long>(need, RegionFillBatchBoxes));
        heap.reset(XallocArray<Box>(static_cast<unsigned long>(want)));
        if (heap) {
            boxes = heap.get();
            cap = want;
        }
    }
    auto flush = [&](Box* b, int n) { proc(pDraw, pGC, n, b); };
    int n = 0;
    for (int i = 0; i < nrect; i++) {
        Rectangle& r = prect[i];
        // Clipped in int: the 16-bit sums the caller sees may wrap, the
        // boxes written may not.
        int x1 = r.x + xorg, y1 = r.y + yorg;
        int x2 = x1 + r.width, y2 = y1 + r.height;
        if (xorg || yorg) {
            r.x = static_cast<INT16>(x1);
            r.y = static_cast<INT16>(y1);
        }
        n = RegionClipRectInto(clip, x1, y1, x2, y2, boxes, cap, n, flush);
    }
    if (n) proc(pDraw, pGC, n, boxes);
}

#define XC_CFB_INSTANTIATE(T)                                                                      \
    template void PolyFillRect<T>(Drawable*, GC*, int, Rectangle*);                                \
    template void FillRectSolid<T, Solid::Copy>(Drawable*, GC*, int, Box*);                        \
    template void FillRectSolid<T, Solid::Xor>(Drawable*, GC*, int, Box*);                         \
    template void FillRectSolid<T, Solid::General>(Drawable*, GC*, int, Box*);                     \
    template void SolidSpans<T, Solid::Copy>(Drawable*, GC*, int, Point*, int*, int);              \
    template void SolidSpans<T, Solid::Xor>(Drawable*, GC*, int, Point*, int*, int);               \
    template void SolidSpans<T, Solid::General>(Drawable*, GC*, int, Point*, int*, int);           \
    template void FillRectTileOdd<T>(Drawable*, GC*, int, Box*);                                   \
    template void FillBoxTileOdd<T>(Drawable*, int, Box*, Pixmap*, int, int);
XC_CFB_INSTANTIATE(Pix8)
XC_CFB_INSTANTIATE(Pix16)
XC_CFB_INSTANTIATE(Pix24)
XC_CFB_INSTANTIATE(Pix32)
#undef XC_CFB_INSTANTIATE

} // namespace cfb
