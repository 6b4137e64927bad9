// Key actions.  A filter remembers one action from its key's press to the
// release and sees every key event in between; the pass of XkbHandleActions
// offers each event to the active filters, starts the new action's filter,
// applies what they asked for and delivers the event.
#include "xkb/xkbactions.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "core/input/sprite.h"
#include "extensions/xinput/xinput.h"
#include "os/os.h"
#include "os/osdep.h"
#include "xkb/xkbaccessx.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbmisc.h"

int XkbDisableLockActions = 0;
xEvent* XkbLastRepeatEvent = nullptr;

namespace {

constexpr CARD8 ClearLocks = 1 << 0, LatchToLock = 1 << 1, AbsoluteValue = 1 << 2;
constexpr CARD8 NoAcceleration = 1 << 0, AbsoluteX = 1 << 1, AbsoluteY = 1 << 2;
constexpr CARD8 LockNoLock = 1 << 0, LockNoUnlock = 1 << 1;
constexpr CARD8 ISODfltIsGroup = 1 << 7, ISONoAffectMods = 1 << 6, ISONoAffectGroup = 1 << 5,
                ISONoAffectPtr = 1 << 4, ISONoAffectCtrls = 1 << 3;
constexpr CARD8 MessageOnPress = 1 << 0, MessageOnRelease = 1 << 1, MessageGenKeyEvent = 1 << 2;

constexpr CARD32 StickyKeysMask = 1u << 3, MouseKeysMask = 1u << 4, MouseKeysAccelMask = 1u << 5;
constexpr CARD16 LatchToLockOption = 1 << 7;

// Moves are clamped to what a coordinate can hold.
constexpr double MoveLimit = 32767.0;

enum : CARD32 { LatchKeyDown = 1, LatchPending = 2, NoLatch = 3 };

// Action types that end a pending latch.
constexpr bool BreaksLatch(unsigned type) {
    return type < 32 && ((0xff301u >> type) & 1);
}

// Stable addresses: a filter may start another (a controls filter clearing
// latches) while the chain is being walked.
std::deque<XkbFilter>& Filters() {
    static std::deque<XkbFilter> filters;
    return filters;
}

void Claim(XkbFilter* f, unsigned keycode, const XkbAction* act, XkbFilterProc proc) {
    f->keycode = static_cast<CARD16>(keycode);
    f->active = 1;
    f->priv = 0;
    f->filterProc = proc;
    f->upAction = *act;
}

XkbControls* Ctrls(XkbKeyboardServerInfo* xkbi) {
    return xkbi->description->controls;
}

// AccessX feedback sounds of the latch and controls filters.
constexpr CARD32 AccessXFeedbackMask = 1u << 8;
constexpr CARD16 FeatureFBOption = 1u << 2, StickyKeysFBOption = 1u << 5;
constexpr unsigned BeepFeatureOn = 1, BeepFeatureOff = 2, BeepStickyLatch = 9, BeepStickyLock = 10,
                   BeepStickyUnlock = 11;

bool FeatureSound(const XkbControls* ctrls) {
    return (ctrls->enabledControls & AccessXFeedbackMask) &&
           (ctrls->accessXOptions & FeatureFBOption);
}

bool StickySound(XkbKeyboardServerInfo* xkbi) {
    const XkbControls* ctrls = Ctrls(xkbi);
    return (ctrls->enabledControls & StickyKeysMask) &&
           (ctrls->enabledControls & AccessXFeedbackMask) &&
           (ctrls->accessXOptions & StickyKeysFBOption);
}

XkbEventCause KeyCause(unsigned keycode, int eventType) {
    return XkbEventCause{static_cast<CARD8>(keycode), static_cast<CARD8>(eventType), 0, 0, nullptr};
}

// Clears the modifier-map byte of a key for the core's processing, so the
// core layer leaves the modifier state to the extension.
class ModMapHidden {
  public:
    ModMapHidden(KeyClass* keyc, unsigned key)
        : byte_(keyc ? &keyc->modifierMap[key & 0xff] : nullptr) {
        if (byte_) {
            saved_ = *byte_;
            *byte_ = 0;
        }
    }
    ~ModMapHidden() {
        if (byte_) *byte_ = saved_;
    }
    ModMapHidden(const ModMapHidden&) = delete;
    ModMapHidden& operator=(const ModMapHidden&) = delete;

