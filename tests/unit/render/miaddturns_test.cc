// Turns of repeated additions taken in bulk: always the plain loop's value
// bit for bit, and with increments of one sign in work that follows the
// binades crossed, not the turns.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/miaddturns.h"

namespace {

double Plain(double x, const std::vector<double>& inc, long long turns) {
    for (long long t = 0; t < turns; t++)
        for (double d : inc)
            x += d;
    return x;
}

struct Counted {
    double value;
    long long calls;
};

Counted Bulk(double x, const std::vector<double>& inc, long long turns) {
    long long calls = 0;
    double v = miAddTurns(x, static_cast<int>(inc.size()), turns, [&](int i) {
        calls++;
        return inc[static_cast<size_t>(i)];
    });
    return {v, calls};
}

::testing::AssertionResult Same(double a, double b) {
    if (miturns::SameBits(a, b) || (std::isnan(a) && std::isnan(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hexfloat << a << " (bulk) against " << b << " (plain)";
}

struct Case {
    double x;
    std::vector<double> inc;
    long long turns;
};

const double tiny = std::numeric_limits<double>::denorm_min();
const double inf = std::numeric_limits<double>::infinity();

// Starts and increments that sit on the edges of the argument: ties at the
// spacing of the binade, powers of two, zero crossings, signed zeros,
// subnormals, overflow and non-finite values.
const std::vector<Case> edgeCases = {
    {0.5, {0.3, 0.3}, 1000},
    {1.0, {DBL_EPSILON / 2}, 1000},                 // a tie every time: stays
    {1.0, {DBL_EPSILON / 2, DBL_EPSILON / 2}, 999}, // ties, even after each
    {1.0 + DBL_EPSILON, {DBL_EPSILON / 2}, 1000},   // odd start, ties up
    {1.0, {1.5 * DBL_EPSILON}, 100000},             // ties rounding to 2 ulps
    {3.0, {DBL_EPSILON, 1.5 * DBL_EPSILON, -0.5 * DBL_EPSILON}, 5000},
    {1024.0, {-0.75, -0.25, 1.0}, 100000}, // mixed signs, exact
    {-1000.0, {0.7, 1.3, 0.3}, 3000},      // through zero
    {1000.0, {-0.7, -1.3, -0.3}, 3000},
    {-0.0, {0.0}, 10},
    {-0.0, {-0.0}, 10},
    {0.0, {-0.0, 0.0}, 10},
    {0.0, {tiny}, 1000000},                  // subnormals, exact
    {-DBL_MIN, {tiny, 3 * tiny}, 1LL << 50}, // into the subnormals and out
    {DBL_MAX / 2, {DBL_MAX / 1024}, 1000},   // to infinity
    {inf, {1.0, 2.0}, 10},
    {inf, {1.0, -inf}, 10},
    {std::nan(""), {1.0}, 10},
    {1.0, {inf, -inf}, 10},
    {0.1, {0.1}, 1LL << 40}, // huge counts
    {-7.25, {-1e-3, -3e-3, -2.5e-4}, 1LL << 45},
    {4.0, {-1.0}, 1LL << 41},
    {1e15, {0.6, 0.4}, 1LL << 50},    // near 2^53
    {9007199254740990.0, {1.0}, 100}, // across 2^53
    {std::ldexp(1.0, 1020), {std::ldexp(1.0, 980)}, 1LL << 44},
};

// Cases whose plain loop is too long are checked against the plain loop
// from the value the bulk gives a few turns before the end.
double Reference(const Case& c, long long limit) {
    if (c.turns <= limit) return Plain(c.x, c.inc, c.turns);
    const long long back = 3;
    double x = Bulk(c.x, c.inc, c.turns - back).value;
    return Plain(x, c.inc, back);
}

TEST(MiAddTurns, EdgeCasesAsThePlainLoop) {
    for (size_t i = 0; i < edgeCases.size(); i++) {
        const Case& c = edgeCases[i];
        EXPECT_TRUE(Same(Bulk(c.x, c.inc, c.turns).value, Reference(c, 2000000))) << "case " << i;
        // Every shorter count along the way.
        for (long long n : {0LL, 1LL, 2LL, 3LL, 4LL, 7LL, 64LL, 1000LL}) {
            if (n > c.turns) continue;
            EXPECT_TRUE(Same(Bulk(c.x, c.inc, n).value, Plain(c.x, c.inc, n)))
                << "case " << i << " turns " << n;
        }
    }
}

// Random starts and increments of every size, of one sign or mixed, with
// ties and powers of two drawn in often, against the plain loop.
TEST(MiAddTurns, RandomAsThePlainLoop) {
    std::mt19937_64 rng(20261229);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto value = [&](int emin, int emax) {
        switch (pick(0, 4)) {
        case 0:
            return std::ldexp(1.0, pick(emin, emax)); // a power of two
        case 1: {
            // A half of some ulp: a tie against starts near that size.
            const double m = static_cast<double>(pick(1, 1000)) + 0.5;
            return std::ldexp(m, pick(emin, emax) - 62);
        }
        default:
            return std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng),
                              pick(emin, emax));
        }
    };
    for (int trial = 0; trial < 3000; trial++) {
        if (trial % 4 == 0) {
            // Starts in [1, 2) and increments of whole and half ulps there.
            const double x = 1.0 + pick(0, 1 << 20) * DBL_EPSILON;
            std::vector<double> inc(static_cast<size_t>(pick(1, 4)));
            const double sign = pick(0, 3) ? 1.0 : -1.0;
            for (double& d : inc)
                d = sign * pick(0, 9) * DBL_EPSILON / 2;
            const long long turns = pick(0, 20000);
            EXPECT_TRUE(Same(Bulk(x, inc, turns).value, Plain(x, inc, turns)))
                << "trial " << trial << std::hexfloat << " x " << x << " turns " << turns;
            continue;
        }
        const int scale = pick(-30, 30);
        const int spread = pick(0, 40);
        double x = value(scale - spread, scale + spread);
        if (pick(0, 1)) x = -x;
        if (pick(0, 20) == 0) x = 0;
        const int sign = pick(0, 2); // positive, negative, mixed
        std::vector<double> inc(static_cast<size_t>(pick(1, 5)));
        for (double& d : inc) {
            d = value(scale - spread - 10, scale);
            if (sign == 1 || (sign == 2 && pick(0, 1))) d = -d;
        }
        const long long turns = pick(0, 3) == 0 ? pick(0, 40) : pick(0, 20000);
        EXPECT_TRUE(Same(Bulk(x, inc, turns).value, Plain(x, inc, turns)))
            << "trial " << trial << std::hexfloat << " x " << x << " turns " << turns;
    }
}

// Increments of one sign: a few turns per binade, whatever the count.
TEST(MiAddTurns, WorkFollowsTheBinadesCrossed) {
    const std::vector<Case> cases = {
        {0.25, {0.5, 0.5}, 1LL << 40},
        {-40000.0, {2.4, 2.4}, 1LL << 30},
        {3.5, {-0.000123, -0.0007, -0.0031}, 1LL << 42},
        {1.0, {DBL_EPSILON / 2, 3 * DBL_EPSILON / 2}, 1LL << 50},
        {-DBL_MIN * 3, {tiny, tiny}, 1LL << 52},
    };
    for (const Case& c : cases) {
        const Counted r = Bulk(c.x, c.inc, c.turns);
        const double end = std::fabs(r.value) + std::fabs(c.x) + 1;
        int binades = 0;
        std::frexp(end, &binades);
        // From the start down to the smallest normal and up to the end.
        const long long bound = 8LL * static_cast<long long>(c.inc.size()) * (binades + 2200);
        EXPECT_LE(r.calls, bound) << c.x;
        EXPECT_TRUE(Same(r.value, Reference(c, 0)));
    }
}

// Increments whose sums never tie on the way: in each binade one turn
// measures the path and at most one more leaves it.
TEST(MiAddTurns, TurnsWithoutTiesMeasureEachBinadeOnce) {
    const std::vector<Case> cases = {
        {0.25, {0.3, 0.7}, 1LL << 40},
        {1.0, {0.1}, 1LL << 45},
        {1.06, {2.828427, 2.828427}, 5655},
    };
    for (const Case& c : cases) {
        const Counted r = Bulk(c.x, c.inc, c.turns);
        int binades = 0;
        std::frexp(std::fabs(r.value) + std::fabs(c.x) + 1, &binades);
        EXPECT_LE(r.calls, static_cast<long long>(c.inc.size()) * (2 * binades + 2)) << c.x;
        EXPECT_TRUE(Same(r.value, Reference(c, 0)));
    }
}

} // namespace
