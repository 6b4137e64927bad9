// Per-generation private indices of fonts.
#pragma once

int AllocateFontPrivateIndex();
void ResetFontPrivateIndex();
