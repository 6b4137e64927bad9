// Registers nothing until the double-buffer extension lands.
#include "extensions/dbe/dbe.h"

void DbeExtensionInit() {}
