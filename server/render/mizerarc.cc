// Zero-width arcs as points: the set-up of the walk and its masks, the
// walk, the dash dealer that orders each quadrant's points round the arc,
// and the PolyArc operation for thin lines.
#include "render/mizerarc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/xptr.h"
#include "render/miarc.h"
#include "render/miarcwalk.h"
#include "render/miline.h"
#include "render/miwideline.h"

namespace {

constexpr int OCTANT = 2880;
constexpr int IntegerLimit = 800;
constexpr ZeroArcPoint oob = {65536, 65536, 0};

// The cosine or sine of a in 64ths of a degree, worked out once per angle:
// the arcs of a request meet the same angles again and again.
template <double (*F)(double)> double Kept(int a) {
    static double value[FULLCIRCLE];
    static bool known[FULLCIRCLE];
    if (a < 0 || a >= FULLCIRCLE) return F(a * M_PI / 11520.0);
    if (!known[a]) {
        value[a] = F(a * M_PI / 11520.0);
        known[a] = true;
    }
    return value[a];
}

double Cos(double v) {
    return std::cos(v);
}
double Sin(double v) {
    return std::sin(v);
}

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
        return Kept<Cos>(a);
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
        return Kept<Sin>(a);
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

// jump(info, mask) may move the walk on past steps it accounts for itself
// and answers whether it did.
template <typename Put, typename Mark, typename Jump>
void PartialWalk(ZeroArcInfo& info, int* mask, Put& put, Mark& mark, Jump& jump) {
    while (info.y < info.h || info.x < info.w) {
        if (jump(info, *mask)) continue;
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

// Arcs whose walk is this short are walked whole: asking a sight where to
// jump costs more than the steps it could save.
constexpr long ShortWalk = 128;

bool ShortArc(const Arc* arc) {
    return long{arc->width} + arc->height <= ShortWalk;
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

Bool ZeroArcSetups::Setup(const Arc* arc, ZeroArcInfo* info, Bool ok360) {
    if (!have_ || ok360 != ok360_ || arc->width != arc_.width || arc->height != arc_.height ||
        arc->angle1 != arc_.angle1 || arc->angle2 != arc_.angle2) {
        full_ = miZeroArcSetup(arc, &info_, ok360);
        arc_ = *arc;
        ok360_ = ok360;
        have_ = true;
        *info = info_;
        return full_;
    }
    // Only the corners of the walk follow the position.
    *info = info_;
    const int dx = arc->x - arc_.x, dy = arc->y - arc_.y;
    info->xr += dx;
    info->xl += dx;
    info->yt += dy;
    info->yb += dy;
    return full_;
}

namespace {

// The error term after a axial and b diagonal steps from info.
long long ErrorAfter(const ZeroArcInfo& r, long long a, long long b) {
    const long long s = r.s, t = r.t;
    return r.e + a * r.v - s * a * (a + 1) / 2 - b * r.u - a * b * s - t * b * (b + 1) / 2;
}

// Fixing an estimate by exact terms takes a step or two; far more means the
// estimate was lost, and the caller walks instead.
constexpr int FixLimit = 64;
constexpr long long Lost = -1;

long long UTermAfter(const ZeroArcInfo& r, long long n, long long d) {
    return r.u + (n - d) * r.s + d * r.t;
}

// The smaller root at or above 0 of c2 z^2 + c1 z + c0, or 0.
double FirstRoot(double c2, double c1, double c0) {
    double root;
    if (std::fabs(c2) < 1e-9) {
        root = c1 != 0 ? -c0 / c1 : 0;
    } else {
        double d = c1 * c1 - 4 * c2 * c0;
        if (d < 0) d = 0;
        const double q = std::sqrt(d);
        double r1 = (-c1 - q) / (2 * c2), r2 = (-c1 + q) / (2 * c2);
        if (r1 > r2) std::swap(r1, r2);
        root = r1 >= 0 ? r1 : r2;
    }
    if (!(root >= 0)) return 0;
    return root > 1e9 ? 1e9 : root;
}

// The diagonal steps among the next n: the first count b at which taking
// b of the first n - 1 steps diagonally leaves the error negative.
long long Diagonals(const ZeroArcInfo& r, long long n) {
    if (n <= 0) return 0;
    const long long m = n - 1;
    // Twice that error as a polynomial in b; only the constant term
    // depends on m.
    const long long q2 = static_cast<long long>(r.s) - r.t;
    const long long q1 = q2 - 2 * (static_cast<long long>(r.u) + r.v);
    const long long q0 = 2 * (r.e + m * r.v) - r.s * m * (m + 1);
    auto negative = [&](long long b) { return q0 + b * (q1 + q2 * b) < 0; };
    if (negative(0)) return 0;
    long long c = static_cast<long long>(std::ceil(
        FirstRoot(static_cast<double>(q2), static_cast<double>(q1), static_cast<double>(q0))));
    if (c < 1) c = 1;
    if (c > m + 1) c = m + 1;
    int fixes = 0;
    while (c > 1 && negative(c - 1)) {
        c--;
        if (++fixes > FixLimit) return Lost;
    }
    while (c <= m && !negative(c)) {
        c++;
        if (++fixes > FixLimit) return Lost;
    }
    return c;
}

// The first n (at most limit + 1) after which at least B steps were
// diagonal.
long long StepsToDiagonals(const ZeroArcInfo& r, long long B, long long limit) {
    if (B <= 0) return 0;
    if (B > limit) return limit + 1;
    // Diagonal B at step n needs the error after n - B axial and B - 1
    // diagonal steps to be at least 0.
    const double b = static_cast<double>(B - 1), s = r.s, t = r.t;
    const double c2 = -s / 2, c1 = r.v - s / 2 - b * s, c0 = r.e - b * r.u - t * b * (b + 1) / 2;
    long long n = static_cast<long long>(std::ceil(FirstRoot(c2, c1, c0))) + B;
    if (n > limit + 1) n = limit + 1;
    int fixes = 0;
    for (;;) {
        if (n <= B) break;
        const long long d = Diagonals(r, n - 1);
        if (d == Lost) return Lost;
        if (d < B) break;
        n--;
        if (++fixes > FixLimit) return Lost;
    }
    for (;;) {
        if (n > limit) return limit + 1;
        const long long d = Diagonals(r, n);
        if (d == Lost) return Lost;
        if (d >= B) return n;
        n++;
        if (++fixes > FixLimit) return Lost;
    }
}

} // namespace

long long miZeroArcDiagonals(const ZeroArcInfo& info, long long n) {
    return Diagonals(info, n);
}

void miZeroArcAdvance(ZeroArcInfo& info, long long n, long long d) {
    const long long a = n - d;
    const long long e = ErrorAfter(info, a, d);
    info.x = static_cast<int>(info.x + a * info.dx + d);
    info.y = static_cast<int>(info.y + a * info.dy + d);
    info.u = static_cast<int>(UTermAfter(info, n, d));
    info.v = static_cast<int>(info.v - n * info.s);
    info.e = static_cast<int>(e);
}

ZeroArcSight::ZeroArcSight(const SpanBounds& seen) {
    // Far beyond any walk, but safe to add to.
    constexpr long long Far = 1LL << 30;
    auto pin = [](long v) { return static_cast<long long>(v < -Far ? -Far : v > Far ? Far : v); };
    x1_ = pin(seen.x1);
    y1_ = pin(seen.y1);
    x2_ = pin(seen.x2);
    y2_ = pin(seen.y2);
    everything_ = x1_ == -Far && y1_ == -Far && x2_ == Far && y2_ == Far;
}

long long ZeroArcSight::DiagonalsOf(const ZeroArcInfo& info, long long n) {
    const unsigned long h =
        (static_cast<unsigned long>(info.e) * 31 + static_cast<unsigned>(info.u)) * 31 +
        static_cast<unsigned long>(n) * 2;
    Solved& k = solved_[h % SolvedSlots];
    if (k.used && !k.kind && k.e == info.e && k.u == info.u && k.v == info.v && k.s == info.s &&
        k.t == info.t && k.a == n)
        return k.value;
    k = {info.s, info.t, info.u, info.v, info.e, n, 0, Diagonals(info, n), false, true};
    return k.value;
}

long long ZeroArcSight::StepsOf(const ZeroArcInfo& info, long long diagonals, long long limit) {
    const unsigned long h =
        (static_cast<unsigned long>(info.e) * 31 + static_cast<unsigned>(info.u)) * 31 +
        static_cast<unsigned long>(diagonals) * 2 + 1;
    Solved& k = solved_[h % SolvedSlots];
    if (k.used && k.kind && k.e == info.e && k.u == info.u && k.v == info.v && k.s == info.s &&
        k.t == info.t && k.a == diagonals && k.b == limit)
        return k.value;
    k = {info.s, info.t,    info.u, info.v,
         info.e, diagonals, limit,  StepsToDiagonals(info, diagonals, limit),
         true,   true};
    return k.value;
}

long long ZeroArcSight::Skip(const ZeroArcInfo& info, int mask, bool eightfold,
                             const ZeroArcEvent* events, int nevents, long long* walk,
                             long long* diagonals) {
    // Where the terms do not follow in closed form, or the next step changes
    // octant, the walk steps on its own for a while.
    *walk = 1;
    if (everything_) {
        *walk = LLONG_MAX;
        return 0;
    }
    const bool xFast = info.dx == 1 && info.dy == 0, yFast = info.dx == 0 && info.dy == 1;
    if ((!xFast && !yFast) || info.u < 0 || info.y >= info.h || info.x < 1 || info.w2 == 0 ||
        (info.s > 0) != (info.t > 0) || info.s == 0)
        return 0;
    // Steps the octant can hold at most: its fast coordinate runs to the
    // quadrant's corner.
    const long long limit = xFast ? info.w - info.x : info.h - info.y;
    if (limit <= 0) return 0;
    // The first octant of a size already walked ends where it did then.
    const int W = 2 * info.w - (info.xl - info.xr), H = info.yb - info.yt;
    const bool known = xFast && info.s < 0 && W == memoW_ && H == memoH_;
    long long jump = limit;
    if (known) jump = std::min(jump, static_cast<long long>(memoX_) - info.x);
    bool lost = false;
    // Steps until x (or y) is at least v; limit + 1 for never.
    auto reach = [&](bool fast, long long now, long long v) -> long long {
        if (v <= now) return 0;
        if (v - now > limit) return limit + 1;
        if (fast) return v - now;
        const long long n = StepsOf(info, v - now, limit);
        if (n == Lost) lost = true;
        return n;
    };
    auto reachX = [&](long long v) { return reach(xFast, info.x, v); };
    auto reachY = [&](long long v) { return reach(yFast, info.y, v); };
    // Rows at or past the middle one are walked.
    if (!(known && memoY_ < info.h) && info.h - info.y <= jump)
        jump = std::min(jump, reachY(info.h));
    // The walk's own coordinates each image shows in the box.
    struct Rect {
        long long xa, xb, ya, yb;
    };
    Rect rects[8];
    int nrects = 0;
    const long long xr = info.xr, xl = info.xl, yt = info.yt, yb = info.yb;
    const long long right[2] = {x1_ - xr, x2_ - xr}, left[2] = {xl - x2_, xl - x1_};
    const long long top[2] = {y1_ - yt, y2_ - yt}, bottom[2] = {yb - y2_, yb - y1_};
    if (mask & 1) rects[nrects++] = {right[0], right[1], top[0], top[1]};
    if (mask & 2) rects[nrects++] = {left[0], left[1], top[0], top[1]};
    if (mask & 4) rects[nrects++] = {left[0], left[1], bottom[0], bottom[1]};
    if (mask & 8) rects[nrects++] = {right[0], right[1], bottom[0], bottom[1]};
    if (eightfold) {
        // The mirrored octant: x runs down the rows, y along the columns.
        const long long h = info.h;
        const long long colR[2] = {xr + h - x2_, xr + h - x1_},
                        colL[2] = {x1_ - xr + h, x2_ - xr + h};
        const long long rowT[2] = {yt + h - y2_, yt + h - y1_},
                        rowB[2] = {y1_ - yt - h, y2_ - yt - h};
        rects[nrects++] = {rowT[0], rowT[1], colR[0], colR[1]};
        rects[nrects++] = {rowT[0], rowT[1], colL[0], colL[1]};
        rects[nrects++] = {rowB[0], rowB[1], colL[0], colL[1]};
        rects[nrects++] = {rowB[0], rowB[1], colR[0], colR[1]};
    }
    for (int i = 0; i < nrects && jump > 0; i++) {
        const Rect& r = rects[i];
        if (r.xb < info.x || r.yb < info.y || r.xa > r.xb || r.ya > r.yb) continue;
        // Neither coordinate moves more than one a step.
        if (r.xa - info.x >= jump || r.ya - info.y >= jump) continue;
        const long long fastA = xFast ? reachX(r.xa) : reachY(r.ya);
        if (fastA >= jump) continue;
        const long long lo = std::max(fastA, xFast ? reachY(r.ya) : reachX(r.xa));
        if (lo >= jump) continue;
        // Where the stretch shown ends only bounds the next walk; the slow
        // coordinate, which takes at least its distance, is solved for only
        // where the fast one does not decide.
        const long long fastB = xFast ? reachX(r.xb + 1) : reachY(r.yb + 1);
        const long long slowB = xFast ? r.yb + 1 - info.y : r.xb + 1 - info.x;
        const long long hi =
            slowB >= fastB ? fastB : std::min(fastB, xFast ? reachY(r.yb + 1) : reachX(r.xb + 1));
        if (lo >= hi) continue;
        if (lo == 0) {
            *walk = hi;
            return 0;
        }
        jump = lo;
    }
    for (int i = 0; i < nevents && jump > 0; i++) {
        const ZeroArcEvent& ev = events[i];
        for (int k = 0; k < 2; k++) {
            const long long now = k ? info.y : info.x, v = k ? ev.y : ev.x;
            if (v < now || v - now > jump) continue;
            long long at = k ? reachY(v) : reachX(v);
            if (ev.run && v == now) at = (k ? reachY(v + 1) : reachX(v + 1)) - 1;
            jump = std::min(jump, at);
        }
    }
    if (lost) {
        *walk = 64;
        return 0;
    }
    if (jump <= 0) return 0;
    // No octant change on the way: u stays at least 0 through the state
    // landed on. Where it turns negative the closed form may miss the walk.
    long long d = DiagonalsOf(info, jump);
    if (d == Lost) return 0;
    if (known || UTermAfter(info, jump, d) >= 0) {
        *diagonals = d;
        return jump;
    }
    if (info.s > 0) return 0;
    // u falls: the last step before it turns negative, by halves.
    auto holds = [&](long long n) {
        const long long dn = DiagonalsOf(info, n);
        return dn != Lost && UTermAfter(info, n, dn) >= 0;
    };
    long long lo = 0, hi = jump; // holds(lo), not holds(hi)
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        (holds(mid) ? lo : hi) = mid;
    }
    d = DiagonalsOf(info, lo);
    if (lo == 0 || d == Lost) return 0;
    if (xFast && info.s < 0) {
        memoW_ = W;
        memoH_ = H;
        memoX_ = static_cast<int>(info.x + lo);
        memoY_ = static_cast<int>(info.y + d);
    }
    *diagonals = d;
    return lo;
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
        auto noJump = [](ZeroArcInfo&, int) { return false; };
        PartialWalk(info, &mask, put, noMark, noJump);
    }
    LastColumn(arc, info, mask, put, noMark);
    return pts;
}

} // namespace

namespace {

// The pixel of the whole ellipse nearest the point of the arc's start
// angle, the first in walk order of those as near. It lies within a few
// pixels of that point, so only a box round it is looked at; the whole
// walk is the fallback.
bool NearestStartPixel(const Arc* arc, Point* out) {
    if (!arc->width && !arc->height) return false;
    Arc whole = *arc;
    whole.angle1 = 0;
    whole.angle2 = FULLCIRCLE;
    int angle = Normal(arc->angle1);
    double rx = arc->width / 2.0, ry = arc->height / 2.0;
    double px = arc->x + rx + ExactCos(angle) * rx, py = arc->y + ry - ExactSin(angle) * ry;
    constexpr double Near = 3;
    const SpanBounds box = {
        static_cast<long>(std::floor(px - Near)), static_cast<long>(std::floor(py - Near)),
        static_cast<long>(std::ceil(px + Near)), static_cast<long>(std::ceil(py + Near))};
    const bool inRange =
        box.x1 > SHRT_MIN && box.y1 > SHRT_MIN && box.x2 < SHRT_MAX && box.y2 < SHRT_MAX;
    for (int pass = inRange ? 0 : 1; pass < 2; pass++) {
        Point best = {0, 0};
        double bestDist = INFINITY;
        ZeroArcInfo info;
        const bool full = miZeroArcSetup(&whole, &info, TRUE);
        ZeroArcSight sight(box);
        miZeroArcWalk(
            &whole, info, full,
            [&](int x, int y) {
                Point p = {Coord(x), Coord(y)};
                double d = std::hypot(p.x - px, p.y - py);
                if (d < bestDist) {
                    bestDist = d;
                    best = p;
                }
            },
            pass == 0 ? &sight : nullptr);
        if (pass == 0 && !(bestDist <= Near)) continue;
        if (bestDist == INFINITY) return false;
        *out = best;
        return true;
    }
    return false;
}

// An arc of extent 0 whose walk put no point: its one pixel, as the solid
// arc has it.
bool LonePixel(const Arc* arc, const int fill[4], Point* out) {
    if (arc->angle2 != 0) return false;
    for (int q = 0; q < 4; q++)
        if (fill[q]) return false;
    return NearestStartPixel(arc, out);
}

} // namespace

// An arc of extent 0 is its start pixel. Where the start falls on a pixel
// that the masks leave to the neighbouring quadrant (next to an axis, or
// on a side of length 0 or 1), the masks show nothing; the pixel of the
// whole ellipse nearest the start angle's point is taken instead.
Point* miZeroArcPts(const Arc* arc, Point* pts) {
    Point* end = WalkPts(arc, pts);
    if (end != pts || arc->angle2 != 0) return end;
    if (!NearestStartPixel(arc, pts)) return end;
    return pts + 1;
}

namespace {

// Room for n more entries after used, growing by halves at least.
template <typename T>
bool Room(XPtr<T>& block, unsigned long* cap, unsigned long used, unsigned long n) {
    if (used + n <= *cap) return true;
    unsigned long want = *cap + *cap / 2;
    if (want < used + n) want = used + n;
    if (want < 64) want = 64;
    T* grown = XreallocArray<T>(block.get(), want);
    if (!grown) return false;
    (void)block.release();
    block.reset(grown);
    *cap = want;
    return true;
}

// The dash state of the dealer: the dash and the points left in it.
struct DashPos {
    const GC* gc;
    const long long* starts; // each dash's start in the period, then the period
    int index, remaining;

