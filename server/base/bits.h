// Bit counts of protocol masks.
#pragma once

#include "base/misc.h"

// Set bits of a 32-bit mask.  The baseline instruction set has no count
// instruction, and the compiler's builtin becomes a library call there.
constexpr int BitCount(CARD32 v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
}
static_assert(BitCount(0) == 0 && BitCount(0xFFFFFFFFu) == 32 && BitCount(0x80000001u) == 2);
static_assert(BitCount(0x12345678u) == 13);
