// The keyboard extension's model of one keyboard: keycode range, controls,
// key types and symbols, actions and behaviors, virtual modifiers, the
// compatibility map, indicator maps and names.  Plain records owned by their
// parent; allocation and resizing go through xkballoc.h.
#pragma once

#include "base/misc.h"
#include "core/input/inputstr.h"

struct XkbGeometry;

constexpr int XkbMinLegalKeyCode = 8;
constexpr int XkbMaxLegalKeyCode = 255;
constexpr int XkbNumKbdGroups = 4;
constexpr int XkbNumVirtualMods = 16;
constexpr int XkbNumIndicators = 32;
constexpr int XkbNumRequiredTypes = 4;
constexpr int XkbKeyNameLength = 4;
constexpr int XkbPerKeyBitArraySize = 32;
// Per-key arrays always hold this many entries, so that any keycode byte
// indexes inside them; counts and checks still use maxKeyCode + 1.
constexpr int XkbPerKeyEntries = 256;

constexpr CARD16 XkbCoreKbdSpec = 0x100;
constexpr CARD16 XkbDfltXIClass = 0x300;
constexpr CARD16 XkbDfltXIId = 0x400;
constexpr CARD16 XkbXINone = 0xff00;

// Required key types.
constexpr int XkbOneLevelIndex = 0;
constexpr int XkbTwoLevelIndex = 1;
constexpr int XkbAlphabeticIndex = 2;
constexpr int XkbKeypadIndex = 3;

struct XkbMods {
    CARD8 mask; // realMods OR what vmods map to
    CARD8 realMods;
    CARD16 vmods;
};

// Action types.
enum : CARD8 {
    XkbSA_NoAction = 0,
    XkbSA_SetMods = 1,
    XkbSA_LatchMods = 2,
    XkbSA_LockMods = 3,
    XkbSA_SetGroup = 4,
    XkbSA_LatchGroup = 5,
    XkbSA_LockGroup = 6,
    XkbSA_MovePtr = 7,
    XkbSA_PtrBtn = 8,
    XkbSA_LockPtrBtn = 9,
    XkbSA_SetPtrDflt = 10,
    XkbSA_ISOLock = 11,
    XkbSA_Terminate = 12,
    XkbSA_SwitchScreen = 13,
    XkbSA_SetControls = 14,
    XkbSA_LockControls = 15,
    XkbSA_ActionMessage = 16,
    XkbSA_RedirectKey = 17,
    XkbSA_DeviceBtn = 18,
    XkbSA_LockDeviceBtn = 19,
};
constexpr CARD8 XkbSA_UseModMapMods = 0x04;

// The eight-byte layouts, byte by byte; multi-byte values most significant
// byte first except where named low/high.
struct XkbAnyAction {
    CARD8 type;
    CARD8 data[7];
};
struct XkbModAction {
    CARD8 type, flags, mask, realMods, vmods1, vmods2, pad1, pad2; // vmods1 high byte
};
struct XkbGroupAction {
    CARD8 type, flags;
    INT8 group;
    CARD8 pad[5];
};
struct XkbPtrAction {
    CARD8 type, flags, xHigh, xLow, yHigh, yLow, pad[2];
};
struct XkbPtrBtnAction {
    CARD8 type, flags, count, button, pad[4];
};
struct XkbPtrDfltAction {
    CARD8 type, flags, affect;
    INT8 value;
    CARD8 pad[4];
};
struct XkbISOAction {
    CARD8 type, flags, mask, realMods;
    INT8 group;
    CARD8 affect, vmods1, vmods2; // vmods1 high byte
};
struct XkbSwitchScreenAction {
    CARD8 type, flags;
    INT8 screen;
    CARD8 pad[5];
};
struct XkbCtrlsAction {
    CARD8 type, flags, ctrls3, ctrls2, ctrls1, ctrls0, pad[2]; // ctrls3 most significant
};
struct XkbMessageAction {
    CARD8 type, flags, message[6];
};
struct XkbRedirectKeyAction {
    CARD8 type, newKey, mods_mask, mods, vmods_mask0, vmods_mask1, vmods0, vmods1; // low byte first
};
struct XkbDeviceBtnAction {
    CARD8 type, flags, count, button, device, pad[3];
};

struct XkbAction {
    union {
        XkbAnyAction any;
        XkbModAction mods;
        XkbGroupAction group;
        XkbPtrAction ptr;
        XkbPtrBtnAction btn;
        XkbPtrDfltAction dflt;
        XkbISOAction iso;
        XkbSwitchScreenAction screen;
        XkbCtrlsAction ctrls;
        XkbMessageAction msg;
        XkbRedirectKeyAction redirect;
        XkbDeviceBtnAction devbtn;
        CARD8 bytes[8];
    };
};
static_assert(sizeof(XkbAction) == 8);

