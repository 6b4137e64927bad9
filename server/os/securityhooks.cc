// The security hooks with no security extension: no generated
// authorizations and no untrusted clients made by it, no policy file, so
// nothing is refused; audit lines still follow the audit level.
#include "os/securityhooks.h"

#include <cstdarg>
#include <cstdio>

#include "core/dispatch/client.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

Bool SameTrustedLevel(Client* client, XID) {
    return client->trustLevel == XSecurityClientTrusted;
}

void Audit(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VSecurityAuditLine(format, args);
    va_end(args);
}

char** NoSitePolicies(int* count) {
    *count = 0;
    return nullptr;
}

int AllowPropertyAccess(Client*, Window*, Atom, Mask) {
    return SecurityAllowOperation;
}

int NoSecurityOptions(int, char*[], int i) {
    return i;
}

Bool AllowDeviceAccess(Client*, InputDevice*, Bool) {
    return TRUE;
}

// Every client is trusted, so every client may see the whole image.
void NoCensoring(Client*, Region*, long, Drawable*, int, int, int, int, unsigned, char*) {}

} // namespace

void VSecurityAuditLine(const char* format, va_list args) {
    if (auditTrailLevel < 4) return;
    // AuditF adds the prefix; it takes no va_list, so format here first.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    AuditF("%s", line);
}

SecurityHooks securityHooks = {
    .SecuritySameLevel = SameTrustedLevel,
    .SecurityAudit = Audit,
    .SecurityGetSitePolicyStrings = NoSitePolicies,
    .SecurityCheckPropertyAccess = AllowPropertyAccess,
    .XSecurityOptions = NoSecurityOptions,
    .SecurityCheckDeviceAccess = AllowDeviceAccess,
    .SecurityCensorImage = NoCensoring,
};
