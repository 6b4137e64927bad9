// The LUT and ROI resource elements: ImportLUT and ImportROI hand a stored
// table or region to a photoflo, ExportLUT and ExportROI store a result at
// the end of a successful run.
#pragma once

#include "xie/engines/clientdata.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

PEDef* MakeILUT(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeIROI(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeELUT(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeEROI(FloDef* flo, CARD16 tag, const xieTypElement* pe);

Bool miAnalyzeILUT(FloDef* flo, PEDef* ped);
Bool miAnalyzeIROI(FloDef* flo, PEDef* ped);
Bool miAnalyzeELUT(FloDef* flo, PEDef* ped);
Bool miAnalyzeEROI(FloDef* flo, PEDef* ped);

extern const DIVector iLUTVec, iROIVec, eLUTVec, eROIVec;
extern const EngineVector miLUTVec, miROIVec, ELUTVec, meROIVec;