  private:
    CARD8* byte_;
    CARD8 saved_ = 0;
};

int FilterSetState(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    if (f->keycode == 0) {
        Claim(f, keycode, act, FilterSetState);
        if (act->any.type == XkbSA_SetMods) {
            xkbi->setMods = act->mods.mask;
        } else {
            int change = act->group.group;
            if (act->group.flags & AbsoluteValue) change -= xkbi->state.baseGroup;
            xkbi->groupChange = static_cast<INT16>(change);
            f->upAction.group.group = static_cast<INT8>(change);
        }
    } else if (f->keycode == keycode) {
        if (f->upAction.any.type == XkbSA_SetMods) {
            xkbi->clearMods = f->upAction.mods.mask;
            if (f->upAction.mods.flags & ClearLocks)
                xkbi->state.lockedMods &= static_cast<CARD8>(~f->upAction.mods.mask);
        } else {
            if (f->upAction.group.flags & ClearLocks) xkbi->state.lockedGroup = 0;
            xkbi->groupChange = static_cast<INT16>(-f->upAction.group.group);
        }
        f->active = 0;
    } else {
        f->upAction.mods.flags &= static_cast<CARD8>(~ClearLocks);
    }
    return 1;
}

void RemoveLatch(XkbKeyboardServerInfo* xkbi, XkbFilter* f) {
    if (f->upAction.any.type == XkbSA_LatchMods)
        xkbi->state.latchedMods &= static_cast<CARD8>(~f->upAction.mods.mask);
    else
        xkbi->state.latchedGroup =
            static_cast<INT16>(xkbi->state.latchedGroup - f->upAction.group.group);
    f->active = 0;
}

int FilterLatchState(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    if (f->keycode == 0) {
        Claim(f, keycode, act, FilterLatchState);
        f->priv = LatchKeyDown;
        if (act->any.type == XkbSA_LatchMods) {
            xkbi->setMods = act->mods.mask;
        } else {
            int change = act->group.group;
            if (act->group.flags & AbsoluteValue) change -= xkbi->state.baseGroup;
            xkbi->groupChange = static_cast<INT16>(change);
            f->upAction.group.group = static_cast<INT8>(change);
        }
        return 1;
    }
    if (act && f->priv == LatchPending) {
        const XkbAction& up = f->upAction;
        if (BreaksLatch(act->any.type)) {
            RemoveLatch(xkbi, f);
        } else if (act->any.type == up.any.type && act->mods.flags == up.mods.flags &&
                   act->mods.mask == up.mods.mask) {
            // The same latch again: locks with latchToLock, else sets.
            const bool mods = act->any.type == XkbSA_LatchMods;
            if (act->mods.flags & LatchToLock) {
                act->any.type = mods ? XkbSA_LockMods : XkbSA_LockGroup;
                if (StickySound(xkbi))
                    XkbDDXAccessXBeep(xkbi->device, BeepStickyLock, StickyKeysMask);
            } else
                act->any.type = mods ? XkbSA_SetMods : XkbSA_SetGroup;
            RemoveLatch(xkbi, f);
        }
        return 1;
    }
    if (f->keycode == keycode) {
        XkbAction& up = f->upAction;
        unsigned sound = 0;
        if (up.any.type == XkbSA_LatchMods) {
            xkbi->clearMods = up.mods.mask;
            if ((up.mods.flags & ClearLocks) && up.mods.mask &&
                (xkbi->state.lockedMods & up.mods.mask) == up.mods.mask) {
                xkbi->state.lockedMods &= static_cast<CARD8>(~up.mods.mask);
                f->priv = NoLatch;
                sound = BeepStickyUnlock;
            }
        } else {
            xkbi->groupChange = static_cast<INT16>(-up.group.group);
            if ((up.group.flags & ClearLocks) && xkbi->state.lockedGroup) {
                xkbi->state.lockedGroup = 0;
                f->priv = NoLatch;
                sound = BeepStickyUnlock;
            }
        }
        if (f->priv == NoLatch) {
            f->active = 0;
        } else {
            f->priv = LatchPending;
            bool latched = true;
            if (up.any.type == XkbSA_LatchMods) {
                xkbi->state.latchedMods |= up.mods.mask;
                latched = xkbi->state.latchedMods != 0;
            } else {
                xkbi->state.latchedGroup =
                    static_cast<INT16>(xkbi->state.latchedGroup + up.group.group);
            }
            if (latched && !sound) sound = BeepStickyLatch;
        }
        if (sound && StickySound(xkbi)) XkbDDXAccessXBeep(xkbi->device, sound, StickyKeysMask);
    } else if (f->priv == LatchKeyDown) {
        f->priv = NoLatch;
    }
    return 1;
}

int FilterLockState(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    if (act && act->any.type == XkbSA_LockGroup) {
        if (act->group.flags & AbsoluteValue)
            xkbi->state.lockedGroup = static_cast<CARD8>(act->group.group);
        else
            xkbi->state.lockedGroup =
                static_cast<CARD8>(xkbi->state.lockedGroup + act->group.group);
        return 1;
    }
    if (f->keycode == 0) {
        Claim(f, keycode, act, FilterLockState);
        xkbi->state.lockedMods ^= act->mods.mask;
        xkbi->setMods = act->mods.mask;
    } else if (f->keycode == keycode) {
        f->active = 0;
        xkbi->clearMods = f->upAction.mods.mask;
    }
    return 1;
}

int FilterISOLock(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    if (f->keycode == 0) {
        Claim(f, keycode, act, FilterISOLock);
        const CARD8 flags = act->iso.flags;
        if (flags & ISODfltIsGroup) {
            xkbi->groupChange = act->iso.group;
            xkbi->setMods = 0;
        } else {
            xkbi->setMods = act->iso.mask;
            xkbi->groupChange = 0;
        }
        if (!(flags & ISONoAffectMods) && xkbi->state.baseMods) {
            xkbi->state.lockedMods ^= xkbi->state.baseMods;
            f->priv = 1;
        }
        return 1;
    }
    if (f->keycode == keycode) {
        const XkbISOAction& up = f->upAction.iso;
        if (up.flags & ISODfltIsGroup) {
            xkbi->groupChange = static_cast<INT16>(-up.group);
            xkbi->clearMods = 0;
            if (!f->priv)
                xkbi->state.lockedGroup = static_cast<CARD8>(xkbi->state.lockedGroup + up.group);
        } else {
            xkbi->clearMods = up.mask;
            xkbi->groupChange = 0;
            if (!f->priv) xkbi->state.lockedMods ^= up.mask;
        }
        f->active = 0;
        return 1;
    }
    if (act) {
        const CARD8 flags = f->upAction.iso.flags;
        switch (act->any.type) {
        case XkbSA_SetMods:
        case XkbSA_LatchMods:
            if (!(flags & ISONoAffectMods)) act->any.type = XkbSA_LockMods;
            break;
        case XkbSA_SetGroup:
        case XkbSA_LatchGroup:
            if (!(flags & ISONoAffectGroup)) act->any.type = XkbSA_LockGroup;
            break;
        case XkbSA_PtrBtn:
            if (!(flags & ISONoAffectPtr)) act->any.type = XkbSA_LockPtrBtn;
            break;
        case XkbSA_SetControls:
            if (!(flags & ISONoAffectCtrls)) act->any.type = XkbSA_LockControls;
            break;
        default:
            break;
        }
        f->priv = 1;
    }
    return 1;
}

int FilterPointerMove(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    if (f->keycode == 0) {
        Claim(f, keycode, act, FilterPointerMove);
        xkbi->mouseKeysCounter = 0;
        xkbi->mouseKey = static_cast<KeyCode>(keycode);
        const auto dx = static_cast<INT16>((act->ptr.xHigh << 8) | act->ptr.xLow);
        const auto dy = static_cast<INT16>((act->ptr.yHigh << 8) | act->ptr.yLow);
        XkbDDXFakePointerMotion(act->ptr.flags, dx, dy);
        AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
        const XkbControls* ctrls = Ctrls(xkbi);
        xkbi->mouseKeysAccel =
            !(act->ptr.flags & NoAcceleration) && (ctrls->enabledControls & MouseKeysAccelMask);
        if (xkbi->mouseKeysAccel) {
            xkbi->mouseKeysFlags = act->ptr.flags;
            xkbi->mouseKeysDX = dx;
            xkbi->mouseKeysDY = dy;
            xkbi->mouseKeyTimer =
                TimerSet(xkbi->mouseKeyTimer, 0, ctrls->mouseKeysDelay, _XkbPtrAccelExpire, xkbi);
        }
    } else if (f->keycode == keycode) {
        f->active = 0;
        if (xkbi->mouseKey == keycode) {
            xkbi->mouseKey = 0;
            TimerCancel(xkbi->mouseKeyTimer);
        }
    }
    return 0;
}

bool ButtonLocked(const XkbKeyboardServerInfo* xkbi, int button) {
    return button < 8 && (xkbi->lockedPtrButtons & (1u << button));
}

int FilterPointerBtn(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    XkbControls* ctrls = Ctrls(xkbi);
    if (f->keycode == 0) {
        int button = act->btn.button ? act->btn.button : ctrls->mouseKeysDefaultButton;
        Claim(f, keycode, act, FilterPointerBtn);
        const auto key = static_cast<KeyCode>(keycode);
        switch (act->any.type) {
        case XkbSA_PtrBtn:
            f->upAction.btn.button = static_cast<CARD8>(button);
            AccessXCancelRepeatKey(xkbi, key);
            if (act->btn.count) {
                for (int i = 0; i < act->btn.count; i++) {
                    XkbDDXFakePointerButton(ButtonPress, button);
                    XkbDDXFakePointerButton(ButtonRelease, button);
                }
                f->upAction.any.type = XkbSA_NoAction;
            } else {
                XkbDDXFakePointerButton(ButtonPress, button);
            }
            break;
        case XkbSA_LockPtrBtn:
            f->upAction.btn.button = static_cast<CARD8>(button);
            // Only buttons 1 to 7 have a lock bit.
            if (ButtonLocked(xkbi, button) || (act->btn.flags & LockNoLock) || button >= 8) break;
            xkbi->lockedPtrButtons |= static_cast<CARD8>(1u << button);
            AccessXCancelRepeatKey(xkbi, key);
            XkbDDXFakePointerButton(ButtonPress, button);
            f->upAction.any.type = XkbSA_NoAction;
            break;
        case XkbSA_SetPtrDflt: {
            const XkbControls old = *ctrls;
            AccessXCancelRepeatKey(xkbi, key);
            if (act->dflt.affect == 1) {
                if (act->dflt.flags & AbsoluteValue) {
                    ctrls->mouseKeysDefaultButton = static_cast<CARD8>(act->dflt.value);
                } else {
                    int b = (ctrls->mouseKeysDefaultButton + act->dflt.value) & 0xff;
                    if (b > 5) b = 5;
                    if (b == 0) b = 1;
                    ctrls->mouseKeysDefaultButton = static_cast<CARD8>(b);
                }
            } else {
                ErrorF("Attempt to change unknown pointer default (%d) ignored\n",
                       act->dflt.affect);
            }
            XkbControlsNotify cn{};
            if (XkbComputeControlsNotify(xkbi->device, &old, ctrls, &cn)) {
                cn.keycode = key;
                cn.eventType = KeyPress;
                if (xkbLaterProcs.SendControlsNotify)
                    xkbLaterProcs.SendControlsNotify(xkbi->device, &cn);
            }
            break;
        }
        default:
            break;
        }
        return 0;
    }
    if (f->keycode == keycode) {
        const int button = f->upAction.btn.button;
        switch (f->upAction.any.type) {
        case XkbSA_PtrBtn:
            XkbDDXFakePointerButton(ButtonRelease, button);
            break;
        case XkbSA_LockPtrBtn:
            if (!(f->upAction.btn.flags & LockNoUnlock) && ButtonLocked(xkbi, button)) {
                xkbi->lockedPtrButtons &= static_cast<CARD8>(~(1u << button));
                XkbDDXFakePointerButton(ButtonRelease, button);
            }
            break;
        default:
            break;
        }
        f->active = 0;
    }
    return 0;
}

void ControlsChanged(XkbKeyboardServerInfo* xkbi, const XkbControls& old, unsigned keycode,
                     int eventType) {
    XkbControls* ctrls = Ctrls(xkbi);
    InputDevice* kbd = xkbi->device;
    XkbEventCause cause = KeyCause(keycode, eventType);
    XkbControlsNotify cn{};
    if (XkbComputeControlsNotify(kbd, &old, ctrls, &cn)) {
        cn.keycode = static_cast<KeyCode>(keycode);
        cn.eventType = static_cast<CARD8>(eventType);
        if (xkbLaterProcs.SendControlsNotify) xkbLaterProcs.SendControlsNotify(kbd, &cn);
    }
    if ((old.enabledControls & StickyKeysMask) && !(ctrls->enabledControls & StickyKeysMask))
        XkbClearAllLatchesAndLocks(kbd, xkbi, FALSE, &cause);
    if (xkbLaterProcs.UpdateControlIndicators)
        xkbLaterProcs.UpdateControlIndicators(kbd, old.enabledControls ^ ctrls->enabledControls,
                                              nullptr, &cause);
}

int FilterControls(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    XkbControls* ctrls = Ctrls(xkbi);
    if (f->keycode == 0) {
        Claim(f, keycode, act, FilterControls);
        CARD32 mask = (static_cast<CARD32>(act->ctrls.ctrls3) << 24) |
                      (static_cast<CARD32>(act->ctrls.ctrls2) << 16) |
                      (static_cast<CARD32>(act->ctrls.ctrls1) << 8) | act->ctrls.ctrls0;
        f->priv = mask;
        if (act->any.type == XkbSA_LockControls) {
            f->priv = mask & ctrls->enabledControls;
            mask &= ~ctrls->enabledControls;
        }
        if (mask) {
            const XkbControls old = *ctrls;
            ctrls->enabledControls |= mask;
            ControlsChanged(xkbi, old, keycode, KeyPress);
            if (FeatureSound(ctrls)) XkbDDXAccessXBeep(xkbi->device, BeepFeatureOn, mask);
        }
    } else if (f->keycode == keycode) {
        if (f->priv) {
            const XkbControls old = *ctrls;
            ctrls->enabledControls &= ~f->priv;
            ControlsChanged(xkbi, old, keycode, KeyRelease);
            if (FeatureSound(ctrls)) XkbDDXAccessXBeep(xkbi->device, BeepFeatureOff, f->priv);
        }
        f->keycode = 0;
        f->active = 0;
    }
    return 0;
}

void SendMessage(XkbKeyboardServerInfo* xkbi, unsigned keycode, const XkbAction& a, Bool press) {
    XkbActionMessage msg{};
    msg.keycode = static_cast<KeyCode>(keycode);
    msg.press = press;
    msg.keyEventFollows = (a.msg.flags & MessageGenKeyEvent) != 0;
    std::copy(a.msg.message, a.msg.message + 6, msg.message);
    XkbSendActionMessage(xkbi->device, &msg);
}

int FilterActionMessage(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode,
                        XkbAction* act) {
    if (f->keycode == 0) {
        const CARD8 flags = act->msg.flags;
        if (!((flags & MessageGenKeyEvent) && !(flags & MessageOnRelease)))
            Claim(f, keycode, act, FilterActionMessage);
        if (flags & MessageOnPress) SendMessage(xkbi, keycode, *act, TRUE);
        return (flags & MessageGenKeyEvent) != 0;
    }
    if (f->keycode == keycode) {
        if (f->upAction.msg.flags & MessageOnRelease)
            SendMessage(xkbi, keycode, f->upAction, FALSE);
        f->keycode = 0;
        f->active = 0;
        return (f->upAction.msg.flags & MessageGenKeyEvent) != 0;
    }
    return 0;
}

void RedirectMods(const XkbKeyboard* xkb, const XkbRedirectKeyAction& a, unsigned* mask,
                  unsigned* values) {
    *mask = a.mods_mask;
    *values = a.mods;
    const unsigned vmask = a.vmods_mask0 | (static_cast<unsigned>(a.vmods_mask1) << 8);
    const unsigned vmods = a.vmods0 | (static_cast<unsigned>(a.vmods1) << 8);
    unsigned real = 0;
    if (vmask && SrvXkbVirtualModsToReal(xkb, vmask, &real)) *mask |= real;
    real = 0;
    if (vmods && SrvXkbVirtualModsToReal(xkb, vmods, &real)) *values |= real;
}

void DeliverRedirected(XkbKeyboardServerInfo* xkbi, int type, unsigned newKey, unsigned mask,
                       unsigned values) {
    InputDevice* kbd = xkbi->device;
    KeyClass* keyc = kbd->key;
    xEvent ev{};
    ev.u.u.type = static_cast<BYTE>(type);
    ev.u.u.detail = static_cast<BYTE>(newKey);
    ev.u.keyButtonPointer.time = OsTimeInMillis();
    int x = 0, y = 0;
    GetSpritePosition(&x, &y);
    ev.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    ev.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    if (mask || values) {
        const XkbState saved = xkbi->state;
        const CARD16 core = keyc->state, prevCore = keyc->prev_state;
        XkbState& s = xkbi->state;
        const auto set = [&](CARD8& m) { m = static_cast<CARD8>((m & ~mask) | (values & mask)); };
        set(s.baseMods);
        set(s.latchedMods);
        set(s.lockedMods);
        XkbComputeDerivedState(xkbi);
        keyc->state = keyc->prev_state = s.mods;
        {
            ModMapHidden hide(keyc, newKey);
            CoreProcessKeyboardEvent(&ev, kbd, 1);
        }
        xkbi->state = saved;
        keyc->state = core;
        keyc->prev_state = prevCore;
    } else {
        ModMapHidden hide(keyc, newKey);
        CoreProcessKeyboardEvent(&ev, kbd, 1);
    }
}

int FilterRedirectKey(XkbKeyboardServerInfo* xkbi, XkbFilter* f, unsigned keycode, XkbAction* act) {
    const XkbKeyboard* xkb = xkbi->description;
    if (f->keycode == 0) {
        if (!XkbKeycodeInRange(xkb, act->redirect.newKey)) return 1;
        Claim(f, keycode, act, FilterRedirectKey);
        unsigned mask = 0, values = 0;
        RedirectMods(xkb, act->redirect, &mask, &values);
        DeliverRedirected(xkbi, KeyPress, act->redirect.newKey, mask, values);
        return 0;
    }
    if (f->keycode == keycode) {
        const XkbRedirectKeyAction up = f->upAction.redirect;
        f->keycode = 0;
        f->active = 0;
        // The keyboard may have changed since the press.
        if (XkbKeycodeInRange(xkb, up.newKey)) {
            unsigned mask = 0, values = 0;
            RedirectMods(xkb, up, &mask, &values);
            DeliverRedirected(xkbi, KeyRelease, up.newKey, mask, values);
        }
    }
    return 0;
}

bool ButtonDown(const InputDevice* dev, int button) {
    return (dev->button->down[(button >> 3) & 31] >> (button & 7)) & 1;
}

InputDevice* UsableButtonDevice(int id) {
    InputDevice* dev = _XkbLookupButtonDevice(id, nullptr);
    if (!dev || !dev->on || dev == LookupPointerDevice() || !dev->button) return nullptr;
    return dev;
}

int FilterDeviceBtn(XkbKeyboardServerInfo*, XkbFilter* f, unsigned keycode, XkbAction* act) {
    if (f->keycode == 0) {
        InputDevice* dev = UsableButtonDevice(act->devbtn.device);
        const int button = act->devbtn.button;
        if (!dev || button == 0 || button > dev->button->numButtons) return 1;
        Claim(f, keycode, act, FilterDeviceBtn);
        if (act->any.type == XkbSA_DeviceBtn) {
            if (act->devbtn.count) {
                for (int i = 0; i < act->devbtn.count; i++) {
                    XkbDDXFakeDeviceButton(dev, TRUE, button);
                    XkbDDXFakeDeviceButton(dev, FALSE, button);
                }
                f->upAction.any.type = XkbSA_NoAction;
            } else {
                XkbDDXFakeDeviceButton(dev, TRUE, button);
            }
        } else if (!(act->devbtn.flags & LockNoLock) && !ButtonDown(dev, button)) {
            XkbDDXFakeDeviceButton(dev, TRUE, button);
            f->upAction.any.type = XkbSA_NoAction;
        }
        return 0;
    }
    if (f->keycode == keycode) {
        f->active = 0;
        const XkbDeviceBtnAction& up = f->upAction.devbtn;
        InputDevice* dev = UsableButtonDevice(up.device);
        if (!dev) return 1;
        const int button = up.button;
        if (up.type == XkbSA_DeviceBtn) {
            XkbDDXFakeDeviceButton(dev, FALSE, button);
        } else if (up.type == XkbSA_LockDeviceBtn) {
            if (up.flags & LockNoUnlock) return 0;
            if (button <= dev->button->numButtons && ButtonDown(dev, button))
                XkbDDXFakeDeviceButton(dev, FALSE, button);
        }
    }
    return 0;
}

XkbKeyboardServerInfo* ServerInfo(InputDevice* device) {
    return device && device->key ? device->key->xkbInfo : nullptr;
}

// The latch filter run as for a latch key pressed and released at once.
void ServerLatch(XkbKeyboardServerInfo* xkbi, const XkbAction& latch) {
    XkbAction act = latch;
    XkbFilter* f = _XkbNextFreeFilter(xkbi);
    FilterLatchState(xkbi, f, SyntheticKeycode, &act);
    FilterLatchState(xkbi, f, SyntheticKeycode, nullptr);
}

} // namespace

