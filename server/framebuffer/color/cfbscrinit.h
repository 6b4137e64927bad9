// Colour screens: the procedure slots, the visuals and the screen pixmap of
// each pixel size, and their release at the end of a generation.
#pragma once

#include "framebuffer/color/cfbpixel.h"

namespace cfb {

// Allocates the privates and fills the screen's procedure slots.
template <class T>
Bool SetupScreen(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                 int width);
// Visuals of the size's own depth, the machine-independent screen, close
// and backing store.
template <class T>
Bool FinishScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                      int width);
template <class T>
Bool ScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                int width);
template <class T> Bool CloseScreen(int index, Screen* pScreen);
// Above 8 bits per pixel the screen pixmap lives in the size's screen
// private, the device private being left as it was.
template <class T> Bool CreateScreenResources(Screen* pScreen);

#define XC_CFB_SCR_EXTERN(T)                                                                       \
    extern template Bool SetupScreen<T>(Screen*, pointer, int, int, int, int, int);                \
    extern template Bool FinishScreenInit<T>(Screen*, pointer, int, int, int, int, int);           \
    extern template Bool ScreenInit<T>(Screen*, pointer, int, int, int, int, int);                 \
    extern template Bool CloseScreen<T>(int, Screen*);                                             \
    extern template Bool CreateScreenResources<T>(Screen*);
XC_CFB_SCR_EXTERN(Pix8)
XC_CFB_SCR_EXTERN(Pix16)
XC_CFB_SCR_EXTERN(Pix24)
XC_CFB_SCR_EXTERN(Pix32)
#undef XC_CFB_SCR_EXTERN

} // namespace cfb

#define XC_CFB_SCR_NAMES(pre, P)                                                                   \
    inline constexpr auto pre##SetupScreen = &cfb::SetupScreen<cfb::P>;                            \
    inline constexpr auto pre##FinishScreenInit = &cfb::FinishScreenInit<cfb::P>;                  \
    inline constexpr auto pre##ScreenInit = &cfb::ScreenInit<cfb::P>;
XC_CFB_SCR_NAMES(cfb, Pix8)
XC_CFB_SCR_NAMES(cfb16, Pix16)
XC_CFB_SCR_NAMES(cfb24, Pix24)
XC_CFB_SCR_NAMES(cfb32, Pix32)
#undef XC_CFB_SCR_NAMES
// One close for every size; 16, 24 and 32 bits have their own resources.
inline constexpr auto cfbCloseScreen = &cfb::CloseScreen<cfb::Pix8>;
inline constexpr auto cfb16CloseScreen = &cfb::CloseScreen<cfb::Pix16>;
inline constexpr auto cfb24CloseScreen = &cfb::CloseScreen<cfb::Pix24>;
inline constexpr auto cfb32CloseScreen = &cfb::CloseScreen<cfb::Pix32>;
inline constexpr auto cfb16CreateScreenResources = &cfb::CreateScreenResources<cfb::Pix16>;
inline constexpr auto cfb24CreateScreenResources = &cfb::CreateScreenResources<cfb::Pix24>;
inline constexpr auto cfb32CreateScreenResources = &cfb::CreateScreenResources<cfb::Pix32>;
