// Text into colour drawables for fonts whose glyphs are at most 32 pixels
// wide: transparent glyphs with copy (every size) or any raster op (8 bits
// per pixel), opaque text, and fixed-cell terminal text at 8 bits.
#pragma once

#include "framebuffer/color/cfbpixel.h"

struct CharInfo;
struct GC;

namespace cfb {

template <class T, bool Copy>
void PolyGlyphBlt8(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                   pointer pglyphBase);
template <class T>
void ImageGlyphBlt8(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                    pointer pglyphBase);
void TEGlyphBlt8(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                 pointer pglyphBase);

} // namespace cfb

inline constexpr auto cfbPolyGlyphBlt8 = &cfb::PolyGlyphBlt8<cfb::Pix8, true>;
inline constexpr auto cfbPolyGlyphRop8 = &cfb::PolyGlyphBlt8<cfb::Pix8, false>;
inline constexpr auto cfbImageGlyphBlt8 = &cfb::ImageGlyphBlt8<cfb::Pix8>;
inline constexpr auto cfbTEGlyphBlt8 = &cfb::TEGlyphBlt8;
inline constexpr auto cfb16PolyGlyphBlt8 = &cfb::PolyGlyphBlt8<cfb::Pix16, true>;
inline constexpr auto cfb16ImageGlyphBlt8 = &cfb::ImageGlyphBlt8<cfb::Pix16>;
inline constexpr auto cfb24PolyGlyphBlt8 = &cfb::PolyGlyphBlt8<cfb::Pix24, true>;
inline constexpr auto cfb24ImageGlyphBlt8 = &cfb::ImageGlyphBlt8<cfb::Pix24>;
inline constexpr auto cfb32PolyGlyphBlt8 = &cfb::PolyGlyphBlt8<cfb::Pix32, true>;
inline constexpr auto cfb32ImageGlyphBlt8 = &cfb::ImageGlyphBlt8<cfb::Pix32>;
