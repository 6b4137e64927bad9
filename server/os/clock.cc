// The server's clock: monotonic, so that setting the date moves no timer.
#include <time.h>

#include "os/os.h"

CARD32 GetTimeInMillis() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<CARD32>(static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                               static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL);
}
