// Zero-width line pieces in depth-1 pixel data, and points.
#pragma once

#include "base/misc.h"

struct Drawable;
struct GC;
struct Segment;

// Runs: rop is a reduced op (GXclear, GXset, GXinvert; anything else
// steps without drawing); axis 0 is x major, 1 y major.
void mfbBresS(int rop, CARD32* addrl, int nlwidth, int signdx, int signdy, int axis, int x1, int y1,
              int e, int e1, int e2, int len);
// Dashed: returns the dash index and offset reached; the offset is always
// less than its dash's length.
void mfbBresD(int fgrop, int bgrop, int* pdashIndex, const unsigned char* pDash, int numInDashList,
              int* pdashOffset, int isDoubleDash, CARD32* addrl, int nlwidth, int signdx,
              int signdy, int axis, int x1, int y1, int e, int e1, int e2, int len);
void mfbHorzS(int rop, CARD32* addrl, int nlwidth, int x1, int y1, int len);
void mfbVertS(int rop, CARD32* addrl, int nlwidth, int x1, int y1, int len);

void mfbPolyPoint(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit);

// Zero-width polylines and segments, solid and dashed.
void mfbLineSS(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit);
void mfbLineSD(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit);
void mfbSegmentSS(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSeg);
void mfbSegmentSD(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSeg);
