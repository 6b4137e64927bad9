// Unconstrain: the source's bands declared unconstrained, each pixel cast
// to single precision by its engine.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemUnconstrain = 28;

PEDef* MakeUnconstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe);

extern const DIVector pUnconstrainVec;

constexpr CARD16 xieElemConstrain = 15;
constexpr CARD8 xieGroupConstrain = 4;
constexpr CARD16 xieTecClipScale = 2, xieTecHardClip = 4;

PEDef* MakeConstrain(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeConstrain(FloDef* flo, PEDef* ped);

// HARD-CLIP takes no parameters and needs no checks.
Bool CopyPConstrainStandard(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool PrepPConstrainStandard(FloDef* flo, PEDef* ped, pointer parms);
// CLIP-SCALE: twelve words, the input bounds as floats, the output bounds
// as integers within each band's levels.
Bool CopyPConstrainClipScale(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms,
                             CARD16 length);
Bool PrepPConstrainClipScale(FloDef* flo, PEDef* ped, pointer parms);

extern const DIVector pConstrainVec;
extern const EngineVector ConstrainVec;
