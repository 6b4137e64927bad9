// Building, testing and walking the record extension's integer sets.
#include "extensions/record/recordset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/xalloc.h"

namespace {

struct BitVectorSet {
    RecordSetRec base;
    int maxMember;
    // CARD32 bits follow.
};

struct IntervalListSet {
    RecordSetRec base;
    int nIntervals;
    // RecordSetInterval intervals follow.
};

// Both headers are the operations pointer and one word, padded alike, so the
// choice between them depends on the members only.
static_assert(sizeof(BitVectorSet) == sizeof(IntervalListSet));

CARD32* BitsOf(BitVectorSet* set) {
    return reinterpret_cast<CARD32*>(set + 1);
}
RecordSetInterval* IntervalsOf(IntervalListSet* set) {
    return reinterpret_cast<RecordSetInterval*>(set + 1);
}

int MaxMemberInInterval(const RecordSetInterval* intervals, int count) {
    int max = -1;
    for (int i = 0; i < count; i++)
        max = std::max(max, static_cast<int>(intervals[i].last));
    return max;
}

std::size_t BitVectorSize(int maxMember) {
    return sizeof(BitVectorSet) + 4 * static_cast<std::size_t>((maxMember + 32) / 32);
}
std::size_t IntervalListSize(int count) {
    return sizeof(IntervalListSet) + sizeof(RecordSetInterval) * static_cast<std::size_t>(count);
}

void FreeSet(RecordSetPtr set) {
    Xfree(set);
}
void NoopDestroySet(RecordSetPtr) {}

bool BitVectorIsMember(RecordSetPtr set, int value) {
    auto* bv = reinterpret_cast<BitVectorSet*>(set);
    if (value < 0 || value > bv->maxMember) return false;
    return (BitsOf(bv)[value / 32] >> (value % 32)) & 1;
}

// The first value at or above from whose bit equals want, or -1 past the largest member.
int BitVectorFind(BitVectorSet* bv, int from, bool want) {
    const CARD32* bits = BitsOf(bv);
    for (int v = from; v <= bv->maxMember;) {
        CARD32 word = bits[v / 32];
        if (!want) word = ~word;
        word >>= v % 32;
        if (!word) {
            v = (v / 32 + 1) * 32;
            continue;
        }
        int found = v + __builtin_ctz(word);
        return found <= bv->maxMember ? found : -1;
    }
    return -1;
}

RecordSetIteratePtr BitVectorIterate(RecordSetPtr set, RecordSetIteratePtr cookie,
                                     RecordSetInterval* interval) {
    auto* bv = reinterpret_cast<BitVectorSet*>(set);
    int from = static_cast<int>(reinterpret_cast<std::uintptr_t>(cookie));
    int first = BitVectorFind(bv, from, true);
    if (first < 0) return nullptr;
    int past = BitVectorFind(bv, first + 1, false);
    int last = past < 0 ? bv->maxMember : past - 1;
    interval->first = static_cast<CARD16>(first);
    interval->last = static_cast<CARD16>(last);
    return reinterpret_cast<RecordSetIteratePtr>(static_cast<std::uintptr_t>(last) + 1);
}

bool IntervalListIsMember(RecordSetPtr set, int value) {
    auto* il = reinterpret_cast<IntervalListSet*>(set);
    const RecordSetInterval* intervals = IntervalsOf(il);
    int low = 0, high = il->nIntervals - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        if (value < intervals[middle].first)
            high = middle - 1;
        else if (value > intervals[middle].last)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

RecordSetIteratePtr IntervalListIterate(RecordSetPtr set, RecordSetIteratePtr cookie,
                                        RecordSetInterval* interval) {
    auto* il = reinterpret_cast<IntervalListSet*>(set);
    auto next = reinterpret_cast<std::uintptr_t>(cookie);
    if (next >= static_cast<std::uintptr_t>(il->nIntervals)) return nullptr;
    *interval = IntervalsOf(il)[next];
    return reinterpret_cast<RecordSetIteratePtr>(next + 1);
}

constexpr RecordSetOperations BitVectorSetOperations{FreeSet, BitVectorIsMember, BitVectorIterate};
constexpr RecordSetOperations BitVectorNoFreeOperations{NoopDestroySet, BitVectorIsMember,
                                                        BitVectorIterate};
constexpr RecordSetOperations IntervalListSetOperations{FreeSet, IntervalListIsMember,
                                                        IntervalListIterate};
constexpr RecordSetOperations IntervalListNoFreeOperations{NoopDestroySet, IntervalListIsMember,
                                                           IntervalListIterate};

bool ChooseBitVector(int count, int maxMember) {
    return (count > 1 && maxMember <= 255) || BitVectorSize(maxMember) < IntervalListSize(count);
}

RecordSetPtr BitVectorCreateSet(const RecordSetInterval* intervals, int count, void* memory,
                                std::size_t size, bool ownMemory) {
    std::memset(memory, 0, size);
    auto* bv = static_cast<BitVectorSet*>(memory);
    bv->base.ops = ownMemory ? &BitVectorSetOperations : &BitVectorNoFreeOperations;
    bv->maxMember = MaxMemberInInterval(intervals, count);
    CARD32* bits = BitsOf(bv);
    for (int i = 0; i < count; i++)
        for (int v = intervals[i].first; v <= intervals[i].last; v++)
            bits[v / 32] |= CARD32{1} << (v % 32);
    return &bv->base;
}

RecordSetPtr IntervalListCreateSet(const RecordSetInterval* intervals, int count, void* memory,
                                   bool ownMemory) {
    auto* il = static_cast<IntervalListSet*>(memory);
    il->base.ops = ownMemory ? &IntervalListSetOperations : &IntervalListNoFreeOperations;
    RecordSetInterval* out = IntervalsOf(il);
    std::copy(intervals, intervals + count, out);
    // Stable: intervals of one first member keep their order.
    std::stable_sort(out, out + count, [](const RecordSetInterval& a, const RecordSetInterval& b) {
        return a.first < b.first;
    });
    int n = 0;
    for (int i = 0; i < count; i++) {
        if (n && static_cast<int>(out[n - 1].last) + 1 >= out[i].first)
            out[n - 1].last = std::max(out[n - 1].last, out[i].last);
        else
            out[n++] = out[i];
    }
    il->nIntervals = n;
    return &il->base;
}

} // namespace

std::size_t RecordSetMemoryRequirements(const RecordSetInterval* intervals, int count,
                                        int* alignment) {
    *alignment = alignof(RecordSetRec);
    int maxMember = MaxMemberInInterval(intervals, count);
    return ChooseBitVector(count, maxMember) ? BitVectorSize(maxMember) : IntervalListSize(count);
}

RecordSetPtr RecordCreateSet(const RecordSetInterval* intervals, int count, void* memory,
                             std::size_t memorySize) {
    int alignment;
    std::size_t size = RecordSetMemoryRequirements(intervals, count, &alignment);
    bool own = !memory;
    if (memory) {
        if (reinterpret_cast<std::uintptr_t>(memory) % alignment || memorySize < size)
            return nullptr;
    } else {
        memory = Xalloc(size);
        if (!memory) return nullptr;
    }
    int maxMember = MaxMemberInInterval(intervals, count);
    if (ChooseBitVector(count, maxMember))
        return BitVectorCreateSet(intervals, count, memory, size, own);
    return IntervalListCreateSet(intervals, count, memory, own);
}
