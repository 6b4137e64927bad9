// The name-set requests.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXCreateNameSet(PexClientContext* ctx, CARD8* request);
// Both name sets must already exist; the contents go into the second, which needs write access.
int PEXCopyNameSet(PexClientContext* ctx, CARD8* request);
int PEXFreeNameSet(PexClientContext* ctx, CARD8* request);
int PEXGetNameSet(PexClientContext* ctx, CARD8* request);
int PEXChangeNameSet(PexClientContext* ctx, CARD8* request);
