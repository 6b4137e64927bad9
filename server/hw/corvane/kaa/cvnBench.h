// The start-up benchmark: each primitive the driver offers timed on fixed
// workloads drawn straight into video memory, one line per test.
#pragma once

#include "base/misc.h"

struct BenchTime {
    INT32 sec, usec;
};
// The clock the benchmark reads; a monotonic one unless a test puts its own.
extern BenchTime (*cvnBenchClock)();
extern BenchTime startclock, timetaken;

void cvnBench();
void DoBench(const char* label, unsigned pixels, void (*routine)());
void start_timer();
void stop_timer();
void fastmemset(void* address, CARD32 value, int bytes);
