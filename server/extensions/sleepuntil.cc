// Timed client sleeps: records ordered by wake-up time, each a resource of
// its client, freed by the wait loop's handlers once their time has come.
#include <cstdint>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "extensions/xtest.h"
#include "os/connection.h"
#include "os/os.h"

namespace {

struct Sertafied {
    Sertafied* next;
    TimeStamp revive;
    Client* client;
    XID id;
    ClientSleepNotifyProc notifyFunc;
    pointer closure;
};

Sertafied* pPending;
RESTYPE SertafiedResType;
unsigned long SertafiedGeneration;
Bool BlockHandlerRegistered;
SertafiedClockProc clockProc = GetTimeInMillis;

std::uint64_t Ticks(TimeStamp t) {
    return std::uint64_t{t.months} << 32 | t.milliseconds;
}

// The clock as a server time: in currentTime's month, or the one either
// side of it, as the signed difference of the milliseconds says, so a
// wrap of the clock since currentTime was read carries into the months.
TimeStamp Now() {
    return TimeStampNear(currentTime, clockProc());
}

int SertafiedDelete(pointer value, XID) {
    auto* pReq = static_cast<Sertafied*>(value);
    for (Sertafied** link = &pPending; *link; link = &(*link)->next)
        if (*link == pReq) {
            *link = pReq->next;
            break;
        }
    if (pReq->notifyFunc) pReq->notifyFunc(pReq->client, pReq->closure);
    Xfree(pReq);
    return Success;
}

// Frees the records due at now: each goes through its resource, which
// wakes its client. TRUE when any was.
Bool FreeDue(TimeStamp now) {
    Bool any = FALSE;
    while (pPending && Ticks(pPending->revive) <= Ticks(now)) {
        any = TRUE;
        Sertafied* due = pPending;
        FreeResource(due->id, RT_NONE);
        // A record whose resource is lost still leaves the list.
        if (pPending == due) (void)SertafiedDelete(due, due->id);
    }
    return any;
}

void SertafiedBlockHandler(pointer, struct timeval** wait, pointer) {
    if (!pPending) return;
    TimeStamp now = Now();
    if (FreeDue(now)) AdjustWaitForDelay(wait, 0);
    if (pPending) AdjustWaitForDelay(wait, Ticks(pPending->revive) - Ticks(now));
}

void SertafiedWakeupHandler(pointer, int, pointer) {
    (void)FreeDue(Now());
    if (!pPending) {
        RemoveBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr);
        BlockHandlerRegistered = FALSE;
    }
}

} // namespace

SertafiedClockProc SertafiedSetClock(SertafiedClockProc clock) {
    SertafiedClockProc previous = clockProc;
    clockProc = clock;
    return previous;
}

void ClientAwaken(Client* client, pointer) {
    if (!client->clientGone) AttendClient(client);
}

Bool ClientSleepUntil(Client* client, const TimeStamp* revive, ClientSleepNotifyProc notify,
                      pointer closure) {
    if (SertafiedGeneration != serverGeneration) {
        // Freed with the client even when it retains its resources: a
        // closed client is never woken.
        SertafiedResType = CreateNewResourceType(SertafiedDelete);
        if (!SertafiedResType) return FALSE;
        SertafiedResType |= RC_NEVERRETAIN;
        SertafiedGeneration = serverGeneration;
        // The generation began with an empty handler list.
        BlockHandlerRegistered = FALSE;
    }
    auto pReq = XPtrArray<Sertafied>(1);
    if (!pReq) return FALSE;
    pReq->next = nullptr;
    pReq->revive = *revive;
    pReq->client = client;
    pReq->id = FakeClientID(client->index);
    pReq->notifyFunc = nullptr;
    pReq->closure = closure;
    if (!BlockHandlerRegistered) {
        if (!RegisterBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr))
            return FALSE;
        BlockHandlerRegistered = TRUE;
    }
    Sertafied* record = pReq.release();
    // A refused registration has freed the record.
    if (!AddResource(record->id, SertafiedResType, record)) return FALSE;
    record->notifyFunc = notify ? notify : ClientAwaken;
    Sertafied** link = &pPending;
    while (*link && Ticks((*link)->revive) <= Ticks(*revive))
        link = &(*link)->next;
    record->next = *link;
    *link = record;
    IgnoreClient(client);
    return TRUE;
}
