#include "pex/protocol/pexfloat.h"

#include <utility>

namespace {

CARD32 Load(const CARD8* p) {
    return CARD32{p[0]} | CARD32{p[1]} << 8 | CARD32{p[2]} << 16 | CARD32{p[3]} << 24;
}

void Store(CARD8* p, CARD32 v) {
    p[0] = static_cast<CARD8>(v);
    p[1] = static_cast<CARD8>(v >> 8);
    p[2] = static_cast<CARD8>(v >> 16);
    p[3] = static_cast<CARD8>(v >> 24);
}

} // namespace

void SwapCARD16(CARD8* field) {
    std::swap(field[0], field[1]);
}

void SwapCARD32(CARD8* field) {
    std::swap(field[0], field[3]);
    std::swap(field[1], field[2]);
}

void SwapFLOAT(CARD8* field) {
    SwapCARD32(field);
}

void ConvertVaxToIEEE(CARD8* field) {
    const CARD32 w = Load(field);
    const CARD32 sign = w & 0x8000;
    const CARD32 magnitude = w & ~CARD32{0x8000};
    if (magnitude == 0xFFFF7FFF) {
        Store(field, sign ? 0xFF800000 : 0x7F800000);
        return;
    }
    if (magnitude == 0) {
        Store(field, 0);
        return;
    }
    const CARD32 exponent = (w >> 7) & 0xff;
    // Exponent 0 is zero whatever the rest holds, as the sign-only word is;
    // exponents 1 and 2 lie below the single format's normal range and keep
    // only their sign.
    if (exponent == 0) {
        Store(field, 0);
        return;
    }
    if (exponent <= 2) {
        Store(field, sign << 16);
        return;
    }
    Store(field, sign << 16 | (exponent - 2) << 23 | (w & 0x7f) << 16 | w >> 16);
}

void ConvertIEEEToVax(CARD8* field) {
    const CARD32 f = Load(field);
    const CARD32 sign = f >> 31;
    const CARD32 magnitude = f & 0x7FFFFFFF;
    const CARD32 exponent = (magnitude >> 23) & 0xff;
    // Infinities, NaNs and exponent 254 (beyond the VAX range) saturate to
    // the largest VAX magnitude of their sign; zeros and subnormals become 0.
    if (magnitude >= 0x7F800000 || exponent >= 254) {
        Store(field, 0xFFFF7FFF | sign << 15);
        return;
    }
    if (exponent == 0) {
        Store(field, 0);
        return;
    }
    Store(field, (exponent + 2) << 7 | ((f >> 16) & 0x7f) | (f & 0xffff) << 16 | sign << 15);
}

void SwapVaxToIEEE(CARD8* field) {
    SwapCARD32(field);
    ConvertVaxToIEEE(field);
}

void SwapIEEEToVax(CARD8* field) {
    ConvertIEEEToVax(field);
    SwapCARD32(field);
}
