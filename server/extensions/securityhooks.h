// What the security extension and application groups offer the OS layer's
// connection checks.
#pragma once

#include "core/misc.h"

struct Client;

// Whether the trust level the authorization grants equals the client's.
Bool SecuritySameLevel(Client* client, XID authId);
// An audit line, written when the audit level is 4 or more.
void SecurityAudit(const char* format, ...) XC_PRINTF(1, 2);
// The site policy strings of the policy file, and their number.
char** SecurityGetSitePolicyStrings(int* count);
// Group membership of a newly admitted client.
void XagCallClientStateChange(Client* client);
