// Depth-1 image transfer and the backing-store copies.
#pragma once

#include "base/misc.h"

struct Drawable;
struct GC;
struct Pixmap;
struct Region;
struct Window;

void mfbPutImage(Drawable* pDraw, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
                 int format, char* pImage);
void mfbGetImage(Drawable* pDrawable, int sx, int sy, int w, int h, unsigned format,
                 unsigned long planeMask, char* pdstLine);

// Screen to backing pixmap (region in pixmap coordinates) and back (region
// in screen coordinates).
void mfbSaveAreas(Pixmap* pPixmap, Region* prgnSave, int xorg, int yorg, Window* pWin);
void mfbRestoreAreas(Pixmap* pPixmap, Region* prgnRestore, int xorg, int yorg, Window* pWin);
