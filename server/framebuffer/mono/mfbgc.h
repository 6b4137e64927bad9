// Depth-1 GCs: creation, validation and the shared drawing tables.
#pragma once

#include "base/misc.h"

struct GC;
struct GCFuncs;
struct GCOps;
struct Drawable;

extern GCFuncs mfbFuncs;
extern GCOps whiteTECopyOps, blackTECopyOps, whiteTEInvertOps, blackTEInvertOps, whiteCopyOps,
    blackCopyOps, whiteInvertOps, blackInvertOps, whiteWhiteCopyOps, blackBlackCopyOps,
    fgEqBgInvertOps;

Bool mfbCreateGC(GC* pGC);
void mfbValidateGC(GC* pGC, Mask changes, Drawable* pDrawable);
