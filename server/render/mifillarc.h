// Filled arcs: ellipses walked row by row with an incremental decision
// term, slices cut out of the rows by two stepped edges.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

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

// The walk's terms are whole numbers in either record (the floating one
// holds them exactly), so rows and x steps can be taken many at a time
// with the sums of what one at a time would add.
using ArcWide = __int128;

template <typename T> inline ArcWide miArcTerm(T v) {
    return static_cast<long long>(v);
}

// The x steps a row takes from decision term e: the least m >= 0 with
// e + m K - KS m(m+1)/2 < 0 (K <= 0 < KS), estimated and then made exact.
inline long long miFillArcIncrements(ArcWide e, ArcWide K, ArcWide KS) {
    if (e < 0) return 0;
    auto g = [&](long long m) { return e + m * K - KS * (ArcWide{m} * (m + 1) / 2); };
    const double a = static_cast<double>(KS) / 2, b = a - static_cast<double>(K);
    const double est = (-b + std::sqrt(b * b + 4 * a * static_cast<double>(e))) / (2 * a);
    long long m = est > 0 && est < 4e18 ? static_cast<long long>(est) : 0;
    while (g(m) >= 0)
        m++;
    while (m > 0 && g(m - 1) < 0)
        m--;
    return m;
}

// Adds m x steps to the record at once.
template <typename Info> inline void miFillArcAdvanceX(Info& info, int& x, ArcWide e, long long m) {
    const ArcWide K = miArcTerm(info.K), KS = miArcTerm(info.KS);
    x += static_cast<int>(m);
    info.K = static_cast<decltype(info.K)>(static_cast<long long>(K - m * KS));
    info.e = static_cast<decltype(info.e)>(
        static_cast<long long>(e + m * K - KS * (ArcWide{m} * (m + 1) / 2)));
}

// n rows of the walk at once, leaving the record and x exactly as n steps
// would: the row terms added are R, R - RS, ..., and the x steps are the
// least that bring the sum below zero, as each step's are.
template <typename Info> inline void miFillArcJump(Info& info, int& x, long n) {
    if (n <= 0) return;
    const ArcWide R = miArcTerm(info.R), RS = miArcTerm(info.RS);
    const ArcWide e = miArcTerm(info.e) + n * R - RS * (ArcWide{n} * (n - 1) / 2);
    miFillArcAdvanceX(info, x, e, miFillArcIncrements(e, miArcTerm(info.K), miArcTerm(info.KS)));
    info.r -= static_cast<int>(n);
    info.R = static_cast<decltype(info.R)>(static_cast<long long>(R - n * RS));
}

