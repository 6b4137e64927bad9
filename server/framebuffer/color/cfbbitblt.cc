// The bit-block engine: clips a copy against what the source can give and
// the GC's composite clip, hands the boxes to a box routine and reports the
// exposures; CopyArea and CopyPlane on top of it.
#include <algorithm>

#include "base/xptr.h"
#include "core/window/window.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/miwindow.h"

namespace cfb {

namespace {

// Region coordinates are 16-bit, so sums such as srcx + width are formed as long and pinned to the
// region limits. A plain cast could wrap a far-right edge to a negative number and turn the box
// inside out.
inline INT16 Clamp16(long v) {
    return static_cast<INT16>(std::clamp<long>(v, RegionMinCoord, RegionMaxCoord));
}

// Points of a box list: a few on the stack, more from the heap.
struct PointList {
    // Up to 32 points use the local array and 33 or more go to the heap block. The pointer from
    // Get lives only as long as this object, and BitBlt and CopyPlane both test it for null before
    // filling it.
    Point local[32];
    XPtr<Point> heap;
    Point* Get(int n) {
        if (n <= 32) return local;
        heap.reset(XallocArray<Point>(static_cast<unsigned long>(n)));
        return heap.get();
    }
};

} // namespace

// The rectangle is clipped in source coordinates first, then moved to the destination and cut by
// the composite clip; each surviving box is paired with its source point for doBitBlt. Nothing
// here depends on T, so the pixel size matters only to the routine passed in. A non-null result is
// the exposed region, which the caller must destroy.
template <class T>
Region* BitBlt(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width, int height,
               int dstx, int dsty, DoBitbltProc doBitBlt, unsigned long bitPlane) {
    // Both miHandleExposures and SourceValidate take drawable-relative coordinates, so the
    // arguments are saved before the drawable origins are added to them below.
    const int origSrcx = srcx, origSrcy = srcy, origDstx = dstx, origDsty = dsty;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    if (pSrc != pDst && pSrc->pScreen && pSrc->pScreen->SourceValidate)
        pSrc->pScreen->SourceValidate(pSrc, srcx, srcy, width, height);
    srcx += pSrc->x;
    srcy += pSrc->y;

    // Three outcomes: fastClip means the source's own rectangle is the only limit (a pixmap, or a
    // parentless window with inferiors included); otherwise prgnSrcClip is borrowed from the GC or
    // window; or it is built by NotClippedByChildren. Only the built one is owned here, and
    // freeSrcClip marks it for destruction on each later return.
    Region* prgnSrcClip = nullptr;
    bool freeSrcClip = false, fastClip = false;
    if (pSrc->type == DrawablePixmap) {
        // When source and destination are the same drawable and the GC has no client clip, the
        // composite clip already describes what can be read, so no second region is needed. With a
        // client clip it would be too small, since that clip limits drawing and not reading.
        if (pSrc == pDst && pGC->clientClipType == 0)
            prgnSrcClip = priv->pCompositeClip;
        else
            fastClip = true;
    } else if (pGC->subWindowMode == IncludeInferiors) {
        auto* pWin = reinterpret_cast<Window*>(pSrc);
        if (!pWin->parent) {
            fastClip = true;
        } else if (pSrc == pDst && pGC->clientClipType == 0) {
            prgnSrcClip = priv->pCompositeClip;
        } else {
            prgnSrcClip = NotClippedByChildren(pWin);
            if (!prgnSrcClip) return nullptr;
            freeSrcClip = true;
        }
    } else {
        prgnSrcClip = &reinterpret_cast<Window*>(pSrc)->clipList;
    }

    Box box{Clamp16(srcx), Clamp16(srcy), Clamp16(static_cast<long>(srcx) + width),
            Clamp16(static_cast<long>(srcy) + height)};
    Region rgnDst;
    // Stays true only if the fast path leaves the source box uncut, in which case no exposure work
    // is needed. Example: a pixmap 100 wide at x 0, srcx 90 and width 20 give x2 = 110, cut to
    // 100, and the flag drops. The region path clears it without checking and lets
    // miHandleExposures decide.
    bool wholeSrc = true;
    if (fastClip) {
        const int left = pSrc->x, top = pSrc->y, right = left + pSrc->width,
                  bottom = top + pSrc->height;
        if (box.x1 < left) box.x1 = Clamp16(left), wholeSrc = false;
        if (box.y1 < top) box.y1 = Clamp16(top), wholeSrc = false;
        if (box.x2 > right) box.x2 = Clamp16(right), wholeSrc = false;
        if (box.y2 > bottom) box.y2 = Clamp16(bottom), wholeSrc = false;
    } else {
        miRegionInit(&rgnDst, &box, 1);
        miIntersect(&rgnDst, &rgnDst, prgnSrcClip);
        wholeSrc = false;
    }

    dstx += pDst->x;
    dsty += pDst->y;
    // An unrealized window gets no pixels and no exposures. On the fast path rgnDst has not been
    // initialized yet, so it is torn down only when the region path has filled it.
    if (pDst->type == DrawableWindow && !reinterpret_cast<Window*>(pDst)->realized) {
        if (!fastClip) miRegionUninit(&rgnDst);
        if (freeSrcClip) miRegionDestroy(prgnSrcClip);
        return nullptr;
    }
    // Offset from destination to source, the same for every box. With srcx 10 and dstx 50, dx is
    // -40: a source edge at 10 moves to 10 - (-40) = 50, and the point list later gets back to the
    // source with 50 + (-40) = 10.
    const int dx = srcx - dstx, dy = srcy - dsty;

    Region* clip = priv->pCompositeClip;
    if (fastClip) {
        Box b{Clamp16(box.x1 - dx), Clamp16(box.y1 - dy), Clamp16(box.x2 - dx),
              Clamp16(box.y2 - dy)};
        // With a one-rectangle clip the intersection is four comparisons, which spares the general
        // region code. An empty result must become an empty region, not a region holding an
        // inverted box.
        if (RegionNumRects(clip) == 1) {
            const Box& c = clip->extents;
            b.x1 = std::max(b.x1, c.x1);
            b.y1 = std::max(b.y1, c.y1);
            b.x2 = std::min(b.x2, c.x2);
            b.y2 = std::min(b.y2, c.y2);
            if (b.x1 >= b.x2 || b.y1 >= b.y2)
                miRegionInit(&rgnDst, nullptr, 0);
            else
                miRegionInit(&rgnDst, &b, 1);
        } else {
            // Clipping against the source can leave x1 past x2, for instance when srcx lies beyond
            // the pixmap's right edge. Such a box is replaced by an empty one before it reaches
            // the region code.
            if (b.x1 >= b.x2 || b.y1 >= b.y2) b = Box{0, 0, 0, 0};
            miRegionInit(&rgnDst, &b, 1);
            miIntersect(&rgnDst, &rgnDst, clip);
        }
    } else {
        miTranslateRegion(&rgnDst, -dx, -dy);
        miIntersect(&rgnDst, &rgnDst, clip);
    }

    const int nbox = RegionNil(&rgnDst) ? 0 : RegionNumRects(&rgnDst);
    if (nbox > 0 && width != 0 && height != 0) {
        // Point i belongs to box i of rgnDst, and the box routines rely on that pairing. If the
        // list cannot be allocated the drawing is skipped, yet the exposures below are still
        // worked out.
        PointList list;
        if (Point* ppt = list.Get(nbox)) {
            const Box* pbox = RegionRects(&rgnDst);
            for (int i = 0; i < nbox; i++)
                ppt[i] =
                    Point{static_cast<INT16>(pbox[i].x1 + dx), static_cast<INT16>(pbox[i].y1 + dy)};
            doBitBlt(pSrc, pDst, pGC->alu, &rgnDst, ppt, pGC->planemask, bitPlane);
        }
    }

    Region* exposed = nullptr;
    if (priv->fExpose && !wholeSrc)
        exposed = miHandleExposures(pSrc, pDst, pGC, static_cast<INT16>(origSrcx),
                                    static_cast<INT16>(origSrcy), static_cast<CARD16>(width),
                                    static_cast<CARD16>(height), static_cast<INT16>(origDstx),
                                    static_cast<INT16>(origDsty), bitPlane);
    miRegionUninit(&rgnDst);
    if (freeSrcClip) miRegionDestroy(prgnSrcClip);
    return exposed;
}

template <class T>
Region* CopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width, int height,
                 int dstx, int dsty) {
    return BitBlt<T>(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty,
                     ChooseBitblt<T>(pGC->alu, pGC->planemask), 0);
}

