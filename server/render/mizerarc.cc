// Zero-width arcs as points: the set-up of the walk and its masks, the
// walk, the dash dealer that orders each quadrant's points round the arc,
// and the PolyArc operation for thin lines.
#include "render/mizerarc.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/xptr.h"
#include "render/miarc.h"
#include "render/miarcwalk.h"
#include "render/miline.h"
#include "render/miwideline.h"

namespace {

constexpr int OCTANT = 2880;
constexpr int IntegerLimit = 800;
constexpr ZeroArcPoint oob = {65536, 65536, 0};

double ExactCos(int a) {
    switch (a) {
    case 0:
        return 1.0;
    case QUADRANT:
        return 0.0;
    case 2 * QUADRANT:
        return -1.0;
    case 3 * QUADRANT:
        return 0.0;
    default:
        return std::cos(a * M_PI / 11520.0);
    }
}

double ExactSin(int a) {
    switch (a) {
    case 0:
        return 0.0;
    case QUADRANT:
        return 1.0;
    case 2 * QUADRANT:
        return 0.0;
    case 3 * QUADRANT:
        return -1.0;
    default:
        return std::sin(a * M_PI / 11520.0);
    }
}

int Normal(int a) {
    if (a < 0) a = FULLCIRCLE - ((-a) % FULLCIRCLE);
    if (a >= FULLCIRCLE) a %= FULLCIRCLE;
    return a;
}

void SwitchPoint(const Arc* arc, const ZeroArcInfo* info, int angle, ZeroArcPoint* pt) {
    int octant = angle / OCTANT;
    if (arc->height == 0 || (((octant + 1) & 2) && arc->width != 0)) {
        pt->x = std::abs(static_cast<int>(ExactCos(angle) * ((arc->width + 1) / 2)));
        pt->y = -1;
    } else {
        pt->y = info->h - std::abs(static_cast<int>(ExactSin(angle) * (arc->height / 2)));
        pt->x = 65536;
    }
}

// Coordinates beyond what a Point holds lie outside every drawable; they
// are pinned to the edge of the range rather than wrapped back onto it.
INT16 Coord(long v) {
    return static_cast<INT16>(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v);
}

// The walk shared by the solid and the dashed points. put(q, x, y) takes a
// point of quadrant q; mark(info) sees each position before its start
// switch test.

template <typename Put>
void CentreColumn(const Arc* arc, const ZeroArcInfo& info, int mask, Put& put) {
    if (arc->width & 1) return;
    mask = miZeroArcDistinct(info, 0, 0, mask & 0xa);
    if (mask & 2) put(1, info.xl, info.yt);
    if (mask & 8) put(3, info.xl, info.yb);
}

// An end switch at the walk's first position takes effect at once.
void EndAtOrigin(ZeroArcInfo& info, int* mask) {
    if (!info.end.x || !info.end.y) {
        *mask = info.end.mask;
        info.end = info.altend;
    }
}

template <typename Put> void QuadrantPoints(const ZeroArcInfo& info, int mask, Put& put) {
    mask = miZeroArcDistinct(info, info.x, info.y, mask);
    if (mask & 1) put(0, info.xr + info.x, info.yt + info.y);
    if (mask & 2) put(1, info.xl - info.x, info.yt + info.y);
    if (mask & 4) put(2, info.xl - info.x, info.yb - info.y);
    if (mask & 8) put(3, info.xr + info.x, info.yb - info.y);
}

template <typename Put, typename Mark>
void PartialWalk(ZeroArcInfo& info, int* mask, Put& put, Mark& mark) {
    while (info.y < info.h || info.x < info.w) {
        miZeroArcOctantShift(info);
        mark(info);
        if (info.x == info.start.x || info.y == info.start.y) {
            *mask = info.start.mask;
            info.start = info.altstart;
        }
        QuadrantPoints(info, *mask, put);
        if (info.x == info.end.x || info.y == info.end.y) {
            *mask = info.end.mask;
            info.end = info.altend;
        }
        miZeroArcStep(info);
    }
}

template <typename Put, typename Mark>
void LastColumn(const Arc* arc, const ZeroArcInfo& info, int mask, Put& put, Mark& mark) {
    mark(info);
    if (info.x == info.start.x || info.y == info.start.y) mask = info.start.mask;
    if (!(arc->height & 1)) mask &= 5;
    QuadrantPoints(info, mask, put);
}

bool Qualifies(const Arc* arc) {
    return arc->width == arc->height || (arc->width <= IntegerLimit && arc->height <= IntegerLimit);
}

// A dash of length 0 cannot come through the GC; it counts as 1 so the
// dealer always moves on.
int DashLength(const GC* pGC, int index) {
    return pGC->dash[index] ? pGC->dash[index] : 1;
}

} // namespace

