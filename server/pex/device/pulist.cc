/*
 * Keeps arrays of fixed-size records, with element size and growth step looked up by kind, and
 * manages the reply buffer's block. Insertions and copies reserve room through Grow before they
 * write, so when that fails the target keeps its contents. Lookup, removal and merging share
 * Equal, which decides what counts as the same element. Elements are copied as bytes, so whatever
 * they point to stays the caller's to keep alive.
 */
#include "pex/device/pulist.h"

#include <cstring>
#include <initializer_list>
#include <limits>

#include "base/xalloc.h"
#include "pex/device/ddtypes.h"

PexReplyBuffer* pPEXBuffer = nullptr;

namespace {

using namespace pexdd;

// Indexed by puListKind, so this table and the next must keep that enum's order.
constexpr std::size_t objStructSizes[PU_LIST_KINDS] = {
    sizeof(ddElementRef), sizeof(ddHalfSpace), sizeof(ddPickPath), sizeof(void*),
    sizeof(void*),        sizeof(CARD32),      sizeof(void*),      sizeof(ddDeviceRect),
    sizeof(CARD32),       sizeof(CARD16),      sizeof(puList*),
};
// In elements, not bytes: the starting capacity of a created list and the step Grow adds.
constexpr CARD32 objArraySizes[PU_LIST_KINDS] = {50, 10, 50, 5, 30, 10, 20, 30, 10, 10, 50};

// The largest block the allocator is asked for.
constexpr std::uint64_t MaxBlock = std::numeric_limits<INT32>::max();

CARD8* ObjectAt(const puList* list, CARD32 i) {
    return static_cast<CARD8*>(list->pList) + std::size_t{i} * objStructSizes[list->type];
}

// The first three kinds are compared field by field, so padding bytes cannot make equal records
// differ. Copying into locals lets a and b have any alignment.
bool Equal(CARD32 kind, const void* a, const void* b) {
    switch (kind) {
    case PU_ELEMENT_REFS: {
        ddElementRef x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x.structure == y.structure && x.offset == y.offset;
    }
    case PU_HALF_SPACES: {
        ddHalfSpace x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        // By float comparison 0.0 matches -0.0, and a half-space with a NaN here matches nothing,
        // not even itself, so a merge keeps each copy of it.
        return x.point.x == y.point.x && x.point.y == y.point.y && x.point.z == y.point.z &&
               x.vector.x == y.vector.x && x.vector.y == y.vector.y && x.vector.z == y.vector.z;
    }
    case PU_PICK_PATH: {
        ddPickPath x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x.structure == y.structure && x.offset == y.offset && x.pickid == y.pickid;
    }
    default:
        return std::memcmp(a, b, objStructSizes[kind]) == 0;
    }
}

// Room for needed elements; Success, or BadAlloc with the list unchanged.
int Grow(puList* list, std::uint64_t needed) {
    if (needed <= list->maxObj) return Success;
    // Objects behind the header belong to the block around it.
    if (list->fixed) return BadAlloc;
    // An element-reference list full at 50 that needs 51 goes to 100; one that needs 180 goes
    // straight to 180, since one step would fall short.
    std::uint64_t capacity = std::uint64_t{list->maxObj} + objArraySizes[list->type];
    if (capacity < needed) capacity = needed;
    const std::uint64_t bytes = capacity * objStructSizes[list->type];
    if (capacity > std::numeric_limits<CARD32>::max() || bytes > MaxBlock) return BadAlloc;
    void* grown = Xrealloc(list->pList, static_cast<unsigned long>(bytes));
    if (!grown) return BadAlloc;
    list->pList = grown;
    list->maxObj = static_cast<CARD32>(capacity);
    return Success;
}

} // namespace

std::size_t puElementSize(CARD32 kind) {
    return kind < PU_LIST_KINDS ? objStructSizes[kind] : 0;
}

CARD32 puGrowthStep(CARD32 kind) {
    return kind < PU_LIST_KINDS ? objArraySizes[kind] : 0;
}

puList* puCreateList(CARD32 kind) {
    if (kind >= PU_LIST_KINDS) return nullptr;
    auto* list = static_cast<puList*>(Xalloc(sizeof(puList)));
    if (!list) return nullptr;
    list->pList = Xalloc(static_cast<unsigned long>(objArraySizes[kind] * objStructSizes[kind]));
    if (!list->pList) {
        Xfree(list);
        return nullptr;
    }
    list->type = kind;
    list->numObj = 0;
    list->maxObj = objArraySizes[kind];
    list->fixed = false;
    return list;
}

void puDeleteList(puList* list) {
    if (!list) return;
    if (!list->fixed) Xfree(list->pList);
    Xfree(list);
}

void puInitList(puList* list, CARD32 kind, CARD32 capacity) {
    list->type = kind;
    list->numObj = 0;
    list->maxObj = capacity;
    // The objects start right behind the header, the layout puCountList gives the size of; the
    // caller's block must have room for them.
    list->pList = capacity ? static_cast<void*>(list + 1) : nullptr;
    list->fixed = true;
}

