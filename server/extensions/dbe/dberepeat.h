// Finding, in one pass, the first entry of a list whose value comes again
// in a later entry: a swap request may carry half a million windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/misc.h"
#include "base/xptr.h"

// Sets *first to the index of the first entry whose ID appears again
// later, or to count when every ID is unique; idAt(i) gives entry i's ID.
// False when the table could not be had.
template <typename IdAt> bool FirstRepeatedID(std::size_t count, IdAt idAt, std::size_t* first) {
    *first = count;
    if (count < 2) return true;
    // An open-addressed set at most half full; 0 marks a free slot, so ID 0
    // is tracked apart.
    std::size_t capacity = 4;
    while (capacity < 2 * count) {
        if (capacity > SIZE_MAX / 4) return false;
        capacity *= 2;
    }
    XPtr<XID> table = XPtrCallocArray<XID>(capacity);
    if (!table) return false;
    const std::size_t mask = capacity - 1;
    bool sawZero = false;
    // From the end: an ID already seen is repeated later; the last one
    // found this way is the first in order.
    for (std::size_t i = count; i-- > 0;) {
        XID id = idAt(i);
        if (id == 0) {
            if (sawZero) *first = i;
            sawZero = true;
            continue;
        }
        std::size_t slot = (static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull >> 32) & mask;
        while (table[slot] != 0 && table[slot] != id)
            slot = (slot + 1) & mask;
        if (table[slot] == id)
            *first = i;
        else
            table[slot] = id;
    }
    return true;
}