namespace {

// Bits pos .. pos + n - 1 (n <= 32) of a depth-1 row, lowest first; reads
// no word beyond the one holding the last bit.
inline CARD32 GetBits(const CARD32* row, int pos, int n) {
    // Example: pos 30, n 4 takes two bits from the top of row[0] and, since 30 + 4 > 32, two from
    // row[1] shifted left by 2. With s = 0 the second read cannot happen, so the shift by 32 - s
    // stays below 32. A full 32-bit read skips the mask because shifting by 32 is undefined.
    if (n <= 0) return 0;
    const int w = pos >> 5, s = pos & 31;
    CARD32 v = row[w] >> s;
    if (s + n > 32) v |= row[w + 1] << (32 - s);
    return n == 32 ? v : v & ((CARD32{1} << n) - 1);
}

// The 8-bit word under mask m from nibble n, by the stipple state.
inline CARD32 ExpandWord(CARD32 d, int n, CARD32 m) {
    // Bits outside m keep their old value on the copy path. The stipple tables are shared state
    // that cfb8CheckOpaqueStipple must have set for the current GC before a plane copy gets here.
    if (cfb8StippleRRop == GXcopy) return (d & ~m) | (cfb8StippleXor[n] & m);
    return cfb8StippleWord(d, n, m);
}

// What the pixel routine of the fallback plane copy draws with.
struct PlaneCopyState {
    // DoBitbltProc has no parameters for the two colours, so CopyPlaneFallback leaves them here
    // just before BitBlt calls CopyPlanePixels. Being a single static object, it holds the values
    // of one copy at a time.
    int alu;
    CARD32 fg, bg, pm;
} planeCopy;

// Rows of any drawable of any pixel size, as bytes.
void RawRows(Drawable* pDraw, unsigned char** base, long* stride) {
    CARD32* first = nullptr;
    int words = 0;
    switch (pDraw->bitsPerPixel) {
    case 8:
        DrawableWords<Pix8>(pDraw, &first, &words);
        break;
    case 16:
        DrawableWords<Pix16>(pDraw, &first, &words);
        break;
    case 24:
        DrawableWords<Pix24>(pDraw, &first, &words);
        break;
    case 32:
        DrawableWords<Pix32>(pDraw, &first, &words);
        break;
    default: {
        // Pixel sizes without a case, depth 1 among them, are read through the Pixmap fields, so
        // such a drawable has to be a pixmap. devKind is in bytes; it becomes words here and bytes
        // again in the stride below.
        auto* pPix = reinterpret_cast<Pixmap*>(pDraw);
        first = static_cast<CARD32*>(pPix->devPrivate.ptr);
        words = pPix->devKind >> 2;
    }
    }
    *base = reinterpret_cast<unsigned char*>(first);
    *stride = static_cast<long>(words) * 4;
}
inline CARD32 RawGet(const unsigned char* row, int x, int bpp) {
    // Bit 0 of a byte is its leftmost pixel: x = 10 reads bit 2 of byte 1. RawPut uses the same
    // order, and GetBits likewise counts from the lowest bit.
    if (bpp == 1) return (row[x >> 3] >> (x & 7)) & 1;
    CARD32 v = 0;
    std::memcpy(&v, row + static_cast<long>(x) * (bpp / 8), static_cast<size_t>(bpp / 8));
    return v;
}
inline void RawPut(unsigned char* row, int x, int bpp, CARD32 v) {
    if (bpp == 1) {
        row[x >> 3] =
            static_cast<unsigned char>((row[x >> 3] & ~(1u << (x & 7))) | ((v & 1) << (x & 7)));
        return;
    }
    std::memcpy(row + static_cast<long>(x) * (bpp / 8), &v, static_cast<size_t>(bpp / 8));
}

// The plane of each source pixel picks the foreground or background, drawn
// one pixel at a time under the raster op and plane mask: any pair of sizes.
void CopyPlanePixels(Drawable* pSrc, Drawable* pDst, int, Region* prgnDst, Point* pptSrc,
                     unsigned long, unsigned long bitPlane) {
    unsigned char *sbase, *dbase;
    long sstride, dstride;
    RawRows(pSrc, &sbase, &sstride);
    RawRows(pDst, &dbase, &dstride);
    const int sbpp = pSrc->bitsPerPixel, dbpp = pDst->bitsPerPixel;
    // Limits results to the destination's pixel size: 8 bits give 0xFF, 1 bit gives 1. At 32 the
    // mask is written out, as a shift by the full width is undefined.
    const CARD32 dmask = dbpp >= 32 ? ~CARD32{0} : (CARD32{1} << dbpp) - 1;
    const MergeRopEntry& e = mergeRopBits[planeCopy.alu & 15];
    const CARD32 pm = planeCopy.pm & dmask;
    // Rows are read into a buffer first: source and destination may share memory.
    const int nbox = RegionNumRects(prgnDst);
    const Box* boxes = RegionRects(prgnDst);
    int widest = 0;
    for (int i = 0; i < nbox; i++)
        widest = std::max(widest, boxes[i].x2 - boxes[i].x1);
    // Holds one row, one byte of 0 or 1 per pixel. The extra byte keeps the request above zero
    // when the boxes are empty.
    XPtr<unsigned char> bits(
        static_cast<unsigned char*>(Xalloc(static_cast<unsigned long>(widest) + 1)));
    if (!bits) return;
    // The box order of the copy routines keeps overlapping copies right.
    const bool bottomUp = nbox > 0 && pptSrc[0].y < boxes[0].y1;
    // The offset is the same for all boxes, so the first one tells the direction. Example: source
    // y 10 and destination y 20 move rows down, so the lowest row goes first and is read before it
    // is overwritten. Rightward moves only affect the order of boxes, because the row buffer
    // already covers overlap within a row.
    const bool rightToLeft = nbox > 0 && pptSrc[0].x < boxes[0].x1;
    XPtr<int> order;
    if (nbox > 1 && !OrderBoxes(boxes, nbox, bottomUp, rightToLeft, &order)) return;
    for (int n = 0; n < nbox; n++) {
        const int i = order ? order[static_cast<size_t>(n)] : n;
        const Box& b = boxes[i];
        const int h = b.y2 - b.y1, w = b.x2 - b.x1;
        for (int r = 0; r < h; r++) {
            const int y = bottomUp ? h - 1 - r : r;
            const unsigned char* srow = sbase + (pptSrc[i].y + y) * sstride;
            unsigned char* drow = dbase + (b.y1 + y) * dstride;
            for (int x = 0; x < w; x++)
                bits[static_cast<size_t>(x)] =
                    (RawGet(srow, pptSrc[i].x + x, sbpp) & bitPlane) != 0;
            for (int x = 0; x < w; x++) {
                CARD32 s = bits[static_cast<size_t>(x)] ? planeCopy.fg : planeCopy.bg;
                CARD32 d = RawGet(drow, b.x1 + x, dbpp);
                // The raster op in its and/xor form, after which the plane mask picks the bits
                // that change. With d = 0x12, v = 0x34 and pm = 0x0F the stored pixel is 0x10 |
                // 0x04 = 0x14.
                CARD32 v = (d & ((s & e.ca1) ^ e.cx1)) ^ ((s & e.ca2) ^ e.cx2);
                RawPut(drow, b.x1 + x, dbpp, ((d & ~pm) | (v & pm)) & dmask);
            }
        }
    }
}

} // namespace