XkbFilter* _XkbNextFreeFilter(XkbKeyboardServerInfo* xkbi) {
    std::deque<XkbFilter>& filters = Filters();
    if (filters.empty()) filters.resize(4);
    for (XkbFilter& f : filters) {
        if (!f.active) {
            f = XkbFilter{};
            f.owner = xkbi;
            return &f;
        }
    }
    const std::size_t old = filters.size();
    filters.resize(old * 2);
    XkbFilter& f = filters[old];
    f.owner = xkbi;
    return &f;
}

int _XkbApplyFilters(XkbKeyboardServerInfo* xkbi, unsigned keycode, XkbAction* action) {
    std::deque<XkbFilter>& filters = Filters();
    int deliver = 1;
    const std::size_t n = filters.size();
    for (std::size_t i = 0; i < n; i++) {
        XkbFilter& f = filters[i];
        if (!f.active || !f.filterProc || f.owner != xkbi) continue;
        if (f.filterProc(xkbi, &f, keycode, action) == 0) deliver = 0;
    }
    return deliver;
}

void XkbClearFilters(XkbKeyboardServerInfo* xkbi) {
    for (XkbFilter& f : Filters())
        if (f.owner == xkbi) f = XkbFilter{};
}

int XkbActiveFilterCount(const XkbKeyboardServerInfo* xkbi) {
    const std::deque<XkbFilter>& filters = Filters();
    return static_cast<int>(
        std::count_if(filters.begin(), filters.end(),
                      [xkbi](const XkbFilter& f) { return f.active && f.owner == xkbi; }));
}

