// Event and MuxWait semaphores.
#include <cctype>
#include <cstdint>
#include <map>
#include <unistd.h>
#include <vector>

#include "platform/os2/os2impl.h"

namespace os2impl {

namespace {
// Events and muxes draw from this one counter under the lock: the first object gets 0x100 and the
// next 0x101, whatever their kinds.
ULONG nextHandle = 0x100;
// Never destroyed, as the lock's wake-up is not: threads that wait for
// ever still look their semaphores up while the process exits.
auto& events = *new std::map<HEV, std::shared_ptr<EventSem>>;

struct MuxSem {
    std::string name;
    // The shared pointers keep the events alive. The order is the caller's, and a wait reports the
    // first posted member from the front.
    std::vector<std::pair<std::shared_ptr<EventSem>, ULONG>> members;
    // Threads now inside DosWaitMuxWaitSem; closing is refused until this is back to 0.
    int waiters = 0;
};
auto& muxes = *new std::map<HMUX, std::shared_ptr<MuxSem>>;

constexpr std::size_t maxNameLength = 255;
constexpr ULONG maxMuxMembers = 64;
constexpr ULONG maxPosts = 0xFFFF;

// A semaphore name: empty, or "\SEM32\..." folded; false when malformed.
bool SemName(const char* name, std::string& folded) {
    folded.clear();
    if (!name || !*name) return true;
    folded = FoldName(name);
    // The prefix itself is 7 characters, so at least one must follow: "/sem32/a" folds to
    // "\SEM32\A" and passes, "\SEM32\" alone does not.
    return folded.size() <= maxNameLength && HasPrefix(folded, "\\SEM32\\") && folded.size() > 7;
}

// Events and muxes share one name space, so a mux cannot take an event's name. Unnamed semaphores
// have an empty name and do not clash.
bool NameTakenLocked(const std::string& folded) {
    if (folded.empty()) return false;
    for (auto& [h, sem] : events)
        if (sem->name == folded) return true;
    for (auto& [h, mux] : muxes)
        if (mux->name == folded) return true;
    return false;
}

std::shared_ptr<MuxSem> FindMuxLocked(HMUX hmux) {
    auto it = muxes.find(hmux);
    return it == muxes.end() ? nullptr : it->second;
}
} // namespace

// Wake descriptors of the threads in PollSocketsLocked, guarded by the lock. Each is entered
// before its thread lets go of the lock, so a post made before the poll begins still ends that
// poll.
std::vector<int>& pollWakers = *new std::vector<int>;

namespace {
// The MuxWaits' waiters, on wake or in a poll.
void NotifyMuxWaitersLocked() {
    wake.notify_all();
    const std::uint64_t one = 1;
    // An eventfd takes 8-byte writes. The result can be ignored: a full counter refuses the write
    // but already polls as readable.
    for (int fd : pollWakers)
        (void)!write(fd, &one, sizeof one);
}
} // namespace

void MuxMembersLocked(std::vector<HEV>& members) {
    for (auto& [h, sem] : events)
        if (sem->inMuxes) members.push_back(h);
}

// Needs the lock held. A first post returns NO_ERROR; a second raises count to 2 and returns
// ERROR_ALREADY_POSTED, yet still counts and wakes. At 65535 the post is refused and count stays.
APIRET PostLocked(HEV hev) {
    auto sem = FindEventLocked(hev);
    if (!sem) return ERROR_INVALID_HANDLE;
    if (sem->count >= maxPosts) return ERROR_TOO_MANY_POSTS;
    bool already = sem->count > 0;
    sem->count++;
    sem->waiters.notify_all();
    NotifyMuxWaitersLocked();
    return already ? ERROR_ALREADY_POSTED : NO_ERROR;
}

void NotifyLocked() {
    NotifyMuxWaitersLocked();
    for (auto& [h, sem] : events)
        sem->waiters.notify_all();
}

ULONG NewHandleLocked() {
    return nextHandle++;
}

std::shared_ptr<EventSem> FindEventLocked(HEV hev) {
    auto it = events.find(hev);
    return it == events.end() ? nullptr : it->second;
}

// The name must not be null. The cast to unsigned char matters because toupper is undefined for
// negative characters.
std::string FoldName(const char* name) {
    std::string folded;
    for (const char* p = name; *p; p++)
        folded.push_back(
            *p == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    return folded;
}

bool HasPrefix(const std::string& folded, const char* prefix) {
    return folded.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace os2impl

using namespace os2impl;

APIRET DosCreateEventSem(const char* name, HEV* hev, ULONG attr, BOOL32 posted) {
    if (!hev || (attr & ~DC_SEM_SHARED)) return ERROR_INVALID_PARAMETER;
    std::string folded;
    if (!SemName(name, folded)) return ERROR_INVALID_NAME;
    // The name check and the insertion share one hold of the lock, so two threads cannot both
    // create the same name.
    std::lock_guard<std::mutex> held(lock);
    if (NameTakenLocked(folded)) return ERROR_DUPLICATE_NAME;
    auto sem = std::make_shared<EventSem>();
    sem->name = folded;
    sem->count = posted ? 1 : 0;
    *hev = NewHandleLocked();
    events[*hev] = sem;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    std::lock_guard<std::mutex> held(lock);
    auto sem = FindEventLocked(hev);
    if (!sem) return ERROR_INVALID_HANDLE;
    // Waiting threads and muxes that hold the event both raise busy, so either keeps it open.
    if (sem->busy) return ERROR_SEM_BUSY;
    events.erase(hev);
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    std::lock_guard<std::mutex> held(lock);
    return PostLocked(hev);
}

APIRET DosResetEventSem(HEV hev, ULONG* postCount) {
    std::lock_guard<std::mutex> held(lock);
    auto sem = FindEventLocked(hev);
    if (!sem) return ERROR_INVALID_HANDLE;
    ULONG was = sem->count;
    sem->count = 0;
    if (postCount) *postCount = was;
    return was ? NO_ERROR : ERROR_ALREADY_RESET;
}

APIRET DosQueryEventSem(HEV hev, ULONG* postCount) {
    if (!postCount) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> held(lock);
    auto sem = FindEventLocked(hev);
    if (!sem) return ERROR_INVALID_HANDLE;
    *postCount = sem->count;
    return NO_ERROR;
}

// The wait leaves count as it is: the event stays posted, and later waits are satisfied too, until
// DosResetEventSem.
APIRET DosWaitEventSem(HEV hev, ULONG timeout) {
    std::unique_lock<std::mutex> held(lock);
    auto sem = FindEventLocked(hev);
    if (!sem) return ERROR_INVALID_HANDLE;
    sem->busy++;
    APIRET rc = WaitLocked(
        held, timeout, [&] { return sem->count > 0; }, WaitOnWake{sem->waiters});
    sem->busy--;
    return rc;
}

APIRET DosCreateMuxWaitSem(const char* name, HMUX* hmux, ULONG count, const Os2SemRecord* records,
                           ULONG attr) {
    if (APIRET rc = Fault(Os2Fault::CreateMuxWaitSem)) return rc;
    if (!hmux || (count && !records)) return ERROR_INVALID_PARAMETER;
    // Waiting for any member is the one mode taken: attr 0 or DC_SEM_SHARED alone is refused.
    if ((attr & ~(DC_SEM_SHARED | DCMW_WAIT_ANY)) || !(attr & DCMW_WAIT_ANY))
        return ERROR_INVALID_PARAMETER;
    if (count > maxMuxMembers) return ERROR_TOO_MANY_SEMAPHORES;
    std::string folded;
    if (!SemName(name, folded)) return ERROR_INVALID_NAME;
    std::lock_guard<std::mutex> held(lock);
    if (NameTakenLocked(folded)) return ERROR_DUPLICATE_NAME;
    auto mux = std::make_shared<MuxSem>();
    mux->name = folded;
    // All members are looked up before the loop below counts any, so a bad handle returns with no
    // event left busy.
    for (ULONG i = 0; i < count; i++) {
        auto sem = FindEventLocked(records[i].sem);
        if (!sem) return ERROR_INVALID_HANDLE;
        mux->members.emplace_back(sem, records[i].user);
    }
    for (auto& [sem, user] : mux->members) {
        sem->busy++;
        sem->inMuxes++;
    }
    *hmux = NewHandleLocked();
    muxes[*hmux] = mux;
    return NO_ERROR;
}

APIRET DosCloseMuxWaitSem(HMUX hmux) {
    std::lock_guard<std::mutex> held(lock);
    auto mux = FindMuxLocked(hmux);
    if (!mux) return ERROR_INVALID_HANDLE;
    if (mux->waiters) return ERROR_SEM_BUSY;
    for (auto& [sem, user] : mux->members) {
        sem->busy--;
        sem->inMuxes--;
    }
    muxes.erase(hmux);
    return NO_ERROR;
}

APIRET DosWaitMuxWaitSem(HMUX hmux, ULONG timeout, ULONG* user) {
    if (!user) return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> held(lock);
    auto mux = FindMuxLocked(hmux);
    if (!mux) return ERROR_INVALID_HANDLE;
    mux->waiters++;
    // The wait can end on a posted member or on a socket that PollSocketsLocked found ready; *user
    // is written for the first alone.
    bool socket = false, posted = false;
    APIRET rc = WaitLocked(
        held, timeout,
        [&] {
            for (auto& [sem, value] : mux->members)
                if (sem->count > 0) {
                    *user = value;
                    return posted = true;
                }
            return socket;
        },
        [&](std::unique_lock<std::mutex>& h, long long ms) {
            // Without an eventfd the poll returns false at once, and the thread waits on the
            // condition variable instead.
            if (!PollSocketsLocked(h, ms, socket)) WaitOnWake()(h, ms);
        });
    mux->waiters--;
    // A ready socket with no posted member comes back as ERROR_TIMEOUT, so NO_ERROR means that
    // *user is valid.
    return rc == NO_ERROR && !posted ? ERROR_TIMEOUT : rc;
}