Region* CopyPlaneFallback(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                          int height, int dstx, int dsty, unsigned long bitPlane) {
    // Must be filled before BitBlt, which calls CopyPlanePixels synchronously. Instantiating with
    // Pix8 does not restrict the pixel sizes, as CopyPlanePixels looks at bitsPerPixel of each
    // drawable itself.
    planeCopy = PlaneCopyState{pGC->alu, pGC->fgPixel, pGC->bgPixel, pGC->planemask};
    return BitBlt<Pix8>(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty, CopyPlanePixels,
                        bitPlane);
}

template <class T>
void CopyPlaneNto1(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long bitPlane) {
    // A depth-1 destination has only plane 0, so a plane mask without bit 0 changes nothing. The
    // destination is addressed through Pixmap fields, hence the type test.
    if (!(planemask & 1) || pDst->type != DrawablePixmap) return;
    CARD32* sbase;
    int sstride;
    DrawableWords<T>(pSrc, &sbase, &sstride);
    auto* pPix = reinterpret_cast<Pixmap*>(pDst);
    auto* dbase = static_cast<CARD32*>(pPix->devPrivate.ptr);
    const long dstride = pPix->devKind >> 2;
    // Index of the lowest set bit, so 0x10 gives 4, and -1 for an empty mask. A plane outside the
    // pixel size reads as zeros, and those zeros still go through the raster op.
    const int b = bitPlane ? std::countr_zero(static_cast<CARD32>(bitPlane)) : -1;
    const MergeRopEntry& e = mergeRopBits[alu & 15];
    const bool copy = (alu & 15) == GXcopy;
    const int nbox = RegionNumRects(prgnDst);
    const Box* boxes = RegionRects(prgnDst);
    for (int i = 0; i < nbox; i++) {
        const Box& bx = boxes[i];
        const int w = bx.x2 - bx.x1;
        for (int y = 0; y < bx.y2 - bx.y1; y++) {
            const auto* srow = reinterpret_cast<const unsigned char*>(
                                   sbase + static_cast<long>(pptSrc[i].y + y) * sstride) +
                               static_cast<long>(pptSrc[i].x) * T::Bytes;
            CARD32* drow = dbase + (bx.y1 + y) * dstride;
            int x = bx.x1, k = 0;
            while (k < w) {
                // Each pass fills at most one destination word. A box from x = 30 of width 10 is
                // done as 2 bits in the first word, then 8 in the next.
                const int bit0 = x & 31, n = std::min(32 - bit0, w - k);
                CARD32 bits = 0;
                if (b >= 0 && b < T::Bits)
                    for (int j = 0; j < n; j++, srow += T::Bytes) {
                        CARD32 v;
                        if constexpr (T::Bytes == 1)
                            v = *srow;
                        else
                            v = GetPixel<T>(srow, 0);
                        bits |= ((v >> b) & 1) << (bit0 + j);
                    }
                else
                    srow += static_cast<long>(n) * T::Bytes;
                const CARD32 m = n == 32 ? ~CARD32{0} : ((CARD32{1} << n) - 1) << bit0;
                CARD32& d = drow[x >> 5];
                if (copy)
                    d = (d & ~m) | (bits & m);
                else
                    d = (d & (((bits & e.ca1) ^ e.cx1) | ~m)) ^ (((bits & e.ca2) ^ e.cx2) & m);
                x += n;
                k += n;
            }
        }
    }
}

