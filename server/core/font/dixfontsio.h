// The two ways the font front end answers a client from inside a closure.
// They are the OS layer's output buffering and the dispatch loop's error
// writer.
#pragma once

#include "base/misc.h"

struct Client;

int WriteToClient(Client* client, int count, const char* data);
void SendErrorToClient(Client* client, unsigned majorCode, unsigned minorCode, XID resId,
                       int errorCode);
