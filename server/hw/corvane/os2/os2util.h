// Small platform services: root-relative paths, sleeping, keyword comparison,
// slow device-memory copies and traced allocation.
#pragma once

#include <cstddef>

// Puts $X11ROOT in front of an absolute path without a drive letter.  The
// result may be a static buffer that the next call overwrites.
const char* __XOS2RedirRoot(const char* path);
const char* __XOS2RedirRoot1(const char* format, const char* a, const char* b, const char* c);

namespace os2 {
// Microsecond sleep on a millisecond clock (kept apart from the C library's).
void usleep(unsigned long usec);
} // namespace os2

// Configuration keyword comparison: case-blind, ignoring '_', ' ' and tabs.
int StrCaseCmp(const char* s1, const char* s2);

// Byte-at-a-time copy for device memory that cannot take bursts.
void SlowBcopy(const unsigned char* src, unsigned char* dst, std::size_t count);

void* debug_alloca(const char* file, int line, unsigned long size);
void debug_dealloca(const char* file, int line, void* block);
