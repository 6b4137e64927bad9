// Stippled box fills and push pixels at 8 bits per pixel: four stipple
// bits make one pixel word through the expansion state; and the clip masks
// of 32-pixel runs.
#include <algorithm>

#include "core/gc/gc.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"

namespace {

// The remainder in C++ takes the sign of v, so -1 with m = 8 gives -1 and is raised to 7.
inline int Mod(long v, int m) {
    long r = v % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

// Bits run from the lowest upwards: x = 10 is bit 2 of byte 1.
inline bool Bit(const Pixmap* p, int x, int y) {
    const auto* row =
        static_cast<const unsigned char*>(p->devPrivate.ptr) + static_cast<long>(y) * p->devKind;
    return (row[x >> 3] >> (x & 7)) & 1;
}

// Writes nibble n into word d under mask m by the state's reduced op.
inline CARD32 StippleStore(CARD32 d, int n, CARD32 m, bool opaque) {
    // A copy needs no and-table. Opaque replaces all pixels under m, transparent only those whose
    // stipple bit is set.
    if (cfb8StippleRRop == GXcopy) {
        if (opaque) return (d & ~m) | (cfb8StippleXor[n] & m);
        const CARD32 k = m & cfb8StippleMasks[n];
        return (d & ~k) | (cfb8StippleXor[n] & k);
    }
    return cfb8StippleWord(d, n, m);
}

// Boxes through a nibble source: nib(x of the word's first pixel, y).
template <class Nibble>
void FillBoxes(Drawable* pDraw, int nBox, Box* pBox, bool opaque, Nibble nib) {
    CARD32* base;
    int stride;
    cfbDrawableWords(pDraw, &base, &stride);
    for (; nBox > 0; nBox--, pBox++) {
        if (pBox->x2 <= pBox->x1) continue;
        // Four pixels share a word, and x2 is exclusive: columns 5 to 10 (x1 = 5, x2 = 11) touch
        // words 1 and 2.
        const int w0 = pBox->x1 >> 2, w1 = (pBox->x2 - 1) >> 2;
        const CARD32 sm = cfbstartpartial[pBox->x1 & 3], em = cfbendpartial[pBox->x2 & 3];
        for (int y = pBox->y1; y < pBox->y2; y++) {
            CARD32* row = base + static_cast<long>(y) * stride;
            for (int w = w0; w <= w1; w++) {
                CARD32 m = ~CARD32{0};
                // A box that starts and ends in the same word needs both edge masks, hence two
                // separate tests.
                if (w == w0) m &= sm;
                if (w == w1) m &= em;
                row[w] = StippleStore(row[w], nib(4 * w, y), m, opaque);
            }
        }
    }
}

void Stippled32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox, bool opaque) {
    if (opaque)
        cfb8CheckOpaqueStipple(pGC->alu, pGC->fgPixel, pGC->bgPixel, pGC->planemask);
    else
        cfb8CheckStipple(pGC->alu, pGC->fgPixel, pGC->planemask);
    // No pattern origin is applied below, so this pixmap must already be aligned with the
    // drawable's pixel memory.
    Pixmap* stip = cfbGetGCPrivate(pGC)->pRotatedPixmap;
    const int H = stip->drawable.height;
    const auto* rows = static_cast<const CARD32*>(stip->devPrivate.ptr);
    const int rstride = stip->devKind >> 2;
    FillBoxes(pDraw, nBox, pBox, opaque, [&](int x, int y) {
        // Rows are one 32-bit word wide, and x & 28 is the nibble's shift within it: x = 36 gives
        // 4, so bits 4 to 7 are used.
        return static_cast<int>((rows[static_cast<long>(Mod(y, H)) * rstride] >> (x & 28)) & 15);
    });
}

} // namespace

void cfb8FillRectOpaqueStippled32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    Stippled32(pDraw, pGC, nBox, pBox, true);
}
void cfb8FillRectTransparentStippled32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    Stippled32(pDraw, pGC, nBox, pBox, false);
}

void cfb8FillRectStippledUnnatural(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    const bool opaque = pGC->fillStyle != FillStippled;
    if (opaque)
        cfb8CheckOpaqueStipple(pGC->alu, pGC->fgPixel, pGC->bgPixel, pGC->planemask);
    else
        cfb8CheckStipple(pGC->alu, pGC->fgPixel, pGC->planemask);
    const Pixmap* stip = pGC->stipple;
    const int SW = stip->drawable.width, SH = stip->drawable.height;
    // Mod would divide by zero on an empty stipple.
    if (SW == 0 || SH == 0) return;
    // The fill works in pixel-memory coordinates, so the pattern origin is moved by the drawable's
    // position.
    const long ox = static_cast<long>(pDraw->x) + pGC->patOrg.x,
               oy = static_cast<long>(pDraw->y) + pGC->patOrg.y;
    FillBoxes(pDraw, nBox, pBox, opaque, [&](int x, int y) {
        const int r = Mod(y - oy, SH);
        int n = 0, c = Mod(x - ox, SW);
        // The column wraps inside the nibble, so stipples narrower than four pixels repeat: width
        // 3 from column 2 reads 2, 0, 1, 2.
        for (int i = 0; i < 4; i++, c = c + 1 == SW ? 0 : c + 1)
            n |= Bit(stip, c, r) << i;
        return n;
    });
}

