// The band elements: BandCombine makes one three-band image of three
// one-band images, BandSelect takes one band of a three-band image.  Both
// move whole strips without touching pixels.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemBandCombine = 10, xieElemBandSelect = 12;

PEDef* MakeBandCom(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeBandSel(FloDef* flo, CARD16 tag, const xieTypElement* pe);

Bool miAnalyzeBandCom(FloDef* flo, PEDef* ped);
Bool miAnalyzeBandSel(FloDef* flo, PEDef* ped);

extern const DIVector pBandComVec, pBandSelVec;
extern const EngineVector BandComVec, BandSelVec;
