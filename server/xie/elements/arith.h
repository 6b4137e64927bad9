// Arithmetic and Math: pixels combined with per-band constants or with a
// second image, or put through one of six functions, inside an optional
// process domain.
#pragma once

#include <cstdint>

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemArithmetic = 9;
constexpr CARD16 xieElemMath = 25;

PEDef* MakeArith(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeMath(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeArith(FloDef* flo, PEDef* ped);
Bool miAnalyzeMath(FloDef* flo, PEDef* ped);

extern const DIVector pArithVec;
extern const DIVector pMathVec;
extern const EngineVector ArithVec;
extern const EngineVector MathVec;

// Entries of a band's lookup table: 2^ceil(log2 levels), at least 2.
std::uint64_t ArithTableSize(std::uint64_t levels);

// Entry i of the table a monadic operator builds for a band of the levels
// with the constant.
CARD32 ArithTableEntry(CARD8 op, std::uint64_t levels, double constant, std::uint64_t i);
// Byte pixels x .. x + n - 1 through a table of `size` entries, a power of
// two.
void ArithTableBytes(CARD8* dst, const CARD8* src, CARD32 n, CARD32 x, const CARD32* lut,
                     std::uint64_t size);