Bool miZeroArcSetup(const Arc* arc, ZeroArcInfo* info, Bool ok360) {
    int W = arc->width, H = arc->height;
    int l = W & 1;
    if (W == H) {
        info->w2 = info->h2 = 4;
        info->s = -8;
        info->t = -16;
        if (l) {
            info->v = 8;
            info->u = 4 * W - 8;
            info->e = 10 - 2 * W;
        } else {
            info->v = 12;
            info->u = 4 * W - 12;
            info->e = 17 - 2 * W;
        }
    } else if (W == 0 || H == 0) {
        info->w2 = info->h2 = 0;
        info->s = info->t = 0;
        info->u = -H;
        info->v = 0;
        info->e = -1;
    } else {
        int p = 4 * W * W, q = 4 * H * H;
        info->w2 = p;
        info->h2 = q;
        info->s = 2 * q;
        info->t = info->s + 2 * p;
        info->v = l ? 0 : -q;
        info->u = p * H;
        info->e = info->v - (info->u >> 1) - (p >> 2);
        if (l) info->e -= q >> 2;
        info->u -= info->v;
        info->v -= info->s;
        info->u += info->s;
        info->e += info->v;
        info->s = -info->s;
        info->t = -info->t;
        info->v = -info->v;
        info->e = info->v - info->u - info->e;
        info->u -= 2 * info->v;
    }
    info->dx = 1;
    info->dy = 0;
    info->w = (W + 1) >> 1;
    info->h = H >> 1;
    info->xr = arc->x + (W >> 1);
    info->yt = arc->y;
    info->xl = info->xr + l;
    info->yb = arc->y + H;
    if (W == 0 && H == 0) {
        info->x = info->y = 0;
        info->initialMask = 0;
        info->startAngle = info->endAngle = 0;
        info->start = info->end = oob;
        info->altstart = info->altend = oob;
        info->firstx = info->firsty = 0;
        return FALSE;
    }
    if (W == 0) {
        info->x = 0;
        info->y = 1;
    } else {
        info->x = 1;
        info->y = 0;
    }
    int angle1 = arc->angle1, angle2 = arc->angle2;
    int startAngle, endAngle;
    if (angle1 == 0 && angle2 >= FULLCIRCLE) {
        startAngle = endAngle = 0;
    } else {
        if (angle2 > FULLCIRCLE) angle2 = FULLCIRCLE;
        if (angle2 < -FULLCIRCLE) angle2 = -FULLCIRCLE;
        if (angle2 < 0) {
            startAngle = angle1 + angle2;
            endAngle = angle1;
        } else {
            startAngle = angle1;
            endAngle = angle1 + angle2;
        }
        startAngle = Normal(startAngle);
        endAngle = Normal(endAngle);
    }
    info->startAngle = startAngle;
    info->endAngle = endAngle;
    info->altstart = info->altend = oob;
    if (ok360 && startAngle == endAngle && arc->angle2 != 0 && W != 0 && H != 0) {
        info->initialMask = 0xf;
        info->start = info->end = oob;
        info->firstx = info->firsty = 0;
        return TRUE;
    }
    ZeroArcPoint start, end;
    SwitchPoint(arc, info, startAngle, &start);
    SwitchPoint(arc, info, endAngle, &end);
    info->firstx = start.x;
    info->firsty = start.y;
    bool overlap = arc->angle2 != 0 && endAngle <= startAngle;
    int mask = 0;
    for (int i = 0; i < 4; i++) {
        bool set = overlap ? (i * QUADRANT <= endAngle || (i + 1) * QUADRANT > startAngle)
                           : (i * QUADRANT <= endAngle && (i + 1) * QUADRANT > startAngle);
        if (set) mask |= 1 << i;
    }
    start.mask = mask;
    end.mask = mask;
    int a = (startAngle / OCTANT) >> 1, b = (endAngle / OCTANT) >> 1;
    overlap = overlap && a == b;
    bool same = start.x == end.x && start.y == end.y;
    if (!same || !overlap) {
        if (a & 1) {
            if (!overlap) mask &= ~(1 << a);
            if (start.x > end.x || start.y > end.y) end.mask &= ~(1 << a);
        } else {
            start.mask &= ~(1 << a);
            if (!overlap && (start.x < end.x || start.y < end.y || (same && (b & 1))))
                end.mask &= ~(1 << a);
        }
        if (b & 1) {
            end.mask &= ~(1 << b);
            if (!overlap && (start.x > end.x || start.y > end.y || (same && !(a & 1))))
                start.mask &= ~(1 << b);
        } else {
            if (!overlap) mask &= ~(1 << b);
            if (start.x < end.x || start.y < end.y) start.mask &= ~(1 << b);
        }
    }
    if (startAngle != 0 && ((start.y < 0) != (end.y < 0)) &&
        ((startAngle + OCTANT) % OCTANT < 64 || (startAngle + OCTANT) % OCTANT > 2816) &&
        ((endAngle + OCTANT) % OCTANT < 64 || (endAngle + OCTANT) % OCTANT > 2816)) {
        if (start.y < 0) {
            int k = std::abs(static_cast<int>(ExactSin(startAngle) * (H / 2)));
            if (info->h - k == end.y) start.mask = end.mask;
        } else {
            int k = std::abs(static_cast<int>(ExactSin(endAngle) * (H / 2)));
            if (info->h - k == start.y) end.mask = start.mask;
        }
    }
    info->initialMask = mask;
    if (a & 1) {
        info->start = start;
        info->end = oob;
    } else {
        info->end = start;
        info->start = oob;
    }
    if (b & 1) {
        info->altend = end;
        if (info->altend.x < info->end.x || info->altend.y < info->end.y) {
            ZeroArcPoint tmp = info->altend;
            info->altend = info->end;
            info->end = tmp;
        }
        info->altstart = oob;
    } else {
        info->altstart = end;
        if (info->altstart.x < info->start.x || info->altstart.y < info->start.y) {
            ZeroArcPoint tmp = info->altstart;
            info->altstart = info->start;
            info->start = tmp;
        }
        info->altend = oob;
    }
    if (!info->start.x || !info->start.y) {
        info->initialMask = info->start.mask;
        info->start = info->altstart;
    }
    if (!W && H == 1) {
        info->initialMask |= info->end.mask;
        info->initialMask |= info->initialMask << 1;
        info->end.x = 0;
        info->end.mask = 0;
    }
    return FALSE;
}