    void Next() {
        if (++index == gc->numInDashList) index = 0;
        remaining = DashLength(gc, index);
    }
    // n points that are not drawn.
    void Pass(long long n) {
        if (remaining <= 0) Next();
        if (n < remaining) {
            remaining -= static_cast<int>(n);
            return;
        }
        n -= remaining;
        Next();
        const long long period = starts[gc->numInDashList];
        const long long at = (starts[index] + n) % period;
        // The last dash starting at or before at.
        int lo = 0, hi = gc->numInDashList - 1;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (starts[mid] <= at)
                lo = mid;
            else
                hi = mid - 1;
        }
        index = lo;
        remaining = static_cast<int>(starts[lo + 1] - at);
    }
};

} // namespace

namespace {

// The entries of the quadrants' lists as the dealer reads them.
struct SlotEntries {
    static constexpr bool plain = false;
    const ZeroArcDashScratch* sc;
    const ZeroArcSlot& At(int q, int at) const {
        return sc->slots[q][static_cast<unsigned long>(at)];
    }
    int Count(int q, int at) const { return At(q, at).count; }
    bool Gap(int q, int at) const { return At(q, at).gap; }
    Point First(int q, int at) const { return At(q, at).first; }
    Point Last(int q, int at) const { return At(q, at).last; }
};

// A short arc's points, one entry each; no arc of ShortWalk fills more.
constexpr int ShortQuadrant = ShortWalk / 2 + 8;
struct PointEntries {
    static constexpr bool plain = true;
    const Point (*pts)[ShortQuadrant];
    int Count(int, int) const { return 1; }
    bool Gap(int, int) const { return false; }
    Point First(int q, int at) const { return pts[q][at]; }
    Point Last(int q, int at) const { return pts[q][at]; }
};

// Deals the quadrants' entries counter-clockwise from the start into the
// scratch's dashes, carrying the phase and the shared ends in dinfo. With
// a box, plain points it cannot show are counted but not kept.
template <class Entries>
void DealRanges(const GC* pGC, const Arc* arc, const ZeroArcInfo& info, ZeroArcDashState* dinfo,
                ZeroArcDashScratch* sc, const Entries& entries, const int fill[4], int marker,
                int sq, const ZeroArcSight* box) {
    // Counter-clockwise from the start: the walk runs clockwise in the even
    // quadrants, so those are read backwards. The start quadrant is cut at
    // the start marker; its part before the start comes last.
    struct Range {
        int q, first, stop, dir;
        bool Empty() const { return first == stop; }
        Range Reversed() const { return {q, stop - dir, first - dir, -dir}; }
    };
    Range r[5];
    for (int k = 0; k < 4; k++) {
        int q = (sq + k) & 3;
        r[k] = (q & 1) ? Range{q, 0, fill[q], 1} : Range{q, fill[q] - 1, -1, -1};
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
        Range ccw[5] = {r[0], r[1], r[2], r[3], r[4]};
        for (int k = 0; k < 5; k++)
            r[k] = ccw[4 - k].Reversed();
    }

    int firstRange = -1, lastRange = -1;
    long long total = 0;
    unsigned long seen = 0;
    for (int k = 0; k < 5; k++) {
        if (r[k].Empty()) continue;
        if (firstRange < 0) firstRange = k;
        lastRange = k;
        if constexpr (Entries::plain) {
            const long long n = (r[k].stop - r[k].first) * r[k].dir;
            total += n;
            seen += static_cast<unsigned long>(n);
            continue;
        }
        for (int at = r[k].first; at != r[k].stop; at += r[k].dir) {
            total += entries.Count(r[k].q, at);
            seen += !entries.Gap(r[k].q, at);
        }
    }
    if (firstRange < 0) return;
    // The ends of the order, each read in its own direction.
    const Range& fr = r[firstRange];
    const Range& lr = r[lastRange];
    const Point firstPt = fr.dir > 0 ? entries.First(fr.q, fr.first) : entries.Last(fr.q, fr.first);
    const int tailAt = lr.stop - lr.dir;
    const Point lastPt = lr.dir > 0 ? entries.Last(lr.q, tailAt) : entries.First(lr.q, tailAt);
    auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };

