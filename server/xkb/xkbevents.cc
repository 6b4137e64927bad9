// Neutral senders: no client selects the extension's events yet.
#include "xkb/xkbevents.h"

void XkbSendStateNotify(InputDevice*, XkbStateNotify*) {}

void XkbSendActionMessage(InputDevice*, XkbActionMessage*) {}

Bool XkbComputeControlsNotify(InputDevice*, const XkbControls*, const XkbControls*,
                              XkbControlsNotify*) {
    return FALSE;
}
