// Solid polygons under a one-rectangle clip on windows of the accelerated
// screen: the left and right chains are walked down from the top vertex
// with the software convex filler's edge stepping, each band of rows
// drawn as one rectangle, one trapezoid or one rectangle per row (handed
// to the driver in runs when it takes them).
#include <algorithm>

#include "base/xptr.h"
#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "render/mipoly.h"
#include "render/mipolyspans.h"

using mipoly::EdgeStep;
using mipoly::WidePoint;

namespace {

constexpr int CoordModePrevious = 1;
// Bands longer than this go to the trapezoid primitive when there is one.
constexpr long TrapezoidRows = 6;
// Without trapezoids a polygon of at most this many rows costs the engine a
// command per row, more than the processor takes to fill it: it is drawn by
// the framebuffer's own fill after one wait for the engine.
constexpr long ProcessorRows = 16;

struct Edge {
    EdgeStep s{};
    long dx = 0, dy = 0;
    // Horizontal edges are skipped: the other chain sets the band.
    void Init(const WidePoint& from, const WidePoint& to) {
        if (to.y == from.y) return;
        dx = static_cast<long>(to.x) - from.x;
        dy = static_cast<long>(to.y) - from.y;
        // EdgeStep::Init with the quotient in 32 bits, a quicker division
        // (the points lie in the clip box, so both differences fit), and
        // none for a steep edge.
        const long adx = dx < 0 ? -dx : dx;
        const long m = dy > 0 && adx < dy ? 0 : static_cast<int>(dx) / static_cast<int>(dy);
        s.x = from.x;
        s.m = m;
        if (dx < 0) {
            s.m1 = m - 1;
            s.incr1 = -2 * dx + 2 * dy * s.m1;
            s.incr2 = -2 * dx + 2 * dy * m;
            s.e = 2 * m * dy - 2 * dx - 2 * dy;
        } else {
            s.m1 = m + 1;
            s.incr1 = 2 * dx - 2 * dy * s.m1;
            s.incr2 = 2 * dx - 2 * dy * m;
            s.e = -2 * m * dy + 2 * dx;
        }
    }
};

// Vertical direction changes around the closed outline; a polygon both
// chains descend monotonically has exactly two.
int DirectionChanges(int count, const WidePoint* pts) {
    int changes = 0, first = 0, last = 0;
    for (int i = 0; i < count; i++) {
        const int next = i + 1 == count ? 0 : i + 1;
        const long dy = static_cast<long>(pts[next].y) - pts[i].y;
        if (dy == 0) continue;
        const int dir = dy > 0 ? 1 : -1;
        if (!first)
            first = dir;
        else if (dir != last)
            changes++;
        last = dir;
    }
    if (first && last != first) changes++;
    return changes;
}

// Whether the two edges keep their order, left at or before right, on
// every one of the next rows; if so they are left stepped past them.
bool Ordered(EdgeStep& l, EdgeStep& r, long rows) {
    // Straight edges whose true lines keep their order at the first and
    // last rows keep it between, and so do the columns stepped from them.
    EdgeStep::Line a1, b1;
    if (l.Closed(&a1) && r.Closed(&b1)) {
        const auto before = [&](long long k) {
            return (a1.p + a1.num * k) * b1.den <= (b1.p + b1.num * k) * a1.den;
        };
        if (before(0) && before(rows - 1)) {
            l.Advance(rows);
            r.Advance(rows);
            return true;
        }
    }
    EdgeStep a = l, b = r;
    for (long k = 0; k < rows; k++) {
        if (a.x > b.x) return false;
        a.Step();
        b.Step();
    }
    l = a;
    r = b;
    return true;
}

// One-row fills gathered for the driver's run of rows, when it has one:
// x, y and width of each, none empty.
class RowRun {
  public:
    static constexpr int most = 64;
    explicit RowRun(const AccelInfoRec& a) : a_(a) {}
    RowRun(const RowRun&) = delete;
    RowRun& operator=(const RowRun&) = delete;
    int* begin() { return rows_; }
    int* end() { return rows_ + 3 * most; }
    // The rows gathered run up to at.
    void Flush(int* at) {
        if (at != rows_) a_.SubsequentFillRowsSolid(static_cast<int>((at - rows_) / 3), rows_);
    }

