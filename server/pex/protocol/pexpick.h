// The renderer picking requests (minor opcodes 99-104) and the
// MaxHitsReached event.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXBeginPickOne(PexClientContext* ctx, CARD8* request);
int PEXEndPickOne(PexClientContext* ctx, CARD8* request);
int PEXPickOne(PexClientContext* ctx, CARD8* request);
int PEXBeginPickAll(PexClientContext* ctx, CARD8* request);
int PEXEndPickAll(PexClientContext* ctx, CARD8* request);
int PEXPickAll(PexClientContext* ctx, CARD8* request);

// Sends the event to the client; its exception status (0 while connected).
int PEXMaxHitsReachedNotify(Client* client, XID rendererId);
