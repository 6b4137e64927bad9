// A new screen record in screenInfo, set up by the display layer's
// screen procedure.
#include "core/screen/addscreen.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"

// Returns the new screen's index, or -1 when the table is full, memory runs out or screenInit
// fails; no failure leaves the screen counted.
int AddScreen(ScreenInitProc screenInit, int argc, char** argv) {
    int index = screenInfo.numScreens;
    if (index >= MAXSCREENS) return -1;
    XPtr<Screen> record = XPtrCallocArray<Screen>(1);
    if (!record) return -1;
    if (screenPrivateCount) {
        record->devPrivates =
            XcallocArray<DevUnion>(static_cast<unsigned long>(screenPrivateCount));
        if (!record->devPrivates) return -1;
    }
    // Until here an early return frees the record through its XPtr; from now on FreeScreen has to
    // do it.
    Screen* pScreen = record.release();
    pScreen->myNum = index;
    InitPrivateSizes(&pScreen->windowPrivates, sizeof(Window));
    InitPrivateSizes(&pScreen->gcPrivates, sizeof(GC));
    InitPrivateSizes(&pScreen->pixmapPrivates, sizeof(Pixmap));
    pScreen->ClipNotify = nullptr;
    pScreen->CreateScreenResources = nullptr;

    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        SetPixmapWidthPadding(screenInfo.formats[i]);

    // No scratch GC can be handed out before the per-depth GCs exist.
    pScreen->rgf = ~CARD32{0};

    WindowTable[index] = nullptr;
    screenInfo.screens[index] = pScreen;
    // Registered before the call, so screenInit can already find its screen through screenInfo; a
    // failure undoes both the slot and the count.
    screenInfo.numScreens++;
    if (!screenInit(index, pScreen, argc, argv)) {
        FreeScreen(pScreen);
        screenInfo.screens[index] = nullptr;
        screenInfo.numScreens--;
        return -1;
    }
    return index;
}
