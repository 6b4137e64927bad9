// Indicator records: automatic state from the keyboard state and controls,
// explicit changes (some of which drive the keyboard back), the events
// they give and the lights.
#include "xkb/xkbleds.h"

#include <initializer_list>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/input/devices.h"
#include "xkb/xkbactions.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbmisc.h"

namespace {

// Bits of a map's whichMods and whichGroups, telling which parts of the keyboard state the map
// watches.
constexpr CARD8 WhichBase = 0x01, WhichLatched = 0x02, WhichLocked = 0x04, WhichEffective = 0x08,
                WhichCompat = 0x10;
constexpr CARD32 IndicatorNamesChange = 1u << 8;

// Null when device is null, has no keys or has no XKB data, so callers need to test just the
// result.
XkbKeyboardServerInfo* OwnInfo(InputDevice* device) {
    return device && device->key ? device->key->xkbInfo : nullptr;
}

// The keyboard whose state the indicators of device follow.
InputDevice* FollowedKeyboard(InputDevice* device) {
    // The core keyboard may itself be null or lack XKB data, so callers pass the result through
    // OwnInfo again.
    return OwnInfo(device) ? device : inputInfo.keyboard;
}

XkbKeyboard* DescriptionFor(InputDevice* device) {
    XkbKeyboardServerInfo* xkbi = OwnInfo(FollowedKeyboard(device));
    return xkbi ? xkbi->description : nullptr;
}

// The mods and groups fields do not count: without a which bit they select nothing, so a map with
// just those set is still empty.
bool IsEmpty(const XkbIndicatorMap& map) {
    return !map.flags && !map.whichGroups && !map.whichMods && !map.controls;
}

// The default record is made again from what the description has now, so
// that it never points at maps or names that were freed or replaced (new
// ones may even sit where the old ones were).
void FollowDescription(InputDevice* device, XkbSrvLedInfo* sli) {
    if (!(sli->flags & XkbSLI_IsDefault)) return;
    XkbKeyboard* xkb = OwnInfo(device) ? OwnInfo(device)->description : nullptr;
    XkbIndicatorMap* maps = xkb && xkb->indicators ? xkb->indicators->maps : nullptr;
    Atom* names = xkb && xkb->names ? xkb->names->indicators : nullptr;
    // A description without indicators or names leaves null pointers here. The loop below and
    // XkbCheckIndicatorMaps accept them, and the presence bits end up zero.
    sli->maps = maps;
    sli->names = names;
    sli->physIndicators = xkb && xkb->indicators ? xkb->indicators->physIndicators : 0;
    sli->namesPresent = 0;
    for (int i = 0; names && i < XkbNumIndicators; i++)
        if (names[i] != None) sli->namesPresent |= 1u << i;
    XkbCheckIndicatorMaps(device, sli, ~0u);
}

// Adds what is asked for and still absent. The arrays start zeroed, meaning no names and empty
// maps. A failed allocation leaves null, so users must test maps and names first.
void AddParts(XkbSrvLedInfo* sli, unsigned needed) {
    if ((needed & XkbXI_IndicatorNamesMask) && !sli->names)
        sli->names = XcallocArray<Atom>(XkbNumIndicators);
    if ((needed & XkbXI_IndicatorMapsMask) && !sli->maps)
        sli->maps = XcallocArray<XkbIndicatorMap>(XkbNumIndicators);
}

// The event's indicator part for the record.
void NoteRecord(XkbExtensionDeviceNotify* ed, const XkbSrvLedInfo* sli, CARD16 reason) {
    if (XkbXIUnsupported & reason)
        ed->unsupported |= reason;
    else
        ed->reason |= reason;
    // Reasons add up, but these fields describe one feedback and are overwritten by the next
    // record. That is why FlushOtherFeedback sends a pending event first.
    ed->ledClass = sli->ledClass;
    ed->ledID = sli->ledId;
    ed->ledsDefined = sli->namesPresent | sli->mapsPresent;
    ed->ledState = sli->effectiveState;
    ed->supported = static_cast<CARD16>(~XkbXIUnsupported & 0x1f);
}

// A given event that holds another feedback's indicator changes goes out
// before this record's are put in it.
void FlushOtherFeedback(InputDevice* device, InputDevice* keyboard, XkbSrvLedInfo* sli,
                        XkbExtensionDeviceNotify* ed, XkbEventCause* cause) {
    // An event holding just button actions is kept, as it is not yet tied to a feedback.
    if ((ed->reason & XkbXI_IndicatorsMask) &&
        (ed->ledClass != sli->ledClass || ed->ledID != sli->ledId))
        XkbFlushLedEvents(device, keyboard, sli, ed, nullptr, cause);
}

// The event and changes an operation fills: the caller's, or local ones
// flushed when it ends.
struct LedRecords {
    XkbExtensionDeviceNotify localEvent{};
    XkbChanges localChanges{};
    // These may point at the members above, so a copied object would still refer to the first one.
    // Use it where it was built.
    XkbExtensionDeviceNotify* ed;
    XkbChanges* changes;
    bool ownEvent, ownChanges;

