// The keyboard focus: FocusIn and FocusOut events of focus moves, and
// setting the focus.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xallocmust.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/input/xinputhooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/resource/timestamp.h"
#include "os/os.h"
#include "os/securityhooks.h"

namespace {

// The focus pointer can hold three FocusValue markers that are not windows. Test with this before
// following any focus pointer, because reading parent or drawable through a marker would not reach
// a window.
bool IsRealWindow(Window* w) {
    return w != FocusValue(None) && w != FocusValue(PointerRoot) && w != FocusValue(FollowKeyboard);
}

// Only the core keyboard, or a null dev, gets the core event built here. Other devices are handed
// to the extension hook and return at once, so they never produce the KeymapNotify below.
void FocusEvent(InputDevice* dev, int type, int mode, int detail, Window* pWin) {
    if (dev && dev != inputInfo.keyboard) {
        xinputHooks.DeviceFocusEvent(dev, type, mode, detail, pWin);
        return;
    }
    xEvent event{};
    event.u.u.type = static_cast<BYTE>(type);
    event.u.u.detail = static_cast<BYTE>(detail);
    event.u.focus.window = pWin->drawable.id;
    event.u.focus.mode = static_cast<BYTE>(mode);
    DeliverEventsToWindow(pWin, &event, 1, filters[type], nullptr, 0);
    // A KeymapNotify follows directly after a FocusIn, never after a FocusOut, and only if the
    // owner or another client has selected KeymapStateMask on the window.
    if (type == FocusIn && ((pWin->eventMask | wOtherEventMasks(pWin)) & KeymapStateMask)) {
        // The record starts zeroed, so when the access check refuses the window's client, the
        // event still goes out but shows every key as up.
        xEvent keymap{};
        auto* ke = reinterpret_cast<xKeymapEvent*>(&keymap);
        ke->type = KeymapNotify;
        InputDevice* keybd = inputInfo.keyboard;
        // The event has 32 bytes and its type uses one, leaving room for 31 of key state. Copying
        // from down[1] therefore leaves out the first byte, which covers keycodes 0 to 7.
        if (keybd && keybd->key &&
            securityHooks.SecurityCheckDeviceAccess(wClient(pWin), keybd, FALSE))
            std::memcpy(ke->map, &keybd->key->down[1], 31);
        DeliverEventsToWindow(pWin, &keymap, 1, KeymapStateMask, nullptr, 0);
    }
}

// FocusOut on child and its ancestors below ancestor (to the root when
// ancestor is none), bottom up; then on ancestor when asked.
void FocusOutEvents(InputDevice* dev, Window* child, Window* ancestor, int mode, int detail,
                    bool doAncestor) {
    // A null child sends nothing, so callers can pass the parent of a root window unchecked. If
    // ancestor is not above child, the walk ends after the root.
    for (Window* w = child; w && w != ancestor; w = w->parent)
        FocusEvent(dev, FocusOut, mode, detail, w);
    if (doAncestor && ancestor) FocusEvent(dev, FocusOut, mode, detail, ancestor);
}

// FocusIn from below ancestor (from the root when none; from ancestor
// itself when asked) down to child, top down, leaving out skipChild.
// False when child is not inside ancestor.
bool FocusInEvents(InputDevice* dev, Window* ancestor, Window* child, Window* skipChild, int mode,
                   int detail, bool doAncestor) {
    // The climb has passed the root. That counts as success only when no ancestor was asked for;
    // otherwise false travels back through the recursion and none of the windows gets an event.
    if (child == nullptr) return ancestor == nullptr;
    if (ancestor == child) {
        if (doAncestor) FocusEvent(dev, FocusIn, mode, detail, child);
        return true;
    }
    // Recursing to the parent before sending gives the top-down order. For root > frame > button
    // with ancestor root and doAncestor false, the calls climb to root, then send to frame and
    // last to button.
    if (FocusInEvents(dev, ancestor, child->parent, skipChild, mode, detail, doAncestor)) {
        // The skipped window still counts as found, so the windows below it get their events.
        if (child != skipChild) FocusEvent(dev, FocusIn, mode, detail, child);
        return true;
    }
    return false;
}

void AllRootsFocus(InputDevice* dev, int type, int mode, int detail) {
    for (int i = 0; i < screenInfo.numScreens; i++)
        FocusEvent(dev, type, mode, detail, WindowTable[i]);
}

} // namespace

