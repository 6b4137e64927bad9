// The walks of thin and filled arcs with a pixel or span callback, for
// drawers that write straight into pixel memory instead of building point
// or span lists.  The records come from the generic set-up routines, with
// the drawable origin already added by the caller.
#pragma once

#include "render/mifillarc.h"
#include "render/mizerarc.h"

// plot(x, y) for each pixel of a thin arc; full is miZeroArcSetup's result
// (asked with ok360).  xr, xl, yt and yb of the record include the origin.
template <typename Plot>
void miZeroArcWalk(const Arc* arc, ZeroArcInfo& info, bool full, Plot plot) {
    int mask = info.initialMask;
    if (!(arc->width & 1)) {
        if (mask & 2) plot(info.xl, info.yt);
        if (mask & 8) plot(info.xl, info.yb);
    }
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    if (full && arc->width == arc->height && !(arc->width & 1)) {
        // Even circles: one octant stepped, eight plotted.
        const int yh = info.yt + info.h, xhp = info.xr + info.h, xhn = info.xr - info.h;
        for (;;) {
            plot(info.xr + info.x, info.yt + info.y);
            plot(info.xr - info.x, info.yt + info.y);
            plot(info.xr - info.x, info.yb - info.y);
            plot(info.xr + info.x, info.yb - info.y);
            if (info.u < 0) break;
            plot(xhp - info.y, yh - info.x);
            plot(xhn + info.y, yh - info.x);
            plot(xhn + info.y, yh + info.x);
            plot(xhp - info.y, yh + info.x);
            miZeroArcCircleStep(info);
        }
        info.x = info.w;
        info.y = info.h;
    } else if (full) {
        while (info.y < info.h || info.x < info.w) {
            miZeroArcOctantShift(info);
            plot(info.xr + info.x, info.yt + info.y);
            plot(info.xl - info.x, info.yt + info.y);
            plot(info.xl - info.x, info.yb - info.y);
            plot(info.xr + info.x, info.yb - info.y);
            miZeroArcStep(info);
        }
    } else {
        while (info.y < info.h || info.x < info.w) {
            miZeroArcOctantShift(info);
            if (info.x == info.start.x || info.y == info.start.y) {
                mask = info.start.mask;
                info.start = info.altstart;
            }
            if (mask & 1) plot(info.xr + info.x, info.yt + info.y);
            if (mask & 2) plot(info.xl - info.x, info.yt + info.y);
            if (mask & 4) plot(info.xl - info.x, info.yb - info.y);
            if (mask & 8) plot(info.xr + info.x, info.yb - info.y);
            if (info.x == info.end.x || info.y == info.end.y) {
                mask = info.end.mask;
                info.end = info.altend;
            }
            miZeroArcStep(info);
        }
    }
    if (info.x == info.start.x || info.y == info.start.y) mask = info.start.mask;
    if (mask & 1) plot(info.xr + info.x, info.yt + info.y);
    if (mask & 4) plot(info.xl - info.x, info.yb - info.y);
    // With an odd height the two middle rows differ.
    if (arc->height & 1) {
        if (mask & 2) plot(info.xl - info.x, info.yt + info.y);
        if (mask & 8) plot(info.xr + info.x, info.yb - info.y);
    }
}

// span(y, x, n) for each row of a full ellipse, n >= 1 pixels from x.
// cx and cy of the record include the origin.
template <typename Span> void miFillEllipseWalk(FillArcInfo& info, Span span) {
    int x = 0, w = 0, e = 0;
    while (info.r > 0) {
        miFillArcStep(info, x, e, w);
        if (!w) continue;
        span(info.cy - info.r, info.cx - x, w);
        // The lower row is the upper one, or the single middle pixel is
        // already drawn.
        if (info.r + info.oy != 0 && !(w == 1 && e == info.K))
            span(info.cy + info.r + info.oy, info.cx - x, w);
    }
}

// span(y, x, n) for each part of each row of a pie slice or chord, n >= 1.
// The edges' x include the origin, like cx and cy.
template <typename Span>
void miFillArcSliceWalk(FillArcInfo& info, ArcSliceInfo& slice, Span span) {
    auto part = [&span](int y, int xl, int xr) {
        if (xr >= xl) span(y, xl, xr - xl + 1);
    };
    int x = 0, w = 0, e = 0;
    while (info.r > 0) {
        miFillArcStep(info, x, e, w);
        miFillArcSliceStep(slice.edge1);
        miFillArcSliceStep(slice.edge2);
        const int r = info.r;
        if (slice.min_top_y <= r && r <= slice.max_top_y) {
            const int y = info.cy - r, left = info.cx - x, right = left + w - 1;
            int xl = left, xr = right;
            if (slice.edge1_top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2_top && slice.edge2.x > xl) xl = slice.edge2.x;
            if (slice.flip_top) {
                part(y, left, xr);
                part(y, xl, right);
            } else {
                part(y, xl, xr);
            }
        }
        if (slice.min_bot_y <= r && r <= slice.max_bot_y) {
            const int y = info.cy + r + info.oy, left = info.cx - x, right = left + w - 1;
            int xl = left, xr = right;
            if (!slice.edge1_top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2_top && slice.edge2.x < xr) xr = slice.edge2.x;
            if (slice.flip_bot) {
                part(y, left, xr);
                part(y, xl, right);
            } else {
                part(y, xl, xr);
            }
        }
    }
}
