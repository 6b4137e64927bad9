// Registers nothing until the keyboard extension lands.
#include "xkb/xkbopts.h"

void XkbExtensionInit() {}
