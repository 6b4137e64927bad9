// The pipeline-context requests.
#pragma once

#include "pex/protocol/pexcontext.h"

// Each handler takes the client's context and the raw bytes of its request, and returns its result
// as an int.
int PEXCreatePipelineContext(PexClientContext* ctx, CARD8* request);
int PEXCopyPipelineContext(PexClientContext* ctx, CARD8* request);
int PEXFreePipelineContext(PexClientContext* ctx, CARD8* request);
int PEXGetPipelineContext(PexClientContext* ctx, CARD8* request);
int PEXChangePipelineContext(PexClientContext* ctx, CARD8* request);
