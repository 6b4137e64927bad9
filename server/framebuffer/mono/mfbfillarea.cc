// PolyFillRect and the box routines behind it.
#include <algorithm>
#include <climits>

#include "base/xptr.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"

using namespace mfb;

namespace {

// How one word changes under mask m with the row's pattern word p.
enum class Area { SolidWhite, SolidBlack, SolidInvert, StipWhite, StipBlack, StipInvert, TileCopy };

// The solid kinds ignore p. The stipple kinds touch only pixels whose pattern bit is set, while
// TileCopy writes every pixel under m, clear bits included.
template <Area K> inline void Word(CARD32* d, CARD32 m, CARD32 p) {
    if constexpr (K == Area::SolidWhite)
        *d |= m;
    else if constexpr (K == Area::SolidBlack)
        *d &= ~m;
    else if constexpr (K == Area::SolidInvert)
        *d ^= m;
    else if constexpr (K == Area::StipWhite)
        *d |= p & m;
    else if constexpr (K == Area::StipBlack)
        *d &= ~(p & m);
    else if constexpr (K == Area::StipInvert)
        *d ^= p & m;
    else
        *d = (*d & ~m) | (p & m);
}

// Lets FillBoxes leave out all pattern access for solid kinds, which are handed a null pixmap.
constexpr bool UsesPattern(Area k) {
    return k != Area::SolidWhite && k != Area::SolidBlack && k != Area::SolidInvert;
}

// Does no clipping: the boxes must already lie inside the drawable's pixel data. A pattern holds
// one word per row, already repeated to 32 bits and rotated, so the same word fits every
// destination word of a row.
template <Area K> void FillBoxes(Drawable* pDraw, int nbox, Box* pbox, Pixmap* pPat) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const CARD32* pat = nullptr;
    int patH = 1;
    if constexpr (UsesPattern(K)) {
        pat = static_cast<const CARD32*>(pPat->devPrivate.ptr);
        patH = pPat->drawable.height;
    }
    for (; nbox > 0; nbox--, pbox++) {
        const int x = pbox->x1, w = pbox->x2 - pbox->x1;
        int h = pbox->y2 - pbox->y1;
        if (w <= 0 || h <= 0) continue;
        CARD32* row = base + static_cast<long>(pbox->y1) * stride + (x >> 5);
        // The pattern row depends on the absolute y, so neighbouring boxes join without a seam.
        // With a height of 3 and y1 of 7, the rows used are 1, 2, 0, 1 and so on.
        int py = UsesPattern(K) ? pbox->y1 % patH : 0;
        const Run r = RunMasks(x, w);
        for (; h > 0; h--, row += stride) {
            const CARD32 p = UsesPattern(K) ? pat[py] : 0;
            // Advanced before the single-word case below leaves the iteration, or narrow boxes
            // would repeat one pattern row all the way down.
            if (UsesPattern(K) && ++py == patH) py = 0;
            if (r.single) {
                Word<K>(row, r.single, p);
                continue;
            }
            CARD32* d = row;
            // Moves d on only when there is a partial start word; otherwise the middle begins at
            // the first word.
            if (r.start) Word<K>(d++, r.start, p);
            int n = r.nmiddle;
            for (; n >= 4; n -= 4, d += 4) {
                Word<K>(d, ~0u, p);
                Word<K>(d + 1, ~0u, p);
                Word<K>(d + 2, ~0u, p);
                Word<K>(d + 3, ~0u, p);
            }
            for (; n > 0; n--)
                Word<K>(d++, ~0u, p);
            if (r.end) Word<K>(d, r.end, p);
        }
    }
}

} // namespace

// The solid routines take alu and the tile only to share one signature with the pattern routines,
// which lets the GC hold any of them as its FillArea.
void mfbSolidWhiteArea(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap*) {
    FillBoxes<Area::SolidWhite>(pDraw, nbox, pbox, nullptr);
}
void mfbSolidBlackArea(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap*) {
    FillBoxes<Area::SolidBlack>(pDraw, nbox, pbox, nullptr);
}
void mfbSolidInvertArea(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap*) {
    FillBoxes<Area::SolidInvert>(pDraw, nbox, pbox, nullptr);
}
void mfbStippleWhiteArea(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap* pStipple) {
    FillBoxes<Area::StipWhite>(pDraw, nbox, pbox, pStipple);
}
void mfbStippleBlackArea(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap* pStipple) {
    FillBoxes<Area::StipBlack>(pDraw, nbox, pbox, pStipple);
}
void mfbStippleInvertArea(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap* pStipple) {
    FillBoxes<Area::StipInvert>(pDraw, nbox, pbox, pStipple);
}
void mfbTileAreaPPWCopy(Drawable* pDraw, int nbox, Box* pbox, int, Pixmap* pTile) {
    FillBoxes<Area::TileCopy>(pDraw, nbox, pbox, pTile);
}

