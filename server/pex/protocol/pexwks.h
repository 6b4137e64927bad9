// The PHIGS workstation requests.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXCreatePhigsWks(PexClientContext* ctx, CARD8* request);
int PEXFreePhigsWks(PexClientContext* ctx, CARD8* request);
int PEXGetWksInfo(PexClientContext* ctx, CARD8* request);
