// The requests that tell a client what the extension supports, and the
// escapes.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXGetExtensionInfo(PexClientContext* ctx, CARD8* request);
int PEXGetEnumeratedTypeInfo(PexClientContext* ctx, CARD8* request);
int PEXGetImpDepConstants(PexClientContext* ctx, CARD8* request);
int PEXMatchRendererTargets(PexClientContext* ctx, CARD8* request);
int PEXEscape(PexClientContext* ctx, CARD8* request);
int PEXEscapeWithReply(PexClientContext* ctx, CARD8* request);
