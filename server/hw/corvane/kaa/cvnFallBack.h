// The software side of the acceleration layer, one set of templates over the
// colour framebuffer's pixel sizes: the operation pickers GC validation runs,
// the fallback wrappers the accelerated operations hand requests to, the
// image and bitmap writers that reach the whole frame buffer, and the plane
// copies the colour framebuffer has no routine for at 16 and 32 bits.
#pragma once

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixel.h"

struct CharInfo;
struct Region;

// Set while the stippled boxes handed to the 16, 24 and 32 bit stippled
// fallback are in screen coordinates rather than the drawable's.
extern bool UsingStippleFallBack;

namespace kaa {

// Pickers: with fresh set the colour framebuffer's choice for the GC's state,
// else the operation already in the table.
template <class T> void GCNewFillPolygon(GC* pGC, bool fresh);
template <class T> void GCNewRectangle(GC* pGC, bool fresh);
template <class T> void GCNewLine(GC* pGC, Drawable* pDraw, bool fresh);
template <class T> void GCNewText(GC* pGC, bool fresh);
template <class T> void GCNewFillSpans(GC* pGC, bool fresh);
template <class T> void GCNewFillArea(GC* pGC, bool fresh);
template <class T> void GCNewCopyArea(GC* pGC);

// Fallback wrappers: each picks its routine at the time of the call.
template <class T>
void ImageGlyphBltFallBack(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                           pointer pglyphBase);
template <class T>
void PolyGlyphBltFallBack(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                          pointer pglyphBase);
template <class T>
void FillSpansFallBack(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
// The framebuffer's own polygon fill and zero-width polyline, for figures
// too small to be worth the engine's per-row or per-piece commands.
template <class T>
void FillPolygonFallBack(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* ppt);
template <class T> void PolylinesFallBack(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt);
template <class T> void FillRectTileFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
template <class T> void FillRectStippledFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
template <class T>
void FillRectOpaqueStippledFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
// The stippled box fill of 16, 24 and 32 bits: the generic box fill over the
// framebuffer's stipple spans.
void miFillRectStippledFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);

// Writers into the accelerated screen's frame buffer, in frame-buffer
// coordinates and unclipped, so off-screen memory is reachable.
template <class T>
void ImageWriteFallBack(int x, int y, int w, int h, unsigned char* src, int srcwidth, int rop,
                        unsigned planemask);
template <class T>
void WriteBitmapFallBack(int x, int y, int w, int h, unsigned char* src, int srcwidth, int srcx,
                         int srcy, int bg, int fg, int rop, unsigned planemask);
template <class T> void GetLongWidthAndPointer(Drawable* pDraw, int* nlwidth, unsigned long** addr);

// A depth-1 drawable expanded to foreground and background pixels (16 and
// 32 bits).
template <class T>
void CopyPlane1toN(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long bitPlane, unsigned long bg,
                   unsigned long fg);
// One bit plane of 16 or 32 bit pixels into a depth-1 drawable.
template <class T>
void CopyPlaneNto1(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                   unsigned long planemask, unsigned long bitPlane);

#define XC_KAA_EXTERN(T)                                                                           \
    extern template void GCNewFillPolygon<T>(GC*, bool);                                           \
    extern template void GCNewRectangle<T>(GC*, bool);                                             \
    extern template void GCNewLine<T>(GC*, Drawable*, bool);                                       \
    extern template void GCNewText<T>(GC*, bool);                                                  \
    extern template void GCNewFillSpans<T>(GC*, bool);                                             \
    extern template void GCNewFillArea<T>(GC*, bool);                                              \
    extern template void GCNewCopyArea<T>(GC*);                                                    \
    extern template void ImageGlyphBltFallBack<T>(Drawable*, GC*, int, int, unsigned, CharInfo**,  \
                                                  pointer);                                        \
    extern template void PolyGlyphBltFallBack<T>(Drawable*, GC*, int, int, unsigned, CharInfo**,   \
                                                 pointer);                                         \
    extern template void FillSpansFallBack<T>(Drawable*, GC*, int, Point*, int*, int);             \
    extern template void FillPolygonFallBack<T>(Drawable*, GC*, int, int, int, Point*);            \
    extern template void PolylinesFallBack<T>(Drawable*, GC*, int, int, Point*);                   \
    extern template void FillRectTileFallBack<T>(Drawable*, GC*, int, Box*);                       \
    extern template void FillRectStippledFallBack<T>(Drawable*, GC*, int, Box*);                   \
    extern template void FillRectOpaqueStippledFallBack<T>(Drawable*, GC*, int, Box*);             \
    extern template void ImageWriteFallBack<T>(int, int, int, int, unsigned char*, int, int,       \
                                               unsigned);                                          \
    extern template void GetLongWidthAndPointer<T>(Drawable*, int*, unsigned long**);
XC_KAA_EXTERN(cfb::Pix8)
XC_KAA_EXTERN(cfb::Pix16)
XC_KAA_EXTERN(cfb::Pix24)
XC_KAA_EXTERN(cfb::Pix32)
#undef XC_KAA_EXTERN

#define XC_KAA_BITMAP_EXTERN(T)                                                                    \
    extern template void WriteBitmapFallBack<T>(int, int, int, int, unsigned char*, int, int, int, \
                                                int, int, int, unsigned);
XC_KAA_BITMAP_EXTERN(cfb::Pix8)
XC_KAA_BITMAP_EXTERN(cfb::Pix16)
XC_KAA_BITMAP_EXTERN(cfb::Pix32)
#undef XC_KAA_BITMAP_EXTERN

#define XC_KAA_PLANE_EXTERN(T)                                                                     \
    extern template void CopyPlane1toN<T>(Drawable*, Drawable*, int, Region*, Point*,              \
                                          unsigned long, unsigned long, unsigned long,             \
                                          unsigned long);                                          \
    extern template void CopyPlaneNto1<T>(Drawable*, Drawable*, int, Region*, Point*,              \
                                          unsigned long, unsigned long);
XC_KAA_PLANE_EXTERN(cfb::Pix16)
XC_KAA_PLANE_EXTERN(cfb::Pix32)
#undef XC_KAA_PLANE_EXTERN

} // namespace kaa

