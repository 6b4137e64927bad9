// Application groups: what the core asks of them.
#pragma once

#include "core/connblock.h"

struct Client;

// Substitutes the set-up prefix, block and screen count of the client's
// group; clients outside a group keep the server's.
void XagConnectionInfo(Client* client, xConnSetupPrefix** prefix, char** block, int* numScreens);
