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

// Clips a zero-width line to the inclusive box: each end outside moves to
// the first (last) pixel of the line's path inside, its flag set to its
// outcode; -1 when no path pixel lies inside.
int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* new_x1, int* new_y1, int* new_x2,
                   int* new_y2, unsigned adx, unsigned ady, int* pt1_clipped, int* pt2_clipped,
                   int octant, unsigned bias, int oc1, int oc2);
// Advances a dash state by dist pixels; leaves 0 <= offset < its dash's length.
void miStepDash(int dist, int* pDashIndex, const unsigned char* pDash, int numInDashList,
                int* pDashOffset);

// Stepping record of a filled ellipse.
struct FillArcInfo {
    int xorg, yorg, y, dx, dy, e, ym, yk, xm, xk;
};
void miFillArcSetup(const Arc* arc, FillArcInfo* info);