XkbAction _FixUpAction(const XkbKeyboard* xkb, XkbAction action) {
    const XkbControls* ctrls = xkb ? xkb->controls : nullptr;
    const CARD32 enabled = ctrls ? ctrls->enabledControls : 0;
    XkbAction out = action;
    const CARD8 type = action.any.type;
    if (type >= XkbSA_MovePtr && type <= XkbSA_SetPtrDflt && !(enabled & MouseKeysMask))
        return XkbAction{};
    if (XkbDisableLockActions) {
        switch (type) {
        case XkbSA_LatchMods:
        case XkbSA_LockMods:
            out.any.type = XkbSA_SetMods;
            out.mods.flags = 0;
            break;
        case XkbSA_LatchGroup:
        case XkbSA_LockGroup:
            out.any.type = XkbSA_SetGroup;
            break;
        case XkbSA_ISOLock:
            if (action.iso.flags & ISODfltIsGroup) {
                out = XkbAction{};
                out.any.type = XkbSA_SetGroup;
                out.group.flags = action.iso.flags & AbsoluteValue;
                out.group.group = action.iso.group;
            } else {
                out = XkbAction{};
                out.any.type = XkbSA_SetMods;
                out.mods.mask = action.iso.mask;
            }
            break;
        default:
            break;
        }
        return out;
    }
    if (enabled & StickyKeysMask) {
        const CARD8 flags =
            (ctrls->accessXOptions & LatchToLockOption) ? (ClearLocks | LatchToLock) : ClearLocks;
        if (type == XkbSA_SetMods) {
            out.any.type = XkbSA_LatchMods;
            out.mods.flags = flags;
        } else if (type == XkbSA_SetGroup) {
            out.any.type = XkbSA_LatchGroup;
            out.group.flags = flags;
        }
    }
    return out;
}