namespace {

Point* WalkPts(const Arc* arc, Point* pts) {
    ZeroArcInfo info;
    bool full = miZeroArcSetup(arc, &info, TRUE);
    int mask = info.initialMask;
    auto put = [&pts](int, long x, long y) {
        pts->x = Coord(x);
        pts->y = Coord(y);
        pts++;
    };
    auto noMark = [](const ZeroArcInfo&) {};
    CentreColumn(arc, info, mask, put);
    EndAtOrigin(info, &mask);
    if (full && arc->width == arc->height && !(arc->width & 1)) {
        Point* first = pts;
        long yorgh = info.yt + info.h, xorghp = info.xr + info.h;
        long xorghn = info.xr - info.h;
        for (;;) {
            QuadrantPoints(info, 0xf, put);
            if (info.u < 0) break;
            put(0, xorghp - info.y, yorgh - info.x);
            put(1, xorghn + info.y, yorgh - info.x);
            put(2, xorghn + info.y, yorgh + info.x);
            put(3, xorghp - info.y, yorgh + info.x);
            miZeroArcCircleStep(info);
        }
        if (info.x > 1 && pts - first >= 5 && pts[-1].x == pts[-5].x && pts[-1].y == pts[-5].y)
            pts -= 4;
        info.x = info.w;
        info.y = info.h;
    } else if (full) {
        while (info.y < info.h || info.x < info.w) {
            miZeroArcOctantShift(info);
            QuadrantPoints(info, 0xf, put);
            miZeroArcStep(info);
        }
    } else {
        PartialWalk(info, &mask, put, noMark);
    }
    LastColumn(arc, info, mask, put, noMark);
    return pts;
}

} // namespace

