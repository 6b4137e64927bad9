// Window management procedures.  Stand-ins until the window procedures
// land: nothing is marked, so callers find nothing to validate.
#include "render/miwindow.h"
#include "core/window.h"

void miMarkWindow(Window*) {}
Bool miMarkOverlappedWindows(Window*, Window*, Window** ppLayerWin) {
    if (ppLayerWin) *ppLayerWin = nullptr;
    return FALSE;
}
Bool miChangeSaveUnder(Window*, Window*) {
    return FALSE;
}
void miPostChangeSaveUnder(Window*, Window*) {}
void miMoveWindow(Window*, int, int, Window*, ValidateKind) {}
void miSlideAndSizeWindow(Window*, int, int, unsigned, unsigned, Window*) {}
Window* miGetLayerWindow(Window* pWin) {
    return pWin->firstChild;
}
void miHandleValidateExposures(Window*) {}
void miChangeBorderWidth(Window*, unsigned) {}
void miSetShape(Window*) {}
void miMarkUnrealizedWindow(Window*, Window*, Bool) {}
