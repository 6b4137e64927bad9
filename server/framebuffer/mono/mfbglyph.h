// Depth-1 text: glyphs set, cleared or inverted, opaque text over its
// background box, and fixed-cell text written cell by cell.
#pragma once

#include "base/misc.h"

struct CharInfo;
struct Drawable;
struct GC;

#define MFB_GLYPH_ARGS                                                                             \
    Drawable *pDrawable, GC *pGC, int x, int y, unsigned nglyph, CharInfo **ppci, pointer pglyphBase

void mfbPolyGlyphBltWhite(MFB_GLYPH_ARGS);
void mfbPolyGlyphBltBlack(MFB_GLYPH_ARGS);
void mfbPolyGlyphBltInvert(MFB_GLYPH_ARGS);
void mfbImageGlyphBltWhite(MFB_GLYPH_ARGS);
void mfbImageGlyphBltBlack(MFB_GLYPH_ARGS);
void mfbTEGlyphBltWhite(MFB_GLYPH_ARGS);
void mfbTEGlyphBltBlack(MFB_GLYPH_ARGS);

#undef MFB_GLYPH_ARGS
