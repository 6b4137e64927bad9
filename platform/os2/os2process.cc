// Threads, priorities, exit, the handle limit, and the recorded services
// (priorities, popups, beeps).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/os2/os2hooks.h"

namespace {
// Stacks of 8 KB or 16 KB, as the threads ask, hold neither the C library's
// formatting nor a sanitizer's frames.
constexpr std::size_t minStack = 256 * 1024;

// Starts at 2 because the main thread counts as thread 1. A number is drawn only after
// pthread_create succeeds, so the new thread may already be running by then.
std::atomic<int> nextTid{2};
std::atomic<int> started{0};
std::atomic<bool> popupsSuppressed{false};

// Carries two values through the single pointer pthread_create passes on. RunThread frees it once
// the thread exists; _beginthread frees it when creation fails.
struct Start {
    void (*start)(void*);
    void* arg;
};

void* RunThread(void* p) {
    // Copied and freed before the call, because the thread's function may leave through
    // pthread_exit in DosExit and never return here.
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.start(s.arg);
    return nullptr;
}

// The stand-in's threads may still record while the process exits: these
// are never destroyed.
std::mutex& recordLock = *new std::mutex;
Os2Records& records = *new Os2Records;
Os2BeepCall lastBeep{};
bool beeped = false;

std::atomic<ULONG> handleLimit{0};

bool OnMainThread() {
    // On Linux the main thread's id equals the process id.
    return gettid() == getpid();
}
} // namespace

// When set, it takes the place of ending the process, and os2Exit and DosExit then return to their
// callers.
void (*os2ExitHook)(int status) = nullptr;

int _beginthread(void (*start)(void*), void* /*stack*/, unsigned stackSize, void* arg) {
    if (!start) return -1;
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    std::size_t size = std::max<std::size_t>(stackSize, minStack);
    // Rounds up to whole pages: with 4096-byte pages, 300000 becomes 74 pages, or 303104.
    size = (size + page - 1) / page * page;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    // Nothing joins these threads, so each must release its own resources when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, size);
    auto* s = new Start{start, arg};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, RunThread, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return -1;
    }
    started++;
    return nextTid++;
}

APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id) {
    std::lock_guard<std::mutex> held(recordLock);
    // The call is only recorded; no thread's priority changes.
    records.priorities.push_back({scope, priorityClass, delta, id});
    return NO_ERROR;
}

APIRET DosSuppressPopUps(ULONG flag, ULONG drive) {
    std::lock_guard<std::mutex> held(recordLock);
    records.popups.push_back({flag, drive});
    popupsSuppressed = flag != 0;
    return NO_ERROR;
}

bool os2PopupsSuppressed() {
    return popupsSuppressed;
}

int os2ThreadsStarted() {
    return started;
}

APIRET DosBeep(ULONG frequency, ULONG duration) {
    std::lock_guard<std::mutex> held(recordLock);
    records.beeps.push_back({frequency, duration});
    lastBeep = {frequency, duration};
    beeped = true;
    return NO_ERROR;
}

// Tells whether there has been a beep at all; a null pointer just asks that. os2TakeRecords does
// not reset it, as the last beep is held apart from the records.
bool os2LastBeep(Os2BeepCall* beep) {
    std::lock_guard<std::mutex> held(recordLock);
    if (beeped && beep) *beep = lastBeep;
    return beeped;
}

Os2Records os2TakeRecords() {
    std::lock_guard<std::mutex> held(recordLock);
    Os2Records taken = std::move(records);
    // A moved-from object has unspecified contents, so recording restarts from a fresh one.
    records = Os2Records{};
    return taken;
}

void os2Exit(int status) {
    if (os2ExitHook) {
        os2ExitHook(status);
        return;
    }
    // From another thread the process ends at once, as it does there: the
    // main thread must not run on while the statics are destroyed.
    if (!OnMainThread()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    std::exit(status);
}

APIRET DosExit(ULONG action, ULONG result) {
    if (action != EXIT_THREAD && action != EXIT_PROCESS) return ERROR_INVALID_PARAMETER;
    // Thread 1 ending ends the process.
    if (action == EXIT_PROCESS || OnMainThread()) {
        if (os2ExitHook) {
            os2ExitHook(static_cast<int>(result));
            return NO_ERROR;
        }
        // _Exit skips exit handlers and static destructors and need not flush stdio, hence the
        // flush by hand. os2Exit on the main thread does run them, through std::exit.
        std::fflush(nullptr);
        std::_Exit(static_cast<int>(result));
    }
    pthread_exit(nullptr);
}

// Zero hands DosSetRelMaxFH back to the process's real descriptor limit.
void os2SetHandleLimit(ULONG limit) {
    handleLimit = limit;
}

APIRET DosSetRelMaxFH(LONG* increment, ULONG* current) {
    if (!increment || !current) return ERROR_INVALID_PARAMETER;
    if (ULONG test = handleLimit.load()) {
        std::int64_t wanted = std::int64_t{test} + *increment;
        // The sum is 64-bit so it cannot wrap: 20 with an increment of -50 gives -30, which
        // becomes 1. Staying above zero also keeps this limit in force.
        wanted = std::clamp<std::int64_t>(wanted, 1, 0xFFFF);
        handleLimit = static_cast<ULONG>(wanted);
        *current = static_cast<ULONG>(wanted);
        return NO_ERROR;
    }
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return ERROR_INVALID_PARAMETER;
    if (*increment != 0) {
        std::int64_t wanted = static_cast<std::int64_t>(lim.rlim_cur) + *increment;
        if (wanted < 1) wanted = 1;
        // The soft limit may not pass the hard one: 1024 plus 5000 under a hard limit of 4096 asks
        // for 4096.
        if (lim.rlim_max != RLIM_INFINITY && static_cast<rlim_t>(wanted) > lim.rlim_max)
            wanted = static_cast<std::int64_t>(lim.rlim_max);
        struct rlimit next = lim;
        next.rlim_cur = static_cast<rlim_t>(wanted);
        // If the system refuses, lim keeps the old values, so the caller still gets NO_ERROR and
        // learns the limit really in force.
        if (setrlimit(RLIMIT_NOFILE, &next) == 0) lim = next;
    }
    *current = lim.rlim_cur > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(lim.rlim_cur);
    return NO_ERROR;
}
