// One keyboard's extension state: the description it owns, the current and
// previous keyboard state, and the two-way sync with the core keyboard map.
#pragma once

#include "core/input/inputstr.h"
#include "os/waitfor.h"
#include "xkb/xkbstr.h"

struct Client;

// A set of keys of which at most one is down; currentDown 0 for none.
struct XkbRadioGroup {
    KeyCode currentDown;
};

struct XkbState {
    CARD8 group;
    CARD8 lockedGroup;
    INT16 baseGroup;
    INT16 latchedGroup;
    CARD8 mods, baseMods, latchedMods, lockedMods;
    CARD8 compatState;
    CARD8 grabMods, compatGrabMods;
    CARD8 lookupMods, compatLookupMods;
    CARD16 ptrButtons;
};

struct XkbKeyboardServerInfo {
    XkbState prevState;
    XkbState state;
    XkbKeyboard* description;
    InputDevice* device;
    KbdCtrlProcPtr savedKbdCtrlProc;
    XkbRadioGroup* radioGroups;
    CARD8 numRadioGroups;
    CARD8 clearMods, setMods;
    INT16 groupChange;
    CARD16 defaultPtrDelta;
    double mouseKeysCurve, mouseKeysCurveFactor;
    INT16 mouseKeysDX, mouseKeysDY;
    CARD8 mouseKeysFlags;
    Bool mouseKeysAccel;
    // Ticks since the press; the time to maximum may exceed 255.
    CARD16 mouseKeysCounter;
    CARD8 lockedPtrButtons, shiftKeyCount;
    KeyCode mouseKey, inactiveKey, slowKey, repeatKey;
    CARD8 accessXTimerActive, beepType, beepCount;
    CARD32 flags;
    CARD32 lastPtrEventTime, lastShiftEventTime;
    OsTimerPtr beepTimer, mouseKeyTimer, slowKeysTimer, bounceKeysTimer, repeatKeyTimer,
        accessXTimer;
};

// State-change flags.
constexpr CARD16 XkbModifierStateMask = 1 << 0;
constexpr CARD16 XkbModifierBaseMask = 1 << 1;
constexpr CARD16 XkbModifierLatchMask = 1 << 2;
constexpr CARD16 XkbModifierLockMask = 1 << 3;
constexpr CARD16 XkbGroupStateMask = 1 << 4;
constexpr CARD16 XkbGroupBaseMask = 1 << 5;
constexpr CARD16 XkbGroupLatchMask = 1 << 6;
constexpr CARD16 XkbGroupLockMask = 1 << 7;
constexpr CARD16 XkbCompatStateMask = 1 << 8;
constexpr CARD16 XkbGrabModsMask = 1 << 9;
constexpr CARD16 XkbCompatGrabModsMask = 1 << 10;
constexpr CARD16 XkbLookupModsMask = 1 << 11;
constexpr CARD16 XkbCompatLookupModsMask = 1 << 12;
constexpr CARD16 XkbPointerButtonMask = 1 << 13;

// Controls (enabledControls bits and changedControls bits).
constexpr CARD32 XkbRepeatKeysMask = 1u << 0;
constexpr CARD32 XkbIgnoreGroupLockMask = 1u << 12;
constexpr CARD32 XkbInternalModsMask = 1u << 28;
constexpr CARD32 XkbIgnoreLockModsMask = 1u << 29;
constexpr CARD32 XkbPerKeyRepeatMask = 1u << 30;
constexpr CARD32 XkbControlsEnabledMask = 1u << 31;

// Out-of-range group handling (groupsWrap bits 6-7, redirect group 4-5).
constexpr CARD8 XkbClampIntoRange = 0x40;
constexpr CARD8 XkbRedirectIntoRange = 0x80;

// Explicit components of a key.
constexpr CARD8 XkbExplicitKeyTypesMask = 0x0f;
constexpr CARD8 XkbExplicitInterpretMask = 0x10;
constexpr CARD8 XkbExplicitAutoRepeatMask = 0x20;
constexpr CARD8 XkbExplicitBehaviorMask = 0x40;
constexpr CARD8 XkbExplicitVModMapMask = 0x80;

// Symbol interpretations.
constexpr CARD8 XkbSI_AutoRepeat = 0x01;
constexpr CARD8 XkbSI_LockingKey = 0x02;
constexpr CARD8 XkbSI_LevelOneOnly = 0x80;
constexpr CARD8 XkbSI_OpMask = 0x7f;
enum : CARD8 {
    XkbSI_NoneOf = 0,
    XkbSI_AnyOfOrNone = 1,
    XkbSI_AnyOf = 2,
    XkbSI_AllOf = 3,
    XkbSI_Exactly = 4,
};
constexpr CARD8 XkbNoModifier = 0xff;

// Secondary effects to check after a change.
constexpr unsigned XkbStateNotifyMask = 0x04;
constexpr unsigned XkbIndicatorStateNotifyMask = 0x10;

// What caused a change: a key or button event, or a request.
struct XkbEventCause {
    CARD8 kc;
    CARD8 event;
    CARD8 mjr;
    CARD8 mnr;
    Client* client;
};

