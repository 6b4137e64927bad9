// What the security extension and application groups offer the OS layer's
// connection checks.
#pragma once

#include "base/misc.h"

struct Client;
struct Window;

// Whether the trust level the authorization grants equals the client's.
Bool SecuritySameLevel(Client* client, XID authId);
// An audit line, written when the audit level is 4 or more.
void SecurityAudit(const char* format, ...) XC_PRINTF(1, 2);
// The site policy strings of the policy file, and their number.
char** SecurityGetSitePolicyStrings(int* count);
// Results of the property check.
constexpr int SecurityAllowOperation = 0;
constexpr int SecurityIgnoreOperation = 1;
constexpr int SecurityErrorOperation = 2;
// Whether the client may touch the window's property with the access mode
// (bits read 1, write 2, destroy 4).
int SecurityCheckPropertyAccess(Client* client, Window* pWin, Atom propertyName, Mask access_mode);
// Group membership of a newly admitted client.
void XagCallClientStateChange(Client* client);