// The row step shared by the integer and floating walkers.  A row that
// takes many x steps (the flat top of a large ellipse) takes them at once.
template <typename Info, typename T> inline void miFillArcStep(Info& info, int& x, T& e, int& w) {
    info.e += info.R;
    for (int i = 0; info.e >= 0; i++) {
        if (i == 8) {
            const ArcWide now = miArcTerm(info.e);
            miFillArcAdvanceX(info, x, now,
                              miFillArcIncrements(now, miArcTerm(info.K), miArcTerm(info.KS)));
            break;
        }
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

// The x steps of the last row of a walk and their change from the row
// before: the next row's are near their sum.
struct FillArcHint {
    long long m = 0, dm = 0;
};

// The row step of the integer record.  Its terms are ints, and a row takes
// at most 2^17 x steps, so every sum below keeps within 64 bits.  Rows of
// none or one step are tested directly; others start from the hint, or
// when a few steps on from it do not settle the count, from a floating
// estimate, and are made exact.
inline void miFillArcStep(FillArcInfo& info, int& x, int& e, int& w, FillArcHint& hint) {
    info.e += info.R;
    long long m = 0;
    if (info.e >= 0) {
        const long long K = info.K, KS = info.KS;
        // g is the term after m steps; going down a step adds -K + KS m.
        long long g = info.e + K - KS;
        m = 1;
        if (g >= 0) {
            bool exact = false;
            if (hint.m >= 2) {
                m = std::clamp(hint.m + hint.dm, 2LL, 131072LL);
                g = info.e + m * K - KS * (m * (m + 1) / 2);
                for (int i = 0; i < 4 && g >= 0; i++) {
                    m++;
                    g += K - KS * m;
                }
                for (int i = 0; i < 4 && g < 0 && g - K + KS * m < 0; i++) {
                    g += KS * m - K;
                    m--;
                }
                exact = g < 0 && g - K + KS * m >= 0;
            }
            if (!exact) {
                // The reciprocal is taken beside the root rather than after it.
                const double ks = static_cast<double>(KS), inv = 1.0 / ks;
                const double b = 0.5 * ks - static_cast<double>(K);
                const double est = (std::sqrt(b * b + 2.0 * ks * info.e) - b) * inv;
                m = est > 2 ? (est < 131072 ? static_cast<long long>(est) : 131072) : 2;
                g = info.e + m * K - KS * (m * (m + 1) / 2);
                while (g >= 0) {
                    m++;
                    g += K - KS * m;
                }
                // g after one step is not below 0, so this stops by m = 2.
                while (g - K + KS * m < 0) {
                    g += KS * m - K;
                    m--;
                }
            }
        }
        x += static_cast<int>(m);
        info.K = static_cast<int>(K - m * KS);
        info.e = static_cast<int>(g);
    }
    hint.dm = m - hint.m;
    hint.m = m;
    info.r--;
    info.R -= info.RS;
    w = 2 * x + info.ox;
    if (info.e == info.K && w > 1) w--;
    e = info.e;
}

inline void miFillArcStep(FillArcInfo& info, int& x, int& e, int& w) {
    FillArcHint none;
    miFillArcStep(info, x, e, w, none);
}

// The floating record's rows take no hint.
template <typename Info, typename T>
inline void miFillArcStep(Info& info, int& x, T& e, int& w, FillArcHint&) {
    miFillArcStep(info, x, e, w);
}

inline void miFillArcSliceStep(SliceEdge& edge) {
    edge.x -= edge.stepx;
    edge.err -= edge.dx;
    if (edge.err <= 0) {
        edge.x -= edge.deltax;
        edge.err += edge.dy;
    }
}

// n steps of an edge at once.  A stepped edge keeps its error term in
// 1..dy with dx below dy, so it corrects at most once a step and the
// corrections are counted in closed form; a constant edge never corrects.
inline void miFillArcSliceJump(SliceEdge& edge, long n) {
    if (n <= 0) return;
    const long long dx = edge.dx, dy = edge.dy, err = edge.err;
    if (dy > 0 && err >= 1 && err <= dy && dx >= 0 && dx < dy) {
        const long long c = (n * dx - err + dy) / dy;
        edge.x =
            static_cast<int>(edge.x - n * static_cast<long long>(edge.stepx) - c * edge.deltax);
        edge.err = static_cast<int>(err - n * dx + c * dy);
        return;
    }
    if (dy <= 0) {
        edge.x = static_cast<int>(edge.x - n * static_cast<long long>(edge.stepx));
        edge.err = static_cast<int>(err - n * dx);
        return;
    }
    for (long i = 0; i < n; i++)
        miFillArcSliceStep(edge);
}

// The distances from the centre a walk must draw: the rows at distance r
// lie on lines cy - r and cy + r + oy; of those only the lines lo to hi
// show anything.
struct FillArcRows {
    long topLo, topHi, botLo, botHi;
    FillArcRows(long cy, int oy, long lo, long hi)
        : topLo(cy - hi), topHi(cy - lo), botLo(lo - cy - oy), botHi(hi - cy - oy) {}
    // The largest distance at most r with a line that shows, or -1.
    long Below(long r) const {
        long best = -1;
        if (r >= topLo && topHi >= topLo) best = std::max(best, std::min(r, topHi));
        if (r >= botLo && botHi >= botLo) best = std::max(best, std::min(r, botHi));
        return best;
    }
};

// The rows of a filled ellipse centred at (cx, cy), each handed to
// out.Add(first x, last x, y); spans with last < first are the sink's to drop.
template <typename Info, typename Sink>
void miFillEllipseWalk(Info& info, long cx, long cy, Sink& out, long lo = LONG_MIN / 4,
                       long hi = LONG_MAX / 4) {
    const FillArcRows rows(cy, info.oy, lo, hi);
    int x = 0, w = 0;
    decltype(info.e) e = 0;
    FillArcHint hint;
    while (info.r > 0) {
        // Rows no line shows are passed over at once.
        const long next = rows.Below(info.r - 1L);
        if (next < 0) return;
        if (next != info.r - 1L) {
            miFillArcJump(info, x, info.r - 1L - next);
            hint = FillArcHint{};
        }
        miFillArcStep(info, x, e, w, hint);
        out.Add(cx - x, cx - x + w - 1, cy - info.r);
        if (info.r + info.oy != 0 && !(w == 1 && e == info.K))
            out.Add(cx - x, cx - x + w - 1, cy + info.r + info.oy);
    }
}

// The rows of a chord or pie slice, its edges already in the output's
// coordinates.
template <typename Info, typename Sink>
void miFillArcSliceWalk(Info& info, ArcSliceInfo& slice, long cx, long cy, Sink& out,
                        long lo = LONG_MIN / 4, long hi = LONG_MAX / 4) {
    const FillArcRows rows(cy, info.oy, lo, hi);
    int x = 0, w = 0;
    decltype(info.e) e = 0;
    FillArcHint hint;
    while (info.r > 0) {
        const long next = rows.Below(info.r - 1L);
        if (next < 0) return;
        const long skip = info.r - 1L - next;
        if (skip > 0) {
            miFillArcJump(info, x, skip);
            miFillArcSliceJump(slice.edge1, skip);
            miFillArcSliceJump(slice.edge2, skip);
            hint = FillArcHint{};
        }
        miFillArcStep(info, x, e, w, hint);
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
