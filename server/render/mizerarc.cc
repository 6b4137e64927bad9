// Zero-width arcs as points: the set-up of the walk and its masks, the
// walk, and the PolyArc operation for solid thin lines.
#include "render/mizerarc.h"

#include <cmath>
#include <cstdlib>

#include "base/xptr.h"

namespace {

constexpr int FULLCIRCLE = 23040;
constexpr int QUADRANT = 5760;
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

Point* miZeroArcPts(const Arc* arc, Point* pts) {
    ZeroArcInfo info;
    bool full = miZeroArcSetup(arc, &info, TRUE);
    int mask = info.initialMask;
    auto put = [&pts](long x, long y) {
        pts->x = static_cast<INT16>(x);
        pts->y = static_cast<INT16>(y);
        pts++;
    };
    if (!(arc->width & 1)) {
        if (mask & 2) put(info.xl, info.yt);
        if (mask & 8) put(info.xl, info.yb);
    }
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    if (full && arc->width == arc->height && !(arc->width & 1)) {
        Point* first = pts;
        int yorgh = info.yt + info.h, xorghp = info.xr + info.h;
        int xorghn = info.xr - info.h;
        for (;;) {
            put(info.xr + info.x, info.yt + info.y);
            put(info.xr - info.x, info.yt + info.y);
            put(info.xr - info.x, info.yb - info.y);
            put(info.xr + info.x, info.yb - info.y);
            if (info.u < 0) break;
            put(xorghp - info.y, yorgh - info.x);
            put(xorghn + info.y, yorgh - info.x);
            put(xorghn + info.y, yorgh + info.x);
            put(xorghp - info.y, yorgh + info.x);
            miZeroArcCircleStep(info);
        }
        if (info.x > 1 && pts - first >= 5 && pts[-1].x == pts[-5].x && pts[-1].y == pts[-5].y)
            pts -= 4;
        info.x = info.w;
        info.y = info.h;
    } else if (full) {
        while (info.y < info.h || info.x < info.w) {
            miZeroArcOctantShift(info);
            put(info.xr + info.x, info.yt + info.y);
            put(info.xl - info.x, info.yt + info.y);
            put(info.xl - info.x, info.yb - info.y);
            put(info.xr + info.x, info.yb - info.y);
            miZeroArcStep(info);
        }
    } else {
        while (info.y < info.h || info.x < info.w) {
            miZeroArcOctantShift(info);
            if (info.x == info.start.x || info.y == info.start.y) {
                mask = info.start.mask;
                info.start = info.altstart;
            }
            if (mask & 1) put(info.xr + info.x, info.yt + info.y);
            if (mask & 2) put(info.xl - info.x, info.yt + info.y);
            if (mask & 4) put(info.xl - info.x, info.yb - info.y);
            if (mask & 8) put(info.xr + info.x, info.yb - info.y);
            if (info.x == info.end.x || info.y == info.end.y) {
                mask = info.end.mask;
                info.end = info.altend;
            }
            miZeroArcStep(info);
        }
    }
    if (info.x == info.start.x || info.y == info.start.y) mask = info.start.mask;
    if (mask & 1) put(info.xr + info.x, info.yt + info.y);
    if (mask & 4) put(info.xl - info.x, info.yb - info.y);
    if (arc->height & 1) {
        if (mask & 2) put(info.xl - info.x, info.yt + info.y);
        if (mask & 8) put(info.xr + info.x, info.yb - info.y);
    }
    return pts;
}

void miZeroPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    long maxPts = 0;
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        bool qualifies = arc->width == arc->height ||
                         (arc->width <= IntegerLimit && arc->height <= IntegerLimit);
        if (!qualifies) {
            miPolyArc(pDraw, pGC, 1, arc);
            continue;
        }
        long big = arc->width > arc->height ? arc->width : arc->height;
        long small = arc->width > arc->height ? arc->height : arc->width;
        long n = big + (small >> 1);
        if (n > maxPts) maxPts = n;
    }
    if (!maxPts) return;
    // Dashed thin arcs are drawn by the dash dealer, which has not landed.
    if (pGC->lineStyle != LineSolid) return;
    // A few points of slack for the centre columns and the last column.
    unsigned long cap = static_cast<unsigned long>(4 * maxPts + 8);
    XPtr<Point> points = XPtrArray<Point>(cap);
    if (!points) return;
    bool spansMode = pGC->fillStyle != FillSolid;
    XPtr<int> widths;
    if (spansMode) {
        widths = XPtrArray<int>(cap);
        if (!widths) return;
        for (unsigned long i = 0; i < cap; i++)
            widths[i] = 1;
    }
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        bool qualifies = arc->width == arc->height ||
                         (arc->width <= IntegerLimit && arc->height <= IntegerLimit);
        if (!qualifies) continue;
        Point* end = miZeroArcPts(arc, points.get());
        int n = static_cast<int>(end - points.get());
        if (!n) continue;
        if (!spansMode) {
            pGC->ops->PolyPoint(pDraw, pGC, 0, n, points.get());
            continue;
        }
        if (pGC->miTranslate) {
            for (int k = 0; k < n; k++) {
                points[k].x = static_cast<INT16>(points[k].x + pDraw->x);
                points[k].y = static_cast<INT16>(points[k].y + pDraw->y);
            }
        }
        pGC->ops->FillSpans(pDraw, pGC, n, points.get(), widths.get(), FALSE);
    }
}
