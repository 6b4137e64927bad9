// Logical: bitwise operations between an image and per-band constants or
// a second image, inside an optional process domain.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemLogical = 23;

PEDef* MakeLogic(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeLogic(FloDef* flo, PEDef* ped);

extern const DIVector pLogicVec;
extern const EngineVector LogicVec;

// The constant as a pixel of the levels, repeated over a word for the
// pixels a word holds: every bit for two levels when it is odd.
CARD32 LogicConstant(CARD32 levels, double value);
// The whole-line dyadic operation over the words of `bits` bits.
void LogicDyadicLine(CARD8 op, CARD32* dst, const CARD32* src1, const CARD32* src2, CARD32 bits);
