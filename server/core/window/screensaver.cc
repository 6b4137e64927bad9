// The screen saver: blanking by the driver, or a saver window over each
// screen with the root background or black, moved a little at every cycle
// so that nothing burns in, and the logo drawn on it.
#include "core/window/screensaver.h"

#include <algorithm>
#include <random>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/input/cursor.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "os/opaque.h"

CARD32 ScreenSaverTime = 600000;
CARD32 ScreenSaverInterval = 600000;
Bool ScreenSaverBlanking = TRUE;
Bool ScreenSaverAllowExposures = TRUE;
INT32 timeTilFrob = 0;
// A forced SaveScreens also sets this, so a forced request counts like input.
TimeStamp lastDeviceEventTime;

Bool DPMSEnabled = FALSE;
Bool defaultDPMSEnabled = FALSE;
CARD32 DPMSStandbyTime = 1200000;
CARD32 DPMSSuspendTime = 1800000;
CARD32 DPMSOffTime = 2400000;
CARD16 DPMSPowerLevel = 0;

namespace {

// How far the saver window moves at a cycle, at most.
constexpr unsigned RandomWidth = 32;
// FillPolygon's shape and coordinate mode.
constexpr int Convex = 2;
constexpr int CoordModeOrigin = 0;

unsigned DefaultRandom() {
    static std::minstd_rand generator{std::random_device{}()};
    return static_cast<unsigned>(generator());
}

SaverRandomProc saverRandom = DefaultRandom;

void FreeSaverWindow(ScreenSaverStuff& saver) {
    if (!saver.pWindow) return;
    // Cleared before the window is destroyed. blanked keeps its old value, and wid stays, so the
    // next TileScreenSaver creates its window under the same ID.
    saver.pWindow = nullptr;
    FreeResource(saver.wid, RT_NONE);
}

void CycleSaver(Screen* pScreen, ScreenSaverStuff& saver) {
    Window* pWin = saver.pWindow;
    // Only the tiled window moves. A request to stop a saver that is already off also arrives as a
    // cycle, with blanked possibly still tiled from the last run; the null window ends it here.
    if (saver.blanked != SCREEN_IS_TILED || !pWin) return;
    // The root computes its clip list as if uncovered while the window moves.
    screenIsSaved = SCREEN_SAVER_OFF;
    if (logoScreenSaver) pScreen->ClearToBackground(pWin, 0, 0, 0, 0, FALSE);
    // Offsets run from -31 to 0. The window is 32 larger than the screen each way, so it covers
    // the whole screen at either end of that range.
    int dx = -static_cast<int>(saverRandom() % RandomWidth);
    int dy = -static_cast<int>(saverRandom() % RandomWidth);
    pScreen->MoveWindow(pWin, dx, dy, pWin->nextSib, VKMove);
    if (logoScreenSaver) DrawLogo(pWin);
    screenIsSaved = SCREEN_SAVER_ON;
}

// Tries each means in turn and records in blanked the one that worked, which SaveScreens needs to
// undo it. With blanking preferred, the order is driver, black window, tiled window; otherwise
// only the tiled one is tried. If exposures are not allowed, no window is made.
void StartSaver(Screen* pScreen, ScreenSaverStuff& saver, int what) {
    if (ScreenSaverBlanking) {
        if (pScreen->SaveScreen && pScreen->SaveScreen(pScreen, what)) {
            saver.blanked = SCREEN_IS_BLANKED;
            return;
        }
        if (ScreenSaverAllowExposures && TileScreenSaver(pScreen, SCREEN_IS_BLACK)) {
            saver.blanked = SCREEN_IS_BLACK;
            return;
        }
    }
    if (ScreenSaverAllowExposures && TileScreenSaver(pScreen, SCREEN_IS_TILED))
        saver.blanked = SCREEN_IS_TILED;
    else
        saver.blanked = SCREEN_ISNT_SAVED;
}

// The invisible cursor of saver windows, registered under a server ID; 0
// when it cannot be made.
XID MakeInvisibleCursor() {
    constexpr CursorMetric cm = {16, 16, 8, 8};
    constexpr unsigned long bytes = 64; // 16 rows of 32 bits
    XPtr<unsigned char> source = XPtrCallocArray<unsigned char>(bytes);
    XPtr<unsigned char> mask = XPtrCallocArray<unsigned char>(bytes);
    if (!source || !mask) return 0;
    // release() gives up both bitmaps before the call, so this function no longer frees them,
    // whatever AllocCursor returns.
    Cursor* cursor = AllocCursor(source.release(), mask.release(), &cm, 0, 0, 0, 0, 0, 0);
    if (!cursor) return 0;
    XID id = FakeClientID(0);
    if (!AddResource(id, RT_CURSOR, cursor)) return 0;
    return id;
}

} // namespace