// The raster op, plane mask and colours are not taken from the arguments but from the stipple
// state, so cfb8CheckOpaqueStipple has to run before BitBlt is given this routine.
void CopyPlane1to8(Drawable* pSrc, Drawable* pDst, int, Region* prgnDst, Point* pptSrc,
                   unsigned long, unsigned long) {
    auto* pPix = reinterpret_cast<Pixmap*>(pSrc);
    const auto* sbase = static_cast<const CARD32*>(pPix->devPrivate.ptr);
    const long sstride = pPix->devKind >> 2;
    CARD32* dbase;
    int dstride;
    DrawableWords<Pix8>(pDst, &dbase, &dstride);
    const int nbox = RegionNumRects(prgnDst);
    const Box* boxes = RegionRects(prgnDst);
    for (int i = 0; i < nbox; i++) {
        const Box& bx = boxes[i];
        const int sx = pptSrc[i].x, x1 = bx.x1, x2 = bx.x2;
        if (x2 <= x1) continue;
        // Four 8-bit pixels share a word, and w1 is the word of the last pixel, not of x2. For x1
        // = 5 and x2 = 14 the words are 1 to 3: word 1 from its second pixel on, word 2 whole,
        // word 3 up to its second pixel.
        const int w0 = x1 >> 2, w1 = (x2 - 1) >> 2;
        const CARD32 sm = cfbstartpartial[x1 & 3], em = cfbendpartial[x2 & 3];
        for (int y = 0; y < bx.y2 - bx.y1; y++) {
            const CARD32* srow = sbase + (pptSrc[i].y + y) * sstride;
            CARD32* drow = dbase + static_cast<long>(bx.y1 + y) * dstride;
            // Source bit of the pixel at x: sx + (x - x1).
            auto nibble = [&](int w) {
                // Bit j of the result stands for pixel 4 * w + j. At the left edge with x1 = 5 and
                // w = 1, three bits are read for pixels 5 to 7 and shifted up by one, leaving bit
                // 0 clear for pixel 4, which sm masks out.
                int p0 = std::max(4 * w, x1), p1 = std::min(4 * w + 4, x2);
                return static_cast<int>(GetBits(srow, sx + (p0 - x1), p1 - p0) << (p0 - 4 * w));
            };
            // A span inside one word needs both edge masks at once; handling the two edges
            // separately would apply the raster op to that word twice.
            if (w0 == w1) {
                drow[w0] = ExpandWord(drow[w0], nibble(w0), sm & em);
                continue;
            }
            drow[w0] = ExpandWord(drow[w0], nibble(w0), sm);
            int w = w0 + 1;
            // Eight words from each 32 source bits.
            for (; w + 8 <= w1; w += 8) {
                // The loop bound keeps w1 out of this run, so all 32 pixels lie inside the box and
                // no mask is needed. Each pass consumes the low nibble, which belongs to the
                // leftmost remaining word.
                CARD32 t = GetBits(srow, sx + (4 * w - x1), 32);
                for (int j = 0; j < 8; j++, t >>= 4) {
                    const int n = static_cast<int>(t & 15);
                    drow[w + j] = cfb8StippleRRop == GXcopy
                                      ? cfb8StippleXor[n]
                                      : (drow[w + j] & cfb8StippleAnd[n]) ^ cfb8StippleXor[n];
                }
            }
            for (; w < w1; w++)
                drow[w] = ExpandWord(drow[w], nibble(w), ~CARD32{0});
            drow[w1] = ExpandWord(drow[w1], nibble(w1), em);
        }
    }
}