// An arc of extent 0 is its start pixel. Where the start falls on a pixel
// that the masks leave to the neighbouring quadrant (next to an axis, or
// on a side of length 0 or 1), the masks show nothing; the pixel of the
// whole ellipse nearest the start angle's point is taken instead.
Point* miZeroArcPts(const Arc* arc, Point* pts) {
    Point* end = WalkPts(arc, pts);
    if (end != pts || arc->angle2 != 0 || (!arc->width && !arc->height)) return end;
    Arc whole = *arc;
    whole.angle1 = 0;
    whole.angle2 = FULLCIRCLE;
    int angle = Normal(arc->angle1);
    double rx = arc->width / 2.0, ry = arc->height / 2.0;
    double px = arc->x + rx + ExactCos(angle) * rx, py = arc->y + ry - ExactSin(angle) * ry;
    // The whole ellipse is walked without keeping its points.
    Point best = {0, 0};
    double bestDist = INFINITY;
    ZeroArcInfo info;
    const bool full = miZeroArcSetup(&whole, &info, TRUE);
    miZeroArcWalk(&whole, info, full, [&](int x, int y) {
        Point p = {Coord(x), Coord(y)};
        double d = std::hypot(p.x - px, p.y - py);
        if (d < bestDist) {
            bestDist = d;
            best = p;
        }
    });
    if (bestDist == INFINITY) return end;
    *pts = best;
    return pts + 1;
}

namespace {

// A run of scratch points by index: from first, stepping by dir, up to but
// not including stop.
struct DashRange {
    int first, stop, dir;
    bool Empty() const { return first == stop; }
    // The same points the other way round.
    DashRange Reversed() const { return {stop - dir, first - dir, -dir}; }
};

} // namespace

