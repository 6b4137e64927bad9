// Window geometry and stacking: ConfigureWindow, CirculateWindow, gravity
// and the stacking helpers, with redirection to a managing client.
#include "base/protocol.h"
#include "core/dispatch/xaghooks.h"
#include "core/input/events.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/window/window.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

// The box covers the border too and is half-open. drawable.x is the inside corner, so a window at
// 10 that is 100 wide with a border of 2 gives x1 = 8 and x2 = 112.
Box WindowExtents(const Window* pWin) {
    int bw = pWin->borderWidth;
    return Box{static_cast<INT16>(pWin->drawable.x - bw), static_cast<INT16>(pWin->drawable.y - bw),
               static_cast<INT16>(pWin->drawable.x + pWin->drawable.width + bw),
               static_cast<INT16>(pWin->drawable.y + pWin->drawable.height + bw)};
}

// Edges that merely touch don't count, because x2 and y2 lie one past the last pixel: a box ending
// at 112 misses one that starts at 112.
bool BoxesOverlap(const Box& a, const Box& b) {
    return !(a.x2 <= b.x1 || a.x1 >= b.x2 || a.y2 <= b.y1 || a.y1 >= b.y2);
}

// The box, and with a bounding shape the part of it inside the shape.
Region* MakeBoundingRegion(Window* pWin, const Box* pBox) {
    // The caller owns the returned region and must destroy it, as ShapeOverlap does.
    Region* pRgn = miRegionCreate(pBox, 1);
    if (Region* shape = wBoundingShape(pWin)) {
        // The shape is relative to the window's inside corner on screen.
        miTranslateRegion(pRgn, -pWin->drawable.x, -pWin->drawable.y);
        // The box is moved to the shape and back again, so the window's own shape region stays
        // unchanged.
        miIntersect(pRgn, pRgn, shape);
        miTranslateRegion(pRgn, pWin->drawable.x, pWin->drawable.y);
    }
    return pRgn;
}

// Expects boxes already known to overlap, so with no shape on either window the answer is true at
// once. Otherwise each box is clipped to its shape and the two scratch regions are intersected,
// since the boxes of shaped windows can cross without the windows sharing a pixel.
bool ShapeOverlap(Window* pWin, const Box* pWinBox, Window* pSib, const Box* pSibBox) {
    if (!wBoundingShape(pWin) && !wBoundingShape(pSib)) return true;
    Region* pWinRgn = MakeBoundingRegion(pWin, pWinBox);
    Region* pSibRgn = MakeBoundingRegion(pSib, pSibBox);
    miIntersect(pWinRgn, pWinRgn, pSibRgn);
    bool ret = miRegionNotEmpty(pWinRgn);
    miRegionDestroy(pWinRgn);
    miRegionDestroy(pSibRgn);
    return ret;
}

// Walks upward from pWin through prevSib and stops before pHead, so the head window doesn't count
// as covering anything. The box comes from the caller and may be a planned position, while the
// siblings are taken where they are now.
bool AnyWindowOverlapsMe(Window* pWin, Window* pHead, const Box* box) {
    for (Window* pSib = pWin->prevSib; pSib && pSib != pHead; pSib = pSib->prevSib) {
        if (!pSib->mapped) continue;
        Box sbox = WindowExtents(pSib);
        if (BoxesOverlap(sbox, *box) && ShapeOverlap(pWin, box, pSib, &sbox)) return true;
    }
    return false;
}

// Downward counterpart of AnyWindowOverlapsMe: nextSib leads to lower siblings. No head is needed
// as a stop, because the walk simply ends at the bottom.
bool IOverlapAnyWindow(Window* pWin, const Box* box) {
    for (Window* pSib = pWin->nextSib; pSib; pSib = pSib->nextSib) {
        if (!pSib->mapped) continue;
        Box sbox = WindowExtents(pSib);
        if (BoxesOverlap(sbox, *box) && ShapeOverlap(pWin, box, pSib, &sbox)) return true;
    }
    return false;
}

