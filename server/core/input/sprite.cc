// The pointer's position, the window under it and the chain of windows
// down to that one, and the crossing events of its moves.
#include "core/input/sprite.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xallocmust.h"
#include "core/dispatch/dispatch.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/xkbhooks.h"
#include "core/resource/resource.h"
#include "os/os.h"
#include "os/securityhooks.h"

// Tracks the pointer in one shared record and an array with the chain of windows under it.
// DefineInitialRootWindow must run first, because XYToWindow starts from entry 0 of that chain.
// Motion comes in through CheckMotion, which confines the point, rebuilds the chain, sends the
// crossing events and then picks the cursor. A new confinement or hot spot works the other way
// round: CheckPhysLimits moves the pointer, and the resulting motion brings the logical position
// up to date. While frozen events are replayed, CheckVirtualMotion adjusts the logical position
// alone.
SpriteState sprite;
// Entry 0 is the root and entry spriteTraceGood - 1 the window under the pointer; each entry is
// the parent of the next.
Window** spriteTrace;
int spriteTraceSize;
// Zero before a root is set and after the root itself has gone; PostNewCursor and
// WindowsRestructured then do nothing.
int spriteTraceGood;

namespace {

void GrowTrace(Window*** trace, int* size, int needed) {
    if (needed <= *size) return;
    // Ten spare entries avoid a reallocation per level: a need of 33 with 32 allocated gives 43.
    // The array may move, so a pointer into it must not be kept across this call.
    int newSize = needed + 10;
    // The traces cannot do without their entries.
    *trace = XreallocArrayOrDie(*trace, static_cast<unsigned long>(newSize));
    *size = newSize;
}

// drawable.x and y are the corner inside the border, so the border widens the test on each side: x
// 100, width 50 and border 2 accept 98 to 151.
bool InsideOuter(const Window* w, int x, int y) {
    int bw = w->borderWidth;
    return x >= w->drawable.x - bw && x < w->drawable.x + w->drawable.width + bw &&
           y >= w->drawable.y - bw && y < w->drawable.y + w->drawable.height + bw;
}

Client* GrabClient(const Grab* grab) {
    return clients[CLIENT_ID(grab->resource)];
}

CARD16 DeviceState() {
    CARD16 buttons = 0;
    if (InputDevice* p = inputInfo.pointer; p && p->button) buttons = p->button->state;
    // The extension's grab state carries its own group bits.
    if (!noXkbExtension) buttons &= 0x1f00;
    return static_cast<CARD16>(buttons | KeyboardGrabState(inputInfo.keyboard));
}

bool HasFocusFlag(Window* pWin) {
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->focus) return false;
    Window* focus = keybd->focus->win;
    if (focus == FocusValue(None)) return false;
    if (focus == FocusValue(PointerRoot)) return true;
    if (focus == FocusValue(FollowKeyboard)) return false;
    return focus == pWin || IsParent(focus, pWin);
}

