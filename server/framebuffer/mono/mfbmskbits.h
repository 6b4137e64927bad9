// The bit masks, merge-rop rows and raster-op reduction that both
// framebuffers draw through.  Pixel x of a depth-1 row is bit x mod 32 of
// word x div 32, lowest pixel in the lowest bit.
#pragma once

#include <array>

#include "base/misc.h"

// Pixels i..31 of a word (0 at 0 and 32: no partial first word).
extern const std::array<CARD32, 33> starttab;
// Pixels 0..i-1 of a word (0 at 0: no partial last word).
extern const std::array<CARD32, 33> endtab;
// [x][w]: w pixels from pixel x, 0 past the word; [0][0] is a whole word.
extern const std::array<std::array<CARD32, 32>, 32> partmasks;
extern const std::array<CARD32, 32> mask;
extern const std::array<CARD32, 32> rmask;
// The op that gives with the source complemented what op i gives.
extern const std::array<int, 16> InverseAlu;

// Result = (d & ((s & ca1) ^ cx1)) ^ ((s & ca2) ^ cx2); each mask 0 or ~0.
struct MergeRopEntry {
    CARD32 ca1, cx1, ca2, cx2;
};
extern const std::array<MergeRopEntry, 16> mergeRopBits;

// One of GXclear, GXnoop, GXinvert, GXset for drawing bit 0 of src with alu.
int mfbReduceRop(int alu, CARD32 src);
