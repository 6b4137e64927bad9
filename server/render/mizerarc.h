// Zero-width arcs: an integer midpoint walk over one quadrant, mirrored
// into all four, with per-quadrant masks switched at the end angles.
#pragma once

#include "base/xptr.h"
#include "core/gc/gc.h"

struct ZeroArcPoint {
    int x, y, mask;
};

struct ZeroArcInfo {
    int x, y;
    int s, t, u, v, e;
    int dx, dy;
    int w2, h2; // 4W² and 4H²
    int xr, yt, xl, yb;
    int w, h;
    int initialMask;
    ZeroArcPoint start, altstart, end, altend;
    int firstx, firsty;
    int startAngle, endAngle;
};

// Carried across the arcs of one dashed request, so that an arc that
// continues the previous one keeps its dash phase and does not draw the
// shared pixel twice.
struct ZeroArcDashState {
    Bool skipStart;
    Bool haveStart;
    Point startPt; // first point of the first arc
    Bool haveLast;
    int skipLast; // arcs after the current one
    Point endPt;  // last point of the previous arc
    int dashIndex;
    int dashOffset;
    int dashIndexInit;
    int dashOffsetInit;
};

// Jumps along the walk: within one octant every term follows in closed
// form from the steps taken and how many of them were diagonal, and the
// walk's own rule fixes that count. Neither may cross an octant change.
// The diagonal steps among the next n from info.
long long miZeroArcDiagonals(const ZeroArcInfo& info, long long n);
// info after n steps, d of them diagonal.
void miZeroArcAdvance(ZeroArcInfo& info, long long n, long long d);

// A step that must be walked when the walk comes to it: where x or y first
// equals the point's (a switch of the masks), or with run set the last step
// where it still does (the dash marker, rewritten each time).
struct ZeroArcEvent {
    int x, y;
    bool run;
};

struct SpanBounds;

// What a box (inclusive, the arc's own coordinates) can show of a thin
// arc's walk. Skip answers how many steps from info show no point of the
// quadrants in mask (all eight images with eightfold) and meet no event;
// with 0, *walk is how many steps to walk before asking again.
class ZeroArcSight {
  public:
    ZeroArcSight(const SpanBounds& seen);
    // *diagonals: how many of the steps skipped are diagonal.
    long long Skip(const ZeroArcInfo& info, int mask, bool eightfold, const ZeroArcEvent* events,
                   int nevents, long long* walk, long long* diagonals);

    // The diagonal steps among the next n from info (miZeroArcDiagonals),
    // kept.
    long long DiagonalsOf(const ZeroArcInfo& info, long long n);
    // The box: whether it holds every point, and its sides.
    bool Everything() const { return everything_; }
    bool Holds(long x, long y) const { return (x >= x1_) & (x <= x2_) & (y >= y1_) & (y <= y2_); }

  private:
    // The counts the jumps solve for follow from the walk's terms alone,
    // and arcs of one size meet the same terms again: a few are kept.
    struct Solved {
        int s, t, u, v, e;
        long long a, b, value;
        bool kind, used;
    };
    static constexpr int SolvedSlots = 64;
    Solved solved_[SolvedSlots] = {};
    long long StepsOf(const ZeroArcInfo& info, long long diagonals, long long limit);

    long long x1_, y1_, x2_, y2_;
    bool everything_;
    // The last octant change found, for the next arc of the same size.
    int memoW_ = -1, memoH_ = -1, memoX_ = 0, memoY_ = 0;
};

void miZeroPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
Bool miZeroArcSetup(const Arc* arc, ZeroArcInfo* info, Bool ok360);

// The set-up of the last arc asked for: arcs of the same size and angles
// differ only in where they stand.
class ZeroArcSetups {
  public:
    Bool Setup(const Arc* arc, ZeroArcInfo* info, Bool ok360);

  private:
    Arc arc_{};
    Bool ok360_ = FALSE, full_ = FALSE;
    bool have_ = false;
    ZeroArcInfo info_{};
};
Point* miZeroArcPts(const Arc* arc, Point* pts);

// One entry of a quadrant's points in walk order: a point, or a stretch of
// count points no one can see, from first to last.
struct ZeroArcSlot {
    Point first, last;
    int count;
    bool gap;
};

// The quadrants' slots of one dashed arc and the dashes dealt from them,
// kept for the arcs of one request; everything grows as needed.
struct ZeroArcDashScratch {
    XPtr<ZeroArcSlot> slots[4];
    unsigned long cap[4] = {};
    XPtr<Point> even, odd;
    unsigned long evenCap = 0, oddCap = 0;
    int neven = 0, nodd = 0;
    // Where each dash starts within the dash list's period.
    XPtr<long long> dashStarts;
    ZeroArcSetups setups;
    bool failed = false; // out of memory: nothing more is dealt
    // Each arc's points follow those held (the caller empties them), and
    // odd dashes are left out.
    bool append = false, dropOdd = false;
};

// Deals one arc's points into scratch->even and scratch->odd, each in
// order round the arc. With a sight, stretches it cannot show are counted
// off the dashes without being walked.
void miZeroArcDashPts(const GC* pGC, const Arc* arc, ZeroArcDashState* dinfo,
                      ZeroArcDashScratch* scratch, ZeroArcSight* sight = nullptr);
// Wide and dashed arcs; zero-width arcs too large for integer terms go here.
void miPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);

// The quadrant points of offset (x, y) that land on one pixel, on the
// middle row of an even height or in the single column of width 0, are
// kept once: the row by quadrants 0 and 2, the column by 1 and 3, as the
// ends of the walk already have them.
inline int miZeroArcDistinct(const ZeroArcInfo& info, int x, int y, int mask) {
    bool row = info.yt + y == info.yb - y;
    bool column = info.xr + x == info.xl - x;
    if (row && column) return mask & -mask;
    if (row) {
        if (mask & 1) mask &= ~8;
        if (mask & 4) mask &= ~2;
    }
    if (column) {
        if (mask & 2) mask &= ~1;
        if (mask & 8) mask &= ~4;
    }
    return mask;
}

// Before each step of the walk: the change from the first octant of a
// quadrant to the second.
inline void miZeroArcOctantShift(ZeroArcInfo& info) {
    if (info.u >= 0) return;
    if (info.y == info.h) {
        info.e = -1;
        info.u = info.v = info.s = 0;
        return;
    }
    int m = 2 * info.s - info.t;
    info.s = m - info.s;
    info.t = -info.t;
    info.v = info.v + info.u - (info.s >> 1);
    info.e = info.v + ((-info.u) >> 1) - info.e + (info.t >> 3);
    info.u = (m < 0 ? -((-m) >> 1) : m >> 1) - info.u;
    info.dx = 0;
    info.dy = 1;
}

inline void miZeroArcStep(ZeroArcInfo& info) {
    info.v -= info.s;
    if (info.e < 0) {
        info.x += info.dx;
        info.y += info.dy;
        info.u += info.s;
        info.e += info.v;
    } else {
        info.x++;
        info.y++;
        info.u += info.t;
        info.e -= info.u;
    }
}

inline void miZeroArcCircleStep(ZeroArcInfo& info) {
    info.v -= info.s;
    info.x++;
    if (info.e < 0) {
        info.u += info.s;
        info.e += info.v;
    } else {
        info.y++;
        info.u += info.t;
        info.e -= info.u;
    }
}
