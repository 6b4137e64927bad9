// Who may connect: the authorization protocols, the authority file and the
// decision at connection set-up.
#include "os/auth.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/xaghooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "os/access.h"
#include "os/authpriv.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/securityhooks.h"
#include "os/transport/transport.h"
#include "os/xauth.h"
#include "os/xdmcp.h"

namespace {

constexpr char securityQueryName[] = "XC-QUERY-SECURITY-1";

constexpr AuthProtocol protocols[] = {
    {18, "MIT-MAGIC-COOKIE-1", MitAddCookie, MitCheckCookie, MitResetCookie, MitToID, MitFromID,
     MitRemoveCookie, MitGenerateCookie},
    {19, securityQueryName, nullptr, AuthSecurityCheck, nullptr, nullptr, nullptr, nullptr,
     nullptr},
};

const AuthProtocol* FindProtocol(unsigned short nameLength, const char* name) {
    for (const AuthProtocol& p : protocols)
        if (p.nameLength == nameLength && std::memcmp(p.name, name, nameLength) == 0) return &p;
    return nullptr;
}

bool IsSecurityQuery(unsigned short nameLength, const char* name) {
    return nameLength == sizeof securityQueryName - 1 &&
           std::memcmp(name, securityQueryName, nameLength) == 0;
}

// No connection records yet: nobody has an address, nothing can be sent.
TransportConnection* NoTransport(Client*) {
    return nullptr;
}
Client* NoProxy(Client*) {
    return nullptr;
}
int NoDescriptor(Client*) {
    return -1;
}
XID NoAuthorizationID(Client*) {
    return 0;
}
void NoSetAuthorized(Client*, XID) {}
int NoWrite(Client*, int, const char*) {
    return -1;
}
Bool NoInsert(Client*, const char*, int) {
    return FALSE;
}

constexpr AuthConnectionFuncs neutralConnection = {
    NoTransport, NoProxy, NoDescriptor, NoAuthorizationID, NoSetAuthorized, NoWrite, NoInsert,
};

const char* authorization_file = nullptr;
Bool ShouldLoadAuth = TRUE;
timespec authModified{};

// Any other time counts as a change: a file put back with an older time
// (a restored copy, a clock set back) is new to us too.
bool Changed(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec || a.tv_nsec != b.tv_nsec;
}

// Entries name a display by number; an entry for another display is not
// ours to accept.
bool ForThisDisplay(const Xauth* auth) {
    if (auth->number_length == 0) return true;
    return std::strlen(display) == auth->number_length &&
           std::memcmp(display, auth->number, auth->number_length) == 0;
}

// The peer's address in words; the name is client data, shown printable.
void AuthAudit(Client* client, bool admitted, const void* addr, int len, bool proxied,
               unsigned short nameLength, const char* name, XID id) {
    char text[80];
    sa_family_t family = AF_UNSPEC;
    if (len >= static_cast<int>(sizeof family))
        std::memcpy(&family, static_cast<const char*>(addr) + offsetof(sockaddr, sa_family),
                    sizeof family);
    if (len == 0 || family <= AF_UNIX) {
        std::snprintf(text, sizeof text, "local host");
    } else if (family == AF_INET && len >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in sin;
        std::memcpy(&sin, addr, sizeof sin);
        char dotted[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &sin.sin_addr, dotted, sizeof dotted);
        std::snprintf(text, sizeof text, "IP %s port %d", dotted, ntohs(sin.sin_port));
    } else {
        std::snprintf(text, sizeof text, "unknown address");
    }
    AuditF(admitted ? "client %d connected from %s%s\n" : "client %d rejected from %s%s\n",
           client->index, proxied ? "LBX proxy at " : "", text);
    if (nameLength == 0) return;
    char* shown = XallocArray<char>(nameLength + 1u);
    if (!shown) return;
    for (unsigned i = 0; i < nameLength; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        shown[i] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    shown[nameLength] = '\0';
    AuditF("  Auth name: %s ID: %d\n", shown, static_cast<int>(id));
    Xfree(shown);
}

} // namespace

const AuthConnectionFuncs* authConnection = &neutralConnection;

const AuthConnectionFuncs* SetAuthConnectionFuncs(const AuthConnectionFuncs* funcs) {
    const AuthConnectionFuncs* old = authConnection;
    authConnection = funcs ? funcs : &neutralConnection;
    return old;
}

void InitAuthorization(const char* fileName) {
    authorization_file = fileName;
    authModified = timespec{};
}

int LoadAuthorization() {
    ShouldLoadAuth = FALSE;
    if (!authorization_file) return 0;
    std::FILE* file = std::fopen(authorization_file, "r");
    if (!file) return 0;
    int count = 0;
    while (Xauth* auth = XauReadAuth(file)) {
        const AuthProtocol* p = FindProtocol(auth->name_length, auth->name);
        if (p && p->Add && ForThisDisplay(auth)) {
            p->Add(auth->data_length, auth->data, FakeClientID(0));
            count++;
        }
        XauDisposeAuth(auth);
    }
    std::fclose(file);
    return count;
}

XID CheckAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                       const char* data, Client* client, const char** reason) {
    struct stat buf;
    if (!authorization_file || stat(authorization_file, &buf) != 0) {
        authModified = timespec{};
        ShouldLoadAuth = TRUE;
    } else if (Changed(buf.st_mtim, authModified)) {
        authModified = buf.st_mtim;
        ShouldLoadAuth = TRUE;
    }
    if (ShouldLoadAuth) {
        if (LoadAuthorization() > 0)
            DisableLocalHost();
        else
            EnableLocalHost();
    }
    if (nameLength == 0) return authNoID;
    const AuthProtocol* p = FindProtocol(nameLength, name);
    if (!p || !p->Check) return authNoID;
    return p->Check(dataLength, data, client, reason);
}

