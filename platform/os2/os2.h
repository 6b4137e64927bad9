// Stand-in for the OS/2 Control Program services the server calls, on POSIX.
// Return codes are OS/2's numbers.
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using APIRET = ULONG;

constexpr APIRET NO_ERROR = 0;

// Sleeps msec milliseconds; 0 gives the rest of the time slice away.
APIRET DosSleep(ULONG msec);

// Test hooks: when set, DosSleep reports the request here instead of sleeping.
extern void (*os2SleepObserver)(ULONG msec);
