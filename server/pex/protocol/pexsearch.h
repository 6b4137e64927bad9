// The search-context request procedures: minor opcodes 54-59.
#pragma once

#include "pex/protocol/pexcontext.h"

// All six share the signature that the request table stores, and pextables.cc puts them in slots
// 54 to 59 in the order declared here.
int PEXCreateSearchContext(PexClientContext* ctx, CARD8* request);
int PEXCopySearchContext(PexClientContext* ctx, CARD8* request);
int PEXFreeSearchContext(PexClientContext* ctx, CARD8* request);
int PEXGetSearchContext(PexClientContext* ctx, CARD8* request);
int PEXChangeSearchContext(PexClientContext* ctx, CARD8* request);
int PEXSearchNetwork(PexClientContext* ctx, CARD8* request);
