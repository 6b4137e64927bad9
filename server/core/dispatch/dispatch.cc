// The dispatch loop: clients' turns, request lengths, errors, the pending
// input check and the server time.
#include "core/dispatch/dispatch.h"

#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/extension.h"
#include "core/input/xevent.h"
#include "os/io.h"
#include "os/os.h"
#include "os/waitfor.h"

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

namespace {

bool exceptionsPending; // some client was marked since the last look

// The request as the client sent it: in extended form when big requests
// are on and its 16-bit length is 0, that form's length word counted too.
// A length outside 2 ... MaxBigRequestUnits there, or beyond 65535 units
// otherwise, is no request at all.
bool LengthAllowed(const Client* client) {
    const CARD8* header = client->requestBuffer;
    if (!client->bigRequests || header[2] || header[3]) return client->reqLen <= 0xFFFF;
    std::uint64_t units = std::uint64_t{client->reqLen} + 1;
    return units >= 2 && units <= MaxBigRequestUnits;
}

void ProcessPendingInput() {
    if (HardwareInputPending()) {
        ddxProcs.ProcessInputEvents();
        FlushIfCriticalOutputPending();
    }
}

// A client whose connection broke while it was not being read (asleep,
// ignored, or recording) would otherwise wait for a read that never comes.
void CloseBrokenClients() {
    if (!exceptionsPending) return;
    exceptionsPending = false;
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (client && client->exceptionStatus && !client->clientGone) CloseDownClient(client);
    }
}

} // namespace

void ServeClient(Client* client) {
    isItTimeToYield = false;
    requestingClient = client;
    while (!isItTimeToYield) {
        ProcessPendingInput();
        int size = client->readRequestProc(client);
        if (size < 0) {
            CloseDownClient(client);
            break;
        }
        if (size == 0) break;
        client->sequence++;
        int result;
        if (!LengthAllowed(client))
            result = BadLength;
        else
            result = client->requestVector[client->requestBuffer[0]](client);
        if (result != Success) {
            if (client->exceptionStatus)
                CloseDownClient(client);
            else
                SendErrorToClient(client, client->requestBuffer[0], MinorOpcodeOfRequest(client),
                                  client->errorValue, result);
            break;
        }
    }
    FlushAllOutput();
    requestingClient = nullptr;
}

void Dispatch() {
    nextFreeClientID = 1;
    InitSelections();
    nClients = 0;
    int ready[MaxClients];

    while (!dispatchException) {
        ProcessPendingInput();
        CloseBrokenClients();
        int n = WaitForSomething(ready);
        for (int i = n - 1; i >= 0 && !dispatchException; i--) {
            Client* client = clients[ready[i]];
            if (!client) continue;
            if (grabState == GrabKickout) {
                grabState = GrabActive;
                break;
            }
            ServeClient(client);
        }
        dispatchException &= static_cast<CARD8>(~DispatchPriorityChange);
    }
    KillAllClients();
    dispatchException &= static_cast<CARD8>(~DispatchReset);
}

UnconnectedErrorProc unconnectedErrorWriter;

void SendErrorToClient(Client* client, unsigned majorCode, unsigned minorCode, XID resId,
                       int errorCode) {
    if (!client->connection && unconnectedErrorWriter) {
        unconnectedErrorWriter(client, majorCode, minorCode, resId, errorCode);
        return;
    }
    xError error{};
    error.type = X_Error;
    error.errorCode = static_cast<BYTE>(errorCode);
    error.sequenceNumber = static_cast<CARD16>(client->sequence);
    error.resourceID = resId;
    error.minorCode = static_cast<CARD16>(minorCode);
    error.majorCode = static_cast<CARD8>(majorCode);
    xEvent event;
    std::memcpy(&event, &error, sizeof event);
    WriteEventsToClient(client, 1, &event);
}

namespace {

TimeStamp TimeNow() {
    TimeStamp t{currentTime.months, GetTimeInMillis()};
    if (t.milliseconds < currentTime.milliseconds) t.months++; // the clock wrapped
    return t;
}

} // namespace

bool currentTimeDue;

void ProcessHardwareInput() {
    ddxProcs.ProcessInputEvents();
}

void UpdateCurrentTime() {
    currentTimeDue = false;
    TimeStamp t = TimeNow();
    if (HardwareInputPending()) ddxProcs.ProcessInputEvents();
    if (CompareTimeStamps(t, currentTime) == LATER) currentTime = t;
}

void UpdateDeferredCurrentTime() {
    if (currentTimeDue) UpdateCurrentTime();
}

void UpdateCurrentTimeIf() {
    TimeStamp t = TimeNow();
    if (!HardwareInputPending()) currentTime = t;
}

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

void MarkClientException(Client* client) {
    client->exceptionStatus = -1;
    exceptionsPending = true;
}
