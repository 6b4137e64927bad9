// The structure store: structures as element lists between two sentinels,
// their edit modes and element pointer, element editing and search, and
// the parent, child and workstation links that ExecuteStructure elements
// and postings make.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddElement; // an element's header; its stored form follows it

// The longest chain of structures a network may hold, counting both ends:
// far beyond real scenes, and small enough that every recursive walk over a
// network (here, in traversal, picking and searching) stays well inside
// the server's stack.  An ExecuteStructure that would make a longer chain
// is refused like one that would close a cycle.
constexpr CARD32 kMaxNetworkDepth = 256;

struct ddStructure {
    CARD16 editMode; // 0 INSERT, 1 REPLACE
    CARD32 numElements;
    CARD32 totalSize;
    ddElement* zeroElement;
    ddElement* lastSentinel;
    ddElement* currentElement;
    CARD32 currentOffset;
    puList* parents;  // PU_STRUCTURE_REFS, one entry per element executing this one
    puList* children; // PU_STRUCTURE_REFS, one entry per ExecuteStructure element here
    puList* postedTo; // PU_WKS_REFS
    // PU_WKS_REFS: one entry per ExecuteStructure element above this one
    // whose structure is shown on the workstation, so a network shared by
    // many paths holds each workstation a bounded number of times.
    puList* appearOn;
    CARD32 refCount;
    CARD8 freed;
    // Scratch of the network walks: the walk that last visited, and what
    // it found here.
    std::uint64_t walkMark;
    CARD32 walkValue;
    // What a traversal visits in the elements themselves (the work of
    // ElementWork), and the network count that last visited with its sum.
    std::uint64_t ownWork;
    std::uint64_t workMark;
    std::uint64_t networkWork;
};

constexpr CARD16 kEditInsert = 0;
constexpr CARD16 kEditReplace = 1;

// A position in a structure: whence 0 Beginning, 1 Current, 2 End.
struct ddElementPos {
    CARD16 whence;
    INT32 offset;
};
struct ddElementRange {
    ddElementPos first;
    ddElementPos last;
};

// UpdateStructRefs kinds.
enum ddRefKind : int {
    REF_POSTING = 0,
    REF_ANY = 1,
    REF_PARENT = 2,
    REF_CHILD = 3,
    REF_PICK_PATH = 4,
    REF_SEARCH_PATH = 5,
};

constexpr CARD8 kElementExecuteStructure = 75;
constexpr CARD8 kElementLabel = 76;

inline ddStructure* StructOf(const DeviceHandle* h) {
    return static_cast<ddStructure*>(h->deviceData);
}

// Traversal work, in units of one word an element carries, through every
// instance: a network of shared children repeats its children's work once
// per ExecuteStructure, so a small store can ask for a walk of years.  The
// most one request may make the walker visit: far beyond real scenes, and
// a few tenths of a second at worst.
constexpr std::uint64_t kMaxTraversalWork = std::uint64_t{1} << 21;
// What the walker does once per structure it enters: push, pop and the
// revalidation behind them.
constexpr std::uint64_t kDescentWork = 8;
// A NURBS word becomes many vertices once tessellated, a word of text four
// glyphs of strokes.
constexpr std::uint64_t kNurbsWordWeight = 16;
constexpr std::uint64_t kTextWordWeight = 16;

// The work of one element in one instance (ExecuteStructure counts 1, the
// descent belongs to the executed network).
std::uint64_t ElementWork(const ddElement* element);
// Starts a count: networks counted until the next start share what was
// found (the store must not change in between).
void BeginWorkCount();
// The work of executing the structure whole, its descent included,
// saturated far above kMaxTraversalWork; each structure of the network is
// looked at once per count, its elements never.
std::uint64_t NetworkWork(DeviceHandle* handle);
// a + b, saturated like NetworkWork.
std::uint64_t AddWork(std::uint64_t a, std::uint64_t b);

// Resolves the structure IDs of stored ExecuteStructure commands; null for
// an ID that names no structure.
using StructureResolver = DeviceHandle* (*)(XID id);

int CreateStructure(DeviceHandle* handle);
int CopyStructure(DeviceHandle* source, DeviceHandle* destination);
int DeleteStructureRefs(DeviceHandle* handle);
int InquireStructureInfo(CARD16 fpFormat, DeviceHandle* handle, CARD32 itemMask, CARD16* editMode,
                         CARD32* elementPtr, CARD32* numElements, CARD32* lengthStructure,
                         CARD16* hasRefs);
int InquireElementInfo(DeviceHandle* handle, const ddElementRange& range, CARD32* count,
                       PexReplyBuffer* buffer);
int InquireStructureNetwork(DeviceHandle* handle, CARD16 which, CARD32* count,
                            PexReplyBuffer* buffer);
int InquireAncestors(DeviceHandle* handle, CARD16 pathOrder, CARD32 pathDepth, CARD32* count,
                     PexReplyBuffer* buffer);
int InquireDescendants(DeviceHandle* handle, CARD16 pathOrder, CARD32 pathDepth, CARD32* count,
                       PexReplyBuffer* buffer);
int InquireElements(DeviceHandle* handle, const ddElementRange& range, CARD32* count,
                    PexReplyBuffer* buffer);
int SetEditMode(DeviceHandle* handle, CARD16 mode);
int SetElementPointer(DeviceHandle* handle, const ddElementPos& position);
int SetElementPointerAtLabel(DeviceHandle* handle, INT32 label, INT32 offset);
int ElementSearch(DeviceHandle* handle, const ddElementPos& position, CARD32 direction,
                  CARD32 numIncl, CARD32 numExcl, const CARD16* inclList, const CARD16* exclList,
                  CARD16* status, CARD32* foundOffset);
// The commands lie in bytes bytes at commands; a failure other than 17
// hands back a 32-byte error record in errorRecord (freed by the caller).
int StoreElements(DeviceHandle* handle, CARD32 count, const CARD8* commands, std::size_t bytes,
                  StructureResolver resolve, CARD8** errorRecord);
int DeleteElements(DeviceHandle* handle, const ddElementRange& range);
int DeleteToLabel(DeviceHandle* handle, const ddElementPos& position, INT32 label);
int DeleteBetweenLabels(DeviceHandle* handle, INT32 label1, INT32 label2);
int CopyElements(DeviceHandle* source, const ddElementRange& range, DeviceHandle* destination,
                 const ddElementPos& position);
int ChangeStructureReferences(DeviceHandle* oldHandle, DeviceHandle* newHandle);
int UpdateStructRefs(DeviceHandle* handle, void* reference, int kind, bool remove);
int miAddWksToAppearLists(DeviceHandle* handle, DeviceHandle* wks);
int miRemoveWksFromAppearLists(DeviceHandle* handle, DeviceHandle* wks);
int get_wks_postings(DeviceHandle* handle, PexReplyBuffer* buffer);
int ValidateStructurePath(const puList* path);

// The element at offset k (0 the zero element, numElements or more the
// last element).
ddElement* ElementAt(ddStructure* s, CARD32 k);

} // namespace pexdd
