// The small extensions are not built yet: each initialiser registers
// nothing, so clients find no such extension rather than a false one.
#include "extensions/extinit.h"

void CorvaneVidModeExtensionInit() {}
void CorvaneMiscExtensionInit() {}
void CorvaneDGAExtensionInit() {}
