// Thin solid arcs, solid filled arcs and solid convex polygons.
#pragma once

#include "base/misc.h"

// The three polygon entries share one outline walk and differ in the bit operation, which the
// caller picks by entry; the arc entries read it from the GC.
struct Arc;
struct Drawable;
struct GC;

void mfbZeroPolyArcSS(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void mfbPolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void mfbFillPolyWhite(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts);
void mfbFillPolyBlack(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts);
void mfbFillPolyInvert(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts);
