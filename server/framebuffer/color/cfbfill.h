// Solid, tiled and stippled fills of boxes and spans at every pixel size:
// PolyFillRect, the box routines behind it, the FillSpans routines and the
// tile routines of any width that window painting shares.
#pragma once

#include "framebuffer/color/cfbpixel.h"

// Declares fill templates that take the pixel type as a parameter, along with choices such as the
// solid kind or a copy flag, so each combination is a function of its own. Some routines take
// their settings through a GC, others receive the tile, rotation, raster op and plane mask
// directly. The four pointer types describe the common signatures, letting a caller pick a routine
// once and then call it without knowing the pixel size. Extern declarations list the combinations
// built elsewhere, and the constants at the end give each a plain name for its pixel size.
struct GC;

namespace cfb {

using BoxProc = void (*)(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
using SpanProc = void (*)(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
using TileBoxProc = void (*)(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile, int xrot, int yrot,
                             int alu, unsigned long planemask);
using TileSpanProc = void (*)(Drawable* pDraw, int n, Point* ppt, int* pwidth, Pixmap* tile,
                              int xrot, int yrot, int alu, unsigned long planemask);

// Takes rectangles rather than boxes, so it does not fit BoxProc as the routines below do.
template <class T> void PolyFillRect(Drawable* pDraw, GC* pGC, int nrect, Rectangle* prect);
// Has the BoxProc signature for every K, so the kind can be chosen once for a GC and the pointer
// kept.
template <class T, Solid K> void FillRectSolid(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
// The span counterpart of FillRectSolid, with the SpanProc signature. By the X convention for
// spans, n counts the entries of both ppt and pwidth, point i starting the span of width i.
template <class T, Solid K>
void SolidSpans(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
// No tile or rotation is passed, so they have to come through pGC; the signature is that of
// BoxProc.
template <class T> void FillRectTileOdd(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
template <class T>
void FillBoxTileOdd(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile, int xrot, int yrot);

// Tiles of any width; Copy ignores the raster op and plane mask.
template <class T, bool Copy>
void FillBoxTile(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile, int xrot, int yrot, int alu,
                 unsigned long planemask);
// Matches TileSpanProc, as FillBoxTile matches TileBoxProc. The alu and planemask parameters stay
// in the signature when Copy is true, so both versions can sit behind one pointer. The caller must
// pick Copy only when a plain copy with all planes is wanted.
template <class T, bool Copy>
void FillSpanTile(Drawable* pDraw, int n, Point* ppt, int* pwidth, Pixmap* tile, int xrot, int yrot,
                  int alu, unsigned long planemask);

// The GC's rotated one-word tile.
template <class T, bool Copy> void FillRectTile32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
// Fits SpanProc, while FillRectTile32 fits BoxProc; choose the same Copy value for both when they
// serve one GC.
template <class T, bool Copy>
void Tile32FS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);

// There is no copy flag here, so one instantiation per pixel size has to handle every raster op
// the GC may carry.
template <class T>
void UnnaturalTileFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
template <class T>
void UnnaturalStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);

// 8 bits per pixel only: stipples rotated into one 32-pixel word per row.
void Stipple32FS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
// Neither of these two is a template, so they need no entry in the extern list below, and both fit
// SpanProc.
void OpaqueStipple32FS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);

// Whether a tile's rows end on a word boundary (the whole-word family).
template <class T> constexpr bool WholeWordTile(int width) {
    // Two 16-bit pixels fill a word, so any even width will do: 6 pixels are 12 bytes, or three
    // words, while 5 pixels are 10 bytes and end in the middle of one.
    if constexpr (T::Bits == 16) return (width & 1) == 0;
    // Each pixel is a word by itself, so the width does not matter.
    if constexpr (T::Bits == 32) return true;
    // This serves both 8 and 24 bits. Since 3 and 4 have no common factor, a row of three-byte
    // pixels also ends on a word only at multiples of four: 4 pixels are 12 bytes, but 6 are 18.
    return (width & 3) == 0;
}

// Tells the compiler that these instantiations exist in some source file and are not to be
// generated by each user of the header. Every line needs a matching explicit instantiation there,
// or the link fails. A new template, or a new value for K or Copy, has to be added in both places.
#define XC_CFB_FILL_EXTERN(T)                                                                      \
    extern template void PolyFillRect<T>(Drawable*, GC*, int, Rectangle*);                         \
    extern template void FillRectSolid<T, Solid::Copy>(Drawable*, GC*, int, Box*);                 \
    extern template void FillRectSolid<T, Solid::Xor>(Drawable*, GC*, int, Box*);                  \
    extern template void FillRectSolid<T, Solid::General>(Drawable*, GC*, int, Box*);              \
    extern template void SolidSpans<T, Solid::Copy>(Drawable*, GC*, int, Point*, int*, int);       \
    extern template void SolidSpans<T, Solid::Xor>(Drawable*, GC*, int, Point*, int*, int);        \
    extern template void SolidSpans<T, Solid::General>(Drawable*, GC*, int, Point*, int*, int);    \
    extern template void FillRectTileOdd<T>(Drawable*, GC*, int, Box*);                            \
    extern template void FillBoxTileOdd<T>(Drawable*, int, Box*, Pixmap*, int, int);               \
    extern template void FillBoxTile<T, true>(Drawable*, int, Box*, Pixmap*, int, int, int,        \
                                              unsigned long);                                      \
    extern template void FillBoxTile<T, false>(Drawable*, int, Box*, Pixmap*, int, int, int,       \
                                               unsigned long);                                     \
    extern template void FillSpanTile<T, true>(Drawable*, int, Point*, int*, Pixmap*, int, int,    \
                                               int, unsigned long);                                \
    extern template void FillSpanTile<T, false>(Drawable*, int, Point*, int*, Pixmap*, int, int,   \
                                                int, unsigned long);                               \
    extern template void FillRectTile32<T, true>(Drawable*, GC*, int, Box*);                       \
    extern template void FillRectTile32<T, false>(Drawable*, GC*, int, Box*);                      \
    extern template void Tile32FS<T, true>(Drawable*, GC*, int, Point*, int*, int);                \
    extern template void Tile32FS<T, false>(Drawable*, GC*, int, Point*, int*, int);               \
    extern template void UnnaturalTileFS<T>(Drawable*, GC*, int, Point*, int*, int);               \
    extern template void UnnaturalStippleFS<T>(Drawable*, GC*, int, Point*, int*, int);
// One line per pixel type; the constants below use the same four types.
XC_CFB_FILL_EXTERN(Pix8)
XC_CFB_FILL_EXTERN(Pix16)
XC_CFB_FILL_EXTERN(Pix24)
XC_CFB_FILL_EXTERN(Pix32)
#undef XC_CFB_FILL_EXTERN

} // namespace cfb

// The routines by the names of each pixel size.  The odd-width and whole-word
// tile families share one word-stream writer; callers still choose by width.
inline constexpr auto cfb8Stipple32FS = &cfb::Stipple32FS;
// Like the other names here, this is a constant pointer and not a function. It can be called or
// stored like one, but it cannot be overloaded or declared again as a function.
inline constexpr auto cfb8OpaqueStipple32FS = &cfb::OpaqueStipple32FS;
// The names without a number stand for 8 bits per pixel; the other sizes carry 16, 24 or 32 after
// the cfb prefix.
inline constexpr auto cfbPolyFillRect = &cfb::PolyFillRect<cfb::Pix8>;
// The Copy, Xor and General endings select the Solid kind, and the three pointers have the same
// type, so they can be swapped freely in a table or a conditional.
inline constexpr auto cfbFillRectSolidCopy = &cfb::FillRectSolid<cfb::Pix8, cfb::Solid::Copy>;
inline constexpr auto cfbFillRectSolidXor = &cfb::FillRectSolid<cfb::Pix8, cfb::Solid::Xor>;
inline constexpr auto cfbFillRectSolidGeneral = &cfb::FillRectSolid<cfb::Pix8, cfb::Solid::General>;
inline constexpr auto cfbSolidSpansCopy = &cfb::SolidSpans<cfb::Pix8, cfb::Solid::Copy>;
inline constexpr auto cfbSolidSpansXor = &cfb::SolidSpans<cfb::Pix8, cfb::Solid::Xor>;
inline constexpr auto cfbSolidSpansGeneral = &cfb::SolidSpans<cfb::Pix8, cfb::Solid::General>;
inline constexpr auto cfbFillRectTileOdd = &cfb::FillRectTileOdd<cfb::Pix8>;
// This one lacks the alu and planemask parameters, so it cannot be stored in a TileBoxProc, unlike
// the Copy and General names that follow.
inline constexpr auto cfbFillBoxTileOdd = &cfb::FillBoxTileOdd<cfb::Pix8>;
// Copy in the name means the true template argument: whatever alu and planemask are passed are
// ignored.
inline constexpr auto cfbFillBoxTileOddCopy = &cfb::FillBoxTile<cfb::Pix8, true>;
inline constexpr auto cfbFillBoxTileOddGeneral = &cfb::FillBoxTile<cfb::Pix8, false>;
inline constexpr auto cfbFillSpanTileOddCopy = &cfb::FillSpanTile<cfb::Pix8, true>;
inline constexpr auto cfbFillSpanTileOddGeneral = &cfb::FillSpanTile<cfb::Pix8, false>;
// Points at the same function as cfbFillBoxTileOddCopy. Comparing pointers therefore cannot tell
// which family a caller chose; the tile width has to be tested, as WholeWordTile does.
inline constexpr auto cfbFillBoxTile32sCopy = &cfb::FillBoxTile<cfb::Pix8, true>;
inline constexpr auto cfbFillBoxTile32sGeneral = &cfb::FillBoxTile<cfb::Pix8, false>;
// The span names are paired in the same way: this equals cfbFillSpanTileOddCopy, and the General
// name below equals its odd-width partner.
inline constexpr auto cfbFillSpanTile32sCopy = &cfb::FillSpanTile<cfb::Pix8, true>;
inline constexpr auto cfbFillSpanTile32sGeneral = &cfb::FillSpanTile<cfb::Pix8, false>;
// Tile32 is a separate family from Tile32s above: it takes a GC in place of a tile pixmap and
// rotation, so the two are not interchangeable.
inline constexpr auto cfbFillRectTile32Copy = &cfb::FillRectTile32<cfb::Pix8, true>;
inline constexpr auto cfbFillRectTile32General = &cfb::FillRectTile32<cfb::Pix8, false>;
inline constexpr auto cfbTile32FSCopy = &cfb::Tile32FS<cfb::Pix8, true>;
inline constexpr auto cfbTile32FSGeneral = &cfb::Tile32FS<cfb::Pix8, false>;
inline constexpr auto cfbUnnaturalTileFS = &cfb::UnnaturalTileFS<cfb::Pix8>;
inline constexpr auto cfbUnnaturalStippleFS = &cfb::UnnaturalStippleFS<cfb::Pix8>;
// The 16-bit set repeats the 8-bit one except for the two Stipple32FS names, which exist at 8 bits
// only.
inline constexpr auto cfb16PolyFillRect = &cfb::PolyFillRect<cfb::Pix16>;
inline constexpr auto cfb16FillRectSolidCopy = &cfb::FillRectSolid<cfb::Pix16, cfb::Solid::Copy>;
inline constexpr auto cfb16FillRectSolidXor = &cfb::FillRectSolid<cfb::Pix16, cfb::Solid::Xor>;
inline constexpr auto cfb16FillRectSolidGeneral =
    &cfb::FillRectSolid<cfb::Pix16, cfb::Solid::General>;
inline constexpr auto cfb16SolidSpansCopy = &cfb::SolidSpans<cfb::Pix16, cfb::Solid::Copy>;
inline constexpr auto cfb16SolidSpansXor = &cfb::SolidSpans<cfb::Pix16, cfb::Solid::Xor>;
inline constexpr auto cfb16SolidSpansGeneral = &cfb::SolidSpans<cfb::Pix16, cfb::Solid::General>;
inline constexpr auto cfb16FillRectTileOdd = &cfb::FillRectTileOdd<cfb::Pix16>;
inline constexpr auto cfb16FillBoxTileOdd = &cfb::FillBoxTileOdd<cfb::Pix16>;
inline constexpr auto cfb16FillBoxTileOddCopy = &cfb::FillBoxTile<cfb::Pix16, true>;
inline constexpr auto cfb16FillBoxTileOddGeneral = &cfb::FillBoxTile<cfb::Pix16, false>;
inline constexpr auto cfb16FillSpanTileOddCopy = &cfb::FillSpanTile<cfb::Pix16, true>;
inline constexpr auto cfb16FillSpanTileOddGeneral = &cfb::FillSpanTile<cfb::Pix16, false>;
// At this size the whole-word names suit even tile widths.
inline constexpr auto cfb16FillBoxTile32sCopy = &cfb::FillBoxTile<cfb::Pix16, true>;
inline constexpr auto cfb16FillBoxTile32sGeneral = &cfb::FillBoxTile<cfb::Pix16, false>;
inline constexpr auto cfb16FillSpanTile32sCopy = &cfb::FillSpanTile<cfb::Pix16, true>;
inline constexpr auto cfb16FillSpanTile32sGeneral = &cfb::FillSpanTile<cfb::Pix16, false>;
inline constexpr auto cfb16FillRectTile32Copy = &cfb::FillRectTile32<cfb::Pix16, true>;
inline constexpr auto cfb16FillRectTile32General = &cfb::FillRectTile32<cfb::Pix16, false>;
inline constexpr auto cfb16Tile32FSCopy = &cfb::Tile32FS<cfb::Pix16, true>;
inline constexpr auto cfb16Tile32FSGeneral = &cfb::Tile32FS<cfb::Pix16, false>;
inline constexpr auto cfb16UnnaturalTileFS = &cfb::UnnaturalTileFS<cfb::Pix16>;
inline constexpr auto cfb16UnnaturalStippleFS = &cfb::UnnaturalStippleFS<cfb::Pix16>;
// From here on the pixel type is Pix24, whose pixels can straddle two words.
inline constexpr auto cfb24PolyFillRect = &cfb::PolyFillRect<cfb::Pix24>;
inline constexpr auto cfb24FillRectSolidCopy = &cfb::FillRectSolid<cfb::Pix24, cfb::Solid::Copy>;
inline constexpr auto cfb24FillRectSolidXor = &cfb::FillRectSolid<cfb::Pix24, cfb::Solid::Xor>;
inline constexpr auto cfb24FillRectSolidGeneral =
    &cfb::FillRectSolid<cfb::Pix24, cfb::Solid::General>;
inline constexpr auto cfb24SolidSpansCopy = &cfb::SolidSpans<cfb::Pix24, cfb::Solid::Copy>;
inline constexpr auto cfb24SolidSpansXor = &cfb::SolidSpans<cfb::Pix24, cfb::Solid::Xor>;
inline constexpr auto cfb24SolidSpansGeneral = &cfb::SolidSpans<cfb::Pix24, cfb::Solid::General>;
inline constexpr auto cfb24FillRectTileOdd = &cfb::FillRectTileOdd<cfb::Pix24>;
inline constexpr auto cfb24FillBoxTileOdd = &cfb::FillBoxTileOdd<cfb::Pix24>;
inline constexpr auto cfb24FillBoxTileOddCopy = &cfb::FillBoxTile<cfb::Pix24, true>;
inline constexpr auto cfb24FillBoxTileOddGeneral = &cfb::FillBoxTile<cfb::Pix24, false>;
inline constexpr auto cfb24FillSpanTileOddCopy = &cfb::FillSpanTile<cfb::Pix24, true>;
inline constexpr auto cfb24FillSpanTileOddGeneral = &cfb::FillSpanTile<cfb::Pix24, false>;
// For three-byte pixels the whole-word case means a width that is a multiple of four, even though
// the function is shared with the odd-width name.
inline constexpr auto cfb24FillBoxTile32sCopy = &cfb::FillBoxTile<cfb::Pix24, true>;
inline constexpr auto cfb24FillBoxTile32sGeneral = &cfb::FillBoxTile<cfb::Pix24, false>;
inline constexpr auto cfb24FillSpanTile32sCopy = &cfb::FillSpanTile<cfb::Pix24, true>;
inline constexpr auto cfb24FillSpanTile32sGeneral = &cfb::FillSpanTile<cfb::Pix24, false>;
inline constexpr auto cfb24FillRectTile32Copy = &cfb::FillRectTile32<cfb::Pix24, true>;
inline constexpr auto cfb24FillRectTile32General = &cfb::FillRectTile32<cfb::Pix24, false>;
inline constexpr auto cfb24Tile32FSCopy = &cfb::Tile32FS<cfb::Pix24, true>;
inline constexpr auto cfb24Tile32FSGeneral = &cfb::Tile32FS<cfb::Pix24, false>;
inline constexpr auto cfb24UnnaturalTileFS = &cfb::UnnaturalTileFS<cfb::Pix24>;
inline constexpr auto cfb24UnnaturalStippleFS = &cfb::UnnaturalStippleFS<cfb::Pix24>;
// The 32-bit set offers the same names as the 16-bit and 24-bit ones, so code written for one size
// carries over by changing the prefix.
inline constexpr auto cfb32PolyFillRect = &cfb::PolyFillRect<cfb::Pix32>;
inline constexpr auto cfb32FillRectSolidCopy = &cfb::FillRectSolid<cfb::Pix32, cfb::Solid::Copy>;
inline constexpr auto cfb32FillRectSolidXor = &cfb::FillRectSolid<cfb::Pix32, cfb::Solid::Xor>;
inline constexpr auto cfb32FillRectSolidGeneral =
    &cfb::FillRectSolid<cfb::Pix32, cfb::Solid::General>;
inline constexpr auto cfb32SolidSpansCopy = &cfb::SolidSpans<cfb::Pix32, cfb::Solid::Copy>;
inline constexpr auto cfb32SolidSpansXor = &cfb::SolidSpans<cfb::Pix32, cfb::Solid::Xor>;
inline constexpr auto cfb32SolidSpansGeneral = &cfb::SolidSpans<cfb::Pix32, cfb::Solid::General>;
inline constexpr auto cfb32FillRectTileOdd = &cfb::FillRectTileOdd<cfb::Pix32>;
inline constexpr auto cfb32FillBoxTileOdd = &cfb::FillBoxTileOdd<cfb::Pix32>;
inline constexpr auto cfb32FillBoxTileOddCopy = &cfb::FillBoxTile<cfb::Pix32, true>;
inline constexpr auto cfb32FillBoxTileOddGeneral = &cfb::FillBoxTile<cfb::Pix32, false>;
inline constexpr auto cfb32FillSpanTileOddCopy = &cfb::FillSpanTile<cfb::Pix32, true>;
inline constexpr auto cfb32FillSpanTileOddGeneral = &cfb::FillSpanTile<cfb::Pix32, false>;
// WholeWordTile is true for every width at this size, so a caller that chooses by it always
// arrives at the 32s names and never at the odd-width ones.
inline constexpr auto cfb32FillBoxTile32sCopy = &cfb::FillBoxTile<cfb::Pix32, true>;
inline constexpr auto cfb32FillBoxTile32sGeneral = &cfb::FillBoxTile<cfb::Pix32, false>;
inline constexpr auto cfb32FillSpanTile32sCopy = &cfb::FillSpanTile<cfb::Pix32, true>;
inline constexpr auto cfb32FillSpanTile32sGeneral = &cfb::FillSpanTile<cfb::Pix32, false>;
inline constexpr auto cfb32FillRectTile32Copy = &cfb::FillRectTile32<cfb::Pix32, true>;
inline constexpr auto cfb32FillRectTile32General = &cfb::FillRectTile32<cfb::Pix32, false>;
inline constexpr auto cfb32Tile32FSCopy = &cfb::Tile32FS<cfb::Pix32, true>;
inline constexpr auto cfb32Tile32FSGeneral = &cfb::Tile32FS<cfb::Pix32, false>;
inline constexpr auto cfb32UnnaturalTileFS = &cfb::UnnaturalTileFS<cfb::Pix32>;
inline constexpr auto cfb32UnnaturalStippleFS = &cfb::UnnaturalStippleFS<cfb::Pix32>;
