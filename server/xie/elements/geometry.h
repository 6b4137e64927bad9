// Geometry: each selected band resampled through an affine map into an
// output of the client's size, points outside the source taking the band's
// constant.
#pragma once

#include "xie/request/flo.h"
#include "xie/request/technq.h"
#include "xie/request/texstruct.h"

constexpr CARD16 xieElemGeometry = 22;
constexpr CARD8 xieGroupGeometry = 20;
constexpr CARD16 xieTecGeomAntialias = 2, xieTecGeomBilinearInterp = 8, xieTecGeomGaussian = 10,
                 xieTecGeomNearestNeighbor = 12;

// elemPvt: its size, the map X = a x + b y + tx, Y = c x + d y + ty, the
// band constants and which bands are resampled.
struct GeometryDef {
    CARD32 size;
    CARD32 pad;
    double a, b, c, d, tx, ty;
    double constant[3];
    CARD32 processed[3];
};

// techPvt of GAUSSIAN.
struct GeomGaussianPvt {
    double sigma, normalize;
    CARD32 radius;
    CARD32 simple;
};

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
// Nearest neighbour and bilinear; antialias and gaussian.
extern const EngineVector NearestNeighborVec, AntiAliasVec;
