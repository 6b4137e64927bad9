// Search contexts and network search.  The search runs on a renderer of
// its own, made for the one search and never a resource.
#include "pex/device/search.h"

#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "pex/device/dderror.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/nameset.h"
#include "pex/device/traverse.h"

namespace pexdd {

namespace {

ddElementRef* Refs(const puList* l) {
    return static_cast<ddElementRef*>(l->pList);
}

DeviceHandle* HandleOf(const ddElementRef& e) {
    return e.structure.kind == StructureRef::Kind::Handle ? e.structure.handle : nullptr;
}

// Takes one use per handle entry, or drops it with remove, so a structure named twice is held
// twice. A drop must run while the list still has the entries the uses were taken for.
void HoldRefs(const puList* l, bool remove) {
    if (!l) return;
    for (CARD32 i = 0; i < l->numObj; i++)
        if (DeviceHandle* h = HandleOf(Refs(l)[i]))
            (void)UpdateStructRefs(h, nullptr, REF_SEARCH_PATH, remove);
}

// The callers pass the pair list's address as user, not that of its pairs block, so adding and
// dropping still match after the block has moved. Either side of a pair may be null.
void HoldSet(DeviceHandle* set, void* user, bool remove) {
    if (set) (void)UpdateNSRefs(set, user, PEXNSSearchRef, remove);
}

int PathError() {
    return PexErrorBase + PEXPathError;
}

// The renderer a search runs on: no drawable, context, tables or name sets.
ddRenderer* SearchRenderer(int* err) {
    // On the error paths XPtr frees the record itself; after a failed InitRenderer the renderer's
    // parts are freed first, while the record is still there.
    XPtr<ddRenderer> held(static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer))));
    if (!held || miInitRendererDefaults(held.get()) != Success) {
        *err = BadAlloc;
        return nullptr;
    }
    ddRenderer* r = held.get();
    r->rendererId = 1;
    r->isResource = 0;
    r->viewport = ddViewport{0, 0, 0.0f, 1, 1, 1.0f, 0};
    if ((*err = InitRenderer(r)) != Success) {
        miFreeRendererParts(r);
        return nullptr;
    }
    return held.release();
}

void FreeSearchRenderer(ddRenderer* r) {
    miFreeRendererParts(r);
    Xfree(r);
}

// The filter pairs as the renderer's search set-up reads them.
XPtr<DeviceHandle*> SetsOf(const ddNSPairList& l) {
    // Null means either no pairs or no memory, so the caller has to look at the count too. Two
    // pairs become four handles: inclusion 0, exclusion 0, inclusion 1, exclusion 1. The array
    // takes no uses of its own.
    if (l.count == 0) return nullptr;
    XPtr<DeviceHandle*> sets(
        static_cast<DeviceHandle**>(Xalloc(std::size_t{l.count} * 2 * sizeof(void*))));
    if (!sets) return nullptr;
    for (CARD32 i = 0; i < l.count; i++) {
        sets[2 * i] = l.pairs[i].inclusion;
        sets[2 * i + 1] = l.pairs[i].exclusion;
    }
    return sets;
}

} // namespace

ddSearchContext* CreateSearchContextRecord(XID id) {
    auto* c = static_cast<ddSearchContext*>(Xcalloc(sizeof(ddSearchContext)));
    if (!c) return nullptr;
    c->id = id;
    c->status = 1;
    c->ceiling = 1;
    c->startPath = puCreateList(PU_ELEMENT_REFS);
    c->normal.pairs = static_cast<ddNSPair*>(Xcalloc(kNSPairGrowth * sizeof(ddNSPair)));
    c->inverted.pairs = static_cast<ddNSPair*>(Xcalloc(kNSPairGrowth * sizeof(ddNSPair)));
    c->normal.capacity = c->inverted.capacity = kNSPairGrowth;
    // One test covers all three blocks because FreeSearchContextRecord copes with a partly built
    // record: the pair counts are still zero and a null path is skipped.
    if (!c->startPath || !c->normal.pairs || !c->inverted.pairs) {
        FreeSearchContextRecord(c);
        return nullptr;
    }
    return c;
}

void FreeSearchContextRecord(ddSearchContext* c) {
    if (!c) return;
    ClearNSPairs(&c->normal);
    ClearNSPairs(&c->inverted);
    Xfree(c->normal.pairs);
    Xfree(c->inverted.pairs);
    HoldRefs(c->startPath, true);
    puDeleteList(c->startPath);
    Xfree(c);
}

int AddToNSPair(DeviceHandle* inclusion, DeviceHandle* exclusion, ddNSPairList* l) {
    if (l->count == l->capacity) {
        // A full list of 20 pairs grows to 40. The sets are held after this, so a failed growth
        // leaves no uses to undo.
        const std::uint64_t grown = std::uint64_t{l->capacity} + kNSPairGrowth;
        const std::uint64_t bytes = grown * sizeof(ddNSPair);
        if (grown > 0xffffffffu || bytes > 0x7fffffffu) return BadAlloc;
        auto* p = static_cast<ddNSPair*>(Xrealloc(l->pairs, static_cast<unsigned long>(bytes)));
        if (!p) return BadAlloc;
        l->pairs = p;
        l->capacity = static_cast<CARD32>(grown);
    }
    HoldSet(inclusion, l, false);
    HoldSet(exclusion, l, false);
    l->pairs[l->count++] = {inclusion, exclusion};
    return Success;
}

