// GC glue shared by the framebuffers: the GC and window privates both
// keep, the GC functions they share and the composite clip.
#pragma once

#include "core/gc/gc.h"
#include "region/regionstr.h"

// Fills a box list with the GC's fill (monochrome framebuffer).
using MfbFillAreaProc = void (*)(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile);

// Kept under miGCPrivateIndex by the mi layer and both framebuffers; the mi
// layer reads only the flags, the rotated pixmap and the composite clip.
struct FbGCPrivate {
    CARD8 rop;       // raster op reduced against foreground (and plane mask)
    CARD8 ropOpStip; // monochrome: the op for opaque stipples
    union {
        CARD8 oneRect;     // colour: the composite clip is one box
        CARD8 ropFillArea; // monochrome: the op of area fills
    };
    unsigned fExpose : 1;      // exposures wanted
    unsigned freeCompClip : 1; // pCompositeClip belongs to this GC
    Pixmap* pRotatedPixmap;    // tile or stipple rotated to the pattern origin
    Region* pCompositeClip;    // screen coordinates for windows, else pixmap's
    union {
        struct {
            CARD32 xorMask; // destination = (destination & andMask) ^ xorMask
            CARD32 andMask;
        } cfb;
        MfbFillAreaProc FillArea; // monochrome
    };
};

// The framebuffers' window private.
struct FbWindowPrivate {
    CARD8 fastBorder;     // border painted from the rotated border pixmap
    CARD8 fastBackground; // background painted from the rotated background
    CARD16 unused;
    Point oldRotate; // origin the rotated pixmaps were aligned for
    Pixmap* pRotatedBackground;
    Pixmap* pRotatedBorder;
};

extern int miGCPrivateIndex;

inline FbGCPrivate* miGetGCPrivate(GC* pGC) {
    return static_cast<FbGCPrivate*>(pGC->devPrivates[miGCPrivateIndex].ptr);
}

// The shared GC index: a new one the first time in each generation.
int miAllocateGCPrivateIndex();
void miRegisterGCPrivateIndex(int index);

void miChangeGC(GC* pGC, Mask mask);
void miCopyGC(GC* pGCSrc, Mask changes, GC* pGCDst);
void miDestroyGC(GC* pGC);
void miChangeClip(GC* pGC, int type, pointer pvalue, int nrects);
void miDestroyClip(GC* pGC);
void miCopyClip(GC* pgcDst, GC* pgcSrc);

// A private copy of an ops table (never null: running out is fatal).
GCOps* miCreateGCOps(const GCOps* prototype);
void miDestroyGCOps(GCOps* ops);

void miComputeCompositeClip(GC* pGC, Drawable* pDrawable);
