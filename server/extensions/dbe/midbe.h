// The machine-independent double-buffer back end: two pixmaps per window,
// swaps by copying, and buffers that follow the window's size.
#pragma once

#include "extensions/dbe/dbestruct.h"

struct Pixmap;

// The back end's area in each window private.
struct MiDbeWindowPrivPriv {
    Pixmap* pBackBuffer;
    Pixmap* pFrontBuffer;
    DbeWindowPrivate* pDbeWindowPriv;
};

Bool miDbeInit(Screen* pScreen, DbeScreenPrivate* pDbeScreenPriv);
// Points every name of the window at the current back pixmap.
void miDbeAliasBuffers(DbeWindowPrivate* pDbeWindowPriv);
// The back end's area of a window private.
MiDbeWindowPrivPriv* miDbeWindowPrivPriv(const DbeWindowPrivate* pDbeWindowPriv);
