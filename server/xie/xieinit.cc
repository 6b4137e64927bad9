// Registers nothing until the image extension lands.
#include "xie/xie.h"

void XieInit() {}