    LedRecords(XkbExtensionDeviceNotify* givenEvent, XkbChanges* givenChanges)
        : ed(givenEvent ? givenEvent : &localEvent),
          changes(givenChanges ? givenChanges : &localChanges), ownEvent(!givenEvent),
          ownChanges(!givenChanges) {}
    // Sends the local parts alone. Given ones stay as they are for the caller, which lets nested
    // calls gather into one event.
    void Flush(InputDevice* device, InputDevice* keyboard, XkbSrvLedInfo* sli,
               XkbEventCause* cause) {
        if (ownEvent || ownChanges)
            XkbFlushLedEvents(device, keyboard, sli, ownEvent ? ed : nullptr,
                              ownChanges ? changes : nullptr, cause);
    }
};

// Takes the place of a null cause, since XkbFlushLedEvents reads cause->client.
XkbEventCause NoCause() {
    return {0, 0, 0, 0, nullptr};
}

// Visits the records that exist and creates none.
template <typename Fn> void ForEachRecord(InputDevice* device, Fn fn) {
    for (KbdFeedbackClass* kf = device->kbdfeed; kf; kf = kf->next)
        if (kf->xkb_sli) fn(kf->xkb_sli);
    for (LedFeedbackClass* lf = device->leds; lf; lf = lf->next)
        if (lf->xkb_sli) fn(lf->xkb_sli);
}

} // namespace

// Returns the feedback's record, making it on first use and hanging it on the feedback. kf wins
// when both feedbacks are given. An existing record comes back as it is, without the needed parts
// being added. Null means no feedback or no memory.
XkbSrvLedInfo* XkbAllocSrvLedInfo(InputDevice* device, KbdFeedbackClass* kf, LedFeedbackClass* lf,
                                  unsigned needed) {
    XkbKeyboardServerInfo* own = OwnInfo(device);
    XkbSrvLedInfo* sli = nullptr;
    if (kf) {
        if (kf->xkb_sli) return kf->xkb_sli;
        sli = XcallocArray<XkbSrvLedInfo>(1);
        if (!sli) return nullptr;
        sli->flags = own ? XkbSLI_HasOwnState : 0;
        sli->ledClass = XkbKbdFeedbackClass;
        sli->ledId = kf->ctrl.id;
        sli->kf = kf;
        // Lights already on count as explicitly set, so the first automatic update does not put
        // them out.
        sli->explicitState = sli->effectiveState = static_cast<CARD32>(kf->ctrl.leds);
        // The first keyboard feedback of a device with its own XKB data borrows the description's
        // maps and names. Other records get arrays of their own from AddParts.
        if (kf == device->kbdfeed && own) {
            sli->flags |= XkbSLI_IsDefault;
            FollowDescription(device, sli);
        } else {
            sli->physIndicators = ~0u;
        }
        kf->xkb_sli = sli;
    } else if (lf) {
        if (lf->xkb_sli) return lf->xkb_sli;
        sli = XcallocArray<XkbSrvLedInfo>(1);
        if (!sli) return nullptr;
        sli->flags = own ? XkbSLI_HasOwnState : 0;
        sli->ledClass = XkbLedFeedbackClass;
        sli->ledId = lf->ctrl.id;
        sli->lf = lf;
        sli->physIndicators = static_cast<CARD32>(lf->ctrl.led_mask);
        sli->explicitState = sli->effectiveState = static_cast<CARD32>(lf->ctrl.led_values);
        lf->xkb_sli = sli;
    } else {
        return nullptr;
    }
    // A default record's parts are the description's.
    if (!(sli->flags & XkbSLI_IsDefault)) AddParts(sli, needed);
    return sli;
}

