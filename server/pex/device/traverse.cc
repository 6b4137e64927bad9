// The structure walker.  Each level runs its elements through the
// renderer's execute table and descends into ExecuteStructure elements
// between a structure push and pop.  While picking or searching it first
// follows the given start path to its end before primitives are tested.
#include "pex/device/traverse.h"

#include "pex/device/polyline.h"

#include <cstring>

#include "pex/device/ddcontext.h"
#include "pex/device/ddpick.h"
#include "pex/device/ddrender.h"
#include "pex/device/elemdata.h"
#include "pex/device/ocforms.h"
#include "pex/device/polyline.h"

namespace pexdd {

namespace {

// Turns an id into a handle for references that carry no handle of their own. While it is null
// such references resolve to nothing, and the walker passes over them without an error.
StructureResolver immediateResolver = nullptr;

constexpr INT16 kPickId = 68;
// Types from 79 to 103 are drawn and tested for hits. Type 104 still goes through the execute
// table, but as an ordinary element; types below 1 or above 104 are counted in the path and not
// run.
constexpr INT16 kFirstPrimitive = 79, kLastPrimitive = 103, kLastType = 104;

bool Picking(const ddRenderer* r, const ddTraversePick* pick) {
    return pick || r->mode == MI_REND_PICKING;
}

// Advances the last entry of the current path by one element. The walker calls this before it runs
// the element, so the path already names that element while its table entry executes.
void CountInPath(ddRenderer* r) {
    puList* p = r->currentPath;
    if (p && p->numObj > 0) static_cast<ddElementRef*>(p->pList)[p->numObj - 1].offset++;
}

// The entry of the start path still to be matched, or null when there is no such path or its
// entries are used up.
const ddPickPath* PickStart(const ddRenderer* r, const TraversalState* st) {
    const puList* p = r->pickStartPath;
    if (!p || st->pickStartEntry >= p->numObj) return nullptr;
    return static_cast<const ddPickPath*>(p->pList) + st->pickStartEntry;
}

const ddElementRef* SearchStart(const ddTraverseSearch* s, const TraversalState* st) {
    const puList* p = s ? s->startPath : nullptr;
    if (!p || st->searchStartEntry >= p->numObj) return nullptr;
    return static_cast<const ddElementRef*>(p->pList) + st->searchStartEntry;
}

// Leaves a start path that ends at this level once its offset is reached.
void ReachStart(const ddRenderer* r, const ddTraverseSearch* search, TraversalState* st,
                CARD32 offset, bool before) {
    // The depth test holds only at the level where the start path ends. With an end offset of 5, a
    // walk from 1 leaves start mode after element 5, so testing begins at 6; a walk whose first
    // element is 6 leaves it before the loop, as 5 < 6. A walk starting at 5 must still pass over
    // 5, hence the strict comparison beforehand.
    if (st->mode == TRAVERSE_SEARCH_START) {
        const ddElementRef* e = SearchStart(search, st);
        if (e && search->startPath->numObj == st->depth &&
            (before ? e->offset < offset : e->offset <= offset))
            st->mode = TRAVERSE_EXECUTE;
    } else if (st->mode == TRAVERSE_PICK_START) {
        const ddPickPath* e = PickStart(r, st);
        if (e && r->pickStartPath->numObj == st->depth &&
            (before ? e->offset < offset : e->offset <= offset))
            st->mode = TRAVERSE_EXECUTE;
    }
}

// Whether the ExecuteStructure element at this offset is the one the start path names; a true
// result lets the walker descend. A mismatch changes nothing in the state.
bool pickES(const ddRenderer* r, TraversalState* st, DeviceHandle* s, CARD32 offset) {
    const ddPickPath* e = PickStart(r, st);
    if (!e || e->structure != s || e->offset != offset) return false;
    // With a path of three entries, matches at depths 1 and 2 move on to the next entry, and the
    // match at depth 3 switches to execution, so the structure it calls is tested from its first
    // element.
    if (st->depth < r->pickStartPath->numObj)
        st->pickStartEntry++;
    else
        st->mode = TRAVERSE_EXECUTE;
    return true;
}

bool searchES(const ddTraverseSearch* search, TraversalState* st, DeviceHandle* s, CARD32 offset) {
    const ddElementRef* e = SearchStart(search, st);
    // An entry that refers by id does not match, even if that id would resolve to this structure.
    if (!e || e->structure.kind != StructureRef::Kind::Handle || e->structure.handle != s ||
        e->offset != offset)
        return false;
    // A ceiling of 1 sets no limit. With a ceiling of 3, an element at depth 3 is refused, since
    // its structure would be walked at depth 4.
    if (search->ceiling != 1 && st->depth >= search->ceiling) return false;
    if (st->depth < search->startPath->numObj)
        st->searchStartEntry++;
    else
        st->mode = TRAVERSE_EXECUTE;
    return true;
}

// Entry index of the found or picked path: depth entries, grown as needed.
int SizePath(puList* path, CARD32 depth) {
    // Source of the blank entries appended below. A list whose element size exceeds these 32 bytes
    // is refused, because appending would read past the array.
    alignas(8) static const CARD8 zero[32] = {};
    if (puElementSize(path->type) > sizeof zero) return BadAlloc;
    while (path->numObj < depth)
        if (puAddToList(zero, 1, path) != Success) return BadAlloc;
    // Also shortens a path left longer by an earlier hit: five entries with depth 3 become three,
    // while two entries gain one blank one.
    path->numObj = depth;
    return Success;
}

// Fills one level's entry. The deepest level sizes the path and writes first, then each caller
// adds its own while unwinding: a hit at depth 3 writes index 2, then 1, then 0.
void RecordSearchHit(ddTraverseSearch* search, CARD32 index, DeviceHandle* s, CARD32 offset) {
    if (!search->path || index >= search->path->numObj) return;
    static_cast<ddElementRef*>(search->path->pList)[index] = {StructureRef::ByHandle(s), offset};
}

// Rewrites the whole path at each hit, so the last primitive hit remains. The chain supplies the
// levels above; this level has no current chain entry and comes from the arguments.
void RecordPickOne(const TraversalState* st, ddTraversePick* pick, DeviceHandle* s, CARD32 offset,
                   CARD32 pickId) {
    if (!pick->path || SizePath(pick->path, st->depth) != Success) return;
    auto* out = static_cast<ddPickPath*>(pick->path->pList);
    const CARD32 depth = st->depth;
    // At depth 3, level 1 lands in index 0 when pathOrder is 0 and in index 2 otherwise.
    for (CARD32 level = 1; level <= depth; level++) {
        const ddPickPath entry =
            level == depth ? ddPickPath{s, offset, pickId}
                           : ddPickPath{st->chain[level - 1].structure, st->chain[level - 1].offset,
                                        st->chain[level - 1].pickId};
        // Top first: this level last.
        out[pick->pathOrder == 0 ? level - 1 : depth - level] = entry;
    }
    // Set after the entries are written; if the path cannot be sized, the status stays as it was.
    pick->status = 1;
}

// A pick-all hit at this level: the chain above it and this element, top
// first.  Kept out of the walker's frame, which every level repeats.
[[gnu::noinline]] int AddHit(ddRenderer* r, const TraversalState* st, DeviceHandle* s,
                             CARD32 offset, CARD32 pickId) {
    // Large enough for any depth, as the walker refuses to go below kMaxNetworkDepth levels.
    ddPickPath path[kMaxNetworkDepth];
    const CARD32 depth = st->depth;
    for (CARD32 level = 1; level < depth; level++)
        path[level - 1] = {st->chain[level - 1].structure, st->chain[level - 1].offset,
                           st->chain[level - 1].pickId};
    path[depth - 1] = {s, offset, pickId};
    return AddPickPathToList(r, depth, path);
}

} // namespace

int CheckNetworkWork(DeviceHandle* sh) {
    BeginWorkCount();
    // The limit itself still passes; only work above it gives BadAlloc.
    return NetworkWork(sh) > kMaxTraversalWork ? BadAlloc : Success;
}

// Without a place to report a missing structure, ids that resolve to nothing add no work, and the
// count stops at the first excess.
int CheckCommandsWork(CARD32 count, const CARD8* commands, std::size_t bytes) {
    return CheckCommandsWork(count, commands, bytes, nullptr, nullptr);
}

// Sums the networks executed by a packed command list. When missing is given, id must be valid
// too: the first id that resolves to nothing is stored there and Success returned, even if the
// work was already over the limit.
int CheckCommandsWork(CARD32 count, const CARD8* commands, std::size_t bytes, bool* missing,
                      XID* id) {
    BeginWorkCount();
    if (missing) *missing = false;
    bool over = false;
    std::uint64_t sum = 0;
    std::size_t at = 0;
    // The offset stays within bytes, so the subtraction cannot wrap. Eight bytes cover the header
    // and the word after it, where ExecuteStructure keeps its id.
    for (CARD32 i = 0; i < count && bytes - at >= 8; i++) {
        INT16 type;
        CARD16 length;
        std::memcpy(&type, commands + at, 2);
        std::memcpy(&length, commands + at + 2, 2);
        // The length counts 4-byte words, header included: 3 means 12 bytes. A zero length would
        // leave the loop on the same command, so it ends the count.
        const std::size_t size = std::size_t{length} * 4;
        if (length == 0 || size > bytes - at) break; // the walk reports it
        if (type == OcExecuteStructure && length >= 2 && immediateResolver) {
            XID named;
            std::memcpy(&named, commands + at + 4, 4);
            DeviceHandle* q = immediateResolver(named);
            if (!q && missing) {
                *missing = true;
                *id = named;
                return Success;
            }
            // Past the limit only the lookups go on, for the first that
            // names none.
            if (q && !over) sum = AddWork(sum, NetworkWork(q));
            if (sum > kMaxTraversalWork) {
                if (!missing) return BadAlloc;
                over = true;
            }
        }
        // Commands with the same header after it (another kind of command
        // all of one size) are passed by their places, known before their
        // headers are read, rather than one header's length at a time.
        if (type != OcExecuteStructure) {
            // Type and length compared as one word: an equal header means the same size and again
            // not ExecuteStructure, so such commands add no work and can be skipped.
            std::uint32_t header;
            std::memcpy(&header, commands + at, 4);
            std::size_t next = at + size;
            // The fourth header read must belong to a command that fits, with at least the 8 bytes
            // the outer loop asks for. With 4-byte commands that takes 3 * 4 + 8 = 20 bytes from
            // next.
            const std::size_t room = size > 8 ? size : 8;
            auto same = [&](std::size_t place) {
                std::uint32_t h;
                std::memcpy(&h, commands + place, 4);
                return h == header;
            };
            // Four at a time while four more fit.
            while (i + 4 < count && bytes - next >= 3 * size + room && same(next) &&
                   same(next + size) && same(next + 2 * size) && same(next + 3 * size)) {
                // Here at is the last command passed, i its index and next the place after it, so
                // the shared step at the bottom moves on by one. With 12-byte commands from at =
                // 0, one round gives at = 48, next = 60 and i four higher.
                at = next + 3 * size;
                next += 4 * size;
                i += 4;
            }
            while (i + 1 < count && bytes - next >= 8 && size <= bytes - next) {
                std::uint32_t h;
                std::memcpy(&h, commands + next, 4);
                if (h != header) break;
                at = next;
                next += size;
                i++;
            }
        }
        at += size;
    }
    return over ? BadAlloc : Success;
}

// Checks a range of stored elements. A handle without a structure, or a reversed range, counts as
// no work.
int CheckElementsWork(DeviceHandle* sh, CARD32 first, CARD32 last) {
    ddStructure* s = StructOf(sh);
    if (!s || last < first) return Success;
    // The whole of a structure that executes none: its own work, kept as
    // its elements come and go, as the network count takes it.
    if (first <= 1 && last >= s->numElements && s->children->numObj == 0)
        return s->ownWork > kMaxTraversalWork ? BadAlloc : Success;
    BeginWorkCount();
    std::uint64_t sum = 0;
    ddElement* e = ElementAt(s, first);
    for (CARD32 k = first; k <= last && e && e != s->lastSentinel; k++, e = e->next) {
        sum = AddWork(sum, ElementWork(e));
        if (e->elementType == OcExecuteStructure) {
            const StructureRef ref = *ElementExecuted(e);
            // References by id add nothing beyond the element's own work.
            if (ref.kind == StructureRef::Kind::Handle && ref.handle)
                sum = AddWork(sum, NetworkWork(ref.handle));
        }
        if (sum > kMaxTraversalWork) return BadAlloc;
    }
    return Success;
}

void SetImmediateStructureResolver(StructureResolver resolve) {
    immediateResolver = resolve;
}
StructureResolver ImmediateStructureResolver() {
    return immediateResolver;
}

// Walks one structure level and calls itself for each structure it descends into. All levels share
// st, which carries the mode, depth, start path positions and chain; the result is Success or the
// first error that ended the walk.
int traverser(ddRenderer* r, DeviceHandle* sh, CARD32 first, CARD32 last, ddTraversePick* pick,
              ddTraverseSearch* search, TraversalState* st) {
    ddStructure* s = StructOf(sh);
    if (!s) return Success;
    // Tested before the depth is raised, so this return needs no undoing. It also ends the
    // recursion when structures execute each other in a cycle.
    if (st->depth >= kMaxNetworkDepth) return BadAlloc;
    st->depth++;
    const CARD16 depth = st->depth;
    // Starts as the id inherited from the caller. Being local, it is untouched by the structures
    // below: if this level has 7 and a child sets 9, later hits here still report 7.
    CARD32 levelPickId = st->pickId;
    // Taken by the outermost level and cleared for those below, whose offsets count from their own
    // first element. With a base of 100, a pick at offset 3 is reported as 103; search hits do not
    // add it.
    const CARD32 offsetBase = st->offsetBase;
    st->offsetBase = 0;
    if (last > s->numElements) last = s->numElements;
    ddElement* e = ElementAt(s, first);
    ReachStart(r, search, st, first, true);
    int result = Success;
    INT16 joined = 0;
    for (CARD32 offset = first; offset <= last && e && e != s->lastSentinel;
         offset++, e = e->next) {
        const INT16 type = e->elementType;
        // Only a plain walk gathers polylines: picking and searching look
        // at each primitive alone.  An element of the type the last one
        // joined with joins too: only other elements change what joining
        // rests on.
        const bool joins =
            (joined && type == joined) ||
            (!search && !Picking(r, pick) && st->mode == TRAVERSE_EXECUTE && r->context &&
             r->context->top && r->context->top->drawFlag && miJoinsPolylineRun(r, type));
        joined = joins ? type : 0;
        // Any other element closes the run before it is handled, since it may change what the
        // gathered polylines rest on.
        if (!joins) (void)miEndPolylineRun(r);
        if (joins) {
            CountInPath(r);
            (void)miAddElementToPolylineRun(r, e);
            // Those of its type after it, as many as the run takes at once.
            ddElement* added = nullptr;
            // The count is capped by what remains of the range: at offset 4 with last 10, at most
            // six more elements may be taken.
            const CARD32 n = offset < last ? miAddPolylineElements(r, e->next, s->lastSentinel,
                                                                   last - offset, &added)
                                           : 0;
            for (CARD32 k = 0; k < n; k++)
                CountInPath(r);
            if (n) {
                // Leaves the loop on the last element taken, for its own step to move past. Three
                // added at offset 4 give offset 7 and the element there, and the walk goes on at
                // 8.
                offset += n;
                e = added;
            }
        } else if (type == OcExecuteStructure) {
            const StructureRef ref = *ElementExecuted(e);
            DeviceHandle* q = ref.kind == StructureRef::Kind::Handle
                                  ? ref.handle
                                  : (immediateResolver ? immediateResolver(ref.id) : nullptr);
            bool descend = false;
            // While a start path is followed, only the element it names is entered; other
            // ExecuteStructure elements are skipped whole.
            switch (st->mode) {
            case TRAVERSE_EXECUTE:
                descend = true;
                break;
            case TRAVERSE_PICK_START:
                descend = pickES(r, st, sh, offset);
                break;
            case TRAVERSE_SEARCH_START:
                descend = searchES(search, st, sh, offset);
                break;
            default:
                break;
            }
            if (descend && q && StructOf(q)) {
                // No pop follows a failed push. The break leaves the element loop, so the run and
                // depth are still settled after it.
                if (int err = BeginStructure(r, q->id)) {
                    result = err;
                    break;
                }
                // Must precede the descent, because hits recorded further down read this entry as
                // part of their path.
                if (Picking(r, pick)) st->chain[depth - 1] = {sh, offset + offsetBase, levelPickId};
                result = traverser(r, q, 1, StructOf(q)->numElements, pick, search, st);
                (void)EndStructure(r);
                // Checked after the pop, so that pushes and pops stay paired on failure.
                if (result != Success) break;
                // Status 2 means a primitive below was found; this level adds its own entry and
                // passes the stop upwards.
                if (search && search->status == 2) {
                    RecordSearchHit(search, depth - 1u, sh, offset);
                    break;
                }
                if (st->mode == TRAVERSE_STOP) break;
            }
        } else if (type >= kFirstPrimitive && type <= kLastPrimitive) {
            CountInPath(r);
            // Primitives ahead of the start point are counted in the path but neither drawn nor
            // tested.
            const bool draws = st->mode != TRAVERSE_PICK_START &&
                               st->mode != TRAVERSE_SEARCH_START && r->context && r->context->top &&
                               r->context->top->drawFlag;
            if (draws) {
                (void)r->executeTable[static_cast<std::size_t>(type)](r, e);
                if (search) {
                    INT16 status = 1;
                    (void)InquireSearchStatus(r, &status);
                    search->status = status;
                    if (status == 2) {
                        // Sized here, at the deepest level, so the callers find room for their
                        // entries as they unwind.
                        if (search->path && SizePath(search->path, depth) == Success)
                            RecordSearchHit(search, depth - 1u, sh, offset);
                        st->mode = TRAVERSE_STOP;
                        break;
                    }
                }
                // Pick-all hits go to the renderer's list; a pick measure
                // keeps the last primitive hit.
                if (Picking(r, pick) && r->mode == MI_REND_PICKING) {
                    INT16 status = 0;
                    (void)InquirePickStatus(r, &status);
                    if (status == 1 && r->pickKind == PEXPickAllKind) {
                        // Each pick-all hit is appended; failing to store one ends the walk with
                        // that error.
                        if ((result = AddHit(r, st, sh, offset + offsetBase, levelPickId)) !=
                            Success)
                            break;
                    } else if (status == 1 && pick) {
                        RecordPickOne(st, pick, sh, offset + offsetBase, levelPickId);
                    }
                }
            }
        } else {
            // These elements run in the start modes too, so attributes set before the start point
            // are in force once primitives are tested.
            if (type == kPickId) levelPickId = st->pickId = static_cast<CARD32>(ElementPickId(e));
            CountInPath(r);
            if (type >= 1 && type <= kLastType)
                (void)r->executeTable[static_cast<std::size_t>(type)](r, e);
        }
        // Finishing a structure at the ceiling depth ends the whole search with status 1, not just
        // this level.
        if (search && search->ceiling != 1 && depth == search->ceiling && offset == last) {
            search->status = 1;
            st->mode = TRAVERSE_STOP;
            break;
        }
        ReachStart(r, search, st, offset, false);
    }
    (void)miEndPolylineRun(r);
    // Errors break out of the loop rather than return, so each way out of it comes through here
    // and restores the caller's depth.
    st->depth--;
    return result;
}

// Runs an ExecuteStructure element that comes through the execute table. A reference that resolves
// to nothing, or to an empty structure, succeeds without a push.
int execute_structure_OC(ddRenderer* r, ddElement* element) {
    const StructureRef ref = *ElementExecuted(element);
    DeviceHandle* q = ref.kind == StructureRef::Kind::Handle
                          ? ref.handle
                          : (immediateResolver ? immediateResolver(ref.id) : nullptr);
    if (!q || !StructOf(q) || StructOf(q)->numElements == 0) return Success;
    if (int err = BeginStructure(r, q->id)) return err;
    // Stored ExecuteStructure elements are walked by the traverser itself,
    // so this frame is never nested.
    TraversalState state;
    // With neither a pick nor a search passed, hits are collected only if the renderer itself is
    // in picking mode.
    const int result = traverser(r, q, 0, StructOf(q)->numElements, nullptr, nullptr, &state);
    (void)EndStructure(r);
    return result;
}

} // namespace pexdd
