// The ConvertFromRGB and ConvertToRGB engines: a 3 x 3 matrix with a bias
// applied to the three bands together, in floating point for floats and
// in fixed point, with the level scaling folded in, for integers.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/technique.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemConvertFromRGB = 17, xieElemConvertToRGB = 19;
constexpr CARD8 xieGroupConvertFromRGB = 6, xieGroupConvertToRGB = 8, xieGroupGamut = 18,
                xieGroupWhiteAdjust = 24;
constexpr CARD16 xieTecCIELab = 2, xieTecCIEXYZ = 4, xieTecYCbCr = 6, xieTecYCC = 8;
constexpr CARD16 xieTecWhiteAdjustNone = 1, xieTecWhiteAdjustCIELabShift = 2;
constexpr CARD16 xieTecGamutNone = 1, xieTecGamutClipRGB = 2;

// The technique parameters in host order.  Technique numbers are kept as
// sent: 0 stays 0.
struct CIEParams {
    double matrix[9];
    double whitePoint[3];
    TechniqueEntry* whiteEntry;
    CARD16 whiteTechnique;
    CARD16 whiteLength;
};
struct YCbCrParams {
    CARD32 levels[3];
    double luma[3];
    double bias[3];
};
struct YCCParams {
    CARD32 levels[3];
    double luma[3];
    double scale;
};
// ConvertToRGB's records: the same, then the gamut technique.
struct GamutParams {
    TechniqueEntry* gamutEntry;
    CARD16 gamutTechnique;
    CARD16 gamutLength;
};
template <typename P> struct ToRGBParams {
    P p;
    GamutParams gamut;
};

struct RGBState;
// The three input lines into the three output lines over width pixels.
using RGBMatrixProc = void (*)(const RGBState* st, const void* const in[3], void* const out[3],
                               CARD32 width);
// After the matrix, on the three float output lines.
using RGBPostProc = void (*)(void* const out[3], CARD32 width);
using RGBCvtInProc = void (*)(const void* src, CARD16* dst, CARD32 width);
using RGBCvtOutProc = void (*)(const CARD16* src, void* dst, CARD32 width);

struct RGBState {
    RGBMatrixProc action;
    RGBPostProc post;
    CARD32 maxima[3]; // output levels - 1
    RGBCvtInProc cvtIn[3];
    RGBCvtOutProc cvtOut[3];
    CARD16* buffer[3];
    // Rows giving output bands 0, 1, 2, then the three biases.
    float matrix[12];
    INT32 fixed[12];
    CARD8 shift; // fraction bits of fixed
};

// The state for the technique's parameters (its record, as in techPvt)
// between these formats; false when a line buffer cannot be had.
Bool SetupFromRGB(RGBState* st, CARD16 technique, const void* params, const FormatRec in[3],
                  const FormatRec out[3]);
Bool SetupToRGB(RGBState* st, CARD16 technique, const void* params, const FormatRec in[3],
                const FormatRec out[3]);
// Frees the line buffers and clears the conversions.
void ClearRGB(RGBState* st);
// One line of each band through the state.
void ConvertRGBLine(const RGBState* st, const void* const in[3], void* const out[3], CARD32 width);

double cmsCubeRoot(double x);

Bool miAnalyzeFromRGB(FloDef* flo, PEDef* ped);
Bool miAnalyzeToRGB(FloDef* flo, PEDef* ped);

extern const EngineVector FromRGBVec, ToRGBVec;
