// Passive grabs: the key and button grabs stored on windows, their
// matching, adding and deleting with any-key and any-modifier coverage, and
// their activation by a press.
#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/input/xkbhooks.h"
#include "core/resource/resource.h"
#include "core/window/window.h"
#include "os/securityhooks.h"

namespace {

// Grabs hang in a list off a window's optional record, and a listed grab is also a resource whose
// id names the owning client. AddPassiveGrabToList refuses overlap with another client's grab;
// DeletePassiveGrabFromList subtracts a key and modifier combination from a client's grabs by
// removing, narrowing or splitting them. CheckDeviceGrabs walks from the root towards the focus
// and pointer windows and activates the first grab that covers a press. All three rest on
// GrabMatchesSecond, and DeletePassiveGrab, the resource destructor, does the unlinking.
constexpr int MasksPerDetail = 8;

// A mask is 256 bits in eight words: detail 38 is bit 6 of word 1.
bool BitIsOn(const Mask* m, unsigned bit) {
    return m[(bit >> 5) & 7] & (Mask{1} << (bit & 31));
}

// A copy of the mask (all set when there is none) without one bit; none
// when memory runs out.
Mask* DeleteDetailFromMask(const Mask* pDetailMask, unsigned detail) {
    // Working on a copy lets DeletePassiveGrabFromList back out after a later failure with the
    // grab unchanged.
    auto* mask = XallocArray<Mask>(MasksPerDetail);
    if (!mask) return nullptr;
    for (int i = 0; i < MasksPerDetail; i++)
        mask[i] = pDetailMask ? pDetailMask[i] : 0xffffffffu;
    mask[(detail >> 5) & 7] &= ~(Mask{1} << (detail & 31));
    return mask;
}

// exception is the wildcard, AnyKey or AnyModifier. A wildcard without a mask covers everything,
// even another wildcard; with a mask it covers just the specific values whose bit is set. Two
// specific values must be equal. With bit 38 cleared in first, a second of 38 gives FALSE and 39
// gives TRUE.
Bool DetailSupersedesSecond(GrabDetail first, GrabDetail second, CARD16 exception) {
    if (first.exact == exception &&
        (!first.pMask || (second.exact != exception && BitIsOn(first.pMask, second.exact))))
        return TRUE;
    return first.exact != exception && second.exact != exception && first.exact == second.exact;
}

Bool GrabSupersedesSecond(Grab* a, Grab* b) {
    return DetailSupersedesSecond(a->modifiersDetail, b->modifiersDetail, AnyModifier) &&
           DetailSupersedesSecond(a->detail, b->detail, AnyKey);
}

int OwnerOf(const Grab* g) {
    return CLIENT_ID(g->resource);
}

// temp describes the press as a grab with specific detail and modifiers, so the ordinary overlap
// test decides whether a stored grab covers it. The first match from the head of the list wins.
Bool CheckPassiveGrabsOnWindow(Window* pWin, InputDevice* device, xEvent* xE, int count) {
    Grab* grab = pWin->optional ? pWin->optional->passiveGrabs : nullptr;
    if (!grab) return FALSE;
    Grab temp{};
    temp.window = pWin;
    temp.device = device;
    temp.type = xE->u.u.type;
    temp.detail.exact = xE->u.u.detail;
    for (; grab; grab = grab->next) {
        temp.modifierDevice = grab->modifierDevice;
        InputDevice* mod = grab->modifierDevice;
        CARD16 state = 0;
        // Without the extension, a key press on the modifier device itself is matched against the
        // state before the press, so pressing Shift alone can trigger a grab on Shift with no
        // modifiers.
        if (mod && mod->key && !noXkbExtension)
            state = KeyboardGrabState(mod);
        else if (mod && mod->key)
            state = (device == mod && xE->u.u.type == KeyPress) ? mod->key->prev_state
                                                                : mod->key->state;
        temp.modifiersDetail.exact = state;
        // A confining grab is passed over while its confineTo window is unrealized or has an empty
        // border region, as the pointer would have nowhere to go.
        if (GrabMatchesSecond(&temp, grab) &&
            (!grab->confineTo ||
             (grab->confineTo->realized && miRegionNotEmpty(&grab->confineTo->borderSize)))) {
            // A refusal ends the search of this window, not just of this grab; CheckDeviceGrabs
            // then tries the next window.
            if (!securityHooks.SecurityCheckDeviceAccess(wClient(pWin), device, FALSE))
                return FALSE;
            device->ActivateGrab(device, grab, currentTime, TRUE);
            FixUpEventFromWindow(xE, grab->window, None, TRUE);
            TryClientEvents(clients[OwnerOf(grab)], xE, count, filters[xE->u.u.type],
                            filters[xE->u.u.type], grab);
            SaveFrozenActivation(device, xE, count);
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace

Grab* CreateGrab(int client, InputDevice* device, Window* window, Mask eventMask, Bool ownerEvents,
                 int keyboardMode, int pointerMode, InputDevice* modDevice, CARD16 modifiers,
                 int type, CARD16 keybut, Window* confineTo, Cursor* cursor) {
    // The new grab is neither listed nor registered; until it is, the caller must release it with
    // FreeGrab, which also gives back the cursor reference taken below.
    auto* grab = XcallocArray<Grab>(1);
    if (!grab) return nullptr;
    grab->resource = FakeClientID(client);
    grab->device = device;
    grab->window = window;
    grab->eventMask = eventMask;
    grab->flags = GrabFlags(ownerEvents, keyboardMode, pointerMode);
    if (device == inputInfo.keyboard || device == inputInfo.pointer) grab->flags |= GrabCoreGrab;
    if (modDevice == inputInfo.keyboard) grab->flags |= GrabCoreModifierDevice;
    grab->modifierDevice = modDevice;
    grab->modifiersDetail.exact = modifiers;
    grab->type = static_cast<CARD8>(type);
    grab->detail.exact = keybut;
    grab->confineTo = confineTo;
    grab->cursor = cursor;
    if (cursor) cursor->refcnt++;
    return grab;
}

void FreeGrab(Grab* grab) {
    Xfree(grab->modifiersDetail.pMask);
    Xfree(grab->detail.pMask);
    if (grab->cursor) FreeCursor(grab->cursor, 0);
    Xfree(grab);
}

int DeletePassiveGrab(pointer value, XID) {
    auto* grab = static_cast<Grab*>(value);
    if (!grab) return Success;
    Window* pWin = grab->window;
    if (pWin->optional) {
        for (Grab** prev = &pWin->optional->passiveGrabs; *prev; prev = &(*prev)->next) {
            if (*prev != grab) continue;
            *prev = grab->next;
            // CheckWindowOptionalNeed may free the record that prev points into, so the loop must
            // end here without another step.
            if (!pWin->optional->passiveGrabs) CheckWindowOptionalNeed(pWin);
            break;
        }
    }
    FreeGrab(grab);
    return Success;
}

// Tests overlap, not equality. Key 38 with AnyModifier and AnyKey with Control both cover
// Control+38, so they match although neither supersedes the other; the two crossed tests at the
// end catch this.
Bool GrabMatchesSecond(Grab* a, Grab* b) {
    if (a->device != b->device || a->modifierDevice != b->modifierDevice || a->type != b->type)
        return FALSE;
    if (GrabSupersedesSecond(a, b) || GrabSupersedesSecond(b, a)) return TRUE;
    if (DetailSupersedesSecond(b->detail, a->detail, AnyKey) &&
        DetailSupersedesSecond(a->modifiersDetail, b->modifiersDetail, AnyModifier))
        return TRUE;
    return DetailSupersedesSecond(a->detail, b->detail, AnyKey) &&
           DetailSupersedesSecond(b->modifiersDetail, a->modifiersDetail, AnyModifier);
}

// Takes ownership of pGrab: whenever an error is returned, the grab has been freed. Overlapping
// grabs of the same client are let in.
int AddPassiveGrabToList(Grab* pGrab) {
    Window* pWin = pGrab->window;
    for (Grab* g = pWin->optional ? pWin->optional->passiveGrabs : nullptr; g; g = g->next) {
        if (GrabMatchesSecond(pGrab, g) && OwnerOf(pGrab) != OwnerOf(g)) {
            FreeGrab(pGrab);
            return BadAccess;
        }
    }
    if (!MakeWindowOptional(pWin)) {
        FreeGrab(pGrab);
        return BadAlloc;
    }
    // Linked before it is registered, so that the destructor run by a failed registration finds
    // the grab and unlinks it.
    pGrab->next = pWin->optional->passiveGrabs;
    pWin->optional->passiveGrabs = pGrab;
    // A failed registration frees the grab through DeletePassiveGrab.
    if (AddResource(pGrab->resource, RT_PASSIVEGRAB, pGrab)) return Success;
    return BadAlloc;
}

// The loop only plans and makes every allocation; the work lists are applied once nothing more can
// fail. A FALSE return therefore leaves the window's grabs as they were. pMinuend is a pattern
// that is read, not stored or freed.
Bool DeletePassiveGrabFromList(Grab* pMinuend) {
    Window* pWin = pMinuend->window;
    Grab* first = pWin->optional ? pWin->optional->passiveGrabs : nullptr;
    if (!first) return TRUE;
    unsigned long n = 0;
    for (Grab* g = first; g; g = g->next)
        n++;
    // Work lists: grabs to delete, new grabs, and masks waiting to replace
    // a grab's mask (two per grab at most).
    XPtr<Grab*> deletes(XallocArray<Grab*>(n));
    XPtr<Grab*> adds(XallocArray<Grab*>(n));
    XPtr<Mask*> updates(XallocArray<Mask*>(2 * n));
    XPtr<Mask**> targets(XallocArray<Mask**>(2 * n));
    if (!deletes || !adds || !updates || !targets) return FALSE;
    unsigned long ndels = 0, nadds = 0, nups = 0;
    bool ok = true;
    auto update = [&](Mask** target, unsigned bit) {
        Mask* m = DeleteDetailFromMask(*target, bit);
        if (!m) {
            ok = false;
            return;
        }
        updates[nups] = m;
        targets[nups++] = target;
    };
    for (Grab* grab = first; grab && ok; grab = grab->next) {
        if (OwnerOf(grab) != OwnerOf(pMinuend) || !GrabMatchesSecond(grab, pMinuend)) continue;
        if (GrabSupersedesSecond(pMinuend, grab)) {
            deletes[ndels++] = grab;
        } else if (grab->detail.exact == AnyKey && grab->modifiersDetail.exact != AnyModifier) {
            update(&grab->detail.pMask, pMinuend->detail.exact);
        } else if (grab->modifiersDetail.exact == AnyModifier && grab->detail.exact != AnyKey) {
            update(&grab->modifiersDetail.pMask, pMinuend->modifiersDetail.exact);
        } else if (pMinuend->detail.exact != AnyKey &&
                   pMinuend->modifiersDetail.exact != AnyModifier) {
            // Here the grab has both wildcards and one combination must go. Taking out key 38 with
            // Control clears bit 38 in the old grab's key mask and adds a grab for key 38 with any
            // modifier state except Control. Clearing a bit in both masks of the old grab would
            // lose every other use of key 38 and of Control.
            update(&grab->detail.pMask, pMinuend->detail.exact);
            if (!ok) break;
            Grab* pNew = CreateGrab(OwnerOf(grab), grab->device, grab->window, grab->eventMask,
                                    GrabOwner(grab), GrabKeybdMode(grab), GrabPtrMode(grab),
                                    grab->modifierDevice, AnyModifier, grab->type,
                                    pMinuend->detail.exact, grab->confineTo, grab->cursor);
            if (!pNew) {
                ok = false;
                break;
            }
            pNew->flags = grab->flags;
            pNew->modifiersDetail.pMask =
                DeleteDetailFromMask(grab->modifiersDetail.pMask, pMinuend->modifiersDetail.exact);
            if (!pNew->modifiersDetail.pMask) {
                FreeGrab(pNew);
                ok = false;
                break;
            }
            // Not yet on the window's list: a failed registration frees it.
            if (!AddResource(pNew->resource, RT_PASSIVEGRAB, pNew)) {
                ok = false;
                break;
            }
            adds[nadds++] = pNew;
        } else if (pMinuend->detail.exact == AnyKey) {
            update(&grab->modifiersDetail.pMask, pMinuend->modifiersDetail.exact);
        } else {
            update(&grab->detail.pMask, pMinuend->detail.exact);
        }
    }
    if (!ok) {
        for (unsigned long i = 0; i < nadds; i++)
            FreeResource(adds[i]->resource, RT_NONE);
        for (unsigned long i = 0; i < nups; i++)
            Xfree(updates[i]);
        return FALSE;
    }
    for (unsigned long i = 0; i < ndels; i++)
        FreeResource(deletes[i]->resource, RT_NONE);
    for (unsigned long i = 0; i < nadds; i++) {
        Grab* g = adds[i];
        // The optional record still exists: a grab that was split was narrowed, not deleted, so
        // the list cannot have become empty above.
        g->next = pWin->optional->passiveGrabs;
        pWin->optional->passiveGrabs = g;
    }
    for (unsigned long i = 0; i < nups; i++) {
        Xfree(*targets[i]);
        *targets[i] = updates[i];
    }
    return TRUE;
}

Bool CheckDeviceGrabs(InputDevice* device, xEvent* xE, int checkFirst, int count) {
    // A button press can start a grab only as the first button down; buttonsDown already counts
    // it.
    if (xE->u.u.type == ButtonPress && device->button && device->button->buttonsDown != 1)
        return FALSE;
    int i = checkFirst;
    Window* pWin = nullptr;
    if (FocusClass* focus = device->focus) {
        for (; i < focus->traceGood; i++) {
            pWin = focus->trace[i];
            if (pWin->optional && CheckPassiveGrabsOnWindow(pWin, device, xE, count)) return TRUE;
        }
        // The search goes on below the focus window only if that window is also on the pointer's
        // trace. With focus trace root, A and sprite trace root, A, B, i is 2, A equals
        // spriteTrace[1] and B is checked next; with sprite trace root, C, D the search ends.
        if (focus->win == FocusValue(None) || i >= spriteTraceGood ||
            (i > checkFirst && pWin != spriteTrace[i - 1]))
            return FALSE;
    }
    for (; i < spriteTraceGood; i++) {
        pWin = spriteTrace[i];
        if (pWin->optional && CheckPassiveGrabsOnWindow(pWin, device, xE, count)) return TRUE;
    }
    return FALSE;
}