// Looks a record up by class and id, making it if the feedback has none. The default class with a
// particular id searches the keyboard feedbacks if there are any, otherwise the LED feedbacks.
// Null means no match or no memory.
XkbSrvLedInfo* XkbFindSrvLedInfo(InputDevice* device, unsigned ledClass, unsigned ledId,
                                 unsigned needed) {
    if (!device) return nullptr;
    if (ledClass == XkbDfltXIClass && ledId == XkbDfltXIId && device->kbdfeed) {
        XkbSrvLedInfo* sli = device->kbdfeed->xkb_sli;
        if (!sli) return XkbAllocSrvLedInfo(device, device->kbdfeed, nullptr, needed);
        // The refresh happens on lookup, so the borrowed pointers hold until the description next
        // changes. Look the record up again rather than keeping its maps.
        FollowDescription(device, sli);
        return sli;
    }
    if (ledClass == XkbDfltXIClass) {
        if (device->kbdfeed)
            ledClass = XkbKbdFeedbackClass;
        else if (device->leds)
            ledClass = XkbLedFeedbackClass;
        else
            return nullptr;
    }
    XkbSrvLedInfo* sli = nullptr;
    if (ledClass == XkbKbdFeedbackClass) {
        for (KbdFeedbackClass* kf = device->kbdfeed; kf; kf = kf->next) {
            // The default id takes the first feedback in the list.
            if (ledId != XkbDfltXIId && kf->ctrl.id != ledId) continue;
            sli = kf->xkb_sli ? kf->xkb_sli : XkbAllocSrvLedInfo(device, kf, nullptr, needed);
            break;
        }
    } else if (ledClass == XkbLedFeedbackClass) {
        for (LedFeedbackClass* lf = device->leds; lf; lf = lf->next) {
            if (ledId != XkbDfltXIId && lf->ctrl.id != ledId) continue;
            sli = lf->xkb_sli ? lf->xkb_sli : XkbAllocSrvLedInfo(device, nullptr, lf, needed);
            break;
        }
    }
    if (!sli) return nullptr;
    if (sli->flags & XkbSLI_IsDefault)
        FollowDescription(device, sli);
    else
        AddParts(sli, needed);
    return sli;
}

// A default record's maps and names belong to the description and are left alone. The feedback's
// xkb_sli is not cleared here, so the caller must drop that pointer.
void XkbFreeSrvLedInfo(XkbSrvLedInfo* sli) {
    if (!sli) return;
    if (!(sli->flags & XkbSLI_IsDefault)) {
        Xfree(sli->maps);
        Xfree(sli->names);
    }
    Xfree(sli);
}

// Only the first keyboard feedback can hold a default record, so the list is not walked. The next
// lookup makes a new one.
void XkbFreeDefaultSrvLedInfo(InputDevice* device) {
    KbdFeedbackClass* kf = device ? device->kbdfeed : nullptr;
    if (!kf || !kf->xkb_sli || !(kf->xkb_sli->flags & XkbSLI_IsDefault)) return;
    XkbFreeSrvLedInfo(kf->xkb_sli);
    kf->xkb_sli = nullptr;
}

