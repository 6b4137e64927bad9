// What the OS layer's connection checks, its command line and the core's
// property requests ask of the security extension.  The extension fills
// securityHooks at start-up; until then, and in a server built without it,
// every client is trusted and the extension's options are unknown.
#pragma once

#include <cstdarg>

#include "base/misc.h"

struct Client;
struct Window;
struct InputDevice;
struct Drawable;
struct Region;

// Results of the property check.
constexpr int SecurityAllowOperation = 0;
constexpr int SecurityIgnoreOperation = 1;
constexpr int SecurityErrorOperation = 2;

struct SecurityHooks {
    // Whether the trust level the authorization grants equals the client's.
    Bool (*SecuritySameLevel)(Client* client, XID authId);
    // An audit line, written when the audit level is 4 or more.
    void (*SecurityAudit)(const char* format, ...) XC_PRINTF(1, 2);
    // The site policy strings of the policy file, and their number.
    char** (*SecurityGetSitePolicyStrings)(int* count);
    // Whether the client may touch the window's property with the access
    // mode (bits read 1, write 2, destroy 4).
    int (*SecurityCheckPropertyAccess)(Client* client, Window* pWin, Atom propertyName,
                                       Mask access_mode);
    // The extension's options: the index after what it took at argv[i], or
    // i when the word is not its own.
    int (*XSecurityOptions)(int argc, char* argv[], int i);
    // Whether the client may use the device now; fromRequest when a
    // request of its own asks.
    Bool (*SecurityCheckDeviceAccess)(Client* client, InputDevice* device, Bool fromRequest);
    // Zeroes the parts of one band of GetImage data (x, y, w, h in the
    // drawable) that lie outside the visible region.
    void (*SecurityCensorImage)(Client* client, Region* visible, long widthBytesLine,
                                Drawable* pDraw, int x, int y, int w, int h, unsigned format,
                                char* pBuf);
};

extern SecurityHooks securityHooks;

// The security audit line at audit level 4 and above, through AuditF.
void VSecurityAuditLine(const char* format, va_list args) XC_PRINTF(1, 0);
