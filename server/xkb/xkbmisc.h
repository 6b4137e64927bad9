// Key types and symbols from core rows, actions from the compatibility map,
// type changes that keep a key's symbols, and the masks that follow a
// virtual modifier's mapping.
#pragma once

#include "base/xptr.h"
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

// The compatibility map's interpretations by symbol, for applying the map
// to many keys: each key costs at most two passes over the entries of each
// of its symbols and over the wildcards, never one over every entry per
// symbol.  The map must not change while the index is in use; an index
// that could not be allocated finds by the plain walk.
class XkbInterpIndex {
  public:
    explicit XkbInterpIndex(const XkbCompatMap* compat);
    XkbInterpIndex(const XkbInterpIndex&) = delete;
    XkbInterpIndex& operator=(const XkbInterpIndex&) = delete;
    // The interpretation for a symbol at a level of a key whose real
    // modifiers are mods.
    const XkbSymInterpret* Find(KeySym sym, unsigned mods, int level);

    // What one pass found, under its modifiers and level kind (-1: none).
    struct Found {
        int asked[2];
        const XkbSymInterpret* result[2];
        int next;
    };

  private:
    const XkbCompatMap* compat_;
    XPtr<CARD16> exact_; // entries naming a symbol, by symbol then place
    int numExact_ = 0;
    XPtr<CARD16> wild_; // entries for any symbol, by place
    int numWild_ = 0;
    XPtr<Found> exactFound_; // per first entry of a symbol
    Found wildFound_{};
    bool ok_ = false;
};

Bool SrvXkbApplyCompatMapToKey(XkbKeyboard* xkb, KeyCode key, XkbChanges* changes);
// The same over an index of xkb's compatibility map.
Bool SrvXkbApplyCompatMapToKey(XkbKeyboard* xkb, KeyCode key, XkbChanges* changes,
                               XkbInterpIndex* index);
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
