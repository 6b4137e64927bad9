// Line-level bit routines the element engines share: one-bit rows to bytes
// and back, runs of bits set, cleared or inverted, and copying the pixels a
// process domain leaves alone.
#pragma once

#include <cstdint>

#include "xie/runtime/flo.h"

// Entry v has 0xFF in byte k exactly when bit k of v is set.
extern const CARD32 xie8StippleMasks[16];

// Writes one byte per pixel (zero or one) and up to three bytes past count:
// the row must be padded to 32 bits.
CARD8* bitexpand(const CARD32* bits, CARD8* bytes, CARD32 count, CARD8 zero, CARD8 one);
// Bit i is set where byte i >= threshold; the last word's upper bits are 0.
void bitshrink(const CARD8* bytes, CARD32* bits, CARD32 count, CARD8 threshold);

// Bits lo..hi-1 of one word (hi <= 32, lo < hi).
inline CARD32 RunMask(CARD32 lo, CARD32 hi) {
    CARD32 upper = hi == 32 ? ~0u : (1u << hi) - 1;
    return upper & ~((1u << lo) - 1);
}

// op(word, mask) over the words of bits first .. first + run - 1, the mask
// holding the run's bits of each word.
template <typename Op> void ForRunWords(CARD32* bits, CARD32 run, CARD32 first, Op op) {
    if (!run) return;
    std::uint64_t end = std::uint64_t{first} + run;
    CARD32 w = first >> 5, lo = first & 31;
    std::uint64_t lastWord = (end - 1) >> 5;
    if (w == lastWord) {
        op(bits[w], RunMask(lo, static_cast<CARD32>(end - (std::uint64_t{w} << 5))));
        return;
    }
    op(bits[w], RunMask(lo, 32));
    for (std::uint64_t i = std::uint64_t{w} + 1; i < lastWord; ++i)
        op(bits[i], ~0u);
    op(bits[lastWord], RunMask(0, static_cast<CARD32>(end - (lastWord << 5))));
}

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
