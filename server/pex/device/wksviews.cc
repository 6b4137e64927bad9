// What a workstation shows where: the view priority list, its view
// representations (requested in a table of the workstation's own, current
// in its renderer's), and the mapping of points between device and world
// coordinates through them.
#include <cmath>
#include <cstring>

#include "core/swap/swap.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/matrix.h"
#include "pex/device/phigswks.h"
#include "pex/device/transform.h"

namespace pexdd {

namespace {

// A view representation is a 4-byte head, the view number and two zero bytes, followed by the
// entry.
constexpr std::size_t kViewEntryBytes = kViewRepBytes - 4;

ddLUTResource* CurrentViews(const ddPhigsWks* wks) {
    return wks->renderer->lookupTables[PEXViewLUT - 1];
}

// Null when the lookup fails or finds no entry. The cast relies on the slot beginning with its
// head.
const ddViewSlot* ViewSlot(ddLUTResource* table, CARD16 view) {
    CARD16 status = 0;
    ddLUTSlotHead* head = nullptr;
    if (InquireLUTEntryAddress(PEXViewLUT, table, view, &status, &head) != Success || !head)
        return nullptr;
    return reinterpret_cast<const ddViewSlot*>(head);
}

// The view's entry as the protocol carries it.
bool PutViewEntry(ddLUTResource* table, CARD16 view, CARD8* out) {
    const ddViewSlot* slot = ViewSlot(table, view);
    if (!slot) return false;
    // Cleared first because a caller may pass an uninitialised array, and the copy need not write
    // every byte.
    std::memset(out, 0, kViewEntryBytes);
    table->lut->ops->copy_mi_to_pex(&slot->head, PEXSetValue, out);
    return true;
}

// Limits are inclusive, minima first. The negated test makes a NaN coordinate count as outside.
bool Inside(const float p[3], const float limits[6]) {
    for (int i = 0; i < 3; i++)
        if (!(p[i] >= limits[i] && p[i] <= limits[i + 3])) return false;
    return true;
}

void Apply(const float m[4][4], float x, float y, float z, float out[4]) {
    const float p[4] = {x, y, z, 1.0f};
    miTransformPoint(p, m, out);
}

// Only defined nodes match: an undefined node stands for a range of views, and its lo may equal
// the view without the view being in use.
int Place(const ddViewList* list, CARD16 view) {
    for (int i = 0; i < list->numNodes; i++) {
        const ddViewNode& n = list->nodes[i];
        if (n.defined && n.lo == view) return i;
    }
    return -1;
}

} // namespace

// Defines a view by splitting it out of the undefined range that holds it, at that range's place
// in the priority order. Adding 3 to the range 0..5 leaves 0..2, the defined 3 and 4..5. A view
// already defined is left where it is.
int mi_add_ord_view(ddViewList* list, CARD16 v) {
    for (int i = 0; i < list->numNodes; i++) {
        ddViewNode& n = list->nodes[i];
        if (v < n.lo || v > n.hi) continue;
        if (n.defined) return Success;
        if (n.lo == n.hi) {
            n.defined = 1;
            list->numDefined++;
            return Success;
        }
        // A view at an end of the range leaves one remainder, one in the middle two.
        const int more = v == n.lo || v == n.hi ? 1 : 2;
        // Checked before anything moves, so a full list is refused unchanged.
        if (list->numNodes + more > static_cast<int>(std::size(list->nodes))) return BadValue;
        ddViewNode* at = list->nodes + i;
        std::memmove(at + more, at, (list->numNodes - i) * sizeof(ddViewNode));
        list->numNodes = static_cast<CARD16>(list->numNodes + more);
        // Copied by value, since the writes below overwrite the node it is read from.
        const ddViewNode range = at[more];
        const ddViewNode mine{1, v, v};
        if (v == range.lo) {
            // The range has at least two views here, so v + 1 cannot pass its hi, nor v - 1 below
            // fall under its lo.
            at[0] = mine;
            at[1] = ddViewNode{0, static_cast<CARD16>(v + 1), range.hi};
        } else if (v == range.hi) {
            at[0] = ddViewNode{0, range.lo, static_cast<CARD16>(v - 1)};
            at[1] = mine;
        } else {
            at[0] = ddViewNode{0, range.lo, static_cast<CARD16>(v - 1)};
            at[1] = mine;
            at[2] = ddViewNode{0, static_cast<CARD16>(v + 1), range.hi};
        }
        list->numDefined++;
        return Success;
    }
    return BadValue;
}

const ddViewNode* mi_find_ord_view(const ddViewList* list, CARD16 view) {
    const int at = Place(list, view);
    return at < 0 ? nullptr : list->nodes + at;
}

// Moves view1 directly before view2 for relation 0, directly after it for relation 1. Both must be
// defined. With the order A B C D, moving A after C gives B C A D.
int SetViewPriority(DeviceHandle* handle, CARD16 view1, CARD16 view2, CARD16 relation) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks || relation > 1) return BadValue;
    ddViewList* list = &wks->views;
    const int from = Place(list, view1);
    if (from < 0 || Place(list, view2) < 0) return BadValue;
    if (view1 == view2) return Success;
    const ddViewNode moved = list->nodes[from];
    std::memmove(list->nodes + from, list->nodes + from + 1,
                 (list->numNodes - from - 1) * sizeof(ddViewNode));
    list->numNodes--;
    // Looked up only after the removal, which may have shifted view2 down by one. The removal also
    // freed the node that the insertion takes up again.
    const int to = Place(list, view2) + (relation == 1 ? 1 : 0);
    std::memmove(list->nodes + to + 1, list->nodes + to,
                 (list->numNodes - to) * sizeof(ddViewNode));
    list->nodes[to] = moved;
    list->numNodes++;
    return Success;
}