// Behavior types (bits 0-6); bit 7 marks a behavior the hardware carries out.
enum : CARD8 {
    XkbKB_Default = 0,
    XkbKB_Lock = 1,
    XkbKB_RadioGroup = 2,
    XkbKB_Overlay1 = 3,
    XkbKB_Overlay2 = 4,
};
constexpr CARD8 XkbKB_Permanent = 0x80;

struct XkbBehavior {
    CARD8 type;
    CARD8 data;
};

struct XkbControls {
    CARD8 mouseKeysDefaultButton;
    CARD8 numGroups;
    CARD8 groupsWrap;
    XkbMods internalMods;
    XkbMods ignoreLockMods;
    CARD32 enabledControls;
    CARD16 repeatDelay, repeatInterval;
    CARD16 slowKeysDelay, debounceDelay;
    CARD16 mouseKeysDelay, mouseKeysInterval, mouseKeysTimeToMax, mouseKeysMaxSpeed;
    INT16 mouseKeysCurve;
    CARD16 accessXOptions;
    CARD16 accessXTimeout;
    CARD16 accessXTimeoutOptionsMask, accessXTimeoutOptionsValues;
    CARD32 accessXTimeoutControlsMask, accessXTimeoutControlsValues;
    CARD8 perKeyRepeat[XkbPerKeyBitArraySize];
};

struct XkbServerMap {
    CARD16 numActions, sizeActions;
    XkbAction* actions; // entry 0 is the no-action
    XkbBehavior* behaviors;
    CARD16* keyActions;
    CARD8* explicitComponents;
    CARD8 vmods[XkbNumVirtualMods];
    CARD16* vmodMap;
};

struct XkbKeyTypeEntry {
    Bool active;
    CARD8 level;
    XkbMods mods;
};

struct XkbKeyType {
    XkbMods mods;
    CARD8 numLevels;
    CARD8 mapCount;
    XkbKeyTypeEntry* map;
    XkbMods* preserve; // mapCount entries parallel to map, or none
    Atom name;
    Atom* levelNames; // numLevels entries, or none
};

struct XkbSymMap {
    CARD8 ktIndex[XkbNumKbdGroups];
    CARD8 groupInfo; // bits 0-3 groups, 6-7 out-of-range handling
    CARD8 width;
    CARD16 offset;
};

struct XkbClientMap {
    CARD8 sizeTypes, numTypes;
    XkbKeyType* types;
    CARD16 sizeSyms, numSyms;
    KeySym* syms; // entry 0 is NoSymbol
    XkbSymMap* keySymMap;
    CARD8* modMap;
};

struct XkbSymInterpret {
    KeySym sym;
    CARD8 flags;
    CARD8 match;
    CARD8 mods;
    CARD8 virtualMod;
    XkbAction action;
};

struct XkbCompatMap {
    XkbSymInterpret* symInterpret;
    XkbMods groups[XkbNumKbdGroups];
    CARD16 numSI, sizeSI;
};

struct XkbIndicatorMap {
    CARD8 flags;
    CARD8 whichGroups, groups;
    CARD8 whichMods;
    XkbMods mods;
    CARD32 controls;
};

struct XkbIndicators {
    CARD32 physIndicators;
    XkbIndicatorMap maps[XkbNumIndicators];
};

struct XkbKeyName {
    char name[XkbKeyNameLength];
};

struct XkbKeyAlias {
    char realName[XkbKeyNameLength];
    char aliasName[XkbKeyNameLength];
};

struct XkbNames {
    Atom keycodes, geometry, symbols, types, compat;
    Atom vmods[XkbNumVirtualMods];
    Atom indicators[XkbNumIndicators];
    Atom groups[XkbNumKbdGroups];
    XkbKeyName* keys;
    XkbKeyAlias* keyAliases;
    Atom* radioGroups;
    Atom physSymbols;
    CARD8 numKeys;
    CARD8 numKeyAliases;
    CARD16 numRadioGroups;
};

struct XkbKeyboard {
    CARD16 deviceSpec;
    CARD8 minKeyCode, maxKeyCode;
    XkbControls* controls;
    XkbServerMap* serverMap;
    XkbClientMap* clientMap;
    XkbIndicators* indicators;
    XkbNames* names;
    XkbCompatMap* compatMap;
    XkbGeometry* geometry;
};

struct XkbDeviceLedInfo {
    CARD16 ledClass, ledId;
    CARD32 physIndicators, mapsPresent, namesPresent, state;
    Atom names[XkbNumIndicators];
    XkbIndicatorMap maps[XkbNumIndicators];
};

