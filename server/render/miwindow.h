// Window-tree validation, exposures and window management procedures of
// the machine-independent layer, as the screen set-up installs them.
#pragma once

#include "core/screen/screen.h"

// What a marked window carries through a validation: its old position and
// border state before, the regions it exposed after.
struct ValidateData {
    bool after; // the regions below are the ones in use
    union {
        struct {
            Point oldAbsCorner;
            Region* borderVisible;
            Bool resized;
        } before;
        struct {
            Region exposed;
            Region borderExposed;
        } after;
    } u;
};

int miValidateTree(Window* pParent, Window* pChild, ValidateKind kind);
void miTreeObscured(Window* pParent);
int miShapedWindowIn(Region* universe, Region* bounding, Box* rect, int x, int y);
// Switches a marked window's data to its after state with empty regions;
// answers the border-visible region it held (the caller owns it).
Region* miValDataToAfter(Window* pWin);
// Releases a marked window's data, whichever state it is in.
void miFreeValData(Window* pWin);

void miWindowExposures(Window* pWin, Region* prgn, Region* other_exposed);
void miClearToBackground(Window* pWin, int x, int y, int w, int h, Bool generateExposures);
void miSendGraphicsExpose(Client* client, Region* pRgn, XID drawable, int major, int minor);
void miSendExposures(Window* pWin, Region* pRgn, int dx, int dy);
void miPaintWindow(Window* pWin, Region* prgn, int what);
Region* miHandleExposures(Drawable* pSrcDrawable, Drawable* pDstDrawable, GC* pGC, int srcx,
                          int srcy, int width, int height, int dstx, int dsty, unsigned long plane);
void miClearDrawable(Drawable* pDraw, GC* pGC);

void miMarkWindow(Window* pWin);
Bool miMarkOverlappedWindows(Window* pWin, Window* pFirst, Window** ppLayerWin);
Bool miChangeSaveUnder(Window* pWin, Window* first);
void miPostChangeSaveUnder(Window* pWin, Window* pFirst);
void miMoveWindow(Window* pWin, int x, int y, Window* pNextSib, ValidateKind kind);
void miSlideAndSizeWindow(Window* pWin, int x, int y, unsigned w, unsigned h, Window* pSib);
Window* miGetLayerWindow(Window* pWin);
void miHandleValidateExposures(Window* pWin);
void miChangeBorderWidth(Window* pWin, unsigned width);
void miSetShape(Window* pWin);
void miMarkUnrealizedWindow(Window* pChild, Window* pWin, Bool fromConfigure);
extern int numSaveUndersViewable;
