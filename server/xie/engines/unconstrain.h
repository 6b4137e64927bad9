// The Unconstrain engine: every constrained pixel becomes the single
// precision value equal to it.
#pragma once

#include "xie/runtime/texstruct.h"

// A line of count pixels from src to floats at dst.
using CastProc = void (*)(const void* src, float* dst, CARD32 count);

// Bits least significant first in 32-bit words.
void CastBit(const void* src, float* dst, CARD32 count);
void CastByte(const void* src, float* dst, CARD32 count);
void CastPair(const void* src, float* dst, CARD32 count);
void CastQuad(const void* src, float* dst, CARD32 count);
// A band of one level: 0.0 everywhere, the source unread.
void CastNothing(const void* src, float* dst, CARD32 count);

Bool miAnalyzeUnconstrain(FloDef* flo, PEDef* ped);

extern const EngineVector UnconstrainVec;
