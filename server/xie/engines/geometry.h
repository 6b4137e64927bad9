// The geometry engines: the element's map and technique records they
// read, and their vectors.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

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

// Nearest neighbour and bilinear; antialias and gaussian.
extern const EngineVector NearestNeighborVec, AntiAliasVec;
