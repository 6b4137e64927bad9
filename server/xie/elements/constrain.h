// Unconstrain: the source's bands declared unconstrained, each pixel cast
// to single precision by its engine.
#pragma once

#include "xie/request/flo.h"
#include "xie/request/texstruct.h"

constexpr CARD16 xieElemUnconstrain = 28;

PEDef* MakeUnconstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe);

extern const DIVector pUnconstrainVec;
