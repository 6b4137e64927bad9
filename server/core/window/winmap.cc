// Mapping, unmapping and reparenting windows.
#include "base/protocol.h"
#include "core/input/events.h"
#include "core/window/window.h"

namespace {

// Maps, unmaps and reparents windows, keeping three states apart: mapped is the window's own
// request, realized means its ancestors are mapped too, and viewable adds that it is InputOutput.
// The tree walks set or clear the last two through a subtree, and the public calls surround them
// with events and screen hooks. For viewable windows the hooks run in a fixed order: mark,
// validate, handle exposures, then finish. ReparentWindow is built on the others, unmapping in the
// old place and mapping in the new one.
bool DoSaveUnders(Screen* pScreen) {
    return pScreen->saveUnderSupport == 0x40;
}

// The caller makes sure that the parent is realized. An unmapped window cuts off its whole
// subtree, even where windows below it are mapped; they are realized when it is mapped later.
void RealizeTree(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    PreOrder(pWin, [pScreen](Window* w) {
        if (!w->mapped) return WT_DONTWALKCHILDREN;
        w->realized = TRUE;
        if (w->saveUnder) deltaSaveUndersViewable++;
        // InputOnly windows are realized but show nothing, so they skip the marking and validation
        // that test viewable.
        w->viewable = w->drawable.drawableClass == InputOutput;
        pScreen->RealizeWindow(w);
        return WT_WALKCHILDREN;
    });
}

void UnrealizeTree(Window* pWin, Bool fromConfigure) {
    Screen* pScreen = pWin->drawable.pScreen;
    PreOrder(pWin, [&](Window* w) {
        // A window that is not realized has no realized inferiors, so the walk need not go below
        // it.
        if (!w->realized) return WT_DONTWALKCHILDREN;
        w->realized = FALSE;
        w->visibility = VisibilityNotViewable;
        pScreen->UnrealizeWindow(w);
        DeleteWindowFromAnyEvents(w, FALSE);
        if (w->viewable) {
            if (w->saveUnder) deltaSaveUndersViewable--;
            w->viewable = FALSE;
            // Runs before the callers validate the tree, while clipList still describes the area
            // the window had on screen.
            if (w->backStorage) pScreen->SaveDoomedAreas(w, &w->clipList, 0, 0);
            pScreen->MarkUnrealizedWindow(w, pWin, fromConfigure);
            // A new serial number makes graphics contexts validated against the old clip be
            // validated again before the next drawing.
            w->drawable.serialNumber = NextSerialNumber();
        }
        return WT_WALKCHILDREN;
    });
}

// Reads the parent's ID, so it must not be called for a root.
xEvent MapRequestEvent(Window* pWin) {
    xEvent event{};
    event.u.u.type = MapRequest;
    event.u.mapRequest.window = pWin->drawable.id;
    event.u.mapRequest.parent = pWin->parent->drawable.id;
    return event;
}

void SendMapNotify(Window* pWin) {
    xEvent event{};
    event.u.u.type = MapNotify;
    event.u.mapNotify.window = pWin->drawable.id;
    event.u.mapNotify.override = static_cast<BOOL>(pWin->overrideRedirect);
    DeliverEvents(pWin, &event, 1, nullptr);
}

void SendUnmapNotify(Window* pWin, Bool fromConfigure) {
    xEvent event{};
    event.u.u.type = UnmapNotify;
    event.u.unmapNotify.window = pWin->drawable.id;
    event.u.unmapNotify.fromConfigure = static_cast<BOOL>(fromConfigure);
    DeliverEvents(pWin, &event, 1, nullptr);
}

} // namespace