// Copies a requested entry into the renderer's table by way of its protocol form, then makes sure
// the view has a place in the priority list.
int miApplyRequestedView(ddPhigsWks* wks, CARD16 view) {
    CARD8 entry[kViewEntryBytes];
    if (!PutViewEntry(wks->requestedViews, view, entry)) return BadValue;
    if (int err = SetLUTEntries(CurrentViews(wks), view, 1, entry, sizeof entry)) return err;
    wks->renderer->tablesChanged |= PEXDynViewTable;
    return mi_add_ord_view(&wks->views, view);
}

// The request is stored first in either case. It becomes current at once unless the workstation's
// dynamics and update mode defer it, and then only the pending marks are set.
int SetViewRep(DeviceHandle* handle, CARD16 view, const CARD8* entry, std::size_t length) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks || view >= kWksViews) return BadValue;
    if (int err = SetLUTEntries(wks->requestedViews, view, 1, entry, length)) return err;
    if (wks->dynamics[kDynViewRep] != 0 && wks->displayUpdate != PEXVisualizeEach) {
        // One bit per view number: view 3 is 0x8.
        wks->pendingViews |= 1u << view;
        wks->viewUpdate = 1;
        wks->visualState = PEXDeferred;
        return Success;
    }
    if (int err = miApplyRequestedView(wks, view)) return err;
    // This also settles an earlier deferred request for the view; viewUpdate stays set while other
    // views still wait.
    wks->pendingViews &= ~(1u << view);
    if (!wks->pendingViews) wks->viewUpdate = 0;
    return miDealWithDynamics(kDynViewRep, wks->selfList);
}

// Both buffers get the 4-byte head before the entries are looked up, so on BadValue they may be
// partly filled.
int InquireViewRep(DeviceHandle* handle, CARD16 view, CARD16* pending,
                   CARD8 requested[kViewRepBytes], CARD8 current[kViewRepBytes]) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks || view >= kWksViews) return BadValue;
    *pending = static_cast<CARD16>(wks->pendingViews >> view & 1);
    for (CARD8* rep : {requested, current}) {
        StoreAt<CARD16>(rep, view);
        rep[2] = rep[3] = 0;
    }
    if (!PutViewEntry(wks->requestedViews, view, requested + 4) ||
        !PutViewEntry(CurrentViews(wks), view, current + 4))
        return BadValue;
    return Success;
}

