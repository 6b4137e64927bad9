// SetSpans through the composite clip, and GetSpans.
#include "framebuffer/color/cfbspans.h"

#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/mono/mfbgetsp.h"
#include "os/os.h"
#include "region/regionboxes.h"

namespace cfb {

namespace {
// 32-bit words of a span of w pixels.
template <class T> long SpanWords(int w) {
    // Rounds up to whole words: 5 pixels of 8 bits are 40 bits, and (40 + 31) / 32 gives 2 words.
    // The cast comes before the multiplication so that the product is formed in long.
    return (static_cast<long>(w) * T::Bits + 31) / 32;
}
} // namespace

template <class T>
void SetScanline(int y, int xOrigin, int xStart, int xEnd, const CARD32* psrc, int alu,
                 CARD32* pdstBase, int widthDst, unsigned long planemask) {
    // Clipping may leave nothing of a span; an empty or reversed range draws nothing.
    if (xStart >= xEnd) return;
    // Skips the source pixels clipped off at the left. With 2-byte pixels, xOrigin 10 and xStart
    // 12 this is 4 bytes. The result need not lie on a word boundary, hence the byte pointer.
    const auto* src = reinterpret_cast<const unsigned char*>(psrc) +
                      static_cast<long>(xStart - xOrigin) * T::Bytes;
    // widthDst counts 32-bit words, while the run's limits are in bytes. The raster operation and
    // plane mask are folded into one merge value.
    MergeRowBytes<T>(pdstBase + static_cast<long>(y) * widthDst, xStart * T::Bytes, xEnd * T::Bytes,
                     src, FoldMerge<T>(alu, static_cast<CARD32>(planemask)));
}

template <class T>
void SetSpans(Drawable* pDraw, GC* pGC, char* pcharsrc, Point* ppt, int* pwidth, int nspans,
              int fSorted) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    const int numRects = RegionNumRects(clip);
    if (RegionNil(clip)) return;
    const Box* boxes = RegionRects(clip);
    // Span points are compared with this directly, so they must be in the same coordinates as the
    // drawable's own origin.
    const int yMax = pDraw->y + pDraw->height;
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    const auto* psrc = reinterpret_cast<const CARD32*>(pcharsrc);
    const int alu = pGC->alu;
    const unsigned long pm = pGC->planemask;
    // The source advances by every span's padded width, drawn or not.
    for (int i = 0; i < nspans; psrc += SpanWords<T>(pwidth[i] > 0 ? pwidth[i] : 0), i++) {
        const int x = ppt[i].x, y = ppt[i].y, w = pwidth[i] > 0 ? pwidth[i] : 0;
        const int xEnd = x + w;
        // In sorted input no later span can lie above this one, so the first one past the bottom
        // ends the work. Unsorted input skips just this span, and the loop step still moves the
        // source on.
        if (fSorted ? y >= yMax : y < 0 || y >= yMax) {
            if (fSorted) break;
            continue;
        }
        // Finds the clip boxes that meet this one-row rectangle. A span at x 10 of width 20
        // against a box from 15 to 25 draws pixels 15 to 24, starting at source pixel 5.
        RegionBoxesIn in(boxes, numRects, x, y, xEnd, y + 1);
        while (const Box* b = in.Next())
            SetScanline<T>(y, x, x > b->x1 ? x : b->x1, xEnd < b->x2 ? xEnd : b->x2, psrc, alu,
                           base, stride, pm);
    }
}

// wMax matters only to the mono routine; the other paths go by the widths themselves.
template <class T>
void GetSpans(Drawable* pDraw, int wMax, Point* ppt, int* pwidth, int nspans, char* pdstStart) {
    if (pDraw->bitsPerPixel == 1) {
        mfbGetSpans(pDraw, wMax, ppt, pwidth, nspans, pdstStart);
        return;
    }
    if (pDraw->bitsPerPixel != T::Bits) {
        // A drawable of another size reads as zeros rather than ending the server.
        auto* out = reinterpret_cast<unsigned char*>(pdstStart);
        // Zeroes whole padded words, sized by T and not by the drawable, so the caller finds each
        // span where it expects it.
        for (int i = 0; i < nspans; i++) {
            const auto n = static_cast<size_t>(SpanWords<T>(pwidth[i] > 0 ? pwidth[i] : 0) * 4);
            std::memset(out, 0, n);
            out += n;
        }
        return;
    }
    Pixmap* pPix = BackingPixmap<T>(pDraw);
    const auto* base = static_cast<const unsigned char*>(pPix->devPrivate.ptr);
    auto* dst = reinterpret_cast<unsigned char*>(pdstStart);
    // The right-hand limit comes from the row's stride, padding included: 1024 bytes hold 341
    // pixels of 3 bytes.
    const int rowPixels = pPix->devKind / T::Bytes;
    // Short cut for a single small pixel. It writes a full 4-byte word, so the bytes after the
    // pixel become zero here, unlike in the loop below.
    if (T::Bytes <= 2 && nspans == 1 && pwidth[0] == 1) {
        CARD32 v = 0;
        int x = ppt[0].x, y = ppt[0].y;
        if (base && x >= 0 && x < rowPixels && y >= 0 && y < pPix->drawable.height)
            v = GetPixel<T>(base + static_cast<long>(y) * pPix->devKind, x);
        std::memcpy(dst, &v, 4);
        return;
    }
    for (int i = 0; i < nspans; i++) {
        int x = ppt[i].x, y = ppt[i].y, w = pwidth[i] > 0 ? pwidth[i] : 0;
        // Pixels outside the pixmap read as zero, never as old memory; the
        // rest of the last word keeps what the buffer held.
        std::memset(dst, 0, static_cast<size_t>(w) * T::Bytes);
        if (base && x >= 0 && y >= 0 && y < pPix->drawable.height) {
            // With 1024 pixels in a row, x 1020 and w 10, four pixels are copied and six stay
            // zero.
            int end = x + w < rowPixels ? x + w : rowPixels;
            // A start beyond the row makes end - x zero or negative, which would turn into a huge
            // size in the cast.
            if (end > x)
                std::memcpy(dst, base + static_cast<long>(y) * pPix->devKind + x * T::Bytes,
                            static_cast<size_t>(end - x) * T::Bytes);
        }
        // The step uses the padded width, matching the layout that SetSpans reads.
        dst += SpanWords<T>(w) * 4;
    }
}

#define XC_CFB_INSTANTIATE(T)                                                                      \
    template void SetSpans<T>(Drawable*, GC*, char*, Point*, int*, int, int);                      \
    template void SetScanline<T>(int, int, int, int, const CARD32*, int, CARD32*, int,             \
                                 unsigned long);                                                   \
    template void GetSpans<T>(Drawable*, int, Point*, int*, int, char*);
XC_CFB_INSTANTIATE(Pix8)
XC_CFB_INSTANTIATE(Pix16)
XC_CFB_INSTANTIATE(Pix24)
XC_CFB_INSTANTIATE(Pix32)
#undef XC_CFB_INSTANTIATE

} // namespace cfb
