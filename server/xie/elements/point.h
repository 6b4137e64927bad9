// The Point element: each pixel of an image looked up in a table that
// arrives on the element's second input, band by band.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemPoint = 27;

PEDef* MakePoint(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzePoint(FloDef* flo, PEDef* ped);

extern const DIVector pPointVec;
extern const EngineVector PointVec;