XkbAction XkbGetKeyAction(XkbKeyboardServerInfo* xkbi, const XkbState* state, unsigned key) {
    XkbKeyboard* xkb = xkbi->description;
    if (!xkb || !xkb->serverMap || !xkb->clientMap || !XkbKeycodeInRange(xkb, key) ||
        !XkbKeyHasActions(xkb, key))
        return XkbAction{};
    const XkbSymMap& sym = xkb->clientMap->keySymMap[key];
    const int n = XkbNumGroups(sym.groupInfo);
    int g = state->group;
    if (g != 0) {
        if (n <= 1) {
            g = 0;
        } else if (g >= n) {
            switch (sym.groupInfo & 0xc0) {
            case XkbClampIntoRange:
                g = n - 1;
                break;
            case XkbRedirectIntoRange:
                g = (sym.groupInfo >> 4) & 3;
                if (g >= n) g = 0;
                break;
            default:
                g %= n;
                break;
            }
        }
    }
    int col = g * sym.width;
    const CARD8 typeIndex = sym.ktIndex[g & 3];
    if (typeIndex < xkb->clientMap->numTypes) {
        const XkbKeyType& type = xkb->clientMap->types[typeIndex];
        const CARD8 m = state->mods & type.mods.mask;
        for (int i = 0; i < type.mapCount; i++) {
            const XkbKeyTypeEntry& e = type.map[i];
            if (e.active && e.mods.mask == m) {
                col += e.level;
                break;
            }
        }
    }
    // A column beyond the key's actions has none.
    const unsigned first = xkb->serverMap->keyActions[key];
    if (col >= XkbKeyNumSyms(xkb, key) ||
        first + static_cast<unsigned>(col) >= xkb->serverMap->numActions)
        return XkbAction{};
    const XkbAction act = xkb->serverMap->actions[first + col];
    if (act.any.type == XkbSA_NoAction) return act;
    return _FixUpAction(xkb, act);
}

