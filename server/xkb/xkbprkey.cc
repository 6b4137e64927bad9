// The front of the key road: AccessX or not, then the key's behavior,
// which may split or rewrite the event before its actions run; and the
// core pointer's events, which keep the keyboard state's buttons in step.
#include "base/protocol.h"
#include "core/input/devices.h"
#include "os/os.h"
#include "xkb/xkbaccessx.h"
#include "xkb/xkbactions.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbsrv.h"

namespace {

// RepeatKeys, SlowKeys, BounceKeys and AccessXKeys.
constexpr CARD32 AccessXFilterControls = 0x47;
constexpr CARD32 Overlay1Mask = 1u << 10, Overlay2Mask = 1u << 11;
constexpr CARD8 RadioGroupAllowNone = 0x80;

bool KeyDown(const KeyClass* keyc, unsigned key) {
    return (keyc->down[(key >> 3) & 31] >> (key & 7)) & 1;
}

// Handles the event as a release then a press (or the other way round).
void SplitEvent(InputDevice* keyboard, xEvent* event, int count, int first, int second) {
    event->u.u.type = static_cast<BYTE>(first);
    XkbHandleActions(keyboard, keyboard, event, count);
    event->u.u.type = static_cast<BYTE>(second);
    XkbHandleActions(keyboard, keyboard, event, count);
}

} // namespace

void XkbProcessKeyboardEvent(xEvent* event, InputDevice* keyboard, int count) {
    KeyClass* keyc = keyboard->key;
    XkbKeyboardServerInfo* xkbi = keyc ? keyc->xkbInfo : nullptr;
    if (!xkbi || !xkbi->description || !xkbi->description->controls) {
        if (keyc) CoreProcessKeyboardEvent(event, keyboard, count);
        return;
    }
    XkbKeyboard* xkb = xkbi->description;
    const unsigned key = event->u.u.detail;
    const int type = event->u.u.type;
    const CARD32 enabled = xkb->controls->enabledControls;
    if (xkbi->repeatKey == key && type == KeyRelease && !(enabled & XkbRepeatKeysMask))
        AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(key));

    // Keys outside the description's range behave as default keys.
    XkbBehavior behavior{};
    if (xkb->serverMap && xkb->serverMap->behaviors && XkbKeycodeInRange(xkb, key))
        behavior = xkb->serverMap->behaviors[key];
    if (!(behavior.type & XkbKB_Permanent)) {
        switch (behavior.type) {
        case XkbKB_Default:
            if (type == KeyPress && KeyDown(keyc, key)) {
                // A key that does not repeat (a lock key held) gives no
                // repeats: its action would run again on each.
                if (!((xkb->controls->perKeyRepeat[(key >> 3) & 31] >> (key & 7)) & 1)) return;
                XkbLastRepeatEvent = event;
                SplitEvent(keyboard, event, count, KeyRelease, KeyPress);
                XkbLastRepeatEvent = nullptr;
                return;
            }
            if (type == KeyRelease && !KeyDown(keyc, key)) {
                SplitEvent(keyboard, event, count, KeyPress, KeyRelease);
                return;
            }
            break;
        case XkbKB_Lock:
            if (type == KeyRelease) return;
            if (KeyDown(keyc, key)) event->u.u.type = KeyRelease;
            break;
        case XkbKB_RadioGroup: {
            if (type == KeyRelease) return;
            const unsigned index = behavior.data & 0x7f;
            if (index >= xkbi->numRadioGroups || !xkbi->radioGroups) {
                ErrorF("InternalError! Illegal radio group %d\n", index);
                break;
            }
            XkbRadioGroup& group = xkbi->radioGroups[index];
            if (group.currentDown == key) {
                if (behavior.data & RadioGroupAllowNone) {
                    event->u.u.type = KeyRelease;
                    XkbHandleActions(keyboard, keyboard, event, count);
                    group.currentDown = 0;
                }
                return;
            }
            if (group.currentDown != 0) {
                event->u.u.type = KeyRelease;
                event->u.u.detail = group.currentDown;
                XkbHandleActions(keyboard, keyboard, event, count);
                event->u.u.type = KeyPress;
                event->u.u.detail = static_cast<BYTE>(key);
            }
            group.currentDown = static_cast<KeyCode>(key);
            break;
        }
        case XkbKB_Overlay1:
        case XkbKB_Overlay2: {
            const CARD32 control = behavior.type == XkbKB_Overlay1 ? Overlay1Mask : Overlay2Mask;
            const bool inRange = XkbKeycodeInRange(xkb, behavior.data);
            bool overlaid = (enabled & control) && inRange;
            // A release goes where its press went when the control changed
            // while the key was held: else that keycode would stay down.
            if (type == KeyRelease && inRange) {
                const bool own = KeyDown(keyc, key), other = KeyDown(keyc, behavior.data);
                if (overlaid ? own && !other : other && !own) overlaid = !overlaid;
            }
            if (overlaid) event->u.u.detail = behavior.data;
            break;
        }
        default:
            ErrorF("unknown key behavior 0x%04x\n", behavior.type);
            break;
        }
    }
    XkbHandleActions(keyboard, keyboard, event, count);
}

