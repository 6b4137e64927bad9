// What a keyboard gets when no keymap gives it the part: key types,
// symbol interpretations and group maps, names, indicator maps and
// controls.
#pragma once

#include "xkb/xkbstr.h"

constexpr int XkbDfltNumTypes = 9;
constexpr int XkbDfltNumSI = 69;
extern const XkbSymInterpret dfltSI[XkbDfltNumSI];

// Results are Success or BadAlloc.
int XkbInstallDefaultTypes(XkbKeyboard* xkb);
int XkbInstallDefaultCompat(XkbKeyboard* xkb);
// defined: the keymap components (Xkm...Mask) a loaded keymap brought.
void XkbInstallDefaultNames(XkbKeyboard* xkb, unsigned defined);
void XkbInstallDefaultIndicatorMaps(XkbKeyboard* xkb);
void XkbInstallDefaultControls(XkbKeyboard* xkb, unsigned defined);
