// Area and plane copies and images for any drawable: pixels move span by
// span through GetSpans and the GC's SetSpans; bitmaps are drawn as opaque
// stipples.
#include "render/mibitblt.h"

#include <algorithm>
#include <cstring>

#include "base/xptr.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "region/regionstr.h"
#include "render/miwindow.h"

namespace {

constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;
constexpr long CoordMin = -32768, CoordMax = 32767;

// Rows of bitmaps: padded to 32 bits.
unsigned long BitmapRowBytes(long width) {
    // Rounds up to whole 32-bit units: width 32 gives 63 >> 5 = 1 unit, 4 bytes; width 33 gives 2
    // units, 8 bytes; width 0 gives 0.
    return static_cast<unsigned long>((width + 31) >> 5) * 4;
}

INT16 Clamp16(long v) {
    // Saturates where a plain cast would wrap: 40000 becomes 32767, not a negative coordinate.
    return static_cast<INT16>(v < CoordMin ? CoordMin : v > CoordMax ? CoordMax : v);
}

// Lowest set bit's number, -1 for none.
int LowestPlane(unsigned long mask) {
    // The shift by up to 63 relies on a 64-bit unsigned long. A mask of 0xC gives 2, so callers
    // passing several planes get the lowest one.
    for (int i = 0; i < 64; i++)
        if (mask & (1ul << i)) return i;
    return -1;
}

// One pixel as GetSpans stores it at the drawable's pixel size.
unsigned long PixelValue(const unsigned char* p, int bitsPerPixel) {
    // The copies through memcpy avoid unaligned reads. Three bytes match no integer type, so 24
    // bits are put together by hand, lowest byte first.
    switch (bitsPerPixel) {
    case 8:
        return p[0];
    case 16: {
        CARD16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 24:
        return static_cast<unsigned long>(p[0]) | static_cast<unsigned long>(p[1]) << 8 |
               static_cast<unsigned long>(p[2]) << 16;
    default: {
        CARD32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bitmap units are built byte-wise");

// The bits of one plane of a drawable's area, rows padded to 32 bits,
// least significant bit first.
char* miGetPlane(Drawable* pDraw, int planeNum, int sx, int sy, int w, int h, char* result) {
    long x0 = static_cast<long>(sx) + pDraw->x, y0 = static_cast<long>(sy) + pDraw->y;
    unsigned long rowBytes = BitmapRowBytes(w);
    unsigned long total = rowBytes * static_cast<unsigned long>(h);
    if (!result) {
        // A buffer made here belongs to the caller. An empty area still asks for one byte, so that
        // a null return means failure alone.
        result = static_cast<char*>(Xalloc(total ? total : 1));
        if (!result) return nullptr;
    }
    // Bits are only ORed in below and unreachable rows are skipped, so both depend on the buffer
    // starting at zero.
    std::memset(result, 0, total);
    // Span points are 16-bit. If either end of the rows lies outside that range, the whole area
    // reads as zeros.
    if (x0 < CoordMin || x0 + w - 1 > CoordMax) return result;
    GetSpansProc getSpans = pDraw->pScreen->GetSpans;
    for (int i = 0; i < h; i++) {
        long y = y0 + i;
        if (y < CoordMin || y > CoordMax) continue;
        auto* row = reinterpret_cast<unsigned char*>(result + rowBytes * static_cast<unsigned>(i));
        Point pt = {static_cast<INT16>(x0), static_cast<INT16>(y)};
        // At depth 1 GetSpans already delivers a row in the layout returned here, so one call
        // fetches it straight into place.
        if (pDraw->depth == 1) {
            int width = w;
            getSpans(pDraw, w, &pt, &width, 1, reinterpret_cast<char*>(row));
            continue;
        }
        for (int j = 0; j < w; j++) {
            // Deeper drawables are read pixel by pixel. Pixel j lands in byte j >> 3 at bit j & 7:
            // j = 10 sets bit 2 of byte 1.
            unsigned char pixel[8] = {};
            int one = 1;
            Point p = {static_cast<INT16>(x0 + j), static_cast<INT16>(y)};
            getSpans(pDraw, 1, &p, &one, 1, reinterpret_cast<char*>(pixel));
            if (planeNum < 64 && ((PixelValue(pixel, pDraw->bitsPerPixel) >> planeNum) & 1))
                row[j >> 3] |= static_cast<unsigned char>(1u << (j & 7));
        }
    }
    return result;
}

// Draws a bitmap through a region as an opaque stipple: foreground where
// it has 1, background where it has 0, nothing outside the region.
void miOpqStipDrawable(Drawable* pDraw, GC* pGC, Region* prgnSrc, char* pbits, int srcx, int w,
                       int h, int dstx, int dsty) {
    Screen* pScreen = pDraw->pScreen;
    // The scratch bitmap keeps the srcx leading bits of each row, so the source rows go in
    // unshifted. The limit of 32767 below keeps the row numbers and sizes within 16 bits.
    long pixWidth = static_cast<long>(w) + srcx;
    if (pixWidth <= 0 || h <= 0 || pixWidth > 32767 || h > 32767) return;
    Pixmap* pPixmap = pScreen->CreatePixmap(pScreen, static_cast<int>(pixWidth), h, 1);
    GC* pGCT = GetScratchGC(1, pScreen);
    XPtr<Point> ppt = XPtrArray<Point>(static_cast<unsigned long>(h));
    XPtr<int> pwidth = XPtrArray<int>(static_cast<unsigned long>(h));
    Region* clip = miRegionCreate(nullptr, 1);
    // The clip is a copy because it gets translated and handed to the scratch GC, while prgnSrc
    // stays the caller's. A failure in any of these steps releases whatever was made and draws
    // nothing.
    if (!pPixmap || !pGCT || !ppt || !pwidth || !clip || !miRegionCopy(clip, prgnSrc)) {
        if (clip) miRegionDestroy(clip);
        if (pGCT) FreeScratchGC(pGCT);
        if (pPixmap) pScreen->DestroyPixmap(pPixmap);
        return;
    }
    // The bitmap must start as all zeros: the clipped SetSpans below writes inside the region
    // only, and whatever lies outside has to stay 0 in both passes.
    ChangeGCVal v[4];
    v[0].val = 0;
    DoChangeGC(pGCT, GCBackground, v, 0);
    ValidateGC(&pPixmap->drawable, pGCT);
    miClearDrawable(&pPixmap->drawable, pGCT);

    // The region counts from the first wanted pixel, the bitmap from the first stored one, hence
    // the shift by srcx. Once ChangeClip has it, the region belongs to the GC and is not destroyed
    // here.
    miTranslateRegion(clip, srcx, 0);
    pGCT->funcs->ChangeClip(pGCT, ClipRegion, clip, 0);
    ValidateGC(&pPixmap->drawable, pGCT);
    for (int i = 0; i < h; i++) {
        ppt[i] = {0, static_cast<INT16>(i)};
        pwidth[i] = static_cast<int>(pixWidth);
    }
    pGCT->ops->SetSpans(&pPixmap->drawable, pGCT, pbits, ppt.get(), pwidth.get(), h, TRUE);

    // The client GC borrows the bitmap as its stipple.
    unsigned oldFill = pGC->fillStyle;
    // Installing the new stipple makes the GC drop its reference to the old one. The extra count
    // keeps that pixmap alive until it is put back, and the DestroyPixmap after that gives the
    // count up.
    Pixmap* oldStipple = pGC->stipple;
    Point oldOrg = pGC->patOrg;
    if (oldStipple) oldStipple->refcnt++;
    v[0].val = FillStippled;
    v[1].ptr = pPixmap;
    // The stipple origin is set so that bit srcx falls on dstx: with dstx = 100 and srcx = 3 the
    // origin is 97, and bit 3 lands on 100.
    v[2].val = static_cast<CARD32>(dstx - srcx);
    v[3].val = static_cast<CARD32>(dsty);
    constexpr Mask stipMask = GCFillStyle | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin;
    // The values in v must follow the ascending order of the mask bits: fill style, stipple, x
    // origin, y origin.
    dixChangeGC(nullptr, pGC, stipMask, nullptr, v);
    ValidateGC(pDraw, pGC);
    Rectangle rect = {Clamp16(dstx), Clamp16(dsty), static_cast<CARD16>(w), static_cast<CARD16>(h)};
    // First pass: a stippled fill paints the foreground where the bitmap has 1 and leaves the
    // other pixels alone.
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);

    // Inverted inside the region only, the bitmap's zeros become the
    // background's stipple.
    v[0].val = GXinvert;
    // The region is still the scratch GC's clip, so copying the bitmap onto itself flips only the
    // bits inside it. Bits 1010 in the region become 0101, while zeros outside stay zero and
    // remain unpainted.
    DoChangeGC(pGCT, GCFunction, v, 0);
    ValidateGC(&pPixmap->drawable, pGCT);
    Region* exposed = pGCT->ops->CopyArea(&pPixmap->drawable, &pPixmap->drawable, pGCT, 0, 0,
                                          static_cast<int>(pixWidth), h, 0, 0);
    if (exposed) miRegionDestroy(exposed);
    CARD32 fg = pGC->fgPixel, bg = pGC->bgPixel;
    // A stippled fill uses only the foreground, so the background colour takes its place for the
    // second pass, which paints the former zeros.
    v[0].val = bg;
    v[1].val = fg;
    DoChangeGC(pGC, GCForeground | GCBackground, v, 0);
    ValidateGC(pDraw, pGC);
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);

    // The colours are swapped back before the fill style, stipple and origins. The closing
    // ValidateGC leaves the caller's GC ready for its next drawing call.
    v[0].val = fg;
    v[1].val = bg;
    DoChangeGC(pGC, GCForeground | GCBackground, v, 0);
    v[0].val = oldFill;
    v[1].ptr = oldStipple;
    v[2].val = static_cast<CARD32>(oldOrg.x);
    v[3].val = static_cast<CARD32>(oldOrg.y);
    if (oldStipple) {
        dixChangeGC(nullptr, pGC, stipMask, nullptr, v);
        pScreen->DestroyPixmap(oldStipple);
    } else {
        // No stipple to put back: the GC lets go of the bitmap.
        dixChangeGC(nullptr, pGC, GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin, nullptr, v);
    }
    ValidateGC(pDraw, pGC);

    // The clip is taken off before the scratch GC is given back, so that its next user does not
    // inherit it.
    pGCT->funcs->ChangeClip(pGCT, ClipNone, nullptr, 0);
    FreeScratchGC(pGCT);
    pScreen->DestroyPixmap(pPixmap);
}

} // namespace

// Each visible source box is read whole into a buffer and then written through the GC, whose clip
// and function apply. The result is the region from miHandleExposures, or null if the copy ends
// early.
Region* miCopyArea(Drawable* pSrcDrawable, Drawable* pDstDrawable, GC* pGC, int xIn, int yIn,
                   int widthSrc, int heightSrc, int xOut, int yOut) {
    // An unrealized window shows nothing, so there is neither drawing nor exposure handling.
    if (pDstDrawable->type == DrawableWindow && !reinterpret_cast<Window*>(pDstDrawable)->realized)
        return nullptr;
    long srcx = static_cast<long>(xIn) + pSrcDrawable->x,
         srcy = static_cast<long>(yIn) + pSrcDrawable->y;
    Region* prgnSrcClip;
    bool made = false;
    // A region built here for a pixmap or for IncludeInferiors is destroyed at the end. The
    // window's own clipList is only borrowed, and made tells the two apart.
    if (pSrcDrawable->type == DrawablePixmap) {
        Box box = {0, 0, static_cast<INT16>(pSrcDrawable->width),
                   static_cast<INT16>(pSrcDrawable->height)};
        prgnSrcClip = miRegionCreate(&box, 1);
        made = true;
    } else if (pGC->subWindowMode == IncludeInferiors) {
        prgnSrcClip = NotClippedByChildren(reinterpret_cast<Window*>(pSrcDrawable));
        made = true;
    } else {
        prgnSrcClip = &reinterpret_cast<Window*>(pSrcDrawable)->clipList;
    }
    if (!prgnSrcClip) return nullptr;
    long dstx = xOut, dsty = yOut;
    // With miTranslate set, the GC's span routine takes points that already include the drawable's
    // origin.
    if (pGC->miTranslate) {
        dstx += pDstDrawable->x;
        dsty += pDstDrawable->y;
    }
    long dx = dstx - srcx, dy = dsty - srcy;
    // The source box, held to where both it and its destination have
    // coordinates.
    long bx1 = srcx, by1 = srcy, bx2 = srcx + widthSrc, by2 = srcy + heightSrc;
    // Both x and x + dx must fit 16 bits. With dx = 100, bx2 is at most 32667, so the last pixel
    // goes from 32666 to 32766.
    bx1 = std::max({bx1, CoordMin, CoordMin - dx});
    by1 = std::max({by1, CoordMin, CoordMin - dy});
    bx2 = std::min({bx2, CoordMax, CoordMax - dx});
    by2 = std::min({by2, CoordMax, CoordMax - dy});

    int nbox = RegionNumRects(prgnSrcClip);
    const Box* boxes = RegionRects(prgnSrcClip);
    XPtr<int> order = XPtrArray<int>(static_cast<unsigned long>(nbox ? nbox : 1));
    XPtr<Point> ppt = XPtrArray<Point>(static_cast<unsigned long>(heightSrc > 0 ? heightSrc : 1));
    XPtr<int> pwidth = XPtrArray<int>(static_cast<unsigned long>(heightSrc > 0 ? heightSrc : 1));
    if (order && ppt && pwidth && bx1 < bx2 && by1 < by2) {
        // Two different windows can still share pixels when inferiors are included, so that case
        // is ordered like a copy within one drawable.
        bool sameOrder = pSrcDrawable != pDstDrawable && (pGC->subWindowMode != IncludeInferiors ||
                                                          pSrcDrawable->type == DrawablePixmap ||
                                                          pDstDrawable->type == DrawablePixmap);
        // Within one drawable, boxes go in the order that reads each source
        // pixel before anything overwrites it.
        if (sameOrder || (dsty <= srcy && dstx <= srcx)) {
            // Moving up or left, the region's own order works: bands from top to bottom, boxes
            // from left to right.
            for (int i = 0; i < nbox; i++)
                order[i] = i;
        } else if (dsty <= srcy) {
            // Moving right but not down: bands stay top to bottom, and each is walked right to
            // left. Bands {0,1,2} and {3,4} give 2,1,0,4,3.
            for (int i = 0; i < nbox;) {
                int j = i;
                while (j < nbox && boxes[j].y1 == boxes[i].y1)
                    j++;
                for (int k = j - 1, n = i; k >= i; k--, n++)
                    order[n] = k;
                i = j;
            }
        } else if (dstx < srcx) {
            // Moving down and left: bands run bottom to top, and each is walked left to right. The
            // same bands give 3,4,0,1,2.
            int n = 0;
            for (int i = nbox - 1; i >= 0;) {
                int j = i;
                while (j >= 0 && boxes[j].y1 == boxes[i].y1)
                    j--;
                for (int k = j + 1; k <= i; k++)
                    order[n++] = k;
                i = j;
            }
        } else {
            // Moving down and not left: the full reverse, 4,3,2,1,0.
            for (int i = 0; i < nbox; i++)
                order[i] = nbox - 1 - i;
        }
        for (int i = 0; i < nbox; i++) {
            const Box& b = boxes[order[i]];
            long x1 = std::max<long>(b.x1, bx1), y1 = std::max<long>(b.y1, by1);
            long x2 = std::min<long>(b.x2, bx2), y2 = std::min<long>(b.y2, by2);
            if (x1 >= x2 || y1 >= y2) continue;
            int width = static_cast<int>(x2 - x1), height = static_cast<int>(y2 - y1);
            unsigned long lineBytes =
                static_cast<unsigned long>(PixmapBytePad(width, pSrcDrawable->depth));
            XPtr<char> bits = XPtrArray<char>(lineBytes * static_cast<unsigned long>(height));
            // Without a buffer only this box is skipped; the others are still copied.
            if (!bits) continue;
            for (int r = 0; r < height; r++) {
                ppt[r] = {static_cast<INT16>(x1), static_cast<INT16>(y1 + r)};
                pwidth[r] = width;
            }
            // The whole box is read before any of it is written, so overlap inside one box needs
            // no ordering.
            pSrcDrawable->pScreen->GetSpans(pSrcDrawable, width, ppt.get(), pwidth.get(), height,
                                            bits.get());
            for (int r = 0; r < height; r++)
                ppt[r] = {static_cast<INT16>(x1 + dx), static_cast<INT16>(y1 + r + dy)};
            pGC->ops->SetSpans(pDstDrawable, pGC, bits.get(), ppt.get(), pwidth.get(), height,
                               TRUE);
        }
    }
    // Exposures are worked out from the caller's untranslated arguments, even when no box was
    // copied.
    Region* exposed = miHandleExposures(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, widthSrc,
                                        heightSrc, xOut, yOut, 0);
    if (made) miRegionDestroy(prgnSrcClip);
    return exposed;
}

// The visible part of the source becomes a region, one plane of its extents is read as a bitmap,
// and miOpqStipDrawable paints that through the region in the GC's two colours.
Region* miCopyPlane(Drawable* pSrcDrawable, Drawable* pDstDrawable, GC* pGC, int srcx, int srcy,
                    int width, int height, int dstx, int dsty, unsigned long bitPlane) {
    long sx = static_cast<long>(srcx) + pSrcDrawable->x,
         sy = static_cast<long>(srcy) + pSrcDrawable->y;
    long x1 = std::max<long>(sx, pSrcDrawable->x), y1 = std::max<long>(sy, pSrcDrawable->y);
    long x2 = std::min<long>(sx + width, pSrcDrawable->x + pSrcDrawable->width);
    long y2 = std::min<long>(sy + height, pSrcDrawable->y + pSrcDrawable->height);
    // An area wholly outside the drawable collapses to an empty box instead of an inverted one.
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    Box box = {Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)};
    Region* prgnSrc = miRegionCreate(&box, 1);
    if (!prgnSrc) return nullptr;
    if (pSrcDrawable->type != DrawablePixmap) {
        auto* pWin = reinterpret_cast<Window*>(pSrcDrawable);
        if (pGC->subWindowMode == IncludeInferiors) {
            Region* clip = NotClippedByChildren(pWin);
            if (clip) {
                miIntersect(prgnSrc, prgnSrc, clip);
                miRegionDestroy(clip);
            } else {
                // If the clip cannot be built, nothing is drawn, rather than pixels taken from
                // outside the visible part.
                miRegionEmpty(prgnSrc);
            }
        } else {
            miIntersect(prgnSrc, prgnSrc, &pWin->clipList);
        }
    }
    // Clipping may have shrunk the extents. The box keeps their absolute position, while the
    // region moves to 0,0 to match the bitmap read below.
    box = *miRegionExtents(prgnSrc);
    miTranslateRegion(prgnSrc, -box.x1, -box.y1);
    // A bitPlane of 0 gives -1: nothing is drawn, but exposures are still handled.
    int plane = LowestPlane(bitPlane);
    if (box.x2 > box.x1 && box.y2 > box.y1 && plane >= 0) {
        int w = box.x2 - box.x1, h = box.y2 - box.y1;
        // miGetPlane adds the drawable's origin itself, so it is subtracted here. The holder bits
        // takes over the buffer it returns.
        XPtr<char> bits(miGetPlane(pSrcDrawable, plane, box.x1 - pSrcDrawable->x,
                                   box.y1 - pSrcDrawable->y, w, h, nullptr));
        if (bits)
            miOpqStipDrawable(pDstDrawable, pGC, prgnSrc, bits.get(), 0, w, h,
                              static_cast<int>(dstx + box.x1 - sx),
                              static_cast<int>(dsty + box.y1 - sy));
    }
    Region* exposed = miHandleExposures(pSrcDrawable, pDstDrawable, pGC, srcx, srcy, width, height,
                                        dstx, dsty, bitPlane);
    miRegionDestroy(prgnSrc);
    return exposed;
}

void miGetImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned format,
                unsigned long planeMask, char* pDst) {
    if (w <= 0 || h <= 0) return;
    Screen* pScreen = pDraw->pScreen;
    int depth = pDraw->depth;
    // Both bitmap formats yield a single plane, the lowest in planeMask. An empty mask leaves pDst
    // untouched.
    if (format != ZPixmap) {
        int plane = LowestPlane(planeMask);
        if (plane >= 0) miGetPlane(pDraw, plane, sx, sy, w, h, pDst);
        return;
    }
    unsigned long all = (1ul << depth) - 1;
    GC* pGC = nullptr;
    Pixmap* pPixmap = nullptr;
    // Only a partial plane mask needs the one-row scratch pixmap that filters each row; otherwise
    // rows go straight to pDst.
    if ((planeMask & all) != all) {
        pGC = GetScratchGC(static_cast<unsigned>(depth), pScreen);
        pPixmap = pScreen->CreatePixmap(pScreen, w, 1, depth);
        if (!pGC || !pPixmap) {
            if (pGC) FreeScratchGC(pGC);
            if (pPixmap) pScreen->DestroyPixmap(pPixmap);
            return;
        }
        ValidateGC(&pPixmap->drawable, pGC);
        Point pt = {0, 0};
        int width = w;
        // The fill must come before the plane mask is set, because it has to reach the planes that
        // the mask then shuts out. Those keep the fill's value for every row.
        pGC->ops->FillSpans(&pPixmap->drawable, pGC, 1, &pt, &width, TRUE);
        ChangeGCVal v;
        v.val = static_cast<CARD32>(planeMask);
        DoChangeGC(pGC, GCPlaneMask, &v, 0);
        ValidateGC(&pPixmap->drawable, pGC);
    }
    unsigned long lineBytes = static_cast<unsigned long>(PixmapBytePad(w, depth));
    long x0 = static_cast<long>(sx) + pDraw->x, y0 = static_cast<long>(sy) + pDraw->y;
    // pDst advances in the loop header, so a row skipped for its coordinates leaves its bytes as
    // they were and later rows keep their places.
    for (int i = 0; i < h; i++, pDst += lineBytes) {
        int width = w;
        long y = y0 + i;
        if (x0 < CoordMin || x0 > CoordMax || y < CoordMin || y > CoordMax) continue;
        Point pt = {static_cast<INT16>(x0), static_cast<INT16>(y)};
        pScreen->GetSpans(pDraw, w, &pt, &width, 1, pDst);
        if (pPixmap) {
            Point origin = {0, 0};
            // The row passes through the masked GC and back into the same buffer. Every selected
            // plane is overwritten each time, so the pixmap needs no clearing between rows.
            pGC->ops->SetSpans(&pPixmap->drawable, pGC, pDst, &origin, &width, 1, TRUE);
            pScreen->GetSpans(&pPixmap->drawable, w, &origin, &width, 1, pDst);
        }
    }
    if (pPixmap) {
        FreeScratchGC(pGC);
        pScreen->DestroyPixmap(pPixmap);
    }
}