    long long dropFirst = 0, dropLast = 0;
    if (dinfo->haveLast && same(firstPt, dinfo->endPt)) {
        dropFirst = 1;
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
               total > 1) {
        dropLast = 1;
    }
    if (differ) {
        dinfo->endPt = lastPt;
        dinfo->haveLast = TRUE;
    }

    const unsigned long heldEven = static_cast<unsigned long>(sc->neven),
                        heldOdd = static_cast<unsigned long>(sc->nodd);
    if (!Room(sc->even, &sc->evenCap, heldEven, seen) ||
        (!sc->dropOdd && !Room(sc->odd, &sc->oddCap, heldOdd, seen))) {
        sc->failed = true;
        return;
    }
    DashPos dash = {pGC, sc->dashStarts.get(), dinfo->dashIndex,
                    DashLength(pGC, dinfo->dashIndex) - dinfo->dashOffset};
    long long skip = dropFirst, left = total - dropFirst - dropLast;
    Point* even = sc->even.get() + heldEven;
    Point* odd = sc->odd.get() + heldOdd;
    const bool keepOdd = !sc->dropOdd;
    if constexpr (Entries::plain) {
        // One point an entry: each dash takes a run of them at once.
        for (int k = 0; k < 5 && left > 0; k++) {
            const Range& g = r[k];
            int at = g.first;
            if (skip && at != g.stop) {
                skip = 0;
                at += g.dir;
            }
            while (at != g.stop && left > 0) {
                if (dash.remaining <= 0) dash.Next();
                const long long m = std::min({static_cast<long long>(dash.remaining),
                                              static_cast<long long>((g.stop - at) * g.dir), left});
                Point*& out = (dash.index & 1) ? odd : even;
                if (!(dash.index & 1) || keepOdd) {
                    // Written either way, kept where the box shows it: the
                    // test follows no pattern a branch could learn.
                    for (long long i = 0; i < m; i++, at += g.dir) {
                        const Point pt = entries.First(g.q, at);
                        *out = pt;
                        out += !box || box->Holds(pt.x, pt.y);
                    }
                } else {
                    at += static_cast<int>(m) * g.dir;
                }
                left -= m;
                dash.remaining -= static_cast<int>(m);
                if (dash.remaining <= 0) dash.Next();
            }
        }
    } else {
        for (int k = 0; k < 5 && left > 0; k++) {
            for (int at = r[k].first; at != r[k].stop && left > 0; at += r[k].dir) {
                long long n = entries.Count(r[k].q, at);
                if (skip) {
                    const long long s = std::min(skip, n);
                    skip -= s;
                    n -= s;
                }
                if (n > left) n = left;
                if (n <= 0) continue;
                left -= n;
                if (entries.Gap(r[k].q, at)) {
                    dash.Pass(n);
                    continue;
                }
                if (dash.remaining <= 0) dash.Next();
                if (!(dash.index & 1))
                    *even++ = entries.First(r[k].q, at);
                else if (keepOdd)
                    *odd++ = entries.First(r[k].q, at);
                if (--dash.remaining <= 0) dash.Next();
            }
        }
    }
    dinfo->dashIndex = dash.index;
    dinfo->dashOffset = DashLength(pGC, dash.index) - dash.remaining;
    sc->neven = static_cast<int>(even - sc->even.get());
    sc->nodd = static_cast<int>(odd - sc->odd.get());
}