XkbAction XkbGetButtonAction(InputDevice* keyboard, InputDevice* device, int button) {
    XkbKeyboardServerInfo* xkbi = ServerInfo(keyboard);
    if (!xkbi || !device || !device->button || !device->button->xkb_acts || button < 1 ||
        button > device->button->numButtons)
        return XkbAction{};
    const XkbAction act = device->button->xkb_acts[button - 1];
    if (act.any.type == XkbSA_NoAction) return XkbAction{};
    return _FixUpAction(xkbi->description, act);
}

void XkbPtrAccelStep(XkbKeyboardServerInfo* xkbi, int* x, int* y) {
    const XkbControls* ctrls = Ctrls(xkbi);
    const int dx = xkbi->mouseKeysDX, dy = xkbi->mouseKeysDY;
    if (!xkbi->mouseKeysAccel) {
        *x = dx;
        *y = dy;
        return;
    }
    const auto toInt = [](double v) {
        return static_cast<int>(std::clamp(v, -MoveLimit, MoveLimit));
    };
    if (xkbi->mouseKeysCounter < ctrls->mouseKeysTimeToMax) {
        xkbi->mouseKeysCounter++;
        const double step =
            std::pow(static_cast<double>(xkbi->mouseKeysCounter), xkbi->mouseKeysCurve) *
            xkbi->mouseKeysCurveFactor;
        const auto scale = [&](int d) {
            const double v = step * d;
            return toInt(d < 0 ? std::floor(v) : std::ceil(v));
        };
        *x = scale(dx);
        *y = scale(dy);
    } else {
        *x = toInt(static_cast<double>(dx) * ctrls->mouseKeysMaxSpeed);
        *y = toInt(static_cast<double>(dy) * ctrls->mouseKeysMaxSpeed);
    }
    if (xkbi->mouseKeysFlags & AbsoluteX) *x = dx;
    if (xkbi->mouseKeysFlags & AbsoluteY) *y = dy;
}