void EnterLeaveEvent(int type, int mode, int detail, Window* pWin, XID child) {
    InputDevice* mouse = inputInfo.pointer;
    Grab* grab = mouse ? mouse->grab : nullptr;
    // Crossing the window that has a motion hint outstanding ends the hint, except with
    // NotifyInferior, where the pointer moves between the window and its own descendants.
    if (mouse && mouse->valuator && mouse->valuator->motionHintWindow == pWin &&
        detail != NotifyInferior)
        mouse->valuator->motionHintWindow = nullptr;
    Mask mask;
    if (grab) {
        // Under a grab, the grab's mask counts only for the grab window. Other windows yield
        // events only with owner events on, by what the grabbing client selected there.
        mask = pWin == grab->window ? grab->eventMask : 0;
        if (grab->flags & GrabOwnerEvents) mask |= EventMaskForClient(pWin, GrabClient(grab));
    } else {
        mask = pWin->eventMask | wOtherEventMasks(pWin);
    }
    if (mask & filters[type]) {
        xEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(detail);
        event.u.enterLeave.time = currentTime.milliseconds;
        event.u.enterLeave.root = GetCurrentRootWindow()->drawable.id;
        event.u.enterLeave.event = pWin->drawable.id;
        event.u.enterLeave.rootX = static_cast<INT16>(sprite.hot.x);
        event.u.enterLeave.rootY = static_cast<INT16>(sprite.hot.y);
        bool sameScreen = pWin->drawable.pScreen == sprite.hot.pScreen;
        if (sameScreen) {
            event.u.enterLeave.eventX = static_cast<INT16>(sprite.hot.x - pWin->drawable.x);
            event.u.enterLeave.eventY = static_cast<INT16>(sprite.hot.y - pWin->drawable.y);
        }
        event.u.enterLeave.child = child;
        event.u.enterLeave.flags =
            static_cast<BYTE>((sameScreen ? 2 : 0) | (HasFocusFlag(pWin) ? 1 : 0));
        event.u.enterLeave.state = DeviceState();
        event.u.enterLeave.mode = static_cast<BYTE>(mode);
        if (grab)
            TryClientEvents(GrabClient(grab), &event, 1, mask, filters[type], grab);
        else
            DeliverEventsToWindow(pWin, &event, 1, filters[type], nullptr, 0);
    }
    // Sent after the enter event, and even when KeymapStateMask alone was selected. Keycodes start
    // at 8, so byte 0 of the key bits is left out and 31 bytes remain; without access to the
    // keyboard the map stays all zero.
    if (type == EnterNotify && (mask & KeymapStateMask)) {
        xEvent event{};
        auto* ke = reinterpret_cast<xKeymapEvent*>(&event);
        ke->type = KeymapNotify;
        Client* who = grab ? GrabClient(grab) : wClient(pWin);
        InputDevice* keybd = inputInfo.keyboard;
        if (keybd && keybd->key && securityHooks.SecurityCheckDeviceAccess(who, keybd, FALSE))
            std::memcpy(ke->map, &keybd->key->down[1], 31);
        if (grab)
            TryClientEvents(GrabClient(grab), &event, 1, mask, KeymapStateMask, grab);
        else
            DeliverEventsToWindow(pWin, &event, 1, KeymapStateMask, nullptr, 0);
    }
}

// Enter events top down from just below ancestor to the parent of child.
void EnterNotifies(Window* ancestor, Window* child, int mode, int detail) {
    // Recursing before sending gives the top-down order. A null ancestor, for windows in different
    // trees, makes the walk include the root.
    Window* parent = child->parent;
    if (ancestor == parent || !parent) return;
    EnterNotifies(ancestor, parent, mode, detail);
    EnterLeaveEvent(EnterNotify, mode, detail, parent, child->drawable.id);
}

// Leave events bottom up from the parent of child to just below ancestor.
void LeaveNotifies(Window* child, Window* ancestor, int mode, int detail) {
    if (ancestor == child) return;
    for (Window* pWin = child->parent; pWin && pWin != ancestor; pWin = pWin->parent) {
        EnterLeaveEvent(LeaveNotify, mode, detail, pWin, child->drawable.id);
        child = pWin;
    }
}

} // namespace

void ConfineToShape(Region* shape, int* px, int* py) {
    Screen* pScreen = sprite.hot.pScreen ? sprite.hot.pScreen : sprite.phys.pScreen;
    Box box;
    int x = *px, y = *py;
    if (pScreen->PointInRegion(shape, x, y, &box)) return;
    const Box& ext = shape->extents;
    // From (10, 10) in extents 0 to 20 wide, the scan visits x 10 to 19, then 9 to 0, then starts
    // row 11 at x 10. The result need not be the nearest point. px and py stay unwritten until the
    // end because each sweep restarts from them.
    int incx = 1, incy = 1;
    // Rightwards, then leftwards from the start, then the next row down;
    // past the bottom, upwards from the start.
    while (!pScreen->PointInRegion(shape, x, y, &box)) {
        x += incx;
        if (incx > 0 && x >= ext.x2) {
            incx = -1;
            x = *px - 1;
        } else if (incx < 0 && x < ext.x1) {
            incx = 1;
            x = *px;
            y += incy;
            if (incy > 0 && y >= ext.y2) {
                incy = -1;
                y = *py - 1;
            } else if (incy < 0 && y < ext.y1) {
                return; // nowhere inside: the point stays
            }
        }
    }
    *px = x;
    *py = y;
}

// The trace's memory and size are kept for reuse; only the count is cleared.
void InitSprite() {
    sprite = SpriteState{};
    spriteTraceGood = 0;
}