// Sends every FocusOut before the first FocusIn. It changes no focus state, so SetInputFocus calls
// it while the old focus is still stored, and with FollowKeyboard already replaced by the
// keyboard's own focus.
void DoFocusEvents(InputDevice* dev, Window* fromWin, Window* toWin, int mode) {
    if (fromWin == toWin) return;
    // These details are used only for the events sent to all roots, when that side of the move is
    // None or PointerRoot.
    int out = fromWin == FocusValue(None) ? NotifyDetailNone : NotifyPointerRoot;
    int in = toWin == FocusValue(None) ? NotifyDetailNone : NotifyPointerRoot;
    Window* sprite = GetSpriteWindow();

    if (!IsRealWindow(toWin)) {
        if (!IsRealWindow(fromWin)) {
            // Under PointerRoot the windows from the pointer's window up to its root also count as
            // focused, so they get NotifyPointer events in addition to the ones for all roots.
            if (fromWin == FocusValue(PointerRoot))
                FocusOutEvents(dev, sprite, nullptr, mode, NotifyPointer, true);
            AllRootsFocus(dev, FocusOut, mode, out);
        } else {
            // With the pointer below the old focus, the windows between them leave first, bottom
            // up. The old focus is left out here because it gets its own NotifyNonlinear event
            // next.
            if (IsParent(fromWin, sprite))
                FocusOutEvents(dev, sprite, fromWin, mode, NotifyPointer, false);
            FocusEvent(dev, FocusOut, mode, NotifyNonlinear, fromWin);
            FocusOutEvents(dev, fromWin->parent, nullptr, mode, NotifyNonlinearVirtual, false);
        }
        AllRootsFocus(dev, FocusIn, mode, in);
        if (toWin == FocusValue(PointerRoot))
            FocusInEvents(dev, nullptr, sprite, nullptr, mode, NotifyPointer, true);
        return;
    }
    if (!IsRealWindow(fromWin)) {
        if (fromWin == FocusValue(PointerRoot))
            FocusOutEvents(dev, sprite, nullptr, mode, NotifyPointer, true);
        AllRootsFocus(dev, FocusOut, mode, out);
        if (toWin->parent)
            FocusInEvents(dev, GetCurrentRootWindow(), toWin, toWin, mode, NotifyNonlinearVirtual,
                          true);
        FocusEvent(dev, FocusIn, mode, NotifyNonlinear, toWin);
        if (IsParent(toWin, sprite))
            FocusInEvents(dev, toWin, sprite, nullptr, mode, NotifyPointer, false);
        return;
    }
    // The focus moves up the tree. From button to root in root > frame > button, button gets
    // FocusOut NotifyAncestor, frame gets FocusOut NotifyVirtual and root gets FocusIn
    // NotifyInferior.
    if (IsParent(toWin, fromWin)) {
        FocusEvent(dev, FocusOut, mode, NotifyAncestor, fromWin);
        FocusOutEvents(dev, fromWin->parent, toWin, mode, NotifyVirtual, false);
        FocusEvent(dev, FocusIn, mode, NotifyInferior, toWin);
        // NotifyPointer events go out only if the pointer is inside the new focus but on another
        // branch than the old one: not in the old focus, below it or above it.
        if (IsParent(toWin, sprite) && sprite != fromWin && !IsParent(fromWin, sprite) &&
            !IsParent(sprite, fromWin))
            FocusInEvents(dev, toWin, sprite, nullptr, mode, NotifyPointer, false);
    } else if (IsParent(fromWin, toWin)) {
        if (IsParent(fromWin, sprite) && sprite != fromWin && sprite != toWin &&
            !IsParent(sprite, toWin) && !IsParent(toWin, sprite))
            FocusOutEvents(dev, sprite, fromWin, mode, NotifyPointer, false);
        FocusEvent(dev, FocusOut, mode, NotifyInferior, fromWin);
        FocusInEvents(dev, fromWin, toWin->parent, nullptr, mode, NotifyVirtual, false);
        FocusEvent(dev, FocusIn, mode, NotifyAncestor, toWin);
    } else {
        // Neither window contains the other. Both walks stop short of the common ancestor, which
        // gets no event because doAncestor is false.
        Window* common = CommonAncestor(toWin, fromWin);
        if (IsParent(fromWin, sprite))
            FocusOutEvents(dev, sprite, fromWin, mode, NotifyPointer, false);
        FocusEvent(dev, FocusOut, mode, NotifyNonlinear, fromWin);
        if (fromWin->parent)
            FocusOutEvents(dev, fromWin->parent, common, mode, NotifyNonlinearVirtual, false);
        if (toWin->parent)
            FocusInEvents(dev, common, toWin->parent, nullptr, mode, NotifyNonlinearVirtual, false);
        FocusEvent(dev, FocusIn, mode, NotifyNonlinear, toWin);
        if (IsParent(toWin, sprite))
            FocusInEvents(dev, toWin, sprite, nullptr, mode, NotifyPointer, false);
    }
}