SaverRandomProc SetSaverRandom(SaverRandomProc proc) {
    SaverRandomProc old = saverRandom;
    saverRandom = proc ? proc : DefaultRandom;
    return old;
}

// Turns the request into a target state (what) and an action (type). An unforced request for the
// state already in force becomes a cycle: ScreenSaverOn twice starts the saver, then moves it. A
// forced request never cycles; mode picks its state.
void SaveScreens(int on, int mode) {
    int what;
    int type;
    const bool forced = on == ScreenSaverForcer;
    if (forced) {
        UpdateCurrentTimeIf();
        lastDeviceEventTime = currentTime;
        what = mode == ScreenSaverReset ? SCREEN_SAVER_OFF : SCREEN_SAVER_ON;
        type = what;
    } else {
        what = on;
        type = on == screenIsSaved ? ScreenSaverCycle : on;
    }
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        ScreenSaverStuff& saver = savedScreenInfo[i];
        if (forced && pScreen->SaveScreen) pScreen->SaveScreen(pScreen, ScreenSaverForcer);
        if (saver.ExternalScreenSaver && saver.ExternalScreenSaver(pScreen, type, forced)) continue;
        // Matters for forced requests, which must not start or end the saver twice; unforced ones
        // were turned into a cycle above.
        if (type == screenIsSaved) continue;
        switch (type) {
        case ScreenSaverOff:
            // Undoes what StartSaver recorded. When nothing was saved, FreeSaverWindow finds no
            // window and does nothing.
            if (saver.blanked == SCREEN_IS_BLANKED) {
                if (pScreen->SaveScreen) pScreen->SaveScreen(pScreen, what);
            } else {
                FreeSaverWindow(saver);
            }
            break;
        case ScreenSaverCycle:
            CycleSaver(pScreen, saver);
            break;
        case ScreenSaverOn:
            StartSaver(pScreen, saver, what);
            break;
        }
    }
    // Set after the loop, so that screens later in the list are still compared with the old state.
    screenIsSaved = what;
}

Bool TileScreenSaver(Screen* pScreen, int kind) {
    Window* root = WindowTable[pScreen->myNum];
    ScreenSaverStuff& saver = savedScreenInfo[pScreen->myNum];
    // Values must follow the mask bits from the lowest up, as ChangeWindowAttributes reads them:
    // background, override-redirect, cursor.
    Mask mask = 0;
    CARD32 attributes[4];
    int n = 0;
    if (kind == SCREEN_IS_TILED) {
        if (root->backgroundState == BackgroundPixel) {
            attributes[n++] = root->background.pixel;
            mask |= CWBackPixel;
        } else if (root->backgroundState == BackgroundPixmap) {
            // A placeholder: MakeRootTile below supplies the real pixmap once the window exists,
            // before it is mapped.
            attributes[n++] = None;
            mask |= CWBackPixmap;
        }
    } else {
        attributes[n++] = pScreen->blackPixel;
        mask |= CWBackPixel;
    }
    attributes[n++] = TRUE;
    mask |= CWOverrideRedirect;
    XID cursorID = MakeInvisibleCursor();
    if (cursorID) {
        attributes[n++] = cursorID;
        mask |= CWCursor;
    }
    int result;
    // The window ends exactly at the screen's far edges: for a width of 1024 it is 1056 wide and
    // spans -32 to 1023.
    saver.pWindow = CreateWindow(
        saver.wid, root, -static_cast<int>(RandomWidth), -static_cast<int>(RandomWidth),
        static_cast<unsigned>(pScreen->width) + RandomWidth,
        static_cast<unsigned>(pScreen->height) + RandomWidth, 0, InputOutput, mask, attributes, 0,
        serverClient, pScreen->rootVisual, &result);
    // The window holds its own reference to the cursor.
    if (cursorID) FreeResource(cursorID, RT_NONE);
    Window* pWin = saver.pWindow;
    if (!pWin) return FALSE;
    if (!AddResource(pWin->drawable.id, RT_WINDOW, pWin)) {
        // Without a resource entry FreeSaverWindow could not destroy the window by its ID, so the
        // pointer is dropped.
        saver.pWindow = nullptr;
        return FALSE;
    }
    if (mask & CWBackPixmap) {
        MakeRootTile(pWin);
        pScreen->ChangeWindowAttributes(pWin, CWBackPixmap);
    }
    MapWindow(pWin, serverClient);
    if (kind == SCREEN_IS_TILED && logoScreenSaver) DrawLogo(pWin);
    return TRUE;
}