// Works in two passes: the first finds the view whose limits hold the most points, the second maps
// the points inside that view. Input points take 8 bytes each, and world needs room for 12 bytes
// per input point.
int MapDcWc(DeviceHandle* handle, CARD32 n, const CARD8* points, CARD32* count, CARD8* world,
            CARD16* view) {
    *count = 0;
    *view = 0;
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    ddRenderer* r = wks->renderer;
    float dcToNpc[4][4];
    (void)miBldViewport_xform(r, r->drawable, dcToNpc, nullptr);
    // Built without a context, so y grows upwards; the inverse then leads from device coordinates
    // to NPC.
    miMatInverse(dcToNpc);
    auto npcOf = [&](CARD32 i, float npc[4]) {
        const CARD8* p = points + std::size_t{i} * 8;
        Apply(dcToNpc, static_cast<float>(LoadAt<INT16>(p)),
              static_cast<float>(LoadAt<INT16>(p + 2)), LoadAt<float>(p + 4), npc);
    };
    ddLUTResource* views = CurrentViews(wks);
    // Lowest priority first: a tie goes to the later, higher view.
    CARD32 best = 0;
    for (int i = wks->views.numNodes - 1; i >= 0; i--) {
        const ddViewNode& node = wks->views.nodes[i];
        if (!node.defined) continue;
        const ddViewSlot* slot = ViewSlot(views, node.lo);
        if (!slot) continue;
        CARD32 inside = 0;
        for (CARD32 p = 0; p < n; p++) {
            float npc[4];
            npcOf(p, npc);
            if (Inside(npc, slot->entry.clipLimits)) inside++;
        }
        // The test for at least one point keeps a view holding none from winning while best is 0.
        // Counts of 3, 5 and 5, met in this order, choose the last.
        if (inside > 0 && inside >= best) {
            best = inside;
            *view = node.lo;
        }
    }
    const ddViewSlot* slot = ViewSlot(views, *view);
    if (!slot) return BadValue;
    float npcToWc[4][4];
    // The inverse is taken in place, so it works on a copy and the table's composite stays intact.
    miMatCopy(slot->composite, npcToWc);
    miMatInverse(npcToWc);
    CARD32 written = 0;
    for (CARD32 p = 0; p < n; p++) {
        float npc[4], wc[4];
        npcOf(p, npc);
        // Points outside are dropped and the rest packed, so an output's position need not match
        // its input's.
        if (!Inside(npc, slot->entry.clipLimits)) continue;
        Apply(npcToWc, npc[0], npc[1], npc[2], wc);
        CARD8* out = world + std::size_t{written} * 12;
        for (int k = 0; k < 3; k++)
            StoreAt<float>(out + 4 * k, wc[k]);
        written++;
    }
    *count = written;
    return Success;
}

// The reverse path for a view the caller names: world to NPC by the view's composite, the limit
// test there, then NPC to device. Points take 12 bytes in and 8 out, packed as in MapDcWc.
int MapWcDc(DeviceHandle* handle, CARD32 n, const CARD8* points, CARD16 view, CARD32* count,
            CARD8* device) {
    *count = 0;
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    if (view >= kWksViews) return BadValue;
    ddRenderer* r = wks->renderer;
    float npcToDc[4][4];
    (void)miBldViewport_xform(r, r->drawable, npcToDc, nullptr);
    const ddViewSlot* slot = ViewSlot(CurrentViews(wks), view);
    if (!slot) return BadValue;
    CARD32 written = 0;
    for (CARD32 i = 0; i < n; i++) {
        const CARD8* p = points + std::size_t{i} * 12;
        float npc[4], dc[4];
        Apply(slot->composite, LoadAt<float>(p), LoadAt<float>(p + 4), LoadAt<float>(p + 8), npc);
        if (!Inside(npc, slot->entry.clipLimits)) continue;
        Apply(npcToDc, npc[0], npc[1], npc[2], dc);
        CARD8* out = device + std::size_t{written} * 8;
        // x and y are stored as 16-bit integers, while z stays a float.
        StoreAt<INT16>(out, DeviceCoord(dc[0], false));
        StoreAt<INT16>(out + 2, DeviceCoord(dc[1], false));
        StoreAt<float>(out + 4, dc[2]);
        written++;
    }
    *count = written;
    return Success;
}

} // namespace pexdd
