// Screen 0 with the memory screen's procedures and depths 1 and 8 (8 the
// root depth): pixmaps in plain memory, GCs with the memory screen's funcs
// and ops.  Private registries must have been reset for the generation.
#pragma once

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "render/migc.h"

namespace tsupport {

// A new generation with empty screen, GC, pixmap and window private
// registries, as a screen is about to be made.
inline void NewPrivateGeneration() {
    serverGeneration++;
    ResetScreenPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    ResetWindowPrivates();
}

// depths and visual must outlive the screen; null when a step fails.
inline Screen* NewMemScreen(Depth depths[2], VisualID* visual) {
    // The memory screen's formats with depth 8 for its deep depth.
    cvnMemScreenFormats(&screenInfo);
    screenInfo.formats[1] = {8, 32, 32};
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (!SetPixmapWidthPadding(screenInfo.formats[i])) return nullptr;
    auto* pScreen = static_cast<Screen*>(Xcalloc(sizeof(Screen)));
    if (!pScreen) return nullptr;
    pScreen->myNum = 0;
    InitPrivateSizes(&pScreen->windowPrivates, sizeof(Window));
    InitPrivateSizes(&pScreen->gcPrivates, sizeof(GC));
    InitPrivateSizes(&pScreen->pixmapPrivates, sizeof(Pixmap));
    pScreen->rgf = ~0u;
    screenInfo.screens[0] = pScreen;
    screenInfo.numScreens = 1;
    int index = miAllocateGCPrivateIndex();
    miRegisterGCPrivateIndex(index);
    if (!AllocateGCPrivate(pScreen, index, sizeof(FbGCPrivate))) return nullptr;
    depths[0] = {1, 0, nullptr};
    depths[1] = {8, 1, visual};
    pScreen->numDepths = 2;
    pScreen->allowedDepths = depths;
    pScreen->rootDepth = 8;
    cvnMemScreenProcs(pScreen);
    pScreen->CreatePixmap = cvnMemCreatePixmap;
    pScreen->DestroyPixmap = cvnMemDestroyPixmap;
    return pScreen;
}

} // namespace tsupport
