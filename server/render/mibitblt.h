// Generic copies, plane copies and images, built on the screen's GetSpans
// and pixmaps and the GC's own span, fill and image operations.
#pragma once

#include "core/gc/gc.h"

Region* miCopyArea(Drawable* pSrcDrawable, Drawable* pDstDrawable, GC* pGC, int xIn, int yIn,
                   int widthSrc, int heightSrc, int xOut, int yOut);
Region* miCopyPlane(Drawable* pSrcDrawable, Drawable* pDstDrawable, GC* pGC, int srcx, int srcy,
                    int width, int height, int dstx, int dsty, unsigned long bitPlane);
void miGetImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned format,
                unsigned long planeMask, char* pDst);
void miPutImage(Drawable* pDraw, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
                int format, char* pImage);
