// Generic text and glyph drawing: characters become glyphs through the
// GC's font; glyphs are pushed one by one through a scratch bitmap.
#pragma once

#include "core/gc/gc.h"

struct CharInfo;

int miPolyText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars);
int miPolyText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars);
void miImageText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars);
void miImageText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars);
// encoding: the font library's FontEncoding.
int miPolyText(Drawable* pDraw, GC* pGC, int x, int y, int count, const unsigned char* chars,
               int encoding);
void miImageText(Drawable* pDraw, GC* pGC, int x, int y, int count, const unsigned char* chars,
                 int encoding);

void miPolyGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                    pointer pglyphBase);
void miImageGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                     pointer pglyphBase);
