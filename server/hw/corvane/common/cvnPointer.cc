#include "hw/corvane/common/cvnPointer.h"

#include "hw/corvane/common/cvn.h"

namespace {

// The only screen has no neighbours: the position is clamped where it is.
Bool cvnCursorOffScreen(Screen**, int*, int*) {
    return FALSE;
}

void cvnCrossScreen(Screen*, Bool) {}

void cvnWrapCursor(Screen* pScreen, int x, int y) {
    miPointerWarpCursor(pScreen, x, y);
}

} // namespace

// NewEventScreen stays empty: the pointer layer installs its own.
PointerScreenFuncs cvnPointerScreenFuncs = {cvnCursorOffScreen, cvnCrossScreen, cvnWrapCursor,
                                            cvneqEnqueue, nullptr};
