// Span fills (solid, prepared pattern, any-size pattern) and span writes.
#include <climits>

#include "base/xptr.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"

using namespace mfb;

namespace {

// The spans cut to the composite clip, in scratch arrays sized by the
// clip's widest band.
struct Clipped {
    // Start points of the clipped pieces; widths runs parallel to it, and the first n entries of
    // both are valid. Both are freed with the object.
    XPtr<Point> points;
    XPtr<int> widths;
    int n = 0;

    // False when nothing is to be drawn (or memory ran out).
    bool Clip(GC* pGC, int count, Point* ppt, int* pwidth, int fSorted) {
        if (!(pGC->planemask & 1) || count <= 0) return false;
        Region* clip = GCPriv(pGC)->pCompositeClip;
        // A span is one row high and so meets a single band of the clip, which can cut it into at
        // most as many pieces as the band has boxes. Three spans and a widest band of 4 need room
        // for 12.
        const long long total = static_cast<long long>(count) * miFindMaxBand(clip);
        // An empty clip gives 0 and ends here; the upper limit keeps the byte size of the point
        // array within an int.
        if (total <= 0 || total > INT_MAX / static_cast<long long>(sizeof(Point))) return false;
        points.reset(XallocArray<Point>(static_cast<unsigned long>(total)));
        widths.reset(XallocArray<int>(static_cast<unsigned long>(total)));
        if (!points || !widths) return false;
        n = miClipSpans(clip, ppt, pwidth, count, points.get(), widths.get(), fSorted);
        return n > 0;
    }
};

enum class Span { White, Black, Invert, StipWhite, StipBlack, StipInvert };

// The span counterpart of the area word ops: m selects the pixels, and for the stipple kinds only
// those with a set bit in p change.
template <Span K> inline void Word(CARD32* d, CARD32 m, CARD32 p) {
    if constexpr (K == Span::White)
        *d |= m;
    else if constexpr (K == Span::Black)
        *d &= ~m;
    else if constexpr (K == Span::Invert)
        *d ^= m;
    else if constexpr (K == Span::StipWhite)
        *d |= p & m;
    else if constexpr (K == Span::StipBlack)
        *d &= ~(p & m);
    else
        *d ^= p & m;
}

// Clips the spans first, then fills each piece as a partial start word, whole words and a partial
// end word. Pattern kinds read the prepared pixmap in the GC's private data, which must hold one
// 32-pixel word per row.
template <Span K>
void FillSpansOf(Drawable* pDraw, GC* pGC, int count, Point* ppt, int* pwidth, int fSorted) {
    constexpr bool pattern = K == Span::StipWhite || K == Span::StipBlack || K == Span::StipInvert;
    Clipped spans;
    if (!spans.Clip(pGC, count, ppt, pwidth, fSorted)) return;
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const CARD32* pat = nullptr;
    int patH = 1;
    if constexpr (pattern) {
        Pixmap* pPat = GCPriv(pGC)->pRotatedPixmap;
        pat = static_cast<const CARD32*>(pPat->devPrivate.ptr);
        patH = pPat->drawable.height;
    }
    for (int i = 0; i < spans.n; i++) {
        const int x = spans.points[i].x, y = spans.points[i].y;
        // The row is chosen by the absolute y, and each span looks it up afresh because spans need
        // not come in row order.
        const CARD32 p = pattern ? pat[PositiveMod(y, patH)] : 0;
        CARD32* d = base + static_cast<long>(y) * stride + (x >> 5);
        const Run r = RunMasks(x, spans.widths[i]);
        // A piece within one word has a single mask and neither middle nor end.
        if (r.single) {
            Word<K>(d, r.single, p);
            continue;
        }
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

// The op a tile-like fill draws with.
int TileRop(GC* pGC) {
    // A tile is combined by the GC's own alu; an opaque stipple uses the op prepared in ropOpStip.
    return pGC->fillStyle == FillTiled ? pGC->alu : GCPriv(pGC)->ropOpStip;
}

// Any-size pattern, unrotated: each chunk takes the pattern bits that belong
// at its pixels and is combined by full op (tile) or reduced op (stipple).
template <bool Tile>
void UnnaturalFS(Drawable* pDraw, GC* pGC, Pixmap* pPat, int rop, int count, Point* ppt,
                 int* pwidth, int fSorted) {
    Clipped spans;
    if (!spans.Clip(pGC, count, ppt, pwidth, fSorted)) return;
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const auto* pat = static_cast<const CARD32*>(pPat->devPrivate.ptr);
    const int pw = pPat->drawable.width, ph = pPat->drawable.height;
    const int patStride = pPat->devKind >> 2;
    // Must come before the origin is worked out, which divides by both sizes.
    if (pw <= 0 || ph <= 0) return;
    // The origin is reduced by whole pattern widths to a point at or left of the drawable's edge,
    // without changing the phase. With a width of 10, patOrg.x 23 and the drawable at 100, xSrc is
    // 93, and pixel 105 takes pattern column 2.
    const long xSrc = pDraw->x + pGC->patOrg.x % pw - pw;
    const long ySrc = pDraw->y + pGC->patOrg.y % ph - ph;
    for (int i = 0; i < spans.n; i++) {
        int x = spans.points[i].x, left = spans.widths[i];
        const int y = spans.points[i].y;
        const CARD32* prow = pat + static_cast<long>(PositiveMod(y - ySrc, ph)) * patStride;
        CARD32* drow = base + static_cast<long>(y) * stride;
        while (left > 0) {
            const int rem = PositiveMod(x - xSrc, pw);
            // A chunk ends at the pattern's right edge or at the end of the span, whichever is
            // nearer; the next one starts again at pattern column 0 if the edge was reached.
            int n = pw - rem < left ? pw - rem : left;
            // Keep each chunk inside one destination word.
            if (n > 32 - (x & 31)) n = 32 - (x & 31);
            const int at = x & 31;
            // n reaches 32 only at bit 0, where it becomes partmasks[0][0].
            const CARD32 m = partmasks[at][n & 31];
            // The pattern bits arrive low-aligned and are moved to the destination's bit position.
            const CARD32 bits = GetBits(prow, rem, n) << at;
            CARD32* d = drow + (x >> 5);
            if constexpr (Tile)
                MergeMasked(rop, bits, d, m);
            else
                ChangeReduced(rop, d, bits & m);
            x += n;
            left -= n;
        }
    }
}

} // namespace

void mfbWhiteSolidFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    FillSpansOf<Span::White>(pDraw, pGC, n, ppt, pwidth, fSorted);
}
void mfbBlackSolidFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    FillSpansOf<Span::Black>(pDraw, pGC, n, ppt, pwidth, fSorted);
}
void mfbInvertSolidFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    FillSpansOf<Span::Invert>(pDraw, pGC, n, ppt, pwidth, fSorted);
}
void mfbWhiteStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    FillSpansOf<Span::StipWhite>(pDraw, pGC, n, ppt, pwidth, fSorted);
}
void mfbBlackStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    FillSpansOf<Span::StipBlack>(pDraw, pGC, n, ppt, pwidth, fSorted);
}
void mfbInvertStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    FillSpansOf<Span::StipInvert>(pDraw, pGC, n, ppt, pwidth, fSorted);
}