int MapWindow(Window* pWin, Client* client) {
    if (pWin->mapped) return Success;
    Window* pParent = pWin->parent;
    // In this case the window stays unmapped and no event is sent, though the answer is still
    // Success.
    if (client->trustLevel != XSecurityClientTrusted && pWin->drawable.drawableClass == InputOnly &&
        pParent) {
        Client* parentOwner = wClient(pParent);
        if (parentOwner && parentOwner->trustLevel == XSecurityClientTrusted) return Success;
    }
    Screen* pScreen = pWin->drawable.pScreen;
    // A root has no parent to redirect the request or to validate against, so it is realized
    // directly, its whole clipList is exposed and no MapNotify is sent.
    if (!pParent) {
        pWin->mapped = TRUE;
        pWin->realized = TRUE;
        pWin->viewable = pWin->drawable.drawableClass == InputOutput;
        pScreen->RealizeWindow(pWin);
        if (pScreen->ClipNotify) pScreen->ClipNotify(pWin, 0, 0);
        if (pScreen->PostValidateTree) pScreen->PostValidateTree(nullptr, pWin, VKMap);
        Region temp;
        miRegionInit(&temp, nullptr, 1);
        // WindowExposures gets a copy, which keeps the window's own clipList out of its hands.
        miRegionCopy(&temp, &pWin->clipList);
        pScreen->WindowExposures(pWin, &temp, nullptr);
        miRegionUninit(&temp);
        return Success;
    }
    if (!pWin->overrideRedirect) {
        xEvent event = MapRequestEvent(pWin);
        // When the request is taken, the window stays unmapped and the client still sees Success.
        if (RedirectToManager(pWin, &event, client)) return Success;
    }
    pWin->mapped = TRUE;
    SendMapNotify(pWin);
    // Under an unrealized parent the flag is all that changes; RealizeTree picks the window up
    // once the parent is realized.
    if (!pParent->realized) return Success;
    // Must come before the test below, because it is what sets viewable.
    RealizeTree(pWin);
    if (pWin->viewable) {
        Window* pLayerWin;
        Bool anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
        Bool dosave = FALSE;
        if (DoSaveUnders(pScreen)) dosave = pScreen->ChangeSaveUnder(pLayerWin, pWin->nextSib);
        if (anyMarked) {
            pScreen->ValidateTree(pLayerWin->parent, pLayerWin, VKMap);
            pScreen->HandleExposures(pLayerWin->parent);
        }
        // The save-under follow-up waits until validation and exposures are done, and
        // PostValidateTree comes last.
        if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, pWin->nextSib);
        if (anyMarked && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, pLayerWin, VKMap);
    }
    WindowsRestructured();
    return Success;
}

// Maps all children but validates the parent once at the end, where calling MapWindow for each
// would validate each time.
void MapSubwindows(Window* pParent, Client* client) {
    Screen* pScreen = pParent->drawable.pScreen;
    bool parentRedirect = SelectsEvent(pParent, SubstructureRedirectMask);
    bool parentNotify = SelectsEvent(pParent, SubstructureNotifyMask);
    Window* pFirstMapped = nullptr;
    Bool anyMarked = FALSE;
    bool pendingSaveUnders = false;
    for (Window* pWin = pParent->firstChild; pWin; pWin = pWin->nextSib) {
        if (pWin->mapped) continue;
        if (parentRedirect && !pWin->overrideRedirect) {
            xEvent event = MapRequestEvent(pWin);
            // An answer of 1 leaves this child unmapped and moves on to the next; with other
            // answers it is mapped here.
            if (MaybeDeliverEventsToClient(pParent, &event, 1, SubstructureRedirectMask, client) ==
                1)
                continue;
        }
        pWin->mapped = TRUE;
        if (parentNotify || SelectsEvent(pWin, StructureNotifyMask)) SendMapNotify(pWin);
        // The walk goes from the top down, so this is the topmost newly mapped child, and
        // validation can start from it.
        if (!pFirstMapped) pFirstMapped = pWin;
        if (pParent->realized) {
            RealizeTree(pWin);
            if (pWin->viewable) {
                anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, nullptr);
                if (DoSaveUnders(pScreen)) pendingSaveUnders = true;
            }
        }
    }
    if (!pFirstMapped) return;
    Window* pLayerWin = pScreen->GetLayerWindow(pParent);
    Bool dosave = FALSE;
    Window* pSaveWin = nullptr;
    if (anyMarked) {
        // The top child's pass settles every child below it, and the
        // parent, against the same save-under areas: passing each of the
        // others again would change nothing and cost the whole stack each.
        if (pendingSaveUnders)
            if (Window* pWin = pParent->firstChild;
                pWin && pScreen->ChangeSaveUnder(pWin, pWin->nextSib)) {
                dosave = TRUE;
                pSaveWin = pWin;
            }
        pScreen->ValidateTree(pParent, pFirstMapped, VKMap);
        pScreen->HandleExposures(pParent);
    }
    // Whenever dosave is set, pSaveWin is set with it, so it is not null here.
    if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, pSaveWin->nextSib);
    if (anyMarked && pScreen->PostValidateTree)
        pScreen->PostValidateTree(pParent, pFirstMapped, VKMap);
    WindowsRestructured();
}