  private:
    const AccelInfoRec& a_;
    int rows_[3 * most];
};

// The edge stepping of EdgeStep, held in locals for a loop over rows; t
// is the error term the big step needs more than (a zero one takes it
// only on edges stepping left).
struct Stepper {
    long x, e, m, m1, incr1, incr2, t;
    explicit Stepper(const EdgeStep& s)
        : x(s.x), e(s.e), m(s.m), m1(s.m1), incr1(s.incr1), incr2(s.incr2), t(s.m1 > 0 ? 0 : -1) {}
    void Step() {
        const bool big = e > t;
        x += big ? m1 : m;
        e += big ? incr1 : incr2;
    }
    void Back(EdgeStep& s) const {
        s.x = x;
        s.e = e;
    }
};

// Rows of a band into the run from at, flushed each time it fills: one
// edge's columns first, then the other's against them, so that each loop
// keeps its edge in registers; empty rows are left out.
[[gnu::noinline]] int* BandRows(RowRun& run, int* at, Edge& l, Edge& r, long& y, long rows) {
    Stepper a(l.s), b(r.s);
    while (rows > 0) {
        const long k = std::min<long>(rows, (run.end() - at) / 3);
        for (long i = 0; i < k; i++) {
            at[3 * i] = static_cast<int>(a.x);
            a.Step();
        }
        int* to = at;
        for (long i = 0; i < k; i++) {
            const long x1 = at[3 * i], x2 = b.x;
            b.Step();
            to[0] = static_cast<int>(x1 < x2 ? x1 : x2);
            to[1] = static_cast<int>(y + i);
            to[2] = static_cast<int>(x1 < x2 ? x2 - x1 : x1 - x2);
            to += to[2] > 0 ? 3 : 0;
        }
        at = to;
        y += k;
        rows -= k;
        if (at == run.end()) {
            run.Flush(at);
            at = run.begin();
        }
    }
    a.Back(l.s);
    b.Back(r.s);
    return at;
}

void Band(const AccelInfoRec& a, Edge& l, Edge& r, long& y, long rows) {
    if (l.dx == 0 && r.dx == 0) {
        const long x1 = l.s.x < r.s.x ? l.s.x : r.s.x, x2 = l.s.x < r.s.x ? r.s.x : l.s.x;
        if (x2 > x1)
            a.SubsequentFillRectSolid(static_cast<int>(x1), static_cast<int>(y),
                                      static_cast<int>(x2 - x1), static_cast<int>(rows));
        y += rows;
        return;
    }
    if (a.SubsequentFillTrapezoidSolid && rows > TrapezoidRows) {
        while (rows > 0 && l.s.x == r.s.x) {
            y++;
            rows--;
            l.s.Step();
            r.s.Step();
        }
        Edge* lo = l.s.x < r.s.x ? &l : &r;
        Edge* hi = lo == &l ? &r : &l;
        const EdgeStep from = lo->s, to = hi->s;
        if (rows > 0 && Ordered(lo->s, hi->s, rows)) {
            a.SubsequentFillTrapezoidSolid(static_cast<int>(y), static_cast<int>(rows),
                                           static_cast<int>(from.x), static_cast<int>(lo->dx),
                                           static_cast<int>(lo->dy), static_cast<int>(from.e),
                                           static_cast<int>(to.x - 1), static_cast<int>(hi->dx),
                                           static_cast<int>(hi->dy), static_cast<int>(to.e));
            y += rows;
            return;
        }
    }
    for (; rows > 0; rows--) {
        const long x1 = l.s.x < r.s.x ? l.s.x : r.s.x, x2 = l.s.x < r.s.x ? r.s.x : l.s.x;
        if (x2 > x1)
            a.SubsequentFillRectSolid(static_cast<int>(x1), static_cast<int>(y),
                                      static_cast<int>(x2 - x1), 1);
        y++;
        l.s.Step();
        r.s.Step();
    }
}

// Whether the framebuffer's fill takes the polygon: its rows, found before
// anything is allocated, are few enough.
bool Small(int mode, int count, const Point* ppt) {
    if (!cvnGCInfoRec.FillPolygonFallBack) return false;
    const long rows = cvnAccelInfoRec.SubsequentFillTrapezoidSolid ? TrapezoidRows : ProcessorRows;
    long y = ppt[0].y, top = y, bottom = y;
    for (int i = 1; i < count; i++) {
        y = mode == CoordModePrevious ? y + ppt[i].y : ppt[i].y;
        top = y < top ? y : top;
        bottom = y > bottom ? y : bottom;
        if (bottom - top > rows) return false;
    }
    return true;
}

// The engine's part: apart, so that the processor's small polygons pay
// for none of its frame.
[[gnu::noinline]] void OnEngine(Drawable* pDraw, GC* pGC, Region* clip, int shape, int mode,
                                int count, Point* ppt) {
    // Few points, the usual case, need no allocation.
    WidePoint few[16];
    XPtr<WidePoint> many;
    if (count > 16) {
        many = XPtrArray<WidePoint>(static_cast<unsigned long>(count));
        if (!many) return;
    }
    WidePoint* wide = count > 16 ? many.get() : few;
    // Relative points made absolute and the origin added in 32 bits, so
    // that none wraps on the way to the clip test; a polygon reaching past
    // the 16-bit range is the software filler's.
    const long xorg = pGC->miTranslate ? pDraw->x : 0, yorg = pGC->miTranslate ? pDraw->y : 0;
    const Box& ext = clip->extents;
    bool outside = false;
    int top = 0;
    long px = 0, py = 0;
    for (int i = 0; i < count; i++) {
        if (mode == CoordModePrevious && i > 0) {
            px += ppt[i].x;
            py += ppt[i].y;
        } else {
            px = ppt[i].x;
            py = ppt[i].y;
        }
        const long x = px + xorg, y = py + yorg;
        // Spans stop short of their right end and the last row is not
        // drawn, so a point on the box's far edges is inside.
        if (x < ext.x1 || x > ext.x2 || y < ext.y1 || y > ext.y2) {
            outside = true;
            break;
        }
        wide[i] = {static_cast<int>(x), static_cast<int>(y)};
        if (wide[i].y < wide[top].y) top = i;
    }
    if (outside) {
        miFillPolygon(pDraw, pGC, shape, mode, count, ppt);
        return;
    }
    int bottom = wide[0].y;
    for (int i = 1; i < count; i++)
        if (wide[i].y > bottom) bottom = wide[i].y;
    // Convex shapes are checked too: the software filler draws nothing
    // for one that is not, and so must this.
    if (DirectionChanges(count, wide) > 2) {
        miFillPolygon(pDraw, pGC, shape, mode, count, ppt);
        return;
    }
    if (wide[top].y == bottom) return;

    const AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid(static_cast<int>(pGC->fgPixel), pGC->alu, pGC->planemask);
    const WidePoint* pts = wide;
    int nextleft = top, nextright = top;
    long y = pts[top].y;
    Edge l, r;
    RowRun run(a);
    int* at = run.begin();
    do {
        if (pts[nextleft].y == y) {
            const int from = nextleft;
            if (++nextleft >= count) nextleft = 0;
            l.Init(pts[from], pts[nextleft]);
        }
        if (pts[nextright].y == y) {
            const int from = nextright;
            if (--nextright < 0) nextright = count - 1;
            r.Init(pts[from], pts[nextright]);
        }
        const long rows =
            (pts[nextleft].y < pts[nextright].y ? pts[nextleft].y : pts[nextright].y) - y;
        if (rows < 0) break;
        if (rows <= 0) continue;
        // Bands of sloping edges go to the driver's run of rows, when it
        // has one and the band is no rectangle or trapezoid.
        const bool rect = l.dx == 0 && r.dx == 0 && rows > 1;
        const bool trapezoid = a.SubsequentFillTrapezoidSolid && rows > TrapezoidRows;
        if (a.SubsequentFillRowsSolid && !rect && !trapezoid) {
            at = BandRows(run, at, l, r, y, rows);
            continue;
        }
        run.Flush(at);
        at = run.begin();
        Band(a, l, r, y, rows);
    } while (y != bottom);
    run.Flush(at);
    // Only the engine writes these rows: whoever reads them next waits.
    cvnLeaveEngineRunning();
}

} // namespace

void cvnFillPolygonSolid1Rect(Drawable* pDraw, GC* pGC, int shape, int mode, int count,
                              Point* ppt) {
    if (count <= 0) return;
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    if (RegionNumRects(clip) != 1 || count < 3) {
        miFillPolygon(pDraw, pGC, shape, mode, count, ppt);
        return;
    }
    if (Small(mode, count, ppt)) {
        // Mostly idle here: the test costs less than the call.
        if (cvnEngineRunning) cvnWaitForEngine();
        cvnGCInfoRec.FillPolygonFallBack(pDraw, pGC, shape, mode, count, ppt);
        return;
    }
    OnEngine(pDraw, pGC, clip, shape, mode, count, ppt);
}
