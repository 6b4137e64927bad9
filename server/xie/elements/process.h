// Process elements whose inputs are the phototags right after the element
// header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xie/engines/engineslots.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/texstruct.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

// A definition of `inputs` (1 or 3) sources with the raw element of `words`
// words copied and its phototags swapped for the client; a length other
// than `words` is a Length error, a phototag of 0 a Source error.  Null
// after a flo error.
PEDef* MakeProcessDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD16 words, CARD8 inputs,
                      const DIVector* vec);

// Hands every strip input band b of the receptor holds to the output band
// unchanged; false after a flo error.
bool PassBandStrips(FloDef* flo, PETex* pet, Receptor* rcp, CARD8 b, Band* out);

// Input 0 and the output take the band count of input 0's source; 0 after
// a Match error when there is none.
CARD8 TakeSourceBands(FloDef* flo, PEDef* ped);

// A 16- or 32-bit field of the client's element in host order.
CARD16 ClientField16(const FloDef* flo, const xieTypElement* pe, std::size_t at);
CARD32 ClientField32(const FloDef* flo, const void* at);

// The source phototag at byte 4 of an element that must hold at least
// words words; 0 after a Length or Source error.
CARD16 SourceOfElement(FloDef* flo, CARD16 tag, const xieTypElement* pe, std::uint64_t words);

// The same for an element of a fixed part of header bytes followed by the
// technique's parameter words, counted by the 16-bit field at wordsAt.
CARD16 SourceOfTechniqueElement(FloDef* flo, CARD16 tag, const xieTypElement* pe,
                                std::size_t header, std::size_t wordsAt);

// The last input, when domainTag is not 0, takes its source's single band
// of control-plane or ROI data; false after a Domain error.
bool TakeDomain(FloDef* flo, PEDef* ped, CARD16 domainTag);

// Finds the technique (number and parameter words at numberAt in elemRaw;
// number 0 is the group's default, which takes no parameters) and lets
// its Copy take the parameter words at paramsAt of the client's element;
// false after a Technique (or the Copy's own) error.
Bool CopyProcessTechnique(FloDef* flo, PEDef* ped, const xieTypElement* pe, std::size_t paramsAt,
                          CARD8 group, std::size_t numberAt);

// A zero-filled techPvt of T in place of any before; null after an Alloc
// error, which a Copy answers by accepting so that the error stands alone.
template <typename T> T* NewTechniquePvt(FloDef* flo, PEDef* ped) {
    auto* p = static_cast<T*>(XieCalloc(sizeof(T)));
    if (!p) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return nullptr;
    }
    XieFree(ped->techPvt);
    ped->techPvt = p;
    return p;
}
