/*
 * Hands out consecutive indices from zero; a reset starts over.
 */
#include "fonts/util/fontprivates.h"

namespace {
int fontPrivateCount;
}

int AllocateFontPrivateIndex() { return fontPrivateCount++; }
void ResetFontPrivateIndex() { fontPrivateCount = 0; }