// Whether pSib is above pMe among their siblings.
bool IsSiblingAboveMe(Window* pMe, Window* pSib) {
    // firstChild is the top of the stack, so whichever of the two windows turns up first is the
    // higher one.
    for (Window* pWin = pMe->parent->firstChild; pWin; pWin = pWin->nextSib) {
        if (pWin == pSib) return true;
        if (pWin == pMe) return false;
    }
    return false;
}

// A partial overlap counts as well as full containment, since both differ from RectOutside.
bool Meets(Window* pSib, const Box* box) {
    return miRectIn(&pSib->borderSize, box) != RectOutside;
}

// Returns the window that is to come directly below pWin, in other words its future nextSib. Null
// means the bottom, and pWin->nextSib means stay put, which ConfigureWindow later recognises as no
// change. x and y are the outer corner on screen, and w and h include both borders.
Window* WhereDoIGoInTheStack(Window* pWin, Window* pSib, int x, int y, int w, int h, int smode) {
    Window* pParent = pWin->parent;
    // An only child already has a null nextSib, so this null also means no change.
    if (pWin == pParent->firstChild && pWin == pParent->lastChild) return nullptr;
    Window* pHead = RealChildHead(pParent);
    // The highest place for a raised window is directly under the head window when there is one,
    // else the top of the list.
    Window* pFirst = pHead ? pHead->nextSib : pParent->firstChild;
    Box box = {static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(x + w),
               static_cast<INT16>(y + h)};
    // The three conditional modes depend on overlap, which an unmapped window can't have, so they
    // keep the order unless permitOldBugs is set. Above and Below ignore this flag.
    bool unmapped = !pWin->mapped || (pSib && !pSib->mapped);
    switch (smode) {
    case Above:
        if (pSib) return pSib;
        return pWin == pFirst ? pWin->nextSib : pFirst;
    case Below:
        // When pWin already sits right below pSib, pSib->nextSib is pWin itself. Returning it
        // would ask for pWin to be linked above itself, so the current nextSib is returned,
        // meaning no change. Above guards pFirst in the same way.
        if (pSib) return pSib->nextSib != pWin ? pSib->nextSib : pWin->nextSib;
        return nullptr;
    case TopIf:
        if (unmapped && !permitOldBugs) return pWin->nextSib;
        if (pSib) return IsSiblingAboveMe(pWin, pSib) && Meets(pSib, &box) ? pFirst : pWin->nextSib;
        return AnyWindowOverlapsMe(pWin, pHead, &box) ? pFirst : pWin->nextSib;
    case BottomIf:
        if (unmapped && !permitOldBugs) return pWin->nextSib;
        if (pSib)
            return !IsSiblingAboveMe(pWin, pSib) && Meets(pSib, &box) ? nullptr : pWin->nextSib;
        return IOverlapAnyWindow(pWin, &box) ? nullptr : pWin->nextSib;
    case Opposite:
        if (unmapped && !permitOldBugs) return pWin->nextSib;
        if (pSib) {
            if (!Meets(pSib, &box)) return pWin->nextSib;
            return IsSiblingAboveMe(pWin, pSib) ? pFirst : nullptr;
        }
        // Raising is tested before lowering, so a window that is both covered and covering goes to
        // the top.
        if (AnyWindowOverlapsMe(pWin, pHead, &box)) return pFirst;
        if (IOverlapAnyWindow(pWin, &box)) return nullptr;
        return pWin->nextSib;
    default:
        ErrorF("Internal error in ConfigureWindow, smode == %d\n", smode);
        return pWin->nextSib;
    }
}

// What ConfigureWindow has to apply, settled step by step. RESTACK_WIN stands for no geometry
// change, and REBORDER_WIN for a border change that leaves the inside of the window in place.
constexpr int RESTACK_WIN = 0;
constexpr int MOVE_WIN = 1;
constexpr int RESIZE_WIN = 2;
constexpr int REBORDER_WIN = 3;

} // namespace

