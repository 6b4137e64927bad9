// Solid polygons filled straight into pixel memory when the clip is one
// box, every vertex lies in it and each scanline crosses the outline at
// most twice; anything else goes to the general filler.
#pragma once

#include "framebuffer/color/cfbpixel.h"

struct GC;

namespace cfb {

template <class T, Solid K>
void FillPoly1Rect(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* ptsIn);

} // namespace cfb

#define XC_CFB_POLY_NAMES(pre, T)                                                                  \
    inline constexpr auto pre##FillPoly1RectCopy = &cfb::FillPoly1Rect<cfb::T, cfb::Solid::Copy>;  \
    inline constexpr auto pre##FillPoly1RectGeneral =                                              \
        &cfb::FillPoly1Rect<cfb::T, cfb::Solid::General>;
XC_CFB_POLY_NAMES(cfb, Pix8)
XC_CFB_POLY_NAMES(cfb16, Pix16)
XC_CFB_POLY_NAMES(cfb24, Pix24)
XC_CFB_POLY_NAMES(cfb32, Pix32)
#undef XC_CFB_POLY_NAMES
