// Arcs and solid convex polygons.  Arcs whose box lies inside the clip and
// polygons inside a single clip box are drawn here straight into the bits;
// everything else goes to the generic routines one arc or polygon at a time.
#include "framebuffer/mono/mfbarcpoly.h"

#include "framebuffer/mono/mfbpriv.h"
#include "region/regionstr.h"
#include "render/miarcwalk.h"
#include "render/midraw.h"

using namespace mfb;

namespace {

constexpr int ArcIntegerLimit = 800;

// Arcs the integer stepping can take: circles, or both sides at most 800.
bool Steppable(const Arc* arc) {
    return arc->width == arc->height ||
           (arc->width <= ArcIntegerLimit && arc->height <= ArcIntegerLimit);
}

// Whether the arc's pixels, columns x..x + width and rows y..y + height,
// all lie inside the clip.  A box outside 16 bits never does: cut to 16
// bits it could wrap into the clip while the drawer writes at the real
// position, outside the pixel memory.
bool ArcInClip(Drawable* pDraw, Region* clip, const Arc* arc) {
    const int x1 = pDraw->x + arc->x, y1 = pDraw->y + arc->y;
    const int x2 = x1 + arc->width + 1, y2 = y1 + arc->height + 1;
    if (x1 < -32768 || y1 < -32768 || x2 > 32767 || y2 > 32767) return false;
    const Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
                     static_cast<INT16>(y2)};
    return miRectIn(clip, &box) == RectInside;
}

// A thin arc inside the clip, each plot setting or clearing one bit.
void mfbZeroArcSS(Drawable* pDraw, GC* pGC, const Arc* arc) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const CARD32 value = GCPriv(pGC)->rop == GXclear ? 0u : ~0u;
    ZeroArcInfo info;
    const bool full = miZeroArcSetup(arc, &info, TRUE);
    info.xr += pDraw->x;
    info.xl += pDraw->x;
    info.yt += pDraw->y;
    info.yb += pDraw->y;
    miZeroArcWalk(arc, info, full, [base, stride, value](int X, int Y) {
        CARD32* w = base + static_cast<long>(Y) * stride + (X >> 5);
        const CARD32 bit = mask[X & 31];
        *w = (*w & ~bit) | (value & bit);
    });
}

} // namespace

void mfbZeroPolyArcSS(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (!(pGC->planemask & 1)) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    // Runs of arcs for the generic code go in one call: solid arcs draw
    // alone, whatever their neighbours.
    int run = 0;
    auto flush = [&](int end) {
        if (end > run) miZeroPolyArc(pDraw, pGC, end - run, parcs + run);
        run = end + 1;
    };
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        if (!Steppable(arc)) {
            flush(i);
            miPolyArc(pDraw, pGC, 1, arc);
        } else if (arc->angle2 != 0 && ArcInClip(pDraw, clip, arc)) {
            flush(i);
            mfbZeroArcSS(pDraw, pGC, arc);
        }
    }
    flush(narcs);
}

namespace {

template <Op K> void FillEllipse(Drawable* pDraw, const Arc* arc) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    info.cx += pDraw->x;
    info.cy += pDraw->y;
    miFillEllipseWalk(info, [base, stride](int y, int x, int n) {
        ChangeRun<K>(base + static_cast<long>(y) * stride, x, n);
    });
}

template <Op K> void FillSlice(Drawable* pDraw, GC* pGC, const Arc* arc) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    FillArcInfo info;
    ArcSliceInfo slice;
    miFillArcSetup(arc, &info);
    miFillArcSliceSetup(arc, &slice, pGC);
    info.cx += pDraw->x;
    info.cy += pDraw->y;
    slice.edge1.x += pDraw->x;
    slice.edge2.x += pDraw->x;
    miFillArcSliceWalk(info, slice, [base, stride](int y, int x, int n) {
        ChangeRun<K>(base + static_cast<long>(y) * stride, x, n);
    });
}

// A full ellipse inside the clip; GXset sets, GXclear clears and any other
// reduced op inverts.
void mfbFillEllipseSolid(Drawable* pDraw, const Arc* arc, int rop) {
    if (rop == GXset)
        FillEllipse<Op::White>(pDraw, arc);
    else if (rop == GXclear)
        FillEllipse<Op::Black>(pDraw, arc);
    else
        FillEllipse<Op::Invert>(pDraw, arc);
}

// A pie slice or chord inside the clip, for all three reduced ops; the GC
// gives only the arc mode.
void mfbFillArcSliceSolidCopy(Drawable* pDraw, GC* pGC, const Arc* arc, int rop) {
    if (rop == GXset)
        FillSlice<Op::White>(pDraw, pGC, arc);
    else if (rop == GXclear)
        FillSlice<Op::Black>(pDraw, pGC, arc);
    else
        FillSlice<Op::Invert>(pDraw, pGC, arc);
}

} // namespace

void mfbPolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    const int rop = GCPriv(pGC)->rop;
    if (rop == GXnoop || !(pGC->planemask & 1)) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    // Arcs for the generic code go over in runs, which share their span
    // storage; each arc is still drawn in its turn.
    int run = 0;
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        const bool empty = arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
                           (arc->width == 1 && (arc->height & 1));
        if (!empty && (!Steppable(arc) || !ArcInClip(pDraw, clip, arc))) continue;
        if (i > run) miPolyFillArc(pDraw, pGC, i - run, parcs + run);
        run = i + 1;
        if (empty) continue;
        if (arc->angle2 >= FULLCIRCLE || arc->angle2 <= -FULLCIRCLE)
            mfbFillEllipseSolid(pDraw, arc, rop);
        else
            mfbFillArcSliceSolidCopy(pDraw, pGC, arc, rop);
    }
    if (narcs > run) miPolyFillArc(pDraw, pGC, narcs - run, parcs + run);
}

namespace {

constexpr int Convex = 2;
constexpr int CoordModePrevious = 1;

// One side's current edge: x steps by step per row, plus sign when the
// error term passes 0.
struct Edge {
    int x, step, dx, dy, e, sign;

    void Setup(int xa, int ya, int xb, int yb, int xorg) {
        x = xa + xorg;
        step = 0;
        dy = yb - ya;
        if (xb - xa >= 0) {
            e = 0;
            sign = 1;
            dx = xb - xa;
        } else {
            e = 1 - dy;
            sign = -1;
            dx = xa - xb;
        }
        if (dx >= dy) {
            step = sign * (dx / dy);
            dx %= dy;
        }
    }
    void Step() {
        x += step;
        e += dx;
        if (e > 0) {
            x += sign;
            e -= dy;
        }
    }
};

template <Op K>
void FillPoly(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (!(pGC->planemask & 1)) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    if (mode == CoordModePrevious || shape != Convex || count <= 0 ||
        (clip->data && clip->data->numRects != 1)) {
        miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
        return;
    }
    // The clip box in drawable coordinates; the last pixel inside is x2 - 1, y2 - 1.
    const Box& c = clip->extents;
    const int xorg = pDraw->x, yorg = pDraw->y;
    const int cx1 = c.x1 - xorg, cy1 = c.y1 - yorg, cx2 = c.x2 - 1 - xorg, cy2 = c.y2 - 1 - yorg;
    bool outside = false;
    int topY = 32767, bottomY = 0, top = 0;
    for (int i = 0; i < count; i++) {
        const int x = pPts[i].x, y = pPts[i].y;
        if (x < cx1 || x > cx2 || y < cy1 || y > cy2) outside = true;
        if (y < topY) {
            topY = y;
            top = i;
        }
        if (y > bottomY) bottomY = y;
    }
    if (topY == bottomY) return;
    if (outside) {
        miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
        return;
    }
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    CARD32* row = base + static_cast<long>(yorg + topY) * stride;
    Edge e1{}, e2{};
    int i1 = top, i2 = top; // end vertices of the two sides' edges
    int y = topY;
    auto prev = [count](int i) { return i == 0 ? count - 1 : i - 1; };
    auto next = [count](int i) { return i == count - 1 ? 0 : i + 1; };
    for (;;) {
        int h;
        if (y == pPts[i1].y) {
            int s, guard = count;
            do {
                s = i1;
                i1 = prev(i1);
            } while (pPts[i1].y <= y && --guard > 0);
            if (pPts[i1].y <= y) return; // nothing lower: a malformed outline
            e1.Setup(pPts[s].x, pPts[s].y, pPts[i1].x, pPts[i1].y, xorg);
        } else {
            e1.Step();
        }
        // Rows left on the edge, counted from here (also for an outline that
        // only claims to be convex).
        h = pPts[i1].y - y;
        if (y == pPts[i2].y) {
            int s, guard = count;
            do {
                s = i2;
                i2 = next(i2);
            } while (pPts[i2].y <= y && --guard > 0);
            if (pPts[i2].y <= y) return; // nothing lower: a malformed outline
            e2.Setup(pPts[s].x, pPts[s].y, pPts[i2].x, pPts[i2].y, xorg);
        } else {
            e2.Step();
        }
        if (pPts[i2].y - y < h) h = pPts[i2].y - y;
        if (y + h > bottomY) h = bottomY - y;
        y += h;
        for (; h > 0; h--) {
            const int l = e1.x < e2.x ? e1.x : e2.x, r = e1.x < e2.x ? e2.x : e1.x;
            if (r > l) ChangeRun<K>(row, l, r - l);
            if (h > 1) {
                row += stride;
                e1.Step();
                e2.Step();
            }
        }
        if (y >= bottomY) return;
        row += stride;
    }
}

} // namespace

void mfbFillPolyWhite(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    FillPoly<Op::White>(pDraw, pGC, shape, mode, count, pPts);
}
void mfbFillPolyBlack(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    FillPoly<Op::Black>(pDraw, pGC, shape, mode, count, pPts);
}
void mfbFillPolyInvert(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    FillPoly<Op::Invert>(pDraw, pGC, shape, mode, count, pPts);
}
