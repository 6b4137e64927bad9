// The security extension: generated authorizations, trust levels, the
// confinement of untrusted clients and the site policy, and the answers it
// gives the OS layer and the core through their hook table.
#pragma once

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "os/securityhooks.h"

struct Window;
struct InputDevice;
struct Drawable;
struct Region;
struct CallbackList;

// Whether the trust level the authorization grants equals the client's.
Bool SecuritySameLevel(Client* client, XID authId);
// An audit line, written when the audit level is 4 or more.
void SecurityAudit(const char* format, ...) XC_PRINTF(1, 2);
// The site policy strings of the policy file, and their number.
char** SecurityGetSitePolicyStrings(int* count);
// The action (allow, ignore, error) for the client's access to the
// window's property with the access mode (bits read 1, write 2, destroy 4).
int SecurityCheckPropertyAccess(Client* client, Window* pWin, Atom propertyName, Mask access_mode);
// An untrusted client's lookup check: the value, or null when refused.
pointer SecurityCheckResourceIDAccess(Client* client, XID id, RESTYPE rtype, Mask access_mode,
                                      pointer rval);
Bool SecurityCheckDeviceAccess(Client* client, InputDevice* device, Bool fromRequest);
void SecurityCensorImage(Client* client, Region* visible, long widthBytesLine, Drawable* pDraw,
                         int x, int y, int w, int h, unsigned format, char* pBuf);

// The policy file: read at every initialisation, dropped at close-down.
void SecurityLoadPropertyAccessList();
void SecurityFreePropertyAccessList();
void SecurityFreeSitePolicyStrings();
// Whether the pattern ("*" any run of characters) matches the whole text.
Bool SecurityMatchString(const char* pattern, const char* text);

// Validation of group IDs: called with a SecurityValidateGroupInfo.
struct SecurityValidateGroupInfo {
    XID group;
    Bool valid;
};
extern CallbackList* SecurityValidateGroupCallback;

extern int SecurityEventBase;
extern int SecurityErrorBase;
extern RESTYPE SecurityAuthorizationResType;

// Points the security hooks of the OS layer and the core at this
// extension, its command-line option included.
void SecurityInstallHooks();
