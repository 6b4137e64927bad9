// The PasteUp element: tiles of several images pasted in list order over
// a background of per-band constants.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemPasteUp = 26;

PEDef* MakePasteUp(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzePasteUp(FloDef* flo, PEDef* ped);

extern const DIVector pPasteUpVec;
extern const EngineVector PasteUpVec;