int UnmapWindow(Window* pWin, Bool fromConfigure) {
    Window* pParent = pWin->parent;
    // A root has no parent and therefore cannot be unmapped by this call.
    if (!pWin->mapped || !pParent) return Success;
    Screen* pScreen = pWin->drawable.pScreen;
    // Both states are saved now because UnrealizeTree clears them, and the later steps depend on
    // what they were.
    Bool wasRealized = pWin->realized;
    Bool wasViewable = pWin->viewable;
    // With fromConfigure the marking below is skipped, so this default is what ChangeSaveUnder
    // receives.
    Window* pLayerWin = pWin;
    SendUnmapNotify(pWin, fromConfigure);
    // Marking must precede unrealizing, as it works from the window's still valid place on screen.
    // With fromConfigure set, marking, validation and exposures are all left out.
    if (wasViewable && !fromConfigure) {
        pWin->valdata = UnmapValData();
        pScreen->MarkOverlappedWindows(pWin, pWin->nextSib, &pLayerWin);
        pScreen->MarkWindow(pLayerWin->parent);
    }
    pWin->mapped = FALSE;
    if (wasRealized) UnrealizeTree(pWin, fromConfigure);
    if (wasViewable) {
        if (!fromConfigure) {
            pScreen->ValidateTree(pLayerWin->parent, pWin, VKUnmap);
            pScreen->HandleExposures(pLayerWin->parent);
        }
        if (DoSaveUnders(pScreen) && pScreen->ChangeSaveUnder(pLayerWin, pWin->nextSib))
            pScreen->PostChangeSaveUnder(pLayerWin, pWin->nextSib);
        pWin->DIXsaveUnder = FALSE;
        if (!fromConfigure && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, pWin, VKUnmap);
    }
    if (wasRealized && !fromConfigure) WindowsRestructured();
    return Success;
}

void UnmapSubwindows(Window* pWin) {
    if (!pWin->firstChild) return;
    Screen* pScreen = pWin->drawable.pScreen;
    bool parentNotify = SelectsEvent(pWin, SubstructureNotifyMask);
    Bool wasRealized = pWin->realized;
    Bool wasViewable = pWin->viewable;
    Bool anyMarked = FALSE;
    Window* pHead = RealChildHead(pWin);
    // Goes from the bottom up and stops before the saver window, which stays mapped. Without one
    // pHead is null and every child is visited.
    for (Window* pChild = pWin->lastChild; pChild && pChild != pHead; pChild = pChild->prevSib) {
        if (!pChild->mapped) continue;
        if (parentNotify || SelectsEvent(pChild, StructureNotifyMask))
            SendUnmapNotify(pChild, FALSE);
        if (pChild->viewable) {
            // Marks the child as being unmapped for the single validation that follows the loop.
            pChild->valdata = UnmapValData();
            anyMarked = TRUE;
        }
        pChild->mapped = FALSE;
        if (pChild->realized) UnrealizeTree(pChild, FALSE);
        if (wasViewable) {
            pChild->DIXsaveUnder = FALSE;
            if (pChild->backStorage) pScreen->SaveDoomedAreas(pChild, &pChild->clipList, 0, 0);
        }
    }
    if (wasViewable) {
        Window* pLayerWin = pScreen->GetLayerWindow(pWin);
        if (anyMarked) {
            pScreen->MarkWindow(pWin);
            // One pass over the parent covers all unmapped children, starting below the saver if
            // there is one.
            pScreen->ValidateTree(pWin, pHead, VKUnmap);
            pScreen->HandleExposures(pWin);
        }
        if (DoSaveUnders(pScreen) && pLayerWin && pScreen->ChangeSaveUnder(pLayerWin, pLayerWin))
            pScreen->PostChangeSaveUnder(pLayerWin, pLayerWin);
        if (anyMarked && pScreen->PostValidateTree) pScreen->PostValidateTree(pWin, pHead, VKUnmap);
    }
    if (wasRealized) WindowsRestructured();
}