// Rebuilds the bits that tell which indicators watch which part of the state. It must run after a
// map changes, because XkbIndicatorsToUpdate and XkbUpdateLedAutoState go by these bits to choose
// their indicators.
void XkbCheckIndicatorMaps(InputDevice* device, XkbSrvLedInfo* sli, unsigned which) {
    if (!sli) return;
    const XkbKeyboard* xkb = DescriptionFor(device);
    // Indicators outside which keep their bits. With which 0x4, indicator 2 is cleared and judged
    // afresh, and stays off everywhere if its map is now empty.
    for (CARD32* uses : {&sli->usesBase, &sli->usesLatched, &sli->usesLocked, &sli->usesEffective,
                         &sli->usesCompat, &sli->usesControls, &sli->mapsPresent})
        *uses &= ~which;
    for (int i = 0; sli->maps && i < XkbNumIndicators; i++) {
        const CARD32 bit = 1u << i;
        XkbIndicatorMap& map = sli->maps[i];
        if (!(which & bit) || IsEmpty(map)) continue;
        sli->mapsPresent |= bit;
        // Modifiers and groups share the bits: a map watching base modifiers and locked groups
        // lands in both usesBase and usesLocked.
        const CARD8 what = map.whichMods | map.whichGroups;
        if (what & WhichBase) sli->usesBase |= bit;
        if (what & WhichLatched) sli->usesLatched |= bit;
        if (what & WhichLocked) sli->usesLocked |= bit;
        if (what & WhichEffective) sli->usesEffective |= bit;
        if (what & WhichCompat) sli->usesCompat |= bit;
        if (map.controls) sli->usesControls |= bit;
        // Virtual modifiers are resolved here, so XkbIndicatorMapLit can compare a plain mask.
        // Without a description just the real modifiers remain.
        map.mods.mask = static_cast<CARD8>(map.mods.realMods |
                                           (xkb ? XkbMaskForVMask(xkb, map.mods.vmods) : 0));
    }
    // Worked out from the full masks rather than which, because the untouched indicators still
    // count.
    sli->usedComponents = 0;
    if (sli->usesBase) sli->usedComponents |= XkbModifierBaseMask | XkbGroupBaseMask;
    if (sli->usesLatched) sli->usedComponents |= XkbModifierLatchMask | XkbGroupLatchMask;
    if (sli->usesLocked) sli->usedComponents |= XkbModifierLockMask | XkbGroupLockMask;
    if (sli->usesEffective) sli->usedComponents |= XkbModifierStateMask | XkbGroupStateMask;
    if (sli->usesCompat) sli->usedComponents |= XkbCompatStateMask;
}

// Turns changed state flags into the indicators whose automatic state may differ now. If
// indicators 0 and 1 watch locked modifiers, XkbModifierLockMask gives 0x3.
CARD32 XkbIndicatorsToUpdate(InputDevice* device, unsigned long changed,
                             Bool enabledControlChanges) {
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0);
    if (!sli) return 0;
    CARD32 update = 0;
    if (changed & (XkbModifierStateMask | XkbGroupStateMask)) update |= sli->usesEffective;
    if (changed & (XkbModifierBaseMask | XkbGroupBaseMask)) update |= sli->usesBase;
    if (changed & (XkbModifierLatchMask | XkbGroupLatchMask)) update |= sli->usesLatched;
    if (changed & (XkbModifierLockMask | XkbGroupLockMask)) update |= sli->usesLocked;
    if (changed & XkbCompatStateMask) update |= sli->usesCompat;
    if (enabledControlChanges) update |= sli->usesControls;
    return update;
}

// The modifier, group and control tests are alternatives: one that holds is enough to light the
// indicator. A null ctrls skips the control test.
Bool XkbIndicatorMapLit(const XkbIndicatorMap* map, const XkbState* state,
                        const XkbControls* ctrls) {
    if (map->whichMods & 0x1f) {
        CARD8 m = 0;
        if (map->whichMods & WhichBase) m |= state->baseMods;
        if (map->whichMods & WhichLatched) m |= state->latchedMods;
        if (map->whichMods & WhichLocked) m |= state->lockedMods;
        if (map->whichMods & WhichEffective) m |= state->mods;
        if (map->whichMods & WhichCompat) m |= state->compatState;
        if (m & map->mods.mask) return TRUE;
        // A map that asks for no modifiers is lit while none of the watched ones is set. The vmods
        // test keeps out a map whose mask is 0 just because its virtual modifiers are bound to
        // nothing at present.
        if (m == 0 && map->mods.mask == 0 && map->mods.vmods == 0) return TRUE;
    }
    if (map->whichGroups & (WhichLatched | WhichLocked | WhichEffective)) {
        unsigned g = 0;
        // A group outside 0 to 7 gives no bit; shifting by a negative count would be undefined.
        auto bitOf = [](int group) { return group >= 0 && group < 8 ? 1u << group : 0u; };
        if (map->whichGroups & WhichBase) g |= bitOf(state->baseGroup);
        if (map->whichGroups & WhichLatched) g |= bitOf(state->latchedGroup);
        if (map->whichGroups & WhichLocked) g |= bitOf(state->lockedGroup);
        if (map->whichGroups & WhichEffective) g |= bitOf(state->group);
        // Group 1 gives 0x2, which matches groups 0x3 but not 0x1. A map with groups 0 is lit
        // whatever the group is.
        if ((g & map->groups) || map->groups == 0) return TRUE;
    }
    if (map->controls && ctrls && (ctrls->enabledControls & map->controls)) return TRUE;
    return FALSE;
}

