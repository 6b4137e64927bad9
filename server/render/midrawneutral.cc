// Neutral generic drawing until the generic drawing code is in: each
// operation draws nothing (text reports the origin it was given).  Remove
// this file when the real operations arrive.
#include "render/midraw.h"

void miPolyRectangle(Drawable*, GC*, int, Rectangle*) {}
void miPolyFillRect(Drawable*, GC*, int, Rectangle*) {}
void miPolySegment(Drawable*, GC*, int, Segment*) {}
void miZeroLine(Drawable*, GC*, int, int, Point*) {}
void miWideLine(Drawable*, GC*, int, int, Point*) {}
void miWideDash(Drawable*, GC*, int, int, Point*) {}
void miFillPolygon(Drawable*, GC*, int, int, int, Point*) {}
void miZeroPolyArc(Drawable*, GC*, int, Arc*) {}
void miPolyArc(Drawable*, GC*, int, Arc*) {}
void miPolyFillArc(Drawable*, GC*, int, Arc*) {}
int miPolyText8(Drawable*, GC*, int x, int, int, char*) {
    return x;
}
int miPolyText16(Drawable*, GC*, int x, int, int, unsigned short*) {
    return x;
}
void miImageText8(Drawable*, GC*, int, int, int, char*) {}
void miImageText16(Drawable*, GC*, int, int, int, unsigned short*) {}
void miPolyGlyphBlt(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer) {}
void miImageGlyphBlt(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer) {}
