// The software cursor drawn with ordinary drawing operations on the root
// window; miDCInitialize turns the whole software cursor on for a screen.
#pragma once

#include "render/misprite.h"

struct GC;

struct DispCursorScreenPriv {
    GC* pSourceGC;
    GC* pMaskGC;
    GC* pSaveGC;
    GC* pRestoreGC;
    GC* pMoveGC;
    GC* pPixSourceGC;
    GC* pPixMaskGC;
    CloseScreenProc CloseScreen;
    Pixmap* pSave;
    Pixmap* pTemp;
};
extern int miDCScreenIndex;

// The two bitmaps of a cursor on one screen.
struct DispCursorBits {
    Pixmap* sourceBits; // drawn in the foreground
    Pixmap* maskBits;   // drawn in the background
};

extern CursorDrawFuncs miDCFuncs;

Bool miDCInitialize(Screen* pScreen, PointerScreenFuncs* screenFuncs);
