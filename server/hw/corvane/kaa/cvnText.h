// Text on windows of the accelerated screen by colour expansion: the glyph
// entry points GC validation installs, and the text routines they choose
// between by font kind, image or poly, and how the engine takes its data.
#pragma once

#include "base/misc.h"

struct CharInfo;
struct Drawable;
struct GC;
struct NonTEGlyphInfo;

void cvnImageGlyphBltTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                        pointer pglyphBase);
void cvnImageGlyphBltNonTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                           pointer pglyphBase);
void cvnPolyGlyphBltTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                       pointer pglyphBase);
void cvnPolyGlyphBltNonTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                          pointer pglyphBase);

void cvnImageTextTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                          CharInfo** ppci, pointer pglyphBase);
void cvnImageTextTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                             unsigned nglyph, CharInfo** ppci, pointer pglyphBase);
void cvnPolyTextTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                         CharInfo** ppci, pointer pglyphBase);
void cvnPolyTextTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                            CharInfo** ppci, pointer pglyphBase);
void cvnImageTextNonTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                             unsigned nglyph, CharInfo** ppci, pointer pglyphBase);
void cvnImageTextNonTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                                unsigned nglyph, CharInfo** ppci,
                                                pointer pglyphBase);
void cvnPolyTextNonTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                            CharInfo** ppci, pointer pglyphBase);
void cvnPolyTextNonTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                               unsigned nglyph, CharInfo** ppci,
                                               pointer pglyphBase);

// The glyphs' row pointers of a terminal-emulator run; false when a glyph
// does not have the font's cell metrics.
bool CollectCharacters(CARD32** glyphp, unsigned nglyph, CharInfo** ppci, int fontAscent,
                       int fontDescent);
// The records of a proportional run and, in *width, the sum of their
// widths; false when a glyph's metrics do not fit the records.
bool CollectCharacterInfo(NonTEGlyphInfo* glyphp, unsigned nglyph, CharInfo** ppci, int maxAscent,
                          int maxDescent, int* width);
