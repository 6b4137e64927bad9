// The structure request procedures, minor opcodes 30-48.
#pragma once

#include "pex/protocol/pexcontext.h"

// The declarations follow opcode order, and pextables.cc puts them in slots 30 to 48 from top to
// bottom. Each procedure returns Success or an error code for the client.
int PEXCreateStructure(PexClientContext* ctx, CARD8* request);
int PEXCopyStructure(PexClientContext* ctx, CARD8* request);
int PEXDestroyStructures(PexClientContext* ctx, CARD8* request);
int PEXGetStructureInfo(PexClientContext* ctx, CARD8* request);
int PEXGetElementInfo(PexClientContext* ctx, CARD8* request);
int PEXGetStructuresInNetwork(PexClientContext* ctx, CARD8* request);
// This request and the next share one body in pexstruct.cc, so a change to the handling of order
// or depth affects both.
int PEXGetAncestors(PexClientContext* ctx, CARD8* request);
int PEXGetDescendants(PexClientContext* ctx, CARD8* request);
int PEXFetchElements(PexClientContext* ctx, CARD8* request);
int PEXSetEditingMode(PexClientContext* ctx, CARD8* request);
int PEXSetElementPointer(PexClientContext* ctx, CARD8* request);
int PEXSetElementPointerAtLabel(PexClientContext* ctx, CARD8* request);
int PEXElementSearch(PexClientContext* ctx, CARD8* request);
// The whole command list is checked before the store is called, so a malformed command leaves the
// structure unchanged.
int PEXStoreElements(PexClientContext* ctx, CARD8* request);
int PEXDeleteElements(PexClientContext* ctx, CARD8* request);
int PEXDeleteElementsToLabel(PexClientContext* ctx, CARD8* request);
int PEXDeleteBetweenLabels(PexClientContext* ctx, CARD8* request);
int PEXCopyElements(PexClientContext* ctx, CARD8* request);
int PEXChangeStructureRefs(PexClientContext* ctx, CARD8* request);
