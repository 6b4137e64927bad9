// Glyph caching modes of the font library.
#pragma once

#include "base/misc.h"

constexpr int CACHING_OFF = 0;
constexpr int CACHE_16_BIT_GLYPHS = 1;
constexpr int CACHE_ALL_GLYPHS = 2;

extern int defaultGlyphCachingMode;
extern int glyphCachingMode;

Bool ParseGlyphCachingMode(const char* word);
void InitGlyphCaching();