// TRUE means that another client has received the event, and the caller must then drop its own
// change. Either a selection of SubstructureRedirect on the parent or an application group leader
// controlling that root can cause this.
Bool RedirectToManager(Window* pWin, xEvent* event, Client* client) {
    Window* pParent = pWin->parent;
    Client* owner = wClient(pWin);
    Client* leader = owner && owner->appgroup ? xagHooks.XagLeader(owner) : nullptr;
    bool controlled = leader && xagHooks.XagIsControlledRoot(client, pParent);
    if (!SelectsEvent(pParent, SubstructureRedirectMask) && !controlled) return FALSE;
    if (leader && leader != client && controlled) {
        // The leader sees the group's id as parent. Writing through mapRequest serves
        // ConfigureRequest as well, because both events keep the parent in the same place.
        event->u.mapRequest.parent = xagHooks.XagId(owner);
        TryClientEvents(leader, event, 1, NoEventMask, NoEventFilter, nullptr);
        return TRUE;
    }
    // Results other than 1 leave the change to the caller.
    return MaybeDeliverEventsToClient(pParent, event, 1, SubstructureRedirectMask, client) == 1;
}

// Validates the whole request first, then offers it to a managing client, then sends
// ConfigureNotify, and changes the window last, so an error or a redirection leaves it untouched.
// vlist holds one value for each bit set in mask, in ascending bit order: with CWX, CWHeight and
// CWStackMode set, vlist[0] is x, vlist[1] the height and vlist[2] the mode.
int ConfigureWindow(Window* pWin, Mask mask, const CARD32* vlist, Client* client) {
    if (pWin->drawable.drawableClass == InputOnly && (mask & CWBorderWidth)) return BadMatch;
    if ((mask & CWSibling) && !(mask & CWStackMode)) return BadMatch;
    Window* pParent = pWin->parent;
    Screen* pScreen = pWin->drawable.pScreen;
    int x, y;
    if (pParent) {
        // The protocol's position is the outer corner relative to the parent's inside: with the
        // window at 112, the parent at 100 and a border of 2, x is 10.
        x = pWin->drawable.x - pParent->drawable.x - pWin->borderWidth;
        y = pWin->drawable.y - pParent->drawable.y - pWin->borderWidth;
    } else {
        x = pWin->drawable.x;
        y = pWin->drawable.y;
    }
    // Kept to detect requests that change nothing and border changes that leave the inside in
    // place.
    int beforeX = x, beforeY = y;
    unsigned w = pWin->drawable.width, h = pWin->drawable.height, bw = pWin->borderWidth;
    int action = RESTACK_WIN;
    const CARD32* pVlist = vlist;
    if ((mask & (CWX | CWY)) && !(mask & (CWWidth | CWHeight))) {
        // Positions are signed 16-bit values, so 65535 in the list becomes -1; sizes are cast to
        // unsigned instead.
        if (mask & CWX) x = static_cast<INT16>(*pVlist++);
        if (mask & CWY) y = static_cast<INT16>(*pVlist++);
        action = MOVE_WIN;
    } else if (mask & (CWX | CWY | CWWidth | CWHeight)) {
        if (mask & CWX) x = static_cast<INT16>(*pVlist++);
        if (mask & CWY) y = static_cast<INT16>(*pVlist++);
        if (mask & CWWidth) w = static_cast<CARD16>(*pVlist++);
        if (mask & CWHeight) h = static_cast<CARD16>(*pVlist++);
        if (!w || !h) {
            client->errorValue = 0;
            return BadValue;
        }
        action = RESIZE_WIN;
    }
    Window* pSib = nullptr;
    XID sibwid = None;
    int smode = Above;
    for (Mask tmask = mask & ~Mask{CWX | CWY | CWWidth | CWHeight}; tmask;) {
        // Isolates the lowest set bit, which keeps the reading in step with vlist: 0x50 yields
        // 0x10 first and 0x40 next.
        Mask index2 = tmask & (~tmask + 1);
        tmask &= ~index2;
        switch (index2) {
        case CWBorderWidth:
            bw = static_cast<CARD16>(*pVlist++);
            break;
        case CWSibling:
            sibwid = *pVlist++;
            pSib = SecurityLookupWindow(sibwid, client, SecurityReadAccess);
            if (!pSib) {
                client->errorValue = sibwid;
                return BadWindow;
            }
            // A sibling with another parent has no place in this stacking list, and a window can't
            // be stacked against itself.
            if (pSib->parent != pParent || pSib == pWin) return BadMatch;
            break;
        case CWStackMode:
            smode = static_cast<int>(*pVlist++);
            // The raw unsigned value is tested, because a large one could turn negative in smode
            // and pass.
            if (*(pVlist - 1) > Opposite) {
                client->errorValue = *(pVlist - 1);
                return BadValue;
            }
            break;
        default:
            client->errorValue = mask;
            return BadValue;
        }
    }
    // A root window has no siblings or parent to be arranged in, so a valid request succeeds
    // without effect.
    if (!pParent) return Success;

    // From here on pSib no longer names the sibling of the request but the window that will follow
    // pWin. The requested id survives in sibwid for the event below.
    if (mask & CWStackMode)
        pSib =
            WhereDoIGoInTheStack(pWin, pSib, pParent->drawable.x + x, pParent->drawable.y + y,
                                 static_cast<int>(w + bw * 2), static_cast<int>(h + bw * 2), smode);
    else
        pSib = pWin->nextSib;

    // Override-redirect windows bypass the manager. For others the event carries the current value
    // of each geometry field that was not requested, and valueMask tells which ones were.
    if (!pWin->overrideRedirect) {
        xEvent event{};
        event.u.u.type = ConfigureRequest;
        event.u.u.detail = static_cast<BYTE>((mask & CWStackMode) ? smode : Above);
        event.u.configureRequest.parent = pParent->drawable.id;
        event.u.configureRequest.window = pWin->drawable.id;
        event.u.configureRequest.sibling = (mask & CWSibling) ? sibwid : None;
        event.u.configureRequest.x = static_cast<INT16>(x);
        event.u.configureRequest.y = static_cast<INT16>(y);
        event.u.configureRequest.width = static_cast<CARD16>(w);
        event.u.configureRequest.height = static_cast<CARD16>(h);
        event.u.configureRequest.borderWidth = static_cast<CARD16>(bw);
        event.u.configureRequest.valueMask = static_cast<CARD16>(mask);
        if (RedirectToManager(pWin, &event, client)) return Success;
    }

    if (action == RESIZE_WIN) {
        bool sizeChange = w != pWin->drawable.width || h != pWin->drawable.height;
        if (sizeChange && SelectsEvent(pWin, ResizeRedirectMask)) {
            xEvent event{};
            event.u.u.type = ResizeRequest;
            event.u.resizeRequest.window = pWin->drawable.id;
            event.u.resizeRequest.width = static_cast<CARD16>(w);
            event.u.resizeRequest.height = static_cast<CARD16>(h);
            // If another client takes the resize, only the size falls back to the current one; a
            // move, border or stacking change in the same request still goes ahead.
            if (MaybeDeliverEventsToClient(pWin, &event, 1, ResizeRedirectMask, client) == 1) {
                w = pWin->drawable.width;
                h = pWin->drawable.height;
                sizeChange = false;
            }
        }
        // A resize to the same size is downgraded to what remains: the current width together with
        // CWX becomes a move, and the width alone ends here.
        if (!sizeChange) {
            if (mask & (CWX | CWY))
                action = MOVE_WIN;
            else if (mask & (CWStackMode | CWBorderWidth))
                action = RESTACK_WIN;
            else
                return Success;
        }
    }
    // Returning here spares clients a ConfigureNotify when nothing differs. A RESIZE_WIN that gets
    // this far does change the size.
    if (action != RESIZE_WIN) {
        bool differs = ((mask & CWX) && x != beforeX) || ((mask & CWY) && y != beforeY) ||
                       ((mask & CWBorderWidth) && bw != pWin->borderWidth) ||
                       ((mask & CWStackMode) && pWin->nextSib != pSib);
        if (!differs) return Success;
    }

    xEvent event{};
    event.u.u.type = ConfigureNotify;
    event.u.configureNotify.window = pWin->drawable.id;
    // None tells clients that the window ends up at the bottom.
    event.u.configureNotify.aboveSibling = pSib ? pSib->drawable.id : None;
    event.u.configureNotify.x = static_cast<INT16>(x);
    event.u.configureNotify.y = static_cast<INT16>(y);
    event.u.configureNotify.width = static_cast<CARD16>(w);
    event.u.configureNotify.height = static_cast<CARD16>(h);
    event.u.configureNotify.borderWidth = static_cast<CARD16>(bw);
    event.u.configureNotify.override = static_cast<BOOL>(pWin->overrideRedirect);
    DeliverEvents(pWin, &event, 1, nullptr);

    if (mask & CWBorderWidth) {
        // A new border width shifts the inside corner even when the outer one stays: at 10, going
        // from 2 to 5 moves it from 12 to 15. So this has to be applied as a move.
        if (action == RESTACK_WIN) {
            action = MOVE_WIN;
            pWin->borderWidth = static_cast<CARD16>(bw);
        } else if (action == MOVE_WIN && beforeX + pWin->borderWidth == x + static_cast<int>(bw) &&
                   beforeY + pWin->borderWidth == y + static_cast<int>(bw)) {
            action = REBORDER_WIN;
            pScreen->ChangeBorderWidth(pWin, bw);
        } else {
            pWin->borderWidth = static_cast<CARD16>(bw);
        }
    }
    // The move and resize hooks receive pSib and so cover restacking too. REBORDER_WIN falls
    // through to the last branch, because ChangeBorderWidth is not told about the stack.
    if (action == MOVE_WIN)
        pScreen->MoveWindow(pWin, x, y, pSib, (mask & CWBorderWidth) ? VKOther : VKMove);
    else if (action == RESIZE_WIN)
        pScreen->ResizeWindow(pWin, x, y, w, h, pSib);
    else if (mask & CWStackMode)
        ReflectStackChange(pWin, pSib, VKOther);
    if (action != RESTACK_WIN) CheckCursorConfinement(pWin);
    return Success;
}