void DefineInitialRootWindow(Window* win) {
    Screen* pScreen = win->drawable.pScreen;
    sprite.hot.pScreen = sprite.phys.pScreen = pScreen;
    sprite.hot.x = sprite.phys.x = pScreen->width / 2;
    sprite.hot.y = sprite.phys.y = pScreen->height / 2;
    sprite.hotLimits = Box{0, 0, pScreen->width, pScreen->height};
    sprite.win = win;
    sprite.current = wCursor(win);
    sprite.confined = FALSE;
    sprite.hotShape = nullptr;
    GrowTrace(&spriteTrace, &spriteTraceSize, 32);
    spriteTrace[0] = win;
    spriteTraceGood = 1;
    // The screen derives physLimits from hotLimits for this cursor, so this call must precede
    // ConstrainCursor, which takes the result.
    pScreen->CursorLimits(pScreen, sprite.current, &sprite.hotLimits, &sprite.physLimits);
    pScreen->ConstrainCursor(pScreen, &sprite.physLimits);
    pScreen->SetCursorPosition(pScreen, sprite.hot.x, sprite.hot.y, FALSE);
    pScreen->DisplayCursor(pScreen, sprite.current);
}

// Rebuilds the trace from the root down. The first sibling hit is entered and its later siblings
// are not looked at, so an unmapped or missed window hides its whole subtree. When no child is
// hit, the last window entered is the answer, at least the root.
Window* XYToWindow(int x, int y) {
    spriteTraceGood = 1;
    Window* pWin = spriteTrace[0]->firstChild;
    while (pWin) {
        Box box;
        if (pWin->mapped && InsideOuter(pWin, x, y) &&
            (!wBoundingShape(pWin) ||
             pWin->drawable.pScreen->PointInRegion(&pWin->borderSize, x, y, &box))) {
            GrowTrace(&spriteTrace, &spriteTraceSize, spriteTraceGood + 1);
            spriteTrace[spriteTraceGood++] = pWin;
            pWin = pWin->firstChild;
        } else {
            pWin = pWin->nextSib;
        }
    }
    return spriteTrace[spriteTraceGood - 1];
}

// A null xE means the window tree changed under a pointer that did not move. In that case, and
// during replay, the position is left alone and only the window under it is looked up again.
Bool CheckMotion(xEvent* xE) {
    Window* prevSpriteWin = sprite.win;
    if (xE && !syncEvents.playingEvents) {
        if (sprite.hot.pScreen != sprite.phys.pScreen) {
            sprite.hot.pScreen = sprite.phys.pScreen;
            spriteTrace[0] = WindowTable[sprite.hot.pScreen->myNum];
        }
        int x = xE->u.keyButtonPointer.rootX, y = xE->u.keyButtonPointer.rootY;
        const Box& lim = sprite.physLimits;
        if (x < lim.x1) x = lim.x1;
        if (x >= lim.x2) x = lim.x2 - 1;
        if (y < lim.y1) y = lim.y1;
        // Limits exclude their far edge: with x2 at 1024, a rootX of 1030 becomes 1023.
        if (y >= lim.y2) y = lim.y2 - 1;
        if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
        sprite.hot.x = x;
        sprite.hot.y = y;
        sprite.phys = sprite.hot;
        // The device went further than allowed, so the visible cursor is pulled back. The event is
        // rewritten below to report the confined point.
        if (x != xE->u.keyButtonPointer.rootX || y != xE->u.keyButtonPointer.rootY)
            sprite.hot.pScreen->SetCursorPosition(sprite.hot.pScreen, x, y, FALSE);
        xE->u.keyButtonPointer.rootX = static_cast<INT16>(x);
        xE->u.keyButtonPointer.rootY = static_cast<INT16>(y);
    }
    sprite.win = XYToWindow(sprite.hot.x, sprite.hot.y);
    if (sprite.win != prevSpriteWin) {
        if (prevSpriteWin) {
            // With no event to have advanced the clock, the time is refreshed here, since the
            // crossing events are stamped with currentTime.
            if (!xE) UpdateCurrentTimeIf();
            DoEnterLeaveEvents(prevSpriteWin, sprite.win, NotifyNormal);
        }
        PostNewCursor();
        return FALSE;
    }
    return TRUE;
}

void WindowsRestructured() {
    if (spriteTraceGood) CheckMotion(nullptr);
}

// Cuts the trace at the window, dropping its descendants too. With trace root, A, B, losing A
// leaves just the root, which becomes sprite.win, so the next CheckMotion does not start from a
// window that has gone.
void SpriteWindowGone(Window* pWin) {
    for (int i = 0; i < spriteTraceGood; i++) {
        if (spriteTrace[i] != pWin) continue;
        spriteTraceGood = i;
        sprite.win = i ? spriteTrace[i - 1] : nullptr;
        return;
    }
}

