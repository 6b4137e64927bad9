// The PHIGS workstation requests.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXCreatePhigsWks(PexClientContext* ctx, CARD8* request);
int PEXFreePhigsWks(PexClientContext* ctx, CARD8* request);
int PEXGetWksInfo(PexClientContext* ctx, CARD8* request);
int PEXPostStructure(PexClientContext* ctx, CARD8* request);
int PEXUnpostStructure(PexClientContext* ctx, CARD8* request);
int PEXUnpostAllStructures(PexClientContext* ctx, CARD8* request);
int PEXRedrawAllStructures(PexClientContext* ctx, CARD8* request);
int PEXUpdateWorkstation(PexClientContext* ctx, CARD8* request);
int PEXSetDisplayUpdateMode(PexClientContext* ctx, CARD8* request);
int PEXSetWksWindow(PexClientContext* ctx, CARD8* request);
int PEXSetWksViewport(PexClientContext* ctx, CARD8* request);