#define XC_KAA_NAMES(n, P)                                                                         \
    inline constexpr auto cvnGCNewFillPolygon##n = &kaa::GCNewFillPolygon<cfb::P>;                 \
    inline constexpr auto cvnGCNewRectangle##n = &kaa::GCNewRectangle<cfb::P>;                     \
    inline constexpr auto cvnGCNewLine##n = &kaa::GCNewLine<cfb::P>;                               \
    inline constexpr auto cvnGCNewText##n = &kaa::GCNewText<cfb::P>;                               \
    inline constexpr auto cvnGCNewFillSpans##n = &kaa::GCNewFillSpans<cfb::P>;                     \
    inline constexpr auto cvnGCNewFillArea##n = &kaa::GCNewFillArea<cfb::P>;                       \
    inline constexpr auto cvnGCNewCopyArea##n = &kaa::GCNewCopyArea<cfb::P>;                       \
    inline constexpr auto cvnImageGlyphBltFallBack##n = &kaa::ImageGlyphBltFallBack<cfb::P>;       \
    inline constexpr auto cvnPolyGlyphBltFallBack##n = &kaa::PolyGlyphBltFallBack<cfb::P>;         \
    inline constexpr auto cvnFillSpansFallBack##n = &kaa::FillSpansFallBack<cfb::P>;               \
    inline constexpr auto cvnFillRectTileFallBack##n = &kaa::FillRectTileFallBack<cfb::P>;         \
    inline constexpr auto cvnFillRectStippledFallBack##n = &kaa::FillRectStippledFallBack<cfb::P>; \
    inline constexpr auto cvnFillRectOpaqueStippledFallBack##n =                                   \
        &kaa::FillRectOpaqueStippledFallBack<cfb::P>;                                              \
    inline constexpr auto cvnImageWriteFallBack##n = &kaa::ImageWriteFallBack<cfb::P>;             \
    inline constexpr auto cvncfbGetLongWidthAndPointer##n = &kaa::GetLongWidthAndPointer<cfb::P>;
XC_KAA_NAMES(8, Pix8)
XC_KAA_NAMES(16, Pix16)
XC_KAA_NAMES(24, Pix24)
XC_KAA_NAMES(32, Pix32)
#undef XC_KAA_NAMES

inline constexpr auto cvnWriteBitmapFallBack8 = &kaa::WriteBitmapFallBack<cfb::Pix8>;
inline constexpr auto cvnWriteBitmapFallBack16 = &kaa::WriteBitmapFallBack<cfb::Pix16>;
inline constexpr auto cvnWriteBitmapFallBack32 = &kaa::WriteBitmapFallBack<cfb::Pix32>;
inline constexpr auto cvnmiFillRectStippledFallBack = &kaa::miFillRectStippledFallBack;
inline constexpr auto cfbCopyPlane1to16 = &kaa::CopyPlane1toN<cfb::Pix16>;
inline constexpr auto cfbCopyPlane1to32 = &kaa::CopyPlane1toN<cfb::Pix32>;
inline constexpr auto cfbCopyPlane16to1 = &kaa::CopyPlaneNto1<cfb::Pix16>;
inline constexpr auto cfbCopyPlane32to1 = &kaa::CopyPlaneNto1<cfb::Pix32>;
