// Numbers from the wire and back to integers: single-precision parameters
// as host doubles, and the one conversion of floating-point values to
// integer pixels and counts.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "base/misc.h"

// The IEEE single-precision pattern as a double, by its sign, exponent and
// fraction fields alone (exponents 0 and 255 get no special meaning).
double ConvertIEEEtoNative(CARD32 bits);

// v truncated toward zero, clamped to Int's range, NaN as 0: every input
// has a defined result.
template <typename Int> constexpr Int ClampToInteger(double v) {
    static_assert(std::is_integral_v<Int>);
    if (v != v) return 0;
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    if (v <= static_cast<double>(lo)) return lo;
    // hi may round up as a double; anything at or past it is hi.
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<Int>(v);
}
