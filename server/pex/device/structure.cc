// Structures: records, editing, search, copying, and the links between
// structures and workstations.
#include <cstring>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "os/os.h"
#include "pex/device/dderror.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddstruct.h"
#include "pex/device/elemdata.h"
#include "pex/device/elements.h"
#include "pex/device/phigswks.h"

namespace pexdd {

namespace {

// Keeps each structure as a doubly linked element list between two sentinels, with counters and a
// current-element pointer, and edits, searches, copies and reports on it. Element work goes
// through five tables indexed by type, whose ExecuteStructure entries also maintain the parent and
// child lists and, through them, the workstations a structure appears on. LinkExecute runs only
// after CheckExecute has passed, which keeps the network free of cycles so that the recursive
// walks end. Those walks stamp records with this generation number, raised before each walk, so
// old marks need no clearing but two walks must not overlap.
std::uint64_t walkGeneration = 0;
// Stamps the cached networkWork totals. It is separate from walkGeneration, so a cycle check or a
// network query between two work counts does not throw the totals away.
std::uint64_t workGeneration = 0;

// Far above the budget, and twice it still fits.
constexpr std::uint64_t kWorkCap = std::uint64_t{1} << 62;

int OutputCommandError() {
    return PexErrorBase + PEXOutputCommandError;
}

// Entry i of a list of handles, read from the list's packed bytes. There is no bounds check: the
// caller keeps i below numObj.
DeviceHandle* EntryAt(const puList* list, CARD32 i) {
    DeviceHandle* h;
    std::memcpy(&h, static_cast<const CARD8*>(list->pList) + std::size_t{i} * sizeof h, sizeof h);
    return h;
}

// Position to offset, clamped to 0 ... numElements; false for a bad whence.
bool Pos2Offset(const ddStructure* s, const ddElementPos& pos, CARD32* offset) {
    // The sum is made in 64 bits, so a negative offset or a large one cannot wrap before the
    // clamp. With the pointer at 3, whence 1 and offset -10 give -7, which becomes 0; with 8
    // elements, whence 2 and offset 5 give 13, which becomes 8.
    std::int64_t o = pos.offset;
    switch (pos.whence) {
    case 0:
        break;
    case 1:
        o += s->currentOffset;
        break;
    case 2:
        o += s->numElements;
        break;
    default:
        return false;
    }
    if (o < 0) o = 0;
    if (o > s->numElements) o = s->numElements;
    *offset = static_cast<CARD32>(o);
    return true;
}

// A range's ends; false for a bad whence.  *empty when both ends are 0.
bool RangeOffsets(const ddStructure* s, const ddElementRange& r, CARD32* low, CARD32* high,
                  bool* empty) {
    CARD32 a, b;
    if (!Pos2Offset(s, r.first, &a) || !Pos2Offset(s, r.last, &b)) return false;
    *low = a < b ? a : b;
    *high = a < b ? b : a;
    *empty = *high == 0;
    // Offset 0 is the leading sentinel, which is not part of a range, so 0 to 4 means 1 to 4. When
    // both ends are 0 this leaves low above high, so callers must test *empty before they use the
    // ends.
    if (*low == 0) *low = 1;
    return true;
}

// The element is looked up before the offset changes, because ElementAt takes the current element
// and offset as a matching pair and may start its walk there. Setting the offset first would make
// it return the wrong element.
void SetPointer(ddStructure* s, CARD32 offset) {
    ddElement* e = ElementAt(s, offset);
    s->currentElement = e;
    s->currentOffset = offset > s->numElements ? s->numElements : offset;
}

// Needs a neighbour on both sides, which the sentinels give every real element. Only the links
// change: the counters belong to the destroy table and the current pointer to the caller.
void Unlink(ddElement* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->prev = e->next = nullptr;
}

void LinkAfter(ddElement* after, ddElement* e) {
    e->prev = after;
    e->next = after->next;
    // The old successor is reached through after->next, so its back link must be set before that
    // field is overwritten. The trailing sentinel cannot be passed as after, since it has no
    // successor.
    after->next->prev = e;
    after->next = e;
}

bool IsExecute(const ddElement* e) {
    return e->elementType == kElementExecuteStructure;
}

// The structure an ExecuteStructure element runs, or null while its reference is not a handle.
// Callers must already know that e is of that type.
DeviceHandle* Executed(ddElement* e) {
    const StructureRef* ref = ElementExecuted(e);
    return ref->kind == StructureRef::Kind::Handle ? ref->handle : nullptr;
}

// Reply data: room for more bytes behind what is written, growing by
// doubling; null (data size 0) when it cannot.
CARD8* Room(PexReplyBuffer* b, std::uint64_t more) {
    const std::uint64_t used = static_cast<std::uint64_t>(b->dataSize);
    // The space counts from pHead, not from the buffer's start, since the bytes before pHead are
    // not reply data. With 90 bytes used of 100 and 20 more wanted, 200 is asked for first and
    // exactly 110 if that fails.
    const std::uint64_t room =
        static_cast<std::uint64_t>(b->bufSize) - static_cast<std::uint64_t>(b->pHead - b->pBuf);
    if (used + more > room) {
        std::uint64_t want = room * 2 > used + more ? room * 2 : used + more;
        if (puBuffRealloc(b, want) != Success && puBuffRealloc(b, used + more) != Success)
            return nullptr;
        b->dataSize = static_cast<INT32>(used);
    }
    // The data size is not advanced here; the caller adds what it really wrote. Growing may move
    // the buffer, so a pointer from an earlier call must not be used after another one.
    return b->pHead + used;
}

// Frees the handle together with its record, so neither may be touched afterwards. The elements
// are not freed here, only the sentinels, so the list must be emptied first.
void FreeRecord(DeviceHandle* h) {
    ddStructure* s = StructOf(h);
    if (s) {
        puDeleteList(s->parents);
        puDeleteList(s->children);
        puDeleteList(s->postedTo);
        puDeleteList(s->appearOn);
        Xfree(s->zeroElement);
        Xfree(s->lastSentinel);
        Xfree(s);
    }
    Xfree(h);
}

// ---- network walks ----

// The longest chain below s (s included); *reached when it meets target.
CARD32 HeightBelow(DeviceHandle* h, const DeviceHandle* target, bool* reached) {
    ddStructure* s = StructOf(h);
    // A structure shared by several parents is measured once per generation and then answers from
    // walkValue, which keeps the walk proportional to the links and not to the number of paths.
    // For A executing B executing C the heights are 3, 2 and 1.
    if (s->walkMark == walkGeneration) return s->walkValue;
    s->walkMark = walkGeneration;
    s->walkValue = 1;
    if (h == target) {
        *reached = true;
        return 1;
    }
    CARD32 best = 0;
    // Once the target is met the loops stop at every level, so the height returned is then
    // incomplete. The caller must look at *reached before it uses the number.
    for (CARD32 i = 0; i < s->children->numObj && !*reached; i++) {
        const CARD32 below = HeightBelow(EntryAt(s->children, i), target, reached);
        if (below > best) best = below;
    }
    s->walkValue = best + 1;
    return s->walkValue;
}

// The longest chain from a top structure down to h, h included: 1 without parents, 3 for a
// grandchild. It uses the same marks as HeightBelow, so it needs a generation of its own.
CARD32 HeightAbove(DeviceHandle* h) {
    ddStructure* s = StructOf(h);
    if (s->walkMark == walkGeneration) return s->walkValue;
    s->walkMark = walkGeneration;
    CARD32 best = 0;
    for (CARD32 i = 0; i < s->parents->numObj; i++) {
        const CARD32 above = HeightAbove(EntryAt(s->parents, i));
        if (above > best) best = above;
    }
    s->walkValue = best + 1;
    return s->walkValue;
}

// Shown either because it is posted itself or because a structure shown there executes it. The
// appearOn list holds one entry per such execute link, so a workstation may occur in it several
// times.
bool Visible(const ddStructure* s, DeviceHandle* wks) {
    return puInList(&wks, s->postedTo) || puInList(&wks, s->appearOn);
}

int AddVisibleEdge(DeviceHandle* h, DeviceHandle* wks);
int RemoveVisibleEdge(DeviceHandle* h, DeviceHandle* wks);

// One more reason for h to be shown on wks; the first passes it on.
int AddVisibleEdge(DeviceHandle* h, DeviceHandle* wks) {
    ddStructure* s = StructOf(h);
    // Visibility is read before the entry is added, because afterwards the answer would be yes in
    // any case. Only the change from hidden to shown goes down to the children; later links just
    // add an entry.
    const bool was = Visible(s, wks);
    if (puAddToList(&wks, 1, s->appearOn) != Success) return 1;
    return was ? Success : miAddWksToAppearLists(h, wks);
}

int RemoveVisibleEdge(DeviceHandle* h, DeviceHandle* wks) {
    ddStructure* s = StructOf(h);
    puRemoveFromList(&wks, s->appearOn);
    // Here visibility is read after the removal. If a shown structure executes h twice, the first
    // removal leaves one entry and nothing goes further down; the second hides h and takes one
    // entry from each of its children.
    return Visible(s, wks) ? Success : miRemoveWksFromAppearLists(h, wks);
}

// Each workstation p is shown on, once.
template <typename F> int ForEachVisible(const ddStructure* p, F&& f) {
    for (CARD32 i = 0; i < p->postedTo->numObj; i++)
        if (int err = f(EntryAt(p->postedTo, i))) return err;
    for (CARD32 i = 0; i < p->appearOn->numObj; i++) {
        DeviceHandle* w = EntryAt(p->appearOn, i);
        // A workstation that is in both lists, or several times in appearOn, is passed to f once.
        // LinkExecute and UnlinkExecute depend on this: one link adds or takes exactly one entry
        // per workstation.
        if (puInList(&w, p->postedTo)) continue;
        bool earlier = false;
        for (CARD32 j = 0; j < i && !earlier; j++)
            earlier = EntryAt(p->appearOn, j) == w;
        if (earlier) continue;
        if (int err = f(w)) return err;
    }
    return Success;
}

// P executing Q: the links, and Q's side shown wherever P is.
int LinkExecute(DeviceHandle* p, DeviceHandle* q) {
    if (int err = UpdateStructRefs(p, q, REF_CHILD, false)) return err;
    if (int err = UpdateStructRefs(q, p, REF_PARENT, false)) return err;
    // Walking P's lists while Q's are changed works because Q is below P and the network has no
    // cycles, so the propagation never comes back to P.
    return ForEachVisible(StructOf(p), [q](DeviceHandle* w) { return AddVisibleEdge(q, w); });
}

// Mirrors LinkExecute for a single link: one child entry, one parent entry and one appearance per
// workstation P is shown on. Called once for each ExecuteStructure element that goes away, it
// keeps the counts in step with the elements.
void UnlinkExecute(DeviceHandle* p, DeviceHandle* q) {
    UpdateStructRefs(p, q, REF_CHILD, true);
    UpdateStructRefs(q, p, REF_PARENT, true);
    ForEachVisible(StructOf(p), [q](DeviceHandle* w) { return RemoveVisibleEdge(q, w); });
}

} // namespace

// ---- element access ----

ddElement* ElementAt(ddStructure* s, CARD32 k) {
    // Finds the element at offset k by the shortest of a few routes. Offsets at or past the end
    // give the last real element, or the leading sentinel when the structure is empty. With 10
    // elements and the pointer at 6, offset 8 takes two steps from the pointer, while offset 4
    // takes four from the start.
    if (k == 0) return s->zeroElement;
    if (k >= s->numElements) return s->lastSentinel->prev;
    if (k == s->currentOffset) return s->currentElement;
    ddElement* e = s->zeroElement;
    CARD32 steps = k;
    if (k > s->currentOffset) {
        e = s->currentElement;
        steps = k - s->currentOffset;
    }
    while (steps--)
        e = e->next;
    return e;
}

// Success, or the OutputCommand error when P executing Q would close a
// cycle or make a chain longer than the bound.
int CheckExecute(DeviceHandle* p, DeviceHandle* q) {
    // A cycle would arise exactly when P can already be reached from Q, so the walk down from Q
    // looks for P. A structure executing itself, or a null handle, is refused before any walk.
    if (!p || !q || p == q) return OutputCommandError();
    walkGeneration++;
    bool reached = false;
    const CARD32 below = HeightBelow(q, p, &reached);
    if (reached) return OutputCommandError();
    // Both walks store their results in the same fields of the records, so the second needs a
    // fresh generation or it would read heights below as heights above.
    walkGeneration++;
    const CARD32 above = HeightAbove(p);
    // The new link joins the longest chain ending at P to the longest one starting at Q. With 3
    // above, P included, and 2 below, Q included, the chain becomes 5; a sum equal to the bound is
    // still accepted.
    return std::uint64_t{above} + below > kMaxNetworkDepth ? OutputCommandError() : Success;
}

// ---- traversal work ----

std::uint64_t AddWork(std::uint64_t a, std::uint64_t b) {
    // Adds with saturation. Comparing b with what is left under the cap avoids forming a sum that
    // could wrap, and once a total is at the cap it stays there.
    return a >= kWorkCap || b >= kWorkCap - a ? kWorkCap : a + b;
}

// Every word an element carries may be read once per instance (points,
// lights, half-spaces, text); an ExecuteStructure's descent is its
// network's.
std::uint64_t ElementWork(const ddElement* e) {
    // The result depends only on type and length. Creating adds it to ownWork and destroying
    // subtracts it again, so an element must not change either of them while it is in a structure.
    const INT16 type = e->elementType;
    const std::uint64_t words = e->length;
    if (type == OcExecuteStructure) return 1;
    if (type == OcNurbCurve || type == OcNurbSurface) return words * kNurbsWordWeight;
    if (type >= OcText && type <= OcAnnotationText2D) return words * kTextWordWeight;
    return words;
}

// Makes the cached totals stale. Call it before counting once any structure has been edited, and
// before the first count, because a new record's zero mark equals the initial generation.
void BeginWorkCount() {
    workGeneration++;
}

// Each child entry is one ExecuteStructure element, so a child executed
// twice counts twice; the recursion is as deep as the chain bound.
std::uint64_t NetworkWork(DeviceHandle* h) {
    // The cost of one descent into h: a fixed part, its own elements and the full total of each
    // child entry. A child worth 10 that is executed twice adds 20, though it is computed only
    // once. A null handle or one without a record costs 0.
    ddStructure* s = h ? StructOf(h) : nullptr;
    if (!s) return 0;
    if (s->workMark == workGeneration) return s->networkWork;
    std::uint64_t sum = AddWork(kDescentWork, s->ownWork);
    for (CARD32 i = 0; i < s->children->numObj && sum < kWorkCap; i++)
        sum = AddWork(sum, NetworkWork(EntryAt(s->children, i)));
    // The mark is set only after the children have been added, so it always goes with a finished
    // total. This relies on the network having no cycles, since an unfinished structure is not
    // recognised here.
    s->workMark = workGeneration;
    s->networkWork = sum;
    return sum;
}

// ---- the element tables ----

namespace {

// Parses one command into a new element and counts it in h's record. The element is not yet in the
// list: the caller links it, and until then numElements is ahead of the list.
int createCSS_Plain(DeviceHandle* h, const CARD8* oc, std::size_t bytes, StructureResolver,
                    ddElement** out) {
    if (ElementParse(oc, bytes, out) != Success) return OutputCommandError();
    ddElement* e = *out;
    ddStructure* s = StructOf(h);
    e->owner = h;
    s->numElements++;
    s->totalSize += e->length;
    s->ownWork += ElementWork(e);
    return Success;
}

int createCSS_Exec_Struct(DeviceHandle* h, const CARD8* oc, std::size_t bytes,
                          StructureResolver resolve, ddElement** out) {
    ddElement* e = nullptr;
    if (ElementParse(oc, bytes, &e) != Success) return OutputCommandError();
    StructureRef* ref = ElementExecuted(e);
    // A parsed command may name its structure by handle or by id; an id goes through the resolver.
    // Without a resolver, or when it finds nothing, the command fails as an output command error.
    DeviceHandle* q = ref->kind == StructureRef::Kind::Handle ? ref->handle
                      : resolve                               ? resolve(ref->id)
                                                              : nullptr;
    // The check comes before the link because it walks the very lists LinkExecute changes. The
    // counters are touched only after both have succeeded, so the error path needs only to destroy
    // the element.
    int err = q ? CheckExecute(h, q) : OutputCommandError();
    if (err == Success) {
        *ref = StructureRef::ByHandle(q);
        if (LinkExecute(h, q) != Success) err = 1;
    }
    if (err != Success) {
        ElementDestroy(e);
        *out = nullptr;
        return err;
    }
    ddStructure* s = StructOf(h);
    e->owner = h;
    s->numElements++;
    s->totalSize += e->length;
    s->ownWork += ElementWork(e);
    *out = e;
    return Success;
}

int destroyCSS_Plain(DeviceHandle* h, ddElement* e) {
    ddStructure* s = StructOf(h);
    s->numElements--;
    s->totalSize -= e->length;
    // The length and work must be subtracted before ElementDestroy, since both are read from the
    // element.
    s->ownWork -= ElementWork(e);
    ElementDestroy(e);
    return Success;
}

int destroyCSS_Exec_Struct(DeviceHandle* h, ddElement* e) {
    // The link is undone first because the executed structure is known only from the element's own
    // reference.
    if (DeviceHandle* q = Executed(e)) UnlinkExecute(h, q);
    return destroyCSS_Plain(h, e);
}

int copyCSS_Plain(ddElement* e, DeviceHandle* d, ddElement** out) {
    if (int err = ElementCopy(e, out)) return err;
    ddStructure* s = StructOf(d);
    (*out)->owner = d;
    s->numElements++;
    s->totalSize += e->length;
    s->ownWork += ElementWork(e);
    return Success;
}

int copyCSS_Exec_Struct(ddElement* e, DeviceHandle* d, ddElement** out) {
    DeviceHandle* q = Executed(e);
    if (!q) return OutputCommandError();
    // The check is made against the destination, not the structure the element came from: a link
    // that is fine in one may close a cycle in the other.
    if (int err = CheckExecute(d, q)) return err;
    if (int err = ElementCopy(e, out)) return err;
    if (LinkExecute(d, q) != Success) {
        ElementDestroy(*out);
        *out = nullptr;
        return 1;
    }
    ddStructure* s = StructOf(d);
    (*out)->owner = d;
    s->numElements++;
    s->totalSize += e->length;
    s->ownWork += ElementWork(e);
    return Success;
}

// Leaves numElements, totalSize and ownWork alone. That holds only because StoreElements calls it
// when the type and length of old and new command are equal.
int replaceCSS_Plain(DeviceHandle* h, ddElement* e, const CARD8* oc, StructureResolver) {
    if (int err = ElementReplace(oc, e)) return err;
    e->owner = h;
    return Success;
}

int replaceCSS_Exec_Struct(DeviceHandle* h, ddElement* e, const CARD8* oc,
                           StructureResolver resolve) {
    DeviceHandle* r = resolve ? resolve(LoadAt<CARD32>(oc + 4)) : nullptr;
    DeviceHandle* q = Executed(e);
    // A plain 1 is returned here and not a protocol error: StoreElements takes any failure of a
    // replace as a sign to create a new element, and that step reports the proper error.
    if (LoadAt<CARD16>(oc + 2) != e->length || !r) return 1;
    if (r == q) return Success;
    // Checked while the old link is still in place, so a refusal leaves the element and both
    // structures as they were.
    if (CheckExecute(h, r) != Success) return 1;
    if (q) UnlinkExecute(h, q);
    *ElementExecuted(e) = StructureRef::ByHandle(r);
    return LinkExecute(h, r) == Success ? Success : 1;
}

int inquireCSS_Plain(ddElement* e, PexReplyBuffer* b, CARD8** at) {
    return ElementInquire(e, b, at);
}

int inquireCSS_Exec_Struct(ddElement* e, PexReplyBuffer* b, CARD8** at) {
    if (int err = ElementInquire(e, b, at)) return err;
    // The stored element refers to its structure by handle, so the id is written into the word
    // after the command header, where replaceCSS_Exec_Struct reads it.
    if (DeviceHandle* q = Executed(e)) StoreAt<CARD32>(*at + 4, static_cast<CARD32>(q->id));
    return Success;
}

template <typename T> constexpr std::array<T, PEX_TABLE_SLOTS> Table(T plain, T exec) {
    std::array<T, PEX_TABLE_SLOTS> t{};
    // The same plain function fills every slot, slot 0 for proprietary commands included; only
    // ExecuteStructure gets its own, as it alone must maintain links between structures.
    for (auto& slot : t)
        slot = plain;
    t[kElementExecuteStructure] = exec;
    return t;
}

// The slot of an element type: its own for 1-104, 0 for a proprietary
// command, -1 for any other.
int Slot(INT16 type) {
    if (type < 0) return 0;
    if (type >= 1 && type <= PEX_MAX_OPCODE) return type;
    return -1;
}

} // namespace

const std::array<CreateCSSElement, PEX_TABLE_SLOTS> CreateCSSElementTable =
    Table<CreateCSSElement>(createCSS_Plain, createCSS_Exec_Struct);
const std::array<DestroyCSSElement, PEX_TABLE_SLOTS> DestroyCSSElementTable =
    Table<DestroyCSSElement>(destroyCSS_Plain, destroyCSS_Exec_Struct);
const std::array<CopyCSSElement, PEX_TABLE_SLOTS> CopyCSSElementTable =
    Table<CopyCSSElement>(copyCSS_Plain, copyCSS_Exec_Struct);
const std::array<ReplaceCSSElement, PEX_TABLE_SLOTS> ReplaceCSSElementTable =
    Table<ReplaceCSSElement>(replaceCSS_Plain, replaceCSS_Exec_Struct);
const std::array<InquireCSSElement, PEX_TABLE_SLOTS> InquireCSSElementTable =
    Table<InquireCSSElement>(inquireCSS_Plain, inquireCSS_Exec_Struct);

namespace {

void DestroyElement(DeviceHandle* h, ddElement* e) {
    const int slot = Slot(e->elementType);
    if (slot >= 0) {
        DestroyCSSElementTable[static_cast<std::size_t>(slot)](h, e);
        return;
    }
    ElementDestroy(e);
}

// Deletes low ... high (1 <= low <= high <= numElements); the pointer ends
// at low - 1.
void DeleteOffsets(DeviceHandle* h, CARD32 low, CARD32 high) {
    ddStructure* s = StructOf(h);
    ddElement* e = ElementAt(s, low);
    ddElement* before = e->prev;
    // The loop counts to the fixed high end because numElements falls with each destroyed element.
    // The next element is saved first, as Unlink clears the links. Until the pointer is set after
    // the loop it may refer to a destroyed element, so ElementAt must not be called in between.
    // Deleting 3 to 5 of 8 leaves 5 elements and the pointer at 2.
    for (CARD32 k = low; k <= high; k++) {
        ddElement* next = e->next;
        Unlink(e);
        DestroyElement(h, e);
        e = next;
    }
    s->currentElement = before;
    s->currentOffset = low - 1;
}

void DestroyAllElements(DeviceHandle* h) {
    ddStructure* s = StructOf(h);
    // DeleteOffsets needs at least one element, so an empty structure skips it and only has its
    // pointer put back to the start.
    if (s->numElements) DeleteOffsets(h, 1, s->numElements);
    s->currentElement = s->zeroElement;
    s->currentOffset = 0;
}

// The next element of type wanted at or after offset from (clamped), whose
// first word is value (any with match false); its offset in *found.
bool FindForward(ddStructure* s, CARD32 from, INT16 wanted, bool match, INT32 value,
                 CARD32* found) {
    // A start past the end is pulled back to the last element, so that element is examined again.
    // Callers that continue from a found offset plus one must stop at the end themselves. In an
    // empty structure the sentinel's type, -1, matches neither of the types searched for here.
    if (from > s->numElements) from = s->numElements;
    ddElement* e = ElementAt(s, from);
    for (CARD32 k = from; k <= s->numElements; k++, e = e->next) {
        if (e->elementType != wanted) continue;
        if (match && ElementLabel(e) != value) continue;
        *found = k;
        return true;
    }
    return false;
}

bool FindLabel(ddStructure* s, CARD32 from, INT32 label, CARD32* found) {
    return FindForward(s, from, kElementLabel, true, label, found);
}

int LabelError() {
    return PexErrorBase + PEXLabelError;
}

} // namespace

// ---- the operations ----

int CreateStructure(DeviceHandle* handle) {
    handle->deviceData = nullptr;
    auto* s = static_cast<ddStructure*>(Xcalloc(sizeof(ddStructure)));
    if (!s) return BadAlloc;
    s->zeroElement = static_cast<ddElement*>(Xcalloc(sizeof(ddElement)));
    s->lastSentinel = static_cast<ddElement*>(Xcalloc(sizeof(ddElement)));
    s->parents = puCreateList(PU_STRUCTURE_REFS);
    s->children = puCreateList(PU_STRUCTURE_REFS);
    s->postedTo = puCreateList(PU_WKS_REFS);
    s->appearOn = puCreateList(PU_WKS_REFS);
    if (!s->zeroElement || !s->lastSentinel || !s->parents || !s->children || !s->postedTo ||
        !s->appearOn) {
        handle->deviceData = s;
        FreeRecord(handle);
        return BadAlloc;
    }
    // The sentinels have type -1, which belongs to no command, and are left out of numElements and
    // totalSize. They spare the list code every test for a first or last element.
    for (ddElement* sentinel : {s->zeroElement, s->lastSentinel}) {
        sentinel->elementType = -1;
        sentinel->length = 1;
    }
    s->zeroElement->next = s->lastSentinel;
    s->lastSentinel->prev = s->zeroElement;
    s->currentElement = s->zeroElement;
    handle->deviceData = s;
    return Success;
}

int CopyStructure(DeviceHandle* source, DeviceHandle* destination) {
    if (source == destination) return Success;
    ddStructure* src = StructOf(source);
    ddStructure* dst = StructOf(destination);
    // All execute links are tested before the destination is emptied, so a copy that would close a
    // cycle or go too deep leaves the destination as it was.
    for (ddElement* e = src->zeroElement->next; e != src->lastSentinel; e = e->next)
        if (IsExecute(e))
            if (int err = CheckExecute(destination, Executed(e))) return err;
    DestroyAllElements(destination);
    const ddElementRange all{{0, 0}, {2, 0}};
    if (int err = CopyElements(source, all, destination, {0, 0})) return err;
    dst->editMode = src->editMode;
    dst->currentElement = dst->zeroElement;
    dst->currentOffset = 0;
    // CopyElements leaves the pointer at the last copy; the destination takes over the source's
    // offset instead, resolved to its own element by a walk from the start.
    SetPointer(dst, src->currentOffset);
    return Success;
}

int DeleteStructureRefs(DeviceHandle* handle) {
    ddStructure* s = StructOf(handle);
    // Each round clears the first parent of every element that executes the structure, and each
    // destroyed element takes its entry out of the parent list. A parent that executes it three
    // times is therefore done in one round, and the round count bounds the loop.
    for (CARD32 rounds = s->parents->numObj; rounds && s->parents->numObj; rounds--) {
        DeviceHandle* ph = EntryAt(s->parents, 0);
        ddStructure* p = StructOf(ph);
        CARD32 k = 1;
        for (ddElement* e = p->zeroElement->next; e != p->lastSentinel;) {
            ddElement* next = e->next;
            if (IsExecute(e) && Executed(e) == handle) {
                // The pointer is moved before Unlink, which clears e->prev. If it was on the
                // element it steps back by one; if it was further on it keeps its element and only
                // the offset drops: pointer 5 with element 3 removed becomes 4. The counter k
                // stays put on a removal, as the next element moves into that offset.
                if (p->currentElement == e) {
                    p->currentElement = e->prev;
                    p->currentOffset--;
                } else if (k < p->currentOffset) {
                    p->currentOffset--;
                }
                Unlink(e);
                DestroyElement(ph, e);
            } else {
                k++;
            }
            e = next;
        }
    }
    return Success;
}

} // namespace pexdd

