// "XC-QUERY-SECURITY-1": a client asks, before it is admitted, whether the
// server's security policy suits it; on success it is told to authenticate
// and sends a second connection set-up.
#include <cstring>

#include "core/dispatch/client.h"
#include "os/access.h"
#include "os/authpriv.h"
#include "os/securityhooks.h"

namespace {

constexpr const char* invalidPolicy = "invalid policy specification";

// The site-policy part: permit or deny, a count, then counted strings.
// Advances *data / *left past what it read; null on success.
const char* CheckSitePolicy(const unsigned char** data, unsigned* left) {
    if (*left < 2) return invalidPolicy;
    bool permit = (*data)[0] == 0;
    unsigned nPolicies = (*data)[1];
    *data += 2;
    *left -= 2;
    int nSite = 0;
    char** site = securityHooks.SecurityGetSitePolicyStrings(&nSite);
    bool found = false;
    while (nPolicies-- > 0) {
        if (*left < 1) return invalidPolicy;
        unsigned len = (*data)[0];
        if (len > *left - 1) return invalidPolicy;
        const unsigned char* text = *data + 1;
        *data += 1 + len;
        *left -= 1 + len;
        for (int i = 0; !found && i < nSite; i++) {
            if (site[i] && std::strlen(site[i]) == len && std::memcmp(site[i], text, len) == 0)
                found = true;
        }
    }
    if (found != permit) return "policy violation";
    return nullptr;
}

struct ConnSetupPrefix {
    CARD8 success;
    CARD8 lengthReason;
    CARD16 majorVersion;
    CARD16 minorVersion;
    CARD16 length;
};
static_assert(sizeof(ConnSetupPrefix) == 8);

CARD16 Swap16(CARD16 v) {
    return static_cast<CARD16>(v << 8 | v >> 8);
}

} // namespace

XID AuthSecurityCheck(unsigned short dataLength, const char* data, Client* client,
                      const char** reason) {
    if (client->clientState == ClientStateCheckedSecurity) {
        *reason = "repeated security check not permitted";
        return authNoID;
    }
    if (dataLength == 0) {
        if (!GetAccessControl()) {
            *reason = "server host access control is disabled";
            return authNoID;
        }
    } else {
        auto* bytes = reinterpret_cast<const unsigned char*>(data);
        unsigned policyMask = bytes[0];
        const unsigned char* rest = bytes + 1;
        unsigned left = dataLength - 1u;
        if (left == 1) {
            *reason = invalidPolicy;
            return authNoID;
        }
        if (policyMask & 1) {
            *reason = "security policy not implemented";
            return authNoID;
        }
        if (policyMask & 2) {
            if (const char* failed = CheckSitePolicy(&rest, &left)) {
                *reason = failed;
                return authNoID;
            }
        }
        if (left != 0) {
            *reason = invalidPolicy;
            return authNoID;
        }
    }

    // The same initial request a new connection starts with: opcode 1 and a
    // length of 4 words, which takes in the 12-byte prefix that follows.
    // Queued first: when that fails the client is refused cleanly, before it
    // has been told to authenticate.
    char fake[4] = {1, 0, 0, 0};
    CARD16 fakeLength = 4;
    std::memcpy(fake + 2, &fakeLength, sizeof fakeLength);
    if (!authConnection->InsertFakeRequest(client, fake, sizeof fake)) {
        *reason = "internal error";
        return authNoID;
    }
    client->clientState = ClientStateCheckingSecurity;
    ConnSetupPrefix prefix{2, 0, 11, 0, 0};
    if (client->swapped) {
        prefix.majorVersion = Swap16(prefix.majorVersion);
        prefix.minorVersion = Swap16(prefix.minorVersion);
        prefix.length = Swap16(prefix.length);
    }
    authConnection->Write(client, sizeof prefix, reinterpret_cast<const char*>(&prefix));
    client->swapped = FALSE;
    return 0;
}
