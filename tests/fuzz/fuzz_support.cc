// What the readers need of the rest of the server, for the fuzzer alone.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fontutil/font.h"
#include "os/os.h"

void ErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void FatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::abort();
}

Atom MakeAtom(const char*, unsigned length, Bool) {
    return length + 1;
}
