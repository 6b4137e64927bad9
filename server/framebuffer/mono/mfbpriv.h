// What the monochrome drawing modules share: the GC private, a drawable's
// pixel words and the word changes of the reduced and general raster ops.
#pragma once

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/mono/mfbmskbits.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "render/migc.h"

namespace mfb {

inline FbGCPrivate* GCPriv(GC* pGC) {
    return static_cast<FbGCPrivate*>(pGC->devPrivates[mfbGCPrivateIndex].ptr);
}

// A window draws into its screen's pixmap.
inline Pixmap* PixmapOf(Drawable* pDraw) {
    return pDraw->type == DrawablePixmap ? reinterpret_cast<Pixmap*>(pDraw)
                                         : static_cast<Pixmap*>(pDraw->pScreen->devPrivate);
}

// First word and words per row of a drawable's pixel data.
inline void DrawableWords(Drawable* pDraw, CARD32** base, int* stride) {
    Pixmap* pix = PixmapOf(pDraw);
    *base = static_cast<CARD32*>(pix->devPrivate.ptr);
    *stride = pix->devKind >> 2;
}

// The reduced ops as routine families.
enum class Op { White, Black, Invert };

template <Op K> inline void Change(CARD32* d, CARD32 m) {
    if constexpr (K == Op::White)
        *d |= m;
    else if constexpr (K == Op::Black)
        *d &= ~m;
    else
        *d ^= m;
}

// Change under a reduced op code; GXnoop (or anything else) changes nothing.
inline void ChangeReduced(int rop, CARD32* d, CARD32 m) {
    switch (rop) {
    case GXset:
        *d |= m;
        break;
    case GXclear:
        *d &= ~m;
        break;
    case GXinvert:
        *d ^= m;
        break;
    default:
        break;
    }
}

// Source word s combined with d by alu, only the bits of m changing.
inline void MergeMasked(int alu, CARD32 s, CARD32* d, CARD32 m) {
    const MergeRopEntry& e = mergeRopBits[alu];
    const CARD32 a = (s & e.ca1) ^ e.cx1, x = (s & e.ca2) ^ e.cx2;
    *d = (*d & (a | ~m)) ^ (x & m);
}

// n (1..32) bits of a row of pattern or source words from bit `at`, in bit 0 up.
inline CARD32 GetBits(const CARD32* row, int at, int n) {
    const CARD32* w = row + (at >> 5);
    const int sh = at & 31;
    CARD32 v = w[0] >> sh;
    if (sh && sh + n > 32) v |= w[1] << (32 - sh);
    return n == 32 ? v : v & ((1u << n) - 1);
}

// The run of w >= 1 pixels at x as the masks of the run rule: single is
// nonzero when the run lies inside one word (then the others are unused).
struct Run {
    CARD32 single, start, end;
    int nmiddle;
};
inline Run RunMasks(int x, int w) {
    Run r{};
    const int s = x & 31;
    if (s + w < 32) {
        r.single = partmasks[s][w & 31];
        return r;
    }
    r.start = starttab[s];
    r.end = endtab[(x + w) & 31];
    r.nmiddle = r.start ? (w - (32 - s)) >> 5 : w >> 5;
    return r;
}

// n >= 1 pixels of a row from x changed by the run rule, whole words stored
// directly.
template <Op K> inline void ChangeRun(CARD32* row, int x, int n) {
    CARD32* d = row + (x >> 5);
    const Run r = RunMasks(x, n);
    if (r.single) {
        Change<K>(d, r.single);
        return;
    }
    if (r.start) Change<K>(d++, r.start);
    int m = r.nmiddle;
    for (; m >= 4; m -= 4, d += 4) {
        Change<K>(d, ~0u);
        Change<K>(d + 1, ~0u);
        Change<K>(d + 2, ~0u);
        Change<K>(d + 3, ~0u);
    }
    for (; m > 0; m--)
        Change<K>(d++, ~0u);
    if (r.end) Change<K>(d, r.end);
}

inline int PositiveMod(long v, int m) {
    long r = v % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

} // namespace mfb
