// Depth-1 area fills, span fills and span writes.
#pragma once

#include "base/misc.h"

struct Box;
struct Drawable;
struct GC;
struct Pixmap;

void mfbPolyFillRect(Drawable* pDraw, GC* pGC, int nrectFill, Rectangle* prectInit);

// Box routines: (drawable, box count, boxes in pixel-data coordinates,
// raster op, pattern rotated to absolute pixels, one word per row).
void mfbSolidWhiteArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);
void mfbSolidBlackArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);
void mfbSolidInvertArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);
void mfbStippleWhiteArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pStipple);
void mfbStippleBlackArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pStipple);
void mfbStippleInvertArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pStipple);
void mfbTileAreaPPWCopy(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);
void mfbTileAreaPPWGeneral(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);
void mfbTileAreaPPW(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);

// FillSpans routines; points are in pixel-data coordinates.
void mfbWhiteSolidFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbBlackSolidFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbInvertSolidFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbWhiteStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbBlackStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbInvertStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbTileFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbUnnaturalTileFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);
void mfbUnnaturalStippleFS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted);

void mfbSetSpans(Drawable* pDraw, GC* pGC, char* psrc, Point* ppt, int* pwidth, int nspans,
                 int fSorted);
// Pixels xStart..xEnd-1 of row y from a span whose first pixel is at xOrigin.
void mfbSetScanline(int y, int xOrigin, int xStart, int xEnd, const CARD32* psrc, int alu,
                    CARD32* pdstBase, int widthDst);