void ClearNSPairs(ddNSPairList* l) {
    for (CARD32 i = 0; i < l->count; i++) {
        HoldSet(l->pairs[i].inclusion, l, true);
        HoldSet(l->pairs[i].exclusion, l, true);
    }
    l->count = 0;
}

int CopyNSPairs(const ddNSPairList& source, ddNSPairList* l) {
    // Clearing first is what leaves the list empty on BadAlloc, with its old block still in place.
    // source must be another list, as it is read after this.
    ClearNSPairs(l);
    auto* block = static_cast<ddNSPair*>(Xalloc(std::size_t{source.capacity} * sizeof(ddNSPair)));
    if (!block) return BadAlloc;
    Xfree(l->pairs);
    l->pairs = block;
    l->capacity = source.capacity;
    for (CARD32 i = 0; i < source.count; i++) {
        HoldSet(source.pairs[i].inclusion, l, false);
        HoldSet(source.pairs[i].exclusion, l, false);
        l->pairs[i] = source.pairs[i];
    }
    l->count = source.count;
    return Success;
}

int SetSearchStartPath(ddSearchContext* c, const ddElementRef* refs, CARD32 count) {
    HoldRefs(c->startPath, true);
    // Emptied once its uses are dropped, so that a failed add cannot lead to them being dropped a
    // second time.
    c->startPath->numObj = 0;
    if (count && puAddToList(refs, count, c->startPath) != Success) return BadAlloc;
    HoldRefs(c->startPath, false);
    return Success;
}

// Runs the traverser with startPath as both input and output, then moves the holds from the old
// path to the new one. A found path stays in the context, so the next call goes on from it; a
// search that ran and found nothing empties it, and further calls give the Path error until a
// start path is set.
int SearchNetwork(ddSearchContext* c, CARD32* count, PexReplyBuffer* buffer) {
    const INT16 was = c->status;
    c->status = 1;
    *count = 0;
    puList* path = c->startPath;
    if (!path || path->numObj == 0) return PathError();
    DeviceHandle* first = HandleOf(Refs(path)[0]);
    if (!first || !StructOf(first) || StructOf(first)->freed || StructOf(first)->numElements == 0)
        return PathError();
    // The structures may have changed since the path was set.
    if (int err = ValidateStructurePath(path)) return err;
    // The whole first structure bounds what the search visits.
    if (int err = CheckNetworkWork(first)) {
        // Refused before the search began, so the previous status is put back; the Path errors
        // above leave it at 1.
        c->status = was;
        return err;
    }
    int err = Success;
    ddRenderer* r = SearchRenderer(&err);
    if (!r) return err;
    XPtr<DeviceHandle*> normal = SetsOf(c->normal);
    XPtr<DeviceHandle*> inverted = SetsOf(c->inverted);
    // The search overwrites path, so this copy remembers which structures the context holds uses
    // on.
    puList* before = puCreateList(PU_ELEMENT_REFS);
    XPtr<TraversalState> state(static_cast<TraversalState*>(Xcalloc(sizeof(TraversalState))));
    // A null set array is a failure only when its count is not zero. The path is still unchanged
    // and held at this point, and before has no uses to drop.
    if ((c->normal.count && !normal) || (c->inverted.count && !inverted) || !before || !state ||
        puCopyList(path, before) != Success) {
        puDeleteList(before);
        FreeSearchRenderer(r);
        return BadAlloc;
    }
    {
        const ddSearchSetup setup{{c->position[0], c->position[1], c->position[2]},
                                  c->distance,
                                  c->modelClipFlag,
                                  normal.get(),
                                  c->normal.count,
                                  inverted.get(),
                                  c->inverted.count};
        // EndSearching runs below even when a step fails, and its result is ignored so that err
        // keeps the first failure.
        err = BeginSearching(r, setup);
        if (err == Success) err = BeginStructure(r, first->id);
        if (err == Success) {
            ddTraverseSearch search{1, c->ceiling, path, path};
            state->mode = TRAVERSE_SEARCH_START;
            err =
                traverser(r, first, 1, StructOf(first)->numElements, nullptr, &search, state.get());
            (void)EndStructure(r);
            c->status = search.status;
        }
        (void)EndSearching(r);
    }
    state.reset();
    normal.reset();
    inverted.reset();
    FreeSearchRenderer(r);
    if (c->status != 2) path->numObj = 0;
    // The new uses are taken before the old ones are dropped, so a structure on both paths does
    // not lose its last use in between.
    HoldRefs(path, false);
    HoldRefs(before, true);
    puDeleteList(before);
    if (err != Success) return err;
    if (c->status == 2) {
        const CARD32 n = path->numObj;
        if (puBuffRealloc(buffer, std::uint64_t{n} * 8) != Success) {
            buffer->dataSize = 0;
            return BadAlloc;
        }
        // Read after puBuffRealloc, which may have moved the block. Each entry takes 8 bytes, so a
        // path of 3 fills 24.
        CARD8* out = buffer->pHead;
        for (CARD32 i = 0; i < n; i++, out += 8) {
            const DeviceHandle* h = HandleOf(Refs(path)[i]);
            const CARD32 words[2] = {h ? h->id : 0, Refs(path)[i].offset};
            std::memcpy(out, words, sizeof words);
        }
        buffer->dataSize = static_cast<INT32>(n * 8);
        *count = n;
    }
    return Success;
}

} // namespace pexdd
