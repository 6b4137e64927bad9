// The ConvertFromRGB and ConvertToRGB engines: a 3 x 3 matrix with a bias
// applied to the three bands together, in floating point for floats and
// in fixed point, with the level scaling folded in, for integers.
#pragma once

#include "xie/request/flo.h"
#include "xie/request/texstruct.h"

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
