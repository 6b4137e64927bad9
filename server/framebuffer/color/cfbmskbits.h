// The mask tables, raster-op reduction and drawable addressing of each
// pixel size, by the names the framebuffer's callers use.
#pragma once

#include "framebuffer/color/cfbpixel.h"

namespace cfb {
// Binds flat, size-prefixed names to the four instantiations of the cfb templates: pointers to
// functions and references to the constexpr arrays in Tables<T>, so no table is copied. The extern
// template lines stop including files from instantiating ReduceRasterOp and DrawableWords
// themselves; an explicit instantiation for each size must therefore be linked in. The tables are
// computed at compile time from the pixel-size traits.
extern template int ReduceRasterOp<Pix8>(int, CARD32, CARD32, CARD32*, CARD32*);
extern template int ReduceRasterOp<Pix16>(int, CARD32, CARD32, CARD32*, CARD32*);
extern template int ReduceRasterOp<Pix24>(int, CARD32, CARD32, CARD32*, CARD32*);
extern template int ReduceRasterOp<Pix32>(int, CARD32, CARD32, CARD32*, CARD32*);
// The stride counts CARD32 words, not bytes, and FillPoly1Rect adds the drawable's own x and y to
// the word it gets back.
extern template void DrawableWords<Pix8>(Drawable*, CARD32**, int*);
extern template void DrawableWords<Pix16>(Drawable*, CARD32**, int*);
extern template void DrawableWords<Pix24>(Drawable*, CARD32**, int*);
extern template void DrawableWords<Pix32>(Drawable*, CARD32**, int*);
} // namespace cfb

inline constexpr auto cfbReduceRasterOp = &cfb::ReduceRasterOp<cfb::Pix8>;
inline constexpr auto cfb16ReduceRasterOp = &cfb::ReduceRasterOp<cfb::Pix16>;
inline constexpr auto cfb24ReduceRasterOp = &cfb::ReduceRasterOp<cfb::Pix24>;
inline constexpr auto cfb32ReduceRasterOp = &cfb::ReduceRasterOp<cfb::Pix32>;
inline constexpr auto cfbDrawableWords = &cfb::DrawableWords<cfb::Pix8>;
inline constexpr auto cfb16DrawableWords = &cfb::DrawableWords<cfb::Pix16>;
inline constexpr auto cfb24DrawableWords = &cfb::DrawableWords<cfb::Pix24>;
inline constexpr auto cfb32DrawableWords = &cfb::DrawableWords<cfb::Pix32>;

// Entry i keeps the bytes from pixel i to the end of its word: 0, 0xffffff00, 0xffff0000,
// 0xff000000. Entry 0 is 0 here but all ones in cfbstartpartial.
inline constexpr const auto& cfbstarttab = cfb::Tables<cfb::Pix8>::starttab;
// Bytes below pixel i: 0, 0xff, 0xffff, 0xffffff.
inline constexpr const auto& cfbendtab = cfb::Tables<cfb::Pix8>::endtab;
inline constexpr const auto& cfbstartpartial = cfb::Tables<cfb::Pix8>::startpartial;
inline constexpr const auto& cfbendpartial = cfb::Tables<cfb::Pix8>::endpartial;
inline constexpr const auto& cfbmask = cfb::Tables<cfb::Pix8>::mask;
inline constexpr const auto& cfbrmask = cfb::Tables<cfb::Pix8>::rmask;
inline constexpr const auto& QuartetBitsTable = cfb::Tables<cfb::Pix8>::QuartetBitsTable;
// Bit k of the index selects pixel k: index 5 gives 0x00ff00ff.
inline constexpr const auto& QuartetPixelMaskTable = cfb::Tables<cfb::Pix8>::QuartetPixelMaskTable;
inline constexpr const auto& cfb8StippleMasks = cfb::Tables<cfb::Pix8>::QuartetPixelMaskTable;

inline constexpr const auto& cfb16starttab = cfb::Tables<cfb::Pix16>::starttab;
inline constexpr const auto& cfb16endtab = cfb::Tables<cfb::Pix16>::endtab;
inline constexpr const auto& cfb16startpartial = cfb::Tables<cfb::Pix16>::startpartial;
inline constexpr const auto& cfb16endpartial = cfb::Tables<cfb::Pix16>::endpartial;
inline constexpr const auto& cfb16mask = cfb::Tables<cfb::Pix16>::mask;
inline constexpr const auto& cfb16rmask = cfb::Tables<cfb::Pix16>::rmask;
inline constexpr const auto& cfb16QuartetBitsTable = cfb::Tables<cfb::Pix16>::QuartetBitsTable;
inline constexpr const auto& cfb16QuartetPixelMaskTable =
    cfb::Tables<cfb::Pix16>::QuartetPixelMaskTable;

// Pixels of a 24-bit group start at bytes 0, 3, 2 and 1 of their words, so the entries run 0,
// 0xff000000, 0xffff0000, 0xffffff00.
inline constexpr const auto& cfb24starttab = cfb::Tables<cfb::Pix24>::starttab;
inline constexpr const auto& cfb24endtab = cfb::Tables<cfb::Pix24>::endtab;
inline constexpr const auto& cfb24startpartial = cfb::Tables<cfb::Pix24>::startpartial;
inline constexpr const auto& cfb24endpartial = cfb::Tables<cfb::Pix24>::endpartial;
// Two entries per pixel, at 2i and 2i + 1, for the two words it may touch: pixel 1 has 0xff000000,
// then 0x0000ffff. A second entry of 0 means the pixel ends in its first word.
inline constexpr const auto& cfb24mask = cfb::Tables<cfb::Pix24>::mask;
inline constexpr const auto& cfb24rmask = cfb::Tables<cfb::Pix24>::rmask;
// Indexed like cfb24mask: pixel 1 goes left by 24 into its first word and right by 8 into the
// next.
inline constexpr const auto& cfb24Shift = cfb::cfb24ShiftTable;
inline constexpr const auto& cfb24QuartetBitsTable = cfb::Tables<cfb::Pix24>::QuartetBitsTable;
inline constexpr const auto& cfb24QuartetPixelMaskTable =
    cfb::Tables<cfb::Pix24>::QuartetPixelMaskTable;

// One pixel fills the word, so the single entry is 0, and all ones in cfb32startpartial.
inline constexpr const auto& cfb32starttab = cfb::Tables<cfb::Pix32>::starttab;
inline constexpr const auto& cfb32endtab = cfb::Tables<cfb::Pix32>::endtab;
inline constexpr const auto& cfb32startpartial = cfb::Tables<cfb::Pix32>::startpartial;
inline constexpr const auto& cfb32endpartial = cfb::Tables<cfb::Pix32>::endpartial;
inline constexpr const auto& cfb32mask = cfb::Tables<cfb::Pix32>::mask;
inline constexpr const auto& cfb32rmask = cfb::Tables<cfb::Pix32>::rmask;
inline constexpr const auto& cfb32QuartetBitsTable = cfb::Tables<cfb::Pix32>::QuartetBitsTable;
inline constexpr const auto& cfb32QuartetPixelMaskTable =
    cfb::Tables<cfb::Pix32>::QuartetPixelMaskTable;

// Entry n: ~0 << n (8-bit stipples).
extern const std::array<CARD32, 32> cfb8BitLenMasks;
