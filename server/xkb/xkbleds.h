// The indicator records of a device's keyboard and LED feedbacks: which
// indicators are lit, automatically or explicitly, the changes that
// follow, and the lights.
#pragma once

#include "core/input/inputstr.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbsrv.h"

// flags: the default record (its names and maps are the description's);
// the device has its own keyboard-extension state.
constexpr CARD16 XkbSLI_IsDefault = 1 << 0;
constexpr CARD16 XkbSLI_HasOwnState = 1 << 1;

// Feedback classes of a record.
constexpr CARD16 XkbKbdFeedbackClass = 0;
constexpr CARD16 XkbLedFeedbackClass = 4;

// Indicator-map flags.
constexpr CARD8 XkbIM_NoAutomatic = 1 << 6;
constexpr CARD8 XkbIM_LEDDrivesKB = 1 << 5;
constexpr CARD8 XkbIM_NoExplicit = 1 << 7;

// Extension-device features this server does not support: keyboards.
constexpr CARD16 XkbXIUnsupported = 1;

struct XkbSrvLedInfo {
    CARD16 flags;
    CARD16 ledClass;
    CARD16 ledId;
    KbdFeedbackClass* kf; // the feedback it belongs to: one of the two
    LedFeedbackClass* lf;
    CARD32 physIndicators;
    CARD32 autoState, explicitState, effectiveState;
    CARD32 mapsPresent, namesPresent;
    XkbIndicatorMap* maps; // 32, or none
    Atom* names;           // 32, or none
    CARD32 usesBase, usesLatched, usesLocked, usesEffective, usesCompat, usesControls;
    CARD32 usedComponents;
};

XkbSrvLedInfo* XkbAllocSrvLedInfo(InputDevice* device, KbdFeedbackClass* kf, LedFeedbackClass* lf,
                                  unsigned needed);
// The record of the feedback of that class and id (0x300 and 0x400 name the
// default feedback), made when missing; none without one.
XkbSrvLedInfo* XkbFindSrvLedInfo(InputDevice* device, unsigned ledClass, unsigned ledId,
                                 unsigned needed);
void XkbFreeSrvLedInfo(XkbSrvLedInfo* sli);
// Frees the default record of the device; the next look-up makes it again
// from the description it then has.
void XkbFreeDefaultSrvLedInfo(InputDevice* device);
void XkbCheckIndicatorMaps(InputDevice* device, XkbSrvLedInfo* sli, unsigned which);
// The default record's indicators whose state may follow these changes.
CARD32 XkbIndicatorsToUpdate(InputDevice* device, unsigned long stateChanges,
                             Bool enabledControlChanges);
void XkbUpdateIndicators(InputDevice* device, CARD32 update, Bool checkEdge, XkbChanges* changes,
                         XkbEventCause* cause);
void XkbUpdateAllDeviceIndicators(XkbChanges* changes, XkbEventCause* cause);
void XkbUpdateLedAutoState(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                           XkbExtensionDeviceNotify* ed, XkbChanges* changes, XkbEventCause* cause);
void XkbApplyLedStateChanges(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                             XkbExtensionDeviceNotify* ed, XkbChanges* changes,
                             XkbEventCause* cause);
void XkbApplyLedMapChanges(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                           XkbExtensionDeviceNotify* ed, XkbChanges* changes, XkbEventCause* cause);
void XkbApplyLedNameChanges(InputDevice* device, XkbSrvLedInfo* sli, unsigned which,
                            XkbExtensionDeviceNotify* ed, XkbChanges* changes,
                            XkbEventCause* cause);
Bool XkbApplyLEDChangeToKeyboard(XkbKeyboardServerInfo* xkbi, const XkbIndicatorMap* map, Bool on,
                                 XkbChanges* changes);
void XkbFlushLedEvents(InputDevice* device, InputDevice* keyboard, XkbSrvLedInfo* sli,
                       XkbExtensionDeviceNotify* ed, XkbChanges* changes, XkbEventCause* cause);
void XkbSetIndicators(InputDevice* device, CARD32 affect, CARD32 values, XkbEventCause* cause);
void XkbApplyVModChangesToAllDevices(InputDevice* device, XkbKeyboard* xkb, unsigned changed,
                                     XkbEventCause* cause);

// Whether the map lights its indicator for that state and controls.
Bool XkbIndicatorMapLit(const XkbIndicatorMap* map, const XkbState* state,
                        const XkbControls* ctrls);