struct XkbDeviceInfo {
    char* name;
    Atom type;
    CARD16 deviceSpec;
    Bool hasOwnState;
    CARD16 supported, unsupported;
    CARD16 numButtons;
    XkbAction* buttonActions;
    CARD16 sizeLeds, numLeds;
    XkbDeviceLedInfo* leds;
    CARD16 defaultKbdFeedback, defaultLedFeedback;
};

// What an operation changed, collected so that one set of notifications
// goes out afterwards.
struct XkbMapChanges {
    CARD16 changed;
    CARD8 minKeyCode, maxKeyCode;
    CARD8 firstType, numTypes;
    CARD8 firstKeySym, numKeySyms;
    CARD8 firstKeyAction, numKeyActions;
    CARD8 firstKeyBehavior, numKeyBehaviors;
    CARD8 firstKeyExplicit, numKeyExplicit;
    CARD8 firstModMapKey, numModMapKeys;
    CARD8 firstVModMapKey, numVModMapKeys;
    CARD16 vmods;
};

struct XkbControlsChanges {
    CARD32 changedControls;
    CARD32 enabledControlsChanges;
    Bool numGroupsChanged;
};

struct XkbIndicatorChanges {
    CARD32 stateChanges;
    CARD32 mapChanges;
};

struct XkbNameChanges {
    CARD32 changed;
    CARD8 firstType, numTypes;
    CARD8 firstLevel, numLevels;
    CARD8 numAliases, numRadioGroups;
    CARD8 firstKey, numKeys;
    CARD16 changedVmods;
    CARD32 changedIndicators;
    CARD8 changedGroups;
};

struct XkbCompatChanges {
    CARD8 changedGroups;
    CARD16 firstSI, numSI;
};

struct XkbChanges {
    CARD16 deviceSpec;
    CARD16 stateChanges;
    XkbMapChanges map;
    XkbControlsChanges ctrls;
    XkbIndicatorChanges indicators;
    XkbNameChanges names;
    XkbCompatChanges compat;
};

// Map-change kinds (XkbMapChanges::changed).
constexpr CARD16 XkbKeyTypesMask = 1 << 0;
constexpr CARD16 XkbKeySymsMask = 1 << 1;
constexpr CARD16 XkbModifierMapMask = 1 << 2;
constexpr CARD16 XkbExplicitComponentsMask = 1 << 3;
constexpr CARD16 XkbKeyActionsMask = 1 << 4;
constexpr CARD16 XkbKeyBehaviorsMask = 1 << 5;
constexpr CARD16 XkbVirtualModsMask = 1 << 6;
constexpr CARD16 XkbVirtualModMapMask = 1 << 7;

// Name-change kinds, which are also the names allocation's component bits.
constexpr CARD32 XkbKTLevelNamesMask = 1 << 7;
constexpr CARD32 XkbKeyNamesMask = 1 << 9;
constexpr CARD32 XkbKeyAliasesMask = 1 << 10;
constexpr CARD32 XkbRGNamesMask = 1 << 13;
constexpr CARD32 XkbAllNamesMask = 0x3fff;

// Derived values, computed where they are used.
inline int XkbNumKeys(const XkbKeyboard* xkb) {
    return xkb->maxKeyCode - xkb->minKeyCode + 1;
}
inline int XkbNumGroups(CARD8 groupInfo) {
    // A key has at most four groups whatever the low bits say.
    int groups = groupInfo & 0x0f;
    return groups < XkbNumKbdGroups ? groups : XkbNumKbdGroups;
}
inline int XkbKeyNumSyms(const XkbKeyboard* xkb, int key) {
    const XkbSymMap& m = xkb->clientMap->keySymMap[key];
    return m.width * XkbNumGroups(m.groupInfo);
}
inline KeySym* XkbKeySymsPtr(XkbKeyboard* xkb, int key) {
    return &xkb->clientMap->syms[xkb->clientMap->keySymMap[key].offset];
}
inline XkbKeyType* XkbKeyKeyType(XkbKeyboard* xkb, int key, int group) {
    return &xkb->clientMap->types[xkb->clientMap->keySymMap[key].ktIndex[group & 3]];
}
inline bool XkbKeyHasActions(const XkbKeyboard* xkb, int key) {
    return xkb->serverMap->keyActions[key] != 0;
}
inline XkbAction* XkbKeyActionsPtr(XkbKeyboard* xkb, int key) {
    return &xkb->serverMap->actions[xkb->serverMap->keyActions[key]];
}
inline bool XkbKeycodeInRange(const XkbKeyboard* xkb, int key) {
    return key >= xkb->minKeyCode && key <= xkb->maxKeyCode;
}
