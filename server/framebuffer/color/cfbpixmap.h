// Colour pixmaps and the framebuffer privates: the shared GC and window
// indices, the screen pixmap's private, creating, copying, padding and
// rotating pixmaps, at every pixel size.
#pragma once

#include "framebuffer/color/cfbpixel.h"
#include "render/migc.h"

// The GC and window indices every pixel size shares with the monochrome
// framebuffer (mfbAllocatePrivates makes them).
extern int cfbGCPrivateIndex;
// AllocatePrivates sets this and the GC index as a pair; both hold -1 before that.
extern int cfbWindowPrivateIndex;

// Needs AllocatePrivates to have run: it replaces the initial -1 and registers sizeof(FbGCPrivate)
// for this slot, the type cast to here.
inline FbGCPrivate* cfbGetGCPrivate(GC* pGC) {
    return static_cast<FbGCPrivate*>(pGC->devPrivates[cfbGCPrivateIndex].ptr);
}

namespace cfb {
// Non-null pointers receive newly made indices; passing back a pair obtained earlier reuses it.
template <class T> Bool AllocatePrivates(Screen* pScreen, int* windowIndex, int* gcIndex);
// The row format follows depth alone, whichever size T is. Returns null for a size or depth out of
// range or when memory runs out.
template <class T> Pixmap* CreatePixmap(Screen* pScreen, int width, int height, int depth);
// Drops one reference and frees the memory with the last one; TRUE either way.
template <class T> Bool DestroyPixmap(Pixmap* pPixmap);
template <class T> Pixmap* CopyPixmap(Pixmap* pSrc);
// Works in place and changes the width too. Rows whose bits do not divide 32, or already fill it,
// are left alone.
template <class T> void PadPixmap(Pixmap* pPixmap);
// Positive rw moves pixels right, negative left. The width must be 4 at 8 bits, 2 at 16 and 1 at
// 24 or 32, where a rotation changes nothing; another width is logged and nothing moves. 1-bit
// pixmaps go to mfbXRotatePixmap.
template <class T> void XRotatePixmap(Pixmap* pPix, int rw);
// Positive rh moves rows down, wrapping at the height, which need not be a power of two.
template <class T> void YRotatePixmap(Pixmap* pPix, int rh);
// *ppdstPix may be null or an earlier result. It can be destroyed and replaced, so read it again
// afterwards; it is null if a new copy could not be made.
template <class T> void CopyRotatePixmap(Pixmap* psrcPix, Pixmap** ppdstPix, int xrot, int yrot);

// A template added above needs a line here and in XC_CFB_INSTANTIATE, for including files see no
// bodies.
#define XC_CFB_EXTERN(T)                                                                           \
    extern template Bool AllocatePrivates<T>(Screen*, int*, int*);                                 \
    extern template Pixmap* CreatePixmap<T>(Screen*, int, int, int);                               \
    extern template Bool DestroyPixmap<T>(Pixmap*);                                                \
    extern template Pixmap* CopyPixmap<T>(Pixmap*);                                                \
    extern template void PadPixmap<T>(Pixmap*);                                                    \
    extern template void XRotatePixmap<T>(Pixmap*, int);                                           \
    extern template void YRotatePixmap<T>(Pixmap*, int);                                           \
    extern template void CopyRotatePixmap<T>(Pixmap*, Pixmap**, int, int);
XC_CFB_EXTERN(Pix8)
XC_CFB_EXTERN(Pix16)
XC_CFB_EXTERN(Pix24)
XC_CFB_EXTERN(Pix32)
#undef XC_CFB_EXTERN
} // namespace cfb

// An operation has the same pointer type at each size, so one function slot can take any of the
// four.
inline constexpr auto cfbAllocatePrivates = &cfb::AllocatePrivates<cfb::Pix8>;
inline constexpr auto cfb16AllocatePrivates = &cfb::AllocatePrivates<cfb::Pix16>;
inline constexpr auto cfb24AllocatePrivates = &cfb::AllocatePrivates<cfb::Pix24>;
inline constexpr auto cfb32AllocatePrivates = &cfb::AllocatePrivates<cfb::Pix32>;
inline constexpr auto cfbCreatePixmap = &cfb::CreatePixmap<cfb::Pix8>;
inline constexpr auto cfb16CreatePixmap = &cfb::CreatePixmap<cfb::Pix16>;
inline constexpr auto cfb24CreatePixmap = &cfb::CreatePixmap<cfb::Pix24>;
inline constexpr auto cfb32CreatePixmap = &cfb::CreatePixmap<cfb::Pix32>;
inline constexpr auto cfbDestroyPixmap = &cfb::DestroyPixmap<cfb::Pix8>;
inline constexpr auto cfb16DestroyPixmap = &cfb::DestroyPixmap<cfb::Pix16>;
inline constexpr auto cfb24DestroyPixmap = &cfb::DestroyPixmap<cfb::Pix24>;
inline constexpr auto cfb32DestroyPixmap = &cfb::DestroyPixmap<cfb::Pix32>;
inline constexpr auto cfbCopyPixmap = &cfb::CopyPixmap<cfb::Pix8>;
inline constexpr auto cfb16CopyPixmap = &cfb::CopyPixmap<cfb::Pix16>;
inline constexpr auto cfb24CopyPixmap = &cfb::CopyPixmap<cfb::Pix24>;
inline constexpr auto cfb32CopyPixmap = &cfb::CopyPixmap<cfb::Pix32>;
inline constexpr auto cfbPadPixmap = &cfb::PadPixmap<cfb::Pix8>;
inline constexpr auto cfb16PadPixmap = &cfb::PadPixmap<cfb::Pix16>;
inline constexpr auto cfb24PadPixmap = &cfb::PadPixmap<cfb::Pix24>;
inline constexpr auto cfb32PadPixmap = &cfb::PadPixmap<cfb::Pix32>;
inline constexpr auto cfbXRotatePixmap = &cfb::XRotatePixmap<cfb::Pix8>;
inline constexpr auto cfb16XRotatePixmap = &cfb::XRotatePixmap<cfb::Pix16>;
inline constexpr auto cfb24XRotatePixmap = &cfb::XRotatePixmap<cfb::Pix24>;
inline constexpr auto cfb32XRotatePixmap = &cfb::XRotatePixmap<cfb::Pix32>;
inline constexpr auto cfbYRotatePixmap = &cfb::YRotatePixmap<cfb::Pix8>;
inline constexpr auto cfb16YRotatePixmap = &cfb::YRotatePixmap<cfb::Pix16>;
inline constexpr auto cfb24YRotatePixmap = &cfb::YRotatePixmap<cfb::Pix24>;
inline constexpr auto cfb32YRotatePixmap = &cfb::YRotatePixmap<cfb::Pix32>;
inline constexpr auto cfbCopyRotatePixmap = &cfb::CopyRotatePixmap<cfb::Pix8>;
inline constexpr auto cfb16CopyRotatePixmap = &cfb::CopyRotatePixmap<cfb::Pix16>;
inline constexpr auto cfb24CopyRotatePixmap = &cfb::CopyRotatePixmap<cfb::Pix24>;
inline constexpr auto cfb32CopyRotatePixmap = &cfb::CopyRotatePixmap<cfb::Pix32>;
