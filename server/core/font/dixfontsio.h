// The two ways the font front end answers a client from inside a closure.
// Their definitions come with the output buffering of the OS layer and with
// the dispatch loop's error writer; until then only callers that bring
// their own (the unit tests) link these modules.
#pragma once

#include "base/misc.h"

struct Client;

int WriteToClient(Client* client, int count, const char* data);
void SendErrorToClient(Client* client, unsigned majorCode, unsigned minorCode, XID resId,
                       int errorCode);
