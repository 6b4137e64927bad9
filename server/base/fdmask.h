// Descriptor masks: 256 bits, bit n for descriptor n.
// Every access is bounds-checked: a descriptor outside the mask is refused
// by FdMaskSet and reads as clear, so no caller can write past the words.
#pragma once

#include "base/bits.h"
#include "base/misc.h"

constexpr int fdMaskWords = 8;
constexpr int fdMaskBits = fdMaskWords * 32;

struct FdMask {
    CARD32 bits[fdMaskWords];
};

constexpr bool FdMaskFits(int fd) {
    return fd >= 0 && fd < fdMaskBits;
}

// Position (1 to 32) of the lowest set bit, 0 for 0.
constexpr int mffs(CARD32 word) {
    return word == 0 ? 0 : __builtin_ctz(word) + 1;
}

inline void FdMaskZero(FdMask& m) {
    for (CARD32& w : m.bits)
        w = 0;
}

// FALSE when the descriptor cannot be held in a mask.
inline Bool FdMaskSet(FdMask& m, int fd) {
    if (!FdMaskFits(fd)) return FALSE;
    m.bits[fd >> 5] |= CARD32{1} << (fd & 31);
    return TRUE;
}

inline void FdMaskClear(FdMask& m, int fd) {
    if (FdMaskFits(fd)) m.bits[fd >> 5] &= ~(CARD32{1} << (fd & 31));
}

inline Bool FdMaskIsSet(const FdMask& m, int fd) {
    return FdMaskFits(fd) && (m.bits[fd >> 5] & (CARD32{1} << (fd & 31))) != 0;
}

inline Bool FdMaskIsEmpty(const FdMask& m) {
    for (CARD32 w : m.bits)
        if (w) return FALSE;
    return TRUE;
}

inline Bool FdMaskEqual(const FdMask& a, const FdMask& b) {
    for (int i = 0; i < fdMaskWords; i++)
        if (a.bits[i] != b.bits[i]) return FALSE;
    return TRUE;
}

// out = a & b, out = a | b, out = a & ~b (out may alias either input).
inline void FdMaskAnd(FdMask& out, const FdMask& a, const FdMask& b) {
    for (int i = 0; i < fdMaskWords; i++)
        out.bits[i] = a.bits[i] & b.bits[i];
}
inline void FdMaskOr(FdMask& out, const FdMask& a, const FdMask& b) {
    for (int i = 0; i < fdMaskWords; i++)
        out.bits[i] = a.bits[i] | b.bits[i];
}
inline void FdMaskAndNot(FdMask& out, const FdMask& a, const FdMask& b) {
    for (int i = 0; i < fdMaskWords; i++)
        out.bits[i] = a.bits[i] & ~b.bits[i];
}

inline int FdMaskCount(const FdMask& m) {
    int n = 0;
    for (CARD32 w : m.bits)
        n += BitCount(w);
    return n;
}

// Calls fn(fd) for every set descriptor, lowest first, across all words.
template <typename Fn> inline void FdMaskForEach(const FdMask& m, Fn fn) {
    for (int i = 0; i < fdMaskWords; i++) {
        CARD32 w = m.bits[i];
        while (w) {
            int bit = mffs(w) - 1;
            w &= w - 1;
            fn(i * 32 + bit);
        }
    }
}