Window* GetCurrentRootWindow() {
    return spriteTraceGood ? spriteTrace[0] : WindowTable[0];
}

Window* GetSpriteWindow() {
    return sprite.win;
}

Cursor* GetSpriteCursor() {
    return sprite.current;
}

void GetSpritePosition(int* px, int* py) {
    *px = sprite.hot.x;
    *py = sprite.hot.y;
}

Bool PointerConfinedToScreen() {
    return sprite.confined;
}

Bool IsParent(Window* a, Window* b) {
    if (!a || !b) return FALSE;
    for (b = b->parent; b; b = b->parent)
        if (b == a) return TRUE;
    return FALSE;
}

Window* CommonAncestor(Window* a, Window* b) {
    if (!a || !b) return nullptr;
    for (b = b->parent; b; b = b->parent)
        if (b == a || IsParent(b, a)) return b;
    return nullptr;
}

// Neither the common ancestor nor anything above it hears of a move between two branches. From A1
// inside A to B1 inside B, the order is leave A1 (NotifyNonlinear), leave A, enter B (both
// NotifyNonlinearVirtual), enter B1 (NotifyNonlinear).
void DoEnterLeaveEvents(Window* fromWin, Window* toWin, int mode) {
    if (fromWin == toWin) return;
    if (IsParent(fromWin, toWin)) {
        EnterLeaveEvent(LeaveNotify, mode, NotifyInferior, fromWin, None);
        EnterNotifies(fromWin, toWin, mode, NotifyVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyAncestor, toWin, None);
    } else if (IsParent(toWin, fromWin)) {
        EnterLeaveEvent(LeaveNotify, mode, NotifyAncestor, fromWin, None);
        LeaveNotifies(fromWin, toWin, mode, NotifyVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyInferior, toWin, None);
    } else {
        // Null when the windows are in different trees; both walks then run through their roots.
        Window* common = CommonAncestor(toWin, fromWin);
        EnterLeaveEvent(LeaveNotify, mode, NotifyNonlinear, fromWin, None);
        LeaveNotifies(fromWin, common, mode, NotifyNonlinearVirtual);
        EnterNotifies(common, toWin, mode, NotifyNonlinearVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyNonlinear, toWin, None);
    }
}

namespace {

// Feeds a made-up motion through the pointer's normal event processing, so that a position set by
// the server has the same effects as one from the device.
void SyntheticMotion(int x, int y) {
    InputDevice* mouse = inputInfo.pointer;
    if (!mouse) return;
    xEvent xE{};
    xE.u.u.type = MotionNotify;
    xE.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    xE.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    xE.u.keyButtonPointer.time =
        syncEvents.playingEvents ? syncEvents.time.milliseconds : currentTime.milliseconds;
    mouse->processInputProc(&xE, mouse, 1);
}

void Clamp(const Box& lim, int* x, int* y) {
    if (*x < lim.x1) *x = lim.x1;
    if (*x >= lim.x2) *x = lim.x2 - 1;
    if (*y < lim.y1) *y = lim.y1;
    if (*y >= lim.y2) *y = lim.y2 - 1;
}

} // namespace

