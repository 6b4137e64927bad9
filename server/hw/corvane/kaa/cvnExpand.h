// The colour-expansion writers: they turn bitmap scanlines, glyph rows and
// stipple rows into the 32-bit word stream an engine expands, least or most
// significant bit first, through an incrementing or a fixed window address,
// and with every bit tripled for 24 bits per pixel.  Every incrementing
// writer returns the address after its last word; the fixed-base ones
// return the address they were given.
#pragma once

#include <array>

#include "base/misc.h"

// One glyph of a proportional text row.  Word r of the text line is
// bits[r - firstline] for firstline <= r <= lastline; other rows are zero.
// Keeping the glyph's own base and the row offset apart never forms an
// address outside the glyph.
struct NonTEGlyphInfo {
    const CARD32* bits = nullptr;
    int width = 0; // pixels up to the next glyph, 0 to 32
    int firstline = 0;
    int lastline = -1;
};

// Every word a writer produces goes through here.  Left null it is a plain
// store; a test's engine sets it to watch its window see every word in
// order, also when the address does not move or wraps.
extern void (*cvnExpandSink)(CARD32* where, CARD32 word);

namespace kaa {

constexpr std::array<unsigned char, 256> MakeByteReversed() {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; b++) {
        int r = 0;
        for (int k = 0; k < 8; k++)
            if (b & (1 << k)) r |= 0x80 >> k;
        t[b] = static_cast<unsigned char>(r);
    }
    return t;
}

constexpr std::array<CARD32, 256> MakeByteExpand3(bool reversed) {
    std::array<CARD32, 256> t{};
    const auto rev = MakeByteReversed();
    for (int b = 0; b < 256; b++) {
        CARD32 w = 0;
        for (int k = 0; k < 8; k++)
            if (b & (1 << k)) w |= 7u << (3 * k);
        if (reversed)
            w = rev[w & 0xff] | CARD32(rev[(w >> 8) & 0xff]) << 8 | CARD32(rev[w >> 16]) << 16;
        t[b] = w;
    }
    return t;
}

constexpr std::array<CARD32, 33> MakeStippleMask() {
    std::array<CARD32, 33> t{};
    for (int n = 1; n <= 32; n++)
        t[n] = n == 32 ? ~0u : (1u << n) - 1;
    return t;
}

} // namespace kaa

inline constexpr std::array<unsigned char, 256> byte_reversed = kaa::MakeByteReversed();
inline constexpr std::array<CARD32, 256> byte_expand3 = kaa::MakeByteExpand3(false);
inline constexpr std::array<CARD32, 256> byte_reversed_expand3 = kaa::MakeByteExpand3(true);
inline constexpr std::array<CARD32, 33> stipplemask = kaa::MakeStippleMask();

using cvnBitmapScanlineProc = CARD32* (*)(CARD32* base, const unsigned char* src, int count);
// Every row of a bitmap in one stream, rows of w pixels from pixel srcx.
using cvnBitmapBlockProc = CARD32* (*)(CARD32* base, const unsigned char* src, int stride, int srcx,
                                       int w, int nlines);
using cvnTextScanlineProc = CARD32* (*)(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                        int glyphwidth);
using cvnTextBlockProc = CARD32* (*)(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                     int glyphwidth);
using cvnNonTETextScanlineProc = CARD32* (*)(CARD32* base, const NonTEGlyphInfo* glyphp, int line,
                                             int nglyph);
using cvnStippleScanlineProc = CARD32* (*)(CARD32* base, const CARD32* src, int stride,
                                           int stipplewidth, int startbyte, int w);
// A group writer consumes whole groups only and returns the address after
// its words.
using cvnGroupWriterProc = CARD32* (*)(CARD32* base, CARD32* const* glyphp, int line, int nglyph);

// Indexed by form: 0 LSB first, 1 MSB first, 2 LSB first fixed base,
// 3 MSB first fixed base; then by glyph width - 1.
using cvnGroupWriterProcRow = std::array<cvnGroupWriterProc, 32>;
extern const std::array<cvnGroupWriterProcRow, 4> glyphwidth_function;
extern const std::array<int, 32> glyphwidth_stretchsize;

CARD32* cvnDrawBitmapScanline(CARD32* base, const unsigned char* src, int nbytes);
CARD32* cvnDrawBitmapScanlineMSBFirst(CARD32* base, const unsigned char* src, int nbytes);
CARD32* cvnDrawBitmapScanlineFixedBase(CARD32* base, const unsigned char* src, int nbytes);
CARD32* cvnDrawBitmapScanlineMSBFirstFixedBase(CARD32* base, const unsigned char* src, int nbytes);