int DeleteStructure(pointer value, XID) {
    using namespace pexdd;
    auto* h = static_cast<DeviceHandle*>(value);
    if (!h) return Success;
    ddStructure* s = StructOf(h);
    if (!s) {
        Xfree(h);
        return Success;
    }
    int err = Success;
    puList* shown = nullptr;
    // The workstations are gathered before anything is taken apart, since the unposting and
    // unlinking below empty both lists. If the gathering fails the structure is still deleted, and
    // only the update of the workstations is left out.
    if (s->postedTo->numObj || s->appearOn->numObj) {
        shown = puCreateList(PU_WKS_REFS);
        if (!shown || puMergeLists(s->postedTo, s->appearOn, shown) != Success) err = BadAlloc;
    }
    for (CARD32 n = s->postedTo->numObj; n && s->postedTo->numObj; n--)
        UnpostStructure(EntryAt(s->postedTo, 0), h);
    DeleteStructureRefs(h);
    DestroyAllElements(h);
    if (shown) {
        if (err == Success) err = miDealWithDynamics(kDynDeleteStruct, shown);
        puDeleteList(shown);
    }
    // While pick or search paths still hold references, the emptied record stays behind, marked as
    // freed, and UpdateStructRefs releases it with the last reference.
    h->id = 1;
    s->freed = 1;
    if (s->refCount == 0) FreeRecord(h);
    return err;
}

