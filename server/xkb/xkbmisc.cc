// Key types from core rows, the compatibility map applied to keys, type
// changes and virtual-modifier recomputation.
#include "xkb/xkbmisc.h"

#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbsrv.h"

namespace {

// Both ends are inclusive, and offset leads from a symbol to its partner in the other case, so
// 0x41 with offset 0x20 gives 0x61. An exception left at 0 excludes nothing.
struct CaseRange {
    KeySym first, last;
    int offset;
    KeySym except1 = 0, except2 = 0;
};

// Upper-case letters (lower at +offset) and lower-case letters (upper at
// +offset), per set.
constexpr CaseRange upperRanges[] = {
    {0x41, 0x5a, 0x20},    {0xc0, 0xd6, 0x20},    {0xd8, 0xde, 0x20},   {0x1a3, 0x1a6, 0x10},
    {0x1a9, 0x1ac, 0x10},  {0x1ae, 0x1af, 0x10},  {0x1c0, 0x1de, 0x20}, {0x2a1, 0x2a6, 0x10},
    {0x2ab, 0x2ac, 0x10},  {0x2c5, 0x2de, 0x20},  {0x3a3, 0x3ac, 0x10}, {0x3c0, 0x3de, 0x20},
    {0x6b1, 0x6bf, -0x10}, {0x6e0, 0x6ff, -0x20}, {0x7a1, 0x7ab, 0x10}, {0x7c1, 0x7d9, 0x20},
};
// Symbols named as exceptions, such as 0x7b6, have no partner here: they match no range and come
// out of XkbConvertCase unchanged.
constexpr CaseRange lowerRanges[] = {
    {0x61, 0x7a, -0x20},          {0xe0, 0xf6, -0x20},   {0xf8, 0xfe, -0x20},
    {0x1b3, 0x1b6, -0x10},        {0x1b9, 0x1bc, -0x10}, {0x1be, 0x1bf, -0x10},
    {0x1e0, 0x1fe, -0x20},        {0x2b1, 0x2b6, -0x10}, {0x2bb, 0x2bc, -0x10},
    {0x2e5, 0x2fe, -0x20},        {0x3b3, 0x3bc, -0x10}, {0x3e0, 0x3fe, -0x20},
    {0x6a1, 0x6af, 0x10},         {0x6c0, 0x6df, 0x20},  {0x7b1, 0x7bb, -0x10, 0x7b6, 0x7ba},
    {0x7e1, 0x7f9, -0x20, 0x7f3},
};
struct CasePair {
    KeySym upper, lower;
};
// These two pairs lie outside the ranges above. 0x3bd and 0x3bf are only 2 apart, so no
// neighbouring range's offset would fit them.
constexpr CasePair singlePairs[] = {{0x1a1, 0x1b1}, {0x3bd, 0x3bf}};

bool InRange(const CaseRange& r, KeySym sym) {
    return sym >= r.first && sym <= r.last && (r.except1 == 0 || sym != r.except1) &&
           (r.except2 == 0 || sym != r.except2);
}

constexpr KeySym KeypadFirst = 0xff80;
// The range ends before 0xff80 + 62 = 0xffbe, so 0xffbd is the last symbol that counts as keypad.
constexpr int KeypadCount = 62;

// Tests a key's real modifiers against an interpretation's. The mask strips the LevelOneOnly flag
// that shares the match byte. With want at 0, NoneOf and AllOf accept any mods, AnyOf accepts
// none, and Exactly accepts only a key without modifiers.
bool ModsMatch(CARD8 op, unsigned want, unsigned mods) {
    switch (op & XkbSI_OpMask) {
    case XkbSI_NoneOf:
        return (want & mods) == 0;
    case XkbSI_AnyOfOrNone:
        return mods == 0 || (want & mods) != 0;
    case XkbSI_AnyOf:
        return (want & mods) != 0;
    case XkbSI_AllOf:
        return (want & mods) == want;
    case XkbSI_Exactly:
        return want == mods;
    default:
        return false;
    }
}

// Whether an interpretation matches a symbol's modifiers at its level; one
// whose action is NoAction never matches.
bool InterpMatches(const XkbSymInterpret& si, unsigned mods, int level) {
    if (si.action.any.type == XkbSA_NoAction) return false;
    // Above the first level a LevelOneOnly interpretation is tested as if the key had no
    // modifiers. AnyOfOrNone then matches, while AnyOf cannot, whatever the key's modifier map
    // says.
    unsigned tested = (level > 0 && (si.match & XkbSI_LevelOneOnly)) ? 0 : mods;
    return ModsMatch(si.match, si.mods, tested);
}

// The interpretation for one symbol: an exact symbol before NoSymbol.
const XkbSymInterpret* FindInterp(const XkbCompatMap* compat, KeySym sym, unsigned mods,
                                  int level) {
    const XkbSymInterpret* wild = nullptr;
    // An exact symbol ends the walk even when a wildcard matched earlier; among equals the
    // earliest table entry wins. XkbInterpIndex::Find has to give the same answer, so a change to
    // this order belongs in both.
    for (int i = 0; i < compat->numSI; i++) {
        const XkbSymInterpret& si = compat->symInterpret[i];
        if (si.sym != sym && si.sym != NoSymbol) continue;
        if (!InterpMatches(si, mods, level)) continue;
        if (si.sym == sym) return &si;
        if (!wild) wild = &si;
    }
    return wild;
}

// The first of entries[0, n) to match, remembered for the two latest
// modifier and level kinds asked: a key asks at most two.
const XkbSymInterpret* FirstMatch(const XkbSymInterpret* table, const CARD16* entries, int n,
                                  XkbInterpIndex::Found& found, unsigned mods, int level) {
    // InterpMatches cares only whether level is above 0, so one flag bit stands for all higher
    // levels: mods 0x04 at level 3 asks 0x104. The value stays within 0 to 0x1ff and cannot equal
    // the -1 of an unused slot.
    const int asked = static_cast<int>(mods & 0xff) | (level > 0 ? 0x100 : 0);
    for (int s = 0; s < 2; s++)
        if (found.asked[s] == asked) return found.result[s];
    const XkbSymInterpret* result = nullptr;
    for (int i = 0; i < n && !result; i++)
        if (InterpMatches(table[entries[i]], mods, level)) result = &table[entries[i]];
    // The two slots are overwritten in turn. A null result is stored too, so a failed search is
    // not repeated for the same question.
    const int s = found.next;
    found.next = 1 - s;
    found.asked[s] = asked;
    found.result[s] = result;
    return result;
}

// These are the action types whose mask SrvXkbUpdateActionVirtualMods rebuilds; XkbModActionVMods
// knows where each keeps its virtual modifiers. A type added here must be handled there as well.
bool IsModAction(CARD8 type) {
    return type == XkbSA_SetMods || type == XkbSA_LatchMods || type == XkbSA_LockMods ||
           type == XkbSA_ISOLock;
}

// Widens one change range to take in key (or starts it).
void _XkbAddKeyChange(CARD16* changed, CARD16 kind, CARD8* first, CARD8* num, int key) {
    SrvXkbExtendRange(changed, kind, key, first, num);
}

// One bit per key: key 38 is bit 6 (0x40) of byte 4. The control is reported as changed only when
// the bit really flips, and without controls the call does nothing.
void SetPerKeyRepeat(XkbKeyboard* xkb, int key, bool on, XkbChanges* changes) {
    if (!xkb->controls) return;
    CARD8& byte = xkb->controls->perKeyRepeat[key / 8];
    CARD8 bit = static_cast<CARD8>(1u << (key % 8));
    CARD8 before = byte;
    byte = static_cast<CARD8>(on ? byte | bit : byte & ~bit);
    if (changes && before != byte) changes->ctrls.changedControls |= XkbPerKeyRepeatMask;
}

} // namespace

