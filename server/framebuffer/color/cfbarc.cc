// Arcs inside the clip, stepped by the generic arc set-up and written pixel
// by pixel (thin arcs) or span by span (filled arcs).  The box test in 32
// bits is the only clipping: an arc whose box is outside 16 bits or not
// wholly inside the clip takes the generic, clipping route.
#include "framebuffer/color/cfbarc.h"

#include <climits>
#include <cstring>

#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/miarcwalk.h"
#include "render/mifillarc.h"
#include "render/mizerarc.h"

namespace cfb {

namespace {

// Above this a non-circular arc's terms no longer fit in 32 bits.
constexpr int kIntegerLimit = 800;

bool IntegerArc(const Arc* arc) {
    return arc->width == arc->height ||
           (arc->width <= kIntegerLimit && arc->height <= kIntegerLimit);
}

// Whether the arc's pixels (columns x .. x + width, rows y .. y + height)
// all lie inside the clip.  The box is built without 16-bit wrap, so an arc
// far off a window's origin cannot alias a box the clip holds.
bool ArcInClip(const Drawable* pDraw, const Arc* arc, Region* clip) {
    const int x1 = pDraw->x + arc->x, y1 = pDraw->y + arc->y;
    const int x2 = x1 + arc->width + 1, y2 = y1 + arc->height + 1;
    if (x1 < SHRT_MIN || y1 < SHRT_MIN || x2 > SHRT_MAX || y2 > SHRT_MAX) return false;
    const Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
                     static_cast<INT16>(y2)};
    return miRectIn(clip, &box) == RectInside;
}

// The drawable's pixel memory with the GC's reduced masks.
template <class T, Solid K> struct Pen {
    unsigned char* base;
    long stride; // bytes
    CARD32 a, x;
    Pen(Drawable* pDraw, GC* pGC) {
        CARD32* words;
        int nlwidth;
        DrawableWords<T>(pDraw, &words, &nlwidth);
        base = reinterpret_cast<unsigned char*>(words);
        stride = static_cast<long>(nlwidth) * 4;
        const FbGCPrivate* priv = cfbGetGCPrivate(pGC);
        a = priv->cfb.andMask & T::PixelMask;
        x = priv->cfb.xorMask & T::PixelMask;
    }
    void operator()(int X, int Y) const {
        unsigned char* p = base + Y * stride + static_cast<long>(X) * T::Bytes;
        CARD32 v = x;
        if constexpr (K != Solid::Copy) {
            CARD32 d = 0;
            std::memcpy(&d, p, T::Bytes);
            v = ApplySolid<K>(d, a, x);
        }
        std::memcpy(p, &v, T::Bytes);
    }
};

// The pixels of one thin arc, offset by (ox, oy), each once.
template <class Plot> void WalkZeroArc(const Arc* arc, int ox, int oy, const Plot& plot) {
    ZeroArcInfo info;
    const bool full = miZeroArcSetup(arc, &info, TRUE);
    info.xr += ox;
    info.xl += ox;
    info.yt += oy;
    info.yb += oy;
    miZeroArcWalk(arc, info, full, plot);
}

template <class T, Solid K> void ZeroArcSS8(Drawable* pDraw, GC* pGC, const Arc* arc) {
    WalkZeroArc(arc, pDraw->x, pDraw->y, Pen<T, K>(pDraw, pGC));
}

// Rows of a filled arc as spans (left column, width, row), offset by
// (ox, oy), the rows and spans of the generic filler.
template <class Span> void WalkEllipse(const Arc* arc, int ox, int oy, const Span& span) {
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    const int xorg = info.cx + ox, yorg = info.cy + oy;
    int x = 0, w = 0, e = 0;
    while (info.r > 0) {
        miFillArcStep(info, x, e, w);
        if (w <= 0) continue;
        span(xorg - x, xorg - x + w - 1, yorg - info.r);
        // The lower row is the upper one, or a one-pixel tip already drawn.
        if (info.r + info.oy != 0 && !(w == 1 && e == info.K))
            span(xorg - x, xorg - x + w - 1, yorg + info.r + info.oy);
    }
}

template <class Span> void WalkSlice(const Arc* arc, GC* pGC, int ox, int oy, const Span& span) {
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    ArcSliceInfo slice;
    miFillArcSliceSetup(arc, &slice, pGC);
    const int xorg = info.cx + ox, yorg = info.cy + oy;
    slice.edge1.x += ox;
    slice.edge2.x += ox;
    // A flipped row is the span minus the part between the edges.
    auto row = [&](int xl, int xr, int x, int w, bool flip, int y) {
        if (flip) {
            span(xorg - x, xr, y);
            span(xl, xorg - x + w - 1, y);
        } else {
            span(xl, xr, y);
        }
    };
    int x = 0, w = 0, e = 0;
    while (info.r > 0) {
        miFillArcStep(info, x, e, w);
        miFillArcSliceStep(slice.edge1);
        miFillArcSliceStep(slice.edge2);
        const int r = info.r;
        if (slice.min_top_y <= r && r <= slice.max_top_y) {
            int xl = xorg - x, xr = xl + w - 1;
            if (slice.edge1_top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2_top && slice.edge2.x > xl) xl = slice.edge2.x;
            row(xl, xr, x, w, slice.flip_top, yorg - r);
        }
        if (slice.min_bot_y <= r && r <= slice.max_bot_y) {
            int xl = xorg - x, xr = xl + w - 1;
            if (!slice.edge1_top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2_top && slice.edge2.x < xr) xr = slice.edge2.x;
            row(xl, xr, x, w, slice.flip_bot, yorg + r + info.oy);
        }
    }
}

// Inclusive spans of one row written with the span rules of the solid fills.
template <class T, Solid K> struct SpanPen {
    CARD32* base;
    int nlwidth;
    Pattern3 a, x;
    SpanPen(Drawable* pDraw, GC* pGC) {
        DrawableWords<T>(pDraw, &base, &nlwidth);
        const FbGCPrivate* priv = cfbGetGCPrivate(pGC);
        a = Spread<T>(priv->cfb.andMask);
        x = Spread<T>(priv->cfb.xorMask);
    }
    void operator()(int xl, int xr, int y) const {
        if (xr < xl) return;
        SolidRow<T, K>(base + static_cast<long>(y) * nlwidth, xl * T::Bytes, (xr + 1) * T::Bytes, a,
                       x);
    }
};

template <class T, Solid K> void FillEllipseSolid(Drawable* pDraw, GC* pGC, const Arc* arc) {
    WalkEllipse(arc, pDraw->x, pDraw->y, SpanPen<T, K>(pDraw, pGC));
}

template <class T, Solid K> void FillArcSliceSolid(Drawable* pDraw, GC* pGC, const Arc* arc) {
    WalkSlice(arc, pGC, pDraw->x, pDraw->y, SpanPen<T, K>(pDraw, pGC));
}

} // namespace

