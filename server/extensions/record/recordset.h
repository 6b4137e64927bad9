// Immutable sets of small integers built from intervals: a bit vector or a
// sorted interval list, whichever is smaller, biased to the bit vector.
#pragma once

#include <cstddef>

#include "base/misc.h"

struct RecordSetInterval {
    CARD16 first;
    CARD16 last;
};

struct RecordSetRec;
using RecordSetPtr = RecordSetRec*;
// Position of an iteration; null at the start and at the end.
using RecordSetIteratePtr = void*;

struct RecordSetOperations {
    void (*DestroySet)(RecordSetPtr set);
    bool (*IsMemberOfSet)(RecordSetPtr set, int value);
    RecordSetIteratePtr (*IterateSet)(RecordSetPtr set, RecordSetIteratePtr cookie,
                                      RecordSetInterval* interval);
};

struct RecordSetRec {
    const RecordSetOperations* ops;
};

// Size in bytes of the set RecordCreateSet would build; its alignment in
// *alignment.
std::size_t RecordSetMemoryRequirements(const RecordSetInterval* intervals, int count,
                                        int* alignment);
// With memory: builds there, or null when it is misaligned or too small.
// Without: allocates, null when that fails.
RecordSetPtr RecordCreateSet(const RecordSetInterval* intervals, int count, void* memory,
                             std::size_t memorySize);

inline void RecordDestroySet(RecordSetPtr set) {
    set->ops->DestroySet(set);
}
inline bool RecordIsMemberOfSet(RecordSetPtr set, int value) {
    return set->ops->IsMemberOfSet(set, value);
}
inline RecordSetIteratePtr RecordIterateSet(RecordSetPtr set, RecordSetIteratePtr cookie,
                                            RecordSetInterval* interval) {
    return set->ops->IterateSet(set, cookie, interval);
}
