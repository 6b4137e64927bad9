// Pipeline contexts: client-owned sets of pipeline attributes renderers
// start each rendering from.  A context freed while renderers still name
// it lives on, with the ID 1, until the last of them lets go.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pcattr.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddPipeContext {
    DeviceHandle handle; // first: the resource value; deviceData = &attr
    puList* renderers;   // PU_RENDERER_REFS
    // The level-curve intersection values, owned; the attribute record's
    // characteristics data holds origin, direction and their count.
    float* intersections;
    CARD8 freed;
    ddPCAttr attr;
};

inline ddPipeContext* PipeContextOf(DeviceHandle* handle) {
    return reinterpret_cast<ddPipeContext*>(handle);
}

// A new context with every default; none when memory runs out.
ddPipeContext* CreatePipeContext(XID id);
// Everything the context owns and the context itself, the name-set use
// dropped.
void DestroyPipeContext(ddPipeContext* context);
// Names nameSet (may be none) as the context's, moving its use; BadAlloc
// keeps the old one.
int SetPipeNameSet(ddPipeContext* context, DeviceHandle* nameSet);
// Replaces the level-curve values by count floats at values (any
// alignment; count 0: none).  BadAlloc leaves them as they were.
int SetPipeIntersections(ddPipeContext* context, const void* values, CARD32 count);
// The number of level-curve values the characteristics name.
CARD32 PipeIntersectionCount(const ddPCAttr* attr);

// Action 0 records the renderer as a user; any other drops it (and frees
// a freed context it was the last user of).  BadAlloc.
int UpdatePCRefs(DeviceHandle* handle, void* renderer, int action);

} // namespace pexdd
