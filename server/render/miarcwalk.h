// The walks of thin and filled arcs with a pixel or span callback, for
// drawers that write straight into pixel memory instead of building point
// or span lists.  The records come from the generic set-up routines, with
// the drawable origin already added by the caller.
#pragma once

#include <climits>

#include "render/mifillarc.h"
#include "render/mizerarc.h"

// plot(x, y) for each pixel of a thin arc, once each, in the order of the
// generic point list; full is miZeroArcSetup's result (asked with ok360).
// xr, xl, yt and yb of the record include the origin.  Full circles of even
// size step one octant and mirror it eightfold; where the last octant point
// meets the mirrored points of the pass before, it is left out.
//
// With a sight, stretches of the walk that show nothing in its box are
// jumped over; the pixels the box holds are the same.
template <typename Plot>
void miZeroArcWalk(const Arc* arc, ZeroArcInfo& info, bool full, Plot plot,
                   ZeroArcSight* sight = nullptr) {
    const int xr = info.xr, xl = info.xl, yt = info.yt, yb = info.yb;
    long long steps = 0; // to walk before asking the sight again
    // Whether the walk jumped from where it stands.
    auto jumped = [&](int mask, bool eightfold, const ZeroArcEvent* events, int nevents) {
        if (!sight || --steps > 0) return false;
        long long walk, d;
        const long long n = sight->Skip(info, mask, eightfold, events, nevents, &walk, &d);
        if (n <= 0) {
            steps = walk;
            return false;
        }
        miZeroArcAdvance(info, n, d);
        return true;
    };
    // Quadrant points on one pixel (the middle row of an even height, the
    // column of width 0) are plotted once.
    auto quadrants = [&](int mask) {
        mask = miZeroArcDistinct(info, info.x, info.y, mask);
        if (mask & 1) plot(xr + info.x, yt + info.y);
        if (mask & 2) plot(xl - info.x, yt + info.y);
        if (mask & 4) plot(xl - info.x, yb - info.y);
        if (mask & 8) plot(xr + info.x, yb - info.y);
    };
    int mask = info.initialMask;
    if (!(arc->width & 1)) {
        const int centre = miZeroArcDistinct(info, 0, 0, mask & 0xa);
        if (centre & 2) plot(xl, yt);
        if (centre & 8) plot(xl, yb);
    }
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    if (full && arc->width == arc->height && !(arc->width & 1)) {
        const int h = info.h;
        int lastX = INT_MIN, lastY = INT_MIN; // the pass before's last mirrored point
        for (;;) {
            if (jumped(0xf, true, nullptr, 0)) continue;
            const bool last = info.u < 0;
            if (last && info.x > 1 && xr + info.x == lastX && yb - info.y == lastY) break;
            plot(xr + info.x, yt + info.y);
            plot(xr - info.x, yt + info.y);
            plot(xr - info.x, yb - info.y);
            plot(xr + info.x, yb - info.y);
            if (last) break;
            plot(xr + h - info.y, yt + h - info.x);
            plot(xr - h + info.y, yt + h - info.x);
            plot(xr - h + info.y, yt + h + info.x);
            lastX = xr + h - info.y;
            lastY = yt + h + info.x;
            plot(lastX, lastY);
            miZeroArcCircleStep(info);
        }
        info.x = info.w;
        info.y = info.h;
    } else if (full) {
        while (info.y < info.h || info.x < info.w) {
            if (jumped(0xf, false, nullptr, 0)) continue;
            miZeroArcOctantShift(info);
            quadrants(0xf);
            miZeroArcStep(info);
        }
    } else {
        while (info.y < info.h || info.x < info.w) {
            const ZeroArcEvent events[2] = {{info.start.x, info.start.y, false},
                                            {info.end.x, info.end.y, false}};
            if (jumped(mask, false, events, 2)) continue;
            miZeroArcOctantShift(info);
            if (info.x == info.start.x || info.y == info.start.y) {
                mask = info.start.mask;
                info.start = info.altstart;
            }
            quadrants(mask);
            if (info.x == info.end.x || info.y == info.end.y) {
                mask = info.end.mask;
                info.end = info.altend;
            }
            miZeroArcStep(info);
        }
    }
    if (info.x == info.start.x || info.y == info.start.y) mask = info.start.mask;
    // With an even height the last points are the middle row's.
    quadrants(arc->height & 1 ? mask : mask & 5);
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