// Both results start as the symbol itself, so a symbol without case gives lower == upper. Callers
// rely on that to tell letters from the rest. For 0x61 lower stays 0x61 and upper becomes 0x41.
void XkbConvertCase(KeySym sym, KeySym* lower, KeySym* upper) {
    *lower = *upper = sym;
    // No table entry reaches 0x800, so higher symbols skip the search and count as caseless.
    if (sym >= 0x800) return;
    for (const CaseRange& r : upperRanges)
        if (InRange(r, sym)) {
            *lower = static_cast<KeySym>(static_cast<long>(sym) + r.offset);
            return;
        }
    for (const CaseRange& r : lowerRanges)
        if (InRange(r, sym)) {
            *upper = static_cast<KeySym>(static_cast<long>(sym) + r.offset);
            return;
        }
    for (const CasePair& p : singlePairs) {
        if (sym == p.upper) *lower = p.lower;
        if (sym == p.lower) *upper = p.upper;
    }
}

bool XkbKSIsKeypad(KeySym sym) {
    return sym >= KeypadFirst && sym < KeypadFirst + KeypadCount;
}

// Splits one core row into groups, picks a type for each unprotected group and returns the number
// of groups. Bit g of protect keeps the caller's types[g]. The out array needs room for four
// groups at the widest stride, at most 4 * 63 = 252 symbols, because slots beyond the final groups
// are written too.
int SrvXkbKeyTypesForCoreSymbols(XkbKeyboard* xkb, int mapWidth, const KeySym* coreSyms,
                                 unsigned protect, int* types, KeySym* out) {
    // Reads past the end of the row give NoSymbol, so the layout below need not check mapWidth at
    // each step.
    auto core = [&](long i) { return i < mapWidth ? coreSyms[i] : NoSymbol; };
    const int numTypes =
        xkb && xkb->clientMap && xkb->clientMap->types ? xkb->clientMap->numTypes : 0;
    // The fixed type indexes used below need the required types to exist. Returning 0 here leaves
    // types and out untouched.
    if (numTypes < XkbNumRequiredTypes) return 0;
    int nSyms[XkbNumKbdGroups];
    int W = 2;
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        bool keep = (protect & (1u << g)) && types[g] >= 0 && types[g] < numTypes;
        // A protected type wider than the result can hold is not honoured.
        if (keep && xkb->clientMap->types[types[g]].numLevels > XkbMaxKeyTypeWidth) keep = false;
        if (keep) {
            nSyms[g] = xkb->clientMap->types[types[g]].numLevels;
        } else {
            // A protected group whose type index is out of range or too wide loses its protection,
            // so the later steps treat it like any other group.
            protect &= ~(1u << g);
            types[g] = XkbTwoLevelIndex;
            nSyms[g] = 2;
        }
        // The core row reserves two places for each of the first two groups, so both take at least
        // two symbols even when a protected type has one level.
        if (g < 2 && nSyms[g] < 2) nSyms[g] = 2;
        W = std::max(W, nSyms[g]);
    }
    // The groups lie in out as rows of W symbols: with W = 4, level 1 of the second group is
    // out[5].
    auto sym = [&](int g, int l) -> KeySym& { return out[g * W + l]; };
    std::fill(out, out + XkbNumKbdGroups * W, NoSymbol);

    // The row's first four symbols are two levels of group one and then two of group two; extra
    // levels follow, first group one's, then group two's. With four levels each, group one takes
    // places 0, 1, 4, 5 and group two takes 2, 3, 6, 7, so t becomes 8.
    sym(0, 0) = core(0);
    sym(0, 1) = core(1);
    for (int l = 2; l < nSyms[0]; l++)
        sym(0, l) = core(l + 2);
    sym(1, 0) = core(2);
    sym(1, 1) = core(3);
    for (int l = 2; l < nSyms[1]; l++)
        sym(1, l) = core(nSyms[0] + l);
    long t = nSyms[0] + nSyms[1];

    int nGroups;
    // Groups three and four exist when the row goes on past t or when one of them is protected.
    // With two levels everywhere t is 4: a row of 4 gives two groups, a row of 6 three, and a row
    // of 7 four, the last padded with NoSymbol.
    if (t >= mapWidth && !(protect & 0x0c)) {
        nGroups = 2;
        nSyms[2] = nSyms[3] = 0;
    } else {
        nGroups = 3;
        for (int l = 0; l < nSyms[2]; l++)
            sym(2, l) = core(t + l);
        t += nSyms[2];
        if (t < mapWidth || (protect & 0x08)) {
            nGroups = 4;
            for (int l = 0; l < nSyms[3]; l++)
                sym(3, l) = core(t + l);
        } else {
            nSyms[3] = 0;
        }
    }

    bool empty[XkbNumKbdGroups] = {};
    for (int g = 0; g < nGroups; g++) {
        bool prot = protect & (1u << g);
        // A lone symbol with case fills both levels: 0x41 alone becomes 0x61 and 0x41 with the
        // alphabetic type. A lone symbol without case gets the one-level type. The symbols of a
        // protected group are filled in as well, but its type stays.
        if (nSyms[g] > 1 && sym(g, 1) == NoSymbol && sym(g, 0) != NoSymbol) {
            KeySym lower, upper;
            XkbConvertCase(sym(g, 0), &lower, &upper);
            if (upper != lower) {
                sym(g, 0) = lower;
                sym(g, 1) = upper;
                if (!prot) types[g] = XkbAlphabeticIndex;
            } else if (!prot) {
                types[g] = XkbOneLevelIndex;
            }
        }
        // Groups still marked two-level are refined here. A keypad symbol at either level decides
        // first; otherwise a matching lower and upper pair makes the group alphabetic. Groups
        // typed by the step above no longer carry the two-level index and pass by.
        if (!prot && types[g] == XkbTwoLevelIndex) {
            if (XkbKSIsKeypad(sym(g, 0)) || XkbKSIsKeypad(sym(g, 1))) {
                types[g] = XkbKeypadIndex;
            } else {
                KeySym lower, upper;
                XkbConvertCase(sym(g, 0), &lower, &upper);
                if (sym(g, 0) == lower && sym(g, 1) == upper && lower != upper)
                    types[g] = XkbAlphabeticIndex;
            }
        }
        empty[g] = true;
        for (int l = 0; l < std::max(nSyms[g], 1); l++)
            if (sym(g, l) != NoSymbol) empty[g] = false;
    }
    // Only empty groups at the end are dropped; one in the middle stays so that later groups keep
    // their number. Protection keeps even an empty group. If nothing remains, the result is 0,
    // which SrvXkbUpdateMapFromCore turns into a key without symbols.
    while (nGroups > 0 && empty[nGroups - 1] && !(protect & (1u << (nGroups - 1))))
        nGroups--;
    if (nGroups == 0) return 0;

    // An empty second group before a filled third would leave the key dead there, so it repeats
    // group one. When either of the two is protected the types must not change, so the symbols are
    // copied only if the types already agree.
    if (nGroups > 1 && empty[1] && !empty[0]) {
        if (!(protect & 0x03)) {
            nSyms[1] = nSyms[0];
            types[1] = types[0];
            std::copy(&sym(0, 0), &sym(0, 0) + W, &sym(1, 0));
        } else if (types[0] == types[1]) {
            std::copy(&sym(0, 0), &sym(0, 0) + W, &sym(1, 0));
        }
    }
    auto levels = [&](int g) { return xkb->clientMap->types[types[g]].numLevels; };
    int stride = W;
    if (nGroups > 1) {
        // Groups that repeat the first in type and symbols collapse into one: a, A, a, A gives a
        // single alphabetic group. Protection on any group after the first prevents this, since
        // its explicit type has to survive.
        bool sameType = !(protect & 0x0e);
        for (int g = 1; g < nGroups && sameType; g++) {
            if (types[g] != types[0]) sameType = false;
            for (int l = 0; sameType && l < nSyms[g]; l++)
                if (sym(g, l) != sym(0, l)) sameType = false;
        }
        if (sameType) {
            nGroups = 1;
        } else {
            bool oneLevel = true;
            for (int g = 0; g < nGroups; g++)
                if (levels(g) != 1) oneLevel = false;
            // With one level throughout, each group shrinks to a single slot. Going upwards in
            // place works because slot g is never past its source at g * W.
            if (oneLevel) {
                for (int g = 1; g < nGroups; g++)
                    out[g] = sym(g, 0);
                stride = 1;
            }
        }
    }
    // The key's width is its widest type: lay the groups out at it.
    int width = 1;
    for (int g = 0; g < nGroups; g++)
        width = std::max<int>(width, levels(g));
    // The working stride may exceed the widest chosen type, as W is at least 2. Groups are moved
    // down in ascending order, so no symbol is overwritten before it is read.
    if (width < stride) {
        for (int g = 1; g < nGroups; g++)
            for (int l = 0; l < width; l++)
                out[g * width + l] = out[g * stride + l];
    }
    // Clears what the moves and the dropped groups left behind, up to the end of the working area.
    std::fill(out + nGroups * width, out + XkbNumKbdGroups * W, NoSymbol);
    return nGroups;
}

