// Generic polygon, rectangle and segment drawing: every figure becomes
// spans drawn through the GC's own FillSpans (outlines through its
// Polylines and PolyFillRect).
#pragma once

#include "core/gc/gc.h"

// A vertex of a floating-point polygon, relative to an integer origin.
struct PolyVertex {
    double x, y;
};

void miFillPolygon(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts);
Bool miFillConvexPoly(Drawable* pDraw, GC* pGC, int count, Point* pPts);
Bool miFillGeneralPoly(Drawable* pDraw, GC* pGC, int count, Point* pPts);
void miFillSppPoly(Drawable* pDraw, GC* pGC, int count, PolyVertex* ptsIn, int xTrans, int yTrans,
                   double xFtrans, double yFtrans);

void miPolyRectangle(Drawable* pDraw, GC* pGC, int nrects, Rectangle* pRects);
void miPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit);
void miPolySegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSegs);