// Recomputes the automatic bits in which from the followed keyboard's state and reports the
// difference in the effective state. A null ed or changes means that part is sent before
// returning; a given one is filled for the caller to send.
void XkbUpdateLedAutoState(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                           XkbExtensionDeviceNotify* ed, XkbChanges* changes,
                           XkbEventCause* cause) {
    if (!which || !sli || !sli->maps || !sli->mapsPresent) return;
    InputDevice* keyboard = FollowedKeyboard(device);
    XkbKeyboardServerInfo* kbi = OwnInfo(keyboard);
    if (!kbi || !kbi->description) return;
    const XkbControls* ctrls = kbi->description->controls;
    const CARD32 old = sli->effectiveState;
    // Cleared up front, so an indicator that has gone dark or has XkbIM_NoAutomatic ends up
    // without its automatic bit.
    sli->autoState &= ~which;
    for (int i = 0; i < XkbNumIndicators; i++) {
        const CARD32 bit = 1u << i;
        const XkbIndicatorMap& map = sli->maps[i];
        if (!(which & bit) || (map.flags & XkbIM_NoAutomatic)) continue;
        if (XkbIndicatorMapLit(&map, &kbi->state, ctrls)) sli->autoState |= bit;
    }
    sli->effectiveState = sli->autoState | sli->explicitState;
    // An explicit bit can hide an automatic change. With explicitState 0x1, autoState going from
    // 0x1 to 0 leaves the effective state at 0x1, and nothing is reported.
    const CARD32 changed = sli->effectiveState ^ old;
    if (!changed) return;
    LedRecords records(ed, changes);
    if (!records.ownEvent) FlushOtherFeedback(device, keyboard, sli, records.ed, cause);
    // Just the default record of the keyboard itself goes into the keyboard's notification. Other
    // feedbacks are reported through the device event.
    if (keyboard == device && (sli->flags & XkbSLI_IsDefault))
        records.changes->indicators.stateChanges |= changed;
    NoteRecord(records.ed, sli, XkbXI_IndicatorStateMask);
    records.Flush(device, keyboard, sli, cause);
}

// The null event makes a record with changes send its own, while changes is shared between
// records. Devices in off_devices are not visited.
void XkbUpdateAllDeviceIndicators(XkbChanges* changes, XkbEventCause* cause) {
    for (InputDevice* device = inputInfo.devices; device; device = device->next)
        ForEachRecord(device, [&](XkbSrvLedInfo* sli) {
            if (sli->maps)
                XkbUpdateLedAutoState(device, sli, sli->mapsPresent, nullptr, changes, cause);
        });
}

// A failed lookup needs no test, as XkbUpdateLedAutoState returns on a null sli. checkEdge widens
// the update to other devices, whose indicators may follow the same keyboard.
void XkbUpdateIndicators(InputDevice* device, CARD32 update, Bool checkEdge, XkbChanges* changes,
                         XkbEventCause* cause) {
    XkbEventCause none = NoCause();
    if (!cause) cause = &none;
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0);
    XkbUpdateLedAutoState(device, sli, update, nullptr, changes, cause);
    if (checkEdge) XkbUpdateAllDeviceIndicators(changes, cause);
}

