// The sprite layer: a cursor drawn in software over the frame buffer,
// taken down before any drawing or reading that may touch it and put back
// before the server waits.
#pragma once

#include "core/colormap/colormap.h"
#include "core/screen/screen.h"
#include "render/mipointer.h"

struct Cursor;

// How the cursor image is drawn; positions are screen coordinates.
struct CursorDrawFuncs {
    Bool (*RealizeCursor)(Screen* pScreen, Cursor* pCursor);
    Bool (*UnrealizeCursor)(Screen* pScreen, Cursor* pCursor);
    Bool (*PutUpCursor)(Screen* pScreen, Cursor* pCursor, int x, int y, unsigned long source,
                        unsigned long mask);
    Bool (*SaveUnderCursor)(Screen* pScreen, int x, int y, int w, int h);
    Bool (*RestoreUnderCursor)(Screen* pScreen, int x, int y, int w, int h);
    Bool (*MoveCursor)(Screen* pScreen, Cursor* pCursor, int x, int y, int w, int h, int dx, int dy,
                       unsigned long source, unsigned long mask);
    Bool (*ChangeSave)(Screen* pScreen, int x, int y, int w, int h, int dx, int dy);
};

// The saved area reaches this far beyond the cursor on every side.
constexpr int SPRITE_PAD = 8;

struct SpriteScreenPriv {
    CloseScreenProc CloseScreen;
    GetImageProc GetImage;
    GetSpansProc GetSpans;
    SourceValidateProc SourceValidate;
    CreateGCProc CreateGC;
    ScreenBlockHandlerProc BlockHandler;
    InstallColormapProc InstallColormap;
    StoreColorsProc StoreColors;
    PaintWindowProc PaintWindowBackground;
    PaintWindowProc PaintWindowBorder;
    CopyWindowProc CopyWindow;
    ClearToBackgroundProc ClearToBackground;
    SaveDoomedAreasProc SaveDoomedAreas;
    RestoreAreasProc RestoreAreas;

    Cursor* pCursor;
    int x, y;
    Box saved;
    Bool isUp;
    Bool shouldBeUp;
    Window* pCacheWin;
    Bool isInCacheWin;
    Bool checkPixels;
    ColorItem colors[2]; // source, mask
    Colormap* pInstalledMap;
    Colormap* pColormap;
    Visual* pVisual;
    CursorDrawFuncs* funcs;
};
constexpr int SOURCE_COLOR = 0;
constexpr int MASK_COLOR = 1;

extern int miSpriteScreenIndex;

Bool miSpriteInitialize(Screen* pScreen, CursorDrawFuncs* cursorFuncs,
                        PointerScreenFuncs* screenFuncs);