CARD32* cvnDrawBitmapScanline3(CARD32* base, const unsigned char* src, int w);
CARD32* cvnDrawBitmapScanline3MSBFirst(CARD32* base, const unsigned char* src, int w);
CARD32* cvnDrawBitmapScanline3FixedBase(CARD32* base, const unsigned char* src, int w);
CARD32* cvnDrawBitmapScanline3MSBFirstFixedBase(CARD32* base, const unsigned char* src, int w);

CARD32* cvnDrawTextScanline(CARD32* base, CARD32* const* glyphp, int line, int nglyph, int gw);
CARD32* cvnDrawTextScanlineMSBFirst(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                    int gw);
CARD32* cvnDrawTextScanlineFixedBase(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                     int gw);
CARD32* cvnDrawTextScanlineMSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int line,
                                             int nglyph, int gw);

CARD32* cvnDrawTextScanline3(CARD32* base, CARD32* const* glyphp, int line, int nglyph, int gw);
CARD32* cvnDrawTextScanline3MSBFirst(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                     int gw);
CARD32* cvnDrawTextScanline3FixedBase(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                      int gw);
CARD32* cvnDrawTextScanline3MSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int line,
                                              int nglyph, int gw);

CARD32* cvnDrawTextNoPad(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph, int gw);
CARD32* cvnDrawTextNoPadMSBFirst(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                 int gw);
CARD32* cvnDrawTextNoPadFixedBase(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                  int gw);
CARD32* cvnDrawTextNoPadMSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int nlines,
                                          int nglyph, int gw);

CARD32* cvnDrawTextBytePad(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph, int gw);
CARD32* cvnDrawTextBytePadMSBFirst(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                   int gw);
CARD32* cvnDrawTextBytePadFixedBase(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                    int gw);
CARD32* cvnDrawTextBytePadMSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int nlines,
                                            int nglyph, int gw);

CARD32* cvnDrawNonTETextScanline(CARD32* base, const NonTEGlyphInfo* glyphp, int line, int nglyph);
CARD32* cvnDrawNonTETextScanlineMSBFirst(CARD32* base, const NonTEGlyphInfo* glyphp, int line,
                                         int nglyph);

CARD32* cvnDrawStippleScanline(CARD32* base, const CARD32* src, int stride, int stipplewidth,
                               int startbyte, int w);
CARD32* cvnDrawStippleScanlineMSBFirst(CARD32* base, const CARD32* src, int stride,
                                       int stipplewidth, int startbyte, int w);
CARD32* cvnDrawStippleScanlineFixedBase(CARD32* base, const CARD32* src, int stride,
                                        int stipplewidth, int startbyte, int w);
CARD32* cvnDrawStippleScanlineMSBFirstFixedBase(CARD32* base, const CARD32* src, int stride,
                                                int stipplewidth, int startbyte, int w);

// Bitmap rows packed for engines that take them unpadded or byte-padded.
CARD32* cvnDrawBitmapNoPad(CARD32* base, const unsigned char* src, int stride, int srcx, int w,
                           int nlines);
CARD32* cvnDrawBitmapNoPadMSBFirst(CARD32* base, const unsigned char* src, int stride, int srcx,
                                   int w, int nlines);
CARD32* cvnDrawBitmapNoPadFixedBase(CARD32* base, const unsigned char* src, int stride, int srcx,
                                    int w, int nlines);
CARD32* cvnDrawBitmapNoPadMSBFirstFixedBase(CARD32* base, const unsigned char* src, int stride,
                                            int srcx, int w, int nlines);
CARD32* cvnDrawBitmapBytePad(CARD32* base, const unsigned char* src, int stride, int srcx, int w,
                             int nlines);
CARD32* cvnDrawBitmapBytePadMSBFirst(CARD32* base, const unsigned char* src, int stride, int srcx,
                                     int w, int nlines);
CARD32* cvnDrawBitmapBytePadFixedBase(CARD32* base, const unsigned char* src, int stride, int srcx,
                                      int w, int nlines);
CARD32* cvnDrawBitmapBytePadMSBFirstFixedBase(CARD32* base, const unsigned char* src, int stride,
                                              int srcx, int w, int nlines);