struct XkbControlsNotify {
    CARD8 numGroups;
    CARD32 changedControls;
    CARD32 enabledControls;
    CARD32 enabledControlChanges;
    KeyCode keycode;
    CARD8 eventType;
    CARD8 requestMajor;
    CARD8 requestMinor;
};

struct XkbMapNotify {
    CARD16 changed;
    CARD8 firstType, nTypes;
    CARD8 firstKeySym, nKeySyms;
    CARD8 firstKeyAct, nKeyActs;
    CARD8 firstKeyBehavior, nKeyBehaviors;
    CARD8 firstKeyExplicit, nKeyExplicit;
    CARD8 firstModMapKey, nModMapKeys;
    CARD8 firstVModMapKey, nVModMapKeys;
    CARD16 virtualMods;
};

// What this keyboard state calls in the event, indicator and keymap-file
// code; the parts that own them fill the entries, which start neutral.
struct XkbLaterProcs {
    void (*SendControlsNotify)(InputDevice* device, XkbControlsNotify* ev);
    void (*SendMapNotify)(InputDevice* device, XkbMapNotify* ev);
    void (*SendNotification)(InputDevice* device, XkbChanges* changes, XkbEventCause* cause);
    // All indicators of the device, extension devices included.
    void (*UpdateIndicators)(InputDevice* device, XkbChanges* changes, XkbEventCause* cause);
    // The default keyboard feedback's indicators that follow these controls.
    void (*UpdateControlIndicators)(InputDevice* device, CARD32 changedControls,
                                    XkbChanges* changes, XkbEventCause* cause);
    // Every device's indicator maps after a virtual-modifier change.
    void (*ApplyLedMapChanges)(InputDevice* device, CARD16 vmods, XkbChanges* changes,
                               XkbEventCause* cause);
    // Reads the geometry of the keymap file named by -xkbmap into xkb.
    void (*ReadInitialGeometry)(XkbKeyboard* xkb);
};
extern XkbLaterProcs xkbLaterProcs;

// Device lookups; why (may be null) gets the BadKeyboard detail on failure.
constexpr int XkbErrNoDevice = 0xff;
constexpr int XkbErrBadClass = 0xfe;
InputDevice* _XkbLookupAnyDevice(int id, int* why);
InputDevice* _XkbLookupKeyboard(int id, int* why);
InputDevice* _XkbLookupBellDevice(int id, int* why);
InputDevice* _XkbLookupLedDevice(int id, int* why);
InputDevice* _XkbLookupButtonDevice(int id, int* why);

// State.
void XkbComputeDerivedState(XkbKeyboardServerInfo* xkbi);
// Grab modifiers in bits 0-7, group in bits 13-14 (the core state without
// extension state).
CARD16 XkbGrabState(InputDevice* keyboard);
void XkbComputeCompatState(XkbKeyboardServerInfo* xkbi);
int XkbAdjustGroup(int group, const XkbControls* ctrls);
CARD16 XkbStateChangedFlags(const XkbState* old, const XkbState* now);
void XkbCheckSecondaryEffects(XkbKeyboardServerInfo* xkbi, unsigned which, XkbChanges* changes,
                              XkbEventCause* cause);
Bool XkbEnableDisableControls(XkbKeyboardServerInfo* xkbi, CARD32 change, CARD32 newValues,
                              XkbChanges* changes, XkbEventCause* cause);
void XkbSetPhysicalLockingKey(InputDevice* device, unsigned key);

// Virtual modifiers and actions.
unsigned XkbMaskForVMask(const XkbKeyboard* xkb, unsigned vmask);
void XkbSetActionKeyMods(const XkbKeyboard* xkb, XkbAction* act, unsigned mods);
void XkbApplyVModChanges(XkbKeyboardServerInfo* xkbi, unsigned changed, XkbChanges* changes,
                         unsigned* needChecksRtrn, XkbEventCause* cause);

// Core-map sync.  Results are Success or BadAlloc; a core map that cannot
// be rebuilt ends the server while its device starts, else stays as it was.
int XkbUpdateKeyTypesFromCore(InputDevice* device, KeyCode first, CARD8 num, XkbChanges* changes);
void XkbUpdateDescActions(XkbKeyboard* xkb, KeyCode first, CARD8 num, XkbChanges* changes);
void XkbUpdateActions(InputDevice* device, KeyCode first, CARD8 num, XkbChanges* changes,
                      unsigned* needChecksRtrn, XkbEventCause* cause);
int XkbUpdateCoreDescription(InputDevice* device, Bool resize);
int XkbApplyMappingChange(InputDevice* device, int request, KeyCode firstKey, CARD8 num,
                          Client* client);
void XkbSetRepeatKeys(InputDevice* device, int key, int onoff);
void XkbDisableComputedAutoRepeats(InputDevice* device, unsigned key);
XkbGeometry* XkbLookupNamedGeometry(InputDevice* device, Atom name, Bool* shouldFree);

// Mapping kinds of XkbApplyMappingChange.
constexpr int XkbMappingModifier = 0;
constexpr int XkbMappingKeyboard = 1;
constexpr int XkbMappingPointer = 2;