// Carries an explicit light change over to controls, group and modifiers. It does not itself
// recompute the derived state, so the caller runs XkbComputeDerivedState after a TRUE return.
Bool XkbApplyLEDChangeToKeyboard(XkbKeyboardServerInfo* xkbi, const XkbIndicatorMap* map, Bool on,
                                 XkbChanges* changes) {
    if (!(map->flags & XkbIM_LEDDrivesKB) || (map->flags & XkbIM_NoExplicit)) return FALSE;
    XkbControls* ctrls = xkbi->description ? xkbi->description->controls : nullptr;
    bool ctrlChange = false;
    const XkbState old = xkbi->state;
    if (map->controls && ctrls) {
        const CARD32 was = ctrls->enabledControls;
        ctrls->enabledControls = on ? was | map->controls : was & ~map->controls;
        if (ctrls->enabledControls != was) {
            ctrlChange = true;
            if (changes) {
                changes->ctrls.changedControls = XkbControlsEnabledMask;
                // The exclusive or keeps the bits that flipped: going from 0x5 to 0x7 gives 0x2.
                changes->ctrls.enabledControlsChanges = was ^ ctrls->enabledControls;
            }
        }
    }
    InputDevice* device = xkbi->device;
    // Base state comes from keys held down, so a map that watches base groups alone drives
    // nothing.
    if (map->groups && (map->whichGroups & ~WhichBase)) {
        // Turning on takes the lowest group in the map, turning off the lowest one outside it.
        // Groups 0x1 turned off give s 0xe, so i becomes 1.
        const unsigned s = (on ? map->groups : ~map->groups) & 0x0f;
        int i = 0;
        while (i < 4 && !(s & (1u << i)))
            i++;
        // Locking wins over latching. The latched group adds to the locked one, so the latch is
        // dropped when the map has both, and the lock goes back to 0 when the map has latching
        // alone.
        if (map->whichGroups & (WhichLocked | WhichEffective)) {
            if (map->whichGroups & WhichLatched) SrvXkbLatchGroup(device, 0);
            xkbi->state.lockedGroup = static_cast<CARD8>(i);
        } else if (map->whichGroups & WhichLatched) {
            xkbi->state.lockedGroup = 0;
            SrvXkbLatchGroup(device, i);
        }
    }
    const CARD8 m = map->mods.mask;
    if (m && (map->whichMods & ~WhichBase)) {
        if (map->whichMods & (WhichLocked | WhichEffective))
            xkbi->state.lockedMods =
                static_cast<CARD8>(on ? xkbi->state.lockedMods | m : xkbi->state.lockedMods & ~m);
        // An effective map changes lock and latch alike, so turning it off leaves neither holding
        // the modifier. With m 0x02 and latched modifiers 0x06, off gives l 0x04, and the call
        // gets mask 0x02 with value 0.
        if (map->whichMods & (WhichLatched | WhichEffective)) {
            const CARD8 l =
                static_cast<CARD8>(on ? xkbi->state.latchedMods | m : xkbi->state.latchedMods & ~m);
            if (l != xkbi->state.latchedMods) SrvXkbLatchModifiers(device, m, l & m);
        }
    }
    return ctrlChange || XkbStateChangedFlags(&old, &xkbi->state) != 0;
}

// Call it once the new bits are in explicitState. It drops the bits the maps forbid, drives the
// keyboard where a map says so, and then works out the effective state and what to report.
void XkbApplyLedStateChanges(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                             XkbExtensionDeviceNotify* ed, XkbChanges* changes,
                             XkbEventCause* cause) {
    if (!sli) return;
    InputDevice* keyboard = FollowedKeyboard(device);
    XkbKeyboardServerInfo* kbi = OwnInfo(keyboard);
    LedRecords records(ed, changes);
    bool kbChanged = false;
    // Copied before the loop, because driving the keyboard changes the state in place and the
    // comparison below needs the old values.
    const XkbState before = kbi ? kbi->state : XkbState{};
    for (int i = 0; sli->maps && i < XkbNumIndicators; i++) {
        const CARD32 bit = 1u << i;
        if (!(which & bit)) continue;
        const XkbIndicatorMap& map = sli->maps[i];
        // Clearing the bit undoes a request the map forbids, before the effective state is
        // computed. The |= below still makes the call when kbChanged is already true, which ||
        // would not, so later indicators drive the keyboard too.
        if (map.flags & XkbIM_NoExplicit)
            sli->explicitState &= ~bit;
        else if ((map.flags & XkbIM_LEDDrivesKB) && kbi)
            kbChanged |= XkbApplyLEDChangeToKeyboard(kbi, &map, (sli->explicitState & bit) != 0,
                                                     records.changes) != 0;
    }
    const CARD32 old = sli->effectiveState;
    sli->effectiveState = sli->autoState | sli->explicitState;
    const CARD32 affected = sli->effectiveState ^ old;
    if (affected) {
        if (!records.ownEvent) FlushOtherFeedback(device, keyboard, sli, records.ed, cause);
        if (keyboard == device && (sli->flags & XkbSLI_IsDefault))
            records.changes->indicators.stateChanges |= affected;
        NoteRecord(records.ed, sli, XkbXI_IndicatorStateMask);
    }
    if (kbChanged) {
        // This must come first: the flags below compare derived fields as well, and the automatic
        // states are judged from them.
        XkbComputeDerivedState(kbi);
        // The keyboard's own StateNotify goes out with the indicator changes.
        records.changes->stateChanges |= XkbStateChangedFlags(&before, &kbi->state);
        // records.ed is not null, so this update joins the pending event instead of sending one of
        // its own.
        XkbUpdateLedAutoState(device, sli, sli->mapsPresent, records.ed, records.changes, cause);
    }
    records.Flush(device, keyboard, sli, cause);
    // Run after this record's flush, since lights on other devices may follow the state that has
    // just changed.
    if (kbChanged) XkbUpdateAllDeviceIndicators(nullptr, cause);
}