// Keeps the caller's pointer to the map and splits its entries into exact symbols and wildcards.
// With no entries or a failed allocation ok_ stays false and Find walks the table. A null map may
// be indexed but not searched; SrvXkbApplyCompatMapToKey returns before searching in that case.
XkbInterpIndex::XkbInterpIndex(const XkbCompatMap* compat) : compat_(compat) {
    const int n = compat && compat->symInterpret ? compat->numSI : 0;
    wildFound_ = Found{{-1, -1}, {nullptr, nullptr}, 0};
    if (n == 0) return;
    // The split between the two kinds is not known yet, so each array has room for every entry.
    exact_ = XPtrArray<CARD16>(static_cast<unsigned long>(n));
    wild_ = XPtrArray<CARD16>(static_cast<unsigned long>(n));
    exactFound_ = XPtrArray<Found>(static_cast<unsigned long>(n));
    if (!exact_ || !wild_ || !exactFound_) return;
    const XkbSymInterpret* table = compat->symInterpret;
    for (int i = 0; i < n; i++) {
        if (table[i].sym == NoSymbol)
            wild_.get()[numWild_++] = static_cast<CARD16>(i);
        else
            exact_.get()[numExact_++] = static_cast<CARD16>(i);
    }
    // Ties go by table position because std::sort does not keep equal elements in order. Without
    // this, a later interpretation of a symbol could win over an earlier one.
    std::sort(exact_.get(), exact_.get() + numExact_, [table](CARD16 a, CARD16 b) {
        return table[a].sym != table[b].sym ? table[a].sym < table[b].sym : a < b;
    });
    for (int i = 0; i < numExact_; i++)
        exactFound_.get()[i] = Found{{-1, -1}, {nullptr, nullptr}, 0};
    ok_ = true;
}