[[gnu::noinline]] bool GrowSlots(ZeroArcDashScratch* sc, int q, ZeroArcSlot** list, int* room) {
    const unsigned long used = static_cast<unsigned long>(*room);
    if (used >= INT_MAX || !Room(sc->slots[q], &sc->cap[q], used, 1)) return false;
    *list = sc->slots[q].get();
    *room = static_cast<int>(std::min(sc->cap[q], static_cast<unsigned long>(INT_MAX)));
    return true;
}

// A short arc walked whole into plain points and dealt from them, the
// points the sight's box cannot show left out; false, with nothing dealt,
// if a quadrant held more than its room.
bool DealShortArc(const GC* pGC, const Arc* arc, ZeroArcInfo info, ZeroArcDashState* dinfo,
                  ZeroArcDashScratch* sc, const ZeroArcSight* sight) {
    Point pts[4][ShortQuadrant];
    int fill[4] = {0, 0, 0, 0};
    bool over = false;
    auto put = [&](int q, long x, long y) {
        if (fill[q] == ShortQuadrant) {
            over = true;
            return;
        }
        pts[q][fill[q]++] = {Coord(x), Coord(y)};
    };
    const int sq = info.startAngle / QUADRANT;
    int marker = 0;
    auto mark = [&](const ZeroArcInfo& at) {
        if (at.x == info.firstx || at.y == info.firsty) marker = fill[sq];
    };
    auto noJump = [](ZeroArcInfo&, int) { return false; };
    int mask = info.initialMask;
    CentreColumn(arc, info, mask, put);
    EndAtOrigin(info, &mask);
    PartialWalk(info, &mask, put, mark, noJump);
    LastColumn(arc, info, mask, put, mark);
    Point one;
    if (LonePixel(arc, fill, &one)) {
        put(sq, one.x, one.y);
        marker = (sq & 1) ? 0 : 1;
    }
    if (over) return false;
    DealRanges(pGC, arc, info, dinfo, sc, PointEntries{pts}, fill, marker, sq,
               sight->Everything() ? nullptr : sight);
    return true;
}

} // namespace

