// The one walker over stored structures: drawing, immediate-mode
// ExecuteStructure, picking and searching all run elements through it.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddRenderer;
struct ddElement;

enum : CARD32 {
    TRAVERSE_EXECUTE = 0,
    TRAVERSE_STOP = 1,
    TRAVERSE_PICK_START = 2,
    TRAVERSE_SEARCH_START = 3,
};

// One level above the current one while picking: the ExecuteStructure
// element it descended through.
struct PathChainEntry {
    DeviceHandle* structure;
    CARD32 offset; // with the level's offsetBase
    CARD32 pickId; // the level's own pick identifier at the element
};

// Shared by all levels of one traversal.  The chain is indexed by depth,
// so a level's entry is chain[depth - 1]; the store's nesting bound sizes
// it, and no walk goes deeper.
struct TraversalState {
    CARD32 mode = TRAVERSE_EXECUTE;
    CARD32 pickId = 0;
    CARD32 offsetBase = 0;
    CARD32 pickStartEntry = 0;   // index into the renderer's pick start path
    CARD32 searchStartEntry = 0; // index into the search start path
    CARD16 depth = 0;
    PathChainEntry chain[kMaxNetworkDepth] = {};
};

// The parts of a pick measure the walk records into.
struct ddTraversePick {
    INT16 status;     // 1 once a primitive was hit
    CARD16 pathOrder; // 0 top first
    puList* path;     // PU_PICK_PATH
};

// The parts of a search context the walk follows and records into.
struct ddTraverseSearch {
    INT16 status;      // 1 not found, 2 found
    CARD32 ceiling;    // 1: no ceiling
    puList* startPath; // PU_ELEMENT_REFS whose structures are handles
    puList* path;      // PU_ELEMENT_REFS: the found path
};

// Elements first ... last of the structure: 0, or the first non-zero
// result of a nested level.
int traverser(ddRenderer* renderer, DeviceHandle* structure, CARD32 first, CARD32 last,
              ddTraversePick* pick, ddTraverseSearch* search, TraversalState* state);

// The execute handler of ExecuteStructure: the executed structure whole,
// from its zero element, with a fresh state.
int execute_structure_OC(ddRenderer* renderer, ddElement* element);

// Refusals of a traversal past kMaxTraversalWork, checked before anything
// is drawn: Success or BadAlloc.  The network of one structure executed
// whole; the ExecuteStructure commands among count commands in bytes bytes
// (looked up through the immediate resolver); elements first ... last of a
// structure (offsets as RenderElements clamps them).
int CheckNetworkWork(DeviceHandle* structure);
int CheckCommandsWork(CARD32 count, const CARD8* commands, std::size_t bytes);
// The same count in the same pass as the lookups: *missing set, and *id
// the first ExecuteStructure's ID that names no structure, when there is
// one (the count's result then Success).
int CheckCommandsWork(CARD32 count, const CARD8* commands, std::size_t bytes, bool* missing,
                      XID* id);
int CheckElementsWork(DeviceHandle* structure, CARD32 first, CARD32 last);

// Immediate commands name their structure by ID; the request layer, which
// has checked that every one names a structure, gives the lookup.
void SetImmediateStructureResolver(StructureResolver resolve);
StructureResolver ImmediateStructureResolver();

} // namespace pexdd
