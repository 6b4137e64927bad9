// Key types and symbols from core rows, actions from the compatibility map,
// type changes that keep a key's symbols, and the masks that follow a
// virtual modifier's mapping.
#pragma once

#include "xkb/xkbstr.h"

// The most symbols SrvXkbKeyTypesForCoreSymbols lays out (4 groups).
constexpr int XkbMaxSymsPerKey = 252;
constexpr int XkbMaxKeyTypeWidth = XkbMaxSymsPerKey / XkbNumKbdGroups;
constexpr unsigned XkbAllGroupsMask = 0x0f;

void XkbConvertCase(KeySym sym, KeySym* lower, KeySym* upper);
bool XkbKSIsKeypad(KeySym sym);

// Groups chosen for one core row; types and out (stride: the widest
// type, or 1 per group when every type has one level) hold the choice.
int SrvXkbKeyTypesForCoreSymbols(XkbKeyboard* xkb, int mapWidth, const KeySym* coreSyms,
                                 unsigned protect, int* typesInOut, KeySym* out);
Bool SrvXkbApplyCompatMapToKey(XkbKeyboard* xkb, KeyCode key, XkbChanges* changes);
Bool SrvXkbUpdateMapFromCore(XkbKeyboard* xkb, KeyCode firstKey, int num, int mapWidth,
                             const KeySym* coreKeysyms, XkbChanges* changes);
int SrvXkbChangeTypesOfKey(XkbKeyboard* xkb, int key, int nGroups, unsigned groups,
                           const int* newTypesIn, XkbMapChanges* changes);
Bool SrvXkbVirtualModsToReal(const XkbKeyboard* xkb, unsigned virtualMask, unsigned* maskRtrn);
Bool SrvXkbUpdateActionVirtualMods(const XkbKeyboard* xkb, XkbAction* act, unsigned changed);
void SrvXkbUpdateKeyTypeVirtualMods(XkbKeyboard* xkb, XkbKeyType* type, unsigned changed,
                                    XkbChanges* changes);
Bool SrvXkbApplyVirtualModChanges(XkbKeyboard* xkb, unsigned changed, XkbChanges* changes);
// A keymap just read or built: every mask naming a bound virtual modifier
// takes that modifier's mapping.  The file's bindings are no change that a
// later step would notice, so a load must apply them itself.
Bool SrvXkbApplyBoundVirtualMods(XkbKeyboard* xkb, XkbChanges* changes);

// The virtual modifiers of a mods or ISO action.
inline unsigned XkbModActionVMods(const XkbAction& a) {
    if (a.any.type == XkbSA_ISOLock)
        return (static_cast<unsigned>(a.iso.vmods1) << 8) | a.iso.vmods2;
    return (static_cast<unsigned>(a.mods.vmods1) << 8) | a.mods.vmods2;
}
