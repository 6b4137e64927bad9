// Compare: bitonal images of where an image compares true with per-band
// constants or with a second image, inside an optional process domain.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemCompare = 14;

PEDef* MakeCompare(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeCompare(FloDef* flo, PEDef* ped);

extern const DIVector pCompareVec;
extern const EngineVector CompareVec;
