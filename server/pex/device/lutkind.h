// What each lookup-table kind brings to the shared framework: limits,
// slot size, static entries, the entry form and its checks.
#pragma once

#include <cstddef>

#include "pex/device/ddlut.h"

namespace pexdd {

struct LutKind {
    CARD16 type;
    CARD16 slots;
    bool index0Forbidden;
    CARD16 defaultIndex;
    CARD16 numPredefined, predefMin, predefMax;
    std::size_t slotSize;
    std::size_t minPexSize; // the smallest entry in protocol form
    CARD32 changeBit;       // the renderers' tablesChanged bit
    int dynamicsPosition;   // the workstations' dynamics position, -1 for none
    // Builds the kind's static entries once.
    void (*init_pde)();
    // Fills a slot's entry parts with the static default, or with the
    // i-th predefined entry.
    void (*fill_default)(ddLUTSlotHead* slot);
    void (*fill_predefined)(ddLUTSlotHead* slot, CARD16 i);
    // Bytes a slot's entry takes in protocol form.
    std::size_t (*pex_size)(const ddLUTSlotHead* slot);
    // The slot now holds what its bytes name (fonts, a colour array of its
    // own), or stops holding it; null where a slot holds nothing.
    int (*hold)(ddLUTSlotHead* slot);
    void (*release)(ddLUTSlotHead* slot);
    ddLUTOps ops;
};

// The kind of table type 1-12, else null.
const LutKind* LutKindOf(CARD16 type);

inline ddLUTSlotHead* SlotAt(const ddLUT* lut, std::size_t i) {
    return reinterpret_cast<ddLUTSlotHead*>(lut->entries + i * lut->kind->slotSize);
}

// The shared operations the kinds' vectors name.
int GenericCreate(ddLUTResource* handle);
int GenericCopy(ddLUTResource* src, ddLUTResource* dst);
int GenericFree(ddLUTResource* handle, XID id);
int GenericInqInd(ddLUTResource* handle, CARD32* count, PexReplyBuffer* buffer);
int GenericInqEntry(ddLUTResource* handle, CARD16 index, CARD16 valueType, CARD16* status,
                    PexReplyBuffer* buffer);
int GenericSetEntries(ddLUTResource* handle, CARD16 start, CARD16 count, const CARD8* entries,
                      std::size_t length, PexFontHandle* const* fonts, std::size_t numFonts);
int GenericDelEntries(ddLUTResource* handle, CARD16 start, CARD16 count);
int GenericInqEntryAddress(ddLUTResource* handle, CARD16 index, CARD16* status,
                           ddLUTSlotHead** slot);
int GenericModCallBack(ddLUTResource* handle);

} // namespace pexdd