// hotLimits and hotShape must already be set, as both are read here. Only the physical position is
// changed directly. With generateEvents the screen is asked to produce the motion; otherwise
// SyntheticMotion does, and nothing moves if the point already fits.
void CheckPhysLimits(Cursor* cursor, Bool generateEvents, Bool confineToScreen, Screen* pScreen) {
    if (!cursor) return;
    if (!pScreen) pScreen = sprite.phys.pScreen;
    pScreen->CursorLimits(pScreen, cursor, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = confineToScreen;
    pScreen->ConstrainCursor(pScreen, &sprite.physLimits);
    int x = sprite.phys.x, y = sprite.phys.y;
    Clamp(sprite.physLimits, &x, &y);
    if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
    if (pScreen != sprite.phys.pScreen || x != sprite.phys.x || y != sprite.phys.y) {
        if (pScreen != sprite.phys.pScreen) sprite.phys.pScreen = pScreen;
        sprite.phys.x = x;
        sprite.phys.y = y;
        pScreen->SetCursorPosition(pScreen, x, y, generateEvents);
        if (!generateEvents) SyntheticMotion(x, y);
    }
}

// With qe, the point comes from the event and the confining window from the active grab, replacing
// the pWin argument; without qe, pWin is used with the current point. The physical position is not
// touched.
void CheckVirtualMotion(xEvent* qe, Window* pWin) {
    if (qe) {
        sprite.hot.x = qe->u.keyButtonPointer.rootX;
        sprite.hot.y = qe->u.keyButtonPointer.rootY;
        InputDevice* mouse = inputInfo.pointer;
        pWin = mouse && mouse->grab ? mouse->grab->confineTo : nullptr;
    }
    if (pWin) {
        // Coordinates from another screen mean nothing here, so the point restarts at 0, 0 and is
        // clamped into the window.
        if (sprite.hot.pScreen != pWin->drawable.pScreen) {
            sprite.hot.pScreen = pWin->drawable.pScreen;
            sprite.hot.x = sprite.hot.y = 0;
        }
        const Box& lims = pWin->borderSize.extents;
        Clamp(lims, &sprite.hot.x, &sprite.hot.y);
        if (wBoundingShape(pWin)) ConfineToShape(&pWin->borderSize, &sprite.hot.x, &sprite.hot.y);
        if (qe) {
            qe->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
            qe->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
        }
    }
    // Puts the trace on the right screen's root before the next XYToWindow.
    spriteTrace[0] = WindowTable[sprite.hot.pScreen->myNum];
}

void ConfineCursorToWindow(Window* pWin, Bool generateEvents, Bool confineToScreen) {
    if (syncEvents.playingEvents) {
        CheckVirtualMotion(nullptr, pWin);
        SyntheticMotion(sprite.hot.x, sprite.hot.y);
        return;
    }
    sprite.hotLimits = pWin->borderSize.extents;
    // Points at the window's own region rather than a copy, so it must be set again when the
    // confining window changes.
    sprite.hotShape = wBoundingShape(pWin) ? &pWin->borderSize : nullptr;
    CheckPhysLimits(sprite.current, generateEvents, confineToScreen, pWin->drawable.pScreen);
}

void ChangeToCursor(Cursor* cursor) {
    if (cursor == sprite.current) return;
    // The limits depend on the hot spot, so they are worked out again only when it differs between
    // the two cursors.
    if (sprite.current && cursor &&
        (sprite.current->bits->xhot != cursor->bits->xhot ||
         sprite.current->bits->yhot != cursor->bits->yhot))
        CheckPhysLimits(cursor, FALSE, sprite.confined, nullptr);
    sprite.phys.pScreen->DisplayCursor(sprite.phys.pScreen, cursor);
    sprite.current = cursor;
}

// A grab's own cursor comes first. Otherwise the search starts at the pointer's window if that is
// the grab window or inside it, else at the grab window, and climbs to the first window with a
// cursor. If none has one, the current cursor stays.
void PostNewCursor() {
    if (syncEvents.playingEvents || !spriteTraceGood) return;
    InputDevice* mouse = inputInfo.pointer;
    Grab* grab = mouse ? mouse->grab : nullptr;
    Window* win;
    if (grab) {
        if (grab->cursor) {
            ChangeToCursor(grab->cursor);
            return;
        }
        win = sprite.win == grab->window || IsParent(grab->window, sprite.win) ? sprite.win
                                                                               : grab->window;
    } else {
        win = sprite.win;
    }
    for (; win; win = win->parent) {
        if (win->optional && win->optional->cursor) {
            ChangeToCursor(win->optional->cursor);
            return;
        }
    }
}

// The coordinates are stored but the screen is not: CheckPhysLimits must still see the old screen
// to notice the change and place the cursor.
void NewCurrentScreen(Screen* newScreen, int x, int y) {
    sprite.phys.x = x;
    sprite.phys.y = y;
    if (newScreen != sprite.phys.pScreen)
        ConfineCursorToWindow(WindowTable[newScreen->myNum], TRUE, FALSE);
}

void WindowHasNewCursor(Window*) {
    PostNewCursor();
}

// An empty border region leaves the pointer nowhere to be, so the grab ends whichever window
// changed. Otherwise the confinement is applied again if pWin is the confining window or an
// ancestor, whose changes can move or clip it.
void CheckCursorConfinement(Window* pWin) {
    InputDevice* mouse = inputInfo.pointer;
    Grab* grab = mouse ? mouse->grab : nullptr;
    if (!grab || !grab->confineTo) return;
    Window* confineTo = grab->confineTo;
    if (!miRegionNotEmpty(&confineTo->borderSize))
        mouse->DeactivateGrab(mouse);
    else if (pWin == confineTo || IsParent(pWin, confineTo))
        ConfineCursorToWindow(confineTo, TRUE, TRUE);
}