// Walks the clip bands that meet the rows y to y + h - 1. The rows of a band share one mask, and
// rows between or outside bands get 0. The run may be at most 32 wide, because pixel offsets from
// x index the mask table.
int cfb8ComputeClipMasks32(const Box* pBox, int numRects, int x, int y, int w, int h,
                           CARD32* clips) {
    const int ye = y + h, xe = x + w;
    RegionBands bands(pBox, numRects, y, ye);
    bool visible = false, partial = false;
    int j = 0;
    while (j < h && bands.Next()) {
        for (; j < h && y + j < bands.Top(); j++) {
            clips[j] = 0;
            partial = true;
        }
        CARD32 m = 0;
        const Box* p = bands.Begin(x);
        for (const Box* e = bands.End(p, xe); p != e; p++) {
            // For x = 100 and a box from 104 to 110 the two masks leave bits 4 to 9. A side that
            // reaches the run's edge uses all ones, so a fully covered run gives ~0 even when w is
            // below 32.
            const CARD32 lo = p->x1 <= x ? ~CARD32{0} : cfb8BitLenMasks[p->x1 - x];
            const CARD32 hi = p->x2 >= xe ? ~CARD32{0} : ~cfb8BitLenMasks[p->x2 - x];
            m |= lo & hi;
        }
        if (m) visible = true;
        if (m != ~CARD32{0}) partial = true;
        for (; j < h && y + j < bands.Bottom(); j++)
            clips[j] = m;
    }
    for (; j < h; j++) {
        clips[j] = 0;
        partial = true;
    }
    // Tested before partial, because a wholly hidden run sets partial as well.
    if (!visible) return 0;
    return partial ? 2 : 1;
}

void cfbPushPixels8(GC* pGC, Pixmap* pBitmap, Drawable* pDraw, int dx, int dy, int xOrg, int yOrg) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    // Box coordinates are 16-bit, so the sums are clamped as ints first; a plain cast could wrap a
    // far-off push back into view.
    Box rect{static_cast<INT16>(std::clamp(xOrg, RegionMinCoord, RegionMaxCoord)),
             static_cast<INT16>(std::clamp(yOrg, RegionMinCoord, RegionMaxCoord)),
             static_cast<INT16>(std::clamp(xOrg + dx, RegionMinCoord, RegionMaxCoord)),
             static_cast<INT16>(std::clamp(yOrg + dy, RegionMinCoord, RegionMaxCoord))};
    if (dx <= 0 || dy <= 0 || miRectIn(clip, &rect) == RectOutside) return;
    // Each clip box the push meets in turn.
    const CARD32 fg = cfbGetGCPrivate(pGC)->cfb.xorMask;
    CARD32* base;
    int stride;
    cfbDrawableWords(pDraw, &base, &stride);
    RegionBoxesIn in(clip, rect.x1, rect.y1, rect.x2, rect.y2);
    while (const Box* b = in.Next()) {
        const int x1 = std::max<int>(b->x1, rect.x1), x2 = std::min<int>(b->x2, rect.x2);
        const int y1 = std::max<int>(b->y1, rect.y1), y2 = std::min<int>(b->y2, rect.y2);
        if (x1 >= x2 || y1 >= y2) continue;
        for (int y = y1; y < y2; y++) {
            CARD32* row = base + static_cast<long>(y) * stride;
            for (int w = x1 >> 2; w <= (x2 - 1) >> 2; w++) {
                int nib = 0;
                for (int k = 0; k < 4; k++) {
                    const int x = 4 * w + k;
                    // The range test comes first, so bits outside the clipped rectangle are not
                    // read. With x1 = 6, word 1 can set only bits 2 and 3 of the nibble.
                    if (x >= x1 && x < x2 && Bit(pBitmap, x - xOrg, y - yOrg)) nib |= 1 << k;
                }
                // Clear bits leave their pixels alone, and a word without set bits is not written
                // at all.
                if (nib) row[w] = (row[w] & ~cfb8StippleMasks[nib]) | (fg & cfb8StippleMasks[nib]);
            }
        }
    }
}
