// Window-tree validation, exposures and window management procedures of
// the machine-independent layer, as the screen set-up installs them.
#pragma once

#include "core/screen.h"

int miValidateTree(Window* pParent, Window* pChild, ValidateKind kind);

void miWindowExposures(Window* pWin, Region* prgn, Region* other_exposed);
void miClearToBackground(Window* pWin, int x, int y, int w, int h, Bool generateExposures);
void miSendGraphicsExpose(Client* client, Region* pRgn, XID drawable, int major, int minor);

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