void miZeroArcDashPts(const GC* pGC, const Arc* arc, ZeroArcDashState* dinfo, Point* points,
                      int maxPts, Point** evenPts, Point** oddPts) {
    ZeroArcInfo info;
    miZeroArcSetup(arc, &info, FALSE);
    int base[4], fill[4];
    for (int q = 0; q < 4; q++)
        base[q] = fill[q] = q * maxPts;
    auto put = [&](int q, long x, long y) {
        // Each quadrant holds at most maxPts; the bound is the caller's.
        if (fill[q] - base[q] >= maxPts) return;
        points[fill[q]].x = Coord(x);
        points[fill[q]].y = Coord(y);
        fill[q]++;
    };
    int sq = info.startAngle / QUADRANT;
    int marker = fill[sq];
    auto mark = [&](const ZeroArcInfo& at) {
        if (at.x == info.firstx || at.y == info.firsty) marker = fill[sq];
    };
    int mask = info.initialMask;
    CentreColumn(arc, info, mask, put);
    EndAtOrigin(info, &mask);
    PartialWalk(info, &mask, put, mark);
    LastColumn(arc, info, mask, put, mark);
    // An extent of 0 with nothing shown by the masks: its one pixel, as the
    // solid arc has it, starts the start quadrant.
    bool empty = arc->angle2 == 0;
    for (int q = 0; q < 4; q++)
        empty = empty && fill[q] == base[q];
    if (empty && miZeroArcPts(arc, points) != points) {
        points[base[sq]] = points[0];
        fill[sq] = base[sq] + 1;
        marker = (sq & 1) ? base[sq] : fill[sq];
    }

    // Counter-clockwise from the start: the walk runs clockwise in the even
    // quadrants, so those are read backwards. The start quadrant is cut at
    // the start marker; its part before the start comes last.
    DashRange r[5];
    for (int k = 0; k < 4; k++) {
        int q = (sq + k) & 3;
        r[k] = (q & 1) ? DashRange{base[q], fill[q], 1} : DashRange{fill[q] - 1, base[q] - 1, -1};
    }
    // A forward run splits cleanly at the marker. A backward one starts at
    // the marker, or just below it when nothing was filled there.
    r[4] = r[0];
    r[0].first = marker;
    r[4].stop = marker;
    if (!(sq & 1)) {
        if (marker > r[4].first) r[0].first--;
        if (r[4].first < marker) r[4].stop--;
    }
    if (arc->angle2 < 0) {
        DashRange ccw[5] = {r[0], r[1], r[2], r[3], r[4]};
        for (int k = 0; k < 5; k++)
            r[k] = ccw[4 - k].Reversed();
    }

    int firstRange = -1, lastRange = -1;
    for (int k = 0; k < 5; k++) {
        if (r[k].Empty()) continue;
        if (firstRange < 0) firstRange = k;
        lastRange = k;
    }
    if (firstRange < 0) return;
    int firstAt = r[firstRange].first, lastAt = r[lastRange].stop - r[lastRange].dir;
    Point firstPt = points[firstAt];
    Point lastPt = points[lastAt];
    auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };

    if (dinfo->haveLast && same(firstPt, dinfo->endPt)) {
        r[firstRange].first += r[firstRange].dir;
    } else {
        dinfo->dashIndex = dinfo->dashIndexInit;
        dinfo->dashOffset = dinfo->dashOffsetInit;
    }
    // The last arc that comes back to the figure's first pixel leaves it
    // alone, wherever that pixel falls in its ranges; an arc of that one
    // pixel only is still drawn.
    bool differ = info.startAngle != info.endAngle;
    if (!dinfo->skipStart && differ) {
        dinfo->startPt = firstPt;
        dinfo->haveStart = TRUE;
    } else if (dinfo->skipLast == 0 && dinfo->haveStart && same(lastPt, dinfo->startPt) &&
               lastAt != firstAt && !r[lastRange].Empty()) {
        r[lastRange].stop -= r[lastRange].dir;
    }
    if (differ) {
        dinfo->endPt = lastPt;
        dinfo->haveLast = TRUE;
    }

    int dashIndex = dinfo->dashIndex;
    int remaining = DashLength(pGC, dashIndex) - dinfo->dashOffset;
    Point* even = *evenPts;
    Point* odd = *oddPts;
    for (int k = 0; k < 5; k++) {
        int at = r[k].first, stop = r[k].stop, dir = r[k].dir;
        while (at != stop) {
            if (dashIndex & 1) {
                while (at != stop && --remaining >= 0) {
                    *odd-- = points[at];
                    at += dir;
                }
            } else {
                while (at != stop && --remaining >= 0) {
                    *even++ = points[at];
                    at += dir;
                }
            }
            if (remaining <= 0) {
                if (++dashIndex == pGC->numInDashList) dashIndex = 0;
                remaining = DashLength(pGC, dashIndex);
            }
        }
    }
    dinfo->dashIndex = dashIndex;
    dinfo->dashOffset = DashLength(pGC, dashIndex) - remaining;
    *evenPts = even;
    *oddPts = odd;
}

