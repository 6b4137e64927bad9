// The elements that read images from windows and pixmaps and draw them
// into windows and pixmaps: parsers and preparation; the lookups and the
// engines they run (engines/drawable.h).
#pragma once

#include <cstddef>

#include "xie/engines/drawable.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

PEDef* MakeIDraw(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeIDrawP(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeEDraw(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeEDrawPlane(FloDef* flo, CARD16 tag, const xieTypElement* pe);

extern const DIVector iDrawVec, iDrawPVec, eDrawVec, eDrawPlaneVec;

Bool miAnalyzeIDraw(FloDef* flo, PEDef* ped);
Bool miAnalyzeIDrawP(FloDef* flo, PEDef* ped);
Bool miAnalyzeEDraw(FloDef* flo, PEDef* ped);
Bool miAnalyzeEDrawP(FloDef* flo, PEDef* ped);
