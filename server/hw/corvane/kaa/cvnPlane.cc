// Plane copies at 16 and 32 bits per pixel: a bitmap expanded into
// foreground and background pixels, and one bit plane of pixels gathered
// into a bitmap.
#include <bit>
#include <cstdint>
#include <cstring>

#include "hw/corvane/kaa/cvnFallBack.h"
#include "region/regionstr.h"

namespace kaa {

namespace {

// n (1 to 32) bits of a bitmap row from bit position sx, pixel order from
// bit 0.  The next word is read only when the bits run into it, so a row's
// last word is never read past; an aligned start takes one word whole.
inline CARD32 SourceChunk(const CARD32* row, int sx, int n) {
    const int s = sx & 31;
    const CARD32* w = row + (sx >> 5);
    if (s == 0) return w[0];
    CARD32 v = w[0] >> s;
    if (s + n > 32) v |= w[1] << (32 - s);
    return v;
}

// Two pixels by two source bits (bit 0 the first pixel), as the bytes one
// store writes: at 16 bits one word with the first pixel in its low half.
template <class T> struct PixelPairs {
    unsigned char bytes[4][2 * T::Bytes];
    PixelPairs(CARD32 bg, CARD32 fg) {
        for (int i = 0; i < 4; i++) {
            cfb::PutPixel<T>(bytes[i], 0, i & 1 ? fg : bg);
            cfb::PutPixel<T>(bytes[i], 1, i & 2 ? fg : bg);
        }
    }
};

// 32 pixels from one chunk of source bits by the pair table.
template <class T>
inline void CopyChunk(unsigned char* d, CARD32 bits, const PixelPairs<T>& pairs, CARD32 bg,
                      CARD32 fg) {
    constexpr int P = 2 * T::Bytes;
    if (T::Bits == 16 && (reinterpret_cast<uintptr_t>(d) & 3)) {
        // Unaligned: one pixel first, fifteen pairs, the last pixel alone.
        cfb::PutPixel<T>(d, 0, bits & 1 ? fg : bg);
        bits >>= 1;
        for (int i = 0; i < 15; i++, bits >>= 2)
            std::memcpy(d + T::Bytes + i * P, pairs.bytes[bits & 3], P);
        cfb::PutPixel<T>(d, 31, bits & 1 ? fg : bg);
        return;
    }
    for (int i = 0; i < 16; i++, bits >>= 2)
        std::memcpy(d + i * P, pairs.bytes[bits & 3], P);
}

} // namespace

template <class T>
void CopyPlane1toN(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long, unsigned long bg, unsigned long fg) {
    if (pSrc->type != DrawablePixmap) return;
    const CARD32 pm = static_cast<CARD32>(planemask) & T::PixelMask;
    const CARD32 fgp = static_cast<CARD32>(fg) & pm, bgp = static_cast<CARD32>(bg) & pm;
    auto* pSrcPix = reinterpret_cast<Pixmap*>(pSrc);
    const auto* sbase = static_cast<const CARD32*>(pSrcPix->devPrivate.ptr);
    const long sstride = pSrcPix->devKind >> 2;
    CARD32* dbase;
    int dstride;
    cfb::DrawableWords<T>(pDst, &dbase, &dstride);
    const bool fast = (rop & 15) == GXcopy && pm == T::PixelMask;
    const PixelPairs<T> pairs(bgp, fgp);

    const int nbox = RegionNumRects(prgnDst);
    const Box* boxes = RegionRects(prgnDst);
    for (int i = 0; i < nbox; i++) {
        const Box& b = boxes[i];
        const int w = b.x2 - b.x1, sx = pptSrc[i].x;
        if (w <= 0) continue;
        for (int row = 0; row < b.y2 - b.y1; row++) {
            const CARD32* srow = sbase + (pptSrc[i].y + row) * sstride;
            unsigned char* drow =
                reinterpret_cast<unsigned char*>(dbase + static_cast<long>(b.y1 + row) * dstride) +
                static_cast<long>(b.x1) * T::Bytes;
            int k = 0;
            if (fast)
                for (; k + 32 <= w; k += 32)
                    CopyChunk<T>(drow + k * T::Bytes, SourceChunk(srow, sx + k, 32), pairs, bgp,
                                 fgp);
            for (; k < w; k += 32) {
                const int n = w - k < 32 ? w - k : 32;
                CARD32 bits = SourceChunk(srow, sx + k, n);
                for (int j = 0; j < n; j++, bits >>= 1) {
                    const CARD32 s = bits & 1 ? fgp : bgp;
                    cfb::PutPixel<T>(
                        drow, k + j,
                        fast ? s : cfb::RopPixel<T>(rop, s, cfb::GetPixel<T>(drow, k + j), pm));
                }
            }
        }
    }
}

template <class T>
void CopyPlaneNto1(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long bitPlane) {
    // The destination has one plane.
    if (!(planemask & 1) || pDst->type != DrawablePixmap) return;
    const int plane = bitPlane ? std::countr_zero(static_cast<CARD32>(bitPlane)) : 31;
    CARD32* sbase;
    int sstride;
    cfb::DrawableWords<T>(pSrc, &sbase, &sstride);
    auto* pDstPix = reinterpret_cast<Pixmap*>(pDst);
    auto* dbase = static_cast<CARD32*>(pDstPix->devPrivate.ptr);
    const long dstride = pDstPix->devKind >> 2;
    const MergeRopEntry& e = mergeRopBits[rop & 15];
    const bool copy = (rop & 15) == GXcopy;

    const int nbox = RegionNumRects(prgnDst);
    const Box* boxes = RegionRects(prgnDst);
    for (int i = 0; i < nbox; i++) {
        const Box& b = boxes[i];
        const int x1 = b.x1, x2 = b.x2, w = x2 - x1;
        if (w <= 0) continue;
        for (int row = 0; row < b.y2 - b.y1; row++) {
            const unsigned char* src =
                reinterpret_cast<const unsigned char*>(sbase + (pptSrc[i].y + row) * sstride) +
                static_cast<long>(pptSrc[i].x) * T::Bytes;
            CARD32* drow = dbase + static_cast<long>(b.y1 + row) * dstride;
            // n source pixels into the bits from position `at` of word d.
            auto store = [&](CARD32& d, int at, int n, CARD32 m) {
                CARD32 bits = 0;
                for (int j = 0; j < n; j++)
                    bits |= ((cfb::GetPixel<T>(src, j) >> plane) & 1) << (at + j);
                src += static_cast<long>(n) * T::Bytes;
                if (copy)
                    d = (d & ~m) | (bits & m);
                else
                    d = (d & ~m) |
                        (((d & ((bits & e.ca1) ^ e.cx1)) ^ ((bits & e.ca2) ^ e.cx2)) & m);
            };
            int word = x1 >> 5;
            if ((x1 & 31) + w <= 32) {
                store(drow[word], x1 & 31, w, partmasks[x1 & 31][w & 31]);
                continue;
            }
            if (x1 & 31) {
                store(drow[word], x1 & 31, 32 - (x1 & 31), starttab[x1 & 31]);
                word++;
            }
            for (; word < x2 >> 5; word++)
                store(drow[word], 0, 32, ~CARD32{0});
            if (x2 & 31) store(drow[word], 0, x2 & 31, endtab[x2 & 31]);
        }
    }
}

#define XC_KAA_PLANE_INSTANTIATE(T)                                                                \
    template void CopyPlane1toN<T>(Drawable*, Drawable*, int, Region*, Point*, unsigned long,      \
                                   unsigned long, unsigned long, unsigned long);                   \
    template void CopyPlaneNto1<T>(Drawable*, Drawable*, int, Region*, Point*, unsigned long,      \
                                   unsigned long);
XC_KAA_PLANE_INSTANTIATE(cfb::Pix16)
XC_KAA_PLANE_INSTANTIATE(cfb::Pix32)
#undef XC_KAA_PLANE_INSTANTIATE

} // namespace kaa
