// A screen in plain memory: the display layer's screen until a driver
// sets up the hardware's.
#pragma once

#include "base/misc.h"

struct GC;
struct GCFuncs;
struct GCOps;
struct Pixmap;
struct Screen;
struct ScreenInfo;

constexpr int cvnMemScreenWidth = 1024;
constexpr int cvnMemScreenHeight = 768;
constexpr int cvnMemScreenDepth = 24;

// Fills the image formats the memory screen uses.
void cvnMemScreenFormats(ScreenInfo* pScreenInfo);
Bool cvnMemScreenInit(int index, Screen* pScreen, int argc, char** argv);
// Fills the screen's window, GC, font, cursor and colormap procedures.
void cvnMemScreenProcs(Screen* pScreen);

// Pixmaps in plain memory: the record, its privates and the pixels in one
// allocation, rows padded as the pixmap formats say.
Pixmap* cvnMemCreatePixmap(Screen* pScreen, int width, int height, int depth);
Bool cvnMemDestroyPixmap(Pixmap* pPixmap);
// One pixel of a memory pixmap: a bit (least significant first) at 1 bit
// per pixel, else a 32-bit word.  No bounds check.
CARD32 cvnMemGetPixel(const Pixmap* pPixmap, int x, int y);
void cvnMemPutPixel(Pixmap* pPixmap, int x, int y, CARD32 pixel);

// A new GC's mi private readied and the memory screen's funcs and ops
// installed: the screen's CreateGC.
Bool cvnMemCreateGC(GC* pGC);
// Copies of the tables cvnMemCreateGC installs, for screens that wrap some
// of their entries.
void cvnMemGCProcs(GCFuncs* pFuncs, GCOps* pOps);
