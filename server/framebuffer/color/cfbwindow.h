// The screen's window procedures for the colour framebuffer: the window
// private with its rotated background and border tiles, moves, attribute
// changes, copying a moved window's contents and painting, at every pixel
// size.
#pragma once

#include "framebuffer/color/cfbpixel.h"

// Offers one set of window procedures as templates over the pixel type, and gives each instance a
// plain prefixed name such as cfb16PaintWindow. The extern declarations keep including sources
// from instantiating the templates themselves, so they link to the instances made in the source
// file. The name macro then binds constant function pointers to those instances, which suits
// tables of screen procedures.
struct Region;
struct Window;

namespace cfb {
// Resets the window's private, whose storage must already exist; the other procedures rely on the
// pointers and flags it leaves.
template <class T> Bool CreateWindow(Window* pWin);
template <class T> Bool DestroyWindow(Window* pWin);
// Ignores x and y and reads the new position from the drawable, which must be updated before the
// call.
template <class T> Bool PositionWindow(Window* pWin, int x, int y);
template <class T> Bool ChangeWindowAttributes(Window* pWin, Mask mask);
template <class T> Bool MapWindow(Window* pWin);
template <class T> Bool UnmapWindow(Window* pWin);
// ptOldOrg is the origin before the move; prgnSrc comes in at the old position and is left shifted
// to the new one.
template <class T> void CopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc);
// Pass 0 in what for the background and 1 for the border.
template <class T> void PaintWindow(Window* pWin, Region* pRegion, int what);
template <class T> void FillBoxSolid(Drawable* pDraw, int nBox, Box* pBox, CARD32 pixel);
template <class T> void FillBoxTile32(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile);

// A procedure added above needs a line here, in the instantiation macro of the source file and in
// the name macro below.
#define XC_CFB_WIN_EXTERN(T)                                                                       \
    extern template Bool CreateWindow<T>(Window*);                                                 \
    extern template Bool DestroyWindow<T>(Window*);                                                \
    extern template Bool PositionWindow<T>(Window*, int, int);                                     \
    extern template Bool ChangeWindowAttributes<T>(Window*, Mask);                                 \
    extern template Bool MapWindow<T>(Window*);                                                    \
    extern template Bool UnmapWindow<T>(Window*);                                                  \
    extern template void CopyWindow<T>(Window*, Point, Region*);                                   \
    extern template void PaintWindow<T>(Window*, Region*, int);                                    \
    extern template void FillBoxSolid<T>(Drawable*, int, Box*, CARD32);                            \
    extern template void FillBoxTile32<T>(Drawable*, int, Box*, Pixmap*);
XC_CFB_WIN_EXTERN(Pix8)
XC_CFB_WIN_EXTERN(Pix16)
XC_CFB_WIN_EXTERN(Pix24)
XC_CFB_WIN_EXTERN(Pix32)
#undef XC_CFB_WIN_EXTERN
} // namespace cfb

// Pastes the prefix onto each name, so cfb24 with Pix24 makes cfb24CopyWindow point to
// cfb::CopyWindow<cfb::Pix24>.
#define XC_CFB_WIN_NAMES(pre, P)                                                                   \
    inline constexpr auto pre##CreateWindow = &cfb::CreateWindow<cfb::P>;                          \
    inline constexpr auto pre##DestroyWindow = &cfb::DestroyWindow<cfb::P>;                        \
    inline constexpr auto pre##PositionWindow = &cfb::PositionWindow<cfb::P>;                      \
    inline constexpr auto pre##ChangeWindowAttributes = &cfb::ChangeWindowAttributes<cfb::P>;      \
    inline constexpr auto pre##MapWindow = &cfb::MapWindow<cfb::P>;                                \
    inline constexpr auto pre##UnmapWindow = &cfb::UnmapWindow<cfb::P>;                            \
    inline constexpr auto pre##CopyWindow = &cfb::CopyWindow<cfb::P>;                              \
    inline constexpr auto pre##PaintWindow = &cfb::PaintWindow<cfb::P>;                            \
    inline constexpr auto pre##FillBoxSolid = &cfb::FillBoxSolid<cfb::P>;                          \
    inline constexpr auto pre##FillBoxTile32 = &cfb::FillBoxTile32<cfb::P>;
XC_CFB_WIN_NAMES(cfb, Pix8)
XC_CFB_WIN_NAMES(cfb16, Pix16)
XC_CFB_WIN_NAMES(cfb24, Pix24)
XC_CFB_WIN_NAMES(cfb32, Pix32)
#undef XC_CFB_WIN_NAMES
