/*
 * Millisecond sleeps, a paced byte copy, and heap allocation logged with the caller's file and
 * line.
 */
#include "hw/corvane/os2/os2util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/xalloc.h"
#include "os/os.h"
#include "platform/os2/os2.h"

// The division drops the remainder: 30000 sleeps 30 ms, 1999 sleeps 1.
void os2::usleep(unsigned long usec) {
    DosSleep(usec == 0 ? 1 : static_cast<ULONG>(usec / 1000));
}

void SlowBcopy(const unsigned char* src, unsigned char* dst, std::size_t count) {
    // Volatile accesses keep the copy byte by byte; the pause between bytes
    // gives slow device memory time to settle.
    const volatile unsigned char* from = src;
    volatile unsigned char* to = dst;
    for (std::size_t i = 0; i < count; i++) {
        unsigned char byte = from[i];
        // Without the empty asm the compiler could remove this loop, and the pause with it.
        for (int pause = 0; pause < 10; pause++)
            asm volatile("");
        to[i] = byte;
    }
}

// Heap memory despite the name: it outlives the caller's frame and needs debug_dealloca.
void* debug_alloca(const char* file, int line, unsigned long size) {
    void* block = Xalloc(size);
    ErrorF("Alloc: %s line %d; ptr = 0x%lx, length = %lu\n", file, line,
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)), size);
    return block;
}

void debug_dealloca(const char* file, int line, void* block) {
    // Logged before the free, while the pointer's value may still be read.
    ErrorF("Dealloc: %s line %d; ptr = 0x%lx\n", file, line,
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)));
    Xfree(block);
}
