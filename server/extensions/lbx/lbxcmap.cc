// Colormap grabs of proxies come with the low-bandwidth extension; until
// then no proxy holds a map, so there is nobody to tell about free cells.
#include "extensions/lbx/lbxcmap.h"

#include <algorithm>

Bool LbxCheckCmapGrabbed(Colormap*) {
    return FALSE;
}
void LbxDisableSmartGrab(Colormap*) {}
void LbxBeginFreeCellsEvent(Colormap*) {}
void LbxAddFreeCellToEvent(Colormap*, CARD32) {}
void LbxEndFreeCellsEvent(Colormap*) {}

void LbxSortPixelList(CARD32* pixels, int count) {
    if (count > 1) std::sort(pixels, pixels + count);
}

// No client is behind a proxy yet, so the core answers every request.
int LbxCheckColorRequest(Client*, Colormap*, const CARD8*) {
    return 0;
}