void miZeroArcDashPts(const GC* pGC, const Arc* arc, ZeroArcDashState* dinfo,
                      ZeroArcDashScratch* sc, ZeroArcSight* sight) {
    if (!sc->append) sc->neven = sc->nodd = 0;
    if (sc->failed) return;
    if (!sc->dashStarts) {
        const int n = pGC->numInDashList;
        sc->dashStarts = XPtrArray<long long>(static_cast<unsigned long>(n) + 1);
        if (!sc->dashStarts) {
            sc->failed = true;
            return;
        }
        long long at = 0;
        for (int i = 0; i < n; i++) {
            sc->dashStarts[static_cast<unsigned long>(i)] = at;
            at += DashLength(pGC, i);
        }
        sc->dashStarts[static_cast<unsigned long>(n)] = at;
    }
    ZeroArcInfo info;
    sc->setups.Setup(arc, &info, FALSE);
    if (sight && ShortArc(arc) && DealShortArc(pGC, arc, info, dinfo, sc, sight)) return;
    int fill[4] = {0, 0, 0, 0};
    bool ok = true;
    // The lists as they stand; growing them is out of the way of the walk.
    ZeroArcSlot* lists[4];
    int room[4];
    for (int q = 0; q < 4; q++) {
        lists[q] = sc->slots[q].get();
        room[q] = static_cast<int>(std::min(sc->cap[q], static_cast<unsigned long>(INT_MAX)));
    }
    auto add = [&](int q, const ZeroArcSlot& slot) {
        if (fill[q] == room[q]) {
            if (!ok || !GrowSlots(sc, q, &lists[q], &room[q])) {
                ok = false;
                return;
            }
        }
        lists[q][fill[q]++] = slot;
    };
    // Points no one can see gather into one stretch a quadrant until a
    // point that can be seen comes, or the start quadrant's marked entry,
    // which keeps a slot of its own: the dealer splits the quadrant there.
    struct Pending {
        Point first, last;
        long long n;
    } pending[4] = {};
    auto close = [&](int q) {
        if (!pending[q].n) return;
        add(q, {pending[q].first, pending[q].last, static_cast<int>(pending[q].n), true});
        pending[q].n = 0;
    };
    int sq = info.startAngle / QUADRANT;
    // The start quadrant's next entry is the marked one; until a mark, its
    // first entry is.
    bool marked = true, moved = false;
    auto unseen = [&](int q, Point first, Point last, long long n) {
        if (pending[q].n && pending[q].n <= INT_MAX - n) {
            pending[q].last = last;
            pending[q].n += n;
            return;
        }
        close(q);
        pending[q] = {first, last, n};
        if (q == sq && marked) {
            close(q);
            marked = false;
        }
    };
    const bool cut = sight && !sight->Everything();
    // Inlined at each quadrant's call, so that each test learns its own quadrant.
    auto put = [&](int q, long x, long y) __attribute__((always_inline)) {
        const Point p = {Coord(x), Coord(y)};
        if (cut && !sight->Holds(x, y)) {
            unseen(q, p, p, 1);
            return;
        }
        close(q);
        add(q, {p, p, 1, false});
        if (q == sq) marked = false;
    };
    int marker = 0;
    auto mark = [&](const ZeroArcInfo& at) {
        if (at.x != info.firstx && at.y != info.firsty) return;
        close(sq);
        marker = fill[sq];
        marked = moved = true;
    };
    // A stretch the sight cannot show: one slot per quadrant of the mask,
    // none of whose points share a pixel there.
    long long steps = 0;
    auto quadrantPoint = [](const ZeroArcInfo& at, int q) {
        const long x = (q == 0 || q == 3) ? long{at.xr} + at.x : long{at.xl} - at.x;
        const long y = q < 2 ? long{at.yt} + at.y : long{at.yb} - at.y;
        return Point{Coord(x), Coord(y)};
    };
    const bool jumps = sight && !ShortArc(arc);
    auto jump = [&](ZeroArcInfo& at, int mask) {
        if (!jumps || --steps > 0) return false;
        // The start quadrant's first point, where no mark moves the marker,
        // is walked: a jump would deal the points after it first.
        if (!moved && !fill[sq] && !pending[sq].n && (mask & (1 << sq))) return false;
        const ZeroArcEvent events[3] = {{at.start.x, at.start.y, false},
                                        {at.end.x, at.end.y, false},
                                        {info.firstx, info.firsty, true}};
        long long walk, d;
        const long long n = sight->Skip(at, mask, false, events, 3, &walk, &d);
        if (n <= 0) {
            steps = walk;
            return false;
        }
        ZeroArcInfo last = at;
        const long long dl = sight->DiagonalsOf(at, n - 1);
        if (dl < 0) {
            steps = 64;
            return false;
        }
        miZeroArcAdvance(last, n - 1, dl);
        for (int q = 0; q < 4; q++)
            if (mask & (1 << q)) unseen(q, quadrantPoint(at, q), quadrantPoint(last, q), n);
        miZeroArcAdvance(at, n, d);
        return true;
    };
    int mask = info.initialMask;
    CentreColumn(arc, info, mask, put);
    EndAtOrigin(info, &mask);
    PartialWalk(info, &mask, put, mark, jump);
    LastColumn(arc, info, mask, put, mark);
    for (int q = 0; q < 4; q++)
        close(q);
    if (!ok) {
        sc->failed = true;
        return;
    }
    // An extent of 0 with nothing shown by the masks: its one pixel starts
    // the start quadrant.
    Point one;
    if (LonePixel(arc, fill, &one)) {
        put(sq, one.x, one.y);
        close(sq);
        if (!ok) {
            sc->failed = true;
            return;
        }
        marker = (sq & 1) ? 0 : 1;
    }

    DealRanges(pGC, arc, info, dinfo, sc, SlotEntries{sc}, fill, marker, sq, nullptr);
}

