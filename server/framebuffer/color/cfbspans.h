// Writing rows of ready-made pixels through a GC (SetSpans) and reading
// them out of a drawable (GetSpans), at every pixel size.
#pragma once

#include "framebuffer/color/cfbpixel.h"

// Declares the templates that write and read spans of pixels, and gives every pixel size plain
// names for them. The extern declarations keep including files from compiling the bodies again. GC
// is used only through pointers, so a forward declaration is enough.
struct GC;

namespace cfb {
// Spans lie back to back in psrc, each padded to a 32-bit word; a width of zero or less takes no
// room. A nonzero fSorted promises that y never decreases.
template <class T>
void SetSpans(Drawable* pDraw, GC* pGC, char* psrc, Point* ppt, int* pwidth, int nspans,
              int fSorted);
// Pixels xStart .. xEnd - 1 of row y, pixel x from source pixel x - xOrigin.
template <class T>
void SetScanline(int y, int xOrigin, int xStart, int xEnd, const CARD32* psrc, int alu,
                 CARD32* pdstBase, int widthDst, unsigned long planemask);
// pdstStart needs room for the padded widths: 5 pixels of 8 bits take 8 bytes.
template <class T>
void GetSpans(Drawable* pDraw, int wMax, Point* ppt, int* pwidth, int nspans, char* pdstStart);

#define XC_CFB_SPANS_EXTERN(T)                                                                     \
    extern template void SetSpans<T>(Drawable*, GC*, char*, Point*, int*, int, int);               \
    extern template void SetScanline<T>(int, int, int, int, const CARD32*, int, CARD32*, int,      \
                                        unsigned long);                                            \
    extern template void GetSpans<T>(Drawable*, int, Point*, int*, int, char*);
XC_CFB_SPANS_EXTERN(Pix8)
XC_CFB_SPANS_EXTERN(Pix16)
XC_CFB_SPANS_EXTERN(Pix24)
XC_CFB_SPANS_EXTERN(Pix32)
#undef XC_CFB_SPANS_EXTERN
} // namespace cfb

// The bare cfb prefix means 8 bits per pixel; the other prefixes carry their size.
inline constexpr auto cfbSetSpans = &cfb::SetSpans<cfb::Pix8>;
inline constexpr auto cfb16SetSpans = &cfb::SetSpans<cfb::Pix16>;
inline constexpr auto cfb24SetSpans = &cfb::SetSpans<cfb::Pix24>;
inline constexpr auto cfb32SetSpans = &cfb::SetSpans<cfb::Pix32>;
inline constexpr auto cfbSetScanline = &cfb::SetScanline<cfb::Pix8>;
inline constexpr auto cfb16SetScanline = &cfb::SetScanline<cfb::Pix16>;
inline constexpr auto cfb24SetScanline = &cfb::SetScanline<cfb::Pix24>;
inline constexpr auto cfb32SetScanline = &cfb::SetScanline<cfb::Pix32>;
inline constexpr auto cfbGetSpans = &cfb::GetSpans<cfb::Pix8>;
inline constexpr auto cfb16GetSpans = &cfb::GetSpans<cfb::Pix16>;
inline constexpr auto cfb24GetSpans = &cfb::GetSpans<cfb::Pix24>;
inline constexpr auto cfb32GetSpans = &cfb::GetSpans<cfb::Pix32>;
