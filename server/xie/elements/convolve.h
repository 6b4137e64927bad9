// Convolve: each selected band replaced by the weighted sum of a square
// neighbourhood, the pixels past the image taken as a per-band constant.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemConvolve = 20;
constexpr CARD8 xieGroupConvolve = 10;
constexpr CARD16 xieTecConvolveConstant = 2;

PEDef* MakeConvolve(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeConvolve(FloDef* flo, PEDef* ped);
// The side of the element's square kernel.
CARD8 ConvolveKernelSize(const PEDef* ped);

// CONSTANT: no parameters (every constant 0) or one float per band.
Bool CopyConvolveConstant(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool PrepConvolveStandard(FloDef* flo, PEDef* ped, pointer parms);

extern const DIVector pConvolveVec;
extern const EngineVector ConvolveConstantVec;