// Looks up the run of entries for the symbol, then the wildcards. The position of the run's first
// entry also picks its memo: with sorted symbols 5, 7, 7, 9, symbol 7 spans places 1 and 2 and
// uses memo 1.
const XkbSymInterpret* XkbInterpIndex::Find(KeySym sym, unsigned mods, int level) {
    if (!ok_) return FindInterp(compat_, sym, mods, level);
    const XkbSymInterpret* table = compat_->symInterpret;
    const CARD16* exact = exact_.get();
    const CARD16* first = std::lower_bound(
        exact, exact + numExact_, sym, [table](CARD16 e, KeySym s) { return table[e].sym < s; });
    const CARD16* end = std::upper_bound(first, exact + numExact_, sym,
                                         [table](KeySym s, CARD16 e) { return s < table[e].sym; });
    // Finding the symbol is not enough: if none of its entries accepts the modifiers and level,
    // the wildcards still get their turn.
    if (first < end) {
        if (const XkbSymInterpret* si = FirstMatch(table, first, static_cast<int>(end - first),
                                                   exactFound_.get()[first - exact], mods, level))
            return si;
    }
    return FirstMatch(table, wild_.get(), numWild_, wildFound_, mods, level);
}

// Builds an index for this one key. A loop over keys should build one index and use the other
// overload, as SrvXkbUpdateMapFromCore does.
Bool SrvXkbApplyCompatMapToKey(XkbKeyboard* xkb, KeyCode key, XkbChanges* changes) {
    XkbInterpIndex index(xkb ? xkb->compatMap : nullptr);
    return SrvXkbApplyCompatMapToKey(xkb, key, changes, &index);
}