int ReparentWindow(Window* pWin, Window* pParent, int x, int y, Client* client) {
    Screen* pScreen = pWin->drawable.pScreen;
    XID target = pParent->drawable.id;
    // The new parent must not be the window or one of its inferiors, or the tree would gain a
    // cycle. Walking pWin's own subtree finds both cases.
    if (PreOrder(pWin, [target](Window* w) {
            return w->drawable.id == target ? WT_STOPWALKING : WT_WALKCHILDREN;
        }) == WT_STOPWALKING)
        return BadMatch;
    // Stores the visual, colormap and cursor inherited from the old parent, which would otherwise
    // change with the new one. Done before anything is altered, so BadAlloc leaves the window as
    // it was.
    if (!MakeWindowOptional(pWin)) return BadAlloc;
    Bool wasMapped = pWin->mapped;
    // Unmapping needs the old parent, whose area is to be exposed, so it comes before the
    // relinking.
    if (wasMapped) UnmapWindow(pWin, FALSE);

    xEvent event{};
    event.u.u.type = ReparentNotify;
    event.u.reparent.window = pWin->drawable.id;
    event.u.reparent.parent = pParent->drawable.id;
    event.u.reparent.x = static_cast<INT16>(x);
    event.u.reparent.y = static_cast<INT16>(y);
    event.u.reparent.override = static_cast<BOOL>(pWin->overrideRedirect);
    // The window is still linked to its old parent here, so the new one is passed along
    // separately.
    DeliverEvents(pWin, &event, 1, pParent);

    Window* pPriorParent = pWin->parent;
    windowLayoutSerial++;
    // At either end of the sibling list it is the old parent's link that has to move instead of a
    // neighbour's.
    if (pWin->nextSib)
        pWin->nextSib->prevSib = pWin->prevSib;
    else
        pPriorParent->lastChild = pWin->prevSib;
    if (pWin->prevSib)
        pWin->prevSib->nextSib = pWin->nextSib;
    else
        pPriorParent->firstChild = pWin->nextSib;
    LinkChildWindow(pWin, pParent);

    int bw = pWin->borderWidth;
    // The caller gives the outer corner, while origin is the inside one: x 10 with border 2 gives
    // 12, and a parent at 100 puts drawable.x at 112.
    pWin->origin.x = static_cast<INT16>(x + bw);
    pWin->origin.y = static_cast<INT16>(y + bw);
    pWin->drawable.x = static_cast<INT16>(pParent->drawable.x + pWin->origin.x);
    pWin->drawable.y = static_cast<INT16>(pParent->drawable.y + pWin->origin.y);
    // Needs the new parent link and position set above; SetBorderSize then builds on the result.
    SetWinSize(pWin);
    SetBorderSize(pWin);
    if (pScreen->ReparentWindow) pScreen->ReparentWindow(pWin, pPriorParent);
    pScreen->PositionWindow(pWin, pWin->drawable.x, pWin->drawable.y);
    // Inferiors keep their origins, but their screen positions and regions depend on this window,
    // so they follow its update.
    ResizeChildrenWinSize(pWin, 0, 0, 0, 0);
    // Drops the record made above if it matches what the new ancestors supply.
    CheckWindowOptionalNeed(pWin);
    // This is an ordinary map request, so a client redirecting on the new parent may take it and
    // the window then stays unmapped.
    if (wasMapped) MapWindow(pWin, client);
    RecalculateDeliverableEvents(pWin);
    return Success;
}
