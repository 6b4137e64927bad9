// Pixel words of the colour framebuffer: the pixel-size traits every
// template of this directory is built over, the mask tables and reduced
// raster ops of each size, how a drawable's pixel words are found, and the
// row writers the fill, tile and span routines share.
#pragma once

#include <array>
#include <bit>
#include <cstring>

#include "base/misc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/mono/mfbmskbits.h"

static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

// The screen private that holds the screen pixmap at 16, 24 and 32 bits
// per pixel (8 bits per pixel keeps it in the screen's device private).
extern int cfb16ScreenPrivateIndex;
extern int cfb24ScreenPrivateIndex;
extern int cfb32ScreenPrivateIndex;

namespace cfb {

// Pixel sizes.  PPW is the pixels of one word, at 24 bits those of a group
// of three words.
struct Pix8 {
    static constexpr int Bits = 8, Bytes = 1, PPW = 4;
    static constexpr CARD32 PixelMask = 0xff;
    static int* ScreenIndex() { return nullptr; }
};
struct Pix16 {
    static constexpr int Bits = 16, Bytes = 2, PPW = 2;
    static constexpr CARD32 PixelMask = 0xffff;
    static int* ScreenIndex() { return &cfb16ScreenPrivateIndex; }
};
struct Pix24 {
    static constexpr int Bits = 24, Bytes = 3, PPW = 4;
    static constexpr CARD32 PixelMask = 0xffffff;
    static int* ScreenIndex() { return &cfb24ScreenPrivateIndex; }
};
struct Pix32 {
    static constexpr int Bits = 32, Bytes = 4, PPW = 1;
    static constexpr CARD32 PixelMask = 0xffffffff;
    static int* ScreenIndex() { return &cfb32ScreenPrivateIndex; }
};

// A pixel value over a whole word: 8 and 16 bits repeat the low bits, 24
// and 32 bits take the value as it is.
template <class T> constexpr CARD32 Replicate(CARD32 v) {
    if constexpr (T::Bits == 8)
        return (v & 0xff) * 0x01010101u;
    else if constexpr (T::Bits == 16)
        return (v & 0xffff) * 0x00010001u;
    else
        return v;
}

// The words a value takes by a word's place in its row's groups: at 24 bits
// the group pattern of the low 24 bits, elsewhere the replicated word thrice.
struct Pattern3 {
    CARD32 w[3];
};
template <class T> constexpr Pattern3 Spread(CARD32 v) {
    if constexpr (T::Bytes == 3) {
        return {{(v & 0xffffff) | (v << 24), ((v & 0xffff00) >> 8) | (v << 16),
                 ((v & 0xff0000) >> 16) | (v << 8)}};
    } else {
        CARD32 r = Replicate<T>(v);
        return {{r, r, r}};
    }
}

// The mask tables of one pixel size.
template <class T> struct Tables {
    static constexpr int N = T::Bytes == 3 ? 4 : T::PPW;
    // The byte at which the pixel at position i of a word (or group) starts.
    static constexpr int ByteOf(int i) { return (i * T::Bytes) & 3; }
    static constexpr std::array<CARD32, N> MakeStart(bool partial) {
        std::array<CARD32, N> t{};
        for (int i = 0; i < N; i++)
            t[i] = ByteOf(i) ? ~CARD32{0} << (8 * ByteOf(i)) : (partial ? ~CARD32{0} : 0);
        return t;
    }
    static constexpr std::array<CARD32, N> MakeEnd(bool partial) {
        std::array<CARD32, N> t{};
        for (int i = 0; i < N; i++)
            t[i] = ByteOf(i) ? ~CARD32{0} >> (32 - 8 * ByteOf(i)) : (partial ? ~CARD32{0} : 0);
        return t;
    }
    static constexpr int MaskN = T::Bytes == 3 ? 8 : T::PPW;
    static constexpr std::array<CARD32, MaskN> MakeMask(bool inverted) {
        std::array<CARD32, MaskN> t{};
        if constexpr (T::Bytes == 3) {
            constexpr CARD32 m[8] = {0x00ffffff, 0,          0xff000000, 0x0000ffff,
                                     0xffff0000, 0x000000ff, 0xffffff00, 0};
            for (int i = 0; i < 8; i++)
                t[i] = inverted ? ~m[i] : m[i];
        } else {
            for (int i = 0; i < MaskN; i++) {
                CARD32 m = T::PixelMask << (T::Bits * i % 32);
                t[i] = inverted ? ~m : m;
            }
        }
        return t;
    }
    static constexpr int Quartets = T::Bytes == 3 ? 1 : T::PPW;
    static constexpr std::array<CARD32, Quartets + 1> MakeQuartetBits() {
        std::array<CARD32, Quartets + 1> t{};
        for (int n = 0; n <= Quartets; n++)
            t[n] = (CARD32{1} << n) - 1;
        return t;
    }
    static constexpr std::array<CARD32, (1 << Quartets)> MakeQuartetPixelMask() {
        std::array<CARD32, (1 << Quartets)> t{};
        for (int b = 0; b < (1 << Quartets); b++)
            for (int k = 0; k < Quartets; k++)
                if (b & (1 << k)) t[b] |= T::PixelMask << (T::Bits * k % 32);
        return t;
    }

    static constexpr std::array<CARD32, N> starttab = MakeStart(false);
    static constexpr std::array<CARD32, N> endtab = MakeEnd(false);
    static constexpr std::array<CARD32, N> startpartial = MakeStart(true);
    static constexpr std::array<CARD32, N> endpartial = MakeEnd(true);
    static constexpr std::array<CARD32, MaskN> mask = MakeMask(false);
    static constexpr std::array<CARD32, MaskN> rmask = MakeMask(true);
    static constexpr std::array<CARD32, Quartets + 1> QuartetBitsTable = MakeQuartetBits();
    static constexpr std::array<CARD32, (1 << Quartets)> QuartetPixelMaskTable =
        MakeQuartetPixelMask();
};

// Left shift into a pixel's first word, right shift into the next, per
// group position (24 bits per pixel).
inline constexpr std::array<int, 8> cfb24ShiftTable = {0, 0, 24, 8, 16, 16, 8, 0};

// Reduces a raster op with its foreground and plane mask to an and-mask,
// an xor-mask and GXcopy, GXxor, GXand, GXor or GXset (general).
template <class T> int ReduceRasterOp(int rop, CARD32 fg, CARD32 pm, CARD32* andp, CARD32* xorp);

// Run before the processor reaches a window's pixels, when set: a screen
// whose drawing engine may still be writing them waits for it there.
inline void (*beforeWindowPixels)() = nullptr;

// The pixmap behind a drawable: itself, or a window's screen pixmap.
template <class T> inline Pixmap* BackingPixmap(Drawable* pDraw) {
    if (pDraw->type == DrawablePixmap) return reinterpret_cast<Pixmap*>(pDraw);
    if (beforeWindowPixels) beforeWindowPixels();
    if constexpr (T::Bits == 8)
        return static_cast<Pixmap*>(pDraw->pScreen->devPrivate);
    else
        return static_cast<Pixmap*>(pDraw->pScreen->devPrivates[*T::ScreenIndex()].ptr);
}
// A drawable's first pixel word and its row stride in words.
template <class T> void DrawableWords(Drawable* pDraw, CARD32** first, int* stride);

// ---- Row writers.  A run is the bytes b0 <= b < b1 of one row (b1 > b0);
// words outside it are not touched and bytes of its end words outside it
// keep their values.

// Bytes from b & 3 to the end of the word holding byte b.
inline CARD32 StartMask(int b) {
    return ~CARD32{0} << (8 * (b & 3));
}
// Bytes of the word holding byte b - 1 that lie below b.
inline CARD32 EndMask(int b) {
    int n = ((b - 1) & 3) + 1;
    return n == 4 ? ~CARD32{0} : ~CARD32{0} >> (8 * (4 - n));
}

enum class Solid { Copy, Xor, General };

template <Solid K> inline CARD32 ApplySolid(CARD32 d, CARD32 a, CARD32 x) {
    if constexpr (K == Solid::Copy)
        return x;
    else if constexpr (K == Solid::Xor)
        return d ^ x;
    else
        return (d & a) ^ x;
}
template <Solid K> inline CARD32 ApplySolidMasked(CARD32 d, CARD32 a, CARD32 x, CARD32 k) {
    if constexpr (K == Solid::Copy)
        return (d & ~k) | (x & k);
    else if constexpr (K == Solid::Xor)
        return d ^ (x & k);
    else
        return (d & (a | ~k)) ^ (x & k);
}

// One row of a solid fill: dst = (dst & and) ^ xor, the masks by word place.
template <class T, Solid K>
inline void SolidRow(CARD32* row, int b0, int b1, const Pattern3& a, const Pattern3& x) {
    int w0 = b0 >> 2, w1 = (b1 - 1) >> 2;
    CARD32 sm = StartMask(b0), em = EndMask(b1);
    auto place = [](int w) { return T::Bytes == 3 ? w % 3 : 0; };
    if (w0 == w1) {
        int p = place(w0);
        row[w0] = ApplySolidMasked<K>(row[w0], a.w[p], x.w[p], sm & em);
        return;
    }
    if (sm != ~CARD32{0}) {
        int p = place(w0);
        row[w0] = ApplySolidMasked<K>(row[w0], a.w[p], x.w[p], sm);
        w0++;
    }
    if (em != ~CARD32{0}) {
        int p = place(w1);
        row[w1] = ApplySolidMasked<K>(row[w1], a.w[p], x.w[p], em);
        w1--;
    }
    if constexpr (T::Bytes != 3) {
        const CARD32 av = a.w[0], xv = x.w[0];
        for (int i = w0; i <= w1; i++)
            row[i] = ApplySolid<K>(row[i], av, xv);
    } else {
        int i = w0, p = w0 % 3;
        for (; i <= w1 && p != 0; i++, p = (p + 1) % 3)
            row[i] = ApplySolid<K>(row[i], a.w[p], x.w[p]);
        for (; i + 2 <= w1; i += 3) {
            row[i] = ApplySolid<K>(row[i], a.w[0], x.w[0]);
            row[i + 1] = ApplySolid<K>(row[i + 1], a.w[1], x.w[1]);
            row[i + 2] = ApplySolid<K>(row[i + 2], a.w[2], x.w[2]);
        }
        for (p = 0; i <= w1; i++, p++)
            row[i] = ApplySolid<K>(row[i], a.w[p], x.w[p]);
    }
}

// mergeRopBits with the plane mask folded in, per word place.
struct MergeSet {
    CARD32 ca1, cx1, ca2, cx2;
};
struct Merge3 {
    MergeSet s[3];
    bool copy; // GXcopy with every plane of the pixel: plain stores
};
template <class T> inline Merge3 FoldMerge(int alu, CARD32 planemask) {
    Pattern3 m = Spread<T>(planemask);
    const MergeRopEntry& e = mergeRopBits[alu & 15];
    Merge3 r{};
    for (int i = 0; i < 3; i++)
        r.s[i] = MergeSet{e.ca1 & m.w[i], e.cx1 | ~m.w[i], e.ca2 & m.w[i], e.cx2 & m.w[i]};
    r.copy = (alu & 15) == 3 && (planemask & T::PixelMask) == T::PixelMask;
    return r;
}
inline CARD32 ApplyMerge(const MergeSet& m, CARD32 d, CARD32 s, CARD32 k) {
    CARD32 a = (s & m.ca1) ^ m.cx1, x = (s & m.ca2) ^ m.cx2;
    return (d & (a | ~k)) ^ (x & k);
}

// Merges the bytes src[0 .. b1 - b0) into the run b0 .. b1 of a row.
template <class T>
inline void MergeRowBytes(CARD32* row, int b0, int b1, const unsigned char* src, const Merge3& m) {
    if (m.copy) {
        std::memcpy(reinterpret_cast<unsigned char*>(row) + b0, src, static_cast<size_t>(b1 - b0));
        return;
    }
    int w0 = b0 >> 2, w1 = (b1 - 1) >> 2;
    auto place = [](int w) { return T::Bytes == 3 ? w % 3 : 0; };
    // The source word under destination word w; bytes outside the run are 0.
    auto load = [&](int w) {
        int lo = w * 4 < b0 ? b0 : w * 4, hi = w * 4 + 4 > b1 ? b1 : w * 4 + 4;
        CARD32 s = 0;
        std::memcpy(reinterpret_cast<unsigned char*>(&s) + (lo - w * 4), src + (lo - b0),
                    static_cast<size_t>(hi - lo));
        return s;
    };
    if (w0 == w1) {
        row[w0] = ApplyMerge(m.s[place(w0)], row[w0], load(w0), StartMask(b0) & EndMask(b1));
        return;
    }
    row[w0] = ApplyMerge(m.s[place(w0)], row[w0], load(w0), StartMask(b0));
    for (int w = w0 + 1; w < w1; w++) {
        CARD32 s;
        std::memcpy(&s, src + (w * 4 - b0), 4);
        row[w] = ApplyMerge(m.s[place(w)], row[w], s, ~CARD32{0});
    }
    row[w1] = ApplyMerge(m.s[place(w1)], row[w1], load(w1), EndMask(b1));
}

// Pixels one at a time, for the routines that work pixel by pixel.
template <class T> inline CARD32 GetPixel(const unsigned char* rowBytes, int x) {
    CARD32 v = 0;
    std::memcpy(&v, rowBytes + static_cast<long>(x) * T::Bytes, T::Bytes);
    return v;
}
template <class T> inline void PutPixel(unsigned char* rowBytes, int x, CARD32 v) {
    std::memcpy(rowBytes + static_cast<long>(x) * T::Bytes, &v, T::Bytes);
}
// A raster op on one pixel under the plane mask.
template <class T> inline CARD32 RopPixel(int alu, CARD32 src, CARD32 dst, CARD32 pm) {
    const MergeRopEntry& e = mergeRopBits[alu & 15];
    CARD32 r = (dst & ((src & e.ca1) ^ e.cx1)) ^ ((src & e.ca2) ^ e.cx2);
    pm &= T::PixelMask;
    return ((dst & ~pm) | (r & pm)) & T::PixelMask;
}

} // namespace cfb
