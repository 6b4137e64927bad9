// The 13-bit constants both integer DCTs are built on (the cosines of the
// Loeffler-Ligtenberg-Moschytz factorisation scaled by 2^13), and the two
// extra bits kept between their passes.
#pragma once

#include <cstdint>

inline constexpr int kConstBits = 13;
inline constexpr int kPass1Bits = 2;

inline constexpr std::int32_t FIX_0_298631336 = 2446;
inline constexpr std::int32_t FIX_0_390180644 = 3196;
inline constexpr std::int32_t FIX_0_541196100 = 4433;
inline constexpr std::int32_t FIX_0_765366865 = 6270;
inline constexpr std::int32_t FIX_0_899976223 = 7373;
inline constexpr std::int32_t FIX_1_175875602 = 9633;
inline constexpr std::int32_t FIX_1_501321110 = 12299;
inline constexpr std::int32_t FIX_1_847759065 = 15137;
inline constexpr std::int32_t FIX_1_961570560 = 16069;
inline constexpr std::int32_t FIX_2_053119869 = 16819;
inline constexpr std::int32_t FIX_2_562915447 = 20995;
inline constexpr std::int32_t FIX_3_072711026 = 25172;
