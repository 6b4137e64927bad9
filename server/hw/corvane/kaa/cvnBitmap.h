// One-bit data drawn by colour expansion on the accelerated screen: bitmap
// writes through the CPU-to-screen window or the scratch buffer, the 24 bit
// solid fill an engine that expands only bytes can offer, CopyPlane with
// its box callbacks, and stippled box fills.  A background of -1 means
// transparent throughout.
#pragma once

#include <array>

#include "base/misc.h"

struct Box;
struct Drawable;
struct GC;
struct Region;

void cvnWriteBitmapCPUToScreenColorExpand(int x, int y, int w, int h, unsigned char* src,
                                          int srcwidth, int srcx, int srcy, int bg, int fg, int rop,
                                          unsigned planemask);
void cvnWriteBitmapScreenToScreenColorExpand(int x, int y, int w, int h, unsigned char* src,
                                             int srcwidth, int srcx, int srcy, int bg, int fg,
                                             int rop, unsigned planemask);

// The 24 bit solid fill by byte expansion: the engine treats every byte of
// the frame buffer as a pixel, so a rectangle is expanded 3 x wide from
// byte 3 x.
void cvnSetupForFillRectSolid24bppColorExpand(int color, int rop, unsigned planemask);
void cvnSubsequentFillRectSolid24bppColorExpand(int x, int y, int w, int h);

namespace kaa {

// Three words of bits, repeated along a row of bytes, that set the bytes
// of one position within each 3-byte pixel (0 the lowest).
constexpr std::array<CARD32, 3> BytePattern(int byte, bool msbFirst) {
    std::array<CARD32, 3> p{};
    for (int bit = 0; bit < 96; bit++)
        if (bit % 3 == byte) {
            const int at = msbFirst ? (bit & ~7) + 7 - (bit & 7) : bit;
            p[at / 32] |= CARD32{1} << (at % 32);
        }
    return p;
}

} // namespace kaa

// The opaque pass sets the middle byte over the low one; the transparent
// pass then sets the high byte.
inline constexpr std::array<CARD32, 3> first_pass_lsb = kaa::BytePattern(1, false);
inline constexpr std::array<CARD32, 3> first_pass_msb = kaa::BytePattern(1, true);
inline constexpr std::array<CARD32, 3> second_pass_lsb = kaa::BytePattern(2, false);
inline constexpr std::array<CARD32, 3> second_pass_msb = kaa::BytePattern(2, true);

bool CopyPlane1ToNIsAccelerated(Drawable* pSrc, Drawable* pDst, int rop, unsigned long planemask,
                                unsigned long fg, unsigned long bg);
Region* cvnCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                     int dstx, int dsty, unsigned long bitPlane);
void cvnCopyPlane1toN(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                      unsigned long planemask, unsigned long bitPlane, unsigned long bg,
                      unsigned long fg);
void cvnCopyPlane1toNLocal(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                           unsigned long planemask, unsigned long bitPlane);
void cvnCopyPlaneNto1(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                      unsigned long planemask, unsigned long bitPlane);

void cvnFillRectStippledCPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
void cvnFillRectStippledScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
// One rectangle of a stipple with its phase (srcx, srcy) already reduced.
void FillStippledCPUToScreenColorExpand(int x, int y, int w, int h, const unsigned char* bits,
                                        int srcwidth, int stipplewidth, int stippleheight, int srcx,
                                        int srcy, int bg, int fg, int rop, unsigned planemask);
void FillStippledScreenToScreenColorExpand(int x, int y, int w, int h, const unsigned char* bits,
                                           int srcwidth, int stipplewidth, int stippleheight,
                                           int srcx, int srcy, int bg, int fg, int rop,
                                           unsigned planemask);
