// The generic drawing operations the framebuffers install in GC slots no
// routine of their own serves, with the slots' arguments.
#pragma once

#include "core/gc/gc.h"

void miPolyRectangle(Drawable* pDraw, GC* pGC, int nrects, Rectangle* pRects);
void miPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit);
void miPolySegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSegs);
void miZeroLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void miWideLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void miWideDash(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void miFillPolygon(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts);
void miZeroPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void miPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void miPolyFillArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
int miPolyText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars);
int miPolyText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars);
void miImageText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars);
void miImageText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars);
void miPolyGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                    pointer pglyphBase);
void miImageGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                     pointer pglyphBase);
