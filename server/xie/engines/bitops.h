// Line-level bit routines the element engines share: one-bit rows to bytes
// and back, runs of bits set, cleared or inverted, and copying the pixels a
// process domain leaves alone.
#pragma once

#include "xie/request/flo.h"

// Entry v has 0xFF in byte k exactly when bit k of v is set.
extern const CARD32 xie8StippleMasks[16];

// Writes one byte per pixel (zero or one) and up to three bytes past count:
// the row must be padded to 32 bits.
CARD8* bitexpand(const CARD32* bits, CARD8* bytes, CARD32 count, CARD8 zero, CARD8 one);
// Bit i is set where byte i >= threshold; the last word's upper bits are 0.
void bitshrink(const CARD8* bytes, CARD32* bits, CARD32 count, CARD8 threshold);

void action_clear(CARD32* bits, CARD32 run, CARD32 first);
void action_set(CARD32* bits, CARD32 run, CARD32 first);
void action_invert(CARD32* bits, CARD32 run, CARD32 first);

using PassCopyProc = void (*)(void* dst, const void* src, CARD32 count, CARD32 first);
void passcopy_real(void* dst, const void* src, CARD32 count, CARD32 first);
void passcopy_bit(void* dst, const void* src, CARD32 count, CARD32 first);
void passcopy_byte(void* dst, const void* src, CARD32 count, CARD32 first);
void passcopy_pair(void* dst, const void* src, CARD32 count, CARD32 first);
void passcopy_quad(void* dst, const void* src, CARD32 count, CARD32 first);
// Indexed by pixel class: unconstrained, bit, byte, pair, quad.
extern const PassCopyProc passive_copy[5];
