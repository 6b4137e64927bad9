/*
 * Keeps sets of small integer names as bit arrays with a running count, together with the
 * workstations and renderers that use them. Changing or copying into a set passes the change on to
 * those users through Propagate. Lifetime depends on both the resource and its references:
 * FreeNameSet destroys an unused set at once and otherwise only marks it, leaving the last
 * UpdateNSRefs removal to destroy it.
 */
#include "pex/device/nameset.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/userends.h"

namespace pexdd {

namespace {

// Out-of-range names and duplicates are dropped silently, which keeps numNames equal to the number
// of bits set. Name 37 is bit 5 of word 1.
void AddName(ddNameSet* set, CARD32 name) {
    if (name >= PEX_NAME_SET_NAMES || NameInSet(set, name)) return;
    set->names[name / 32] |= CARD32{1} << (name % 32);
    set->numNames++;
}

void RemoveName(ddNameSet* set, CARD32 name) {
    // Removing an absent name must not touch the count, or it would drift from the bits.
    if (!NameInSet(set, name)) return;
    set->names[name / 32] &= ~(CARD32{1} << (name % 32));
    set->numNames--;
}

template <typename T> T ListEntry(const puList* list, CARD32 i) {
    return LoadAt<T>(static_cast<const CARD8*>(list->pList) + std::size_t{i} * sizeof(T));
}

// The users' ends: renderers mark the filter they use the set as, then the
// workstations deal with their dynamics (not the requester's concern).
void Propagate(const DeviceHandle* handle) {
    const ddNameSet* set = NameSetOf(handle);
    // The entries are stored pointers; a workstation for which miWksRenderer gives none is passed
    // over.
    for (CARD32 i = 0; i < set->workstations->numObj; i++)
        if (ddRenderer* r = miWksRenderer(ListEntry<void*>(set->workstations, i)))
            miRendererNameSetChanged(r, handle);
    for (CARD32 i = 0; i < set->renderers->numObj; i++)
        miRendererNameSetChanged(ListEntry<ddRenderer*>(set->renderers, i), handle);
    (void)miDealWithNSDynamics(handle);
}

// Frees the handle as well as the set, so the caller must not use either afterwards. A handle
// without a set is accepted.
void Destroy(DeviceHandle* handle) {
    if (ddNameSet* set = NameSetOf(handle)) {
        puDeleteList(set->workstations);
        puDeleteList(set->renderers);
        Xfree(set);
    }
    Xfree(handle);
}

bool Unused(const ddNameSet* set) {
    return !set->otherRefs && !set->workstations->numObj && !set->renderers->numObj;
}

} // namespace

int CreateNameSet(DeviceHandle* handle) {
    // Stays null until both lists exist, so a failed creation leaves no pointer to the freed set.
    handle->deviceData = nullptr;
    auto* set = static_cast<ddNameSet*>(Xcalloc(sizeof(ddNameSet)));
    if (!set) return BadAlloc;
    set->workstations = puCreateList(PU_WKS_REFS);
    set->renderers = puCreateList(PU_RENDERER_REFS);
    if (!set->workstations || !set->renderers) {
        puDeleteList(set->workstations);
        puDeleteList(set->renderers);
        Xfree(set);
        return BadAlloc;
    }
    handle->deviceData = set;
    return Success;
}

// Replaces the destination's names but leaves its own reference lists alone, then notifies the
// destination's users.
int CopyNameSet(const DeviceHandle* source, DeviceHandle* destination) {
    const ddNameSet* from = NameSetOf(source);
    ddNameSet* to = NameSetOf(destination);
    std::memcpy(to->names, from->names, sizeof to->names);
    to->numNames = from->numNames;
    Propagate(destination);
    return Success;
}

// Appends the names in ascending order at pHead, 4 bytes each, so 3 names take 12 bytes. The count
// remains 0 if the buffer cannot grow.
int InquireNameSet(const DeviceHandle* handle, CARD32* count, PexReplyBuffer* buffer) {
    const ddNameSet* set = NameSetOf(handle);
    *count = 0;
    const std::size_t bytes = std::size_t{set->numNames} * 4;
    const std::size_t used = static_cast<std::size_t>(buffer->pHead - buffer->pBuf);
    if (used + bytes > static_cast<std::size_t>(buffer->bufSize) &&
        puBuffRealloc(buffer, bytes) != Success)
        return BadAlloc;
    // Read only after the possible reallocation, which is handed the buffer and may move it.
    CARD8* out = buffer->pHead;
    for (CARD32 name = 0; name < PEX_NAME_SET_NAMES; name++)
        if (NameInSet(set, name)) {
            StoreAt<CARD32>(out, name);
            out += 4;
        }
    *count = set->numNames;
    buffer->dataSize = static_cast<INT32>(bytes);
    return Success;
}

int ChangeNameSet(DeviceHandle* handle, CARD16 action, CARD32 count, const CARD8* names) {
    // Checked before anything is touched, so a bad action leaves the set as it was.
    if (action != PEXNSAdd && action != PEXNSRemove && action != PEXNSReplace) return BadValue;
    ddNameSet* set = NameSetOf(handle);
    // Replace is a clear followed by adds: names 2, 2, 5 leave {2, 5} with a count of 2, and an
    // empty list leaves an empty set.
    if (action == PEXNSReplace) {
        std::memset(set->names, 0, sizeof set->names);
        set->numNames = 0;
    }
    for (CARD32 i = 0; i < count; i++) {
        const CARD32 name = LoadAt<CARD32>(names + std::size_t{i} * 4);
        if (action == PEXNSRemove)
            RemoveName(set, name);
        else
            AddName(set, name);
    }
    // Users are notified once, after the bits and the count are final, rather than for each name.
    Propagate(handle);
    return Success;
}

int UpdateNSRefs(DeviceHandle* handle, void* referrer, int refType, bool remove) {
    ddNameSet* set = NameSetOf(handle);
    // Workstations and renderers are listed because Propagate must reach them; pick and search
    // references are merely counted.
    puList* list = refType == PEXNSWksRef        ? set->workstations
                   : refType == PEXNSRendererRef ? set->renderers
                                                 : nullptr;
    if (list) {
        if (remove)
            puRemoveFromList(&referrer, list);
        else if (puAddToList(&referrer, 1, list) != Success)
            // Not recorded: the user must not keep the set.
            return BadAlloc;
    } else if (refType == PEXNSPickRef || refType == PEXNSSearchRef) {
        if (!remove)
            set->otherRefs++;
        else if (set->otherRefs)
            set->otherRefs--;
    } else {
        return BadValue;
    }
    // A set already freed by its resource goes away with its last reference, and the handle with
    // it, so a caller removing a reference must not use the handle again.
    if (set->freed && Unused(set)) Destroy(handle);
    return Success;
}

} // namespace pexdd

int FreeNameSet(pointer value, XID) {
    auto* handle = static_cast<pexdd::DeviceHandle*>(value);
    if (!handle) return Success;
    pexdd::ddNameSet* set = pexdd::NameSetOf(handle);
    handle->id = 1;
    if (!set || pexdd::Unused(set)) {
        pexdd::Destroy(handle);
        return Success;
    }
    // Still in use: the handle and set stay valid for the remaining users until UpdateNSRefs drops
    // the last of them.
    set->freed = 1;
    return Success;
}
