/*
 * Sleeps on the host's clock, or hands the wait to the observer when one is set.
 */
#include "platform/os2/os2.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

void (*os2SleepObserver)(ULONG msec) = nullptr;

APIRET DosSleep(ULONG msec) {
    if (os2SleepObserver) {
        os2SleepObserver(msec);
        return NO_ERROR;
    }
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    struct timespec t {
        static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L
    };
    // A signal leaves the unslept rest in t.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}
