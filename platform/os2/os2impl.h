// Shared inside the stand-in: the one lock and wake-up over its semaphores,
// queues and clock, the timed wait, name comparison and the fault table.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <vector>

#include "platform/os2/os2hooks.h"

namespace os2impl {

// Guards the semaphores, the queues and the virtual clock.  Every change a
// waiter could be waiting for notifies wake, which is never destroyed:
// threads that wait for ever are still waiting when the process exits.
extern std::mutex lock;
extern std::condition_variable& wake;

// The stand-in clock in milliseconds (64 bits, so deadlines never wrap).
std::uint64_t NowLocked();

// The fault injected for a service, or NO_ERROR.
APIRET Fault(Os2Fault which);

// OS/2 names: letter case ignored, "/" and "\" alike.
std::string FoldName(const char* name);
bool HasPrefix(const std::string& folded, const char* prefix);

// An event semaphore; busy counts its waiters and the MuxWaits holding it.
struct EventSem {
    std::string name; // folded; empty when unnamed
    ULONG count = 0;  // posts since the last reset
    int busy = 0;
    int inMuxes = 0; // the MuxWaits holding it
    // Its own waiters wait here, so that a post wakes nobody else's.
    std::condition_variable waiters;
};
// Handles of every kind come from one counter and are never reused.
ULONG NewHandleLocked();
std::shared_ptr<EventSem> FindEventLocked(HEV hev);

bool VirtualLocked();
bool AutoAdvanceLocked();
void AdvanceToLocked(std::uint64_t when);
extern int blocked; // threads inside WaitLocked
// The time limits of the blocked waits that have one, each with the
// time-out it was asked with.
extern std::multimap<std::uint64_t, ULONG>& deadlines;

// Wakes every waiter: those on wake, on any semaphore's own and, through
// their descriptors in pollWakers, those blocked in a socket poll.
void NotifyLocked();
extern std::vector<int>& pollWakers;

// Blocks on a condition (wake unless told) for at most ms milliseconds (-1:
// until notified).
struct WaitOnWake {
    std::condition_variable& on = wake;
    void operator()(std::unique_lock<std::mutex>& held, long long ms) const {
        if (ms < 0)
            on.wait(held);
        else
            on.wait_for(held, std::chrono::milliseconds(ms));
    }
};

// Blocks until ready() holds (NO_ERROR) or timeout ms have passed on the
// stand-in clock (ERROR_TIMEOUT); SEM_INDEFINITE_WAIT waits for ever.
// ready is checked first, so a zero time-out only looks.  block(held, ms)
// sleeps at most ms (-1: until notified) and may end early.
template <class Ready, class Block = WaitOnWake>
APIRET WaitLocked(std::unique_lock<std::mutex>& held, ULONG timeout, Ready ready,
                  Block block = Block()) {
    if (ready()) return NO_ERROR;
    if (timeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
    const bool forever = timeout == SEM_INDEFINITE_WAIT;
    const std::uint64_t deadline = NowLocked() + timeout;
    blocked++;
    const auto limit = forever ? deadlines.end() : deadlines.insert({deadline, timeout});
    APIRET rc = NO_ERROR;
    for (;;) {
        if (ready()) break;
        const std::uint64_t now = NowLocked();
        if (!forever && now >= deadline) {
            rc = ERROR_TIMEOUT;
            break;
        }
        if (!VirtualLocked())
            block(held, forever ? -1 : static_cast<long long>(deadline - now));
        else if (!forever && AutoAdvanceLocked())
            AdvanceToLocked(deadline);
        else
            block(held, -1);
    }
    blocked--;
    if (limit != deadlines.end()) deadlines.erase(limit);
    return rc;
}

// The sockets of the last SELECT poll that found none ready end a MuxWait
// early, as a time-out, when one becomes ready, and a pipe's rise posts its
// semaphore at once: the waiting thread polls them all itself.  Waits (lock
// released) as block above would, on the notifications, those sockets and
// the pipes; sets ready when one of the sockets is.  False, without
// waiting, when the thread has no wake descriptor.
bool PollSocketsLocked(std::unique_lock<std::mutex>& held, long long ms, bool& ready);

// The pipes' watch: the semaphores of pipes whose levels rose since the
// last look (by anyone) go to posts, and what to poll for the next rise is
// added to fds.  A thread waiting in a MuxWait keeps it for every pipe; the
// watcher thread leaves out the pipes whose semaphores are in leave, those
// a MuxWait holds, whose waiters keep their watch.
// With trustQuietListeners a listener found quiet last time is polled as it
// is, without a poll of its own first.
void ScanPipes(std::vector<pollfd>& fds, std::vector<HEV>& posts,
               const std::vector<HEV>* leave = nullptr, bool trustQuietListeners = false);
// The listening pipes attached to a semaphore, to be polled for a
// connection beside the sockets; the poll's answer (of the entries polled
// for input that are listeners) goes back through TakeListenerLevels, for
// the next pipe query and, forScan, the next wait's scan.
void ListenerPollSet(std::vector<pollfd>& fds);
void TakeListenerLevels(const pollfd* fds, std::size_t count, bool forScan = true);
// No pipe attached to a semaphore is past listening.
bool OnlyListeningPipes();
// The semaphores some MuxWait holds.
void MuxMembersLocked(std::vector<HEV>& members);
// A post of the semaphore, as DosPostEventSem makes it.
APIRET PostLocked(HEV hev);

// The named pipes' side of DosOpen and DosClose: false when the name or
// handle is not a pipe's.
bool IsPipeName(const char* name);
APIRET PipeOpen(const char* name, HFILE* handle);
bool PipeClose(int fd, APIRET* rc);

} // namespace os2impl
