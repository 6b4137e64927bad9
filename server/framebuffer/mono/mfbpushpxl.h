// PushPixels: the GC's fill drawn through a depth-1 bitmap used as a mask.
#pragma once

struct Drawable;
struct GC;
struct Pixmap;

// Solid-like fills on depth-1 drawables, by one bit-block copy.
void mfbSolidPP(GC* pGC, Pixmap* pBitMap, Drawable* pDrawable, int dx, int dy, int xOrg, int yOrg);
// Any fill, any depth: runs of set bits handed to the GC's FillSpans.
void mfbPushPixels(GC* pGC, Pixmap* pBitMap, Drawable* pDrawable, int dx, int dy, int xOrg,
                   int yOrg);
