// In-place field conversions between the clients' byte orders and float
// formats and the server's (little-endian, IEEE single).
//
// Values both formats hold as normal numbers convert exactly both ways, and
// the largest VAX magnitude stands for infinity. The rest, one fixed rule
// each: IEEE NaNs and exponents 254 and 255 become the largest VAX magnitude
// with their sign; IEEE zeros and subnormals become VAX 0; VAX words of
// exponent 0 become +0.0; VAX exponents 1 and 2 (below the single range)
// become a zero of their sign.
#pragma once

#include "base/protocol.h"

void SwapCARD16(CARD8* field);
void SwapCARD32(CARD8* field);
void SwapFLOAT(CARD8* field);
void ConvertVaxToIEEE(CARD8* field);
void ConvertIEEEToVax(CARD8* field);
void SwapVaxToIEEE(CARD8* field);
// Server to client for a VAX client of the other byte order.
void SwapIEEEToVax(CARD8* field);

// The same conversions on a word read little-endian from the field.
constexpr CARD32 ByteReversed(CARD32 w) {
    return w >> 24 | (w >> 8 & 0xff00) | (w << 8 & 0xff0000) | w << 24;
}

// Written as selects rather than branches, on signed exponents, so that runs
// of them vectorize.
constexpr CARD32 VaxToIeeeWord(CARD32 w) {
    const CARD32 sign = (w & 0x8000) << 16;
    const int exponent = static_cast<int>((w >> 7) & 0xff);
    const CARD32 normal =
        sign | static_cast<CARD32>(exponent - 2) << 23 | (w & 0x7f) << 16 | w >> 16;
    // Exponent 0 is zero whatever the rest holds, as the sign-only word is;
    // exponents 1 and 2 lie below the single format's normal range and keep
    // only their sign. The largest magnitude is infinity.
    const CARD32 small = exponent == 0 ? 0 : sign;
    const CARD32 value = exponent <= 2 ? small : normal;
    return (w | 0x8000) == 0xFFFFFFFF ? sign | 0x7F800000 : value;
}

constexpr CARD32 IeeeToVaxWord(CARD32 f) {
    const CARD32 sign = (f >> 31) << 15;
    const int exponent = static_cast<int>((f >> 23) & 0xff);
    const CARD32 normal =
        static_cast<CARD32>(exponent + 2) << 7 | ((f >> 16) & 0x7f) | (f & 0xffff) << 16 | sign;
    // Infinities, NaNs and exponent 254 (beyond the VAX range) saturate to
    // the largest VAX magnitude of their sign; zeros and subnormals become 0.
    const CARD32 value = exponent == 0 ? 0 : normal;
    return exponent >= 254 ? (0xFFFF7FFF | sign) : value;
}