void miPutImage(Drawable* pDraw, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
                int format, char* pImage) {
    if (w <= 0 || h <= 0) return;
    switch (static_cast<unsigned>(format)) {
    case XYBitmap: {
        Box box = {0, 0, Clamp16(w), Clamp16(h)};
        Region* prgnSrc = miRegionCreate(&box, 1);
        if (!prgnSrc) return;
        // leftPad serves as srcx: that many bits at the start of each row are stored but not
        // shown.
        miOpqStipDrawable(pDraw, pGC, prgnSrc, pImage, leftPad, w, h, x, y);
        miRegionDestroy(prgnSrc);
        return;
    }
    case XYPixmap: {
        int gcDepth = pGC->depth;
        CARD32 oldPlanemask = pGC->planemask, oldFg = pGC->fgPixel, oldBg = pGC->bgPixel;
        ChangeGCVal v[2];
        // With all ones as foreground and 0 as background, a plane's bitmap sets or clears exactly
        // the one bit that the plane mask lets through.
        v[0].val = ~0u;
        v[1].val = 0;
        DoChangeGC(pGC, GCForeground | GCBackground, v, 0);
        unsigned long bytesPer =
            static_cast<unsigned long>(h) * BitmapRowBytes(static_cast<long>(w) + leftPad);
        // Planes are stored highest first. The loop header advances pImage even for planes the
        // GC's mask excludes, so their data is passed over. With w = 30, leftPad = 3 and h = 2,
        // each plane takes 2 rows of 8 bytes.
        for (int plane = gcDepth - 1; plane >= 0; plane--, pImage += bytesPer) {
            CARD32 bit = 1u << plane;
            if (!(bit & oldPlanemask)) continue;
            v[0].val = bit;
            DoChangeGC(pGC, GCPlaneMask, v, 0);
            ValidateGC(pDraw, pGC);
            pGC->ops->PutImage(pDraw, pGC, 1, x, y, w, h, leftPad, XYBitmap, pImage);
        }
        // v holds only two values, so the old plane mask and foreground go back first and the
        // background in a second call.
        v[0].val = oldPlanemask;
        v[1].val = oldFg;
        DoChangeGC(pGC, GCPlaneMask | GCForeground, v, 0);
        v[0].val = oldBg;
        DoChangeGC(pGC, GCBackground, v, 0);
        ValidateGC(pDraw, pGC);
        return;
    }
    case ZPixmap: {
        (void)depth;
        long x0 = x, y0 = y;
        if (pGC->miTranslate) {
            x0 += pDraw->x;
            y0 += pDraw->y;
        }
        // Rows and starts a span cannot hold are left out.
        if (x0 < CoordMin || x0 > CoordMax) return;
        // Rows first to last - 1 have 16-bit coordinates. With y0 = 32760 and h = 20, last is 8,
        // so rows 0 to 7 reach y = 32767; with y0 = -32770, first is 2.
        long first = std::max<long>(0, CoordMin - y0), last = std::min<long>(h, CoordMax - y0 + 1);
        if (first >= last) return;
        int n = static_cast<int>(last - first);
        XPtr<Point> ppt = XPtrArray<Point>(static_cast<unsigned long>(n));
        XPtr<int> pwidth = XPtrArray<int>(static_cast<unsigned long>(n));
        if (!ppt || !pwidth) return;
        for (int i = 0; i < n; i++) {
            ppt[i] = {static_cast<INT16>(x0), static_cast<INT16>(y0 + first + i)};
            pwidth[i] = w;
        }
        unsigned long lineBytes = static_cast<unsigned long>(PixmapBytePad(w, pDraw->depth));
        // The image pointer skips the rows left out at the top, so that the data stays in step
        // with the points.
        pGC->ops->SetSpans(pDraw, pGC, pImage + lineBytes * static_cast<unsigned long>(first),
                           ppt.get(), pwidth.get(), n, TRUE);
        return;
    }
    default:
        return;
    }
}
