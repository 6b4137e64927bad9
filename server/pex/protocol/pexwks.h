// The PHIGS workstation requests.
#pragma once

#include "pex/protocol/pexcontext.h"

// Declares the handlers through which a client creates, queries, changes and frees PHIGS
// workstations. Each takes the client's context and the request bytes, reads its fields at fixed
// offsets and returns Success or an error code. A workstation has to be created before the other
// handlers can find it by its ID. The queries build their reply in a shared buffer and send it
// themselves before they return.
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
int PEXGetDynamics(PexClientContext* ctx, CARD8* request);
int PEXGetViewRep(PexClientContext* ctx, CARD8* request);
int PEXRedrawClipRegion(PexClientContext* ctx, CARD8* request);
int PEXExecuteDeferredActions(PexClientContext* ctx, CARD8* request);
int PEXSetViewPriority(PexClientContext* ctx, CARD8* request);
int PEXMapDCtoWC(PexClientContext* ctx, CARD8* request);
int PEXMapWCtoDC(PexClientContext* ctx, CARD8* request);
int PEXSetViewRep(PexClientContext* ctx, CARD8* request);
int PEXSetHlhsrMode(PexClientContext* ctx, CARD8* request);
int PEXSetWksBufferMode(PexClientContext* ctx, CARD8* request);
int PEXGetWksPostings(PexClientContext* ctx, CARD8* request);
