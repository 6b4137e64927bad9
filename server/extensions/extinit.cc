// The small extensions are not built yet: each initialiser registers
// nothing, so clients find no such extension rather than a false one.
#include "extensions/extinit.h"

void BigReqExtensionInit() {}
void MITMiscExtensionInit() {}
void XCMiscExtensionInit() {}
void XTestExtensionInit() {}
void XagExtensionInit() {}
void CorvaneVidModeExtensionInit() {}
void CorvaneMiscExtensionInit() {}
void CorvaneDGAExtensionInit() {}
