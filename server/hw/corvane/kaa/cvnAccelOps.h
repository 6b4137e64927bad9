// The accelerated GC operations and screen procedures for windows of the
// accelerated screen: copies between windows through the driver's copy
// pair, rectangle and span fills through its fill pair, and the neutral
// pixmap-cache calls the tiled and stippled fills ask first.
#pragma once

#include "base/misc.h"

struct Arc;
struct Box;
struct Drawable;
struct GC;
struct Pixmap;
struct Rectangle;
struct Region;
struct Window;

// Copies.
Region* cvnCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                    int dstx, int dsty);
// The box routine the colour framebuffer's bit-blit engine calls back; the
// bit plane is unused.
void cvnDoBitBlt(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                 unsigned long planemask, unsigned long bitPlane);
void cvnScreenToScreenBitBlt(int nbox, Point* pptSrc, Box* pbox, int xdir, int ydir, int rop,
                             unsigned planemask);
void cvnCopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc);

// Fills.
void cvnPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit);
void cvnSimpleFillRectSolid(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
void cvnFillSpans(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void cvnFillSpansAsRects(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void cvnFillSpansTiled(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void cvnFillSpansStippled(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);

// Arcs.
void cvnPolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);

// Polygons under a one-rectangle clip.
void cvnFillPolygonSolid1Rect(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* ppt);

// Wide solid lines under a one-rectangle clip; any other clip is the
// software wide line's.
void cvnWideLineSolid1Rect(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts);

// Boxes cvnPolyFillRect keeps in its own fixed buffer; longer lists come
// from the heap.
constexpr int cvnFixedBoxes = 1024;
// Where the last cvnPolyFillRect's box list lived, for the tests.
enum class cvnBoxStore { None, Fixed, Heap };
extern cvnBoxStore cvnLastBoxStore;

// The off-screen pixmap cache: true when the pixmap now sits in a slot; the
// fill then draws from that slot.
bool cvnCacheTile(Pixmap* pix);
bool cvnCacheStipple(Drawable* pDraw, GC* pGC);
void cvnFillRectTileCached(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