// Looks up an interpretation for each symbol, then derives the key's actions, virtual modifiers,
// locking behaviour and autorepeat, leaving explicit components alone. The symbols and types must
// already be in place, since they are read here. FALSE means missing data or a failed allocation;
// TRUE can also mean that the key was explicit and left unchanged.
Bool SrvXkbApplyCompatMapToKey(XkbKeyboard* xkb, KeyCode key, XkbChanges* changes,
                               XkbInterpIndex* index) {
    if (!xkb || !xkb->clientMap || !xkb->clientMap->keySymMap || !xkb->compatMap ||
        !xkb->compatMap->symInterpret || xkb->compatMap->numSI == 0 || !XkbKeycodeInRange(xkb, key))
        return FALSE;
    XkbServerMap* smap = xkb->serverMap;
    if (!smap || !smap->keyActions || !smap->actions) {
        if (SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0) != Success) return FALSE;
        smap = xkb->serverMap;
    }
    const CARD8 expl = smap->explicitComponents ? smap->explicitComponents[key] : 0;
    if (expl & XkbExplicitInterpretMask) return TRUE;

    const unsigned m = xkb->clientMap->modMap ? xkb->clientMap->modMap[key] : 0;
    const int n = XkbKeyNumSyms(xkb, key);
    const int width = xkb->clientMap->keySymMap[key].width;
    // Up to 8 symbols, such as four groups of two levels, need no allocation.
    const XkbSymInterpret* fixed[8] = {};
    XPtr<const XkbSymInterpret*> table;
    const XkbSymInterpret** interps = fixed;
    if (n > 8) {
        table.reset(XcallocArray<const XkbSymInterpret*>(static_cast<unsigned long>(n)));
        if (!table) return FALSE; // the key stays as it was
        interps = table.get();
    }
    const KeySym* syms = XkbKeySymsPtr(xkb, key);
    int found = 0;
    // All lookups finish before anything of the key is written, because found decides whether it
    // gets actions at all. The level restarts in each group: with width 2, symbol 3 is level 1 of
    // the second group.
    for (int i = 0; i < n; i++) {
        interps[i] = nullptr;
        if (syms[i] == NoSymbol) continue;
        interps[i] = index->Find(syms[i], m, width ? i % width : 0);
        if (interps[i]) found++;
    }

    CARD16 changed = 0;
    // Gives the change notes below a place to go when the caller passes no record.
    XkbMapChanges scratch{};
    XkbMapChanges* mc = changes ? &changes->map : &scratch;
    if (found > 0) {
        XkbAction* acts = SrvXkbResizeKeyActions(xkb, key, n);
        if (!acts) return FALSE;
        changed |= XkbKeyActionsMask;
        unsigned vmods = 0;
        // Actions run parallel to the symbols, and a symbol without an interpretation gets an
        // empty one. A LevelOneOnly interpretation adds its virtual modifier and receives the
        // key's real modifiers only at the very first symbol; elsewhere it works with 0. A
        // virtualMod outside the valid range adds nothing.
        for (int i = 0; i < n; i++) {
            XkbAction& act = acts[i];
            act = XkbAction{};
            const XkbSymInterpret* si = interps[i];
            if (!si) continue;
            act = si->action;
            unsigned effMods = 0;
            if (i == 0 || !(si->match & XkbSI_LevelOneOnly)) {
                if (si->virtualMod < XkbNumVirtualMods) vmods |= 1u << si->virtualMod;
                effMods = m;
            }
            XkbSetActionKeyMods(xkb, &act, effMods);
        }
        if (!(expl & XkbExplicitVModMapMask) && smap->vmodMap && smap->vmodMap[key] != vmods) {
            smap->vmodMap[key] = static_cast<CARD16>(vmods);
            changed |= XkbVirtualModMapMask;
        }
        // The interpretation of the first symbol alone speaks for the whole key in locking and
        // autorepeat; those of other symbols have no say.
        if (interps[0]) {
            if ((interps[0]->flags & XkbSI_LockingKey) && !(expl & XkbExplicitBehaviorMask) &&
                smap->behaviors) {
                smap->behaviors[key].type = XkbKB_Lock;
                changed |= XkbKeyBehaviorsMask;
            }
            if (!(expl & XkbExplicitAutoRepeatMask))
                SetPerKeyRepeat(xkb, key, interps[0]->flags & XkbSI_AutoRepeat, changes);
        }
    } else if (XkbKeyHasActions(xkb, key)) {
        // Index 0 in keyActions means that the key has no actions.
        smap->keyActions[key] = 0;
        changed |= XkbKeyActionsMask;
    }
    // Without an interpretation for the first symbol the key goes back to defaults: it repeats,
    // and a Lock behaviour is removed. Other behaviours are kept, and explicit settings are
    // respected.
    if (found == 0 || !interps[0]) {
        if (!(expl & XkbExplicitAutoRepeatMask)) SetPerKeyRepeat(xkb, key, true, changes);
        if (!(expl & XkbExplicitBehaviorMask) && smap->behaviors &&
            smap->behaviors[key].type == XkbKB_Lock) {
            smap->behaviors[key].type = XkbKB_Default;
            changed |= XkbKeyBehaviorsMask;
        }
    }
    if (changed & XkbKeyActionsMask)
        _XkbAddKeyChange(&mc->changed, XkbKeyActionsMask, &mc->firstKeyAction, &mc->numKeyActions,
                         key);
    if (changed & XkbKeyBehaviorsMask)
        _XkbAddKeyChange(&mc->changed, XkbKeyBehaviorsMask, &mc->firstKeyBehavior,
                         &mc->numKeyBehaviors, key);
    if (changed & XkbVirtualModMapMask)
        _XkbAddKeyChange(&mc->changed, XkbVirtualModMapMask, &mc->firstVModMapKey,
                         &mc->numVModMapKeys, key);
    return TRUE;
}

