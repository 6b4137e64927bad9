// ConvertFromIndex and ConvertToIndex: colormap pixels to intensities
// through the colours a colormap holds, and intensities to pixels through
// colours allocated for the client.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemConvertFromIndex = 16, xieElemConvertToIndex = 18;
constexpr CARD8 xieGroupColorAlloc = 2;
constexpr CARD16 xieTecColorAllocAll = 2;

PEDef* MakeConvertFromIndex(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeCvtFromInd(FloDef* flo, PEDef* ped);
extern const DIVector pCfromIVec;
extern const EngineVector mpCfromIVec;

PEDef* MakeConvertToIndex(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeCvtToInd(FloDef* flo, PEDef* ped);
extern const DIVector pCtoIVec;
extern const EngineVector mpCtoIAllVec;

// ALLOC-ALL: one word, the fill pixel, when named; nothing as the default.
Bool CopyCtoIAllocAll(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool PrepCtoIAllocAll(FloDef* flo, PEDef* ped, pointer parms);
