// Name sets: sets of the names 0 to 255 that renderers, workstations, pick
// measures and search contexts filter by.  A change reaches the renderers
// and workstations using the set; a freed set lives on until its last use
// goes.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

constexpr CARD32 PEX_NAME_SET_NAMES = 256;

struct ddNameSet {
    puList* workstations; // PU_WKS_REFS
    puList* renderers;    // PU_RENDERER_REFS
    CARD32 otherRefs;     // pick measures and search contexts
    CARD32 numNames;
    CARD32 names[PEX_NAME_SET_NAMES / 32]; // bit n % 32 of word n / 32
    CARD8 freed;
};

enum NameSetAction : CARD16 { PEXNSAdd = 0, PEXNSRemove = 1, PEXNSReplace = 2 };

// Who uses a set: workstations 0, pick measures 4, search contexts 5,
// renderers 9.
enum NameSetRefType : int {
    PEXNSWksRef = 0,
    PEXNSPickRef = 4,
    PEXNSSearchRef = 5,
    PEXNSRendererRef = 9,
};

inline ddNameSet* NameSetOf(const DeviceHandle* handle) {
    return static_cast<ddNameSet*>(handle->deviceData);
}
inline bool NameInSet(const ddNameSet* set, CARD32 name) {
    return name < PEX_NAME_SET_NAMES && (set->names[name / 32] >> (name % 32) & 1);
}

// Attaches a new empty set to the handle; BadAlloc with nothing attached.
int CreateNameSet(DeviceHandle* handle);
int CopyNameSet(const DeviceHandle* source, DeviceHandle* destination);
// The names, ascending, as CARD32 behind the buffer's pHead.
int InquireNameSet(const DeviceHandle* handle, CARD32* count, PexReplyBuffer* buffer);
// count CARD32 names at names (in server order).
int ChangeNameSet(DeviceHandle* handle, CARD16 action, CARD32 count, const CARD8* names);
// Records (remove false) or drops a use; a freed set's last use frees it.
int UpdateNSRefs(DeviceHandle* handle, void* referrer, int refType, bool remove);

} // namespace pexdd
