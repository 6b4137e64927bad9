// The core devices' input procedures: key, button and motion events from
// the display layer's queue, delivered up the window tree, to the focus, or
// to the grabbing client.
#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/input/xinputhooks.h"
#include "core/input/xkbhooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/window/screensaver.h"
#include "os/os.h"

namespace {

void ClearHint(InputDevice* pointer) {
    if (pointer && pointer->valuator) pointer->valuator->motionHintWindow = nullptr;
}

Mask DontPropagateMaskOf(Window* w) {
    return wDontPropagateMask(w);
}

Window* FocusWindowOf(InputDevice* dev) {
    Window* focus = dev->focus->win;
    if (focus == FocusValue(FollowKeyboard)) focus = inputInfo.keyboard->focus->win;
    return focus;
}

bool IsWindowValue(Window* w) {
    return w != FocusValue(None) && w != FocusValue(PointerRoot) && w != FocusValue(FollowKeyboard);
}

const OtherInputMasks* InputMasksOf(const Window* pWin) {
    return pWin->optional ? pWin->optional->inputMasks : nullptr;
}

} // namespace

CallbackList* DeviceEventCallback;

void DeviceEventCallbacks(xEvent* events, int count) {
    if (!DeviceEventCallback) return;
    DeviceEventInfoRec info{events, count};
    CallCallbacks(&DeviceEventCallback, &info);
}

void NoticeEventTime(xEvent* xE) {
    CARD32 t = xE->u.keyButtonPointer.time;
    if (t < currentTime.milliseconds) {
        // Five minutes back is taken as a wrap of the millisecond clock.
        if (currentTime.milliseconds - t > 300000)
            currentTime.months++;
        else
            xE->u.keyButtonPointer.time = t = currentTime.milliseconds;
    }
    currentTime.milliseconds = t;
    lastDeviceEventTime = currentTime;
}

void FixUpEventFromWindow(xEvent* xE, Window* pWin, XID child, Bool calcChild) {
    if (calcChild) {
        Window* w = spriteTrace[spriteTraceGood - 1];
        child = None;
        while (w && w != pWin) {
            if (w->parent == pWin) {
                child = w->drawable.id;
                break;
            }
            w = w->parent;
        }
    }
    xE->u.keyButtonPointer.root = GetCurrentRootWindow()->drawable.id;
    xE->u.keyButtonPointer.event = pWin->drawable.id;
    if (sprite.hot.pScreen == pWin->drawable.pScreen) {
        xE->u.keyButtonPointer.sameScreen = 1;
        xE->u.keyButtonPointer.child = child;
        xE->u.keyButtonPointer.eventX =
            static_cast<INT16>(xE->u.keyButtonPointer.rootX - pWin->drawable.x);
        xE->u.keyButtonPointer.eventY =
            static_cast<INT16>(xE->u.keyButtonPointer.rootY - pWin->drawable.y);
    } else {
        xE->u.keyButtonPointer.sameScreen = 0;
        xE->u.keyButtonPointer.child = None;
        xE->u.keyButtonPointer.eventX = 0;
        xE->u.keyButtonPointer.eventY = 0;
    }
}

namespace {

// Extension-device events follow the device's own selections and
// do-not-propagate masks up the tree.
int DeliverExtensionDeviceEvents(Window* pWin, xEvent* xE, Grab* grab, Window* stopAt,
                                 InputDevice* dev, int count) {
    Mask filter = filters[xE->u.u.type];
    int idx = dev ? dev->id : 0;
    if (idx >= MAX_DEVICES) return 0;
    // Only a window with selections knows what reaches it from below.
    const OtherInputMasks* masks = InputMasksOf(pWin);
    if (masks && !(masks->deliverableEvents[idx] & filter)) return 0;
    XID child = None;
    while (pWin) {
        masks = InputMasksOf(pWin);
        if (masks && (masks->inputEvents[idx] & filter)) {
            FixUpEventFromWindow(xE, pWin, child, FALSE);
            int deliveries = DeliverEventsToWindow(pWin, xE, count, filter, grab, idx);
            if (deliveries > 0) return deliveries;
            if (deliveries < 0) return 0;
        }
        if (pWin == stopAt || (masks && (masks->dontPropagateMask[idx] & filter))) return 0;
        child = pWin->drawable.id;
        pWin = pWin->parent;
    }
    return 0;
}

} // namespace

