/*
 * Keeps the requested glyph caching mode apart from the one in force: parsing sets only the
 * default, which InitGlyphCaching copies into glyphCachingMode. An unknown word leaves the default
 * unchanged.
 */
#include "fontutil/glyphcache.h"

#include <cstring>

int defaultGlyphCachingMode = CACHING_OFF;
int glyphCachingMode = CACHING_OFF;

Bool ParseGlyphCachingMode(const char* word) {
    if (std::strcmp(word, "none") == 0)
        defaultGlyphCachingMode = CACHING_OFF;
    else if (std::strcmp(word, "16") == 0)
        defaultGlyphCachingMode = CACHE_16_BIT_GLYPHS;
    else if (std::strcmp(word, "all") == 0)
        defaultGlyphCachingMode = CACHE_ALL_GLYPHS;
    else
        return FALSE;
    return TRUE;
}

void InitGlyphCaching() {
    glyphCachingMode = defaultGlyphCachingMode;
}