// Call it after the maps in which have been edited. The new maps may light or darken indicators at
// once, so the automatic state is brought up to date too.
void XkbApplyLedMapChanges(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                           XkbExtensionDeviceNotify* ed, XkbChanges* changes,
                           XkbEventCause* cause) {
    if (!sli) return;
    InputDevice* keyboard = FollowedKeyboard(device);
    LedRecords records(ed, changes);
    if (keyboard == device && (sli->flags & XkbSLI_IsDefault))
        records.changes->indicators.mapChanges |= which;
    // The order matters. The check refreshes mapsPresent, which NoteRecord copies, and the masks
    // the automatic update compares. NoteRecord then puts this record's class and id in the event,
    // so the state change joins it.
    XkbCheckIndicatorMaps(device, sli, which);
    NoteRecord(records.ed, sli, XkbXI_IndicatorMapsMask);
    XkbUpdateLedAutoState(device, sli, which, records.ed, records.changes, cause);
    records.Flush(device, keyboard, sli, cause);
}

// namesPresent must already match the names, because NoteRecord copies it into ledsDefined and
// nothing here refreshes it. Names do not affect what is lit, so no automatic update follows.
void XkbApplyLedNameChanges(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                            XkbExtensionDeviceNotify* ed, XkbChanges* changes,
                            XkbEventCause* cause) {
    if (!sli) return;
    InputDevice* keyboard = FollowedKeyboard(device);
    LedRecords records(ed, changes);
    if (keyboard == device && (sli->flags & XkbSLI_IsDefault)) {
        records.changes->names.changed |= IndicatorNamesChange;
        records.changes->names.changedIndicators |= which;
    }
    NoteRecord(records.ed, sli, XkbXI_IndicatorNamesMask);
    records.Flush(device, keyboard, sli, cause);
}

// Sends what has gathered and then zeroes the given structures, so a second flush does not repeat
// old changes. Either may be null, and a null keyboard skips the notification.
void XkbFlushLedEvents(InputDevice* device, InputDevice* keyboard, XkbSrvLedInfo* sli,
                       XkbExtensionDeviceNotify* ed, XkbChanges* changes, XkbEventCause* cause) {
    XkbEventCause none = NoCause();
    if (!cause) cause = &none;
    if (changes) {
        if (changes->indicators.stateChanges)
            XkbDDXUpdateDeviceIndicators(device, sli, sli->effectiveState);
        if (keyboard) XkbSendNotification(keyboard, changes, cause);
        *changes = XkbChanges{};
    }
    if (ed) {
        if (ed->reason) {
            // A device that follows another keyboard has no default record, so its changes are not
            // in indicators.stateChanges and its lights are set from here.
            if (device != keyboard && (ed->reason & XkbXI_IndicatorStateMask))
                XkbDDXUpdateDeviceIndicators(device, sli, sli->effectiveState);
            XkbSendExtensionDeviceNotify(device, cause->client, ed);
        }
        *ed = XkbExtensionDeviceNotify{};
    }
}