// Relinks pWin directly above pNextSib, or at the bottom for null, and returns the highest window
// whose place may have changed, from which the caller starts revalidating. With A B C D from the
// top, moving B to the bottom gives A C D B and returns C. The root has no parent and must not be
// passed.
Window* MoveWindowInStack(Window* pWin, Window* pNextSib) {
    Window* pParent = pWin->parent;
    Window* pFirstChange = pWin;
    // Also covers a window already at the bottom. The serial stays the same because the list does.
    if (pWin->nextSib == pNextSib) return pFirstChange;
    windowLayoutSerial++;
    Window* pOldNextSib = pWin->nextSib;
    if (!pNextSib) {
        // To the bottom.
        if (pParent->firstChild == pWin) pParent->firstChild = pWin->nextSib;
        pFirstChange = pWin->nextSib;
        // nextSib can't be null here: pNextSib is null and the test above found the two different.
        pWin->nextSib->prevSib = pWin->prevSib;
        if (pWin->prevSib) pWin->prevSib->nextSib = pWin->nextSib;
        pParent->lastChild->nextSib = pWin;
        pWin->prevSib = pParent->lastChild;
        pWin->nextSib = nullptr;
        pParent->lastChild = pWin;
    } else if (pParent->firstChild == pNextSib) {
        // To the top.
        if (pParent->lastChild == pWin) pParent->lastChild = pWin->prevSib;
        if (pWin->nextSib) pWin->nextSib->prevSib = pWin->prevSib;
        if (pWin->prevSib) pWin->prevSib->nextSib = pWin->nextSib;
        pWin->nextSib = pParent->firstChild;
        pWin->prevSib = nullptr;
        pNextSib->prevSib = pWin;
        pParent->firstChild = pWin;
    } else {
        // Null means not yet known. A window leaving the top makes the new first child the highest
        // change; one leaving the bottom moved up, so it is itself the highest.
        pFirstChange = nullptr;
        if (pParent->firstChild == pWin) pFirstChange = pParent->firstChild = pWin->nextSib;
        if (pParent->lastChild == pWin) {
            pFirstChange = pWin;
            pParent->lastChild = pWin->prevSib;
        }
        // Unlink first: the assignments below overwrite the links that lead to the old neighbours.
        if (pWin->nextSib) pWin->nextSib->prevSib = pWin->prevSib;
        if (pWin->prevSib) pWin->prevSib->nextSib = pWin->nextSib;
        pWin->nextSib = pNextSib;
        pWin->prevSib = pNextSib->prevSib;
        if (pNextSib->prevSib) pNextSib->prevSib->nextSib = pWin;
        pNextSib->prevSib = pWin;
        // Both places were in the middle, so the search from the top stops at the higher of the
        // new position and the old neighbour. Moving B above D in A B C D gives A C B D and stops
        // at C.
        if (!pFirstChange) {
            pFirstChange = pParent->firstChild;
            while (pFirstChange != pWin && pFirstChange != pOldNextSib)
                pFirstChange = pFirstChange->nextSib;
        }
    }
    return pFirstChange;
}

