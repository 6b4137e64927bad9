// GrabServer and UngrabServer: while one client holds the grab only its
// requests (and those of grab-impervious clients) are read.
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/property/atomrequests.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "os/connection.h"
#include "os/io.h"

int grabState = GrabNone;
Client* grabClient;
CARD32 grabWaiters[4];
Client* grabReleased;

namespace {

constexpr int WaiterWords = sizeof grabWaiters / sizeof grabWaiters[0];
static_assert(WaiterWords * 32 >= MAXCLIENTS);

void ReleaseNextWaiter() {
    for (int word = WaiterWords - 1; word >= 0; word--) {
        while (grabWaiters[word]) {
            int bit = __builtin_ctz(grabWaiters[word]);
            grabWaiters[word] &= ~(1u << bit);
            Client* waiter = clients[word * 32 + bit];
            if (!waiter) continue;
            grabReleased = waiter;
            AttendClient(waiter);
            return;
        }
    }
}

void CallGrabCallbacks(Client* client, int kind) {
    ServerGrabInfo info{client, kind};
    CallCallbacks(&ServerGrabCallback, &info);
}

} // namespace

int ProcGrabServer(Client* client) {
    if (client == grabReleased) grabReleased = nullptr;
    if (grabState != GrabNone && client != grabClient) {
        // Read again once the grab ends, as if it had not been read now.
        // The swapped handler turned the length field round in place; the
        // reader must find it as the client sent it (0 marks the extended
        // form, which the reset restores itself).
        if (client->swapped && (client->requestBuffer[2] | client->requestBuffer[3])) {
            CARD16 length = Swap16(static_cast<CARD16>(client->reqLen));
            std::memcpy(client->requestBuffer + 2, &length, sizeof length);
        }
        ResetCurrentRequest(client);
        client->sequence--;
        grabWaiters[client->index / 32] |= 1u << (client->index % 32);
        IgnoreClient(client);
        return client->exceptionStatus;
    }
    OnlyListenToOneClient(client);
    grabState = GrabKickout;
    grabClient = client;
    CallGrabCallbacks(client, SERVER_GRABBED);
    return client->exceptionStatus;
}

int ProcUngrabServer(Client* client) {
    UngrabServer(client);
    return client->exceptionStatus;
}

void UngrabServer(Client* client) {
    grabState = GrabNone;
    grabClient = nullptr;
    ListenToAllClients();
    ReleaseNextWaiter();
    CallGrabCallbacks(client, SERVER_UNGRABBED);
}

void ForgetGrabWaiter(Client* client) {
    grabWaiters[client->index / 32] &= ~(1u << (client->index % 32));
    if (client != grabReleased) return;
    grabReleased = nullptr;
    if (grabState == GrabNone) ReleaseNextWaiter();
}
