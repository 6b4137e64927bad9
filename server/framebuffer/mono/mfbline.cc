// Zero-width polylines and segments: each line clipped to the boxes it
// crosses, its pixels those of the unclipped line, handed to the run
// routines.
#include "framebuffer/mono/mfbline.h"

#include <cstdlib>

#include "framebuffer/mono/mfbpriv.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"
#include "render/midraw.h"
#include "render/miscreen.h"

using namespace mfb;

namespace {

// Lines are walked in absolute coordinates against the boxes of the composite clip, and each
// visible piece goes to a run routine with the error term the unclipped line would have there.
// That keeps pixels identical however the clip is cut up. Polylines draw every line without its
// last pixel, which the next line supplies, and add the final one separately. Dashed lines also
// carry an index and offset from line to line, advanced by the full length whether or not anything
// was visible.
constexpr int CoordModePrevious = 1;

struct Target {
    CARD32* base;
    int nl;
    const Box* boxes;
    int nbox;
    // One bit per octant; it must be the same value in the error term and in the clipper, or
    // clipped pieces would drift from the full line.
    unsigned bias;
};

Target TargetOf(Drawable* pDraw, GC* pGC) {
    Target t{};
    DrawableWords(pDraw, &t.base, &t.nl);
    Region* clip = GCPriv(pGC)->pCompositeClip;
    t.nbox = RegionNil(clip) ? 0 : RegionNumRects(clip);
    t.boxes = RegionRects(clip);
    t.bias = miGetZeroLineBias(pDraw->pScreen);
    return t;
}

// Gives 0 for a point inside the box. The upper edges are exclusive, so x equal to x2 already
// counts as outside.
int Outcode(int x, int y, const Box& b) {
    int oc = 0;
    if (x < b.x1)
        oc |= 8;
    else if (x >= b.x2)
        oc |= 4;
    if (y < b.y1)
        oc |= 2;
    else if (y >= b.y2)
        oc |= 1;
    return oc;
}

// The Bresenham terms of a line.
struct Path {
    int signdx, signdy, axis, octant, M, m, e, e1, e2;
    unsigned adx, ady, bias;