namespace {

// Hands a run of points to the GC: as points, or as one-pixel spans when
// the fill or the dashes need them.
class PointSink {
  public:
    PointSink(Drawable* pDraw, GC* pGC, bool spans, unsigned long cap)
        : pDraw_(pDraw), pGC_(pGC), spans_(spans) {
        if (spans_) widths_ = XPtrArray<int>(cap);
    }
    bool Ready() const { return !spans_ || widths_; }
    void Draw(Point* pts, int n) {
        if (n <= 0) return;
        if (!spans_) {
            pGC_->ops->PolyPoint(pDraw_, pGC_, 0, n, pts);
            return;
        }
        if (pGC_->miTranslate) {
            for (int k = 0; k < n; k++) {
                pts[k].x = static_cast<INT16>(pts[k].x + pDraw_->x);
                pts[k].y = static_cast<INT16>(pts[k].y + pDraw_->y);
            }
        }
        for (; widthsSet_ < n; widthsSet_++)
            widths_[static_cast<unsigned long>(widthsSet_)] = 1;
        pGC_->ops->FillSpans(pDraw_, pGC_, n, pts, widths_.get(), FALSE);
    }

  private:
    Drawable* pDraw_;
    GC* pGC_;
    bool spans_;
    XPtr<int> widths_;
    int widthsSet_ = 0;
};

} // namespace

namespace {

// The first and the last pixel of a thin arc lie this close to the points
// of its ellipse at its start and end angles.
constexpr int EndSlack = 6;

bool EndsDiffer(const Arc* arc) {
    if (arc->angle1 == 0 && arc->angle2 >= FULLCIRCLE) return false;
    int extent = arc->angle2 > FULLCIRCLE ? FULLCIRCLE : arc->angle2;
    if (extent < -FULLCIRCLE) extent = -FULLCIRCLE;
    int a0 = extent < 0 ? arc->angle1 + extent : arc->angle1;
    return Normal(a0) != Normal(a0 + (extent < 0 ? -extent : extent));
}

struct EndPoint {
    double x, y;
    bool Near(const EndPoint& o) const {
        return std::fabs(x - o.x) <= EndSlack && std::fabs(y - o.y) <= EndSlack;
    }
};

EndPoint ArcPoint(const Arc* arc, int angle) {
    double rx = arc->width / 2.0, ry = arc->height / 2.0;
    angle = Normal(angle);
    return {arc->x + rx * (1 + ExactCos(angle)), arc->y + ry * (1 - ExactSin(angle))};
}

EndPoint FirstPoint(const Arc* arc) {
    return ArcPoint(arc, arc->angle1);
}

EndPoint LastPoint(const Arc* arc) {
    int extent = arc->angle2 > FULLCIRCLE ? FULLCIRCLE : arc->angle2;
    if (extent < -FULLCIRCLE) extent = -FULLCIRCLE;
    return ArcPoint(arc, arc->angle1 + extent);
}

// Which thin arcs cannot be seen and leave nothing for the others: solid
// ones always; a dashed one when the next arc cannot take up its dash
// (nor that of an earlier arc the hidden one would have passed on).
XPtr<bool> HiddenArcs(GC* pGC, int narcs, const Arc* parcs, const SpanBounds& seen) {
    XPtr<bool> hidden = XPtrCallocArray<bool>(static_cast<unsigned long>(narcs));
    if (!hidden) return hidden;
    const bool dashed = pGC->lineStyle != LineSolid;
    EndPoint lastEnd{};
    bool haveLast = false;
    for (int i = 0; i < narcs; i++) {
        const Arc* arc = &parcs[i];
        if (!Qualifies(arc)) continue;
        const bool differ = EndsDiffer(arc);
        bool out = miArcOutOfSight(*arc, 4, seen);
        if (out && dashed) {
            int next = i + 1;
            while (next < narcs && !Qualifies(&parcs[next]))
                next++;
            if (next < narcs) {
                const EndPoint first = FirstPoint(&parcs[next]);
                if (differ ? LastPoint(arc).Near(first) : haveLast && lastEnd.Near(first))
                    out = false;
            }
        }
        hidden[static_cast<unsigned long>(i)] = out;
        if (differ) {
            lastEnd = LastPoint(arc);
            haveLast = true;
        }
    }
    return hidden;
}

// Solid thin points handed on a chunk at a time, only those the clip's
// extents hold.
constexpr int ChunkPts = 1024;

} // namespace

void miZeroPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (narcs <= 0) return;
    const SpanBounds seen = miDrawableBounds(pDraw, pGC);
    XPtr<bool> hidden = HiddenArcs(pGC, narcs, parcs, seen);
    if (!hidden) return;
    bool dashed = pGC->lineStyle != LineSolid;
    long maxPts = 0;
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        if (!Qualifies(arc)) {
            miPolyArc(pDraw, pGC, 1, arc);
            continue;
        }
        // Solid arcs are walked into a chunk; only those of extent 0 keep
        // their points.
        if (hidden[static_cast<unsigned long>(i)] || (!dashed && arc->angle2 != 0)) continue;
        long big = arc->width > arc->height ? arc->width : arc->height;
        long small = arc->width > arc->height ? arc->height : arc->width;
        long n = big + (small >> 1);
        if (n > maxPts) maxPts = n;
    }
    bool any = false;
    for (int i = 0; i < narcs; i++)
        any = any || (Qualifies(&parcs[i]) && !hidden[static_cast<unsigned long>(i)]);
    if (!any) return;
    // Slack for the centre and last columns: a few points in all for the
    // solid walk, one of each per quadrant for the dashed one.
    int quadrantPts = static_cast<int>(maxPts + 2);
    unsigned long cap = dashed ? 4ul * static_cast<unsigned long>(quadrantPts)
                               : static_cast<unsigned long>(4 * maxPts + 8);
    if (!dashed && cap < ChunkPts) cap = ChunkPts;
    XPtr<Point> points = XPtrArray<Point>(dashed ? 2 * cap : cap);
    if (!points) return;
    PointSink sink(pDraw, pGC, dashed || pGC->fillStyle != FillSolid, cap);
    if (!sink.Ready()) return;
    ZeroArcDashState dinfo{};
    if (dashed) {
        miStepDash(static_cast<int>(pGC->dashOffset), &dinfo.dashIndexInit, pGC->dash,
                   pGC->numInDashList, &dinfo.dashOffsetInit);
    }
    bool bgOdd = pGC->lineStyle == LineDoubleDash &&
                 (pGC->fillStyle == FillSolid || pGC->fillStyle == FillStippled);
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        if (!Qualifies(arc)) continue;
        if (hidden[static_cast<unsigned long>(i)]) {
            // Its end would have been taken up by no one.
            if (EndsDiffer(arc)) dinfo.haveLast = FALSE;
            dinfo.skipStart = TRUE;
            continue;
        }
        if (!dashed && arc->angle2 != 0) {
            int n = 0;
            ZeroArcInfo info;
            const bool full = miZeroArcSetup(arc, &info, TRUE);
            miZeroArcWalk(arc, info, full, [&](int x, int y) {
                if (x < seen.x1 || x > seen.x2 || y < seen.y1 || y > seen.y2) return;
                points[static_cast<unsigned long>(n)] = {Coord(x), Coord(y)};
                if (++n == ChunkPts) {
                    sink.Draw(points.get(), n);
                    n = 0;
                }
            });
            sink.Draw(points.get(), n);
            continue;
        }
        if (!dashed) {
            Point* end = miZeroArcPts(arc, points.get());
            sink.Draw(points.get(), static_cast<int>(end - points.get()));
            continue;
        }
        Point* even = points.get();
        Point* middle = points.get() + cap;
        Point* odd = middle - 1;
        dinfo.skipLast = narcs - 1 - i;
        miZeroArcDashPts(pGC, arc, &dinfo, middle, quadrantPts, &even, &odd);
        dinfo.skipStart = TRUE;
        sink.Draw(points.get(), static_cast<int>(even - points.get()));
        if (pGC->lineStyle != LineDoubleDash) continue;
        int nodd = static_cast<int>(middle - (odd + 1));
        if (!nodd) continue;
        if (bgOdd) {
            ForegroundSwap swap(pDraw, pGC, pGC->bgPixel);
            sink.Draw(odd + 1, nodd);
        } else {
            sink.Draw(odd + 1, nodd);
        }
    }
}
