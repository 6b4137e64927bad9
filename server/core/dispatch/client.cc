// The client table: taking a slot, initialising a record, closing clients.
#include "core/dispatch/client.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/closedown.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/lbxhooks.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/property/atomrequests.h"
#include "core/resource/dixutils.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/drawable.h"
#include "core/screen/screen.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/opaque.h"

Client* clients[MAXCLIENTS];
Client* serverClient;
int currentMaxClients;
int nextFreeClientID = 1;
int nClients;
CallbackList* ClientStateCallback;
CallbackList* ServerGrabCallback;

namespace {

void ClientStateChanged(Client* client) {
    NewClientInfo info{client, nullptr, nullptr};
    CallCallbacks(&ClientStateCallback, &info);
}

// Gives the slot back and frees the record.
void ReleaseSlot(Client* client) {
    int index = client->index;
    if (index < nextFreeClientID) nextFreeClientID = index;
    if (clients[index] == client) clients[index] = nullptr;
    Xfree(client);
    while (currentMaxClients > 0 && !clients[currentMaxClients - 1])
        currentMaxClients--;
}

} // namespace

void ClientCacheToRoot(Client* client, XID freedId) {
    // The cached GC was validated for the drawable that leaves the cache;
    // paired with another it would skip the depth and screen checks.
    client->lastGC = nullptr;
    client->lastGCID = 0;
    auto* root = reinterpret_cast<Drawable*>(WindowTable[0]);
    if (root && root->id != freedId) {
        client->lastDrawable = root;
        client->lastDrawableID = root->id;
    } else {
        client->lastDrawable = nullptr;
        client->lastDrawableID = 0;
    }
}

void InitClient(Client* client, int index, ClientConnection* connection) {
    client->index = index;
    client->sequence = 0;
    client->idBase = static_cast<XID>(index) << CLIENTOFFSET;
    client->clientGone = FALSE;
    if (index) {
        client->closeDownMode = DestroyAll;
        ClientCacheToRoot(client, None);
    } else {
        client->closeDownMode = RetainPermanent;
        client->lastDrawable = nullptr;
        client->lastDrawableID = 0;
    }
    client->lastGC = nullptr;
    client->lastGCID = 0;
    client->saveSet = nullptr;
    client->numSaved = 0;
    client->exceptionStatus = 0;
    client->requestVector = InitialVector.data();
    client->connection = connection;
    client->swapped = FALSE;
    client->bigRequests = FALSE;
    client->priority = 0;
    client->clientState = ClientStateInitial;
    if (!noXkbExtension) {
        client->xkbClientFlags = 0;
        client->mapNotifyMask = 0;
        QueryMinMaxKeyCodes(&client->minKC, &client->maxKC);
    }
    client->replyBytesRemaining = 0;
    client->readRequestProc = StandardReadRequestFromClient;
    client->trustLevel = XSecurityClientTrusted;
    client->checkAccessProc = nullptr;
    client->authId = 0;
    client->appgroup = nullptr;
    client->fontResolutionsProc = nullptr;
}

Client* NextAvailableClient(ClientConnection* connection) {
    // The hint names the lowest slot that may be free; step over any taken.
    int i = nextFreeClientID;
    while (i < MAXCLIENTS && clients[i])
        i++;
    if (i >= MAXCLIENTS) {
        nextFreeClientID = MAXCLIENTS;
        return nullptr;
    }
    auto* client = static_cast<Client*>(Xcalloc(clientPrivates.totalSize));
    if (!client) return nullptr;
    XPtr<Client> owned(client); // until the table holds it
    clients[i] = client;
    InitClient(client, i, connection);
    InitClientPrivates(client);
    if (!InitClientResources(client)) {
        clients[i] = nullptr;
        return nullptr;
    }
    // A fake request of opcode 1 and four units: with the 12-byte prefix
    // the client sends first it is read as one request.
    static const char fake[4] = {1, 0, 4, 0};
    if (!InsertFakeRequest(client, fake, sizeof fake)) {
        FreeClientResources(client);
        clients[i] = nullptr;
        return nullptr;
    }
    clients[i] = owned.release();
    if (i == currentMaxClients) currentMaxClients = i + 1;
    nextFreeClientID = i;
    while (nextFreeClientID < MAXCLIENTS && clients[nextFreeClientID])
        nextFreeClientID++;
    ClientStateChanged(client);
    return client;
}

void IncrementClientCount() {
    nClients++;
}

void CloseDownClient(Client* client) {
    Bool destroy = client->clientGone || client->closeDownMode == DestroyAll;
    if (!client->clientGone) {
        if (grabState != GrabNone && grabClient == client) UngrabServer(client);
        ForgetGrabWaiter(client);
        DeleteClientFromAnySelections(client);
        ReleaseActiveGrabs(client);
        DeleteClientFontStuff(client);
        if (!destroy) {
            FreeClientNeverRetainResources(client);
            client->clientState = ClientStateRetained;
            ClientStateChanged(client);
        }
        client->clientGone = TRUE;
        if (ClientIsAsleep(client)) ClientSignal(client);
        ProcessWorkQueueZombies();
        lbxHooks.ProcessQTagZombies();
        CloseDownConnection(client);
        // Only clients that got the set-up reply were counted.
        if (client->clientState == ClientStateRunning || client->clientState == ClientStateRetained)
            nClients--;
    }
    if (destroy) {
        if (client->clientState == ClientStateRunning && nClients == 0)
            dispatchException |= terminateAtReset ? DispatchTerminate : DispatchReset;
        client->clientState = ClientStateGone;
        ClientStateChanged(client);
        FreeClientResources(client);
        // A sleep procedure that never woke its client must not outlive the record.
        while (ClientIsAsleep(client))
            ClientWakeup(client);
        ReleaseSlot(client);
    }
}

void KillAllClients() {
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (!client) continue;
        // Nothing is retained past the end of a generation.
        client->closeDownMode = DestroyAll;
        // One still in set-up (it may have connected as the last client
        // left) hears why instead of finding its connection closed.
        if (!client->clientGone && client->clientState != ClientStateRunning)
            RefuseConnectionInSetUp(client, "Server is resetting");
        CloseDownClient(client);
    }
}

void CloseDownRetainedResources() {
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (client && client->closeDownMode == RetainTemporary && client->clientGone)
            CloseDownClient(client);
    }
}
