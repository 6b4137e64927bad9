// The stand-in clock (real or virtual), sleeping, system information and the
// fault table.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <sched.h>
#include <time.h>

#include "platform/os2/os2impl.h"

namespace os2impl {

// Keeps one millisecond clock, real or virtual, that DosSleep and the timed waits measure against,
// and answers system queries and injected faults. The clock's state is read, switched and moved
// under lock. A sleep on the virtual clock goes through WaitLocked, which enters itself in blocked
// and deadlines, and the waiter counts are taken from those two. Faults sit apart in atomics, so
// Fault can be called with or without the lock.
std::mutex lock;
std::condition_variable& wake = *new std::condition_variable;
int blocked = 0;
std::multimap<std::uint64_t, ULONG>& deadlines = *new std::multimap<std::uint64_t, ULONG>;

namespace {
bool virtualClock = false;
bool autoAdvance = false;
std::uint64_t virtualNow = 0;
// Static storage starts each slot at 0, which callers such as DosQuerySysInfo take as no fault.
std::atomic<APIRET> faults[static_cast<int>(Os2Fault::Count)];

std::uint64_t RealNow() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

std::uint64_t NowLocked() {
    return virtualClock ? virtualNow : RealNow();
}
bool VirtualLocked() {
    return virtualClock;
}
bool AutoAdvanceLocked() {
    return autoAdvance;
}
// Never moves time back: a when of 80 at time 100 leaves 100. Waiters are woken even then, and
// recheck their own deadlines.
void AdvanceToLocked(std::uint64_t when) {
    if (when > virtualNow) virtualNow = when;
    NotifyLocked();
}

APIRET Fault(Os2Fault which) {
    return faults[static_cast<int>(which)].load(std::memory_order_relaxed);
}

} // namespace os2impl

using namespace os2impl;

void os2InjectFault(Os2Fault which, APIRET rc) {
    if (which >= Os2Fault::Count) return;
    faults[static_cast<int>(which)].store(rc, std::memory_order_relaxed);
}

void os2UseVirtualClock(ULONG startMs, bool advanceByItself) {
    std::lock_guard<std::mutex> held(lock);
    virtualClock = true;
    autoAdvance = advanceByItself;
    // Set directly, so a restart may go back before the earlier virtual time, which
    // AdvanceToLocked would refuse.
    virtualNow = startMs;
    NotifyLocked();
}

void os2UseRealClock() {
    std::lock_guard<std::mutex> held(lock);
    virtualClock = false;
    autoAdvance = false;
    NotifyLocked();
}

bool os2ClockIsVirtual() {
    std::lock_guard<std::mutex> held(lock);
    return virtualClock;
}

void os2AdvanceClock(ULONG ms) {
    std::lock_guard<std::mutex> held(lock);
    if (virtualClock) AdvanceToLocked(virtualNow + ms);
}

int os2BlockedWaiters() {
    std::lock_guard<std::mutex> held(lock);
    return blocked;
}

int os2TimedWaiters(ULONG timeout) {
    std::lock_guard<std::mutex> held(lock);
    return static_cast<int>(std::count_if(deadlines.begin(), deadlines.end(),
                                          [&](const auto& d) { return d.second == timeout; }));
}

int os2DueWaiters() {
    std::lock_guard<std::mutex> held(lock);
    // upper_bound takes in a deadline equal to now, matching the now >= deadline test in
    // WaitLocked: at 150, deadlines of 100, 150 and 200 give 2.
    return static_cast<int>(std::distance(deadlines.begin(), deadlines.upper_bound(NowLocked())));
}

thread_local void (*os2SleepObserver)(ULONG msec) = nullptr;

APIRET DosSleep(ULONG msec) {
    if (os2SleepObserver) {
        os2SleepObserver(msec);
        return NO_ERROR;
    }
    // Handled before the clock is consulted, because WaitLocked returns at once for a zero
    // time-out and would not yield.
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    {
        std::unique_lock<std::mutex> held(lock);
        if (virtualClock) {
            // The condition never holds, so a finite sleep ends when virtual time reaches its
            // deadline; the resulting ERROR_TIMEOUT is the normal end and is dropped.
            WaitLocked(held, msec, [] { return false; });
            return NO_ERROR;
        }
    }
    // The lock is already released here, so a real sleep holds up no other thread. 1500 ms becomes
    // 1 s and 500000000 ns.
    struct timespec t {
        static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L
    };
    // A signal cuts nanosleep short and leaves the remaining time in t, so the loop sleeps only
    // the rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG length) {
    if (APIRET rc = Fault(Os2Fault::QuerySysInfo)) return rc;
    if (!buffer || first == 0 || last < first) return ERROR_INVALID_PARAMETER;
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    if (count * sizeof(ULONG) > length) return ERROR_BUFFER_OVERFLOW;
    for (ULONG index = first; index <= last; index++) {
        ULONG value;
        if (index == QSV_BOOT_DRIVE) {
            value = os2BootDrive;
        } else if (index == QSV_MS_COUNT) {
            std::lock_guard<std::mutex> held(lock);
            value = static_cast<ULONG>(NowLocked());
        } else {
            // Values for earlier indexes are already in buffer when this is returned.
            return ERROR_INVALID_PARAMETER;
        }
        std::memcpy(static_cast<char*>(buffer) + (index - first) * sizeof(ULONG), &value,
                    sizeof value);
        if (index == last) break; // last may be the largest ULONG
    }
    return NO_ERROR;
}