// Moves pWin directly above pSib and repairs clipping and exposures if it was viewable. The
// marking must follow the relinking, because it works from pFirstChange in the new order.
void ReflectStackChange(Window* pWin, Window* pSib, ValidateKind kind) {
    Window* pParent = pWin->parent;
    if (!pParent) return;
    Screen* pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    Window* pFirstChange = MoveWindowInStack(pWin, pSib);
    if (wasViewable) {
        Window* pLayerWin;
        Bool anyMarked = pScreen->MarkOverlappedWindows(pWin, pFirstChange, &pLayerWin);
        // When the hook names another window as the layer, validation has to start from that one.
        if (pLayerWin != pWin) pFirstChange = pLayerWin;
        Bool dosave = FALSE;
        // 0x40 is the value CreateRootWindow stores when the screen has backing store but no
        // save-under support of its own.
        if (pScreen->saveUnderSupport == 0x40)
            dosave = pScreen->ChangeSaveUnder(pLayerWin, pFirstChange);
        if (anyMarked) {
            // Clips are recomputed before exposures are handled, since the exposures follow from
            // the new clips; the post hooks come after both.
            pScreen->ValidateTree(pLayerWin->parent, pFirstChange, kind);
            pScreen->HandleExposures(pLayerWin->parent);
        }
        if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, pFirstChange);
        if (anyMarked && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, pFirstChange, kind);
    }
    if (pWin->realized) WindowsRestructured();
}

