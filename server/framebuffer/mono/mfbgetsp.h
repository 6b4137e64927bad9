// Reading runs of depth-1 pixels out of a drawable.
#pragma once

#include "base/misc.h"

struct Drawable;

// Each span's bits packed from the start of its own 32-bit words, lowest
// pixel in bit 0; bits past a span's end are 0.
void mfbGetSpans(Drawable* pDrawable, int wMax, Point* ppt, int* pwidth, int nspans,
                 char* pdstStart);