// Arguments are checked before the time, so a bad revert mode or window is an error even in a
// request that is too old. A stale but valid request returns Success and changes nothing.
int SetInputFocus(Client* client, InputDevice* dev, XID focusID, CARD8 revertTo, CARD32 ctime,
                  Bool followOK) {
    UpdateCurrentTime();
    if (revertTo != RevertToParent && revertTo != RevertToPointerRoot && revertTo != RevertToNone &&
        (revertTo != RevertToFollowKeyboard || !followOK)) {
        client->errorValue = revertTo;
        return BadValue;
    }
    TimeStamp time = ClientTimeToServerTime(ctime);
    Window* focusWin;
    if (focusID == None || focusID == PointerRoot) {
        focusWin = FocusValue(focusID);
    } else if (focusID == FollowKeyboard && followOK) {
        // The keyboard's present focus is used for the events and the trace, while the stored
        // value further down remains the FollowKeyboard marker.
        focusWin = inputInfo.keyboard->focus->win;
    } else {
        focusWin = SecurityLookupWindow(focusID, client, SecurityReadAccess);
        if (!focusWin) return BadWindow;
        if (!focusWin->realized) return BadMatch;
    }
    FocusClass* focus = dev->focus;
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, focus->time) == EARLIER)
        return Success;
    int mode = dev->grab ? NotifyWhileGrabbed : NotifyNormal;
    Window* old = focus->win;
    // Both sides must be resolved before the comparison in DoFocusEvents. A device that followed
    // the keyboard and now gets the same window by name then produces no events.
    if (old == FocusValue(FollowKeyboard)) old = inputInfo.keyboard->focus->win;
    DoFocusEvents(dev, old, focusWin, mode);
    focus->time = time;
    focus->revert = revertTo;
    focus->win = focusID == FollowKeyboard && followOK ? FocusValue(FollowKeyboard) : focusWin;
    if (!IsRealWindow(focusWin)) {
        focus->traceGood = 0;
    } else {
        int depth = 0;
        for (Window* w = focusWin; w; w = w->parent)
            depth++;
        // The trace array only grows, so moving to a shallower window keeps the larger allocation
        // and traceGood tells how many entries count.
        if (depth > focus->traceSize) {
            focus->trace = XreallocArrayOrDie(focus->trace, static_cast<unsigned long>(depth));
            focus->traceSize = depth;
        }
        focus->traceGood = depth;
        // Filling from the end while climbing puts the root first. With depth 3, the focus window
        // goes to trace[2], its parent to trace[1] and the root to trace[0].
        int i = depth;
        for (Window* w = focusWin; w; w = w->parent)
            focus->trace[--i] = w;
    }
    return Success;
}