// Gives a child's new position after its parent grew by dw and dh, or shrank for negative values.
// Center with dw 100 and dh 50 takes 10,10 to 60,35. The inputs are copies, so the caller may pass
// the same variables as destination.
void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity,
                      int* destx, int* desty) {
    switch (gravity) {
    case NorthGravity:
        *destx = x + dw / 2;
        *desty = y;
        break;
    case NorthEastGravity:
        *destx = x + dw;
        *desty = y;
        break;
    case WestGravity:
        *destx = x;
        *desty = y + dh / 2;
        break;
    case CenterGravity:
        *destx = x + dw / 2;
        *desty = y + dh / 2;
        break;
    case EastGravity:
        *destx = x + dw;
        *desty = y + dh / 2;
        break;
    case SouthWestGravity:
        *destx = x;
        *desty = y + dh;
        break;
    case SouthGravity:
        *destx = x + dw / 2;
        *desty = y + dh;
        break;
    case SouthEastGravity:
        *destx = x + dw;
        *desty = y + dh;
        break;
    // The old position is the one already corrected for the parent's shift: with dx 5, an origin
    // of 20 becomes 15.
    case StaticGravity:
        *destx = oldx;
        *desty = oldy;
        break;
    default:
        *destx = x;
        *desty = y;
        break;
    }
}

