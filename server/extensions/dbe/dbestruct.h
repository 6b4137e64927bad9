// The double-buffer records the protocol layer shares with a back end: the
// per-screen table of services and operations, the per-window record of
// back-buffer names, and the visual lists.
#pragma once

#include "core/dispatch/client.h"
#include "core/resource/privates.h"
#include "core/screen/screen.h"

struct Window;
struct GC;

// Swap actions as the wire carries them.
constexpr CARD8 XdbeUndefined = 0;
constexpr CARD8 XdbeBackground = 1;
constexpr CARD8 XdbeUntouched = 2;
constexpr CARD8 XdbeCopied = 3;

// The extension's one error, relative to its error base.
constexpr int DbeBadBuffer = 0;

struct DbeVisualInfo {
    VisualID visual;
    int depth;
    int perflevel; // higher is better
};

struct DbeScreenVisualInfo {
    int count;
    DbeVisualInfo* visinfo; // Xalloc'ed; the caller of GetVisualInfo frees it
};

struct DbeSwapInfo {
    Window* pWindow;
    CARD8 swapAction;
};

struct DbeWindowPrivate {
    Window* pWindow;
    CARD8 swapAction; // hint of the latest successful allocation
    CARD16 width, height;
    INT16 x, y; // size and position as last recorded
    int nBufferIDs;
    int maxAvailableIDs;
    XID* IDs; // the names first, unused entries 0
    XID initIDs[2];
    DevUnion* devPrivates; // one per back-end slot, each area aligned for any type
};

struct DbeScreenPrivate {
    // Slot count, slot sizes and the size of one window private with its
    // slot pointers and areas.
    PrivateSizes winPrivPrivs;
    RESTYPE dbeDrawableResType;
    RESTYPE dbeWindowPrivResType;
    int dbeScreenPrivIndex;
    int dbeWindowPrivIndex;
    PositionWindowProc PositionWindow; // kept by the back end's wrapper
    DestroyWindowProc DestroyWindow;   // kept by the protocol layer's wrapper

    // Services of the protocol layer.
    Bool (*SetupBackgroundPainter)(Window* pWin, GC* pGC);
    DbeWindowPrivate* (*AllocWinPriv)(Screen* pScreen);
    int (*AllocWinPrivPrivIndex)();
    Bool (*AllocWinPrivPriv)(Screen* pScreen, int index, unsigned size);

    // Operations of the back end; any may be none.
    Bool (*GetVisualInfo)(Screen* pScreen, DbeScreenVisualInfo* pVisInfo);
    int (*AllocBackBufferName)(Window* pWin, XID bufId, int swapAction);
    int (*SwapBuffers)(Client* client, int* pNumWindows, DbeSwapInfo* swapInfo);
    void (*BeginIdiom)(Client* client);
    void (*EndIdiom)(Client* client);
    void (*WinPrivDelete)(DbeWindowPrivate* pDbeWindowPriv, XID bufId);
    void (*ResetProc)(Screen* pScreen);
    void (*ValidateBuffer)(Window* pWin, XID drawId, Bool dstbuf);
};

using DbeInitFunctPtr = Bool (*)(Screen* pScreen, DbeScreenPrivate* pDbeScreenPriv);
