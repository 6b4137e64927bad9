// No keyboard reads a configuration file of its own yet: there is never a
// file, so nothing changes.
#include "xkb/xkbconfig.h"

XkbCFRtrn* XkbDDXPreloadConfig(char**, XkbRF_Variables*, XkbComponentNames*, InputDevice*) {
    return nullptr;
}

Bool XkbDDXApplyConfig(XkbCFRtrn*, XkbKeyboardServerInfo*) {
    return TRUE;
}
