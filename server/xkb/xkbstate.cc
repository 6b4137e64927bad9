// Derived keyboard state, group adjustment, controls enabling, the device
// lookups of the requests, and action modifiers from virtual modifiers.
#include <cstring>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "os/os.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"

namespace {

// Zero groups count as one and a fifth group map does not exist.
int NumGroups(const XkbControls* ctrls) {
    int n = ctrls ? ctrls->numGroups : 1;
    return n < 1 ? 1 : (n > XkbNumKbdGroups ? XkbNumKbdGroups : n);
}

InputDevice* LookupWithClass(int id, int* why, bool (*has)(const InputDevice*)) {
    InputDevice* dev = _XkbLookupAnyDevice(id, why);
    if (!dev) return nullptr;
    if (!has(dev)) {
        if (why) *why = XkbErrBadClass;
        return nullptr;
    }
    return dev;
}

} // namespace

InputDevice* _XkbLookupAnyDevice(int id, int* why) {
    InputDevice* dev = nullptr;
    InputDevice* keyboard = inputInfo.keyboard;
    InputDevice* pointer = inputInfo.pointer;
    if (id == XkbCoreKbdSpec || (keyboard && id == keyboard->id))
        dev = keyboard;
    else if (id == 0x200 || (pointer && id == pointer->id))
        dev = pointer;
    else if (id >= 0 && id < 0x100)
        dev = LookupDevice(id);
    if (!dev && why) *why = XkbErrNoDevice;
    return dev;
}

InputDevice* _XkbLookupKeyboard(int id, int* why) {
    return LookupWithClass(id, why, [](const InputDevice* d) { return d->key && d->key->xkbInfo; });
}

InputDevice* _XkbLookupBellDevice(int id, int* why) {
    return LookupWithClass(id, why, [](const InputDevice* d) { return d->kbdfeed || d->bell; });
}

InputDevice* _XkbLookupLedDevice(int id, int* why) {
    return LookupWithClass(id, why, [](const InputDevice* d) { return d->kbdfeed || d->leds; });
}

InputDevice* _XkbLookupButtonDevice(int id, int* why) {
    return LookupWithClass(id, why, [](const InputDevice* d) { return d->button != nullptr; });
}

int XkbAdjustGroup(int group, const XkbControls* ctrls) {
    const int n = NumGroups(ctrls);
    const unsigned wrap = ctrls ? ctrls->groupsWrap : 0;
    const unsigned action = wrap & 0xc0;
    const int redirect = static_cast<int>((wrap & 0x30) >> 4);
    if (group < 0) {
        while (group < 0) {
            if (action == XkbClampIntoRange)
                group = 0;
            else if (action == XkbRedirectIntoRange)
                group = redirect < n ? redirect : 0;
            else
                group += n;
        }
    } else if (group >= n) {
        if (action == XkbClampIntoRange)
            group = n - 1;
        else if (action == XkbRedirectIntoRange)
            group = redirect < n ? redirect : 0;
        else
            group %= n;
    }
    return group;
}

void XkbComputeCompatState(XkbKeyboardServerInfo* xkbi) {
    XkbState& s = xkbi->state;
    const XkbKeyboard* xkb = xkbi->description;
    const XkbControls* ctrls = xkb ? xkb->controls : nullptr;
    auto groupMask = [&](int group) -> CARD8 {
        if (!xkb || !xkb->compatMap) return 0;
        return xkb->compatMap->groups[XkbAdjustGroup(group, ctrls)].mask;
    };
    CARD8 m = groupMask(s.group);
    s.compatState = static_cast<CARD8>(s.mods | m);
    s.compatLookupMods = static_cast<CARD8>(s.lookupMods | m);
    if (ctrls && (ctrls->enabledControls & XkbIgnoreGroupLockMask)) m = groupMask(s.baseGroup);
    s.compatGrabMods = static_cast<CARD8>(s.grabMods | m);
}

void XkbComputeDerivedState(XkbKeyboardServerInfo* xkbi) {
    XkbState& s = xkbi->state;
    const XkbControls* ctrls = xkbi->description ? xkbi->description->controls : nullptr;
    const CARD8 internal = ctrls ? ctrls->internalMods.mask : 0;
    const CARD8 ignoreLock = ctrls ? ctrls->ignoreLockMods.mask : 0;
    s.mods = static_cast<CARD8>(s.baseMods | s.latchedMods | s.lockedMods);
    s.lookupMods = static_cast<CARD8>(s.mods & ~internal);
    s.grabMods = static_cast<CARD8>((s.lookupMods & ~ignoreLock) | s.baseMods |
                                    (s.latchedMods & ignoreLock));
    const int n = NumGroups(ctrls);
    if (s.lockedGroup >= n)
        s.lockedGroup = static_cast<CARD8>(XkbAdjustGroup(s.lockedGroup, ctrls));
    int sum = s.lockedGroup + s.baseGroup + s.latchedGroup;
    s.group = static_cast<CARD8>(sum >= 0 && sum < n ? sum : XkbAdjustGroup(sum, ctrls));
    XkbComputeCompatState(xkbi);
}

CARD16 XkbGrabState(InputDevice* keyboard) {
    if (!keyboard || !keyboard->key) return 0;
    const XkbKeyboardServerInfo* xkbi = keyboard->key->xkbInfo;
    if (!xkbi) return keyboard->key->state;
    return static_cast<CARD16>(xkbi->state.grabMods | ((xkbi->state.group & 3) << 13));
}

