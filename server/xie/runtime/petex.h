// The run-time records engines build: the element's block with its
// receptors, and the bands they read and write.
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "xie/runtime/texstruct.h"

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
