// The 8-bit stipple expansion state: every 4-bit stipple group turned into
// an and-word and an xor-word for the four pixels of one word, shared by
// every 8-bit routine that expands bits into pixels.
#pragma once

#include <array>

#include "base/misc.h"

struct GC;

extern int cfb8StippleMode; // 0 none yet, 2 transparent, 3 opaque
extern int cfb8StippleAlu;
extern int cfb8StippleFg;
extern int cfb8StippleBg;
extern int cfb8StipplePm;
extern int cfb8StippleRRop;
extern std::array<CARD32, 16> cfb8StippleAnd;
extern std::array<CARD32, 16> cfb8StippleXor;

int cfb8SetStipple(int alu, CARD32 fg, CARD32 planemask);
int cfb8SetOpaqueStipple(int alu, CARD32 fg, CARD32 bg, CARD32 planemask);

// The reuse rules: recompute the state only when the GC's values differ.
void cfb8CheckStipple(int alu, CARD32 fg, CARD32 planemask);
void cfb8CheckOpaqueStipple(int alu, CARD32 fg, CARD32 bg, CARD32 planemask);

// A destination word combined with nibble n of a stipple under mask m.
inline CARD32 cfb8StippleWord(CARD32 d, int n, CARD32 m) {
    return (d & (cfb8StippleAnd[n] | ~m)) ^ (cfb8StippleXor[n] & m);
}