template <class T, Solid K> void ZeroPolyArcSS(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    // Runs of arcs for the generic code go in one call: solid arcs draw
    // alone, whatever their neighbours.
    int run = 0;
    auto flush = [&](int end) {
        if (end > run) miZeroPolyArc(pDraw, pGC, end - run, parcs + run);
        run = end + 1;
    };
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        // An extent of 0 is one pixel that the walk's masks may not show;
        // the generic code finds it.
        if (!IntegerArc(arc)) {
            flush(i);
            miPolyArc(pDraw, pGC, 1, arc);
        } else if (arc->angle2 != 0 && ArcInClip(pDraw, arc, clip)) {
            flush(i);
            ZeroArcSS8<T, K>(pDraw, pGC, arc);
        }
    }
    flush(narcs);
}

template <class T, Solid K> void PolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    // Arcs for the generic code go over in runs, which share their span
    // storage; each arc is still drawn in its turn.
    int run = 0;
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        const bool empty = arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
                           (arc->width == 1 && (arc->height & 1));
        if (!empty && (!IntegerArc(arc) || !ArcInClip(pDraw, arc, clip))) continue;
        if (i > run) miPolyFillArc(pDraw, pGC, i - run, parcs + run);
        run = i + 1;
        if (empty) continue;
        if (arc->angle2 >= FULLCIRCLE || arc->angle2 <= -FULLCIRCLE)
            FillEllipseSolid<T, K>(pDraw, pGC, arc);
        else
            FillArcSliceSolid<T, K>(pDraw, pGC, arc);
    }
    if (narcs > run) miPolyFillArc(pDraw, pGC, narcs - run, parcs + run);
}

#define XC_INST(T)                                                                                 \
    template void ZeroPolyArcSS<T, Solid::Copy>(Drawable*, GC*, int, Arc*);                        \
    template void ZeroPolyArcSS<T, Solid::Xor>(Drawable*, GC*, int, Arc*);                         \
    template void ZeroPolyArcSS<T, Solid::General>(Drawable*, GC*, int, Arc*);                     \
    template void PolyFillArcSolid<T, Solid::Copy>(Drawable*, GC*, int, Arc*);                     \
    template void PolyFillArcSolid<T, Solid::General>(Drawable*, GC*, int, Arc*);
XC_INST(Pix8)
XC_INST(Pix16)
XC_INST(Pix24)
XC_INST(Pix32)
#undef XC_INST

} // namespace cfb
