// Zero-width solid and dashed lines and segments through the boxes of the
// composite clip they cross, the run routines they hand each clipped piece to, and
// PolyPoint.  Clipping only removes pixels: a clipped line keeps the path
// and dash phase of the unclipped one.
#include "framebuffer/color/cfbline.h"

#include <cstdlib>

#include "framebuffer/color/cfblinepriv.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/miline.h"
#include "render/miscreen.h"

namespace cfb {

namespace {

using namespace line;

// Draws one solid line (or segment) through every box.
template <class T>
void SolidLine(const FbGCPrivate* priv, const Box* boxes, int nbox, CARD32* base, int nlwidth,
               unsigned bias, int x1, int y1, int x2, int y2, bool withEnd) {
    const int rop = priv->rop;
    const CARD32 a = priv->cfb.andMask, x = priv->cfb.xorMask;
    // Vertical lines need no error term. The span is kept as first up to but not including end,
    // and always contains the starting pixel.
    if (x1 == x2) {
        int first, end;
        if (y1 <= y2) {
            first = y1;
            end = y2 + (withEnd ? 1 : 0);
        } else {
            // Drawn upwards, the excluded end is the top pixel. From y 10 to y 4 without the end,
            // first is 5 and end is 11, which covers 5 to 10.
            first = y2 + (withEnd ? 0 : 1);
            end = y1 + 1;
        }
        RegionBoxesIn in(boxes, nbox, x1, first, x1 + 1, end);
        while (const Box* b = in.Next()) {
            // The visible part is the overlap of the span and the box. A line of no length with
            // its end wanted also comes this way, as a span of one pixel.
            int lo = first > b->y1 ? first : b->y1, hi = end < b->y2 ? end : b->y2;
            if (hi > lo) VertS<T>(rop, a, x, base, nlwidth, x1, lo, hi - lo);
        }
        return;
    }
    if (y1 == y2) {
        int first, end;
        if (x1 <= x2) {
            first = x1;
            end = x2 + (withEnd ? 1 : 0);
        } else {
            // As for the vertical case, a line drawn leftwards leaves out its lowest pixel when
            // the end is not wanted.
            first = x2 + (withEnd ? 0 : 1);
            end = x1 + 1;
        }
        RegionBoxesIn in(boxes, nbox, first, y1, end, y1 + 1);
        while (const Box* b = in.Next()) {
            int lo = first > b->x1 ? first : b->x1, hi = end < b->x2 ? end : b->x2;
            if (hi > lo) HorzS<T>(rop, a, x, base, nlwidth, lo, y1, hi - lo);
        }
        return;
    }
    // Such a line is not drawn at all; the test comes before the setup that computes its error
    // terms.
    if (LineTooLong(x1, y1, x2, y2)) return;
    LineSetup s = SetupLine(x1, y1, x2, y2, bias);
    RegionBoxesNearLine(boxes, nbox, x1, y1, x2, y2, [&](const Box& b) {
        // Both ends inside one box mean the whole line is inside it. Clip boxes do not overlap, so
        // returning false ends the walk.
        if (!Outcode(x1, y1, b) && !Outcode(x2, y2, b)) {
            BresS<T>(rop, a, x, base, nlwidth, s.signdx, s.signdy, s.axis, x1, y1, s.e, s.e1, s.e2,
                     s.M + (withEnd ? 1 : 0));
            return false;
        }
        // The piece carries its own start, error term and length. Starting from p.e rather than
        // s.e keeps its pixels on the path of the whole line.
        Piece p;
        if (ClipPiece(s, x1, y1, x2, y2, b, bias, withEnd, &p))
            BresS<T>(rop, a, x, base, nlwidth, s.signdx, s.signdy, s.axis, p.x, p.y, p.e, s.e1,
                     s.e2, p.len);
        return true;
    });
}

// Draws one dashed line from the dash state (index, offset) and returns
// through them the state at its end pixel: the start advanced by M, the
// same whether or not the line was clipped.
template <class T>
void DashedLine(GC* pGC, const ReducedRop* rrops, const Box* boxes, int nbox, CARD32* base,
                int nlwidth, unsigned bias, int x1, int y1, int x2, int y2, bool withEnd,
                int* dashIndex, int* dashOffset) {
    const unsigned char* dash = pGC->dash;
    const int ndash = pGC->numInDashList;
    const int dd = pGC->lineStyle == LineDoubleDash;
    if (LineTooLong(x1, y1, x2, y2)) return;
    LineSetup s = SetupLine(x1, y1, x2, y2, bias);
    RegionBoxesNearLine(boxes, nbox, x1, y1, x2, y2, [&](const Box& b) {
        // Each box works on copies of the state at the line's start, because the pieces are all
        // measured from there and not from one another.
        int di = *dashIndex, doff = *dashOffset;
        if (!Outcode(x1, y1, b) && !Outcode(x2, y2, b)) {
            BresD<T>(rrops, &di, dash, ndash, &doff, dd, base, nlwidth, s.signdx, s.signdy, s.axis,
                     x1, y1, s.e, s.e1, s.e2, s.M + (withEnd ? 1 : 0));
            return false;
        }
        Piece p;
        if (!ClipPiece(s, x1, y1, x2, y2, b, bias, withEnd, &p)) return true;
        // The dashes are advanced over the pixels cut off before this piece, so the pattern does
        // not restart at the clip edge.
        if (p.skipped) miStepDash(p.skipped, &di, dash, ndash, &doff);
        BresD<T>(rrops, &di, dash, ndash, &doff, dd, base, nlwidth, s.signdx, s.signdy, s.axis, p.x,
                 p.y, p.e, s.e1, s.e2, p.len);
        return true;
    });
    // Runs once per line, after all boxes, and by M rather than by the pixels drawn. The end pixel
    // is not counted, as the next line of a path starts on it.
    miStepDash(s.M, dashIndex, dash, ndash, dashOffset);
}

// Absolute coordinates of point k of a polyline (32-bit, no wrap).
struct Walker {
    int mode, x, y, ox, oy;
    const Point* ppt;
    void Start(int k0) {
        x = ppt[k0].x + ox;
        y = ppt[k0].y + oy;
    }
    void Next(int k) {
        // In this mode a point is an offset from the one before. The drawable's origin is already
        // in x and y from Start and must not be added again.
        if (mode == kCoordModePrevious) {
            x = Wrap(x, ppt[k].x);
            y = Wrap(y, ppt[k].y);
        } else {
            x = ppt[k].x + ox;
            y = ppt[k].y + oy;
        }
    }
};

template <class T>
void PlotPoint(CARD32* base, int nlwidth, int x, int y, bool copy, CARD32 a, CARD32 xo) {
    Plot<T>(PixelAt(base, nlwidth, x, y, T::Bytes), copy, a & T::PixelMask, xo & T::PixelMask);
}

} // namespace

template <class T>
void BresS(int rop, CARD32 andm, CARD32 xorm, CARD32* base, int nlwidth, int signdx, int signdy,
           int axis, int x1, int y1, int e, int e1, int e2, int len) {
    if (len <= 0) return;
    Steps st = StepsOf<T>(nlwidth, signdx, signdy, axis);
    unsigned char* p = PixelAt(base, nlwidth, x1, y1, T::Bytes);
    const bool copy = rop == GXcopy;
    for (;;) {
        Plot<T>(p, copy, andm, xorm);
        // Leaving before the step keeps p from moving past the last pixel.
        if (--len == 0) break;
        if (e >= 0) {
            p += st.minor;
            e += e2;
        } else {
            e += e1;
        }
        p += st.major;
    }
}

// Walks the line as BresS does, but in chunks that each lie within one dash. With dashes {4, 2},
// offset 1 and len 10, the chunks are 3, 2, 4 and 1, and the state returned is index 1, offset 1.
template <class T>
void BresD(const ReducedRop* rrops, int* pdashIndex, const unsigned char* pDash, int numInDashList,
           int* pdashOffset, int isDoubleDash, CARD32* base, int nlwidth, int signdx, int signdy,
           int axis, int x1, int y1, int e, int e1, int e2, int len) {
    int i = *pdashIndex;
    int remaining = pDash[i] - *pdashOffset;
    // An empty run leaves the caller's dash state unchanged.
    if (len <= 0) return;
    Steps st = StepsOf<T>(nlwidth, signdx, signdy, axis);
    unsigned char* p = PixelAt(base, nlwidth, x1, y1, T::Bytes);
    // One flag covers the whole run, so the plain store is used only if both dash colours are
    // copies.
    const bool copy = rrops[0].rop == GXcopy && rrops[1].rop == GXcopy;
    int chunk;
    // The last chunk is cut to the pixels left, and remaining keeps the unused part of the dash
    // for the state handed back.
    if (remaining >= len) {
        chunk = len;
        remaining -= len;
    } else {
        chunk = remaining;
        remaining = 0;
    }
    bool firstPixel = true;
    for (;;) {
        len -= chunk;
        // Even entries are dashes and odd ones gaps. Gaps are painted, with the second raster op,
        // only for double dashes.
        const bool draw = !(i & 1) || isDoubleDash;
        const ReducedRop& r = rrops[i & 1];
        for (int k = 0; k < chunk; k++) {
            // The step into this pixel; the run's first pixel needs none.
            if (!firstPixel) {
                // The position and error advance through undrawn gaps too, or the next dash would
                // leave the line's path.
                if (e >= 0) {
                    p += st.minor;
                    e += e2;
                } else {
                    e += e1;
                }
                p += st.major;
            }
            firstPixel = false;
            if (draw) Plot<T>(p, copy, r.andv, r.xorv);
        }
        // Ends before the index moves, so a run that finishes exactly with its dash reports an
        // offset equal to the dash's length. A call given that state begins with an empty chunk
        // and goes on to the next dash.
        if (len == 0) break;
        if (++i == numInDashList) i = 0;
        remaining = pDash[i];
        if (remaining >= len) {
            chunk = len;
            remaining -= len;
        } else {
            chunk = remaining;
            remaining = 0;
        }
    }
    *pdashIndex = i;
    *pdashOffset = pDash[i] - remaining;
}

template <class T>
void HorzS(int rop, CARD32 andm, CARD32 xorm, CARD32* base, int nlwidth, int x1, int y1, int len) {
    if (len <= 0) return;
    CARD32* row = base + static_cast<long>(y1) * nlwidth;
    // The row filler works in byte positions: with 3-byte pixels, x1 5 and len 3 give bytes 15 up
    // to 24.
    int b0 = x1 * T::Bytes, b1 = (x1 + len) * T::Bytes;
    Pattern3 a = Spread<T>(andm), x = Spread<T>(xorm);
    // The raster op is settled once per row through the template argument, not tested for each
    // pixel.
    if (rop == GXcopy)
        SolidRow<T, Solid::Copy>(row, b0, b1, a, x);
    else if (rop == GXxor)
        SolidRow<T, Solid::Xor>(row, b0, b1, a, x);
    else
        SolidRow<T, Solid::General>(row, b0, b1, a, x);
}

template <class T>
void VertS(int rop, CARD32 andm, CARD32 xorm, CARD32* base, int nlwidth, int x1, int y1, int len) {
    // A column is a walk of one scanline in bytes per pixel; a len of zero or less draws nothing.
    unsigned char* p = PixelAt(base, nlwidth, x1, y1, T::Bytes);
    const long step = static_cast<long>(nlwidth) * 4;
    // GXxor: and-mask all ones whatever the caller passed.
    if (rop == GXxor) andm = ~CARD32{0};
    const bool copy = rop == GXcopy;
    for (; len > 0; len--, p += step)
        Plot<T>(p, copy, andm, xorm);
}

template <class T> void LineSS(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt) {
    if (npt < 2) return;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const Box* boxes;
    int nbox;
    ClipBoxes(pGC, &boxes, &nbox);
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    Walker w{mode, 0, 0, pDraw->x, pDraw->y, ppt};
    w.Start(0);
    // The first point is kept to recognise a path that ends where it began.
    const int fx = w.x, fy = w.y;
    for (int k = 1; k < npt; k++) {
        int x1 = w.x, y1 = w.y;
        w.Next(k);
        // Its pixel is left to the next line that has length, or to the end cap.
        if (x1 == w.x && y1 == w.y) continue;
        // Lines are drawn without their last pixel, which the next one draws as its first. Drawing
        // a joint twice would undo it under an xor raster op.
        SolidLine<T>(priv, boxes, nbox, base, nlwidth, bias, x1, y1, w.x, w.y, false);
    }
    // When a path returns to its start, its first line with any length has already drawn that
    // pixel. Two equal points draw nothing in the loop, so a path of two is never taken as closed.
    bool closed = w.x == fx && w.y == fy && npt > 2;
    if (pGC->capStyle != CapNotLast && !closed && InBoxes(boxes, nbox, w.x, w.y))
        PlotPoint<T>(base, nlwidth, w.x, w.y, priv->rop == GXcopy, priv->cfb.andMask,
                     priv->cfb.xorMask);
}

template <class T> void SegmentSS(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const Box* boxes;
    int nbox;
    ClipBoxes(pGC, &boxes, &nbox);
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    // Segments do not share joints, so each one draws its own last pixel unless the cap style
    // forbids it.
    const bool withEnd = pGC->capStyle != CapNotLast;
    for (int i = 0; i < nseg; i++) {
        const Segment& s = pSeg[i];
        int x1 = s.x1 + pDraw->x, y1 = s.y1 + pDraw->y, x2 = s.x2 + pDraw->x, y2 = s.y2 + pDraw->y;
        // A segment of no length survives only when its end is wanted, and then draws a single
        // pixel.
        if (x1 == x2 && y1 == y2 && !withEnd) continue;
        SolidLine<T>(priv, boxes, nbox, base, nlwidth, bias, x1, y1, x2, y2, withEnd);
    }
}

namespace {
// Entry 0 is the foreground as validation reduced it. Entry 1 is reduced here from the background
// with the same raster op and plane mask, for the odd dashes.
template <class T> void DashRops(GC* pGC, ReducedRop rr[2]) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    rr[0] = ReducedRop{priv->rop, priv->cfb.xorMask, priv->cfb.andMask};
    CARD32 a, x;
    int r = ReduceRasterOp<T>(pGC->alu, pGC->bgPixel, pGC->planemask, &a, &x);
    rr[1] = ReducedRop{static_cast<CARD8>(r), x, a};
}
inline void InitialDash(GC* pGC, int* di, int* doff) {
    *di = 0;
    *doff = 0;
    // Turns the GC's dash offset into an index and a position within that dash: with {4, 2},
    // offset 5 gives index 1, position 1.
    miStepDash(pGC->dashOffset, di, pGC->dash, pGC->numInDashList, doff);
}
} // namespace