// Rewrites the keys' types and symbols from core rows of mapWidth symbols, applies the
// compatibility map, then rebinds virtual modifiers if needed. The rows must cover num keys from
// firstKey. A key whose types cannot be changed is skipped, and the result is TRUE all the same.
Bool SrvXkbUpdateMapFromCore(XkbKeyboard* xkb, KeyCode firstKey, int num, int mapWidth,
                             const KeySym* coreKeysyms, XkbChanges* changes) {
    if (!xkb || !xkb->clientMap || num <= 0) return TRUE;
    int last = std::min<int>(firstKey + num - 1, xkb->maxKeyCode);
    if (changes) {
        XkbMapChanges& mc = changes->map;
        // Adding both ends makes the reported range cover everything between them.
        _XkbAddKeyChange(&mc.changed, XkbKeySymsMask, &mc.firstKeySym, &mc.numKeySyms, firstKey);
        _XkbAddKeyChange(&mc.changed, XkbKeySymsMask, &mc.firstKeySym, &mc.numKeySyms, last);
    }
    KeySym tsyms[XkbMaxSymsPerKey];
    XkbInterpIndex index(xkb->compatMap);
    for (int key = std::max<int>(firstKey, xkb->minKeyCode); key <= last; key++) {
        // Rows count from firstKey even when the loop starts later. With firstKey 6, minKeyCode 8
        // and mapWidth 4, key 8 reads from place 8.
        const KeySym* row = coreKeysyms + static_cast<long>(key - firstKey) * mapWidth;
        int types[XkbNumKbdGroups];
        for (int g = 0; g < XkbNumKbdGroups; g++)
            types[g] = xkb->clientMap->keySymMap[key].ktIndex[g];
        unsigned expl = xkb->serverMap && xkb->serverMap->explicitComponents
                            ? xkb->serverMap->explicitComponents[key] & XkbExplicitKeyTypesMask
                            : 0;
        int nG = SrvXkbKeyTypesForCoreSymbols(xkb, mapWidth, row, expl, types, tsyms);
        // The types go first because they set the size of the symbol store and the width that the
        // copy below uses. That width is the widest type, the same stride tsyms has, so one flat
        // copy fits. The compatibility map comes last, as it reads the new symbols.
        if (SrvXkbChangeTypesOfKey(xkb, key, nG, XkbAllGroupsMask, types,
                                   changes ? &changes->map : nullptr) != Success)
            continue;
        std::memcpy(XkbKeySymsPtr(xkb, key), tsyms, sizeof(KeySym) * XkbKeyNumSyms(xkb, key));
        SrvXkbApplyCompatMapToKey(xkb, static_cast<KeyCode>(key), changes, &index);
    }
    XkbServerMap* smap = xkb->serverMap;
    // Bindings are rebuilt from all keys, not just the updated ones, since several keys can share
    // a virtual modifier. If one key brings 0x08 and another 0x40, the result is 0x48. A virtual
    // modifier that no key names keeps its old binding.
    if (changes && smap && smap->vmodMap &&
        (changes->map.changed & (XkbVirtualModMapMask | XkbModifierMapMask))) {
        CARD8 newVMods[XkbNumVirtualMods] = {};
        unsigned present = 0;
        for (int key = xkb->minKeyCode; key <= xkb->maxKeyCode; key++) {
            unsigned vm = smap->vmodMap[key];
            CARD8 mods = xkb->clientMap->modMap ? xkb->clientMap->modMap[key] : 0;
            for (int i = 0; i < XkbNumVirtualMods; i++)
                if (vm & (1u << i)) {
                    present |= 1u << i;
                    newVMods[i] |= mods;
                }
        }
        for (int i = 0; i < XkbNumVirtualMods; i++) {
            if (!(present & (1u << i)) || smap->vmods[i] == newVMods[i]) continue;
            smap->vmods[i] = newVMods[i];
            changes->map.changed |= XkbVirtualModsMask;
            changes->map.vmods |= static_cast<CARD16>(1u << i);
        }
        if (changes->map.changed & XkbVirtualModsMask)
            SrvXkbApplyVirtualModChanges(xkb, changes->map.vmods, changes);
    }
    return TRUE;
}

