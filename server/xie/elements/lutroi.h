// The LUT and ROI resource elements: ImportLUT and ImportROI hand a stored
// table or region to a photoflo, ExportLUT and ExportROI store a result at
// the end of a successful run.
#pragma once

#include "xie/request/flo.h"
#include "xie/request/texstruct.h"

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

// Bytes of one LUT entry for a band of that many levels (0: 2^32).
inline CARD32 LutEntryBytes(CARD32 levels) {
    if (levels && levels <= 256) return 1;
    if (levels && levels <= 65536) return 2;
    return 4;
}
