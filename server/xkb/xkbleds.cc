// Until indicators are followed, no feedback has an indicator record and
// there are no maps to check.
#include "xkb/xkbleds.h"

XkbSrvLedInfo* XkbFindSrvLedInfo(InputDevice*, unsigned, unsigned, unsigned) {
    return nullptr;
}

void XkbCheckIndicatorMaps(InputDevice*, XkbSrvLedInfo*, unsigned) {}

CARD32 XkbIndicatorsToUpdate(InputDevice*, unsigned long, Bool) {
    return 0;
}

void XkbUpdateIndicators(InputDevice*, CARD32, Bool, XkbChanges*, XkbEventCause*) {}