namespace pexdd {

int InquireStructureInfo(CARD16, DeviceHandle* handle, CARD32, CARD16* editMode, CARD32* elementPtr,
                         CARD32* numElements, CARD32* lengthStructure, CARD16* hasRefs) {
    const ddStructure* s = StructOf(handle);
    *editMode = s->editMode;
    *elementPtr = s->currentOffset;
    *numElements = s->numElements;
    *lengthStructure = s->totalSize;
    *hasRefs = s->parents->numObj ? 1 : 0;
    return Success;
}

int InquireElementInfo(DeviceHandle* handle, const ddElementRange& range, CARD32* count,
                       PexReplyBuffer* buffer) {
    ddStructure* s = StructOf(handle);
    CARD32 low, high;
    bool empty;
    if (!RangeOffsets(s, range, &low, &high, &empty)) return BadValue;
    if (empty) return Success;
    const CARD32 n = high - low + 1;
    CARD8* p = Room(buffer, std::uint64_t{n} * 4);
    if (!p) return BadAlloc;
    ddElement* e = ElementAt(s, low);
    // Four bytes per element: its type and its length, two bytes each. For offsets 2 to 4 that is
    // three entries and 12 bytes.
    for (CARD32 i = 0; i < n; i++, e = e->next, p += 4) {
        StoreAt<CARD16>(p, static_cast<CARD16>(e->elementType));
        StoreAt<CARD16>(p + 2, e->length);
    }
    buffer->dataSize += static_cast<INT32>(n * 4);
    *count = n;
    return Success;
}

namespace {

// Preorder of the network below h, each structure once; *post (when
// given) gets the postorder.
int CollectNetwork(DeviceHandle* h, puList* pre, puList* post) {
    ddStructure* s = StructOf(h);
    // The mark keeps a shared structure from being collected twice and also records that it
    // belongs to the set. The value 1 means it is to be reported, which InquireStructureNetwork
    // may take back.
    if (s->walkMark == walkGeneration) return Success;
    s->walkMark = walkGeneration;
    s->walkValue = 1;
    if (puAddToList(&h, 1, pre) != Success) return BadAlloc;
    for (CARD32 i = 0; i < s->children->numObj; i++)
        if (int err = CollectNetwork(EntryAt(s->children, i), pre, post)) return err;
    if (post && puAddToList(&h, 1, post) != Success) return BadAlloc;
    return Success;
}

} // namespace

int InquireStructureNetwork(DeviceHandle* handle, CARD16 which, CARD32* count,
                            PexReplyBuffer* buffer) {
    if (which > 1) return BadValue;
    puList* pre = puCreateList(PU_STRUCTURE_REFS);
    puList* post = which ? puCreateList(PU_STRUCTURE_REFS) : nullptr;
    int err = !pre || (which && !post) ? BadAlloc : Success;
    walkGeneration++;
    if (err == Success) err = CollectNetwork(handle, pre, post);
    if (err == Success && which) {
        // Reverse postorder puts every parent inside the set before its
        // children: one pass keeps those whose parents all stay.
        for (CARD32 i = post->numObj; i-- > 0;) {
            ddStructure* s = StructOf(EntryAt(post, i));
            bool keep = true;
            for (CARD32 j = 0; j < s->parents->numObj && keep; j++) {
                const ddStructure* p = StructOf(EntryAt(s->parents, j));
                // A parent outside the set, or one already dropped, drops the child too. If h
                // executes A and B and an outside structure also executes A, then h and B are
                // reported, while A and everything below it are not. The start structure itself is
                // judged in the same way.
                keep = p->walkMark == walkGeneration && p->walkValue;
            }
            s->walkValue = keep ? 1 : 0;
        }
    }
    CARD32 n = 0;
    if (err == Success) {
        // Room is reserved for the whole set, though fewer ids may be written; the data size grows
        // only by those that were.
        CARD8* p = Room(buffer, std::uint64_t{pre->numObj} * 4);
        if (!p) err = BadAlloc;
        for (CARD32 i = 0; p && i < pre->numObj; i++) {
            DeviceHandle* h = EntryAt(pre, i);
            if (!StructOf(h)->walkValue) continue;
            StoreAt<CARD32>(p + std::size_t{n} * 4, static_cast<CARD32>(h->id));
            n++;
        }
        if (p) buffer->dataSize += static_cast<INT32>(n * 4);
    }
    puDeleteList(pre);
    puDeleteList(post);
    if (err == Success) *count = n;
    return err;
}

namespace {

// The most a path walk may do, in structures visited, elements looked at
// and path entries compared, and the most its reply may hold: paths grow
// with the product of the sharing at each level, so a wide network of
// shared children would otherwise keep the server walking for hours.
constexpr std::uint64_t kPathWalkBudget = std::uint64_t{1} << 24;
constexpr std::uint64_t kMaxPathReplyBytes = std::uint64_t{1} << 24;

// One step of a path: a structure and the offset of the element in it that executes the next one
// down. The bottom structure has offset 0.
struct PathEntry {
    DeviceHandle* structure;
    CARD32 offset;
};

// The state of one path query. The walkers use path as a stack, lowering length after each step
// returns, and End turns the current stack into a reply record. The error is sticky: once it is
// set the walkers return and nothing more is written.
struct PathWalk {
    PexReplyBuffer* buffer;
    bool topFirst;
    bool builtTopFirst; // descendants; ancestors are built bottom first
    CARD32 depth;
    bool unique; // truncated in the order opposite to the walk
    PathEntry path[kMaxNetworkDepth + 1];
    CARD32 length;
    CARD32 count;
    std::uint64_t steps;
    int error;

