// The server has no keymap compiler to run yet: no names come from rules,
// no keymap is loaded and no compiled file is found, so every keyboard
// keeps its built-in defaults.
#include "xkb/ddxload.h"

unsigned XkbDDXLoadKeymapByNames(InputDevice*, XkbComponentNames*, unsigned, unsigned, XkbFileInfo*,
                                 char* nameRtrn, int nameRtrnLen) {
    if (nameRtrn && nameRtrnLen > 0) nameRtrn[0] = '\0';
    return 0;
}

Bool XkbDDXNamesFromRules(InputDevice*, const char*, XkbRF_Variables*, XkbComponentNames*) {
    return FALSE;
}

FILE* XkbDDXOpenConfigFile(const char*, char* fileNameRtrn, int fileNameRtrnLen) {
    if (fileNameRtrn && fileNameRtrnLen > 0) fileNameRtrn[0] = '\0';
    return nullptr;
}
