// Until the security extension is built there are no generated
// authorizations, no untrusted clients made by it and no policy file read:
// the hooks answer accordingly.
#include "extensions/security.h"

#include <cstdarg>
#include <cstdio>

#include "core/dispatch/client.h"
#include "extensions/securityopts.h"
#include "os/opaque.h"
#include "os/os.h"

Bool SecuritySameLevel(Client* client, XID) {
    return client->trustLevel == XSecurityClientTrusted;
}

void SecurityAudit(const char* format, ...) {
    if (auditTrailLevel < 4) return;
    // AuditF adds the prefix; it takes no va_list, so format here first.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AuditF("%s", line);
}

char** SecurityGetSitePolicyStrings(int* count) {
    *count = 0;
    return nullptr;
}

// Trusted clients may touch any property; no client can be untrusted until
// the security extension exists, so nothing is refused yet.
int SecurityCheckPropertyAccess(Client*, Window*, Atom, Mask) {
    return SecurityAllowOperation;
}

void SecurityInstallHooks() {
    securityHooks = SecurityHooks{
        .SecuritySameLevel = SecuritySameLevel,
        .SecurityAudit = SecurityAudit,
        .SecurityGetSitePolicyStrings = SecurityGetSitePolicyStrings,
        .SecurityCheckPropertyAccess = SecurityCheckPropertyAccess,
        .XSecurityOptions = XSecurityOptions,
    };
}
