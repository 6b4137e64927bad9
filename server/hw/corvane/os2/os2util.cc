#include "hw/corvane/os2/os2util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os.h"
#include "os/xalloc.h"
#include "platform/os2/os2.h"

namespace {
constexpr std::size_t RedirMax = 300;
}

const char* __XOS2RedirRoot(const char* path) {
    static char redirected[RedirMax];
    if (!path || (path[0] != '/' && path[0] != '\\')) return path;
    const char* root = std::getenv("X11ROOT");
    if (!root) return path;
    std::size_t rootLength = std::strlen(root);
    std::size_t pathLength = std::strlen(path);
    if (rootLength + pathLength + 2 > RedirMax) return path;
    std::memcpy(redirected, root, rootLength);
    std::memcpy(redirected + rootLength, path, pathLength + 1);
    return redirected;
}

const char* __XOS2RedirRoot1(const char* format, const char* a, const char* b, const char* c) {
    // Outlives the call: an unchanged path is returned as this buffer.
    static char formatted[RedirMax];
    std::snprintf(formatted, sizeof formatted, format, a, b, c);
    return __XOS2RedirRoot(formatted);
}

void os2::usleep(unsigned long usec) { DosSleep(usec == 0 ? 1 : static_cast<ULONG>(usec / 1000)); }

int StrCaseCmp(const char* s1, const char* s2) {
    bool empty1 = !s1 || !*s1;
    bool empty2 = !s2 || !*s2;
    if (empty1 && empty2) return 0;
    if (empty1 || empty2) return 1;
    auto skip = [](const char*& s) {
        while (*s == '_' || *s == ' ' || *s == '\t') s++;
    };
    auto fold = [](char ch) -> signed char {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return static_cast<signed char>(ch);
    };
    for (;;) {
        skip(s1);
        skip(s2);
        signed char c1 = fold(*s1);
        signed char c2 = fold(*s2);
        if (c1 != c2) return c1 - c2;
        if (c1 == 0) return 0;
        s1++;
        s2++;
    }
}

void SlowBcopy(const unsigned char* src, unsigned char* dst, std::size_t count) {
    // Volatile accesses keep the copy byte by byte; the pause between bytes
    // gives slow device memory time to settle.
    const volatile unsigned char* from = src;
    volatile unsigned char* to = dst;
    for (std::size_t i = 0; i < count; i++) {
        unsigned char byte = from[i];
        for (int pause = 0; pause < 10; pause++) asm volatile("");
        to[i] = byte;
    }
}

void* debug_alloca(const char* file, int line, unsigned long size) {
    void* block = Xalloc(size);
    ErrorF("Alloc: %s line %d; ptr = 0x%lx, length = %lu\n", file, line,
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)), size);
    return block;
}

void debug_dealloca(const char* file, int line, void* block) {
    ErrorF("Dealloc: %s line %d; ptr = 0x%lx\n", file, line,
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)));
    Xfree(block);
}