const char* ClientAuthorized(Client* client, unsigned short nameLength, const char* name,
                             unsigned short dataLength, const char* data) {
    const char* reason = nullptr;
    XID authId = CheckAuthorization(nameLength, name, dataLength, data, client, &reason);

    TransportConnection* trans = authConnection->TransportOf(client);
    Client* proxy = nullptr;
    if (!trans) {
        proxy = authConnection->ProxyClientOf(client);
        if (proxy) {
            trans = authConnection->TransportOf(proxy);
            if (authId == authNoID && !GetAccessControl())
                authId = authConnection->AuthorizationIDOf(proxy);
            if (authId != authNoID && !securityHooks.SecuritySameLevel(proxy, authId)) {
                authId = authNoID;
                reason = "Client trust level differs from that of LBX Proxy";
            }
        }
    }

    bool audited = false;
    if (authId == authNoID && !IsSecurityQuery(nameLength, name) && trans) {
        int family = 0;
        int len = 0;
        pointer from = nullptr;
        if (_XSERVTransGetPeerAddr(trans, &family, &len, &from) != -1) {
            if (!proxy && !InvalidHost(from, len)) {
                authId = 0;
                if (auditTrailLevel > 1) {
                    AuthAudit(client, true, from, len, false, nameLength, name, authId);
                    audited = true;
                }
            } else {
                AuthAudit(client, false, from, len, proxy != nullptr, nameLength, name, authId);
            }
            Xfree(from);
        }
    }
    if (authId == authNoID)
        return reason ? reason : "Client is not authorized to connect to Server";

    // A passed security query admits nobody yet: the set-up stays pending
    // (and times out as any other) until the second connection prefix.
    if (client->clientState == ClientStateCheckingSecurity) return nullptr;

    if (auditTrailLevel > 1 && !audited && trans) {
        int family = 0;
        int len = 0;
        pointer from = nullptr;
        if (_XSERVTransGetPeerAddr(trans, &family, &len, &from) != -1) {
            AuthAudit(client, true, from, len, proxy != nullptr, nameLength, name, authId);
            Xfree(from);
        }
    }
    authConnection->SetAuthorized(client, authId);
    XdmcpOpenDisplay(authConnection->DescriptorOf(client));
    if (ClientStateCallback && ClientStateCallback->list) xagHooks.XagCallClientStateChange(client);
    return nullptr;
}

void ResetAuthorization() {
    for (const AuthProtocol& p : protocols)
        if (p.Reset) p.Reset();
    ShouldLoadAuth = TRUE;
}

XID AuthorizationToID(unsigned short nameLength, const char* name, unsigned short dataLength,
                      const char* data) {
    const AuthProtocol* p = FindProtocol(nameLength, name);
    if (!p || !p->ToID) return authNoID;
    return p->ToID(dataLength, data);
}

int AuthorizationFromID(XID id, unsigned short* nameLength, const char** name,
                        unsigned short* dataLength, const char** data) {
    for (const AuthProtocol& p : protocols) {
        if (p.FromID && p.FromID(id, dataLength, data)) {
            *nameLength = p.nameLength;
            *name = p.name;
            return 1;
        }
    }
    return 0;
}

int AddAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                     const char* data) {
    const AuthProtocol* p = FindProtocol(nameLength, name);
    if (!p || !p->Add) return 0;
    return p->Add(dataLength, data, FakeClientID(0));
}

int RemoveAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                        const char* data) {
    const AuthProtocol* p = FindProtocol(nameLength, name);
    if (!p || !p->Remove) return 0;
    return p->Remove(dataLength, data);
}

XID GenerateAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                          const char* data, unsigned short* dataLengthOut, const char** dataOut) {
    const AuthProtocol* p = FindProtocol(nameLength, name);
    if (!p || !p->Generate) return authNoID;
    return p->Generate(dataLength, data, FakeClientID(0), dataLengthOut, dataOut);
}

void RegisterAuthorizations() {
    for (const AuthProtocol& p : protocols)
        XdmcpRegisterAuthorization(p.name, p.nameLength);
}
