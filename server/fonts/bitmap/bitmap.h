// Bitmap font files: PCF and BDF, plain or gzip-compressed.
#pragma once

#include <cstddef>

#include "fontutil/font.h"

// Largest font file accepted, before and after decompression.
constexpr std::size_t FontFileMaxSize = 16u << 20;

// Reads a whole regular file, inflating it when it is gzip-compressed.
// The buffer comes from Xalloc.  FONT_BAD_NAME when the file cannot be
// read, FONT_BAD_FORMAT when it is not a sound file.
int FontFileReadAll(const char* path, unsigned char** data, std::size_t* length);

// Inflates a gzip member held in memory (header, raw deflate, trailer).
int FontFileGunzip(const unsigned char* in, std::size_t inLength, unsigned char** out,
                   std::size_t* outLength);

// Makes a Font from file contents (PCF or BDF, told apart by their first
// bytes), glyphs laid out in the format asked.
int BitmapReadFontData(const unsigned char* data, std::size_t length, CARD32 format, CARD32 fmask,
                       Font** pFont);
int BitmapOpenFontFile(const char* path, CARD32 format, CARD32 fmask, Font** pFont);
