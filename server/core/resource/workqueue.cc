// Work procedures and sleeping clients.
//
// A work procedure may close a client (and so run the zombie pass) or queue
// more work while the queue is being walked; entries are therefore only
// marked finished during a pass and unlinked when the outermost pass ends.
#include "base/xalloc.h"
#include "core/resource/dixutils.h"
#include "os/connection.h"

namespace {

struct WorkQueue {
    WorkQueue* next;
    WorkProcPtr function;
    Client* client;
    pointer closure;
    bool finished;
    bool running;
};

struct SleepQueue {
    SleepQueue* next;
    Client* client;
    SleepProcPtr function;
    pointer closure;
};

WorkQueue* workQueue;
WorkQueue** workQueueLast = &workQueue;
int workPassDepth;
SleepQueue* sleepQueue;

void SweepWorkQueue() {
    if (workPassDepth) return;
    WorkQueue** link = &workQueue;
    while (WorkQueue* q = *link) {
        if (q->finished) {
            *link = q->next;
            Xfree(q);
        } else {
            link = &q->next;
        }
    }
    workQueueLast = link;
}

bool WorkPending(WorkProcPtr function, Client* client, pointer closure) {
    for (WorkQueue* q = workQueue; q; q = q->next) {
        if (!q->finished && !q->running && q->function == function && q->client == client &&
            q->closure == closure)
            return true;
    }
    return false;
}

} // namespace

Bool QueueWorkProc(WorkProcPtr function, Client* client, pointer closure) {
    auto* q = XallocArray<WorkQueue>(1);
    if (!q) return FALSE;
    *q = WorkQueue{nullptr, function, client, closure, false, false};
    *workQueueLast = q;
    workQueueLast = &q->next;
    return TRUE;
}

void ProcessWorkQueue() {
    workPassDepth++;
    for (WorkQueue* q = workQueue; q; q = q->next) {
        if (q->finished || q->running) continue;
        q->running = true;
        Bool done = q->function(q->client, q->closure);
        q->running = false;
        if (done) q->finished = true;
    }
    workPassDepth--;
    SweepWorkQueue();
}

void ProcessWorkQueueZombies() {
    workPassDepth++;
    for (WorkQueue* q = workQueue; q; q = q->next) {
        if (q->finished || !q->client || !q->client->clientGone) continue;
        // Marked before the call so that a nested pass cannot run it again;
        // one already running for a client that went meanwhile is only dropped.
        q->finished = true;
        if (q->running) continue;
        q->running = true;
        (void)q->function(q->client, q->closure);
        q->running = false;
    }
    workPassDepth--;
    SweepWorkQueue();
}

Bool ClientSleep(Client* client, SleepProcPtr function, pointer closure) {
    auto* q = XallocArray<SleepQueue>(1);
    if (!q) return FALSE;
    IgnoreClient(client);
    *q = SleepQueue{sleepQueue, client, function, closure};
    sleepQueue = q;
    return TRUE;
}

Bool ClientSignal(Client* client) {
    for (SleepQueue* q = sleepQueue; q; q = q->next) {
        if (q->client != client) continue;
        // One pending run is enough: a second would continue a request the
        // first may already have finished and freed.
        if (WorkPending(q->function, q->client, q->closure)) return TRUE;
        return QueueWorkProc(q->function, q->client, q->closure);
    }
    return FALSE;
}

void ClientWakeup(Client* client) {
    for (SleepQueue** link = &sleepQueue; *link; link = &(*link)->next) {
        SleepQueue* q = *link;
        if (q->client != client) continue;
        *link = q->next;
        Xfree(q);
        // A gone client is being closed by whoever ran its sleep procedure.
        if (!client->clientGone) AttendClient(client);
        return;
    }
}

Bool ClientIsAsleep(Client* client) {
    for (SleepQueue* q = sleepQueue; q; q = q->next) {
        if (q->client == client) return TRUE;
    }
    return FALSE;
}
