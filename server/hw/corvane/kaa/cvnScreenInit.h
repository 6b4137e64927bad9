// The accelerated screen at each pixel size: the colour framebuffer's
// procedures, then the visuals, the frame-buffer geometry, acceleration,
// the accelerated GCs, backing store and the software fallbacks.
#pragma once

#include "base/misc.h"
#include "framebuffer/color/cfbpixel.h"

struct BSFuncRec;
struct Screen;

namespace kaa {
template <class T>
Bool KAAScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                   int width);
// The second half, once the colour framebuffer's procedures are in place.
template <class T>
Bool vgaFinishScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                         int width);
template <class T> BSFuncRec* BSFuncs();
} // namespace kaa

inline constexpr auto cvnKAAScreenInit8bpp = &kaa::KAAScreenInit<cfb::Pix8>;
inline constexpr auto cvnKAAScreenInit16bpp = &kaa::KAAScreenInit<cfb::Pix16>;
inline constexpr auto cvnKAAScreenInit24bpp = &kaa::KAAScreenInit<cfb::Pix24>;
inline constexpr auto cvnKAAScreenInit32bpp = &kaa::KAAScreenInit<cfb::Pix32>;