void DrawLogo(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    // The screen's corner in window coordinates: with the window at -32 this is 32, so the logo
    // lands on the visible part.
    const int x0 = -pWin->origin.x;
    const int y0 = -pWin->origin.y;
    const unsigned width = static_cast<unsigned>(pScreen->width);
    const unsigned height = static_cast<unsigned>(pScreen->height);
    // A screen too small for the smallest logo gets none.
    const unsigned smaller = std::min(width, height);
    // This also keeps smaller - 32 above zero for the modulus that picks the size.
    if (smaller <= 32) return;
    GC* pGC = GetScratchGC(pScreen->rootDepth, pScreen);
    if (!pGC) return;

    CARD32 fore = saverRandom() % 100 <= 17 ? pScreen->whitePixel : pScreen->blackPixel;
    if (pWin->backgroundState == BackgroundPixel) {
        auto* pmap = static_cast<Colormap*>(LookupIDByType(wColormap(pWin), RT_COLORMAP));
        if (pmap) {
            const CARD32 pixels[2] = {fore, pWin->background.pixel};
            xrgb rgb[2];
            // Different pixels can hold the same colour, so the RGB values are compared; a logo
            // that would vanish into the background takes the other pixel.
            if (QueryColors(pmap, 2, pixels, rgb) == Success && rgb[0].red == rgb[1].red &&
                rgb[0].green == rgb[1].green && rgb[0].blue == rgb[1].blue)
                fore = fore == pScreen->whitePixel ? pScreen->blackPixel : pScreen->whitePixel;
        }
    }
    const CARD32 foreState[2] = {fore, FillSolid};
    ChangeGCVal backState[3];
    Mask backMask;
    if (pWin->backgroundState == BackgroundPixel) {
        backState[0].val = pWin->background.pixel;
        backState[1].val = FillSolid;
        backMask = GCForeground | GCFillStyle;
    } else {
        // Origin 0, 0 lines the tile up with the window's own background, so strokes drawn with it
        // blend in.
        const ChangeGCVal origin[2] = {{0}, {0}};
        DoChangeGC(pGC, GCTileStipXOrigin | GCTileStipYOrigin, origin, TRUE);
        backState[0].val = FillTiled;
        backState[1].ptr = pWin->background.pixmap;
        backMask = GCFillStyle | GCTile;
    }

    // For a smaller side of 768 this gives 32 to 767, then at most 766 once made even. size stays
    // below width and height, so the next two moduli are never zero.
    unsigned size = 32 + saverRandom() % (smaller - 32);
    size &= ~1u;
    const int x = x0 + static_cast<int>(saverRandom() % (width - size));
    const int y = y0 + static_cast<int>(saverRandom() % (height - size));
    const int s = static_cast<int>(size);
    const int half = static_cast<int>(size / 2);
    const int quarter = static_cast<int>(size / 4);
    // For s = 110: thin is 10, gap 3 and d31 23, split into 11 and 12.
    const int thin = std::max(s / 11, 1);
    const int gap = (thin + 3) / 4;
    const int d31 = thin + thin + gap;
    const int d31half = d31 / 2;
    const int d31rest = d31 - d31half;

    auto fill = [&](const int(&xy)[8]) {
        Point pts[4];
        for (int i = 0; i < 4; i++)
            pts[i] = {static_cast<INT16>(xy[2 * i]), static_cast<INT16>(xy[2 * i + 1])};
        // Needed before each polygon, because useFore and useBack change the GC in between.
        ValidateGC(&pWin->drawable, pGC);
        pGC->ops->FillPolygon(&pWin->drawable, pGC, Convex, CoordModeOrigin, 4, pts);
    };
    auto useFore = [&] { ChangeGC(pGC, GCForeground | GCFillStyle, foreState); };
    auto useBack = [&] { DoChangeGC(pGC, backMask, backState, TRUE); };

    // The painting order makes the shape. A band from top right to bottom left is laid down, then
    // background strips cut away its right part in the lower half and its left part in the upper
    // half. The broad stroke goes over the middle, and last a slit of width gap is cut through it
    // along the other diagonal.
    useFore();
    fill({x + s, y, x + s - d31, y, x, y + s, x + d31, y + s});
    useBack();
    fill({x + d31half, y + s, x + half, y + half, x + half + d31rest, y + half, x + d31, y + s});
    fill({x + s - d31half, y, x + half, y + half, x + half - d31rest, y + half, x + s - d31, y});
    useFore();
    fill({x, y, x + quarter, y, x + s, y + s, x + s - quarter, y + s});
    useBack();
    fill({x + s - thin, y, x + s - (thin + gap), y, x + thin, y + s, x + thin + gap, y + s});
    FreeScratchGC(pGC);
}
