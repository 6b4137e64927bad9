// The client table and the closing of a client.
#include "core/client.h"

#include "core/dixutils.h"
#include "core/drawable.h"
#include "core/resource.h"
#include "core/screen.h"
#include "os/connection.h"
#include "os/xalloc.h"

Client* clients[MAXCLIENTS];
Client* serverClient;
int currentMaxClients;
CallbackList* ClientStateCallback;
CallbackList* ServerGrabCallback;

void ClientCacheToRoot(Client* client, XID freedId) {
    auto* root = reinterpret_cast<Drawable*>(WindowTable[0]);
    if (root && root->id != freedId) {
        client->lastDrawable = root;
        client->lastDrawableID = root->id;
    } else {
        client->lastDrawable = nullptr;
        client->lastDrawableID = 0;
    }
}

// The steps that belong to resources, sleep and work queues and the
// connection.  Server grabs, selections, active grabs, fonts and the running
// client count join in when their modules do.
void CloseDownClient(Client* client) {
    Bool destroy = client->clientGone || client->closeDownMode == DestroyAll;
    if (!client->clientGone) {
        if (!destroy) {
            FreeClientNeverRetainResources(client);
            client->clientState = ClientStateRetained;
            NewClientInfo info{client, nullptr, nullptr};
            CallCallbacks(&ClientStateCallback, &info);
        }
        client->clientGone = TRUE;
        if (ClientIsAsleep(client)) ClientSignal(client);
        ProcessWorkQueueZombies();
        CloseDownConnection(client);
    }
    if (destroy) {
        client->clientState = ClientStateGone;
        NewClientInfo info{client, nullptr, nullptr};
        CallCallbacks(&ClientStateCallback, &info);
        FreeClientResources(client);
        // A sleep procedure that never woke its client must not outlive the record.
        while (ClientIsAsleep(client)) ClientWakeup(client);
        int index = client->index;
        if (clients[index] == client) clients[index] = nullptr;
        Xfree(client);
        while (currentMaxClients > 0 && !clients[currentMaxClients - 1]) currentMaxClients--;
    }
}
