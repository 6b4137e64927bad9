#include "core/dispatch.h"

#include "core/client.h"

std::atomic<CARD8> dispatchException{0};
std::atomic<bool> isItTimeToYield{false};
TimeStamp currentTime;
Client* requestingClient;
unsigned long serverGeneration;

// Until a device queue is installed no input can be pending.
static const volatile CARD32 noInput = 0;
const volatile CARD32* checkForInput[2] = {&noInput, &noInput};

void SetInputCheck(const volatile CARD32* c0, const volatile CARD32* c1) {
    checkForInput[0] = c0;
    checkForInput[1] = c1;
}

static_assert(std::atomic<CARD8>::is_always_lock_free, "signal handlers need lock-free flags");
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");

void FlushClientCaches(XID id) {
    if (!clients[CLIENT_ID(id)]) return;
    for (int i = 0; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (!client) continue;
        if (client->lastDrawableID == id) {
            ClientCacheToRoot(client, id);
        } else if (client->lastGCID == id) {
            client->lastGCID = 0;
            client->lastGC = nullptr;
        }
    }
}

void MarkClientException(Client* client) { client->exceptionStatus = -1; }
