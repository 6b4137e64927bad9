// Until indicators are followed, no feedback has an indicator record and
// there are no maps to check.
#include "xkb/xkbleds.h"

XkbSrvLedInfo* XkbFindSrvLedInfo(InputDevice*, unsigned, unsigned, unsigned) {
    return nullptr;
}

void XkbCheckIndicatorMaps(InputDevice*, XkbSrvLedInfo*, unsigned) {}