    bool Spend(std::uint64_t n) {
        steps += n;
        if (steps > kPathWalkBudget) error = BadAlloc;
        return error == Success;
    }
    bool Push(DeviceHandle* s, CARD32 offset) {
        // The array has one place more than the depth bound, so the last valid index is
        // kMaxNetworkDepth and a push is refused once length has passed it.
        if (length > kMaxNetworkDepth) {
            error = BadAlloc;
            return false;
        }
        path[length++] = {s, offset};
        return true;
    }
    void End();
};

void PathWalk::End() {
    if (error) return;
    // A depth of 0 means no limit, and a path shorter than the depth is written whole. The record
    // is a count followed by eight bytes per step, so three steps take 28 bytes.
    const CARD32 n = depth && depth < length ? depth : length;
    const std::uint64_t bytes = 4 + std::uint64_t{n} * 8;
    const std::uint64_t used = static_cast<std::uint64_t>(buffer->dataSize);
    if (used + bytes > kMaxPathReplyBytes) {
        error = BadAlloc;
        return;
    }
    CARD8* p = Room(buffer, bytes);
    if (!p) {
        error = BadAlloc;
        return;
    }
    // The first n in order when the order is the build's, else the last n
    // in reverse.
    const bool forward = topFirst == builtTopFirst;
    StoreAt<CARD32>(p, n);
    for (CARD32 i = 0; i < n; i++) {
        const PathEntry& e = forward ? path[i] : path[length - 1 - i];
        StoreAt<CARD32>(p + 4 + i * 8, static_cast<CARD32>(e.structure->id));
        StoreAt<CARD32>(p + 8 + i * 8, e.offset);
    }
    // When the part kept lies at the far end of the walk, different paths can be cut to the same
    // record. The new one is compared with all written before it, and a duplicate is dropped by
    // leaving the data size as it was.
    if (unique && n < length) {
        const CARD8* q = buffer->pHead;
        const CARD8* end = buffer->pHead + used;
        while (q < end) {
            const CARD32 m = LoadAt<CARD32>(q);
            if (!Spend(m + 1)) return;
            if (m == n && std::memcmp(q, p, bytes) == 0) return;
            q += 4 + std::size_t{m} * 8;
        }
    }
    buffer->dataSize += static_cast<INT32>(bytes);
    count++;
}

void WalkDescendants(PathWalk& w, DeviceHandle* h) {
    ddStructure* s = StructOf(h);
    if (!w.Spend(1)) return;
    // When paths are written top first, nothing deeper than the limit can appear in the record, so
    // the walk stops there. The structure pushed here lies beyond the cut and only makes the path
    // longer than the depth; for depth 1 each execute element of the start gives its own record.
    if (!s->children->numObj || (w.topFirst && w.depth && w.length >= w.depth)) {
        if (w.Push(h, 0)) {
            w.End();
            w.length--;
        }
        return;
    }
    CARD32 k = 1;
    for (ddElement* e = s->zeroElement->next; e != s->lastSentinel && !w.error; e = e->next, k++) {
        if (!w.Spend(1)) return;
        // Every execute element is a path of its own, so a child executed at offsets 2 and 5 is
        // walked twice and gives records that differ in the offset.
        if (!IsExecute(e) || !Executed(e)) continue;
        if (!w.Push(h, k)) return;
        WalkDescendants(w, Executed(e));
        w.length--;
    }
}

void WalkAncestors(PathWalk& w, DeviceHandle* h) {
    ddStructure* s = StructOf(h);
    if (!w.Spend(1)) return;
    // The structure h is already on the path here, pushed by the caller. A structure without
    // parents ends the path, and so does reaching the depth when the record is written from the
    // bottom.
    if (!s->parents->numObj || (!w.topFirst && w.depth && w.length >= w.depth)) {
        w.End();
        return;
    }
    for (CARD32 i = s->parents->numObj; i-- > 0 && !w.error;) {
        DeviceHandle* ph = EntryAt(s->parents, i);
        // A parent has one entry for each of its links, but its elements are scanned once for all
        // of them. Walking backwards, an entry whose parent also stands further on is skipped as
        // already done.
        bool later = false;
        for (CARD32 j = i + 1; j < s->parents->numObj && !later; j++)
            later = EntryAt(s->parents, j) == ph;
        if (!w.Spend(s->parents->numObj - i) || later) continue;
        ddStructure* p = StructOf(ph);
        CARD32 k = 1;
        for (ddElement* e = p->zeroElement->next; e != p->lastSentinel && !w.error;
             e = e->next, k++) {
            if (!w.Spend(1)) return;
            if (!IsExecute(e) || Executed(e) != h) continue;
            if (!w.Push(ph, k)) return;
            WalkAncestors(w, ph);
            w.length--;
        }
    }
}

int InquirePaths(DeviceHandle* handle, CARD16 order, CARD32 depth, CARD32* count,
                 PexReplyBuffer* buffer, bool descendants) {
    if (order > 1) return BadValue;
    auto* w = static_cast<PathWalk*>(Xcalloc(sizeof(PathWalk)));
    if (!w) return BadAlloc;
    w->buffer = buffer;
    w->topFirst = order == 0;
    w->builtTopFirst = descendants;
    w->depth = depth;
    // The walkers cut at the depth only when the reply order is the build order. In the other
    // order whole paths are built and truncated in End, which is where equal records can arise.
    w->unique = w->topFirst != descendants;
    buffer->dataSize = 0;
    if (descendants) {
        WalkDescendants(*w, handle);
    } else if (w->Push(handle, 0)) {
        WalkAncestors(*w, handle);
    }
    const int err = w->error;
    if (err == Success)
        *count = w->count;
    else
        buffer->dataSize = 0;
    Xfree(w);
    return err;
}

} // namespace

int InquireAncestors(DeviceHandle* handle, CARD16 pathOrder, CARD32 pathDepth, CARD32* count,
                     PexReplyBuffer* buffer) {
    return InquirePaths(handle, pathOrder, pathDepth, count, buffer, false);
}

int InquireDescendants(DeviceHandle* handle, CARD16 pathOrder, CARD32 pathDepth, CARD32* count,
                       PexReplyBuffer* buffer) {
    return InquirePaths(handle, pathOrder, pathDepth, count, buffer, true);
}

int InquireElements(DeviceHandle* handle, const ddElementRange& range, CARD32* count,
                    PexReplyBuffer* buffer) {
    ddStructure* s = StructOf(handle);
    CARD32 low, high;
    bool empty;
    if (!RangeOffsets(s, range, &low, &high, &empty)) return BadValue;
    *count = 0;
    if (empty) return Success;
    ddElement* e = ElementAt(s, low);
    for (CARD32 k = low; k <= high; k++, e = e->next) {
        const int slot = Slot(e->elementType);
        // Room first, by doubling, so a long fetch stays linear.
        if (!Room(buffer, std::uint64_t{e->length} * 4)) return BadAlloc;
        // Taken again for every element, because Room may have moved the buffer.
        CARD8* at = buffer->pHead + buffer->dataSize;
        const int err =
            slot < 0 ? 1 : InquireCSSElementTable[static_cast<std::size_t>(slot)](e, buffer, &at);
        if (err != Success) return err;
        buffer->dataSize += static_cast<INT32>(e->length) * 4;
        (*count)++;
    }
    return Success;
}

int SetEditMode(DeviceHandle* handle, CARD16 mode) {
    if (mode > kEditReplace) return BadValue;
    StructOf(handle)->editMode = mode;
    return Success;
}

int SetElementPointer(DeviceHandle* handle, const ddElementPos& position) {
    ddStructure* s = StructOf(handle);
    CARD32 o;
    if (!Pos2Offset(s, position, &o)) return BadValue;
    SetPointer(s, o);
    return Success;
}

int SetElementPointerAtLabel(DeviceHandle* handle, INT32 label, INT32 offset) {
    ddStructure* s = StructOf(handle);
    CARD32 at;
    if (!FindLabel(s, s->currentOffset + 1, label, &at)) return LabelError();
    CARD32 o = at + static_cast<CARD32>(offset);
    if (o > s->numElements) o = s->numElements;
    SetPointer(s, o);
    return Success;
}

int ElementSearch(DeviceHandle* handle, const ddElementPos& position, CARD32 direction,
                  CARD32 numIncl, CARD32 numExcl, const CARD16* inclList, const CARD16* exclList,
                  CARD16* status, CARD32* foundOffset) {
    ddStructure* s = StructOf(handle);
    CARD32 o;
    if (!Pos2Offset(s, position, &o)) return BadValue;
    if (direction > 1) return BadValue;
    *status = 1;
    *foundOffset = 0;
    auto in = [](const CARD16* list, CARD32 n, INT16 type) {
        for (CARD32 i = 0; i < n; i++) {
            // A 0 in a list matches any type, and the exclusion list wins over the inclusion list.
            // A 0 among the exclusions therefore finds nothing.
            const CARD16 t = LoadAt<CARD16>(list + i);
            if (t == 0 || static_cast<INT16>(t) == type) return true;
        }
        return false;
    };
    ddElement* e = ElementAt(s, o);
    // The starting element is examined too. At offset 0 that is the leading sentinel, which an
    // inclusion list containing 0 does match.
    for (CARD32 k = o; k <= s->numElements;) {
        if (in(inclList, numIncl, e->elementType) && !in(exclList, numExcl, e->elementType)) {
            *status = 2;
            *foundOffset = k;
            return Success;
        }
        if (direction == 0) {
            e = e->next;
            k++;
        } else {
            // The offset is unsigned, so the backward search must end before stepping below 0;
            // otherwise it would wrap to a huge value and the element before the sentinel is null.
            if (k == 0) break;
            e = e->prev;
            k--;
        }
    }
    return Success;
}

// Stores the commands one by one, either inserted after the pointer or replacing elements from the
// pointer on. It stops at the first bad command but keeps those stored before it, and then gives
// the caller an error record to own, or null if there is no memory for one.
int StoreElements(DeviceHandle* handle, CARD32 count, const CARD8* commands, std::size_t bytes,
                  StructureResolver resolve, CARD8** errorRecord) {
    ddStructure* s = StructOf(handle);
    *errorRecord = nullptr;
    if (s->editMode > kEditReplace) {
        ErrorF("tsk, tsk, the edit mode was set wrong\n");
        return BadImplementation;
    }
    const bool replace = s->editMode == kEditReplace;
    ddElement* pred = s->currentElement;
    ddElement* candidate = s->currentElement;
    CARD32 candOffset = s->currentOffset;
    ddElement* last = nullptr;
    CARD32 lastOffset = 0;
    CARD32 stored = 0;
    int err = Success;
    INT16 failedType = 0;
    std::size_t at = 0;
    for (; stored < count; stored++) {
        const CARD8* oc = commands + at;
        const std::size_t left = bytes - at;
        const auto type = left >= 4 ? static_cast<INT16>(LoadAt<CARD16>(oc)) : INT16{0};
        const CARD16 length = left >= 4 ? LoadAt<CARD16>(oc + 2) : CARD16{0};
        const int slot = Slot(type);
        // Lengths are in words of four bytes and include the header, so 0 is invalid and would
        // also stop the loop from advancing. A command of length 5 needs 20 bytes left; with 16 it
        // is refused before anything is parsed.
        if (left < 4 || length == 0 || std::size_t{length} * 4 > left || slot < 0) {
            err = OutputCommandError();
            failedType = type;
            break;
        }
        const auto index = static_cast<std::size_t>(slot);
        ddElement* placed = nullptr;
        CARD32 placedOffset;
        if (!replace) {
            err = CreateCSSElementTable[index](handle, oc, left, resolve, &placed);
            if (err) {
                failedType = type;
                break;
            }
            LinkAfter(pred, placed);
            placedOffset = candOffset + 1;
            candOffset = placedOffset;
        } else {
            // The sentinels cannot be replaced. With the pointer at 0 the first command goes in
            // front of element 1, and once the old elements run out the remaining commands are
            // appended.
            const bool real = candidate != s->zeroElement && candidate != s->lastSentinel;
            if (real && candidate->elementType == type && candidate->length == length &&
                ReplaceCSSElementTable[index](handle, candidate, oc, resolve) == Success) {
                placed = candidate;
                placedOffset = candOffset;
            } else {
                // The new element is created before the old one is destroyed, so a bad command
                // leaves the old element in place.
                err = CreateCSSElementTable[index](handle, oc, left, resolve, &placed);
                if (err) {
                    failedType = type;
                    break;
                }
                // The place is taken from the old element's predecessor, which must be read before
                // Unlink clears it.
                ddElement* after = candidate == s->zeroElement ? s->zeroElement : candidate->prev;
                if (real) {
                    Unlink(candidate);
                    DestroyElement(handle, candidate);
                }
                LinkAfter(after, placed);
                placedOffset = candidate == s->zeroElement ? 1 : candOffset;
            }
            // Continues with the old element behind the new one. Replacing from offset 3 with two
            // commands touches 3 and 4 and leaves the pointer at 4.
            candidate = placed->next;
            candOffset = placedOffset + 1;
        }
        pred = placed;
        last = placed;
        lastOffset = placedOffset;
        at += std::size_t{length} * 4;
    }
    // Inserting leaves the pointer where it was on a failure; replacing
    // moves it over what was done, so it never rests on a destroyed element.
    if (last && (err == Success || replace)) {
        s->currentElement = last;
        s->currentOffset = lastOffset;
    }
    if (err == Success) {
        if (stored) miDealWithStructDynamics(kDynStructModify, handle);
        return Success;
    }
    if (stored) miDealWithStructDynamics(kDynStructModify, handle);
    auto* record = static_cast<CARD8*>(Xcalloc(32));
    if (record) {
        record[1] = static_cast<CARD8>(PexErrorBase + PEXOutputCommandError);
        StoreAt<CARD32>(record + 4, static_cast<CARD32>(handle->id));
        StoreAt<CARD16>(record + 12, static_cast<CARD16>(failedType));
        // The number stored before the failure, which is also the zero-based index of the command
        // that failed, cut to 16 bits.
        StoreAt<CARD16>(record + 14, static_cast<CARD16>(stored));
    }
    *errorRecord = record;
    return err;
}

int DeleteElements(DeviceHandle* handle, const ddElementRange& range) {
    ddStructure* s = StructOf(handle);
    CARD32 low, high;
    bool empty;
    if (!RangeOffsets(s, range, &low, &high, &empty)) return BadValue;
    if (empty) return Success;
    DeleteOffsets(handle, low, high);
    return miDealWithStructDynamics(kDynStructModify, handle);
}

int DeleteToLabel(DeviceHandle* handle, const ddElementPos& position, INT32 label) {
    ddStructure* s = StructOf(handle);
    CARD32 o, at;
    if (!Pos2Offset(s, position, &o)) return BadValue;
    if (!FindLabel(s, o + 1, label, &at)) return LabelError();
    // Nothing lies between the position and the label. This also covers a position at the end,
    // where the search is pulled back to the last element and finds it at the position itself.
    if (at <= o + 1) {
        SetPointer(s, o);
        return Success;
    }
    // Both ends stay: the element at the position and the label. With position 2 and the label at
    // 6, elements 3 to 5 go, the label moves to 3 and the pointer ends at 2.
    DeleteOffsets(handle, o + 1, at - 1);
    return miDealWithStructDynamics(kDynStructModify, handle);
}

int DeleteBetweenLabels(DeviceHandle* handle, INT32 label1, INT32 label2) {
    ddStructure* s = StructOf(handle);
    CARD32 at;
    if (!FindLabel(s, s->currentOffset + 1, label1, &at)) return LabelError();
    // The first label's offset becomes the starting position, so the second is looked for only
    // behind it. If either label is not found, neither the elements nor the pointer change.
    return DeleteToLabel(handle, {0, static_cast<INT32>(at)}, label2);
}

int CopyElements(DeviceHandle* source, const ddElementRange& range, DeviceHandle* destination,
                 const ddElementPos& position) {
    ddStructure* src = StructOf(source);
    ddStructure* dst = StructOf(destination);
    CARD32 low, high, o;
    bool empty;
    if (!RangeOffsets(src, range, &low, &high, &empty) || !Pos2Offset(dst, position, &o))
        return BadValue;
    if (empty) return Success;
    // Every execute link is checked before the first copy is made, so a cycle or an excessive
    // depth is refused with the destination unchanged.
    ddElement* first = ElementAt(src, low);
    ddElement* e = first;
    for (CARD32 k = low; k <= high; k++, e = e->next)
        if (IsExecute(e))
            if (int err = CheckExecute(destination, Executed(e))) return err;
    // The copies go onto a chain of their own first, so a structure can be
    // copied into itself.
    ddElement* after = ElementAt(dst, o);
    ddElement* head = nullptr;
    ddElement* tail = nullptr;
    CARD32 copied = 0;
    int err = Success;
    e = first;
    for (CARD32 k = low; k <= high; k++, e = e->next) {
        const int slot = Slot(e->elementType);
        ddElement* copy = nullptr;
        err = slot < 0 ? 1
                       : CopyCSSElementTable[static_cast<std::size_t>(slot)](e, destination, &copy);
        if (err) break;
        copy->prev = tail;
        copy->next = nullptr;
        if (tail)
            tail->next = copy;
        else
            head = copy;
        tail = copy;
        copied++;
    }
    // Whatever was copied is spliced in even after an error, because the copy functions have
    // already counted it in the destination. Copying 3 elements to position 2 puts them at 3 to 5
    // and the pointer at 5.
    if (head) {
        head->prev = after;
        tail->next = after->next;
        after->next->prev = tail;
        after->next = head;
        dst->currentElement = tail;
        dst->currentOffset = o + copied;
    }
    const int dynamics = miDealWithStructDynamics(kDynStructModify, destination);
    return err ? err : dynamics;
}

int ChangeStructureReferences(DeviceHandle* oldHandle, DeviceHandle* newHandle) {
    if (oldHandle == newHandle) return Success;
    ddStructure* old = StructOf(oldHandle);
    // Every parent is checked before any changes, so a refusal changes
    // nothing.
    for (CARD32 i = 0; i < old->parents->numObj; i++)
        if (int err = CheckExecute(EntryAt(old->parents, i), newHandle)) return err;
    // Each round converts one execute element. UnlinkExecute takes the old structure's parent
    // entry away, so the first entry is always one still to be done, and n bounds the number of
    // rounds.
    for (CARD32 n = old->parents->numObj; n && old->parents->numObj; n--) {
        DeviceHandle* ph = EntryAt(old->parents, 0);
        ddStructure* p = StructOf(ph);
        CARD32 at;
        ddElement* e = nullptr;
        for (CARD32 from = 1; FindForward(p, from, kElementExecuteStructure, false, 0, &at);
             from = at + 1) {
            ddElement* candidate = ElementAt(p, at);
            if (Executed(candidate) == oldHandle) {
                e = candidate;
                break;
            }
            // FindForward pulls a start past the end back to the last element, so without this
            // stop the search would find that element again for ever.
            if (at >= p->numElements) break;
        }
        if (!e) return 1;
        // As replacing the element by one executing the new structure.
        UnlinkExecute(ph, oldHandle);
        *ElementExecuted(e) = StructureRef::ByHandle(newHandle);
        // The element stays in its list with only its reference changed, so the parent's counters
        // and pointer remain right.
        if (LinkExecute(ph, newHandle) != Success) return BadAlloc;
    }
    for (CARD32 n = old->postedTo->numObj; n && old->postedTo->numObj; n--) {
        DeviceHandle* w = EntryAt(old->postedTo, 0);
        // Where the new structure is already posted it keeps its own priority; otherwise it takes
        // over the old one's, which must be read before the old structure is unposted.
        if (!puInList(&w, StructOf(newHandle)->postedTo)) {
            double priority = 0;
            miGetStructurePriority(w, oldHandle, &priority);
            if (int err = PostStructure(w, newHandle, priority)) return err;
        }
        UnpostStructure(w, oldHandle);
    }
    miDealWithStructDynamics(kDynRefModify, newHandle);
    return Success;
}

int UpdateStructRefs(DeviceHandle* handle, void* reference, int kind, bool remove) {
    ddStructure* s = StructOf(handle);
    auto* ref = static_cast<DeviceHandle*>(reference);
    switch (kind) {
    case REF_POSTING:
        if (remove) {
            // Removing a posting that does not exist must stop here. Otherwise a structure that
            // was not shown at all would pass the visibility test below and take appearances from
            // its children that it had not given them.
            if (!puInList(&ref, s->postedTo)) return Success;
            puRemoveFromList(&ref, s->postedTo);
            return Visible(s, ref) ? Success : miRemoveWksFromAppearLists(handle, ref);
        } else {
            const bool was = Visible(s, ref);
            if (puAddToList(&ref, 1, s->postedTo) != Success) return BadAlloc;
            return was ? Success : miAddWksToAppearLists(handle, ref);
        }
    case REF_PARENT:
        if (remove) return puRemoveFromList(&ref, s->parents);
        return puAddToList(&ref, 1, s->parents) == Success ? Success : BadAlloc;
    case REF_CHILD:
        if (remove) return puRemoveFromList(&ref, s->children);
        return puAddToList(&ref, 1, s->children) == Success ? Success : BadAlloc;
    case REF_PICK_PATH:
    case REF_SEARCH_PATH:
        if (!remove) {
            s->refCount++;
        } else if (s->refCount) {
            s->refCount--;
            // The last path reference to a deleted structure frees both the record and the handle,
            // so a caller must not use the handle after removing such a reference.
            if (s->freed && s->refCount == 0) FreeRecord(handle);
        }
        return Success;
    default:
        return Success;
    }
}

// h has just come to be shown on wks: each ExecuteStructure element of h
// gives its structure one more reason to be shown there.
int miAddWksToAppearLists(DeviceHandle* handle, DeviceHandle* wks) {
    ddStructure* s = StructOf(handle);
    for (CARD32 i = 0; i < s->children->numObj; i++)
        if (AddVisibleEdge(EntryAt(s->children, i), wks) != Success) return 1;
    return Success;
}

// The counterpart of miAddWksToAppearLists, for a structure that has just stopped being shown.
// Each child entry gives back one appearance, and the recursion goes on only below children that
// nothing else keeps visible.
int miRemoveWksFromAppearLists(DeviceHandle* handle, DeviceHandle* wks) {
    ddStructure* s = StructOf(handle);
    for (CARD32 i = 0; i < s->children->numObj; i++)
        RemoveVisibleEdge(EntryAt(s->children, i), wks);
    return Success;
}

int get_wks_postings(DeviceHandle* handle, PexReplyBuffer* buffer) {
    ddStructure* s = StructOf(handle);
    CARD8* p = Room(buffer, std::uint64_t{s->postedTo->numObj} * 4);
    if (!p) return BadAlloc;
    for (CARD32 i = 0; i < s->postedTo->numObj; i++)
        StoreAt<CARD32>(p + i * 4, static_cast<CARD32>(EntryAt(s->postedTo, i)->id));
    // The data size is set and not added to, so the buffer must arrive with no data in it.
    buffer->dataSize = static_cast<INT32>(s->postedTo->numObj * 4);
    return Success;
}

// Accepts a path when each structure is the one executed by the step before it and each offset
// exists in its structure. An empty or null path is valid. Pick paths must also carry the pick id
// in force at each step.
int ValidateStructurePath(const puList* path) {
    const int pathError = PexErrorBase + PEXPathError;
    if (!path || !path->numObj) return Success;
    const bool pick = path->type == PU_PICK_PATH;
    if (!pick && path->type != PU_ELEMENT_REFS) return pathError;
    DeviceHandle* expected = nullptr;
    CARD32 pickid = 0;
    for (CARD32 i = 0; i < path->numObj; i++) {
        DeviceHandle* h;
        CARD32 offset, wantedPick = 0;
        const CARD8* at = static_cast<const CARD8*>(path->pList) + i * puElementSize(path->type);
        if (pick) {
            ddPickPath entry;
            std::memcpy(&entry, at, sizeof entry);
            h = entry.structure;
            offset = entry.offset;
            wantedPick = entry.pickid;
        } else {
            ddElementRef entry;
            std::memcpy(&entry, at, sizeof entry);
            if (entry.structure.kind != StructureRef::Kind::Handle) return pathError;
            h = entry.structure.handle;
            offset = entry.offset;
        }
        if (!h || (expected && h != expected) || !StructOf(h)) return pathError;
        ddStructure* s = StructOf(h);
        if (offset > s->numElements) return pathError;
        ddElement* e = s->zeroElement->next;
        // Only elements before the offset count, not the one at it. The pick id starts at 0 and
        // carries over into executed structures: if the parent sets 7 before its execute element
        // and the child sets none, the child's step must say 7 as well.
        for (CARD32 k = 1; k < offset; k++, e = e->next)
            if (e->elementType == 68) pickid = static_cast<CARD32>(ElementPickId(e));
        if (pick && pickid != wantedPick) return pathError;
        if (i + 1 < path->numObj) {
            ddElement* x = ElementAt(s, offset);
            // Only the last step may point at any element or at offset 0. Every earlier one must
            // stand on an ExecuteStructure element, whose structure the next step has to name.
            if (offset == 0 || !IsExecute(x) || !Executed(x)) return pathError;
            expected = Executed(x);
        }
    }
    return Success;
}

} // namespace pexdd