namespace {

// Hands a run of points to the GC: as points, or as one-pixel spans when
// the fill or the dashes need them.
class PointSink {
  public:
    PointSink(Drawable* pDraw, GC* pGC, bool spans) : pDraw_(pDraw), pGC_(pGC), spans_(spans) {}
    void Draw(Point* pts, int n) {
        if (n <= 0) return;
        if (!spans_) {
            pGC_->ops->PolyPoint(pDraw_, pGC_, 0, n, pts);
            return;
        }
        const unsigned long had = cap_;
        if (!Room(widths_, &cap_, 0, static_cast<unsigned long>(n))) return;
        for (unsigned long k = had; k < cap_; k++)
            widths_[k] = 1;
        if (pGC_->miTranslate) {
            for (int k = 0; k < n; k++) {
                pts[k].x = static_cast<INT16>(pts[k].x + pDraw_->x);
                pts[k].y = static_cast<INT16>(pts[k].y + pDraw_->y);
            }
        }
        pGC_->ops->FillSpans(pDraw_, pGC_, n, pts, widths_.get(), FALSE);
    }

  private:
    Drawable* pDraw_;
    GC* pGC_;
    bool spans_;
    XPtr<int> widths_;
    unsigned long cap_ = 0;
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
// Whether the one pixel of a solid arc of extent 0 cannot fall in the
// bounds.  That pixel lies by its start point, kept within 16 bits; or,
// when the start is out of that range, it is the ellipse's pixel nearest
// the start as kept, no further than a point of the ellipse inside the
// range (one where it crosses the range's border).  Either way no walk is
// needed to rule it out.
bool ZeroExtentOutOfSight(const Arc* arc, const SpanBounds& seen) {
    if (arc->width < 2 || arc->height < 2) return false;
    const int angle = Normal(arc->angle1);
    const double rx = arc->width / 2.0, ry = arc->height / 2.0;
    const double cx = arc->x + rx, cy = arc->y + ry;
    const double px = cx + ExactCos(angle) * rx, py = cy - ExactSin(angle) * ry;
    constexpr double M = 8, Range = 32760;
    auto meets = [&](double x1, double y1, double x2, double y2) {
        return !(x2 < seen.x1 || x1 > seen.x2 + 1.0 || y2 < seen.y1 || y1 > seen.y2 + 1.0);
    };
    // Points out of the range are kept on its border.
    auto clamp16 = [](double v) { return std::clamp(v, -32768.0, 32767.0); };
    if (meets(clamp16(px - M), clamp16(py - M), clamp16(px + M), clamp16(py + M))) return false;
    double d0 = INFINITY;
    auto consider = [&](double x, double y) {
        if (std::fabs(x) <= Range && std::fabs(y) <= Range)
            d0 = std::min(d0, std::hypot(x - px, y - py));
    };
    consider(px, py);
    for (double edge : {Range, -Range}) {
        const double c = (edge - cx) / rx, sn = (cy - edge) / ry;
        if (std::fabs(c) <= 1) {
            const double dy = ry * std::sqrt(1 - c * c);
            consider(edge, cy - dy);
            consider(edge, cy + dy);
        }
        if (std::fabs(sn) <= 1) {
            const double dx = rx * std::sqrt(1 - sn * sn);
            consider(cx - dx, edge);
            consider(cx + dx, edge);
        }
    }
    if (d0 == INFINITY) return false;
    const double gx = std::max({seen.x1 - px, 0.0, px - (seen.x2 + 1.0)});
    const double gy = std::max({seen.y1 - py, 0.0, py - (seen.y2 + 1.0)});
    return std::hypot(gx, gy) > d0 + M;
}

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
        bool out = miArcOutOfSight(*arc, 4, seen) ||
                   (!dashed && arc->angle2 == 0 && ZeroExtentOutOfSight(arc, seen));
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
// extents hold; the points of many arcs share a chunk.
constexpr int ChunkPts = 1024;

// Whether every pixel of the arc, columns x..x + width and rows
// y..y + height, lies in the bounds (which lie within 16 bits).
bool ArcInBounds(const Arc* arc, const SpanBounds& seen) {
    const long x1 = arc->x, y1 = arc->y, x2 = x1 + arc->width, y2 = y1 + arc->height;
    return x1 >= seen.x1 && y1 >= seen.y1 && x2 <= seen.x2 && y2 <= seen.y2 && x1 >= SHRT_MIN &&
           y1 >= SHRT_MIN && x2 <= SHRT_MAX && y2 <= SHRT_MAX;
}

} // namespace

void miZeroPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (narcs <= 0) return;
    const SpanBounds seen = miDrawableBounds(pDraw, pGC);
    ZeroArcSight sight(seen);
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
        // Solid arcs of extent 0 keep their points; the others are walked
        // into a chunk, and dashed ones deal into scratch that grows.
        if (hidden[static_cast<unsigned long>(i)] || dashed || arc->angle2 != 0) continue;
        long big = arc->width > arc->height ? arc->width : arc->height;
        long small = arc->width > arc->height ? arc->height : arc->width;
        long n = big + (small >> 1);
        if (n > maxPts) maxPts = n;
    }
    bool any = false;
    for (int i = 0; i < narcs; i++)
        any = any || (Qualifies(&parcs[i]) && !hidden[static_cast<unsigned long>(i)]);
    if (!any) return;
    // Slack for the centre and last columns, after a chunk held.
    const unsigned long cap = static_cast<unsigned long>(4 * maxPts + 8) + ChunkPts;
    XPtr<Point> points = XPtrArray<Point>(cap);
    if (!points) return;
    PointSink sink(pDraw, pGC, dashed || pGC->fillStyle != FillSolid);
    ZeroArcDashScratch scratch;
    ZeroArcSetups setups;
    ZeroArcDashState dinfo{};
    if (dashed) {
        miStepDash(static_cast<int>(pGC->dashOffset), &dinfo.dashIndexInit, pGC->dash,
                   pGC->numInDashList, &dinfo.dashOffsetInit);
    }
    // On-off dashes draw their even dashes only, in one colour: many arcs'
    // share a FillSpans, as solid points do.
    const bool onOff = dashed && pGC->lineStyle != LineDoubleDash;
    scratch.append = scratch.dropOdd = onOff;
    auto flushDashes = [&] {
        sink.Draw(scratch.even.get(), scratch.neven);
        scratch.neven = 0;
    };
    bool bgOdd = pGC->lineStyle == LineDoubleDash &&
                 (pGC->fillStyle == FillSolid || pGC->fillStyle == FillStippled);
    // Solid points held for the next PolyPoint. The order of the points of
    // one GC changes no pixel: each takes the same source wherever it falls.
    int held = 0;
    auto flush = [&] {
        sink.Draw(points.get(), held);
        held = 0;
    };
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
            ZeroArcInfo info;
            const bool full = setups.Setup(arc, &info, TRUE);
            Point* pts = points.get();
            if (ArcInBounds(arc, seen)) {
                miZeroArcWalk(arc, info, full, [&](int x, int y) {
                    pts[held] = {static_cast<INT16>(x), static_cast<INT16>(y)};
                    if (++held == ChunkPts) flush();
                });
                continue;
            }
            miZeroArcWalk(
                arc, info, full,
                [&](int x, int y) {
                    if (x < seen.x1 || x > seen.x2 || y < seen.y1 || y > seen.y2) return;
                    pts[held] = {Coord(x), Coord(y)};
                    if (++held == ChunkPts) flush();
                },
                ShortArc(arc) ? nullptr : &sight);
            continue;
        }
        if (!dashed) {
            // Fewer than a chunk is held: the arc's points fit after them.
            Point* end = miZeroArcPts(arc, points.get() + held);
            held = static_cast<int>(end - points.get());
            if (held >= ChunkPts) flush();
            continue;
        }
        dinfo.skipLast = narcs - 1 - i;
        miZeroArcDashPts(pGC, arc, &dinfo, &scratch, &sight);
        dinfo.skipStart = TRUE;
        if (onOff) {
            if (scratch.neven >= ChunkPts) flushDashes();
            continue;
        }
        sink.Draw(scratch.even.get(), scratch.neven);
        if (!scratch.nodd) continue;
        if (bgOdd) {
            ForegroundSwap swap(pDraw, pGC, pGC->bgPixel);
            sink.Draw(scratch.odd.get(), scratch.nodd);
        } else {
            sink.Draw(scratch.odd.get(), scratch.nodd);
        }
    }
    flush();
    if (onOff) flushDashes();
}
