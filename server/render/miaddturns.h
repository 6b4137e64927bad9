// Many turns of a short, repeating list of double additions in far fewer
// steps, with exactly the value the plain loop of additions leaves.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace miturns {

inline std::uint64_t Bits(double a) {
    std::uint64_t x;
    std::memcpy(&x, &a, sizeof x);
    return x;
}

inline double FromBits(std::uint64_t x) {
    double a;
    std::memcpy(&a, &x, sizeof a);
    return a;
}

constexpr std::uint64_t Mantissa = (1ULL << (DBL_MANT_DIG - 1)) - 1;
constexpr int TopShift = DBL_MANT_DIG - 1;

// The doubles of one sign and exponent, open at both ends, with the spacing
// u of their values: every sum that lands strictly inside is the start plus
// a whole number of u, and is rounded as the start's distance in u decides.
// The subnormals of one sign, where every sum is exact, count as one.
// Within it a value's bits less a base are its distance from zero in u, so
// units need no scaling.
struct Binade {
    std::uint64_t top = 0;    // sign and exponent bits
    std::uint64_t base = 0;   // bits of the value zero units stand for
    long long lo = 0, hi = 0; // the open ends' magnitudes in units of u

    bool Holds(double s) const {
        const std::uint64_t x = Bits(s);
        return (x >> TopShift) == top && (x & Mantissa) != 0;
    }
    // Of a value with this sign and exponent.
    long long Units(double s) const {
        return static_cast<long long>((Bits(s) & ~(1ULL << 63)) - base);
    }
    double Value(long long units) const {
        return FromBits((top >> 11 << 63) | (base + static_cast<std::uint64_t>(units)));
    }
};

inline bool BinadeOf(double x, Binade& b) {
    const std::uint64_t bits = Bits(x);
    const std::uint64_t e = (bits >> TopShift) & 0x7ff;
    if (e == 0x7ff || (bits & ~(1ULL << 63)) == 0) return false;
    b.top = bits >> TopShift;
    if (e == 0) {
        b.base = 0;
        b.lo = 0;
        b.hi = 1LL << (DBL_MANT_DIG - 1);
        return true;
    }
    b.base = (e - 1) << TopShift;
    b.lo = 1LL << (DBL_MANT_DIG - 1);
    b.hi = 1LL << DBL_MANT_DIG;
    return true;
}

// Half the binade's spacing, where an addition can tie; -1 where none can
// (the sums of the subnormals and the lowest normal binade are exact).
inline double HalfSpacing(const Binade& b) {
    const std::uint64_t e = b.top & 0x7ff;
    if (e < 2) return -1;
    // 2^(e - 1076): normal from e = 54 up, below that subnormal.
    return FromBits(e > 53 ? (e - 53) << TopShift : 1ULL << (e - 2));
}

inline bool SameBits(double a, double b) {
    return Bits(a) == Bits(b);
}

} // namespace miturns

// x after turns repetitions of `for (i = 0; i < count; i++) x += inc(i);`,
// bit for bit.  Inside one binade (see above) an addition is the start plus
// the increment rounded to the binade's spacing; only an exact half depends
// on the start, on the parity of its last bit, and after such a tie that
// bit is always even.  So once a turn has run inside a binade, every later
// turn that stays inside it moves by the same amount along the same path:
// two turns are added singly, the path of the second measured, and the
// turns that keep it inside taken at once.  A turn without a tie (each
// addition's rounding error, found exactly, short of half the spacing) moves
// every start the same way, so its own path serves.  Turns that leave a
// binade run singly.  With increments of one sign the work is a few turns per binade
// crossed; mixed signs are exact but may run singly near a binade's end.
template <class Inc> double miAddTurns(double x, int count, long long turns, Inc&& inc) {
    using miturns::Binade;
    bool lastInside = false;
    while (turns > 0) {
        const double start = x;
        Binade b;
        bool inside = miturns::BinadeOf(start, b), tie = false;
        const double half = inside ? miturns::HalfSpacing(b) : -1;
        double amin = std::fabs(start), amax = amin;
        for (int i = 0; i < count; i++) {
            const double a = x, d = inc(i);
            x = a + d;
            if (!inside) continue;
            if (!b.Holds(x)) {
                inside = false;
                continue;
            }
            // The exact error of the sum (both ends finite, of one sign).
            const double dd = x - a;
            tie |= std::fabs((a - (x - dd)) + (d - dd)) == half;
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
        if ((!lastInside && tie) || turns == 0) {
            lastInside = true;
            continue;
        }
        // This turn ran inside b without a tie, or after one that ran
        // inside it: the next k turns follow this one's path moved on by d
        // each, as long as it stays inside.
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
