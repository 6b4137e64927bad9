// The pick-device and pick-measure requests.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXGetPickDevice(PexClientContext* ctx, CARD8* request);
int PEXChangePickDevice(PexClientContext* ctx, CARD8* request);
// Binds a new client ID to a measure on a workstation; the three requests below then find the
// measure by that ID.
int PEXCreatePickMeasure(PexClientContext* ctx, CARD8* request);
int PEXFreePickMeasure(PexClientContext* ctx, CARD8* request);
int PEXGetPickMeasure(PexClientContext* ctx, CARD8* request);
int PEXUpdatePickMeasure(PexClientContext* ctx, CARD8* request);