CARD32 _XkbPtrAccelExpire(OsTimerPtr, CARD32, pointer arg) {
    auto* xkbi = static_cast<XkbKeyboardServerInfo*>(arg);
    if (!xkbi->mouseKey) return 0;
    int x = 0, y = 0;
    XkbPtrAccelStep(xkbi, &x, &y);
    XkbDDXFakePointerMotion(xkbi->mouseKeysFlags, x, y);
    return Ctrls(xkbi)->mouseKeysInterval;
}

void XkbHandleActions(InputDevice* device, InputDevice* keyboard, xEvent* event, int count) {
    XkbKeyboardServerInfo* xkbi = ServerInfo(keyboard);
    const int type = event->u.u.type;
    // The input extension's types are offsets until it is set up: only
    // types past the core's are its events.
    const auto is = [type](int xiType) { return type >= LASTEvent && type == xiType; };
    const bool keyEvent =
        type == KeyPress || type == KeyRelease || is(DeviceKeyPress) || is(DeviceKeyRelease);
    const bool pressEvent =
        type == KeyPress || type == ButtonPress || is(DeviceKeyPress) || is(DeviceButtonPress);
    const bool xiEvent = is(DeviceKeyPress) || is(DeviceKeyRelease) || is(DeviceButtonPress) ||
                         is(DeviceButtonRelease);
    if (!xkbi || !xkbi->description || !xkbi->description->controls) return;
    const bool sendEvent = !(xkbi->flags & 1);
    if (sendEvent) xkbi->flags |= 1;
    const XkbState old = xkbi->state;
    xkbi->setMods = xkbi->clearMods = 0;
    xkbi->groupChange = 0;
    unsigned key = event->u.u.detail;
    int deliver = 1;
    if (pressEvent) {
        XkbAction act = keyEvent ? XkbGetKeyAction(xkbi, &xkbi->state, key)
                                 : XkbGetButtonAction(keyboard, device, static_cast<int>(key));
        if (!keyEvent) key |= ButtonKeycodeBase;
        deliver = _XkbApplyFilters(xkbi, key, &act);
        if (deliver) {
            XkbFilterProc start = nullptr;
            switch (act.any.type) {
            case XkbSA_SetMods:
            case XkbSA_SetGroup:
                start = FilterSetState;
                break;
            case XkbSA_LatchMods:
            case XkbSA_LatchGroup:
                start = FilterLatchState;
                break;
            case XkbSA_LockMods:
            case XkbSA_LockGroup:
                start = FilterLockState;
                break;
            case XkbSA_MovePtr:
                start = FilterPointerMove;
                break;
            case XkbSA_PtrBtn:
            case XkbSA_LockPtrBtn:
            case XkbSA_SetPtrDflt:
                start = FilterPointerBtn;
                break;
            case XkbSA_ISOLock:
                start = FilterISOLock;
                break;
            case XkbSA_Terminate:
                deliver = XkbDDXTerminateServer(device, static_cast<KeyCode>(key), &act);
                break;
            case XkbSA_SwitchScreen:
                deliver = XkbDDXSwitchScreen(device, static_cast<KeyCode>(key), &act);
                break;
            case XkbSA_SetControls:
            case XkbSA_LockControls:
                start = FilterControls;
                break;
            case XkbSA_ActionMessage:
                start = FilterActionMessage;
                break;
            case XkbSA_RedirectKey:
                start = FilterRedirectKey;
                break;
            case XkbSA_DeviceBtn:
            case XkbSA_LockDeviceBtn:
                start = FilterDeviceBtn;
                break;
            default:
                break;
            }
            if (start) deliver = start(xkbi, _XkbNextFreeFilter(xkbi), key, &act);
        }
    } else {
        if (!keyEvent) key |= ButtonKeycodeBase;
        deliver = _XkbApplyFilters(xkbi, key, nullptr);
    }

    XkbState& s = xkbi->state;
    KeyClass* keyc = keyboard->key;
    if (xkbi->groupChange) s.baseGroup = static_cast<INT16>(s.baseGroup + xkbi->groupChange);
    for (int i = 0; i < NumModifiers; i++) {
        if (xkbi->setMods & (1u << i)) {
            keyc->modifierKeyCount[i]++;
            s.baseMods |= static_cast<CARD8>(1u << i);
        }
    }
    for (int i = 0; i < NumModifiers; i++) {
        if (xkbi->clearMods & (1u << i)) {
            if (--keyc->modifierKeyCount[i] <= 0) {
                s.baseMods &= static_cast<CARD8>(~(1u << i));
                keyc->modifierKeyCount[i] = 0;
            }
        }
    }

    if (deliver) {
        if (xiEvent) {
            ProcessOtherEvent(event, device, count);
        } else if (keyEvent) {
            ModMapHidden hide(device->key, key);
            CoreProcessKeyboardEvent(event, device, count);
        } else {
            CoreProcessPointerEvent(event, device, count);
        }
    } else if (keyEvent && device->key) {
        // A key whose event a filter took is still down or up: else its
        // release would be taken for one without a press.
        CARD8& byte = device->key->down[(key >> 3) & 31];
        const auto bit = static_cast<CARD8>(1u << (key & 7));
        if (pressEvent)
            byte |= bit;
        else
            byte &= static_cast<CARD8>(~bit);
    }

    xkbi->prevState = old;
    XkbComputeDerivedState(xkbi);
    keyc->prev_state = keyc->state;
    keyc->state = static_cast<CARD16>(((s.group & 3) << 13) | s.lookupMods);
    const CARD16 changed = XkbStateChangedFlags(&old, &s);
    if (sendEvent) {
        if (changed) {
            XkbStateNotify sn{static_cast<KeyCode>(key & 0xff), static_cast<CARD8>(type), 0, 0,
                              changed};
            XkbSendStateNotify(keyboard, &sn);
        }
        xkbi->flags &= ~1u;
    }
    if (const CARD32 update = XkbIndicatorsToUpdate(keyboard, changed, FALSE)) {
        XkbEventCause cause = KeyCause(key, type);
        XkbUpdateIndicators(keyboard, update, TRUE, nullptr, &cause);
    }
}