// Moves the children by their gravity, then refreshes screen positions and size regions of all
// descendants. The second part also runs for children that gravity leaves alone, because their
// screen position depends on the parent's.
void ResizeChildrenWinSize(Window* pWin, int dx, int dy, int dw, int dh) {
    Screen* pScreen = pWin->drawable.pScreen;
    for (Window* pSib = pWin->firstChild; pSib; pSib = pSib->nextSib) {
        if (pSib->winGravity > NorthWestGravity && (dw || dh)) {
            int cwsx = pSib->origin.x, cwsy = pSib->origin.y;
            GravityTranslate(cwsx, cwsy, cwsx - dx, cwsy - dy, dw, dh, pSib->winGravity, &cwsx,
                             &cwsy);
            if (cwsx != pSib->origin.x || cwsy != pSib->origin.y) {
                xEvent event{};
                event.u.u.type = GravityNotify;
                event.u.gravity.window = pSib->drawable.id;
                // origin is the inside corner, while the event reports the outer one.
                event.u.gravity.x = static_cast<INT16>(cwsx - pSib->borderWidth);
                event.u.gravity.y = static_cast<INT16>(cwsy - pSib->borderWidth);
                DeliverEvents(pSib, &event, 1, nullptr);
                pSib->origin.x = static_cast<INT16>(cwsx);
                pSib->origin.y = static_cast<INT16>(cwsy);
            }
        }
        // Parents must come before their children, since each position is built from the parent's
        // updated drawable.
        PreOrder(pSib, [pScreen](Window* w) {
            w->drawable.x = static_cast<INT16>(w->parent->drawable.x + w->origin.x);
            w->drawable.y = static_cast<INT16>(w->parent->drawable.y + w->origin.y);
            SetWinSize(w);
            SetBorderSize(w);
            pScreen->PositionWindow(w, w->drawable.x, w->drawable.y);
            return WT_WALKCHILDREN;
        });
    }
}

// RaiseLowest picks the lowest mapped window that a higher sibling covers; the other direction
// picks the highest one that covers a lower sibling. With no such window the request succeeds
// without an event.
int CirculateWindow(Window* pParent, int direction, Client* client) {
    Window* pHead = RealChildHead(pParent);
    Window* pFirst = pHead ? pHead->nextSib : pParent->firstChild;
    Window* pWin;
    Box box;
    if (direction == RaiseLowest) {
        for (pWin = pParent->lastChild; pWin && pWin != pHead; pWin = pWin->prevSib) {
            box = WindowExtents(pWin);
            if (pWin->mapped && AnyWindowOverlapsMe(pWin, pHead, &box)) break;
        }
        if (!pWin || pWin == pHead) return Success;
    } else {
        for (pWin = pFirst; pWin; pWin = pWin->nextSib) {
            box = WindowExtents(pWin);
            if (pWin->mapped && IOverlapAnyWindow(pWin, &box)) break;
        }
        if (!pWin) return Success;
    }
    xEvent event{};
    event.u.circulate.window = pWin->drawable.id;
    event.u.circulate.parent = pParent->drawable.id;
    // In a CirculateRequest this field is read as the parent, so one event body serves both the
    // request and the notification.
    event.u.circulate.event = pParent->drawable.id;
    event.u.circulate.place =
        static_cast<BYTE>(direction == RaiseLowest ? PlaceOnTop : PlaceOnBottom);
    if (SelectsEvent(pParent, SubstructureRedirectMask)) {
        event.u.u.type = CirculateRequest;
        if (MaybeDeliverEventsToClient(pParent, &event, 1, SubstructureRedirectMask, client) == 1)
            return Success;
    }
    event.u.u.type = CirculateNotify;
    DeliverEvents(pWin, &event, 1, nullptr);
    // pFirst puts the window at the top but under any head window, and null puts it at the bottom.
    ReflectStackChange(pWin, direction == RaiseLowest ? pFirst : nullptr, VKStack);
    return Success;
}
