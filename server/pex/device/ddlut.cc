// The lookup-table framework: creation and deferred freeing, the slot
// rules every kind shares, and the generic inquiries and edits.
#include <cstddef>
#include <cstring>

#include "base/xalloc.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/lutkind.h"
#include "pex/device/phigswks.h"
#include "pex/device/userends.h"

namespace pexdd {

namespace {

// Counts events that may change what a table answers. It covers all tables together and starts at
// 1, so a saved value of 0 matches no state.
std::uint64_t epoch = 1;

// Runs every kind's init_pde once. The guard flag is tested by the callers, not here, so a new
// caller must test predef_initialized first.
void InitializePDEs() {
    epoch++;
    for (CARD16 type = 1; type <= PEX_LUT_TYPES; type++)
        LutKindOf(type)->init_pde();
    predef_initialized = true;
}

// At most one slot carries an index: a slot taking a new index gives up
// its own.  Most indices stay in the slot they started in.
ddLUTSlotHead* FindSlot(const ddLUT* lut, CARD16 index) {
    // The direct hit covers slots still at their starting index. The scan is for the rest: if
    // index 300 was stored in slot 3, then 300 is found by scanning, and index 3 is no longer
    // found at all until it is given another slot. The slot returned may be free.
    if (index < lut->maxEntries && SlotAt(lut, index)->index == index) return SlotAt(lut, index);
    for (std::size_t i = 0; i < lut->maxEntries; i++)
        if (SlotAt(lut, i)->index == index) return SlotAt(lut, i);
    return nullptr;
}

// A free slot keeps an index too, so finding the index is not enough to call the entry defined.
ddLUTSlotHead* FindDefined(const ddLUT* lut, CARD16 index) {
    ddLUTSlotHead* slot = FindSlot(lut, index);
    return slot && slot->status != LutFree ? slot : nullptr;
}

ddLUTSlotHead* FirstFree(const ddLUT* lut) {
    for (std::size_t i = 0; i < lut->maxEntries; i++)
        if (SlotAt(lut, i)->status == LutFree) return SlotAt(lut, i);
    return nullptr;
}

// Lets the kind give up what the slot's contents hold. The status is not changed, so a caller that
// keeps the table must free or refill the slot afterwards, or its contents would be released
// twice.
void ReleaseSlot(const ddLUT* lut, ddLUTSlotHead* slot) {
    if (slot->status != LutFree && lut->kind->release) lut->kind->release(slot);
}

// Also takes a half-built table: when the slot allocation in GenericCreate fails, maxEntries is
// already set while entries is still null. Slots are released before their memory goes, because
// release reads them.
void DestroyTable(ddLUT* lut) {
    if (!lut) return;
    epoch++;
    if (lut->entries)
        for (std::size_t i = 0; i < lut->maxEntries; i++)
            ReleaseSlot(lut, SlotAt(lut, i));
    puDeleteList(lut->wksRefs);
    puDeleteList(lut->rendererRefs);
    Xfree(lut->entries);
    Xfree(lut);
}

// Frees the handle as well, so no caller may touch it afterwards. A handle that isn't on the heap
// needs DestroyTable instead.
void Destroy(ddLUTResource* handle) {
    DestroyTable(handle->lut);
    Xfree(handle);
}

// The sum is formed in 32 bits so that it cannot wrap. Start 65534 with count 1 passes; start
// 65535 with count 1 gives 65536 and is refused, which makes 65534 the highest index a range can
// reach.
bool IndexRangeOk(const ddLUT* lut, CARD16 start, CARD16 count) {
    if (start == 0 && lut->index0Forbidden) return false;
    return static_cast<std::uint32_t>(start) + count <= 65535;
}

// Scratch slots that carry a kind's static default, one per kind.
struct alignas(alignof(std::max_align_t)) ScratchSlot {
    // The storage is sized by the view slot, and the assertion below compares other slot types
    // with it. A slot type that outgrows it would overrun into the next kind's scratch.
    CARD8 bytes[sizeof(ddViewSlot)];
};
static_assert(sizeof(ddTextFontSlot) <= sizeof(ScratchSlot) &&
              sizeof(ddPatternSlot) <= sizeof(ScratchSlot) &&
              sizeof(ddInteriorBundleSlot) <= sizeof(ScratchSlot));
ScratchSlot scratch[PEX_LUT_TYPES];

// The result is shared static storage, rewritten on the next call for the same kind. Callers must
// use it or copy it before then, and changes made through it do not last.
ddLUTSlotHead* Scratch(const LutKind* kind) {
    auto* slot = reinterpret_cast<ddLUTSlotHead*>(scratch[kind->type - 1].bytes);
    std::memset(slot, 0, kind->slotSize);
    kind->fill_default(slot);
    return slot;
}

// The slot an inquiry of index answers from; status 1 when index itself
// is defined.
const ddLUTSlotHead* AnswerSlot(const ddLUT* lut, CARD16 index, CARD16* status) {
    if (const ddLUTSlotHead* slot = FindDefined(lut, index)) {
        *status = 1;
        return slot;
    }
    *status = 0;
    // The second choice is the table's own entry at its default index; only if that is undefined
    // too does the kind's static default answer. The status stays 0 in both cases, so the caller
    // can tell a substitute from the real entry.
    if (const ddLUTSlotHead* slot = FindDefined(lut, static_cast<CARD16>(lut->defaultIndex)))
        return slot;
    return Scratch(lut->kind);
}

int Room(PexReplyBuffer* buffer, std::uint64_t bytes) {
    // Data already behind pHead counts here, because the inquiries in this file append. With 36
    // bytes present and 36 more wanted, 72 must fit behind pHead.
    const std::uint64_t want = static_cast<std::uint64_t>(buffer->dataSize) + bytes;
    const std::uint64_t have = static_cast<std::uint64_t>(
        buffer->bufSize - static_cast<INT32>(buffer->pHead - buffer->pBuf));
    if (want <= have) return Success;
    // dataSize is put back after the reallocation, since the next append position is computed from
    // it.
    const INT32 kept = buffer->dataSize;
    if (puBuffRealloc(buffer, want) != Success) return BadAlloc;
    buffer->dataSize = kept;
    return Success;
}

} // namespace

// Bytes per entry by table type, used to reserve reply space for a whole range in advance; slot 0
// is unused. GenericInqEntry still makes room for each entry's actual size.
const CARD16 entry_size[PEX_LUT_TYPES + 1] = {0, 36, 24, 28, 132, 24, 8, 68, 16, 156, 60, 36, 40};
const CARD8 ColourSpecSizes[7] = {4, 12, 12, 12, 12, 4, 8};

// Expects handle->lut to be in place with its kind set. On failure it leaves the partly built
// table for CreateLUT to destroy.
int GenericCreate(ddLUTResource* handle) {
    ddLUT* lut = handle->lut;
    const LutKind* kind = lut->kind;
    lut->index0Forbidden = kind->index0Forbidden;
    lut->defaultIndex = static_cast<INT16>(kind->defaultIndex);
    lut->numDefined = 0;
    // When limitsGiven is set, the size and predefined range already in the table are kept instead
    // of the kind's.
    if (!lut->limitsGiven) {
        lut->maxEntries = kind->slots;
        lut->numPredefined = kind->numPredefined;
        lut->predefMin = kind->predefMin;
        lut->predefMax = kind->predefMax;
    }
    if (lut->maxEntries) {
        lut->entries = static_cast<CARD8*>(Xcalloc(lut->maxEntries * kind->slotSize));
        if (!lut->entries) return BadAlloc;
    }
    // Every slot starts with its own position as its index, free ones included. FindSlot's direct
    // hit depends on this.
    for (std::size_t i = 0; i < lut->maxEntries; i++)
        SlotAt(lut, i)->index = static_cast<CARD16>(i);
    if (lut->numPredefined)
        for (CARD16 i = lut->predefMin; i <= lut->predefMax && i < lut->maxEntries; i++) {
            ddLUTSlotHead* slot = SlotAt(lut, i);
            // Predefined entries are numbered from 0 whatever index they start at: with predefMin
            // 1, index 1 receives entry 0.
            kind->fill_predefined(slot, static_cast<CARD16>(i - lut->predefMin));
            if (kind->hold) kind->hold(slot);
            slot->status = LutPredefined;
            slot->index = i;
            lut->numDefined++;
        }
    return Success;
}

// Replaces the whole destination, slot by slot at the same positions, which is why both tables
// must have the same number of slots.
int GenericCopy(ddLUTResource* src, ddLUTResource* dst) {
    ddLUT* from = src->lut;
    ddLUT* to = dst->lut;
    const LutKind* kind = to->kind;
    if (from->maxEntries != to->maxEntries) return BadMatch;
    for (std::size_t i = 0; i < to->maxEntries; i++) {
        ddLUTSlotHead* slot = SlotAt(to, i);
        // Must come before the copying below, which overwrites the only record of what the old
        // contents held.
        ReleaseSlot(to, slot);
        slot->status = LutFree;
    }
    int err = Success;
    for (std::size_t i = 0; i < to->maxEntries; i++) {
        ddLUTSlotHead* slot = SlotAt(to, i);
        const ddLUTSlotHead* source = SlotAt(from, i);
        std::memcpy(slot, source, kind->slotSize);
        // What the source's slot holds, the destination's now holds too.
        if (slot->status != LutFree && kind->hold && kind->hold(slot) != Success) {
            // A slot that could not get its hold is dropped as free, so it will not later release
            // something it never held. The other slots are still copied, and the error is reported
            // at the end.
            slot->status = LutFree;
            err = BadAlloc;
        }
    }
    // Counted again rather than taken from the source, because failed holds may have left fewer
    // slots defined.
    to->numDefined = 0;
    for (std::size_t i = 0; i < to->maxEntries; i++)
        if (SlotAt(to, i)->status != LutFree) to->numDefined++;
    // The callback runs even after an error, since the destination has changed by then. The copy's
    // own error takes precedence over the callback's.
    const int notified = to->ops->mod_call_back(dst);
    return err ? err : notified;
}

// With references left, the table and handle live on, marked freed, until UpdateLUTRefs removes
// the last one. With none left, both are gone on return.
int GenericFree(ddLUTResource* handle, XID) {
    ddLUT* lut = handle->lut;
    if (lut) lut->freed = true;
    handle->id = 1;
    if (!lut || (!lut->wksRefs->numObj && !lut->rendererRefs->numObj)) Destroy(handle);
    return Success;
}

int GenericInqInd(ddLUTResource* handle, CARD32* count, PexReplyBuffer* buffer) {
    const ddLUT* lut = handle->lut;
    // The space is reserved from numDefined, but one index is written per slot that isn't free.
    // Every change of a slot's status must therefore keep numDefined exact, or the loop would
    // write more than was reserved.
    if (Room(buffer, 2ull * static_cast<CARD16>(lut->numDefined)) != Success) return BadAlloc;
    CARD8* out = buffer->pHead + buffer->dataSize;
    CARD32 n = 0;
    for (std::size_t i = 0; i < lut->maxEntries; i++) {
        const ddLUTSlotHead* slot = SlotAt(lut, i);
        if (slot->status == LutFree) continue;
        // Indices come out in slot order, not sorted: an index 300 held by slot 3 appears between
        // those of slots 2 and 4.
        StoreAt<CARD16>(out + 2 * n++, slot->index);
    }
    *count = n;
    buffer->dataSize += static_cast<INT32>(2 * n);
    return Success;
}

// Appends one entry behind the existing data. An undefined index is no error: it yields the
// default's values with status 0.
int GenericInqEntry(ddLUTResource* handle, CARD16 index, CARD16 valueType, CARD16* status,
                    PexReplyBuffer* buffer) {
    const ddLUT* lut = handle->lut;
    const ddLUTSlotHead* slot = AnswerSlot(lut, index, status);
    if (Room(buffer, lut->kind->pex_size(slot)) != Success) return BadAlloc;
    // The write position is formed after Room, which may have replaced the buffer. dataSize then
    // grows by the bytes actually written.
    const std::size_t n =
        lut->ops->copy_mi_to_pex(slot, valueType, buffer->pHead + buffer->dataSize);
    buffer->dataSize += static_cast<INT32>(n);
    return Success;
}

// Works in two passes over the same bytes, so that a malformed entry or a lack of slots is refused
// before the table changes.
int GenericSetEntries(ddLUTResource* handle, CARD16 start, CARD16 count, const CARD8* entries,
                      std::size_t length, PexFontHandle* const* fonts, std::size_t numFonts) {
    ddLUT* lut = handle->lut;
    const LutKind* kind = lut->kind;
    std::size_t freeSlots = 0;
    for (std::size_t i = 0; i < lut->maxEntries; i++)
        if (SlotAt(lut, i)->status == LutFree) freeSlots++;
    // Check pass: an index no defined slot carries takes one free slot of
    // its own, whichever slot that ends up being, so the count is exact.
    std::size_t needed = 0, at = 0;
    for (std::uint32_t k = 0; k < count; k++) {
        const auto index = static_cast<CARD16>(start + k);
        // Redefining an existing index needs no new slot. With 3 free slots, a range with four
        // undefined indices fails at the fourth, while nothing has been stored yet.
        if (!FindDefined(lut, index) && ++needed > freeSlots) return BadAlloc;
        std::size_t used = 0;
        // Entries can differ in length, so the check also reports how many bytes this one took;
        // that is the only way to find the next.
        if (int err = lut->ops->entry_check(entries + at, length - at, &used)) return err;
        at += used;
    }
    if (kind->type == PEXTextFontLUT) {
        // Every font the entries name, and no more.
        std::size_t named = 0;
        at = 0;
        for (std::uint32_t k = 0; k < count; k++) {
            named += LoadAt<CARD32>(entries + at);
            // An entry is a count word followed by that many 4-byte font numbers: two fonts take
            // 12 bytes. Reading the counts here relies on the check pass having accepted every
            // entry.
            at += 4 + 4 * LoadAt<CARD32>(entries + at);
        }
        if (named != numFonts || (named && !fonts)) return BadValue;
    }
    // Store pass: cannot run short after the check.
    PexFontHandle* const* cursor = fonts;
    at = 0;
    int err = Success;
    for (std::uint32_t k = 0; k < count; k++) {
        const auto index = static_cast<CARD16>(start + k);
        // FindSlot may return a free slot that still carries this index; it is then reused in
        // place. Only an index no slot carries takes the first free one.
        ddLUTSlotHead* slot = FindSlot(lut, index);
        if (!slot) slot = FirstFree(lut);
        if (!slot) {
            err = BadAlloc;
            break;
        }
        // Old contents must be released before they are overwritten. Replacing a defined or
        // predefined entry leaves numDefined as it is.
        if (slot->status == LutFree)
            lut->numDefined++;
        else
            ReleaseSlot(lut, slot);
        slot->status = LutDefined;
        slot->index = index;
        // The check is repeated only for the entry's length, since its verdict is known from the
        // first pass.
        std::size_t used = 0;
        lut->ops->entry_check(entries + at, length - at, &used);
        if (int e = lut->ops->copy_pex_to_mi(lut, slot, entries + at, &cursor)) {
            // Only a pattern's colours can fail to find room.
            slot->status = LutFree;
            // The entry's previous contents were already released, so the slot ends up free and
            // its index undefined. Entries stored earlier in this call remain.
            lut->numDefined--;
            err = e;
            break;
        }
        at += used;
    }
    // Called after a failure too, because entries before the failing one may have changed.
    const int notified = lut->ops->mod_call_back(handle);
    return err ? err : notified;
}

// The callback runs while the entries are still in place, and its result is returned once they are
// deleted. Undefined indices in the range are passed over.
int GenericDelEntries(ddLUTResource* handle, CARD16 start, CARD16 count) {
    ddLUT* lut = handle->lut;
    const int notified = lut->ops->mod_call_back(handle);
    for (std::size_t i = 0; i < lut->maxEntries; i++) {
        ddLUTSlotHead* slot = SlotAt(lut, i);
        if (slot->status == LutFree || slot->index < start ||
            slot->index >= static_cast<std::uint32_t>(start) + count)
            continue;
        ReleaseSlot(lut, slot);
        // The slot keeps its index, so defining the same index again normally finds this slot.
        slot->status = LutFree;
        lut->numDefined--;
    }
    return notified;
}

// Hands out a pointer instead of a copy. It points either into the table, or into the kind's
// shared scratch slot when neither the index nor the default is defined.
int GenericInqEntryAddress(ddLUTResource* handle, CARD16 index, CARD16* status,
                           ddLUTSlotHead** slot) {
    *slot = const_cast<ddLUTSlotHead*>(AnswerSlot(handle->lut, index, status));
    return Success;
}

// Every renderer using the table, a workstation's too, applies the change
// at its next validation; the workstations then deal with their dynamics.
int GenericModCallBack(ddLUTResource* handle) {
    const ddLUT* lut = handle->lut;
    // The bit says which kind of table changed, not which entry, so a renderer has to treat the
    // whole table as changed.
    const CARD32 bit = lut->kind->changeBit;
    auto* renderers = static_cast<ddRenderer* const*>(lut->rendererRefs->pList);
    for (CARD32 i = 0; i < lut->rendererRefs->numObj; i++)
        if (renderers[i]) renderers[i]->tablesChanged |= bit;
    auto* workstations = static_cast<void* const*>(lut->wksRefs->pList);
    // A workstation is marked through its renderer, if it has one.
    for (CARD32 i = 0; i < lut->wksRefs->numObj; i++)
        if (ddRenderer* r = miWksRenderer(workstations[i])) r->tablesChanged |= bit;
    // A negative dynamicsPosition means the kind has no workstation dynamics to deal with.
    if (lut->wksRefs->numObj == 0 || lut->kind->dynamicsPosition < 0) return Success;
    return miDealWithDynamics(lut->kind->dynamicsPosition, lut->wksRefs);
}

// The example drawable is only read for its properties. The handle stays the caller's: on failure
// its lut is null and the handle itself is not freed.
int CreateLUT(Drawable* example, ddLUTResource* handle) {
    handle->lut = nullptr;
    const LutKind* kind = LutKindOf(handle->lutType);
    if (!kind) return BadValue;
    auto* lut = static_cast<ddLUT*>(Xcalloc(sizeof(ddLUT)));
    if (!lut) return BadAlloc;
    lut->freed = false;
    lut->drawType = example->type;
    lut->drawClass = example->drawableClass;
    lut->drawDepth = example->depth;
    lut->drawBitsPerPixel = example->bitsPerPixel;
    // Without a screen, the root depth and visual stay 0 from the zeroed allocation; CopyLUT later
    // compares that visual.
    if (example->pScreen) {
        lut->rootDepth = example->pScreen->rootDepth;
        lut->rootVisual = example->pScreen->rootVisual;
    }
    lut->limitsGiven = 0;
    lut->kind = kind;
    lut->ops = &kind->ops;
    lut->wksRefs = puCreateList(PU_WKS_REFS);
    lut->rendererRefs = puCreateList(PU_RENDERER_REFS);
    if (!lut->wksRefs || !lut->rendererRefs) {
        puDeleteList(lut->wksRefs);
        puDeleteList(lut->rendererRefs);
        Xfree(lut);
        return BadAlloc;
    }
    // Must come before the kind's create below, which may fill slots with predefined entries.
    if (!predef_initialized) InitializePDEs();
    epoch++;
    // The create operation finds the table through the handle, so this is set first and taken back
    // if creation fails.
    handle->lut = lut;
    if (int err = kind->ops.create(handle)) {
        handle->lut = nullptr;
        DestroyTable(lut);
        return err;
    }
    return Success;
}

int CopyLUT(ddLUTResource* src, ddLUTResource* dst) {
    if (src->lutType != dst->lutType || src->lut->rootVisual != dst->lut->rootVisual)
        return BadMatch;
    // Needed for correctness, not just speed: GenericCopy frees the destination's slots before
    // reading the source, so copying a table onto itself would empty it.
    if (src == dst) return Success;
    epoch++;
    return src->lut->ops->copy(src, dst);
}

int InquireLUTInfo(Drawable*, CARD16 type, CARD16 info[4]) {
    const LutKind* kind = LutKindOf(type);
    if (!kind) return BadValue;
    kind->ops.inq_info(info);
    return Success;
}

// Builds a temporary table, asks it for each index and destroys it again. A new table holds only
// the predefined entries, so other indices answer with a default.
int InquireLUTPredEntries(Drawable* example, CARD16 type, CARD16 start, CARD16 count,
                          CARD32* numReturned, PexReplyBuffer* buffer) {
    const LutKind* kind = LutKindOf(type);
    if (!kind) return BadValue;
    if (Room(buffer, static_cast<std::uint64_t>(count) * entry_size[type]) != Success)
        return BadAlloc;
    // This handle lives on the stack, hence DestroyTable below and not Destroy.
    ddLUTResource temp{0, type, nullptr};
    if (int err = CreateLUT(example, &temp)) return err;
    CARD16 status = 0;
    int err = Success;
    for (std::uint32_t k = 0; k < count && err == Success; k++)
        err = kind->ops.inq_entry(&temp, static_cast<CARD16>(start + k), PEXSetValue, &status,
                                  buffer);
    DestroyTable(temp.lut);
    if (err) {
        // Drops the entries already appended, so an error never leaves a partial answer.
        buffer->dataSize = 0;
        return err;
    }
    *numReturned = count;
    return Success;
}

int InquireLUTIndices(ddLUTResource* handle, CARD32* count, PexReplyBuffer* buffer) {
    *count = 0;
    return handle->lut->ops->inq_ind(handle, count, buffer);
}

int InquireLUTEntry(ddLUTResource* handle, CARD16 index, CARD16 valueType, CARD16* status,
                    PexReplyBuffer* buffer) {
    *status = 0;
    // inq_entry appends, so the buffer has to be emptied for the reply to hold this entry alone.
    buffer->dataSize = 0;
    const ddLUT* lut = handle->lut;
    if ((index == 0 && lut->index0Forbidden) || valueType > PEXRealizedValue) return BadValue;
    return lut->ops->inq_entry(handle, index, valueType, status, buffer);
}

// Asks for start, start + 1 and so on; start 5 with count 3 gives 5, 6 and 7. The status is
// discarded, so undefined indices come back as defaults that the reply does not mark as such.
int InquireLUTEntries(ddLUTResource* handle, CARD16 start, CARD16 count, CARD16 valueType,
                      CARD32* numReturned, PexReplyBuffer* buffer) {
    const ddLUT* lut = handle->lut;
    if (!IndexRangeOk(lut, start, count) || valueType > PEXRealizedValue) return BadValue;
    if (Room(buffer, static_cast<std::uint64_t>(count) * entry_size[handle->lutType]) != Success)
        return BadAlloc;
    CARD16 status = 0;
    for (std::uint32_t k = 0; k < count; k++)
        if (int err = lut->ops->inq_entry(handle, static_cast<CARD16>(start + k), valueType,
                                          &status, buffer)) {
            buffer->dataSize = 0;
            return err;
        }
    *numReturned = count;
    return Success;
}

int SetLUTEntries(ddLUTResource* handle, CARD16 start, CARD16 count, const CARD8* entries,
                  std::size_t length, PexFontHandle* const* fonts, std::size_t numFonts) {
    if (!IndexRangeOk(handle->lut, start, count)) return BadValue;
    // No entry is smaller than the kind's smallest: a count the request
    // cannot hold is refused before any entry is read.
    if (std::uint64_t{count} * handle->lut->kind->minPexSize > length) return BadLength;
    // Advanced before the attempt, so it moves even if storing then fails partway.
    epoch++;
    return handle->lut->ops->set_entries(handle, start, count, entries, length, fonts, numFonts);
}

int DeleteLUTEntries(ddLUTResource* handle, CARD16 start, CARD16 count) {
    if (!IndexRangeOk(handle->lut, start, count)) return BadValue;
    epoch++;
    return handle->lut->ops->del_entries(handle, start, count);
}

// One function both adds and removes references. The lists hold the referrer's pointer value,
// which is why its address is passed as a one-element array.
int UpdateLUTRefs(ddLUTResource* handle, void* referrer, int refType, bool remove) {
    ddLUT* lut = handle->lut;
    puList* list = refType == LUT_WKS_REF        ? lut->wksRefs
                   : refType == LUT_RENDERER_REF ? lut->rendererRefs
                                                 : nullptr;
    if (!list) return BadValue;
    if (!remove) {
        if (puAddToList(&referrer, 1, list) != Success) return BadAlloc;
    } else {
        puRemoveFromList(&referrer, list);
    }
    // This completes a free that GenericFree put off. If a freed table has two references, the
    // first removal leaves it alone and the second destroys it, so a caller must not use the
    // handle after dropping its reference.
    if (lut->freed && !lut->wksRefs->numObj && !lut->rendererRefs->numObj) Destroy(handle);
    return Success;
}

int InquireLUTEntryAddress(CARD16 type, ddLUTResource* handle, CARD16 index, CARD16* status,
                           ddLUTSlotHead** slot) {
    *status = 0;
    *slot = nullptr;
    // With no table at all, the kind's static default answers and the status stays 0. The slot is
    // the shared scratch one, so the pointer holds good only until the next such call for this
    // kind.
    if (!handle) {
        const LutKind* kind = LutKindOf(type);
        if (!kind) return BadValue;
        if (!predef_initialized) InitializePDEs();
        *slot = Scratch(kind);
        return Success;
    }
    if (handle->lutType != type) return BadMatch;
    return handle->lut->ops->inq_entry_address(handle, index, status, slot);
}

// If two calls return the same value, no table was created, copied, edited or deleted from through
// the functions above in between. A new value doesn't say which table changed.
std::uint64_t LUTEpoch() {
    return epoch;
}

// Picks the defined colour with the highest index above 0: with 1, 7 and 3 defined, it is 7. Slots
// aren't sorted by index, so all of them are looked at. A null handle, a table of another type or
// no such entry gives the fixed RGB colour below.
void inq_last_colour_entry(ddLUTResource* handle, ddColourSpecifier* colour) {
    const ddColourSlot* best = nullptr;
    if (handle && handle->lutType == PEXColourLUT)
        for (std::size_t i = 0; i < handle->lut->maxEntries; i++) {
            const auto* slot = reinterpret_cast<const ddColourSlot*>(SlotAt(handle->lut, i));
            if (slot->head.status != LutFree && slot->head.index > 0 &&
                (!best || slot->head.index > best->head.index))
                best = slot;
        }
    if (best) {
        *colour = best->colour;
        return;
    }
    *colour = ddColourSpecifier{};
    colour->colourType = PEXRgbFloatColour;
    colour->colour.floats[0] = 1.0f;
    colour->colour.floats[1] = 0.41f;
    colour->colour.floats[2] = 0.71f;
}

} // namespace pexdd

// A handle that never got a table is simply freed. Otherwise the table's free operation decides
// whether it goes now or waits for its references, so the handle must be regarded as gone either
// way.
int FreeLUT(pointer value, XID id) {
    auto* handle = static_cast<pexdd::ddLUTResource*>(value);
    if (!handle) return Success;
    if (!handle->lut) {
        Xfree(handle);
        return Success;
    }
    return handle->lut->ops->free(handle, id);
}
