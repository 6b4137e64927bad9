// The server's allocator: guarded blocks, small sizes recycled per class.
#pragma once

#include "base/misc.h"

// Sizes are byte counts; a size of 2^31 or more counts as negative.
pointer Xalloc(unsigned long size);
pointer Xcalloc(unsigned long size);
pointer Xrealloc(pointer ptr, unsigned long size);
void Xfree(pointer ptr);
pointer XNFalloc(unsigned long size);
pointer XNFrealloc(pointer ptr, unsigned long size);
void OsInitAllocator();

// While set, running out of memory ends the server instead of returning null.
extern Bool Must_have_memory;

// Tests set this to make fresh memory (a new chunk or a large block) fail.
extern bool (*XallocFailureHook)(unsigned long size);

// Typed helpers for records: Xalloc of n elements, with the multiplication
// checked (overflow gives null, as running out of memory does).
template <typename T> inline T* XallocArray(unsigned long n) {
    if (n != 0 && n > (0x7fffffffUL / sizeof(T))) return nullptr;
    return static_cast<T*>(Xalloc(n * sizeof(T)));
}
template <typename T> inline T* XcallocArray(unsigned long n) {
    if (n != 0 && n > (0x7fffffffUL / sizeof(T))) return nullptr;
    return static_cast<T*>(Xcalloc(n * sizeof(T)));
}
template <typename T> inline T* XreallocArray(T* old, unsigned long n) {
    if (n != 0 && n > (0x7fffffffUL / sizeof(T))) return nullptr;
    return static_cast<T*>(Xrealloc(old, n * sizeof(T)));
}