CARD16 XkbStateChangedFlags(const XkbState* old, const XkbState* now) {
    CARD16 flags = 0;
    auto note = [&](bool differs, CARD16 bit) {
        if (differs) flags |= bit;
    };
    note(old->mods != now->mods, XkbModifierStateMask);
    note(old->baseMods != now->baseMods, XkbModifierBaseMask);
    note(old->latchedMods != now->latchedMods, XkbModifierLatchMask);
    note(old->lockedMods != now->lockedMods, XkbModifierLockMask);
    note(old->group != now->group, XkbGroupStateMask);
    note(old->baseGroup != now->baseGroup, XkbGroupBaseMask);
    note(old->latchedGroup != now->latchedGroup, XkbGroupLatchMask);
    note(old->lockedGroup != now->lockedGroup, XkbGroupLockMask);
    note(old->compatState != now->compatState, XkbCompatStateMask);
    note(old->grabMods != now->grabMods, XkbGrabModsMask);
    note(old->compatGrabMods != now->compatGrabMods, XkbCompatGrabModsMask);
    note(old->lookupMods != now->lookupMods, XkbLookupModsMask);
    note(old->compatLookupMods != now->compatLookupMods, XkbCompatLookupModsMask);
    note(old->ptrButtons != now->ptrButtons, XkbPointerButtonMask);
    return flags;
}

void XkbCheckSecondaryEffects(XkbKeyboardServerInfo* xkbi, unsigned which, XkbChanges* changes,
                              XkbEventCause* cause) {
    if (which & XkbStateNotifyMask) {
        XkbState old = xkbi->state;
        XkbComputeDerivedState(xkbi);
        if (changes) changes->stateChanges |= XkbStateChangedFlags(&old, &xkbi->state);
    }
    if (which & XkbIndicatorStateNotifyMask)
        xkbLaterProcs.UpdateIndicators(xkbi->device, changes, cause);
}

Bool XkbEnableDisableControls(XkbKeyboardServerInfo* xkbi, CARD32 change, CARD32 newValues,
                              XkbChanges* changes, XkbEventCause* cause) {
    XkbControls* ctrls = xkbi->description ? xkbi->description->controls : nullptr;
    if (!ctrls) return FALSE;
    const CARD32 old = ctrls->enabledControls;
    ctrls->enabledControls = (old & ~change) | (change & newValues);
    const CARD32 changed = old ^ ctrls->enabledControls;
    if (changed == 0) return FALSE;
    if (cause) {
        XkbControlsNotify cn{};
        cn.numGroups = ctrls->numGroups;
        cn.changedControls = XkbControlsEnabledMask;
        cn.enabledControls = ctrls->enabledControls;
        cn.enabledControlChanges = changed;
        cn.keycode = cause->kc;
        cn.eventType = cause->event;
        cn.requestMajor = cause->mjr;
        cn.requestMinor = cause->mnr;
        xkbLaterProcs.SendControlsNotify(xkbi->device, &cn);
    } else if (changes) {
        // A second change within one request that undoes the first cancels it.
        changes->ctrls.enabledControlsChanges ^= changed;
        if (changes->ctrls.enabledControlsChanges)
            changes->ctrls.changedControls |= XkbControlsEnabledMask;
        else
            changes->ctrls.changedControls &= ~XkbControlsEnabledMask;
    }
    xkbLaterProcs.UpdateControlIndicators(xkbi->device, changed, changes, cause);
    return TRUE;
}

void XkbSetPhysicalLockingKey(InputDevice* device, unsigned key) {
    XkbKeyboard* xkb =
        device && device->key && device->key->xkbInfo ? device->key->xkbInfo->description : nullptr;
    if (xkb && xkb->serverMap && xkb->serverMap->behaviors && XkbKeycodeInRange(xkb, key)) {
        xkb->serverMap->behaviors[key].type = XkbKB_Lock | XkbKB_Permanent;
        return;
    }
    ErrorF("Internal Error!  Bad XKB info in SetPhysicalLockingKey\n");
}

unsigned XkbMaskForVMask(const XkbKeyboard* xkb, unsigned vmask) {
    unsigned mask = 0;
    SrvXkbVirtualModsToReal(xkb, vmask, &mask);
    return mask;
}

void XkbSetActionKeyMods(const XkbKeyboard* xkb, XkbAction* act, unsigned mods) {
    switch (act->any.type) {
    case XkbSA_SetMods:
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
    case XkbSA_ISOLock:
        if (act->mods.flags & XkbSA_UseModMapMods)
            act->mods.mask = act->mods.realMods = static_cast<CARD8>(mods);
        act->mods.mask =
            static_cast<CARD8>(act->mods.mask | XkbMaskForVMask(xkb, XkbModActionVMods(*act)));
        break;
    default:
        break;
    }
}

void XkbApplyVModChanges(XkbKeyboardServerInfo* xkbi, unsigned changed, XkbChanges* changes,
                         unsigned* needChecksRtrn, XkbEventCause* cause) {
    Bool check = SrvXkbApplyVirtualModChanges(xkbi->description, changed, changes);
    xkbLaterProcs.ApplyLedMapChanges(xkbi->device, static_cast<CARD16>(changed), changes, cause);
    if (needChecksRtrn)
        *needChecksRtrn = check ? XkbStateNotifyMask | XkbIndicatorStateNotifyMask : 0;
}