void ProcessKeyboardEvent(xEvent* events, InputDevice* keyboard, int count) {
    KeyClass* keyc = keyboard->key;
    XkbKeyboardServerInfo* xkbi = keyc ? keyc->xkbInfo : nullptr;
    const XkbControls* ctrls = xkbi && xkbi->description ? xkbi->description->controls : nullptr;
    if (!ctrls || !(ctrls->enabledControls & AccessXFilterControls)) {
        XkbProcessKeyboardEvent(events, keyboard, count);
        return;
    }
    if (events->u.u.type == KeyPress)
        AccessXFilterPressEvent(events, keyboard, count);
    else if (events->u.u.type == KeyRelease)
        AccessXFilterReleaseEvent(events, keyboard, count);
}

void ProcessPointerEvent(xEvent* events, InputDevice* pointer, int count) {
    InputDevice* keyboard = LookupKeyboardDevice();
    XkbKeyboardServerInfo* xkbi = keyboard && keyboard->key ? keyboard->key->xkbInfo : nullptr;
    if (!xkbi || !xkbi->description) {
        CoreProcessPointerEvent(events, pointer, count);
        return;
    }
    xkbi->shiftKeyCount = 0;
    xkbi->lastPtrEventTime = events->u.keyButtonPointer.time;
    CARD16 changed = 0;
    const int type = events->u.u.type;
    const unsigned detail = events->u.u.detail;
    if (type == ButtonPress) {
        changed = XkbPointerButtonMask;
    } else if (type == ButtonRelease) {
        xkbi->lockedPtrButtons &= static_cast<CARD8>(~(1u << (detail & 7)));
        changed = XkbPointerButtonMask;
    }
    CoreProcessPointerEvent(events, pointer, count);
    if (pointer->button) xkbi->state.ptrButtons = pointer->button->state;
    if (xkbi->state.latchedMods && type == ButtonRelease) {
        XkbSrvLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0);
        const XkbState old = xkbi->state;
        SrvXkbLatchModifiers(keyboard, 0xff, 0);
        XkbComputeDerivedState(xkbi);
        changed |= XkbStateChangedFlags(&old, &xkbi->state);
        if (sli) {
            if (const CARD32 update = XkbIndicatorsToUpdate(keyboard, changed, FALSE)) {
                XkbEventCause cause{static_cast<CARD8>(detail & 7), static_cast<CARD8>(type), 0, 0,
                                    nullptr};
                XkbUpdateIndicators(keyboard, update, TRUE, nullptr, &cause);
            }
        }
        const XkbState& s = xkbi->state;
        keyboard->key->state = static_cast<CARD16>(((s.group & 3) << 13) | s.lookupMods);
    }
    if (!(xkbi->flags & 1) && changed) {
        XkbStateNotify sn{static_cast<KeyCode>(detail), static_cast<CARD8>(type), 0, 0, changed};
        XkbSendStateNotify(keyboard, &sn);
    }
}
