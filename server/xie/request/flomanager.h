// The flo manager: analysis picks each element's engine, link makes the
// run-time records, start-up initialises and runs them, shutdown resets
// them and destroy frees them.
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "xie/runtime/texstruct.h"

struct XieClientRef;

extern const FloVector floManagerVec;

// Per element type 1-37: installs the element's engine vector in ddVec;
// 0 after a flo error.  An element not built records Element.
using AnalyzeProc = Bool (*)(FloDef* flo, PEDef* ped);
extern AnalyzeProc AnalyzeTable[38];
Bool miAnalyzeNotBuilt(FloDef* flo, PEDef* ped);

Bool InitFloManager(FloDef* flo);
// Analyses every element in order; the last result (the flo's error state
// tells why a walk stopped).
Bool DAGalyze(FloDef* flo);

Bool flo_link(FloDef* flo);
Bool flo_startup(FloDef* flo);
Bool flo_resume(FloDef* flo);
Bool flo_shutdown(FloDef* flo);
Bool flo_destroy(FloDef* flo);

// Adds the client to the flo's await list, woken at shutdown; 0 when
// memory runs out.
Bool AwaitFlo(FloDef* flo, const XieClientRef& client);