// Gives the key nGroups groups and keeps the symbols and actions that still fit. Groups in the
// mask take newTypesIn; others keep their type, a newly added one copies the first group's, and a
// key that had no groups gets two-level. Returns Success, BadMatch or BadAlloc, so callers compare
// with Success rather than test for truth.
int SrvXkbChangeTypesOfKey(XkbKeyboard* xkb, int key, int nGroups, unsigned groups,
                           const int* newTypesIn, XkbMapChanges* changes) {
    if (!xkb || !XkbKeycodeInRange(xkb, key) || !xkb->clientMap || !xkb->clientMap->types ||
        !xkb->clientMap->keySymMap || !(groups & XkbAllGroupsMask) || nGroups < 0 ||
        nGroups > XkbNumKbdGroups)
        return BadMatch;
    XkbClientMap* map = xkb->clientMap;
    XkbSymMap& km = map->keySymMap[key];
    auto noteKey = [&] {
        if (changes)
            _XkbAddKeyChange(&changes->changed, XkbKeySymsMask, &changes->firstKeySym,
                             &changes->numKeySyms, key);
    };
    // Actions are laid out over the symbols: a key without symbols keeps
    // none, so that a later width never reads another key's.
    auto dropActions = [&] {
        if (xkb->serverMap && xkb->serverMap->keyActions) xkb->serverMap->keyActions[key] = 0;
    };
    if (nGroups == 0) {
        std::fill(km.ktIndex, km.ktIndex + XkbNumKbdGroups, 0);
        SrvXkbResizeKeySyms(xkb, key, 0);
        dropActions();
        // The high four bits of groupInfo are not part of the group count and are preserved.
        km.groupInfo = static_cast<CARD8>(km.groupInfo & 0xf0);
        km.width = 0;
        noteKey();
        return Success;
    }
    const int oldGroups = XkbNumGroups(km.groupInfo);
    int types[XkbNumKbdGroups] = {};
    int width = 0;
    for (int g = 0; g < nGroups; g++) {
        if (groups & (1u << g))
            types[g] = newTypesIn[g];
        else if (g < oldGroups)
            types[g] = km.ktIndex[g];
        else if (oldGroups > 0)
            types[g] = km.ktIndex[0];
        else
            types[g] = XkbTwoLevelIndex;
        // Every type is checked before the key is touched, so BadMatch leaves it as it was.
        if (types[g] < 0 || types[g] >= map->numTypes) return BadMatch;
        width = std::max<int>(width, map->types[types[g]].numLevels);
    }
    // The keyboard's group count is only raised here; other keys may still use the higher groups
    // when this one shrinks.
    if (xkb->controls && xkb->controls->numGroups < nGroups)
        xkb->controls->numGroups = static_cast<CARD8>(nGroups);
    const int oldWidth = km.width;
    // With the same width and group count the symbols and actions already sit in the right places,
    // and only the type indexes change.
    if (width != oldWidth || nGroups != oldGroups) {
        const long needed = static_cast<long>(width) * nGroups;
        if (oldGroups == 0 || oldWidth == 0) {
            dropActions();
            if (!SrvXkbResizeKeySyms(xkb, key, static_cast<int>(needed))) return BadAlloc;
        } else {
            const int oldTotal = oldWidth * oldGroups;
            XPtr<KeySym> oldSyms(XallocArray<KeySym>(static_cast<unsigned long>(oldTotal)));
            if (!oldSyms) return BadAlloc;
            // The old symbols are saved because the resize and the fill below replace the layout
            // they were stored in.
            std::memcpy(oldSyms.get(), XkbKeySymsPtr(xkb, key), sizeof(KeySym) * oldTotal);
            KeySym* syms = SrvXkbResizeKeySyms(xkb, key, static_cast<int>(needed));
            if (!syms) return BadAlloc;
            std::fill(syms, syms + needed, NoSymbol);
            // A level survives only if both the old and the new type of its group have it. This
            // reads the old ktIndex, so the key's type indexes must not be updated before the
            // copies are done.
            auto keep = [&](int g) {
                return std::min<int>(map->types[km.ktIndex[g]].numLevels,
                                     map->types[types[g]].numLevels);
            };
            // Positions move with the width: going from 2 to 4 levels, the second group's first
            // symbol moves from place 2 to place 4. Levels not copied stay NoSymbol.
            for (int g = 0; g < std::min(oldGroups, nGroups); g++)
                for (int l = 0; l < std::min(keep(g), oldWidth); l++)
                    syms[g * width + l] = oldSyms[g * oldWidth + l];
            XkbServerMap* smap = xkb->serverMap;
            if (smap && smap->keyActions && smap->keyActions[key]) {
                // From here the new symbols stay; a failure leaves the key
                // without actions rather than with too few.
                auto failActions = [&] {
                    // The symbols already have the new shape, so groups, width and types must be
                    // recorded even on failure, or the key would be read with the wrong layout.
                    dropActions();
                    km.groupInfo = static_cast<CARD8>((km.groupInfo & 0xf0) | nGroups);
                    km.width = static_cast<CARD8>(width);
                    for (int g = 0; g < nGroups; g++)
                        km.ktIndex[g] = static_cast<CARD8>(types[g]);
                    return BadAlloc;
                };
                XPtr<XkbAction> oldActs(
                    XcallocArray<XkbAction>(static_cast<unsigned long>(oldTotal)));
                if (!oldActs) return failActions();
                // Only what the store really holds for the key.
                const long held = std::clamp<long>(
                    static_cast<long>(smap->numActions) - smap->keyActions[key], 0, oldTotal);
                // With 10 actions in the store, the key's starting at 8 and oldTotal 4, only 2 are
                // copied; the rest of the zeroed buffer stands for empty actions.
                std::memcpy(oldActs.get(), XkbKeyActionsPtr(xkb, key), sizeof(XkbAction) * held);
                XkbAction* acts = SrvXkbResizeKeyActions(xkb, key, static_cast<int>(needed));
                if (!acts) return failActions();
                std::fill(acts, acts + needed, XkbAction{});
                for (int g = 0; g < std::min(oldGroups, nGroups); g++)
                    for (int l = 0; l < std::min(keep(g), oldWidth); l++)
                        acts[g * width + l] = oldActs[g * oldWidth + l];
            }
        }
        km.groupInfo = static_cast<CARD8>((km.groupInfo & 0xf0) | nGroups);
        km.width = static_cast<CARD8>(width);
    }
    for (int g = 0; g < XkbNumKbdGroups; g++)
        km.ktIndex[g] = static_cast<CARD8>(g < nGroups ? types[g] : km.ktIndex[g]);
    km.width = static_cast<CARD8>(width);
    noteKey();
    return Success;
}

// Joins the real modifiers bound to each virtual one: with vmods[0] = 0x08 and vmods[3] = 0x40,
// mask 0x09 gives 0x48. On FALSE maskRtrn is not written, so callers here start it at 0.
Bool SrvXkbVirtualModsToReal(const XkbKeyboard* xkb, unsigned virtualMask, unsigned* maskRtrn) {
    if (!xkb || !xkb->serverMap) return FALSE;
    unsigned mask = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (virtualMask & (1u << i)) mask |= xkb->serverMap->vmods[i];
    *maskRtrn = mask;
    return TRUE;
}

// TRUE means that the action names one of the changed virtual modifiers, not that its mask came
// out different. The mask is rebuilt from all its virtual modifiers, since using only the changed
// ones would lose the others.
Bool SrvXkbUpdateActionVirtualMods(const XkbKeyboard* xkb, XkbAction* act, unsigned changed) {
    if (!IsModAction(act->any.type)) return FALSE;
    unsigned vmods = XkbModActionVMods(*act);
    if (!(vmods & changed)) return FALSE;
    unsigned mask = 0;
    SrvXkbVirtualModsToReal(xkb, vmods, &mask);
    act->mods.mask = static_cast<CARD8>(act->mods.realMods | mask);
    return TRUE;
}