// The same walk as FillBoxes, but the op is applied at run time through MergeMasked, so any of the
// raster ops works, at more cost per word.
void mfbTileAreaPPWGeneral(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const auto* pat = static_cast<const CARD32*>(pTile->devPrivate.ptr);
    const int patH = pTile->drawable.height;
    for (; nbox > 0; nbox--, pbox++) {
        const int x = pbox->x1, w = pbox->x2 - pbox->x1;
        int h = pbox->y2 - pbox->y1;
        if (w <= 0 || h <= 0) continue;
        CARD32* row = base + static_cast<long>(pbox->y1) * stride + (x >> 5);
        int py = pbox->y1 % patH;
        const Run r = RunMasks(x, w);
        for (; h > 0; h--, row += stride) {
            const CARD32 p = pat[py];
            if (++py == patH) py = 0;
            if (r.single) {
                MergeMasked(alu, p, row, r.single);
                continue;
            }
            CARD32* d = row;
            // Partial words at the ends go through a mask so that pixels outside the box keep
            // their value.
            if (r.start) MergeMasked(alu, p, d++, r.start);
            for (int n = r.nmiddle; n > 0; n--)
                MergeMasked(alu, p, d++, ~0u);
            if (r.end) MergeMasked(alu, p, d, r.end);
        }
    }
}

// Plain copy is split off because it needs no merge table lookup.
void mfbTileAreaPPW(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile) {
    if (alu == GXcopy)
        mfbTileAreaPPWCopy(pDraw, nbox, pbox, alu, pTile);
    else
        mfbTileAreaPPWGeneral(pDraw, nbox, pbox, alu, pTile);
}

// Clips the rectangles to the composite clip and passes the pieces in batches to the area routine
// stored in the GC's private data.
void mfbPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit) {
    if (!(pGC->planemask & 1) || nrectFill <= 0) return;
    FbGCPrivate* priv = GCPriv(pGC);
    Region* clip = priv->pCompositeClip;
    // Rectangles are moved to the drawable's position in the caller's array, which therefore stays
    // changed after the call, even when the clip is empty.
    if (pDraw->x || pDraw->y) {
        for (int i = 0; i < nrectFill; i++) {
            prectInit[i].x = static_cast<INT16>(prectInit[i].x + pDraw->x);
            prectInit[i].y = static_cast<INT16>(prectInit[i].y + pDraw->y);
        }
    }
    if (RegionNil(clip)) return;
    // Boxes are drawn in batches: 1024 on the stack, a longer list from the
    // heap while memory allows.
    constexpr int kFixed = 1024;
    Box fixed[kFixed];
    XPtr<Box> heap;
    Box* boxes = fixed;
    int cap = kFixed;
    // An upper bound, as each clip box cuts at most one piece from a rectangle. The product is
    // formed in 64 bits because two large counts could overflow an int: 10 clip boxes and 200
    // rectangles ask for 2000.
    const long long want = static_cast<long long>(RegionNumRects(clip)) * nrectFill;
    if (want > kFixed) {
        const int n = static_cast<int>(std::min<long long>(want, RegionFillBatchBoxes));
        heap.reset(XallocArray<Box>(static_cast<unsigned long>(n)));
        // If the allocation fails, the stack array stays in use and the same boxes are drawn in
        // more, smaller batches.
        if (heap) {
            boxes = heap.get();
            cap = n;
        }
    }
    // The op and pattern come from the GC's private data, so they must match the FillArea routine
    // stored beside them.
    auto flush = [&](Box* b, int n) {
        priv->FillArea(pDraw, n, b, priv->ropFillArea, priv->pRotatedPixmap);
    };
    int n = 0;
    for (int i = 0; i < nrectFill; i++) {
        const Rectangle& r = prectInit[i];
        // n carries boxes still waiting from one rectangle to the next, and flush is handed in to
        // empty the buffer on the way. The sums are done in int, so a right or bottom edge beyond
        // 32767 does not wrap.
        n = RegionClipRectInto(clip, r.x, r.y, r.x + r.width, r.y + r.height, boxes, cap, n, flush);
    }
    // Draws the last batch, which has not filled the buffer.
    if (n) flush(boxes, n);
}
