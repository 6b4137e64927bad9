// Search contexts: the parameters of an incremental spatial search through
// a structure network, and the search itself.  A context holds a use on
// every name set of its filter lists and every structure of its start
// path, so nothing it names is read after it was freed.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddNSPair {
    DeviceHandle* inclusion; // name sets, each held
    DeviceHandle* exclusion;
};
struct ddNSPairList {
    CARD32 count;
    CARD32 capacity;
    ddNSPair* pairs;
};
constexpr CARD32 kNSPairGrowth = 20;

struct ddSearchContext {
    XID id;
    INT16 status; // 1 not found, 2 found
    float position[3];
    float distance;
    CARD16 ceiling;
    CARD8 modelClipFlag;
    puList* startPath; // PU_ELEMENT_REFS of held structure handles
    ddNSPairList normal, inverted;
};

// A context with the defaults and an empty start path; none when memory
// is short.
ddSearchContext* CreateSearchContextRecord(XID id);
void FreeSearchContextRecord(ddSearchContext* context);
// Appends one pair (each set held), growing the block by 20 pairs; BadAlloc
// with the list unchanged.
int AddToNSPair(DeviceHandle* inclusion, DeviceHandle* exclusion, ddNSPairList* list);
// Drops every pair (and its holds).
void ClearNSPairs(ddNSPairList* list);
// Replaces the list by a copy of source's pairs and capacity; BadAlloc
// leaves it empty.
int CopyNSPairs(const ddNSPairList& source, ddNSPairList* list);
// The start path becomes the count references (handles), held; the old
// path is let go.  BadAlloc leaves it empty.
int SetSearchStartPath(ddSearchContext* context, const ddElementRef* refs, CARD32 count);

// Searches from the start path; the found path as {structure ID, offset}
// pairs behind the buffer's pHead, its length in count.  Success, the Path
// error or BadAlloc.
int SearchNetwork(ddSearchContext* context, CARD32* count, PexReplyBuffer* buffer);

} // namespace pexdd