template <class T>
Region* CopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                  int height, int dstx, int dsty, unsigned long bitPlane) {
    if constexpr (T::Bits != 8) {
        return cfbPuntCopyPlane(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty, bitPlane);
    } else {
        const int sb = pSrc->bitsPerPixel, db = pDst->bitsPerPixel;
        if (sb == 1 && db == 8) {
            // A depth-1 source has only plane 1. For any other plane nothing is drawn and only the
            // exposures are reported.
            if (bitPlane != 1)
                return miHandleExposures(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty,
                                         bitPlane);
            cfb8CheckOpaqueStipple(pGC->alu, pGC->fgPixel, pGC->bgPixel, pGC->planemask);
            return BitBlt<T>(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty, CopyPlane1to8,
                             bitPlane);
        }
        if (sb == 8 && db == 1) {
            // CopyPlaneNto1 writes the plane bit itself, which is right for foreground 1 and
            // background 0. Swapped colours are handled by the raster op for an inverted source,
            // and equal ones by an op reduced for that constant. BitBlt reads the op from the GC,
            // so it is changed there for the call and restored before returning.
            const int oldAlu = pGC->alu;
            const int f = pGC->fgPixel & 1, b = pGC->bgPixel & 1;
            if (f == 0 && b == 1)
                pGC->alu = static_cast<CARD8>(InverseAlu[oldAlu & 15]);
            else if (f == b)
                pGC->alu = static_cast<CARD8>(mfbReduceRop(oldAlu, pGC->fgPixel));
            Region* r = BitBlt<T>(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty,
                                  CopyPlaneNto1<Pix8>, bitPlane);
            pGC->alu = static_cast<CARD8>(oldAlu);
            return r;
        }
        if (sb == 8 && db == 8) {
            // Through a bitmap of the readable part of the source box (inside
            // the drawable): the plane, then the bitmap drawn in the GC's
            // foreground and background.  Parts outside are left to the
            // exposures, as CopyArea leaves them.
            const long sx0 = std::max(srcx, 0), sy0 = std::max(srcy, 0);
            // Example: srcx -5 and width 20 leave source columns 0 to 15, so bw is 15 and the
            // drawing below starts 5 pixels to the right of dstx.
            const long sx1 = std::min<long>(static_cast<long>(srcx) + width, pSrc->width);
            const long sy1 = std::min<long>(static_cast<long>(srcy) + height, pSrc->height);
            if (width > 0 && height > 0 && sx0 < sx1 && sy0 < sy1) {
                const int bw = static_cast<int>(sx1 - sx0), bh = static_cast<int>(sy1 - sy0);
                // Rows are padded to whole 32-bit words: 33 pixels take 2 words, 8 bytes. The
                // zeroed memory matters, because pixels clipped away below are never written and
                // so count as background.
                const long bstride = ((static_cast<long>(bw) + 31) >> 5) * 4;
                XPtr<unsigned char> bits(static_cast<unsigned char*>(
                    Xcalloc(static_cast<unsigned long>(bstride) * static_cast<unsigned long>(bh))));
                if (!bits) return nullptr;
                // A pixmap header on the stack that borrows the memory of bits, so neither may be
                // used after this block. Since the plane is fully extracted before anything is
                // drawn, overlapping source and destination areas do no harm.
                Pixmap bitmap{};
                bitmap.drawable.type = DrawablePixmap;
                bitmap.drawable.depth = 1;
                bitmap.drawable.bitsPerPixel = 1;
                bitmap.drawable.width = static_cast<CARD16>(bw);
                bitmap.drawable.height = static_cast<CARD16>(bh);
                bitmap.drawable.pScreen = pDst->pScreen;
                bitmap.refcnt = 1;
                bitmap.devKind = static_cast<int>(bstride);
                bitmap.devPrivate.ptr = bits.get();
                const int ox = pSrc->x + static_cast<int>(sx0),
                          oy = pSrc->y + static_cast<int>(sy0);
                Box sbox{Clamp16(ox), Clamp16(oy), Clamp16(static_cast<long>(ox) + bw),
                         Clamp16(static_cast<long>(oy) + bh)};
                Region rgn;
                miRegionInit(&rgn, &sbox, 1);
                // A window clipped by its children gives only its clip list,
                // and with inferiors its border clip: either way only pixels
                // on the screen are read.
                if (pSrc->type == DrawableWindow) {
                    Window* pWin = reinterpret_cast<Window*>(pSrc);
                    miIntersect(&rgn, &rgn,
                                pGC->subWindowMode == ClipByChildren ? &pWin->clipList
                                                                     : &pWin->borderClip);
                }
                const int nbox = RegionNil(&rgn) ? 0 : RegionNumRects(&rgn);
                PointList list;
                if (Point* ppt = nbox ? list.Get(nbox) : nullptr) {
                    const Box* pbox = RegionRects(&rgn);
                    for (int i = 0; i < nbox; i++)
                        ppt[i] = Point{pbox[i].x1, pbox[i].y1};
                    // Has to follow the filling of ppt: the points keep the source's pixel-memory
                    // coordinates, while the region moves to the bitmap's own origin to serve as
                    // destination.
                    miTranslateRegion(&rgn, -ox, -oy);
                    // A plain copy with all planes, since the GC's raster op and plane mask belong
                    // to the second step only and must not be applied twice.
                    CopyPlaneNto1<Pix8>(pSrc, &bitmap.drawable, GXcopy, &rgn, ppt, ~0ul, bitPlane);
                }
                miRegionUninit(&rgn);
                cfb8CheckOpaqueStipple(pGC->alu, pGC->fgPixel, pGC->bgPixel, pGC->planemask);
                Region* r = BitBlt<T>(&bitmap.drawable, pDst, pGC, 0, 0, bw, bh,
                                      dstx + static_cast<int>(sx0 - srcx),
                                      dsty + static_cast<int>(sy0 - srcy), CopyPlane1to8, 1);
                // This region describes exposures relative to the temporary bitmap, not the real
                // source. It is dropped, and the call below computes them from the caller's
                // original rectangle, also when nothing was readable.
                if (r) miRegionDestroy(r);
            }
            return miHandleExposures(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty,
                                     bitPlane);
        }
        return cfbPuntCopyPlane(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty, bitPlane);
    }
}

