// Many turns of a short, repeating list of double additions in far fewer
// steps, with exactly the value the plain loop of additions leaves.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace miturns {

// The doubles of one sign and exponent, open at both ends, with the spacing
// u of their values: every sum that lands strictly inside is the start plus
// a whole number of u, and is rounded as the start's distance in u decides.
// The subnormals of one sign, where every sum is exact, count as one.
struct Binade {
    int sign = 0;
    int uexp = 0;             // u = 2^uexp
    double low = 0, high = 0; // the magnitudes of the open ends
    long long lo = 0, hi = 0; // the same in units of u

    bool Holds(double s) const {
        const double a = std::fabs(s);
        return std::signbit(s) == (sign < 0) && a > low && a < high;
    }
    long long Units(double s) const {
        return static_cast<long long>(std::ldexp(std::fabs(s), -uexp));
    }
    double Value(long long units) const {
        return std::copysign(std::ldexp(static_cast<double>(units), uexp), sign);
    }
};

inline bool BinadeOf(double x, Binade& b) {
    const double a = std::fabs(x);
    if (a == 0 || !std::isfinite(a)) return false;
    b.sign = std::signbit(x) ? -1 : 1;
    if (a < DBL_MIN) {
        b.uexp = DBL_MIN_EXP - DBL_MANT_DIG; // -1074
        b.low = 0;
        b.high = DBL_MIN;
        b.lo = 0;
        b.hi = 1LL << (DBL_MANT_DIG - 1);
        return true;
    }
    int e = 0;
    std::frexp(a, &e); // a in [2^(e-1), 2^e)
    b.uexp = e - DBL_MANT_DIG;
    b.low = std::ldexp(1.0, e - 1);
    b.high = std::ldexp(1.0, e); // infinite for the top binade, as it should be
    b.lo = 1LL << (DBL_MANT_DIG - 1);
    b.hi = 1LL << DBL_MANT_DIG;
    return true;
}

inline bool SameBits(double a, double b) {
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

} // namespace miturns

// x after turns repetitions of `for (i = 0; i < count; i++) x += inc(i);`,
// bit for bit.  Inside one binade (see above) an addition is the start plus
// the increment rounded to the binade's spacing; only an exact half depends
// on the start, on the parity of its last bit, and after such a tie that
// bit is always even.  So once a turn has run inside a binade, every later
// turn that stays inside it moves by the same amount along the same path:
// two turns are added singly, the path of the second measured, and the
// turns that keep it inside taken at once.  Turns that leave a binade run
// singly.  With increments of one sign the work is a few turns per binade
// crossed; mixed signs are exact but may run singly near a binade's end.
template <class Inc> double miAddTurns(double x, int count, long long turns, Inc&& inc) {
    using miturns::Binade;
    bool lastInside = false;
    while (turns > 0) {
        const double start = x;
        Binade b;
        bool inside = miturns::BinadeOf(start, b);
        double amin = std::fabs(start), amax = amin;
        for (int i = 0; i < count; i++) {
            x += inc(i);
            if (!inside) continue;
            if (!b.Holds(x)) {
                inside = false;
                continue;
            }
            amin = std::min(amin, std::fabs(x));
            amax = std::max(amax, std::fabs(x));
        }
        turns--;
        // A turn is a function of its start alone.
        if (miturns::SameBits(x, start)) return x;
        if (!inside) {
            lastInside = false;
            continue;
        }
        if (!lastInside || turns == 0) {
            lastInside = true;
            continue;
        }
        // This turn and the one before ran inside b: the next k turns follow
        // this one's path moved on by d each, as long as it stays inside.
        const long long s0 = b.Units(start), m = b.Units(x), d = m - s0;
        const long long pmin = b.Units(amin) - s0, pmax = b.Units(amax) - s0;
        long long k;
        if (m + pmin <= b.lo || m + pmax >= b.hi)
            k = 0;
        else if (d > 0)
            k = (b.hi - 1 - m - pmax) / d + 1;
        else if (d < 0)
            k = (m + pmin - b.lo - 1) / -d + 1;
        else
            k = turns;
        k = std::min(k, turns);
        if (k > 0) {
            x = b.Value(m + k * d);
            turns -= k;
        }
        lastInside = false;
    }
    return x;
}
