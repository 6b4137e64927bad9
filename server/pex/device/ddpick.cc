// Renderer picking.  Hit paths hold their structures (path references)
// from the hit until they are written or dropped, so a structure destroyed
// inside a pick bracket is never read again; scratch structures live from
// the immediate-mode step that made them until the end of picking.
#include "pex/device/ddpick.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddcontext.h"
#include "pex/device/dderror.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/drawprocs.h"
#include "pex/device/elemdata.h"
#include "pex/device/matrix.h"
#include "pex/device/nameset.h"
#include "pex/device/phigswks.h"
#include "pex/device/pickmeas.h"
#include "pex/device/traverse.h"

namespace pexdd {

namespace {

// Scratch structures made by NewScratch share this ID, so it can't tell one from another.
// ReportedId matches on the handle instead.
constexpr XID kScratchId = static_cast<XID>(-666);

int PathError() {
    return PexErrorBase + PEXPathError;
}

ddPickPath* Entries(const puList* l) {
    return static_cast<ddPickPath*>(l->pList);
}

// Takes or drops one reference per path level that has a structure; a null list does nothing.
// Copying or adding list entries takes no reference here, so whoever fills a path must hold it,
// and must let go before cutting numObj, which bounds this loop.
void HoldPath(const puList* l, bool remove) {
    if (!l) return;
    for (CARD32 i = 0; i < l->numObj; i++)
        if (Entries(l)[i].structure)
            (void)UpdateStructRefs(Entries(l)[i].structure, nullptr, REF_PICK_PATH, remove);
}

// Lets go of a hit path and its list.
void DropPath(puList* l) {
    HoldPath(l, true);
    puDeleteList(l);
}

// The elements of pickHits are themselves list pointers, each a path with its own holds. The outer
// list stays allocated with a count of 0, so it can be filled again and a second call finds
// nothing to drop.
void DropHits(ddRenderer* r) {
    puList* hits = r->pickHits;
    if (!hits) return;
    auto** paths = static_cast<puList**>(hits->pList);
    for (CARD32 i = 0; i < hits->numObj; i++)
        DropPath(paths[i]);
    hits->numObj = 0;
}

// Clearing each pointer after the release makes a repeated call harmless, which matters because
// ending a pick, starting a new one and freeing the measure all come through here.
void ReleaseNameSets(ddPickMeasure* m) {
    for (DeviceHandle** set : {&m->inclusion, &m->exclusion}) {
        if (*set) (void)UpdateNSRefs(*set, m, PEXNSPickRef, true);
        *set = nullptr;
    }
}

ddPickMeasure* MeasureOf(const ddRenderer* r) {
    return PickMeasureOf(r->pickMeasureHandle);
}

// The client's ID for a structure of a reported path.
XID ReportedId(const ddRenderer* r, const DeviceHandle* s) {
    if (!s) return 0;
    // In this list pickid is not a pick ID: it carries the client's ID for the scratch structure
    // beside it. A structure not listed here is an ordinary one and reports its own ID.
    const puList* imm = r->immediateStructures;
    if (imm)
        for (CARD32 i = 0; i < imm->numObj; i++)
            if (Entries(imm)[i].structure == s) return Entries(imm)[i].pickid;
    return s->id;
}

// Each level takes 12 bytes: structure ID, element offset, pick ID. The caller must have made room
// for numObj * 12 bytes at out.
void WritePath(const ddRenderer* r, const puList* l, CARD8* out) {
    for (CARD32 i = 0; i < l->numObj; i++, out += 12) {
        const ddPickPath& e = Entries(l)[i];
        const CARD32 words[3] = {ReportedId(r, e.structure), e.offset, e.pickid};
        std::memcpy(out, words, sizeof words);
    }
}

// Room for bytes more behind what the buffer already holds.
int Grow(PexReplyBuffer* b, std::uint64_t bytes) {
    // puBuffRealloc is given the total size, not the increase: with 40 bytes held and 28 more
    // wanted it is asked for 68. The sum is made in 64 bits so that it can't wrap.
    return puBuffRealloc(b, std::uint64_t(static_cast<CARD32>(b->dataSize)) + bytes);
}

// Returns null with nothing kept on failure. On success the caller must either enter the handle in
// immediateStructures, from which it is later deleted, or delete it itself.
DeviceHandle* NewScratch() {
    auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    if (!h) return nullptr;
    h->id = kScratchId;
    if (CreateStructure(h) != Success) {
        Xfree(h);
        return nullptr;
    }
    return h;
}

// Walks elements first .. last of s for the renderer's measure, whose old
// path is held until the new one is.
int WalkForMeasure(ddRenderer* r, DeviceHandle* s, CARD32 first, CARD32 last,
                   TraversalState* state) {
    ddPickMeasure* m = MeasureOf(r);
    ddTraversePick pick{m ? m->status : INT16{0}, m ? static_cast<CARD16>(m->pathOrder) : CARD16{0},
                        m ? m->path : nullptr};
    // This copy takes no references of its own: it remembers which ones the old path holds, since
    // the traversal may rewrite m->path. If the copy can't be made, the walk isn't started and the
    // measure stays as it was.
    puList* before = nullptr;
    if (m && m->path) {
        before = puCreateList(PU_PICK_PATH);
        if (!before || puCopyList(m->path, before) != Success) {
            puDeleteList(before);
            return BadAlloc;
        }
    }
    const int err = traverser(r, s, first, last, &pick, nullptr, state);
    if (m) {
        m->status = pick.status;
        // The new path is held before the old one is dropped, so a structure found in both never
        // loses its last reference in between.
        HoldPath(m->path, false);
    }
    DropPath(before);
    return err;
}

// Picks elements first .. last of the scratch structure s standing for the
// last pick-path level, as the traversal of an immediate-mode step.
int PickScratch(ddRenderer* r, DeviceHandle* s, CARD32 first, CARD32 last) {
    puList* pp = r->pickPath;
    ddPickPath& top = Entries(pp)[pp->numObj - 1];
    auto* state = static_cast<TraversalState*>(Xcalloc(sizeof(TraversalState)));
    if (!state) return BadAlloc;
    // The levels above the last become the traversal's ancestors: a pick path of 3 levels gives
    // depth 2 and fills chain[0] and chain[1].
    state->depth = static_cast<CARD16>(pp->numObj - 1);
    for (CARD32 i = 0; i + 1 < pp->numObj; i++)
        state->chain[i] = {Entries(pp)[i].structure, Entries(pp)[i].offset, Entries(pp)[i].pickid};
    // The scratch structure numbers its elements from 1 at each step, while the level's offset
    // counts the commands already seen. With offset 3, scratch element 2 stands for the level's
    // element 5.
    state->offsetBase = top.offset;
    state->pickId = top.pickid;
    const INT16 way = r->pickWay;
    r->pickWay = PEXPickWayImmediate;
    const int err = WalkForMeasure(r, s, first, last, state);
    r->pickWay = way;
    // Only the level's own pick ID and the commands it saw carry on.
    const CARD32 ended = state->pickId;
    Xfree(state);
    Entries(pp)[pp->numObj - 1].pickid = ended;
    // Moves the level past the elements just walked: offset 3 after a walk of 1 to 2 becomes 5. An
    // empty walk, 1 to 0, adds nothing.
    Entries(pp)[pp->numObj - 1].offset += last >= first ? last - first + 1 : 0;
    return err;
}

void DeleteElementsOf(DeviceHandle* s) {
    ddStructure* st = StructOf(s);
    if (st->numElements) {
        // The range runs from the first element to the end of the structure. The current position
        // is then put back on the zero element, so that the next store begins at the front.
        const ddElementRange all{{0, 1}, {2, 0}};
        (void)DeleteElements(s, all);
    }
    st->currentElement = st->zeroElement;
    st->currentOffset = 0;
}

} // namespace

// A record has a 4-byte header, followed by 8 bytes of hit box (12 in all) or 24 bytes of hit
// volume (28). A type with no known aperture counts as the header alone.
std::size_t PickRecordBytes(INT16 deviceType) {
    return deviceType == PEXPickDeviceDC_HitBox       ? 12
           : deviceType == PEXPickDeviceNPC_HitVolume ? 28
                                                      : 4;
}

// The handle must already be in place, since the measure is hung on its deviceData. The renderer
// and the measure then point at each other, and whichever is freed first clears the other's
// pointer.
int CreatePseudoPickMeasure(ddRenderer* r) {
    if (!r->pickMeasureHandle) return BadAlloc;
    auto* m = static_cast<ddPickMeasure*>(Xcalloc(sizeof(ddPickMeasure)));
    if (!m) return BadAlloc;
    m->deviceType = -1;
    m->status = PEXNoPick;
    m->path = puCreateList(PU_PICK_PATH);
    if (!m->path) {
        Xfree(m);
        return BadAlloc;
    }
    m->renderer = r;
    r->pickMeasureHandle->deviceData = m;
    return Success;
}

int ChangePseudoPickMeasure(ddRenderer* r, const CARD8* record, std::size_t bytes) {
    ddPickMeasure* m = MeasureOf(r);
    if (!m || bytes < 4) return BadAlloc;
    if (!m->path) {
        m->path = puCreateList(PU_PICK_PATH);
        if (!m->path) return BadAlloc;
    } else {
        // Old references go while numObj still counts their entries; the copied start path then
        // takes its own, so the measure's path and the start path can be released independently.
        HoldPath(m->path, true);
        m->path->numObj = 0;
        if (puCopyList(r->pickStartPath, m->path) != Success) return BadAlloc;
        HoldPath(m->path, false);
    }
    // A bracket never ended still holds the sets it named.
    ReleaseNameSets(m);
    for (auto [slot, set] :
         {std::pair{DD_PICK_INCL_NS, &m->inclusion}, std::pair{DD_PICK_EXCL_NS, &m->exclusion}}) {
        DeviceHandle* h = r->nameSets[slot];
        // The set is recorded only once its reference is taken, so ReleaseNameSets never gives
        // back one that was refused.
        if (h && UpdateNSRefs(h, m, PEXNSPickRef, false) == Success) *set = h;
    }
    INT16 type;
    std::memcpy(&type, record, sizeof type);
    m->deviceType = type;
    if (bytes >= PickRecordBytes(type)) {
        if (type == PEXPickDeviceDC_HitBox)
            std::memcpy(&m->aperture.hitBox, record + 4, 8);
        else if (type == PEXPickDeviceNPC_HitVolume)
            std::memcpy(m->aperture.volume, record + 4, 24);
    }
    m->status = PEXNoPick;
    return Success;
}

int BeginPicking(ddRenderer* r, DeviceHandle* handle) {
    ddContext* c = r->context;
    ddPickMeasure* m = PickMeasureOf(handle);
    if (!c || !m) return BadAlloc;
    c->pickDeviceType = m->deviceType;
    c->pickStatus = m->status;
    if (m->deviceType == PEXPickDeviceDC_HitBox || m->deviceType == PEXPickDeviceNPC_HitVolume) {
        c->pickAperture.echo = static_cast<CARD32>(m->echoSwitch & 0xff);
        std::memcpy(c->pickAperture.values, &m->aperture, sizeof c->pickAperture.values);
    }
    // The context works on its own copy of the name-set bits. Zeroing first leaves an empty set
    // where the measure names none.
    std::memset(&c->pickInclusion, 0, sizeof c->pickInclusion);
    std::memset(&c->pickExclusion, 0, sizeof c->pickExclusion);
    if (m->inclusion && m->inclusion->deviceData)
        std::memcpy(c->pickInclusion.bits, NameSetOf(m->inclusion)->names, sizeof c->pickInclusion);
    if (m->exclusion && m->exclusion->deviceData)
        std::memcpy(c->pickExclusion.bits, NameSetOf(m->exclusion)->names, sizeof c->pickExclusion);
    r->executeTable = PickExecuteOCTable;
    r->mode = MI_REND_PICKING;
    r->hitStatus = 1;
    c->primitives = PickPrimitiveTable;
    if (int err = init_pipeline(r)) return err;
    (void)miBldViewport_xform(r, r->drawable, c->npcToDc, c);
    // The viewport transform must be copied and inverted before npcToDc is overwritten. Picking
    // then runs with an identity npcToDc, and dcToNpc keeps the way back from device coordinates.
    // The stale flag marks what was derived from the old matrices.
    miMatCopy(c->npcToDc, c->dcToNpc);
    miMatInverse(c->dcToNpc);
    miMatIdent(c->npcToDc);
    miMatIdent(c->top->ccToDc);
    c->flags |= DD_DERIVED_STALE;
    r->state = PEXPicking;
    return Success;
}

int EndPicking(ddRenderer* r) {
    if (r->isResource) {
        // Hits go first because they may hold the scratch structures deleted next. Entry 0 of
        // immediateStructures and of pickPath is left in place; only the levels and copies added
        // during picking are removed.
        DropHits(r);
        puList* imm = r->immediateStructures;
        for (CARD32 i = 1; imm && i < imm->numObj; i++)
            DeleteStructure(Entries(imm)[i].structure, kScratchId);
        if (imm && imm->numObj > 1) imm->numObj = 1;
        if (r->pickPath && r->pickPath->numObj > 1) r->pickPath->numObj = 1;
    }
    r->state = PEXIdle;
    r->mode = MI_REND_DRAWING;
    r->executeTable = InitExecuteOCTable;
    if (r->context) r->context->primitives = RenderPrimitiveTable;
    return Success;
}

int InquirePickStatus(ddRenderer* r, INT16* status) {
    *status = r->context ? r->context->pickStatus : 0;
    if (r->context) r->context->pickStatus = 0;
    return Success;
}

int PickOne(ddRenderer* r) {
    DeviceHandle* s = r->pickOneStructure;
    if (!s || !StructOf(s)) return Success;
    if (!MeasureOf(r)) return BadAlloc;
    auto* state = static_cast<TraversalState*>(Xcalloc(sizeof(TraversalState)));
    if (!state) return BadAlloc;
    // The zeroed state means no ancestors and an offset base of 0, so the walk starts at the top
    // of the structure and covers all its elements.
    const int err = WalkForMeasure(r, s, 1, StructOf(s)->numElements, state);
    Xfree(state);
    return err;
}

int EndPickOne(ddRenderer* r, PexReplyBuffer* b, CARD32* count, CARD16* status, CARD16* better) {
    ddPickMeasure* m = MeasureOf(r);
    *count = 0;
    *better = 0;
    *status = m ? static_cast<CARD16>(m->status) : 0;
    if (!m) return Success;
    int err = Success;
    if (m->status == PEXOk && m->path) {
        const CARD32 n = m->path->numObj;
        // The reply holds just this path, so the size is counted from the start of the buffer, not
        // added to what is there as in EndPickAll.
        if (puBuffRealloc(b, std::uint64_t{n} * 12) != Success) {
            err = BadAlloc;
        } else {
            *count = n;
            WritePath(r, m->path, b->pHead);
            b->dataSize = static_cast<INT32>(n * 12);
        }
    }
    // The path is dropped only after it is written, as ReportedId still reads its structures. The
    // pointer is cleared so that the next ChangePseudoPickMeasure makes a new list.
    DropPath(m->path);
    m->path = nullptr;
    ReleaseNameSets(m);
    return err;
}

// Each level but the last must point at an execute-structure element that calls the next level's
// structure. For {A,3},{B,0}, element 3 of A must execute B. Offset 0 passes only at the last
// level, where just the upper bound is checked. An empty path passes, so PickAll rejects that case
// itself.
int ValidatePickPath(const puList* path) {
    if (!path || path->numObj == 0) return Success;
    DeviceHandle* expected = Entries(path)[0].structure;
    for (CARD32 i = 0; i < path->numObj; i++) {
        const ddPickPath& e = Entries(path)[i];
        if (!e.structure || e.structure != expected || !StructOf(e.structure) ||
            StructOf(e.structure)->freed)
            return PathError();
        ddStructure* s = StructOf(e.structure);
        if (e.offset > s->numElements) return PathError();
        if (i + 1 == path->numObj) break;
        ddElement* el = ElementAt(s, e.offset);
        if (e.offset == 0 || !el || el->elementType != OcExecuteStructure) return PathError();
        const StructureRef ref = *ElementExecuted(el);
        if (ref.kind != StructureRef::Kind::Handle) return PathError();
        expected = ref.handle;
    }
    return Success;
}

int PickAll(ddRenderer* r) {
    const puList* start = r->pickStartPath;
    if (!start || start->numObj == 0) return PathError();
    if (int err = ValidatePickPath(start)) return err;
    DeviceHandle* s = Entries(start)[0].structure;
    ddPickMeasure* m = MeasureOf(r);
    auto* state = static_cast<TraversalState*>(Xcalloc(sizeof(TraversalState)));
    if (!state) return BadAlloc;
    state->mode = TRAVERSE_PICK_START;
    ddTraversePick pick{m ? m->status : INT16{0}, 0, nullptr};
    const int err = traverser(r, s, 1, StructOf(s)->numElements, &pick, nullptr, state);
    Xfree(state);
    return err;
}

int EndPickAll(ddRenderer* r, PexReplyBuffer* b) {
    puList* hits = r->pickHits;
    const CARD32 n = hits ? hits->numObj : 0;
    auto** paths = n ? static_cast<puList**>(hits->pList) : nullptr;
    // The header fields are written now because hitStatus is set back to 1 further down.
    StoreAt<CARD32>(b->pBuf + 8, n);
    StoreAt<CARD16>(b->pBuf + 12, n ? 1 : 0);
    StoreAt<CARD16>(b->pBuf + 14, static_cast<CARD16>(r->hitStatus));
    int err = Success;
    for (CARD32 i = 0; i < n; i++) {
        puList* path = paths[i];
        // Ownership passes from the hit list to this loop, which drops the path or hands it on.
        // The loop runs on after a failure so that the remaining paths still lose their holds.
        paths[i] = nullptr;
        if (err == Success) {
            // A path is sent as a 4-byte level count and 12 bytes per level, so two levels take 28
            // bytes.
            const std::uint64_t bytes = 4 + std::uint64_t{path->numObj} * 12;
            if (Grow(b, bytes) != Success) {
                err = BadAlloc;
            } else {
                CARD8* out = b->pHead + b->dataSize;
                StoreAt<CARD32>(out, path->numObj);
                WritePath(r, path, out + 4);
                b->dataSize += static_cast<INT32>(bytes);
            }
        }
        // A hitStatus of 0 means a hit was turned away because the list was full, so there may be
        // more to find. The last path reported is then kept as the next start. Its entries move
        // with their references, hence puDeleteList and not DropPath.
        if (r->hitStatus == 0 && i + 1 == n && r->pickWay == PEXPickWayNetwork && err == Success) {
            // The kept path starts the next pick-all, its hold passing on.
            miClearPickStartPath(r);
            if (puCopyList(path, r->pickStartPath) == Success) {
                puDeleteList(path);
                continue;
            }
            err = BadAlloc;
        }
        DropPath(path);
    }
    hits->numObj = 0;
    // No hit was turned away, so there is nothing to resume from.
    if (r->hitStatus == 1) miClearPickStartPath(r);
    r->hitStatus = 1;
    if (ddPickMeasure* m = MeasureOf(r)) ReleaseNameSets(m);
    if (err != Success) b->dataSize = 0;
    return err;
}

int AddPickPathToList(ddRenderer* r, CARD32 count, const ddPickPath* path) {
    // Status 0 is set by the first hit that doesn't fit, not by the one that fills the list: with
    // maxHits 2, the second hit leaves it at 1 and the third sets 0.
    if (r->pickHits->numObj >= r->maxHits) {
        r->hitStatus = 0;
        return Success;
    }
    r->hitStatus = 1;
    puList* l = puCreateList(PU_PICK_PATH);
    if (!l) return BadAlloc;
    if (puAddToList(path, count, l) != Success || puAddToList(&l, 1, r->pickHits) != Success) {
        // No references have been taken yet, so the list is deleted without letting go of its
        // structures.
        puDeleteList(l);
        return BadAlloc;
    }
    HoldPath(l, false);
    // Equality makes the event go out once, on the hit that fills the list; later hits return
    // above.
    if (r->sendEvent && r->pickHits->numObj == r->maxHits && upperHooks.maxHitsReached)
        (void)upperHooks.maxHitsReached(r->client, r->rendererId);
    return Success;
}

int miPickBeginStructure(ddRenderer* r) {
    puList* pp = r->pickPath;
    if (!pp || pp->numObj == 0) return Success;
    // The call to the substructure counts as one element of the parent: a parent at offset 4 moves
    // to 5, and the new level begins at 0.
    Entries(pp)[pp->numObj - 1].offset++;
    DeviceHandle* s = NewScratch();
    if (!s) return BadAlloc;
    const ddPickPath level{s, 0, 0};
    if (puAddToList(&level, 1, pp) != Success) {
        DeleteStructure(s, kScratchId);
        return BadAlloc;
    }
    const XID id =
        r->currentPath && r->currentPath->numObj
            ? static_cast<const ddElementRef*>(r->currentPath->pList)[r->currentPath->numObj - 1]
                  .structure.id
            : 0;
    const ddPickPath named{s, 0, id};
    if (puAddToList(&named, 1, r->immediateStructures) != Success) {
        // The level is taken off again before its structure is deleted, or the pick path would
        // name a freed handle.
        pp->numObj--;
        DeleteStructure(s, kScratchId);
        return BadAlloc;
    }
    return Success;
}

void miPickEndStructure(ddRenderer* r) {
    // Only the level is popped. Its scratch structure stays in immediateStructures, since hits may
    // name it until picking ends. The bottom level is never popped.
    if (r->pickPath && r->pickPath->numObj > 1) r->pickPath->numObj--;
}

// Turns the commands into elements of the level's scratch structure, walks them and empties it
// again. The structure is reused by the next step, while the running offset and pick ID live on in
// the pick path.
int miPickOCs(ddRenderer* r, CARD32 count, const CARD8* commands, std::size_t bytes) {
    puList* pp = r->pickPath;
    if (!pp || pp->numObj == 0 || count == 0) return Success;
    DeviceHandle* s = Entries(pp)[pp->numObj - 1].structure;
    ddStructure* st = StructOf(s);
    st->currentElement = st->zeroElement;
    st->currentOffset = 0;
    CARD8* record = nullptr;
    int err = StoreElements(s, count, commands, bytes, ImmediateStructureResolver(), &record);
    Xfree(record);
    if (err == Success) err = PickScratch(r, s, 1, st->numElements);
    // Runs after a failure too, so that a partly stored batch can't be picked again with the next
    // one.
    DeleteElementsOf(s);
    return err;
}

int miPickElements(ddRenderer* r, DeviceHandle* source, CARD32 first, CARD32 last) {
    puList* pp = r->pickPath;
    if (!pp || pp->numObj == 0) return Success;
    DeviceHandle* s = NewScratch();
    if (!s) return BadAlloc;
    const ddElementRange range{{0, static_cast<INT32>(first)}, {0, static_cast<INT32>(last)}};
    // Position 0 of the new structure lies before its first element, so the copies become elements
    // 1 onwards whatever first was in the source.
    if (int err = CopyElements(source, range, s, ddElementPos{0, 0})) {
        DeleteStructure(s, kScratchId);
        return err;
    }
    // The copies stand for the level's structure, under its client's ID.
    const DeviceHandle* level = Entries(pp)[pp->numObj - 1].structure;
    const XID id = ReportedId(r, level);
    const ddPickPath named{s, 0, id};
    if (puAddToList(&named, 1, r->immediateStructures) != Success) {
        DeleteStructure(s, kScratchId);
        return BadAlloc;
    }
    const int err = PickScratch(r, s, 1, StructOf(s)->numElements);
    // The elements go at once, but the handle stays listed in immediateStructures, because hits
    // may still refer to it and need its client ID.
    DeleteElementsOf(s);
    return err;
}

void miClearPickStartPath(ddRenderer* r) {
    if (!r->pickStartPath) return;
    HoldPath(r->pickStartPath, true);
    r->pickStartPath->numObj = 0;
}

void miFreePicking(ddRenderer* r) {
    DropHits(r);
    if (ddPickMeasure* m = MeasureOf(r)) {
        // A bracket left open: its path may name scratch structures.
        if (m->path) {
            HoldPath(m->path, true);
            m->path->numObj = 0;
        }
        ReleaseNameSets(m);
        // The measure can outlive the renderer; without this, FreePickMeasure would follow a
        // pointer to a freed renderer.
        m->renderer = nullptr;
    }
    puList* imm = r->immediateStructures;
    // Starts at entry 0, unlike EndPicking, because the renderer itself is going and needs no
    // bottom level any more.
    for (CARD32 i = 0; imm && i < imm->numObj; i++)
        DeleteStructure(Entries(imm)[i].structure, kScratchId);
    if (imm) imm->numObj = 0;
    if (r->pickPath) r->pickPath->numObj = 0;
}

} // namespace pexdd

int FreePickMeasure(pointer value, XID) {
    using namespace pexdd;
    auto* h = static_cast<DeviceHandle*>(value);
    if (!h) return Success;
    if (ddPickMeasure* m = PickMeasureOf(h)) {
        Xfree(m->pickDataBuffer);
        DropPath(m->path);
        ReleaseNameSets(m);
        // The renderer's pointer is cleared only if it still names this handle, so a measure it
        // has since taken up is left alone.
        if (m->renderer && m->renderer->pickMeasureHandle == h)
            m->renderer->pickMeasureHandle = nullptr;
        // A workstation's measure lets the workstation go last.
        if (m->workstation) UpdateWksRefs(m->workstation, true);
        Xfree(m);
    }
    Xfree(h);
    return Success;
}