// Sets the explicit state of the indicators in affect. The event and changes are local but passed
// down, so this record's changes gather in them and are sent at the end.
void XkbSetIndicators(InputDevice* device, CARD32 affect, CARD32 values, XkbEventCause* cause) {
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0);
    if (!sli) return;
    XkbEventCause none = NoCause();
    if (!cause) cause = &none;
    XkbChanges changes{};
    XkbExtensionDeviceNotify ed{};
    // With explicitState 0x5, affect 0x3 and values 0x2, bit 2 is kept and the low two bits are
    // replaced, giving 0x6.
    sli->explicitState = (sli->explicitState & ~affect) | (affect & values);
    XkbApplyLedStateChanges(device, sli, affect, &ed, &changes, cause);
    CARD32 update = 0;
    // The request may have driven the keyboard, and other indicators of this record may watch the
    // state that moved.
    if (changes.stateChanges) update = XkbIndicatorsToUpdate(device, changes.stateChanges, FALSE);
    if (changes.ctrls.enabledControlsChanges) update |= sli->usesControls;
    if (update) XkbUpdateLedAutoState(device, sli, update, &ed, &changes, cause);
    const bool stateOrControls = changes.stateChanges || changes.ctrls.enabledControlsChanges;
    if (changes.indicators.stateChanges)
        XkbDDXUpdateDeviceIndicators(device, sli, sli->effectiveState);
    XkbSendNotification(device, &changes, cause);
    if (ed.reason) XkbSendExtensionDeviceNotify(device, cause->client, &ed);
    if (stateOrControls) XkbUpdateAllDeviceIndicators(nullptr, cause);
}

// Works for the core keyboard alone; a call for another device returns at once. Button actions and
// indicator maps on devices without keys are resolved against its virtual modifiers.
void XkbApplyVModChangesToAllDevices(InputDevice* device, XkbKeyboard* xkb, unsigned changed,
                                     XkbEventCause* cause) {
    if (!device || device != inputInfo.keyboard || !xkb) return;
    // Devices that are off are covered too, so their masks are right when they come back on.
    for (InputDevice* list : {inputInfo.devices, inputInfo.off_devices}) {
        for (InputDevice* edev = list; edev; edev = edev->next) {
            if (edev->key) continue;
            XkbExtensionDeviceNotify ed{};
            if (ButtonClass* b = edev->button; b && b->xkb_acts) {
                int first = -1;
                for (int i = 0; i < b->numButtons; i++) {
                    if (!b->xkb_acts[i].any.type ||
                        !SrvXkbUpdateActionVirtualMods(xkb, &b->xkb_acts[i], changed))
                        continue;
                    if (first < 0) {
                        first = i;
                        ed.reason |= XkbXI_ButtonActionsMask;
                        ed.firstBtn = static_cast<CARD8>(i);
                        ed.nBtns = 1;
                    } else {
                        // The event holds one range, so it runs from the first changed button to
                        // the last. Changes to buttons 2 and 5 give firstBtn 2 and nBtns 4, with 3
                        // and 4 inside the range though unchanged.
                        ed.nBtns = static_cast<CARD8>(i - first + 1);
                    }
                }
            }
            ForEachRecord(edev, [&](XkbSrvLedInfo* sli) {
                if (!sli->maps) return;
                CARD32 maps = 0;
                for (int i = 0; i < XkbNumIndicators; i++) {
                    XkbIndicatorMap& map = sli->maps[i];
                    if (!(map.mods.vmods & changed)) continue;
                    // The uses bits and mapsPresent depend on other fields of the map, so they
                    // stay right and XkbCheckIndicatorMaps is not needed here.
                    map.mods.mask = static_cast<CARD8>(map.mods.realMods |
                                                       XkbMaskForVMask(xkb, map.mods.vmods));
                    maps |= 1u << i;
                }
                if (!maps) return;
                // One event describes one feedback, so a pending one with indicator changes leaves
                // first. Button changes alone stay and share the event with the first changed
                // feedback.
                if (ed.reason & XkbXI_IndicatorsMask) {
                    XkbSendExtensionDeviceNotify(edev, nullptr, &ed);
                    ed.reason = 0;
                    ed.firstBtn = ed.nBtns;
                }
                // Set before the update, so FlushOtherFeedback finds matching ids and a state
                // change joins this event.
                ed.ledClass = sli->ledClass;
                ed.ledID = sli->ledId;
                ed.ledsDefined = sli->namesPresent | sli->mapsPresent;
                ed.reason |= XkbXI_IndicatorMapsMask;
                XkbUpdateLedAutoState(edev, sli, maps, &ed, nullptr, cause);
            });
            // Sends the last feedback's changes, or button changes that had no feedback event to
            // travel with.
            if (ed.reason) XkbSendExtensionDeviceNotify(edev, nullptr, &ed);
        }
    }
}