// Fills with the prepared one-word-per-row pattern. Plain copy has its own path without the merge
// table; other ops go through MergeMasked.
void mfbTileFS(Drawable* pDraw, GC* pGC, int count, Point* ppt, int* pwidth, int fSorted) {
    Clipped spans;
    if (!spans.Clip(pGC, count, ppt, pwidth, fSorted)) return;
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    Pixmap* pPat = GCPriv(pGC)->pRotatedPixmap;
    const auto* pat = static_cast<const CARD32*>(pPat->devPrivate.ptr);
    const int patH = pPat->drawable.height;
    int alu = TileRop(pGC);
    bool invert = false;
    // An inverted copy equals a copy of the inverted pattern, so one complement per span lets it
    // use the fast path.
    if (alu == GXcopyInverted) {
        alu = GXcopy;
        invert = true;
    }
    for (int i = 0; i < spans.n; i++) {
        const int x = spans.points[i].x, y = spans.points[i].y;
        CARD32 p = pat[PositiveMod(y, patH)];
        if (invert) p = ~p;
        CARD32* d = base + static_cast<long>(y) * stride + (x >> 5);
        const Run r = RunMasks(x, spans.widths[i]);
        if (alu == GXcopy) {
            if (r.single) {
                *d = (*d & ~r.single) | (p & r.single);
                continue;
            }
            if (r.start) {
                *d = (*d & ~r.start) | (p & r.start);
                d++;
            }
            for (int n = r.nmiddle; n > 0; n--)
                *d++ = p;
            if (r.end) *d = (*d & ~r.end) | (p & r.end);
            continue;
        }
        if (r.single) {
            MergeMasked(alu, p, d, r.single);
            continue;
        }
        if (r.start) MergeMasked(alu, p, d++, r.start);
        for (int n = r.nmiddle; n > 0; n--)
            MergeMasked(alu, p, d++, ~0u);
        if (r.end) MergeMasked(alu, p, d, r.end);
    }
}

void mfbUnnaturalTileFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    // A tile still given as a pixel has no pixmap to read.
    if (pGC->fillStyle == FillTiled && pGC->tileIsPixel) return;
    // Any other fill style takes the stipple as if it were a tile, so its clear bits are drawn as
    // well; the op from TileRop decides the result.
    Pixmap* pPat = pGC->fillStyle == FillTiled ? pGC->tile.pixmap : pGC->stipple;
    if (!pPat) return;
    UnnaturalFS<true>(pDraw, pGC, pPat, TileRop(pGC), n, ppt, pwidth, fSorted);
}

// Here only pixels under set stipple bits change, by the reduced op in rop, whereas the tile
// version combines every pixel of the span.
void mfbUnnaturalStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    if (!pGC->stipple) return;
    UnnaturalFS<false>(pDraw, pGC, pGC->stipple, GCPriv(pGC)->rop, n, ppt, pwidth, fSorted);
}

// Does no clipping; xStart must not lie left of xOrigin, since their distance is the bit offset
// into psrc. An empty or reversed range draws nothing.
void mfbSetScanline(int y, int xOrigin, int xStart, int xEnd, const CARD32* psrc, int alu,
                    CARD32* pdstBase, int widthDst) {
    CARD32* drow = pdstBase + static_cast<long>(y) * widthDst;
    for (int x = xStart; x < xEnd;) {
        const int at = x & 31;
        // Each step stops at a destination word boundary. Pixels 30 to 69 are written in chunks of
        // 2, 32 and 6.
        const int n = xEnd - x < 32 - at ? xEnd - x : 32 - at;
        const CARD32 bits = GetBits(psrc, x - xOrigin, n) << at;
        MergeMasked(alu, bits, drow + (x >> 5), partmasks[at][n & 31]);
        x += n;
    }
}

// Writes each span's own pixels through the clip, without scratch arrays. The source rows follow
// one another in psrc, each padded to a whole number of 32-bit words.
void mfbSetSpans(Drawable* pDraw, GC* pGC, char* psrc, Point* ppt, int* pwidth, int nspans,
                 int fSorted) {
    // Plane 0 masked off: nothing may change, as for every other depth-1 routine.
    if (!(pGC->planemask & 1)) return;
    const int alu = pGC->alu;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    const int yMax = pDraw->y + pDraw->height;
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const Box* boxes = RegionRects(clip);
    const int nbox = RegionNumRects(clip);
    const auto* src = reinterpret_cast<const CARD32*>(psrc);
    for (int i = 0; i < nspans; i++) {
        // A negative width counts as 0, so it neither draws nor moves the source pointer back.
        const int x = ppt[i].x, y = ppt[i].y, w = pwidth[i] > 0 ? pwidth[i] : 0;
        const CARD32* spanSrc = src;
        // Moved on before any span can be skipped, or the following spans would read the wrong
        // data. A width of 33 takes 2 words.
        src += (static_cast<long>(w) + 31) >> 5;
        // In sorted input all later spans lie at the same y or below, so the rest can be dropped;
        // unsorted input must go on to the next span.
        if (fSorted && y >= yMax) return;
        if (y < 0 || y >= yMax) continue;
        RegionBoxesIn in(boxes, nbox, x, y, x + w, y + 1);
        while (const Box* b = in.Next()) {
            // The span is cut to each clip box, while x is still passed as the origin so that the
            // cut piece starts at the right source bit.
            const int xs = x > b->x1 ? x : b->x1, xe = x + w < b->x2 ? x + w : b->x2;
            mfbSetScanline(y, x, xs, xe, spanSrc, alu, base, stride);
        }
    }
}
