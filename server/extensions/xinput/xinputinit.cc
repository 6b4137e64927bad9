// Registers nothing until the input extension lands.
#include "extensions/xinput/xinput.h"

void XInputExtensionInit() {}