// The header declares these instantiations extern, so the bodies are emitted here. A new pixel
// type needs a line both in this list and in the header's.
#define XC_CFB_BITBLT_INST(T)                                                                      \
    template Region* BitBlt<T>(Drawable*, Drawable*, GC*, int, int, int, int, int, int,            \
                               DoBitbltProc, unsigned long);                                       \
    template Region* CopyArea<T>(Drawable*, Drawable*, GC*, int, int, int, int, int, int);         \
    template Region* CopyPlane<T>(Drawable*, Drawable*, GC*, int, int, int, int, int, int,         \
                                  unsigned long);                                                  \
    template void CopyPlaneNto1<T>(Drawable*, Drawable*, int, Region*, Point*, unsigned long,      \
                                   unsigned long);
XC_CFB_BITBLT_INST(Pix8)
XC_CFB_BITBLT_INST(Pix16)
XC_CFB_BITBLT_INST(Pix24)
XC_CFB_BITBLT_INST(Pix32)
#undef XC_CFB_BITBLT_INST

} // namespace cfb

// A variable, not a constant: assigning another routine redirects the unhandled cases of every
// pixel size. CopyPlane calls through it without a test, so it must not be set to null.
CopyPlaneProc cfbPuntCopyPlane = cfb::CopyPlaneFallback;
