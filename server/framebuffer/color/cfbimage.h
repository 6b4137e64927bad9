// Client images in and out of colour drawables, and the backing-store
// save and restore routines, at every pixel size.
#pragma once

#include "framebuffer/color/cfbpixel.h"
#include "render/mibstore.h"

struct GC;
struct Region;
struct Window;

namespace cfb {
template <class T>
void PutImage(Drawable* pDraw, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
              int format, char* pImage);
template <class T>
void GetImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned format,
              unsigned long planeMask, char* pdstLine);
template <class T>
void SaveAreas(Pixmap* pPixmap, Region* prgnSave, int xorg, int yorg, Window* pWin);
template <class T>
void RestoreAreas(Pixmap* pPixmap, Region* prgnRestore, int xorg, int yorg, Window* pWin);

#define XC_CFB_IMAGE_EXTERN(T)                                                                     \
    extern template void PutImage<T>(Drawable*, GC*, int, int, int, int, int, int, int, char*);    \
    extern template void GetImage<T>(Drawable*, int, int, int, int, unsigned, unsigned long,       \
                                     char*);                                                       \
    extern template void SaveAreas<T>(Pixmap*, Region*, int, int, Window*);                        \
    extern template void RestoreAreas<T>(Pixmap*, Region*, int, int, Window*);
XC_CFB_IMAGE_EXTERN(Pix8)
XC_CFB_IMAGE_EXTERN(Pix16)
XC_CFB_IMAGE_EXTERN(Pix24)
XC_CFB_IMAGE_EXTERN(Pix32)
#undef XC_CFB_IMAGE_EXTERN
} // namespace cfb

#define XC_CFB_IMAGE_NAMES(pre, P)                                                                 \
    inline constexpr auto pre##PutImage = &cfb::PutImage<cfb::P>;                                  \
    inline constexpr auto pre##GetImage = &cfb::GetImage<cfb::P>;                                  \
    inline constexpr auto pre##SaveAreas = &cfb::SaveAreas<cfb::P>;                                \
    inline constexpr auto pre##RestoreAreas = &cfb::RestoreAreas<cfb::P>;
XC_CFB_IMAGE_NAMES(cfb, Pix8)
XC_CFB_IMAGE_NAMES(cfb16, Pix16)
XC_CFB_IMAGE_NAMES(cfb24, Pix24)
XC_CFB_IMAGE_NAMES(cfb32, Pix32)
#undef XC_CFB_IMAGE_NAMES
// One plane of 8-bit pixels into a bitmap, for the XY image reader.
void cfbCopyImagePlane(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                       unsigned long bitPlane);

// The backing-store routines of each size: save and restore; the other
// slots stay empty (the backing-store layer draws those cases itself).
extern BSFuncRec cfbBSFuncRec;
extern BSFuncRec cfb16BSFuncRec;
extern BSFuncRec cfb24BSFuncRec;
extern BSFuncRec cfb32BSFuncRec;
