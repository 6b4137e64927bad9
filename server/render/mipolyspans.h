// The span output the polygon fillers share: coordinates arrive in 32 bits
// and are clipped to what a span can hold before they are stored.
#pragma once

#include <climits>

#include "base/misc.h"

namespace mipoly {

// Signed 16-bit range: no drawable has a pixel outside it.
constexpr long SpanMin = -32768;
constexpr long SpanMax = 32767;

// A point in 32 bits, made from a request's points plus the drawable's origin.
struct WidePoint {
    int x, y;
};

// Stores the span [x1, x2) on row y unless nothing of it fits; answers
// whether one was stored.
inline bool PutSpan(Point* pt, int* width, long x1, long x2, long y) {
    if (y < SpanMin || y > SpanMax) return false;
    if (x1 < SpanMin) x1 = SpanMin;
    if (x2 > SpanMax + 1) x2 = SpanMax + 1;
    if (x2 < x1) x2 = x1;
    pt->x = static_cast<INT16>(x1);
    pt->y = static_cast<INT16>(y);
    *width = static_cast<int>(x2 - x1);
    return true;
}

// Integer stepping of a polygon edge from (x1, y1) to (x2, y2), dy > 0.
struct EdgeStep {
    long x, e, m, m1, incr1, incr2;

    void Init(long dy, long x1, long x2) {
        long dx = x2 - x1;
        x = x1;
        m = dx / dy;
        if (dx < 0) {
            m1 = m - 1;
            incr1 = -2 * dx + 2 * dy * m1;
            incr2 = -2 * dx + 2 * dy * m;
            e = 2 * m * dy - 2 * dx - 2 * dy;
        } else {
            m1 = m + 1;
            incr1 = 2 * dx - 2 * dy * m1;
            incr2 = 2 * dx - 2 * dy * m;
            e = -2 * m * dy + 2 * dx;
        }
    }
    void Step() {
        bool big = m1 > 0 ? e > 0 : e >= 0;
        if (big) {
            x += m1;
            e += incr1;
        } else {
            x += m;
            e += incr2;
        }
    }
};

} // namespace mipoly
