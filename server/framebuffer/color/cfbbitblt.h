// Copies between colour drawables: the box routines by raster op, the
// bit-block engine with its clipping and exposures, CopyArea and CopyPlane,
// at every pixel size.
#pragma once

#include "base/xptr.h"
#include "framebuffer/color/cfbpixel.h"

struct GC;
struct Region;

// A box routine: copies every box of the destination region from its point
// of the list (both in pixel-memory coordinates).
using DoBitbltProc = void (*)(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst,
                              Point* pptSrc, unsigned long planemask, unsigned long bitPlane);
using CopyPlaneProc = Region* (*)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy,
                                  int width, int height, int dstx, int dsty,
                                  unsigned long bitPlane);

// The plane copy every pixel size hands the cases it has no routine for.
// Never null.
extern CopyPlaneProc cfbPuntCopyPlane;

namespace cfb {

enum class Blt { Copy, Xor, Or, General };

template <class T, Blt K>
void DoBitbltOp(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                unsigned long planemask, unsigned long bitPlane);
template <class T>
void DoBitblt(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
              unsigned long planemask);
template <class T>
Region* BitBlt(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width, int height,
               int dstx, int dsty, DoBitbltProc doBitBlt, unsigned long bitPlane);
template <class T>
Region* CopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width, int height,
                 int dstx, int dsty);
template <class T>
Region* CopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                  int height, int dstx, int dsty, unsigned long bitPlane);

// The order boxes are copied in: bands bottom first when rows go upwards,
// boxes of a band right first when pixels move right.  False when the list
// cannot be had (nothing is copied then).
bool OrderBoxes(const Box* boxes, int nbox, bool bottomUp, bool rightToLeft, XPtr<int>* order);

// The box routine CopyArea and DoBitblt choose for a raster op and plane mask.
template <class T> DoBitbltProc ChooseBitblt(int alu, unsigned long planemask);

// One plane of pixels of any size into a depth-1 pixmap.
template <class T>
void CopyPlaneNto1(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long bitPlane);
// CopyPlane between drawables of any pixel sizes, one pixel at a time: what
// cfbPuntCopyPlane holds until the machine-independent plane copy is there.
Region* CopyPlaneFallback(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                          int height, int dstx, int dsty, unsigned long bitPlane);

#define XC_CFB_BLT_EXTERN(T)                                                                       \
    extern template void DoBitbltOp<T, Blt::Copy>(Drawable*, Drawable*, int, Region*, Point*,      \
                                                  unsigned long, unsigned long);                   \
    extern template void DoBitbltOp<T, Blt::Xor>(Drawable*, Drawable*, int, Region*, Point*,       \
                                                 unsigned long, unsigned long);                    \
    extern template void DoBitbltOp<T, Blt::Or>(Drawable*, Drawable*, int, Region*, Point*,        \
                                                unsigned long, unsigned long);                     \
    extern template void DoBitbltOp<T, Blt::General>(Drawable*, Drawable*, int, Region*, Point*,   \
                                                     unsigned long, unsigned long);                \
    extern template void DoBitblt<T>(Drawable*, Drawable*, int, Region*, Point*, unsigned long);   \
    extern template Region* BitBlt<T>(Drawable*, Drawable*, GC*, int, int, int, int, int, int,     \
                                      DoBitbltProc, unsigned long);                                \
    extern template Region* CopyArea<T>(Drawable*, Drawable*, GC*, int, int, int, int, int, int);  \
    extern template Region* CopyPlane<T>(Drawable*, Drawable*, GC*, int, int, int, int, int, int,  \
                                         unsigned long);                                           \
    extern template DoBitbltProc ChooseBitblt<T>(int, unsigned long);                              \
    extern template void CopyPlaneNto1<T>(Drawable*, Drawable*, int, Region*, Point*,              \
                                          unsigned long, unsigned long);
XC_CFB_BLT_EXTERN(Pix8)
XC_CFB_BLT_EXTERN(Pix16)
XC_CFB_BLT_EXTERN(Pix24)
XC_CFB_BLT_EXTERN(Pix32)
#undef XC_CFB_BLT_EXTERN

// 8 bits per pixel only.
void CopyPlane1to8(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long bitPlane);

} // namespace cfb

#define XC_CFB_BLT_NAMES(pre, P)                                                                   \
    inline constexpr auto pre##DoBitbltCopy = &cfb::DoBitbltOp<cfb::P, cfb::Blt::Copy>;            \
    inline constexpr auto pre##DoBitbltXor = &cfb::DoBitbltOp<cfb::P, cfb::Blt::Xor>;              \
    inline constexpr auto pre##DoBitbltOr = &cfb::DoBitbltOp<cfb::P, cfb::Blt::Or>;                \
    inline constexpr auto pre##DoBitbltGeneral = &cfb::DoBitbltOp<cfb::P, cfb::Blt::General>;      \
    inline constexpr auto pre##DoBitblt = &cfb::DoBitblt<cfb::P>;                                  \
    inline constexpr auto pre##BitBlt = &cfb::BitBlt<cfb::P>;                                      \
    inline constexpr auto pre##CopyArea = &cfb::CopyArea<cfb::P>;                                  \
    inline constexpr auto pre##CopyPlane = &cfb::CopyPlane<cfb::P>;
XC_CFB_BLT_NAMES(cfb, Pix8)
XC_CFB_BLT_NAMES(cfb16, Pix16)
XC_CFB_BLT_NAMES(cfb24, Pix24)
XC_CFB_BLT_NAMES(cfb32, Pix32)
#undef XC_CFB_BLT_NAMES
inline constexpr auto cfbCopyPlane1to8 = &cfb::CopyPlane1to8;
inline constexpr auto cfbCopyPlane8to1 = &cfb::CopyPlaneNto1<cfb::Pix8>;
