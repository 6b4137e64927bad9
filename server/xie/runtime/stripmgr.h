// The strip manager: making output strips, handing them to the receptors
// of every consumer, finding and releasing input units, and the fetch
// steps engines walk their lines with.
#pragma once

#include "base/misc.h"
#include "xie/runtime/texstruct.h"

extern const StripVector stripManagerVec;

// Installs the strip and data managers and an empty strip cache; 1.
Bool InitStripManager(FloDef* flo);

// Hands the strip on from the element: to its export list, or to the
// receptor of every consumer (the strip itself to the first, clones to the
// rest).  The OR of the scheduled bands of every element reached.
CARD8 put_strip(FloDef* flo, PETex* pet, Strip* strip);
// Passes a consumed input strip on downstream (client imports re-block
// it into standard strips first), then drops it.
void forward_strip(FloDef* flo, PETex* pet, Strip* strip);
// The strip that holds count contiguous units from the band's curUnit,
// gathered from strip s and those after it; null after an Alloc error.
Strip* contig_data(FloDef* flo, PETex* pet, Band* band, Strip* s, CARD32 count);
// A clone of the in-place source strip under the emitter band's curUnit
// when nobody else sees its buffer, else null.
Strip* alter_data(FloDef* flo, PETex* pet, Band* band);

// The band holds its current unit.
inline bool BandHolds(const Band* band) {
    return band->keptStart <= band->curUnit && band->curUnit < band->keptEnd;
}

inline CARD8* SrcLine(FloDef* flo, PETex* pet, Band* band) {
    if (band->curData) return band->curData;
    if (BandHolds(band)) return flo->stripVec->get_data(flo, pet, band, 1, FALSE);
    return band->curData = nullptr;
}

inline CARD8* NextSrcLine(FloDef* flo, PETex* pet, Band* band) {
    if (band->curUnit == kUnitLimit) return band->curData = nullptr;
    if (++band->curUnit < band->stripEnd && band->curData) return band->curData += band->unitBytes;
    band->curData = nullptr;
    if (BandHolds(band)) return flo->stripVec->get_data(flo, pet, band, 1, TRUE);
    return nullptr;
}

inline CARD8* DstLine(FloDef* flo, PETex* pet, Band* band) {
    if (band->curData) return band->curData;
    return flo->stripVec->make_lines(flo, pet, band, FALSE);
}

inline CARD8* NextDstLine(FloDef* flo, PETex* pet, Band* band) {
    if (band->curUnit == kUnitLimit) return band->curData = nullptr;
    if (++band->curUnit < band->stripEnd && band->curData) return band->curData += band->unitBytes;
    band->curData = nullptr;
    return flo->stripVec->make_lines(flo, pet, band, TRUE);
}
