// What the authorization check reads and writes of a client's connection.
#include "core/dispatch/client.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/osdep.h"

namespace {

TransportConnection* TransportOf(Client* client) {
    ClientConnection* oc = client ? client->connection : nullptr;
    // Clients behind a proxy share the proxy's connection and have no transport of their own.
    if (!oc || oc->proxy) return nullptr;
    return oc->trans_conn;
}

// A carried client stands behind the client of its proxy's own connection.
Client* ProxyClientOf(Client* client) {
    ClientConnection* oc = client ? client->connection : nullptr;
    if (!oc || !oc->proxy || oc->trans_conn) return nullptr;
    return lbxOsHooks.ProxyClient(oc->proxy);
}

void SetAuthorized(Client* client, XID authId) {
    ClientConnection* oc = client ? client->connection : nullptr;
    if (!oc) return;
    oc->auth_id = authId;
    oc->conn_time = 0;
}

constexpr AuthConnectionFuncs connectionAuthFuncs = {
    TransportOf,   ProxyClientOf, ClientConnectionNumber, AuthorizationIDOfClient,
    SetAuthorized, WriteToClient, InsertFakeRequest,
};

} // namespace

void InstallConnectionAuthFuncs() {
    SetAuthConnectionFuncs(&connectionAuthFuncs);
}
