// Blend: an image mixed with per-band constants or with a second image, by
// one fraction or by an alpha image, optionally inside a process domain.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemBlend = 13;

PEDef* MakeBlend(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeBlend(FloDef* flo, PEDef* ped);

extern const DIVector pBlendVec;
// Monadic, dyadic, monadic with alpha, dyadic with alpha.
extern const EngineVector BlendVec[4];

// The routine of a band over n pixels from x: source lines, the alpha line
// and the destination (unused ones null), and two coefficients.
using BlendProc = void (*)(CARD32 x, CARD32 n, const void* src1, const void* src2,
                           const void* alpha, void* dst, float k1, float k2);
// The routine for pixels and alpha of these classes (alpha 0 for none);
// null when none serves them.
BlendProc ChooseBlend(bool dyadic, CARD8 pixelClass, CARD8 alphaClass);
