// Backing store screen set-up.  Stand-in until backing store lands: the
// screen keeps its own procedures and saves nothing.
#include "render/mibstore.h"

void miInitializeBackingStore(Screen*, BSFuncRec*) {}
