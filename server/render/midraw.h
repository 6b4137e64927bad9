// The generic drawing operations the framebuffers install in GC slots no
// routine of their own serves, with the slots' arguments.
#pragma once

#include "core/gc/gc.h"
#include "render/miglyph.h"
#include "render/miline.h"
#include "render/mipoly.h"

// Until their routines land these draw nothing.
void miWideLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void miZeroPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void miPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
void miPolyFillArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);

// Stepping record of a filled ellipse.
struct FillArcInfo {
    int xorg, yorg, y, dx, dy, e, ym, yk, xm, xk;
};
void miFillArcSetup(const Arc* arc, FillArcInfo* info);
