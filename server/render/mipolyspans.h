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

    // The same edge in closed form: after k more steps x is the floor of
    // (p + num k) / den, den twice the edge's rows and num twice its x
    // change.  False for an error term stepping never reaches, for which
    // the form does not hold.
    struct Line {
        long long p, num, den;
    };
    bool Closed(Line* line) const {
        // incr2 is twice |dx| mod dy, and incr1 that less twice dy.
        const long long den = static_cast<long long>(incr2) - incr1, r2 = incr2;
        if (m1 > m) {
            if (e <= r2 - den || e > r2) return false;
            *line = {den * x + (e - r2) + den - 1, den * m + r2, den};
        } else {
            if (e < r2 - den || e >= r2) return false;
            *line = {den * (x - 1LL) + (r2 - e) + den - 1, den * m - r2, den};
        }
        return true;
    }
    // k steps at once.
    void Advance(long k) {
        Line l;
        if (k <= 0) return;
        if (!Closed(&l)) {
            for (; k > 0; k--)
                Step();
            return;
        }
        const long long a = l.p + l.num * k;
        const long long to = a / l.den - (a % l.den != 0 && a < 0 ? 1 : 0);
        // The big steps taken, each one column further than m.
        const long long big = m1 > m ? to - x - m * k : x + m * k - to;
        e += (incr2 * k) - (static_cast<long long>(incr2) - incr1) * big;
        x = static_cast<long>(to);
    }
};

} // namespace mipoly
