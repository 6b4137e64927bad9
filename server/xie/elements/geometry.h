// Geometry: each selected band resampled through an affine map into an
// output of the client's size, points outside the source taking the band's
// constant.
#pragma once

#include "xie/elements/technq.h"
#include "xie/engines/geometry.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

PEDef* MakeGeometry(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeGeometry(FloDef* flo, PEDef* ped);

Bool CopyGeomNearestNeighbor(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms,
                             CARD16 length);
Bool CopyGeomNoParams(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyGeomGaussian(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
inline constexpr TechCopyProc CopyGeomBilinearInterp = CopyGeomNoParams,
                              CopyGeomAntiAlias = CopyGeomNoParams;
// Every technique's parameters are checked by its Copy.
Bool PrepGeomStandard(FloDef* flo, PEDef* ped, pointer parms);
inline constexpr TechPrepProc PrepGeomNearestNeighbor = PrepGeomStandard,
                              PrepGeomBilinearInterp = PrepGeomStandard,
                              PrepGeomGaussian = PrepGeomStandard,
                              PrepGeomAntiAlias = PrepGeomStandard;

extern const DIVector pGeometryVec;
