// BandExtract: one band made as a weighted sum of a three-band image's
// bands plus a bias, in fixed point (6 fraction bits), by shifts where
// every coefficient is a power of two, or in single precision for floats.
#pragma once

#include <cstdint>

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemBandExtract = 11;

PEDef* MakeBandExt(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeBandExt(FloDef* flo, PEDef* ped);

extern const DIVector pBandExtVec;
extern const EngineVector BandExtVec;

struct BandExtState;
// Whole line: output, bands 0-2, width, output levels - 1.
using ExtractProc = void (*)(void* out, const void* b0, const void* b1, const void* b2,
                             CARD32 width, CARD32 top, const BandExtState* st);
// One band's share added into the accumulator line.
using AccumulateProc = void (*)(std::int64_t* accum, const void* line, CARD32 width,
                                CARD32 maskOrShift, const std::int64_t* table);
// The accumulator line into the output line.
using OutputProc = void (*)(void* out, const std::int64_t* accum, CARD32 width, CARD32 top,
                            bool clamp);

// Sums and table entries are kept in 64 bits: a coefficient's products
// times 64 may pass 2^31 within the bounds the set-up allows.
struct BandExtState {
    std::int64_t ibias;
    float fbias, fcoef[3];
    std::int64_t* table[3];
    std::int64_t* accum;
    AccumulateProc accumulate[3];
    ExtractProc extract;
    OutputProc output;
    CARD32 maskOrShift[3];
    bool clamp;
    bool shiftMode;
    CARD8 processed; // the bands received
};

// Byte to byte, four pixels a word: shift mode without clamping, the bias
// in every byte of ibias.
void extB4(void* out, const void* b0, const void* b1, const void* b2, CARD32 width, CARD32 top,
           const BandExtState* st);
void extBB(void* out, const void* b0, const void* b1, const void* b2, CARD32 width, CARD32 top,
           const BandExtState* st);
