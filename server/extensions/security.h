// The security extension's answers to the OS layer's connection checks and
// the core's property requests.
#pragma once

#include "base/misc.h"
#include "os/securityhooks.h"

struct Client;
struct Window;

// Whether the trust level the authorization grants equals the client's.
Bool SecuritySameLevel(Client* client, XID authId);
// An audit line, written when the audit level is 4 or more.
void SecurityAudit(const char* format, ...) XC_PRINTF(1, 2);
// The site policy strings of the policy file, and their number.
char** SecurityGetSitePolicyStrings(int* count);
// Whether the client may touch the window's property with the access mode
// (bits read 1, write 2, destroy 4).
int SecurityCheckPropertyAccess(Client* client, Window* pWin, Atom propertyName, Mask access_mode);

// Points the security hooks of the OS layer and the core at this
// extension, its command-line option included.
void SecurityInstallHooks();
