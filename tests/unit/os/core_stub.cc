// The core's side of acceptance for these tests: a bare client record in
// the lowest free slot, reading requests with the standard reader.
#include "conn_fixture.h"
#include "core/client.h"
#include "os/io.h"
#include "os/xalloc.h"

bool stubRefuseClients = false;
int stubClientsMade = 0;
static int lastMade = 0;

int conntest::ConnFixture::lastSlot() {
    return lastMade;
}

Client* NextAvailableClient(ClientConnection* connection) {
    if (stubRefuseClients) return nullptr;
    int slot = 1;
    while (slot < MAXCLIENTS && clients[slot])
        slot++;
    if (slot == MAXCLIENTS) return nullptr;
    auto* client = static_cast<Client*>(Xcalloc(sizeof(Client)));
    if (!client) return nullptr;
    client->index = slot;
    client->idBase = static_cast<XID>(slot) << CLIENTOFFSET;
    client->connection = connection;
    client->closeDownMode = DestroyAll;
    client->readRequestProc = StandardReadRequestFromClient;
    client->clientState = ClientStateRunning;
    clients[slot] = client;
    if (slot >= currentMaxClients) currentMaxClients = slot + 1;
    stubClientsMade++;
    lastMade = slot;
    return client;
}
