// Exposures and window painting.  Stand-ins until the exposure code lands:
// they send no events and paint nothing.
#include "render/miwindow.h"

void miWindowExposures(Window*, Region*, Region*) {}
void miClearToBackground(Window*, int, int, int, int, Bool) {}
void miSendGraphicsExpose(Client*, Region*, XID, int, int) {}