std::size_t puCountList(CARD32 kind, std::uint64_t count) {
    if (kind >= PU_LIST_KINDS) return 0;
    const std::uint64_t bytes = sizeof(puList) + count * objStructSizes[kind];
    // The test of count catches one so large that the product wrapped round to a small number of
    // bytes.
    if (count > MaxBlock || bytes > MaxBlock) return 0;
    return static_cast<std::size_t>(bytes);
}

int puInList(const void* element, const puList* list) {
    if (!list || !list->numObj || list->type >= PU_LIST_KINDS) return 0;
    for (CARD32 i = 0; i < list->numObj; i++)
        if (Equal(list->type, ObjectAt(list, i), element)) return 1;
    return 0;
}

int puAddToList(const void* elements, CARD32 count, puList* list) {
    if (!list || list->type >= PU_LIST_KINDS) return -1;
    if (!count) return Success;
    const std::uint64_t needed = std::uint64_t{list->numObj} + count;
    if (int err = Grow(list, needed)) return err;
    std::memmove(ObjectAt(list, list->numObj), elements,
                 std::size_t{count} * objStructSizes[list->type]);
    list->numObj += count;
    return Success;
}

// Drops the first match and closes the gap, so the order is kept and later duplicates stay. An
// element that is not there still gives Success.
int puRemoveFromList(const void* element, puList* list) {
    if (!list || list->type >= PU_LIST_KINDS) return -1;
    for (CARD32 i = 0; i < list->numObj; i++) {
        if (!Equal(list->type, ObjectAt(list, i), element)) continue;
        const std::size_t size = objStructSizes[list->type];
        std::memmove(ObjectAt(list, i), ObjectAt(list, i + 1), (list->numObj - i - 1) * size);
        list->numObj--;
        break;
    }
    return Success;
}

int puCopyList(const puList* src, puList* dst) {
    if (!src || !dst || src->type != dst->type || src->type >= PU_LIST_KINDS) return -1;
    if (src == dst) return Success;
    // Room is made before numObj is cleared, so a failure leaves dst as it was.
    if (int err = Grow(dst, src->numObj)) return err;
    dst->numObj = 0;
    return puAddToList(src->pList, src->numObj, dst);
}

// Appends what the result does not have yet, first's elements before second's, so duplicates
// within one source go too: {A, A, B} and {B, C} give {A, B, C}.
int puMergeLists(const puList* first, const puList* second, puList* dst) {
    if (!first || !second || !dst) return -1;
    if (first->type != second->type || first->type != dst->type || dst->type >= PU_LIST_KINDS)
        return -1;
    puList* result = dst;
    puList* temp = nullptr;
    // Clearing a list that is also a source would lose its elements, so the result is built in a
    // temporary list and copied back at the end.
    if ((dst == first || dst == second) && dst->numObj) {
        temp = puCreateList(first->type);
        if (!temp) return BadAlloc;
        result = temp;
    } else {
        dst->numObj = 0;
    }
    int err = Success;
    for (const puList* from : {first, second})
        for (CARD32 i = 0; i < from->numObj && err == Success; i++) {
            const CARD8* e = ObjectAt(from, i);
            if (!puInList(e, result)) err = puAddToList(e, 1, result);
        }
    if (temp) {
        if (err == Success) err = puCopyList(temp, dst);
        puDeleteList(temp);
    }
    return err == Success ? Success : BadAlloc;
}

PexReplyBuffer* diInitPEXBuffer() {
    auto* buffer = static_cast<PexReplyBuffer*>(Xalloc(sizeof(PexReplyBuffer)));
    if (!buffer) return nullptr;
    buffer->pBuf = static_cast<CARD8*>(Xcalloc(1024));
    if (!buffer->pBuf) {
        Xfree(buffer);
        return nullptr;
    }
    buffer->bufSize = 1024;
    buffer->dataSize = 0;
    buffer->pHead = buffer->pBuf;
    return buffer;
}

void diFreePEXBuffer(PexReplyBuffer* buffer) {
    if (!buffer) return;
    Xfree(buffer->pBuf);
    Xfree(buffer);
}

// size counts from pHead, and the bytes in front of it are kept: with pHead 32 bytes in, a size of
// 80 makes a block of 112. The block may move or shrink, so pointers into it must be taken again
// afterwards.
int puBuffRealloc(PexReplyBuffer* buffer, std::uint64_t size) {
    const std::uint64_t offset = static_cast<std::uint64_t>(buffer->pHead - buffer->pBuf);
    const std::uint64_t total = size + offset;
    // size is tested by itself as well because a huge one could wrap the sum.
    if (size > MaxBlock || total > MaxBlock) {
        buffer->dataSize = 0;
        return BadAlloc;
    }
    auto* grown = static_cast<CARD8*>(Xrealloc(buffer->pBuf, static_cast<unsigned long>(total)));
    if (!grown) {
        buffer->dataSize = 0;
        return BadAlloc;
    }
    buffer->pBuf = grown;
    buffer->bufSize = static_cast<INT32>(total);
    buffer->pHead = grown + offset;
    return Success;
}
