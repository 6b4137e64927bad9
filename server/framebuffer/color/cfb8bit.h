// The 8-bit stipple expansion state: every 4-bit stipple group turned into
// an and-word and an xor-word for the four pixels of one word, shared by
// every 8-bit routine that expands bits into pixels.
#pragma once

#include <array>

#include "base/misc.h"
#include "core/screen/pixmap.h"
#include "region/regionstr.h"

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

// Per-row visibility of a run of at most 32 pixels: 0 nothing visible, 1
// all of it (clips untouched), 2 part of it (clips holds one mask a row).
int cfb8ComputeClipMasks32(const Box* pBox, int numRects, int x, int y, int w, int h,
                           CARD32* clips);

// Stippled box fills at 8 bits per pixel, the boxes already clipped, in
// pixel-memory coordinates: through the GC's rotated one-word stipple, or
// through its own stipple of any size.
void cfb8FillRectOpaqueStippled32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
void cfb8FillRectTransparentStippled32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
void cfb8FillRectStippledUnnatural(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);

// PushPixels of a solid copy GC: the foreground through the bitmap's set bits.
void cfbPushPixels8(GC* pGC, Pixmap* pBitmap, Drawable* pDraw, int dx, int dy, int xOrg, int yOrg);
