// Filled arcs: ellipses walked row by row with an incremental decision
// term, slices cut out of the rows by two stepped edges.
#pragma once

#include "core/gc/gc.h"

constexpr int FULLCIRCLE = 360 * 64;
constexpr int HALFCIRCLE = 180 * 64;
constexpr int QUADRANT = 90 * 64;
constexpr int QUADRANT3 = 270 * 64;

struct FillArcInfo {
    int cx, cy, r, ox, oy;
    int e, RS, R, KS, K;
};

struct FillArcDInfo {
    int cx, cy, r, ox, oy;
    double e, RS, R, KS, K;
};

struct SliceEdge {
    int x, stepx, deltax, err, dy, dx;
};

struct ArcSliceInfo {
    SliceEdge edge1, edge2;
    int min_top_y, max_top_y;
    int min_bot_y, max_bot_y;
    Bool edge1_top, edge2_top;
    Bool flip_top, flip_bot;
};

void miPolyFillArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void miFillArcSetup(const Arc* arc, FillArcInfo* info);
void miFillArcDSetup(const Arc* arc, FillArcDInfo* info);
void miFillArcSliceSetup(const Arc* arc, ArcSliceInfo* slice, GC* pGC);
void miEllipseAngleToSlope(int angle, int width, int height, int* dxp, int* dyp);
void miGetPieEdge(const Arc* arc, int angle, SliceEdge* edge, Bool top, Bool left);
void miGetArcEdge(const Arc* arc, SliceEdge* edge, long long k, Bool top, Bool left);
void miFillEllipseI(Drawable* pDraw, GC* pGC, const Arc* arc);
void miFillEllipseD(Drawable* pDraw, GC* pGC, const Arc* arc);
void miFillArcSliceI(Drawable* pDraw, GC* pGC, const Arc* arc);
void miFillArcSliceD(Drawable* pDraw, GC* pGC, const Arc* arc);

// The row step shared by the integer and floating walkers.
template <typename Info, typename T> inline void miFillArcStep(Info& info, int& x, T& e, int& w) {
    info.e += info.R;
    while (info.e >= 0) {
        x++;
        info.K -= info.KS;
        info.e += info.K;
    }
    info.r--;
    info.R -= info.RS;
    w = 2 * x + info.ox;
    if (info.e == info.K && w > 1) w--;
    e = info.e;
}

inline void miFillArcSliceStep(SliceEdge& edge) {
    edge.x -= edge.stepx;
    edge.err -= edge.dx;
    if (edge.err <= 0) {
        edge.x -= edge.deltax;
        edge.err += edge.dy;
    }
}

// The rows of a filled ellipse centred at (cx, cy), each handed to
// out.Add(first x, last x, y); spans with last < first are the sink's to drop.
template <typename Info, typename Sink>
void miFillEllipseWalk(Info& info, long cx, long cy, Sink& out) {
    int x = 0, w = 0;
    decltype(info.e) e = 0;
    while (info.r > 0) {
        miFillArcStep(info, x, e, w);
        out.Add(cx - x, cx - x + w - 1, cy - info.r);
        if (info.r + info.oy != 0 && !(w == 1 && e == info.K))
            out.Add(cx - x, cx - x + w - 1, cy + info.r + info.oy);
    }
}

// The rows of a chord or pie slice, its edges already in the output's
// coordinates.
template <typename Info, typename Sink>
void miFillArcSliceWalk(Info& info, ArcSliceInfo& slice, long cx, long cy, Sink& out) {
    int x = 0, w = 0;
    decltype(info.e) e = 0;
    while (info.r > 0) {
        miFillArcStep(info, x, e, w);
        miFillArcSliceStep(slice.edge1);
        miFillArcSliceStep(slice.edge2);
        int r = info.r;
        if (slice.min_top_y <= r && r <= slice.max_top_y) {
            long xl = cx - x, xr = xl + w - 1;
            if (slice.edge1_top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2_top && slice.edge2.x > xl) xl = slice.edge2.x;
            if (slice.flip_top) {
                out.Add(cx - x, xr, cy - r);
                out.Add(xl, cx - x + w - 1, cy - r);
            } else {
                out.Add(xl, xr, cy - r);
            }
        }
        if (slice.min_bot_y <= r && r <= slice.max_bot_y) {
            long xl = cx - x, xr = xl + w - 1;
            if (!slice.edge1_top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2_top && slice.edge2.x < xr) xr = slice.edge2.x;
            long y = cy + r + info.oy;
            if (slice.flip_bot) {
                out.Add(cx - x, xr, y);
                out.Add(xl, cx - x + w - 1, y);
            } else {
                out.Add(xl, xr, y);
            }
        }
    }
}
