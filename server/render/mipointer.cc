// The pointer layer is not built yet: it keeps no motion history and has
// no cursor image to move, so a pointer reports no past motion.
#include "render/mipointer.h"

void _miRegisterPointerDevice(Screen*, InputDevice*) {}

int miPointerGetMotionBufferSize() {
    return 0;
}

int miPointerGetMotionEvents(InputDevice*, TimeCoord*, CARD32, CARD32, Screen*) {
    return 0;
}

void miPointerUpdate() {}
