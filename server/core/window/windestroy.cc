// Destroying windows and subtrees, and rescuing save-set windows of a
// departing client.
#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/input/events.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/window/window.h"

namespace {

// Tears windows down so that events, resource IDs and tree links stay consistent at each step.
// DeleteWindow unmaps a window, crushes its inferiors, announces the end, releases what the record
// holds, then unlinks and frees it. CrushTree does the same below it without unlinking siblings
// one by one, since the whole level goes. HandleSaveSet moves a departing client's saved windows
// out from under that client's own windows and maps them.
void SendDestroyNotify(Window* pWin) {
    // Only the window's own selections and its parent's can take the event.
    if (!SelectsEvent(pWin, StructureNotifyMask) &&
        !(pWin->parent && SelectsEvent(pWin->parent, SubstructureNotifyMask)))
        return;
    xEvent event{};
    event.u.u.type = DestroyNotify;
    event.u.destroyNotify.window = pWin->drawable.id;
    DeliverEvents(pWin, &event, 1, nullptr);
}

// Releases what the record holds but not the record itself; both callers still read its links or
// pScreen and then call Xfree.
void FreeWindowResources(Window* pWin) {
    windowLayoutSerial++;
    Screen* pScreen = pWin->drawable.pScreen;
    DeleteWindowFromAnySaveSet(pWin);
    DeleteWindowFromAnySelections(pWin);
    DeleteWindowFromAnyEvents(pWin, TRUE);
    miRegionUninit(&pWin->clipList);
    miRegionUninit(&pWin->winSize);
    miRegionUninit(&pWin->borderClip);
    miRegionUninit(&pWin->borderSize);
    if (pWin->optional) {
        if (pWin->optional->boundingShape) miRegionDestroy(pWin->optional->boundingShape);
        if (pWin->optional->clipShape) miRegionDestroy(pWin->optional->clipShape);
        // The optional record lives until the last call here, so the freed shapes must already
        // read as null through wBoundingShape and wClipShape.
        pWin->optional->boundingShape = pWin->optional->clipShape = nullptr;
    }
    // The border is a union: only with borderIsPixel clear does it hold a pixmap to release.
    if (!pWin->borderIsPixel) pScreen->DestroyPixmap(pWin->border.pixmap);
    if (pWin->backgroundState == BackgroundPixmap) pScreen->DestroyPixmap(pWin->background.pixmap);
    DeleteAllWindowProperties(pWin);
    pScreen->DestroyWindow(pWin);
    DisposeWindowOptional(pWin);
}

// Destroys every inferior, deepest first, children from the top; iterative
// so that deep trees cannot exhaust the stack.
void CrushTree(Window* pWin) {
    Window* pChild = pWin->firstChild;
    if (!pChild) return;
    Screen* pScreen = pWin->drawable.pScreen;
    for (;;) {
        if (pChild->firstChild) {
            pChild = pChild->firstChild;
            continue;
        }
        for (;;) {
            Window* pParent = pChild->parent;
            SendDestroyNotify(pChild);
            // The record is read and freed below, so RT_WINDOW keeps this call from running the
            // window type's own delete function.
            FreeResource(pChild->drawable.id, RT_WINDOW);
            // The sibling link has to be read before the record is freed.
            Window* pSib = pChild->nextSib;
            if (pChild->saveUnder && pChild->viewable) deltaSaveUndersViewable--;
            pChild->viewable = FALSE;
            // UnmapWindow returns at once for a root, so windows below a root can still be
            // realized here.
            if (pChild->realized) {
                pChild->realized = FALSE;
                pScreen->UnrealizeWindow(pChild);
            }
            FreeWindowResources(pChild);
            Xfree(pChild);
            // A sibling may have children, so the outer loop descends again. With children A
            // (child C) and B, the order is C, A, B.
            if ((pChild = pSib)) break;
            pChild = pParent;
            // The last child is gone; clearing both links keeps the parent from pointing at freed
            // records.
            pChild->firstChild = pChild->lastChild = nullptr;
            if (pChild == pWin) return;
        }
    }
}

} // namespace

int DeleteWindow(pointer value, XID wid) {
    auto* pWin = static_cast<Window*>(value);
    UnmapWindow(pWin, FALSE);
    CrushTree(pWin);
    Window* pParent = pWin->parent;
    // Sent while the parent link and event selections still stand; a zero wid destroys the window
    // without the event.
    if (wid && pParent) SendDestroyNotify(pWin);
    FreeWindowResources(pWin);
    if (pParent) {
        // A client may destroy the saver window by its ID; the saver must
        // not keep pointing at it.
        ScreenSaverStuff& saver = savedScreenInfo[pWin->drawable.pScreen->myNum];
        if (saver.pWindow == pWin) saver.pWindow = nullptr;
        if (pParent->firstChild == pWin) pParent->firstChild = pWin->nextSib;
        if (pParent->lastChild == pWin) pParent->lastChild = pWin->prevSib;
        if (pWin->nextSib) pWin->nextSib->prevSib = pWin->prevSib;
        if (pWin->prevSib) pWin->prevSib->nextSib = pWin->nextSib;
    } else {
        int n = pWin->drawable.pScreen->myNum;
        if (WindowTable[n] == pWin) WindowTable[n] = nullptr;
    }
    Xfree(pWin);
    return Success;
}

void DestroySubwindows(Window* pWin, Client*) {
    // All UnmapNotify events go out before the first DestroyNotify.
    UnmapSubwindows(pWin);
    while (pWin->lastChild)
        FreeResource(pWin->lastChild->drawable.id, RT_NONE);
}

void HandleSaveSet(Client* client) {
    for (int j = 0; j < client->numSaved; j++) {
        Window* pWin = client->saveSet[j];
        Window* pParent = pWin->parent;
        // Climbs to the nearest ancestor the client does not own: for root, client's frame, saved
        // window, it goes from the frame to the root.
        while (pParent && CLIENT_ID(pParent->drawable.id) == client->index)
            pParent = pParent->parent;
        if (!pParent) continue;
        if (pParent != pWin->parent) {
            int bw = pWin->borderWidth;
            // Keeps the place on screen. With drawable.x 105, border 5 and the new parent at 0, x
            // is 100, and ReparentWindow adds the border back to reach 105.
            ReparentWindow(pWin, pParent, pWin->drawable.x - bw - pParent->drawable.x,
                           pWin->drawable.y - bw - pParent->drawable.y, client);
            // MapWindow returns early on a mapped window, so the flag is cleared to make it run in
            // full.
            if (!pWin->realized && pWin->mapped) pWin->mapped = FALSE;
        }
        MapWindow(pWin, client);
    }
    Xfree(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}
