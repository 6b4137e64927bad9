// The off-screen pixmap cache's entry points while nothing is cached: every
// tile and stipple is refused, so fills take the driver's or the software
// routine.
#include "hw/corvane/kaa/cvnAccelOps.h"

bool cvnCacheTile(Pixmap*) {
    return false;
}

bool cvnCacheStipple(Drawable*, GC*) {
    return false;
}

void cvnFillRectTileCached(Drawable*, GC*, int, Box*) {}
