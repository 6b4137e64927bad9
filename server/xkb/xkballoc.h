// Every allocation, growth and release of a keyboard description's parts.
// Results are protocol status codes (Success, BadValue, BadMatch, BadAlloc)
// or a pointer that is null on failure; a failed reallocation frees the old
// array and zeroes its counts, so the component reads as empty.
#pragma once

#include "base/misc.h"
#include "xkb/xkbstr.h"

// Client and server map parts are the map-change kinds of xkbstr.h
// (XkbKeyTypesMask ... XkbVirtualModMapMask).
constexpr unsigned XkbAllClientInfoMask = 0x07;
constexpr unsigned XkbAllServerInfoMask = 0xf8;
// Compatibility map parts.
constexpr unsigned XkbSymInterpMask = 0x01;
constexpr unsigned XkbGroupCompatMask = 0x02;
constexpr unsigned XkbAllCompatMask = 0x03;
// Whole description.
constexpr unsigned XkbClientMapMask = 0x01;
constexpr unsigned XkbServerMapMask = 0x02;
constexpr unsigned XkbCompatMapMask = 0x04;
constexpr unsigned XkbIndicatorMapMask = 0x08;
constexpr unsigned XkbNamesMask = 0x10;
constexpr unsigned XkbGeometryMask = 0x20;
constexpr unsigned XkbControlsMask = 0x40;
constexpr unsigned XkbAllComponentsMask = 0x7f;
// Device information.
constexpr unsigned XkbXI_ButtonActionsMask = 0x02;
constexpr unsigned XkbXI_IndicatorNamesMask = 0x04;
constexpr unsigned XkbXI_IndicatorMapsMask = 0x08;
constexpr unsigned XkbXI_IndicatorStateMask = 0x10;
constexpr unsigned XkbXI_IndicatorsMask = 0x1c;
constexpr unsigned XkbXI_AllDeviceFeaturesMask = 0x1e;

XkbKeyboard* SrvXkbAllocKeyboard();
void SrvXkbFreeKeyboard(XkbKeyboard* xkb, unsigned which, Bool freeAll);

int SrvXkbAllocControls(XkbKeyboard* xkb, unsigned which);
void SrvXkbFreeControls(XkbKeyboard* xkb, unsigned which, Bool freeMap);
int SrvXkbAllocIndicatorMaps(XkbKeyboard* xkb);
void SrvXkbFreeIndicatorMaps(XkbKeyboard* xkb);

int SrvXkbAllocClientMap(XkbKeyboard* xkb, unsigned which, unsigned nTotalTypes);
void SrvXkbFreeClientMap(XkbKeyboard* xkb, unsigned what, Bool freeMap);
int SrvXkbAllocServerMap(XkbKeyboard* xkb, unsigned which, unsigned nNewActions);
void SrvXkbFreeServerMap(XkbKeyboard* xkb, unsigned what, Bool freeMap);
int SrvXkbAllocCompatMap(XkbKeyboard* xkb, unsigned which, unsigned nSI);
void SrvXkbFreeCompatMap(XkbKeyboard* xkb, unsigned which, Bool freeMap);
int SrvXkbAllocNames(XkbKeyboard* xkb, unsigned which, int nTotalRG, int nTotalAliases);
void SrvXkbFreeNames(XkbKeyboard* xkb, unsigned which, Bool freeMap);

int SrvXkbCopyKeyType(const XkbKeyType* from, XkbKeyType* into);
int SrvXkbCopyKeyTypes(const XkbKeyType* from, XkbKeyType* into, int num_types);
XkbKeyType* SrvXkbAddKeyType(XkbKeyboard* xkb, Atom name, int map_count, Bool want_preserve,
                             int num_lvls);
int SrvXkbResizeKeyType(XkbKeyboard* xkb, int type_ndx, int map_count, Bool want_preserve,
                        int new_num_lvls);
// The key's symbol (action) area with room for `needed` entries.  The size
// is compared with what the key has now, so callers resize before they set
// the key's new width and groupInfo.
KeySym* SrvXkbResizeKeySyms(XkbKeyboard* xkb, int key, int needed);
XkbAction* SrvXkbResizeKeyActions(XkbKeyboard* xkb, int key, int needed);
int SrvXkbChangeKeycodeRange(XkbKeyboard* xkb, int minKC, int maxKC, XkbChanges* changes);

// The four required types in slots 0-3 (which: bits 0-3); keypadVMod 0-15
// gives the keypad type that virtual modifier, any other value none.
int SrvXkbInitCanonicalKeyTypes(XkbKeyboard* xkb, unsigned which, int keypadVMod);

XkbDeviceInfo* SrvXkbAllocDeviceInfo(unsigned deviceSpec, unsigned nButtons, unsigned szLeds);
void SrvXkbFreeDeviceInfo(XkbDeviceInfo* devi, unsigned which, Bool freeDevI);
XkbDeviceLedInfo* SrvXkbAddDeviceLedInfo(XkbDeviceInfo* devi, unsigned ledClass, unsigned ledId);
int SrvXkbResizeDeviceButtonActions(XkbDeviceInfo* devi, unsigned newTotal);

// Widens one first/number range of a change record to take in key, or
// starts it when its kind is not yet in the mask.
void SrvXkbExtendRange(CARD16* changedMask, CARD16 kind, int key, CARD8* first, CARD8* num);
void SrvXkbExtendRange(CARD32* changedMask, CARD32 kind, int key, CARD8* first, CARD8* num);
