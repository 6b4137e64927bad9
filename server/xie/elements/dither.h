// Dither: the selected bands of an image reduced to fewer levels by error
// diffusion or by an ordered threshold matrix.
#pragma once

#include <cstdint>

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemDither = 21;
constexpr CARD8 xieGroupDither = 14;
constexpr CARD16 xieTecDitherErrorDiffusion = 2, xieTecDitherOrdered = 4;

PEDef* MakeDither(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeDither(FloDef* flo, PEDef* ped);

// ERROR-DIFFUSION takes no parameters; ORDERED none or one word whose
// first byte is the threshold order.
Bool CopyPDitherErrorDiffusion(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms,
                               CARD16 length);
Bool CopyPDitherOrdered(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool PrepPDitherStandard(FloDef* flo, PEDef* ped, pointer parms);
inline constexpr auto PrepPDitherErrorDiffusion = PrepPDitherStandard,
                      PrepPDitherOrdered = PrepPDitherStandard;

extern const DIVector pDitherVec;
extern const EngineVector DitherErrorDiffusion, DitherOrdered;

// The threshold matrix of an order: rows, columns and entries, row by row,
// as (matrix byte x 2^s + 2^(s-1)) / N.
struct DitherMatrix {
    CARD8 rows, columns;
    CARD32 entries[256];
};
void SetupOrderMatrix(DitherMatrix* m, CARD8 order, int shift);