    // For (0,0) to (5,2) with no bias: x major, M 5, m 2, e1 4, e2 -6 and e -1.
    Path(int x1, int y1, int x2, int y2, unsigned lineBias) : bias(lineBias) {
        const int dx = x2 - x1, dy = y2 - y1;
        adx = static_cast<unsigned>(std::abs(dx));
        ady = static_cast<unsigned>(std::abs(dy));
        signdx = dx < 0 ? -1 : 1;
        signdy = dy < 0 ? -1 : 1;
        // An exact diagonal counts as y major.
        axis = adx <= ady ? 1 : 0;
        octant = (dx < 0 ? 4 : 0) | (dy < 0 ? 2 : 0) | axis;
        M = static_cast<int>(axis ? ady : adx);
        m = static_cast<int>(axis ? adx : ady);
        e1 = 2 * m;
        e2 = 2 * m - 2 * M;
        // The bias bit of the octant lowers the starting error by one, which settles the ties
        // where the line passes exactly midway between two pixels.
        e = 2 * m - M - static_cast<int>((bias >> octant) & 1);
    }
};

// One piece of a line inside a box: the clipped start, the error there,
// how far the start moved along the major axis, the pixel count.
struct Piece {
    int x, y, e, moved, len;
};

// -1: the box holds none of the line; 0: the line lies wholly inside;
// 1: a clipped piece (len may be 0).
int ClipToBox(const Box& b, int x1, int y1, int x2, int y2, const Path& p, bool withEnd,
              Piece* out) {
    const int oc1 = Outcode(x1, y1, b), oc2 = Outcode(x2, y2, b);
    if (!oc1 && !oc2) {
        *out = Piece{x1, y1, p.e, 0, p.M + (withEnd ? 1 : 0)};
        return 0;
    }
    // Both ends lie beyond the same edge, so no pixel can be inside.
    if (oc1 & oc2) return -1;
    int nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2, c1 = 0, c2 = 0;
    // The clipper takes inclusive corners, hence the -1 on the box's exclusive edges.
    if (miZeroClipLine(b.x1, b.y1, b.x2 - 1, b.y2 - 1, &nx1, &ny1, &nx2, &ny2, p.adx, p.ady, &c1,
                       &c2, p.octant, p.bias, oc1, oc2) == -1)
        return -1;
    const int majDist = p.axis ? std::abs(ny2 - ny1) : std::abs(nx2 - nx1);
    // If the far end was clipped, the new end is an ordinary pixel of the line and must be drawn.
    // If it was not, it is the line's own last pixel and counts only when withEnd is set.
    out->len = majDist + ((c2 || withEnd) ? 1 : 0);
    out->x = nx1;
    out->y = ny1;
    out->e = p.e;
    out->moved = 0;
    if (c1) {
        const int cM = p.axis ? std::abs(ny1 - y1) : std::abs(nx1 - x1);
        const int cm = p.axis ? std::abs(nx1 - x1) : std::abs(ny1 - y1);
        // Of the cM steps skipped, cm also moved along the minor axis and added e2; the rest added
        // e1. In the (0,0) to (5,2) example, a start moved to (3,1) has error -1 - 6 + 2 * 4 = 1.
        out->e = p.e + cm * p.e2 + (cM - cm) * p.e1;
        out->moved = cM;
    }
    return 1;
}

void SolidLine(const Target& t, int rop, int x1, int y1, int x2, int y2, bool withEnd) {
    // Vertical and horizontal lines need no error term, so they become plain half-open ranges cut
    // to each box.
    if (x1 == x2) {
        int first, end;
        if (y1 <= y2) {
            first = y1;
            end = y2 + (withEnd ? 1 : 0);
        } else {
            // Drawn upwards, the omitted end is the lowest coordinate: from y 5 to y 2 the range
            // is 3 to 6, covering pixels 5, 4 and 3. With the end included it starts at 2.
            first = y2 + 1;
            end = y1 + 1;
            if (withEnd) first = y2;
        }
        RegionBoxesIn in(t.boxes, t.nbox, x1, first, x1 + 1, end);
        while (const Box* b = in.Next()) {
            const int lo = first > b->y1 ? first : b->y1, hi = end < b->y2 ? end : b->y2;
            if (lo < hi) mfbVertS(rop, t.base, t.nl, x1, lo, hi - lo);
        }
        return;
    }
    if (y1 == y2) {
        int first, end;
        if (x1 <= x2) {
            first = x1;
            end = x2 + (withEnd ? 1 : 0);
        } else {
            first = x2 + 1;
            end = x1 + 1;
            if (withEnd) first = x2;
        }
        RegionBoxesIn in(t.boxes, t.nbox, first, y1, end, y1 + 1);
        while (const Box* b = in.Next()) {
            const int lo = first > b->x1 ? first : b->x1, hi = end < b->x2 ? end : b->x2;
            if (lo < hi) mfbHorzS(rop, t.base, t.nl, lo, y1, hi - lo);
        }
        return;
    }
    const Path p(x1, y1, x2, y2, t.bias);
    RegionBoxesNearLine(t.boxes, t.nbox, x1, y1, x2, y2, [&](const Box& b) {
        Piece pc;
        const int r = ClipToBox(b, x1, y1, x2, y2, p, withEnd, &pc);
        if (r < 0) return true;
        if (pc.len > 0)
            mfbBresS(rop, t.base, t.nl, p.signdx, p.signdy, p.axis, pc.x, pc.y, pc.e, p.e1, p.e2,
                     pc.len);
        // A line wholly inside one box cannot touch another, since a region's boxes do not
        // overlap.
        return r != 0;
    });
}

struct Dashes {
    int fg, bg, isDouble;
    const unsigned char* list;
    int n;
};

// Draws a dashed line from the state (idx, off) and leaves the state after it.
void DashedLine(const Target& t, const Dashes& d, int x1, int y1, int x2, int y2, bool withEnd,
                int* idx, int* off) {
    const Path p(x1, y1, x2, y2, t.bias);
    // Each clipped piece works out its dash state from the start of the line, so the order in
    // which boxes arrive does not matter.
    const int startIdx = *idx, startOff = *off;
    bool whole = false;
    RegionBoxesNearLine(t.boxes, t.nbox, x1, y1, x2, y2, [&](const Box& b) {
        Piece pc;
        const int r = ClipToBox(b, x1, y1, x2, y2, p, withEnd, &pc);
        if (r < 0) return true;
        if (r == 0) {
            // The caller's own index and offset are passed here, so the run itself leaves them at
            // the end of the line.
            mfbBresD(d.fg, d.bg, idx, d.list, d.n, off, d.isDouble, t.base, t.nl, p.signdx,
                     p.signdy, p.axis, pc.x, pc.y, pc.e, p.e1, p.e2, pc.len);
            whole = true;
            return false;
        }
        if (pc.len <= 0) return true;
        int ci = startIdx, co = startOff;
        // Pixels cut off before the piece still use up dash length; without this step the pattern
        // would restart at each box edge.
        if (pc.moved) miStepDash(pc.moved, &ci, d.list, d.n, &co);
        mfbBresD(d.fg, d.bg, &ci, d.list, d.n, &co, d.isDouble, t.base, t.nl, p.signdx, p.signdy,
                 p.axis, pc.x, pc.y, pc.e, p.e1, p.e2, pc.len);
        return true;
    });
    if (whole) return;
    *idx = startIdx;
    *off = startOff;
    // Clipped or invisible lines advance the dashes by M pixels, the line's length without its
    // end, so the next line of the polyline continues in phase.
    miStepDash(p.M, idx, d.list, d.n, off);
}

// The run routines are not used for a single pixel, so the clip is tested here.
void EndPoint(const Target& t, int rop, int x, int y) {
    if (RegionBoxAt(t.boxes, t.nbox, x, y))
        ChangeReduced(rop, t.base + static_cast<long>(y) * t.nl + (x >> 5), mask[x & 31]);
}

// Absolute point i of a polyline, walking from the previous one.
struct Walk {
    Drawable* pDraw;
    int mode;
    const Point* pts;
    int x = 0, y = 0;
    // Must be called with i rising from 0 in relative mode, as each point is added to the last.
    // The drawable's origin goes in once, with point 0, and in absolute mode with every point.
    void At(int i) {
        if (i == 0 || mode != CoordModePrevious) {
            x = pts[i].x + pDraw->x;
            y = pts[i].y + pDraw->y;
        } else {
            x += pts[i].x;
            y += pts[i].y;
        }
    }
};

Dashes DashesOf(GC* pGC) {
    // The foreground op is already reduced in the GC private; the background one is reduced here.
    // With GXcopy, background 0 gives GXclear and background 1 gives GXset.
    return Dashes{GCPriv(pGC)->rop, mfbReduceRop(pGC->alu, pGC->bgPixel),
                  pGC->lineStyle == LineDoubleDash ? 1 : 0, pGC->dash, pGC->numInDashList};
}

} // namespace

