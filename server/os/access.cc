// The access list and the requests that read and change it.
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "os/accesspriv.h"
#include "os/authpriv.h"
#include "os/opaque.h"
#include "os/securityhooks.h"
#include "os/transport/transport.h"

// Keeps the list of hosts that may connect and answers whether a given peer address is on it.
// Connection checks go through InvalidHost, which reduces a socket address to a family and raw
// bytes with ConvertAddr and then searches validhosts. Changes go through AddHost, RemoveHost and
// ChangeAccessControl, which first ask AuthorizedClient whether the caller may make them.
// selfhosts holds this machine's own addresses; it is only read here, to recognise local peers and
// to add or remove them as a group.
HOST* validhosts = nullptr;
HOST* selfhosts = nullptr;
Bool AccessEnabled = TRUE;
Bool LocalHostEnabled = FALSE;

namespace {

// Once set it stays set, and EnableLocalHost then does nothing.
Bool UsingXdmcp = FALSE;

bool AuthorizedClient(Client* client) {
    // A null client is the server's own call, as from DisableLocalHost. It must be caught here
    // because LocalClient dereferences the client.
    if (!client || defeatAccessControl) return true;
    return LocalClient(client);
}

// Families 0 to 2 are the protocol's; only an internet address of four
// bytes is one this server can match.
int CheckHostFamily(Client* client, int family, unsigned length) {
    if (family < 0 || family > FamilyChaos) {
        if (client) client->errorValue = static_cast<XID>(family);
        return BadValue;
    }
    if (family != FamilyInternet || length != 4) {
        if (client) client->errorValue = length;
        return BadValue;
    }
    return Success;
}

// Walks the links rather than the nodes, so removing the head needs no special case. An address
// that is not listed is silently ignored.
void UnlinkHost(HOST** list, int family, unsigned len, const void* addr) {
    for (HOST** link = list; *link; link = &(*link)->next) {
        if (SameHost(*link, family, len, addr)) {
            HOST* gone = *link;
            *link = gone->next;
            // One free is enough: NewHost puts the address bytes in the same block as the record.
            Xfree(gone);
            return;
        }
    }
}

} // namespace

// On entry len is the size of the socket address. For an internet address it becomes 4 and addr
// points into saddr, so the result lives only as long as that buffer. For the other families both
// are left untouched.
int ConvertAddr(const void* saddr, int* len, const void** addr) {
    // A peer with no address at all counts as local.
    if (*len == 0) return FamilyLocal;
    if (*len < static_cast<int>(sizeof(sa_family_t))) return FamilyUnknown;
    sa_family_t family;
    std::memcpy(&family, static_cast<const char*>(saddr) + offsetof(sockaddr, sa_family),
                sizeof family);
    switch (family) {
    case AF_UNSPEC:
    case AF_UNIX:
        return FamilyLocal;
    case AF_INET:
        if (*len < static_cast<int>(sizeof(sockaddr_in))) return FamilyUnknown;
        *len = 4;
        *addr = static_cast<const char*>(saddr) + offsetof(sockaddr_in, sin_addr);
        return FamilyInternet;
    default:
        return FamilyUnknown;
    }
}

bool SameHost(const HOST* host, int family, unsigned len, const void* addr) {
    // The length is compared first, so memcmp never reads past the shorter address, and a zero
    // length never touches addr, which may then be null.
    return host->family == family && host->len == len &&
           (len == 0 || std::memcmp(host->addr, addr, len) == 0);
}

HOST* FindHost(HOST* list, int family, unsigned len, const void* addr) {
    for (HOST* host = list; host; host = host->next)
        if (SameHost(host, family, len, addr)) return host;
    return nullptr;
}

// Adding an address already present succeeds without a second entry. False means it was too long
// or memory ran out.
bool NewHost(HOST** list, int family, unsigned len, const void* addr) {
    if (FindHost(*list, family, len, addr)) return true;
    // The record stores the length in 16 bits, so a larger one would be truncated.
    if (len > 0xffff) return false;
    auto* host = static_cast<HOST*>(Xalloc(sizeof(HOST) + len));
    if (!host) return false;
    host->family = static_cast<short>(family);
    host->len = static_cast<unsigned short>(len);
    host->addr = reinterpret_cast<unsigned char*>(host + 1);
    if (len) std::memcpy(host->addr, addr, len);
    host->next = nullptr;
    // Appending at the tail keeps the order of addition, which GetHosts reports.
    HOST** tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = host;
    return true;
}

void AddLocalHosts() {
    for (HOST* self = selfhosts; self; self = self->next)
        NewHost(&validhosts, self->family, self->len, self->addr);
}

void EnableLocalHost() {
    if (UsingXdmcp) return;
    LocalHostEnabled = TRUE;
    AddLocalHosts();
}

void DisableLocalHost() {
    LocalHostEnabled = FALSE;
    for (HOST* self = selfhosts; self; self = self->next)
        RemoveHost(nullptr, self->family, self->len, self->addr);
}

