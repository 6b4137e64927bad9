// Wide and dashed arcs are drawn by the wide-arc code, which has not
// landed: until it does they leave the drawable alone.
#include "render/mizerarc.h"

void miPolyArc(Drawable*, GC*, int, Arc*) {}
