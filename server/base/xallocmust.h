// Allocation that must not fail: where the owner cannot do without its
// storage, running out of memory ends the server.
#pragma once

#include "base/xalloc.h"

// Ends the server with "Out of memory".
[[noreturn]] void XallocOutOfMemory();

// Holds Must_have_memory set while it lives and then gives back the setting
// it found, so that an inner holder does not clear an outer one's flag.
class MustHaveMemory {
  public:
    MustHaveMemory() : saved_(Must_have_memory) { Must_have_memory = TRUE; }
    ~MustHaveMemory() { Must_have_memory = saved_; }
    MustHaveMemory(const MustHaveMemory&) = delete;
    MustHaveMemory& operator=(const MustHaveMemory&) = delete;

  private:
    Bool saved_;
};

// Resizes storage its owner cannot do without to n elements under
// Must_have_memory.  The result is checked as well: a size past the limit
// or a damaged old block gives null even then, and that ends the server
// too rather than leaving the owner with nothing.  n = 0 frees, as
// Xrealloc does.
template <typename T> inline T* XreallocArrayOrDie(T* old, unsigned long n) {
    T* grown;
    {
        MustHaveMemory must;
        grown = XreallocArray(old, n);
    }
    if (!grown && n != 0) XallocOutOfMemory();
    return grown;
}