template <class T> void LineSD(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt) {
    if (npt < 2) return;
    const Box* boxes;
    int nbox;
    ClipBoxes(pGC, &boxes, &nbox);
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    ReducedRop rr[2];
    DashRops<T>(pGC, rr);
    int di, doff;
    // Set once for the whole path: DashedLine moves di and doff along, so the pattern runs on
    // round the corners.
    InitialDash(pGC, &di, &doff);
    Walker w{mode, 0, 0, pDraw->x, pDraw->y, ppt};
    w.Start(0);
    const int fx = w.x, fy = w.y;
    for (int k = 1; k < npt; k++) {
        int x1 = w.x, y1 = w.y;
        w.Next(k);
        if (x1 == w.x && y1 == w.y) continue;
        DashedLine<T>(pGC, rr, boxes, nbox, base, nlwidth, bias, x1, y1, w.x, w.y, false, &di,
                      &doff);
    }
    bool closed = w.x == fx && w.y == fy && npt > 2;
    if (pGC->capStyle == CapNotLast || closed) return;
    // di now describes the final point. If that falls in a gap, it is drawn only for double
    // dashes.
    if ((di & 1) && pGC->lineStyle != LineDoubleDash) return;
    if (!InBoxes(boxes, nbox, w.x, w.y)) return;
    // The end pixel takes the colour of the dash it falls in, not always the foreground.
    const ReducedRop& r = rr[di & 1];
    PlotPoint<T>(base, nlwidth, w.x, w.y, r.rop == GXcopy, r.andv, r.xorv);
}

