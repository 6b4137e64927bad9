// Queues by name, first in first out, with the semaphore a no-wait read
// attaches.
#include <deque>
#include <map>
#include <unistd.h>

#include "platform/os2/os2impl.h"

using namespace os2impl;

namespace {
// Keeps named first-in, first-out queues in one table under the lock shared with the event
// semaphores. DosWriteQueue appends an element and wakes waiters; DosReadQueue removes the front
// one, either waiting for it or returning at once. Data blocks travel as bare pointers, never
// copied or freed here, so a block must outlive its stay in the queue, and purging or closing
// drops only the pointer.
struct Element {
    Os2RequestData request;
    ULONG dataLength;
    void* data;
    BYTE priority;
};

// Shared ownership lets a reader blocked in DosReadQueue go on using the queue after DosCloseQueue
// has taken it out of the table.
struct Queue {
    std::string name;
    std::deque<Element> elements;
    std::shared_ptr<EventSem> attached; // posted at every write
    bool closed = false;
};
// Never destroyed: the threads that write queues may run while the process
// exits.
std::map<HQUEUE, std::shared_ptr<Queue>>& queues = *new std::map<HQUEUE, std::shared_ptr<Queue>>;

// A reader that has gone must not let its writer fill memory without end.
constexpr std::size_t maxElements = 65536;
constexpr std::size_t maxNameLength = 255;

std::shared_ptr<Queue> FindQueueLocked(HQUEUE hq) {
    auto it = queues.find(hq);
    return it == queues.end() ? nullptr : it->second;
}
} // namespace

APIRET DosCreateQueue(HQUEUE* hq, ULONG flags, const char* name) {
    if (!hq || flags != QUE_FIFO) return ERROR_INVALID_PARAMETER;
    if (!name) return ERROR_QUE_INVALID_NAME;
    std::string folded = FoldName(name);
    // The prefix is 8 characters long, so at least one more must follow it.
    if (folded.size() > maxNameLength || folded.size() <= 8 || !HasPrefix(folded, "\\QUEUES\\"))
        return ERROR_QUE_INVALID_NAME;
    std::lock_guard<std::mutex> held(lock);
    for (auto& [h, q] : queues)
        if (q->name == folded) return ERROR_QUE_DUPLICATE;
    auto q = std::make_shared<Queue>();
    q->name = folded;
    *hq = NewHandleLocked();
    queues[*hq] = q;
    return NO_ERROR;
}

APIRET DosCloseQueue(HQUEUE hq) {
    std::lock_guard<std::mutex> held(lock);
    auto q = FindQueueLocked(hq);
    if (!q) return ERROR_INVALID_HANDLE;
    // Erasing the entry alone would not reach a reader already waiting: it holds its own pointer
    // and tests this flag when notified.
    q->closed = true;
    queues.erase(hq);
    NotifyLocked();
    return NO_ERROR;
}

APIRET DosPurgeQueue(HQUEUE hq) {
    std::lock_guard<std::mutex> held(lock);
    auto q = FindQueueLocked(hq);
    if (!q) return ERROR_INVALID_HANDLE;
    q->elements.clear();
    return NO_ERROR;
}

APIRET DosQueryQueue(HQUEUE hq, ULONG* count) {
    if (!count) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> held(lock);
    auto q = FindQueueLocked(hq);
    if (!q) return ERROR_INVALID_HANDLE;
    *count = static_cast<ULONG>(q->elements.size());
    return NO_ERROR;
}

APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG dataLength, void* data, ULONG priority) {
    if (APIRET rc = Fault(Os2Fault::WriteQueue)) return rc;
    std::lock_guard<std::mutex> held(lock);
    auto q = FindQueueLocked(hq);
    if (!q) return ERROR_INVALID_HANDLE;
    // A full queue refuses the new element and keeps the old ones.
    if (q->elements.size() >= maxElements) return ERROR_QUE_NO_MEMORY;
    // The priority is cut to a byte and handed back to the reader; it does not affect the order.
    q->elements.push_back(
        {{static_cast<PID>(getpid()), request}, dataLength, data, static_cast<BYTE>(priority)});
    // The count stops at 65535 instead of growing further.
    if (q->attached && q->attached->count < 0xFFFF) q->attached->count++;
    NotifyLocked();
    return NO_ERROR;
}

APIRET DosReadQueue(HQUEUE hq, Os2RequestData* request, ULONG* dataLength, void** data,
                    ULONG element, BOOL32 wait, BYTE* priority, HEV sem) {
    if (!request || !dataLength || !data || !priority) return ERROR_INVALID_PARAMETER;
    if (wait != DCWW_WAIT && wait != DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> held(lock);
    auto q = FindQueueLocked(hq);
    if (!q) return ERROR_INVALID_HANDLE;
    if (element != 0) return ERROR_QUE_ELEMENT_NOT_EXIST;
    if (wait == DCWW_NOWAIT) {
        if (sem) {
            auto event = FindEventLocked(sem);
            if (!event) return ERROR_INVALID_HANDLE;
            // Attached before the test for an empty queue, under the same lock, so no write can
            // slip in between unposted. Without a semaphore, an earlier attachment stays.
            q->attached = event;
        }
        if (q->elements.empty()) return ERROR_QUE_EMPTY;
    } else {
        WaitLocked(held, SEM_INDEFINITE_WAIT, [&] { return q->closed || !q->elements.empty(); });
        // Closing wins over content: elements still queued are not delivered to a reader that was
        // waiting.
        if (q->closed) return ERROR_INVALID_HANDLE;
    }
    const Element& first = q->elements.front();
    *request = first.request;
    *dataLength = first.dataLength;
    *data = first.data;
    *priority = first.priority;
    // Comes last because first refers into the deque and dies with this call.
    q->elements.pop_front();
    return NO_ERROR;
}
