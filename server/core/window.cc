// Region helpers of the window tree.
#include "core/window.h"

CARD32 globalSerialNumber;

Region* NotClippedByChildren(Window* pWin) {
    // While a saver window covers a root this is to become empty; the
    // screen saver's windows arrive with their own module.
    Region* pReg = miRegionCreate(nullptr, 1);
    miIntersect(pReg, &pWin->borderClip, &pWin->winSize);
    return pReg;
}
