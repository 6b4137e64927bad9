// Backing store: the table a framebuffer hands over and the screen set-up.
#pragma once

#include "core/screen/screen.h"

struct GC;

struct BSFuncRec {
    void (*SaveAreas)(Pixmap* pBackingPixmap, Region* pObscured, int x, int y, Window* pWin);
    void (*RestoreAreas)(Pixmap* pBackingPixmap, Region* pExposed, int x, int y, Window* pWin);
    void (*SetClipmaskRgn)(GC* pBackingGC, Region* pbackingCompositeClip);
    Pixmap* (*GetImagePixmap)();
    Pixmap* (*GetSpansPixmap)();
};

void miInitializeBackingStore(Screen* pScreen, BSFuncRec* funcs);