void AccessUsingXdmcp() {
    UsingXdmcp = TRUE;
    LocalHostEnabled = FALSE;
}

int AddHost(Client* client, int family, unsigned length, const void* address) {
    if (!AuthorizedClient(client)) return BadAccess;
    // This family skips CheckHostFamily, which accepts FamilyInternet alone. Besides setting the
    // flag, the entry itself joins validhosts.
    if (family == FamilyLocalHost) {
        LocalHostEnabled = TRUE;
    } else if (int status = CheckHostFamily(client, family, length); status != Success) {
        return status;
    }
    return NewHost(&validhosts, family, length, address) ? Success : BadAlloc;
}

int RemoveHost(Client* client, int family, unsigned length, const void* address) {
    if (!AuthorizedClient(client)) return BadAccess;
    if (family == FamilyLocalHost) {
        LocalHostEnabled = FALSE;
    } else if (int status = CheckHostFamily(client, family, length); status != Success) {
        return status;
    }
    UnlinkHost(&validhosts, family, length, address);
    return Success;
}

// On success with hosts present, the caller receives the allocated buffer. When the list is empty
// or allocation fails, data stays null and both counts 0, though enabled is already filled in.
int GetHosts(void** data, int* nHosts, int* length, Bool* enabled) {
    *enabled = AccessEnabled;
    *data = nullptr;
    *nHosts = 0;
    *length = 0;
    unsigned long total = 0;
    int count = 0;
    for (HOST* host = validhosts; host; host = host->next) {
        // Each entry is a 4-byte header plus the address rounded up to a multiple of 4: a 4-byte
        // address takes 8 bytes, a 5-byte one 12. The copying loop must advance by the same
        // amount.
        total += 4 + ((host->len + 3u) & ~3u);
        count++;
    }
    if (count == 0) return Success;
    if (total > 0x7fffffffUL) return BadAlloc;
    auto* out = static_cast<unsigned char*>(Xcalloc(total));
    if (!out) return BadAlloc;
    unsigned char* p = out;
    for (HOST* host = validhosts; host; host = host->next) {
        p[0] = static_cast<unsigned char>(host->family);
        p[1] = 0;
        CARD16 len = host->len;
        std::memcpy(p + 2, &len, sizeof len);
        if (host->len) std::memcpy(p + 4, host->addr, host->len);
        p += 4 + ((host->len + 3u) & ~3u);
    }
    *data = out;
    *nHosts = count;
    *length = static_cast<int>(total);
    return Success;
}

int ChangeAccessControl(Client* client, Bool enabled) {
    if (!AuthorizedClient(client)) return BadAccess;
    AccessEnabled = enabled;
    return Success;
}

Bool GetAccessControl() {
    return AccessEnabled;
}

// Returns 0 to admit the peer and 1 to refuse it. With access control off everyone is admitted,
// even an address of unknown family.
int InvalidHost(const void* saddr, int len) {
    if (!AccessEnabled) return 0;
    const void* addr = nullptr;
    int family = ConvertAddr(saddr, &len, &addr);
    if (family == FamilyUnknown) return 1;
    if (family == FamilyLocal) {
        if (LocalHostEnabled) return 0;
        // Without the local flag, a local peer is still admitted if at least one of this machine's
        // own addresses is listed.
        for (HOST* self = selfhosts; self; self = self->next)
            if (FindHost(validhosts, self->family, self->len, self->addr)) return 0;
        return 1;
    }
    return FindHost(validhosts, family, static_cast<unsigned>(len), addr) ? 0 : 1;
}

Bool LocalClient(Client* client) {
    if (client->trustLevel != XSecurityClientTrusted) {
        securityHooks.SecurityAudit("client %d attempted to change host access\n", client->index);
        return FALSE;
    }
    TransportConnection* conn = authConnection->TransportOf(client);
    if (!conn) return FALSE;
    int sockFamily = 0;
    int len = 0;
    pointer from = nullptr;
    if (_XSERVTransGetPeerAddr(conn, &sockFamily, &len, &from) == -1) return FALSE;
    const void* addr = nullptr;
    // The family comes from the address bytes themselves; sockFamily is not consulted.
    int family = ConvertAddr(from, &len, &addr);
    Bool local = FALSE;
    if (family == FamilyLocal)
        local = TRUE;
    else if (family != FamilyUnknown)
        local = FindHost(selfhosts, family, static_cast<unsigned>(len), addr) ? TRUE : FALSE;
    // Freed only after the search, since addr may point into this buffer.
    Xfree(from);
    return local;
}

// Stops at the first host for which func returns true. The next link is read after func returns,
// so func must not remove the host it was given.
Bool ForEachHostInFamily(int family, ForEachHostInFamilyProc func, pointer closure) {
    for (HOST* host = validhosts; host; host = host->next)
        if (host->family == family && func(host->addr, static_cast<short>(host->len), closure))
            return TRUE;
    return FALSE;
}
