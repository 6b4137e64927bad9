// The flo manager: analysis picks each element's engine, link makes the
// run-time records, start-up initialises and runs them, shutdown resets
// them and destroy frees them; and what engines build their records with.
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "xie/request/texstruct.h"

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

// One zero-filled block: the record, a receptor per input and privSize
// bytes for the engine; 0 after an Alloc error.
Bool MakePETex(FloDef* flo, PEDef* ped, std::size_t privSize, Bool syncInputs, Bool syncBands);
Bool InitReceptors(FloDef* flo, PEDef* ped, CARD32 mapSize, CARD32 threshold);
Bool InitReceptor(FloDef* flo, PEDef* ped, Receptor* rcp, CARD32 mapSize, CARD32 threshold,
                  CARD8 bandMask, CARD8 bypassMask);
// inPlace: the input whose receptor bands the emitter bands write into, or
// -1.
Bool InitEmitter(FloDef* flo, PEDef* ped, CARD32 mapSize, int inPlace);
Bool InitBand(FloDef* flo, PEDef* ped, Band* band, CARD32 mapSize, CARD32 threshold, int inPlace);
int ResetReceptors(PEDef* ped);
void ResetEmitter(PEDef* ped);
void ResetBand(Band* band);