int SrvXkbLatchModifiers(InputDevice* device, CARD8 mask, CARD8 latches) {
    XkbKeyboardServerInfo* xkbi = ServerInfo(device);
    if (!xkbi || !xkbi->description) return BadValue;
    xkbi->state.latchedMods &= static_cast<CARD8>(~(mask & ~latches));
    XkbAction none{};
    _XkbApplyFilters(xkbi, SyntheticKeycode, &none);
    XkbAction latch{};
    latch.any.type = XkbSA_LatchMods;
    latch.mods.mask = mask & latches;
    ServerLatch(xkbi, latch);
    return Success;
}

int SrvXkbLatchGroup(InputDevice* device, int group) {
    XkbKeyboardServerInfo* xkbi = ServerInfo(device);
    if (!xkbi || !xkbi->description) return BadValue;
    XkbAction latch{};
    latch.any.type = XkbSA_LatchGroup;
    latch.group.group = static_cast<INT8>(group);
    ServerLatch(xkbi, latch);
    return Success;
}

void XkbClearAllLatchesAndLocks(InputDevice* device, XkbKeyboardServerInfo* xkbi, Bool genEv,
                                XkbEventCause* cause) {
    const XkbState old = xkbi->state;
    unsigned changes = 0;
    if (xkbi->state.latchedMods) {
        SrvXkbLatchModifiers(device, 0xff, 0);
        changes |= XkbModifierLatchMask;
    }
    if (xkbi->state.latchedGroup) {
        // A latch of group 0 would leave the latch as it is: the pending
        // latches are broken and what remains is cleared.
        XkbAction none{};
        _XkbApplyFilters(xkbi, SyntheticKeycode, &none);
        xkbi->state.latchedGroup = 0;
        changes |= XkbGroupLatchMask;
    }
    if (xkbi->state.lockedMods) {
        xkbi->state.lockedMods = 0;
        changes |= XkbModifierLockMask;
    }
    if (xkbi->state.lockedGroup) {
        xkbi->state.lockedGroup = 0;
        changes |= XkbGroupLockMask;
    }
    if (genEv && changes) {
        XkbComputeDerivedState(xkbi);
        XkbStateNotify sn{};
        if (cause) {
            sn.keycode = cause->kc;
            sn.eventType = cause->event;
            sn.requestMajor = cause->mjr;
            sn.requestMinor = cause->mnr;
        }
        sn.changed = XkbStateChangedFlags(&old, &xkbi->state);
        XkbSendStateNotify(device, &sn);
        if (const CARD32 update = XkbIndicatorsToUpdate(device, sn.changed, FALSE))
            XkbUpdateIndicators(device, update, TRUE, nullptr, cause);
    }
}