template <class T> void SegmentSD(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    const Box* boxes;
    int nbox;
    ClipBoxes(pGC, &boxes, &nbox);
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    ReducedRop rr[2];
    DashRops<T>(pGC, rr);
    const bool withEnd = pGC->capStyle != CapNotLast;
    for (int i = 0; i < nseg; i++) {
        const Segment& s = pSeg[i];
        int x1 = s.x1 + pDraw->x, y1 = s.y1 + pDraw->y, x2 = s.x2 + pDraw->x, y2 = s.y2 + pDraw->y;
        if (x1 == x2 && y1 == y2 && !withEnd) continue;
        int di, doff;
        // Unlike a polyline, every segment starts the pattern afresh from the GC's dash offset.
        InitialDash(pGC, &di, &doff);
        DashedLine<T>(pGC, rr, boxes, nbox, base, nlwidth, bias, x1, y1, x2, y2, withEnd, &di,
                      &doff);
    }
}

template <class T> void PolyPoint(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    // Offsets are summed in the caller's array, which holds absolute points afterwards. Going
    // forwards matters, as each sum uses the finished point before it: x values 10, 5, 5 become
    // 10, 15, 20.
    if (mode == kCoordModePrevious)
        for (int k = 1; k < npt; k++) {
            ppt[k].x = static_cast<INT16>(ppt[k].x + ppt[k - 1].x);
            ppt[k].y = static_cast<INT16>(ppt[k].y + ppt[k - 1].y);
        }
    const Box* boxes;
    int nbox;
    ClipBoxes(pGC, &boxes, &nbox);
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    const bool copy = priv->rop == GXcopy;
    // A pixel named k times takes the raster op k times, in any order.
    for (int k = 0; k < npt; k++) {
        // The origin is added in int, so a point near the 16-bit limit does not wrap into the
        // clip.
        int X = ppt[k].x + pDraw->x, Y = ppt[k].y + pDraw->y;
        if (InBoxes(boxes, nbox, X, Y))
            PlotPoint<T>(base, nlwidth, X, Y, copy, priv->cfb.andMask, priv->cfb.xorMask);
    }
}

// Covers the run routines as well as the drawing entry points, since their bodies are visible only
// in this source file.
#define XC_INST(T)                                                                                 \
    template void BresS<T>(int, CARD32, CARD32, CARD32*, int, int, int, int, int, int, int, int,   \
                           int, int);                                                              \
    template void BresD<T>(const ReducedRop*, int*, const unsigned char*, int, int*, int, CARD32*, \
                           int, int, int, int, int, int, int, int, int, int);                      \
    template void HorzS<T>(int, CARD32, CARD32, CARD32*, int, int, int, int);                      \
    template void VertS<T>(int, CARD32, CARD32, CARD32*, int, int, int, int);                      \
    template void LineSS<T>(Drawable*, GC*, int, int, Point*);                                     \
    template void LineSD<T>(Drawable*, GC*, int, int, Point*);                                     \
    template void SegmentSS<T>(Drawable*, GC*, int, Segment*);                                     \
    template void SegmentSD<T>(Drawable*, GC*, int, Segment*);                                     \
    template void PolyPoint<T>(Drawable*, GC*, int, int, Point*);
XC_INST(Pix8)
XC_INST(Pix16)
XC_INST(Pix24)
XC_INST(Pix32)
#undef XC_INST

} // namespace cfb
