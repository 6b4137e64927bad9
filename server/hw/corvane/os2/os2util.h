// Small platform services: sleeping, slow device-memory copies and traced
// allocation.  Root-relative paths and keyword comparison are base services.
#pragma once

#include <cstddef>

namespace os2 {
// Microsecond sleep on a millisecond clock (kept apart from the C library's).
void usleep(unsigned long usec);
} // namespace os2

// Byte-at-a-time copy for device memory that cannot take bursts.
void SlowBcopy(const unsigned char* src, unsigned char* dst, std::size_t count);

void* debug_alloca(const char* file, int line, unsigned long size);
void debug_dealloca(const char* file, int line, void* block);