int DeliverDeviceEvents(Window* pWin, xEvent* xE, Grab* grab, Window* stopAt, InputDevice* dev,
                        int count) {
    int type = xE->u.u.type;
    Mask filter = filters[type];
    if (type & ExtensionEventBit)
        return DeliverExtensionDeviceEvents(pWin, xE, grab, stopAt, dev, count);
    if (!(filter & pWin->deliverableEvents)) return 0;
    XID child = None;
    while (pWin) {
        if ((wOtherEventMasks(pWin) | pWin->eventMask) & filter) {
            FixUpEventFromWindow(xE, pWin, child, FALSE);
            int deliveries = DeliverEventsToWindow(pWin, xE, count, filter, grab, 0);
            if (deliveries > 0) return deliveries;
            if (deliveries < 0) return 0;
        }
        if (pWin == stopAt || (filter & DontPropagateMaskOf(pWin))) return 0;
        child = pWin->drawable.id;
        pWin = pWin->parent;
    }
    return 0;
}

void DeliverFocusedEvent(InputDevice* keybd, xEvent* xE, Window* window, int count) {
    Window* focus = FocusWindowOf(keybd);
    if (focus == FocusValue(None)) return;
    if (focus == FocusValue(PointerRoot)) {
        DeliverDeviceEvents(window, xE, nullptr, nullptr, keybd, count);
        return;
    }
    if (focus == window || IsParent(focus, window)) {
        if (DeliverDeviceEvents(window, xE, nullptr, focus, keybd, count)) return;
    }
    FixUpEventFromWindow(xE, focus, None, FALSE);
    DeliverEventsToWindow(focus, xE, count, filters[xE->u.u.type], nullptr, keybd->id);
}

void DeliverGrabbedEvent(xEvent* xE, InputDevice* thisDev, Bool deactivateGrab, int count) {
    Grab* grab = thisDev->grab;
    int deliveries = 0;
    if (grab->flags & GrabOwnerEvents) {
        Window* focus = thisDev->focus ? FocusWindowOf(thisDev) : FocusValue(PointerRoot);
        Window* under = GetSpriteWindow();
        if (focus == FocusValue(PointerRoot))
            deliveries = DeliverDeviceEvents(under, xE, grab, nullptr, thisDev, count);
        else if (IsWindowValue(focus) && (focus == under || IsParent(focus, under)))
            deliveries = DeliverDeviceEvents(under, xE, grab, focus, thisDev, count);
        else if (IsWindowValue(focus))
            deliveries = DeliverDeviceEvents(focus, xE, grab, focus, thisDev, count);
    }
    if (!deliveries) {
        FixUpEventFromWindow(xE, grab->window, None, TRUE);
        deliveries = TryClientEvents(clients[CLIENT_ID(grab->resource)], xE, count, grab->eventMask,
                                     filters[xE->u.u.type], grab);
        if (deliveries > 0 && xE->u.u.type == MotionNotify && thisDev->valuator)
            thisDev->valuator->motionHintWindow = grab->window;
        else if (deliveries > 0 && (xE->u.u.type & ExtensionEventBit))
            xinputHooks.CheckDeviceGrabAndHintWindow(grab->window, xE->u.u.type, xE, grab,
                                                     clients[CLIENT_ID(grab->resource)],
                                                     grab->eventMask);
    }
    if (deliveries > 0 && !deactivateGrab && xE->u.u.type != MotionNotify)
        FreezeAfterDelivery(thisDev, xE, count);
}

