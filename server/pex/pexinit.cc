// Registers nothing until the 3D extension lands.
#include "pex/pex.h"

void PexExtensionInit() {}
