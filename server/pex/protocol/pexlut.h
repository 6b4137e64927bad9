// The lookup-table request procedures, minor opcodes 4-13.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXCreateLookupTable(PexClientContext* ctx, CARD8* request);
int PEXCopyLookupTable(PexClientContext* ctx, CARD8* request);
int PEXFreeLookupTable(PexClientContext* ctx, CARD8* request);
int PEXGetTableInfo(PexClientContext* ctx, CARD8* request);
int PEXGetPredefinedEntries(PexClientContext* ctx, CARD8* request);
int PEXGetDefinedIndices(PexClientContext* ctx, CARD8* request);
int PEXGetTableEntry(PexClientContext* ctx, CARD8* request);
int PEXGetTableEntries(PexClientContext* ctx, CARD8* request);
int PEXSetTableEntries(PexClientContext* ctx, CARD8* request);
int PEXDeleteTableEntries(PexClientContext* ctx, CARD8* request);
// The kind (table type) of the table a PEXLutType resource holds.
int PexLookupTableKind(const void* table);