void CoreProcessKeyboardEvent(xEvent* xE, InputDevice* keybd, int count) {
    KeyClass* keyc = keybd->key;
    if (!syncEvents.playingEvents) {
        NoticeEventTime(xE);
        DeviceEventCallbacks(xE, count);
    }
    InputDevice* mouse = inputInfo.pointer;
    xE->u.keyButtonPointer.state =
        static_cast<CARD16>(keyc->state | (mouse && mouse->button ? mouse->button->state : 0));
    xE->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
    xE->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
    unsigned key = xE->u.u.detail;
    CARD8* kptr = &keyc->down[key >> 3];
    CARD8 bit = static_cast<CARD8>(1u << (key & 7));
    CARD8 modifiers = keyc->modifierMap[key];
    Bool deactivateGrab = FALSE;
    Grab* grab = keybd->grab;
    switch (xE->u.u.type) {
    case KeyPress:
        if (*kptr & bit) {
            // Auto-repeat: an ordinary key is released and pressed again.
            if (!modifiers) {
                xE->u.u.type = KeyRelease;
                keybd->processInputProc(xE, keybd, count);
                xE->u.u.type = KeyPress;
                keybd->processInputProc(xE, keybd, count);
            }
            return;
        }
        ClearHint(mouse);
        *kptr |= bit;
        keyc->prev_state = keyc->state;
        for (int i = 0, mask = 1; modifiers; i++, mask <<= 1) {
            if (mask & modifiers) {
                keyc->modifierKeyCount[i]++;
                keyc->state |= static_cast<CARD16>(mask);
                modifiers &= static_cast<CARD8>(~mask);
            }
        }
        if (!grab && CheckDeviceGrabs(keybd, xE, 0, count)) {
            keybd->activatingKey = static_cast<KeyCode>(key);
            return;
        }
        break;
    case KeyRelease:
        if (!(*kptr & bit)) return;
        ClearHint(mouse);
        *kptr &= static_cast<CARD8>(~bit);
        keyc->prev_state = keyc->state;
        for (int i = 0, mask = 1; modifiers; i++, mask <<= 1) {
            if (mask & modifiers) {
                if (--keyc->modifierKeyCount[i] <= 0) {
                    keyc->state &= static_cast<CARD16>(~mask);
                    keyc->modifierKeyCount[i] = 0;
                }
                modifiers &= static_cast<CARD8>(~mask);
            }
        }
        if (keybd->fromPassiveGrab && key == keybd->activatingKey) deactivateGrab = TRUE;
        break;
    default:
        FatalError("Impossible keyboard event");
    }
    if (grab)
        DeliverGrabbedEvent(xE, keybd, deactivateGrab, count);
    else
        DeliverFocusedEvent(keybd, xE, GetSpriteWindow(), count);
    if (deactivateGrab) keybd->DeactivateGrab(keybd);
}

void CoreProcessPointerEvent(xEvent* xE, InputDevice* mouse, int count) {
    ButtonClass* butc = mouse->button;
    Bool deactivateGrab = FALSE;
    if (!syncEvents.playingEvents) {
        NoticeEventTime(xE);
        if (xE->u.u.type == MotionNotify)
            xE->u.keyButtonPointer.root = WindowTable[sprite.phys.pScreen->myNum]->drawable.id;
        DeviceEventCallbacks(xE, count);
    }
    InputDevice* keybd = inputInfo.keyboard;
    xE->u.keyButtonPointer.state = static_cast<CARD16>(
        butc->state | (KeyboardGrabState(keybd) & (noXkbExtension ? 0xffff : 0xff)));
    if (xE->u.u.type != MotionNotify) {
        unsigned key = xE->u.u.detail;
        CARD8* kptr = &butc->down[key >> 3];
        CARD8 bit = static_cast<CARD8>(1u << (key & 7));
        xE->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
        xE->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
        ClearHint(mouse);
        switch (xE->u.u.type) {
        case ButtonPress:
            butc->buttonsDown++;
            butc->motionMask = ButtonMotionMask;
            *kptr |= bit;
            xE->u.u.detail = butc->map[key];
            if (xE->u.u.detail == 0) return;
            if (xE->u.u.detail <= 5) butc->state |= static_cast<CARD16>(0x80u << xE->u.u.detail);
            filters[MotionNotify] = PointerMotionMask | butc->state | butc->motionMask;
            if (!mouse->grab && CheckDeviceGrabs(mouse, xE, 0, count)) return;
            break;
        case ButtonRelease:
            if (butc->buttonsDown) butc->buttonsDown--;
            if (!butc->buttonsDown) butc->motionMask = 0;
            *kptr &= static_cast<CARD8>(~bit);
            xE->u.u.detail = butc->map[key];
            if (xE->u.u.detail == 0) return;
            if (xE->u.u.detail <= 5) butc->state &= static_cast<CARD16>(~(0x80u << xE->u.u.detail));
            filters[MotionNotify] = PointerMotionMask | butc->state | butc->motionMask;
            if (!(butc->state & 0x1f00) && mouse->fromPassiveGrab) deactivateGrab = TRUE;
            break;
        default:
            FatalError("bogus pointer event from ddx");
        }
    } else if (!CheckMotion(xE)) {
        return;
    }
    if (mouse->grab)
        DeliverGrabbedEvent(xE, mouse, deactivateGrab, count);
    else
        DeliverDeviceEvents(GetSpriteWindow(), xE, nullptr, nullptr, mouse, count);
    if (deactivateGrab) mouse->DeactivateGrab(mouse);
}
