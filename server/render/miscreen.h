// Machine-independent screen set-up and the screen-resource procedures.
#pragma once

#include "core/screen/screen.h"

struct BSFuncRec;

// Left in the screen's device private until CreateScreenResources.
struct ScreenInitParams {
    pointer pbits; // first pixel of the frame buffer
    int width;     // frame-buffer line length in pixels; 0: no frame buffer
};

Bool miScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int rootDepth, int numDepths, Depth* depths, VisualID rootVisual,
                  int numVisuals, Visual* visuals, BSFuncRec* bsfuncs);
Bool miScreenDevPrivateInit(Screen* pScreen, int width, pointer pbits);
Bool miCreateScreenResources(Screen* pScreen);
Bool miModifyPixmapHeader(Pixmap* pPixmap, int width, int height, int depth, int bitsPerPixel,
                          int devKind, pointer pPixData);
Bool miCloseScreen(int index, Screen* pScreen);

// Octant bias of zero-width lines (bit n for octant n).
extern int miZeroLineScreenIndex;
extern unsigned long miZeroLineGeneration;
void miSetZeroLineBias(Screen* pScreen, unsigned bias);
// The screen's bias, 0 when none was stored in this generation.
unsigned miGetZeroLineBias(Screen* pScreen);
