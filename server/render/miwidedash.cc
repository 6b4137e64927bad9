// Dashed lines of any width are drawn by the wide-line code, which has
// not landed: until it does they leave the drawable alone.
#include "render/miline.h"

void miWideDash(Drawable*, GC*, int, int, Point*) {}
