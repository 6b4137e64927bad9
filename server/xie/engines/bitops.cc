// One-bit rows to bytes and back, bit runs, and the pass-copy table.
#include "xie/engines/bitops.h"

#include <cstdint>
#include <cstring>

namespace {

// For v = 5, bits 0 and 2 are set, so bytes 0 and 2 are filled and the result is 0x00FF00FF.
constexpr CARD32 StippleMask(unsigned v) {
    CARD32 m = 0;
    for (unsigned k = 0; k < 4; ++k)
        if (v & (1u << k)) m |= 0xFFu << (8 * k);
    return m;
}

// Byte k of the word goes to out[k] whatever the host order, so that pixel
// 4g + k lands at byte 4g + k.
inline void StoreBytes(CARD8* out, CARD32 w) {
    out[0] = static_cast<CARD8>(w);
    out[1] = static_cast<CARD8>(w >> 8);
    out[2] = static_cast<CARD8>(w >> 16);
    out[3] = static_cast<CARD8>(w >> 24);
}

// The offset first counts items of T, not bytes, and applies to both pointers, so an item keeps
// its index in the line. Counts up to ShortItems are copied in a plain loop, longer ones by
// memmove.
template <typename T, CARD32 ShortItems>
void PassCopyItems(void* dst, const void* src, CARD32 count, CARD32 first) {
    T* d = static_cast<T*>(dst) + first;
    const T* s = static_cast<const T*>(src) + first;
    if (count <= ShortItems) {
        for (CARD32 i = 0; i < count; ++i)
            d[i] = s[i];
    } else {
        std::memmove(d, s, size_t{count} * sizeof(T));
    }
}

} // namespace

const CARD32 xie8StippleMasks[16] = {
    StippleMask(0),  StippleMask(1),  StippleMask(2),  StippleMask(3),
    StippleMask(4),  StippleMask(5),  StippleMask(6),  StippleMask(7),
    StippleMask(8),  StippleMask(9),  StippleMask(10), StippleMask(11),
    StippleMask(12), StippleMask(13), StippleMask(14), StippleMask(15),
};

CARD8* bitexpand(const CARD32* bits, CARD8* bytes, CARD32 count, CARD8 zero, CARD8 one) {
    // The multiplication repeats the byte in all four lanes: 0x12 becomes 0x12121212.
    const CARD32 z = zero * 0x01010101u, o = one * 0x01010101u;
    CARD8* out = bytes;
    auto expand = [&](CARD32 nibble) {
        CARD32 m = xie8StippleMasks[nibble & 15];
        CARD32 w;
        // With zero or one equal to 0 its term would be 0 anyway, so the short forms give the same
        // word as the full blend.
        if (!zero)
            w = o & m;
        else if (!one)
            w = z & ~m;
        else
            w = (z & ~m) | (o & m);
        StoreBytes(out, w);
        out += 4;
    };
    CARD32 whole = count >> 5;
    for (CARD32 i = 0; i < whole; ++i) {
        CARD32 word = bits[i];
        for (int g = 0; g < 8; ++g, word >>= 4)
            expand(word);
    }
    // For count = 37 one whole word gives 32 bytes, then rest = 5 takes two nibbles and writes 8
    // more, three past the count. With rest = 0 the word after the row is not read.
    CARD32 rest = count & 31;
    if (rest) {
        CARD32 word = bits[whole];
        for (CARD32 g = 0; g < rest; g += 4, word >>= 4)
            expand(word);
    }
    return bytes;
}

// A threshold of 0 sets the bit of every pixel, since any byte is >= 0.
void bitshrink(const CARD8* bytes, CARD32* bits, CARD32 count, CARD8 threshold) {
    CARD32 words = count >> 5;
    for (CARD32 i = 0; i < words; ++i, bytes += 32) {
        CARD32 w = 0;
        for (CARD32 k = 0; k < 32; ++k)
            if (bytes[k] >= threshold) w |= 1u << k;
        bits[i] = w;
    }
    // The loop above has moved bytes past the whole words, so k counts from 0 again here.
    CARD32 rest = count & 31;
    if (rest) {
        CARD32 w = 0;
        for (CARD32 k = 0; k < rest; ++k)
            if (bytes[k] >= threshold) w |= 1u << k;
        bits[words] = w;
    }
}

// For first = 30 and run = 4 the masks are 0xC0000000 in word 0 and 0x3 in word 1. A run of 0
// touches nothing.
void action_clear(CARD32* bits, CARD32 run, CARD32 first) {
    ForRunWords(bits, run, first, [](CARD32& w, CARD32 m) { w &= ~m; });
}

void action_set(CARD32* bits, CARD32 run, CARD32 first) {
    ForRunWords(bits, run, first, [](CARD32& w, CARD32 m) { w |= m; });
}

void action_invert(CARD32* bits, CARD32 run, CARD32 first) {
    ForRunWords(bits, run, first, [](CARD32& w, CARD32 m) { w ^= m; });
}

void passcopy_real(void* dst, const void* src, CARD32 count, CARD32 first) {
    PassCopyItems<float, 7>(dst, src, count, first);
}

void passcopy_bit(void* dst, const void* src, CARD32 count, CARD32 first) {
    const CARD32* s = static_cast<const CARD32*>(src);
    ForRunWords(static_cast<CARD32*>(dst), count, first,
                [d0 = static_cast<CARD32*>(dst), s](CARD32& w, CARD32 m) {
                    // ForRunWords hands out references into dst, so the distance from d0 is the
                    // word's index, and it picks the same word of the source. Bits outside the
                    // mask keep their old value in dst.
                    CARD32 v = s[&w - d0];
                    w = (w & ~m) | (v & m);
                });
}

void passcopy_byte(void* dst, const void* src, CARD32 count, CARD32 first) {
    PassCopyItems<CARD8, 14>(dst, src, count, first);
}

void passcopy_pair(void* dst, const void* src, CARD32 count, CARD32 first) {
    PassCopyItems<CARD16, 11>(dst, src, count, first);
}

void passcopy_quad(void* dst, const void* src, CARD32 count, CARD32 first) {
    PassCopyItems<CARD32, 7>(dst, src, count, first);
}

const PassCopyProc passive_copy[5] = {passcopy_real, passcopy_bit, passcopy_byte, passcopy_pair,
                                      passcopy_quad};
