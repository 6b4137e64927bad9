// Generic operations still to come: wide lines and arcs draw nothing until
// their routines land, so a GC slot holding them never jumps through null.
#include "render/midraw.h"

void miWideLine(Drawable*, GC*, int, int, Point*) {}
void miZeroPolyArc(Drawable*, GC*, int, Arc*) {}
void miPolyArc(Drawable*, GC*, int, Arc*) {}
void miPolyFillArc(Drawable*, GC*, int, Arc*) {}