void SrvXkbUpdateKeyTypeVirtualMods(XkbKeyboard* xkb, XkbKeyType* type, unsigned,
                                    XkbChanges* changes) {
    if (!xkb || !type) return;
    unsigned mask = 0;
    SrvXkbVirtualModsToReal(xkb, type->mods.vmods, &mask);
    type->mods.mask = static_cast<CARD8>(type->mods.realMods | mask);
    if (type->map && type->mapCount > 0 && type->mods.vmods != 0) {
        for (int i = 0; i < type->mapCount; i++) {
            XkbKeyTypeEntry& entry = type->map[i];
            if (entry.mods.vmods != 0) {
                unsigned m = 0;
                SrvXkbVirtualModsToReal(xkb, entry.mods.vmods, &m);
                entry.mods.mask = static_cast<CARD8>(entry.mods.realMods | m);
                // An entry whose virtual modifiers are bound to nothing is switched off. Otherwise
                // Shift plus an unbound modifier would shrink to a mask of Shift alone and match
                // plain Shift.
                entry.active = m != 0;
            } else {
                entry.active = TRUE;
            }
        }
    }
    // Only a type inside the keyboard's own array has an index to report; any other is updated
    // without a note.
    if (changes && xkb->clientMap && type >= xkb->clientMap->types &&
        type < xkb->clientMap->types + xkb->clientMap->numTypes) {
        int index = static_cast<int>(type - xkb->clientMap->types);
        XkbMapChanges& mc = changes->map;
        _XkbAddKeyChange(&mc.changed, XkbKeyTypesMask, &mc.firstType, &mc.numTypes, index);
    }
}

// Carries new bindings into each mask built from them: key types, controls, indicators,
// compatibility groups and key actions. The vmods array must already hold the new bindings. TRUE
// needs a change record and a mask that really changed in controls, indicators or compatibility
// groups; changes to types and actions alone give FALSE.
Bool SrvXkbApplyVirtualModChanges(XkbKeyboard* xkb, unsigned changed, XkbChanges* changes) {
    if (!xkb || !xkb->clientMap || changed == 0) return FALSE;
    XkbClientMap* map = xkb->clientMap;
    bool checkState = false;
    for (int i = 0; map->types && i < map->numTypes; i++)
        if (map->types[i].mods.vmods & changed)
            SrvXkbUpdateKeyTypeVirtualMods(xkb, &map->types[i], changed, changes);
    auto recompute = [&](XkbMods& mods) {
        unsigned m = 0;
        SrvXkbVirtualModsToReal(xkb, mods.vmods, &m);
        CARD8 now = static_cast<CARD8>(mods.realMods | m);
        bool differs = now != mods.mask;
        mods.mask = now;
        return differs;
    };
    if (XkbControls* ctrls = xkb->controls) {
        if ((ctrls->internalMods.vmods & changed) && recompute(ctrls->internalMods)) {
            if (changes) changes->ctrls.changedControls |= XkbInternalModsMask;
            checkState = true;
        }
        if ((ctrls->ignoreLockMods.vmods & changed) && recompute(ctrls->ignoreLockMods)) {
            if (changes) changes->ctrls.changedControls |= XkbIgnoreLockModsMask;
            checkState = true;
        }
    }
    if (xkb->indicators) {
        for (int i = 0; i < XkbNumIndicators; i++) {
            XkbIndicatorMap& led = xkb->indicators->maps[i];
            if ((led.mods.vmods & changed) && recompute(led.mods)) {
                if (changes) changes->indicators.mapChanges |= 1u << i;
                checkState = true;
            }
        }
    }
    if (xkb->compatMap) {
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            // The groups are recomputed without asking whether they name a changed modifier; one
            // is reported only if its mask comes out different.
            if (recompute(xkb->compatMap->groups[g])) {
                if (changes) changes->compat.changedGroups |= static_cast<CARD8>(1u << g);
                checkState = true;
            }
        }
    }
    XkbServerMap* smap = xkb->serverMap;
    if (smap && smap->keyActions && smap->actions && map->keySymMap) {
        // Changes are reported as one range, so keys between the first and last updated are
        // included: updates to keys 37 and 64 report 37 to 64.
        int first = -1, last = -1;
        for (int key = xkb->minKeyCode; key <= xkb->maxKeyCode; key++) {
            if (!XkbKeyHasActions(xkb, key)) continue;
            XkbAction* acts = XkbKeyActionsPtr(xkb, key);
            bool any = false;
            for (int i = 0; i < XkbKeyNumSyms(xkb, key); i++)
                if (SrvXkbUpdateActionVirtualMods(xkb, &acts[i], changed)) any = true;
            if (any) {
                if (first < 0) first = key;
                last = key;
            }
        }
        if (changes && first >= 0) {
            XkbMapChanges& mc = changes->map;
            _XkbAddKeyChange(&mc.changed, XkbKeyActionsMask, &mc.firstKeyAction, &mc.numKeyActions,
                             first);
            _XkbAddKeyChange(&mc.changed, XkbKeyActionsMask, &mc.firstKeyAction, &mc.numKeyActions,
                             last);
        }
    }
    return checkState && changes != nullptr;
}

Bool SrvXkbApplyBoundVirtualMods(XkbKeyboard* xkb, XkbChanges* changes) {
    if (!xkb || !xkb->serverMap) return FALSE;
    // A virtual modifier counts as bound when it maps to at least one real modifier. If none is
    // bound, the call below gets 0, changes nothing and returns FALSE.
    unsigned bound = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (xkb->serverMap->vmods[i]) bound |= 1u << i;
    return SrvXkbApplyVirtualModChanges(xkb, bound, changes);
}
