// Depth-1 copies between drawables: CopyArea, CopyPlane and the box copies
// behind them.
#pragma once

#include "base/misc.h"

struct Drawable;
struct GC;
struct Region;
struct Screen;

using CopyPlaneProc = Region* (*)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy,
                                  int w, int h, int dstx, int dsty, unsigned long plane);

Region* mfbCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                    int height, int dstx, int dsty);
Region* mfbCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                     int height, int dstx, int dsty, unsigned long plane);
// The plane copy for sources deeper than 1 on this screen.
Bool mfbRegisterCopyPlaneProc(Screen* pScreen, CopyPlaneProc proc);

// Copies each box of prgnDst from its source point (pixel-data coordinates).
void mfbDoBitblt(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc);
void mfbDoBitbltCopy(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc);
void mfbDoBitbltXor(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc);
void mfbDoBitbltOr(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc);
void mfbDoBitbltCopyInverted(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst,
                             Point* pptSrc);
void mfbDoBitbltGeneral(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc);