void mfbLineSS(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    if (!(pGC->planemask & 1) || npt < 2) return;
    const Target t = TargetOf(pDraw, pGC);
    const int rop = GCPriv(pGC)->rop;
    Walk w{pDraw, mode, pptInit};
    w.At(0);
    const int fx = w.x, fy = w.y;
    for (int i = 1; i < npt; i++) {
        const int x1 = w.x, y1 = w.y;
        w.At(i);
        if (x1 != w.x || y1 != w.y) SolidLine(t, rop, x1, y1, w.x, w.y, false);
    }
    // With more than two points, an end that meets the start is left out, since touching a closed
    // outline's first pixel twice would undo it under GXinvert. Two equal points still draw one
    // pixel.
    if (pGC->capStyle != CapNotLast && !(w.x == fx && w.y == fy && npt > 2))
        EndPoint(t, rop, w.x, w.y);
}

void mfbSegmentSS(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    if (!(pGC->planemask & 1)) return;
    const Target t = TargetOf(pDraw, pGC);
    const int rop = GCPriv(pGC)->rop;
    const bool withEnd = pGC->capStyle != CapNotLast;
    for (int i = 0; i < nseg; i++) {
        const int x1 = pSeg[i].x1 + pDraw->x, y1 = pSeg[i].y1 + pDraw->y;
        const int x2 = pSeg[i].x2 + pDraw->x, y2 = pSeg[i].y2 + pDraw->y;
        // A zero-length segment is just its end pixel, so CapNotLast leaves nothing to draw.
        if (x1 == x2 && y1 == y2 && !withEnd) continue;
        SolidLine(t, rop, x1, y1, x2, y2, withEnd);
    }
}

void mfbLineSD(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    if (!(pGC->planemask & 1) || npt < 2) return;
    const Target t = TargetOf(pDraw, pGC);
    const Dashes d = DashesOf(pGC);
    int idx = 0, off = 0;
    miStepDash(pGC->dashOffset, &idx, d.list, d.n, &off);
    Walk w{pDraw, mode, pptInit};
    w.At(0);
    const int fx = w.x, fy = w.y;
    for (int i = 1; i < npt; i++) {
        const int x1 = w.x, y1 = w.y;
        w.At(i);
        DashedLine(t, d, x1, y1, w.x, w.y, false, &idx, &off);
    }
    // By now idx is the dash that the end pixel falls in. Even dashes are foreground; odd ones are
    // gaps, drawn only for double dashes.
    if (pGC->capStyle != CapNotLast && !(w.x == fx && w.y == fy && npt > 2) &&
        (!(idx & 1) || d.isDouble))
        EndPoint(t, (idx & 1) ? d.bg : d.fg, w.x, w.y);
}

void mfbSegmentSD(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    if (!(pGC->planemask & 1)) return;
    const Target t = TargetOf(pDraw, pGC);
    const Dashes d = DashesOf(pGC);
    int idx0 = 0, off0 = 0;
    miStepDash(pGC->dashOffset, &idx0, d.list, d.n, &off0);
    const bool withEnd = pGC->capStyle != CapNotLast;
    for (int i = 0; i < nseg; i++) {
        // Segments are independent, so each restarts from the GC's dash offset.
        int idx = idx0, off = off0;
        DashedLine(t, d, pSeg[i].x1 + pDraw->x, pSeg[i].y1 + pDraw->y, pSeg[i].x2 + pDraw->x,
                   pSeg[i].y2 + pDraw->y, withEnd, &idx, &off);
    }
}
