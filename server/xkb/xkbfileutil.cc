// Utilities of the keymap code: file types, safe map names, name patterns,
// key lookup by name, component-mask conversions, group and level lookup
// and letter case.
#include <cstring>
#include <vector>

#include "xkb/xkbfile.h"
#include "xkb/xkbgeom.h"

namespace {

// Answers questions about component names and about a loaded keyboard, which is only read. Nothing
// is kept between calls: results leave through the return value or the caller's pointers. One bit
// table, read through XkbComponentCharLegal, decides legality for both the name check and the
// in-place repair, so the two cannot disagree. The two mask conversions translate between Xkm bits
// and two differently laid out request masks, and neither is an exact inverse of itself when run
// back.
constexpr unsigned char componentSpecLegal[32] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xa7, 0xff, 0x83, 0xfe, 0xff, 0xff, 0x87, 0xfe, 0xff, 0xff, 0x07,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f, 0xff};

// Characters a wildcard may not consume. A pattern must spell them out, so a star stays within one
// part of a name.
bool PatternSpecial(char c) {
    return c == '(' || c == ')' || c == '/';
}

} // namespace

bool XkbComponentCharLegal(unsigned char c) {
    // The upper five bits of c pick the byte and the lower three the bit, lowest first: 0x41 reads
    // bit 1 of byte 8. The 32 bytes cover all 256 values, which is why callers cast to unsigned
    // char; a negative index would otherwise be possible.
    return componentSpecLegal[c >> 3] & (1u << (c & 7));
}

bool XkbComponentNameLegal(const char* name) {
    // An empty name passes, and a null one must be kept out by the caller.
    for (const char* p = name; *p; p++)
        if (!XkbComponentCharLegal(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Replaces one byte by one byte, so the length stays the same, but the string must be writable.
void XkbEnsureSafeMapName(char* name) {
    if (!name) return;
    for (char* p = name; *p; p++)
        if (!XkbComponentCharLegal(static_cast<unsigned char>(*p))) *p = '_';
}

// The answers of the longest-first recursion, found by dynamic programming
// over pattern and name suffixes so that no pattern costs more than
// pattern length times name length steps.
Bool XkbNameMatchesPattern(const char* name, const char* pattern) {
    size_t n = std::strlen(name), p = std::strlen(pattern);
    // next[j]: pattern suffix i + 1 matches name suffix j.
    std::vector<char> next(n + 1, 0), cur(n + 1, 0);
    // An empty pattern suffix matches only the empty name suffix, at index n.
    next[n] = 1;
    // Runs from the last pattern character to the first, since each row is built from the row of
    // the suffix after it.
    for (size_t i = p; i-- > 0;) {
        char pc = pattern[i];
        // Must run downwards: the star case reads cur[j + 1], which has to belong to this row
        // already.
        for (size_t j = n + 1; j-- > 0;) {
            bool ok;
            // A star either takes nothing, next[j], or consumes name[j] and stays in force, cur[j
            // + 1]. For the name "a(b)", the pattern "*" fails at the parentheses, while "a(*)"
            // matches.
            if (pc == '*')
                ok = next[j] || (j < n && !PatternSpecial(name[j]) && cur[j + 1]);
            else if (pc == '?')
                ok = j < n && !PatternSpecial(name[j]) && next[j + 1];
            else
                ok = j < n && name[j] == pc && next[j + 1];
            cur[j] = ok;
        }
        // The finished row becomes next. The old values left in cur do no harm, because every
        // entry is rewritten before it is read.
        next.swap(cur);
    }
    return next[0] ? TRUE : FALSE;
}

Bool XkbDetermineFileType(XkbFileInfo* finfo, int format, int* missingRtrn) {
    if (!finfo || !finfo->xkb) return FALSE;
    const XkbKeyboard* xkb = finfo->xkb;
    unsigned present = 0;
    if (xkb->clientMap && xkb->clientMap->types) present |= XkmTypesMask;
    if (xkb->compatMap) present |= XkmCompatMapMask;
    // A symbol count of 0 or 1 does not count as having symbols.
    if (xkb->clientMap && xkb->clientMap->numSyms > 1) present |= XkmSymbolsMask;
    if (xkb->indicators) present |= XkmIndicatorsMask;
    if (xkb->names && xkb->names->keys) present |= XkmKeyNamesMask;
    if (xkb->geometry) present |= XkmGeometryMask;
    unsigned missing = 0;
    unsigned type;
    // A single component is matched by equality first, so a compat map alone gets its own index
    // and not XkmSemanticsFile. Indicators alone match no case and end in FALSE.
    if (present == XkmTypesMask) {
        type = XkmTypesIndex;
    } else if (present == XkmCompatMapMask) {
        type = XkmCompatMapIndex;
    } else if (present == XkmSymbolsMask) {
        // Symbols alone are refused when format is 0.
        if (format == 0) return FALSE;
        type = XkmSymbolsIndex;
    } else if (present == XkmKeyNamesMask) {
        type = XkmKeyNamesIndex;
    } else if (present == XkmGeometryMask) {
        type = XkmGeometryIndex;
    } else {
        constexpr unsigned semantics =
            XkmTypesMask | XkmCompatMapMask | XkmIndicatorsMask | XkmVirtualModsMask;
        constexpr unsigned layout =
            XkmTypesMask | XkmSymbolsMask | XkmKeyNamesMask | XkmGeometryMask | XkmVirtualModsMask;
        constexpr unsigned layoutNeeds = XkmTypesMask | XkmSymbolsMask | XkmKeyNamesMask;
        constexpr unsigned keymapNeeds =
            XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask;
        // A combination qualifies when it has nothing outside the allowed set and everything
        // required. Types plus compat map, 0x03, gives XkmSemanticsFile with missing = ~0x03 &
        // 0x49 = 0x48: indicators and virtual modifiers.
        if ((present & ~semantics) == 0 && (present & XkmCompatMapMask)) {
            type = XkmSemanticsFile;
            missing = ~present & 0x49;
        } else if ((present & ~layout) == 0 && (present & layoutNeeds) == layoutNeeds) {
            type = XkmLayoutFile;
            missing = ~present & 0x60;
        } else if (present < 0x80 && (present & keymapNeeds) == keymapNeeds) {
            // Reached when compat map and symbols occur together, as neither set above allows
            // both. 0x17 is the least that passes, and then missing is 0x68.
            type = XkmKeymapFile;
            missing = ~present & 0x68;
        } else {
            return FALSE;
        }
    }
    // Written only after every refusal, so on FALSE the record and *missingRtrn keep their former
    // values.
    finfo->type = type;
    finfo->defined = present;
    if (missingRtrn) *missingRtrn = static_cast<int>(missing);
    return TRUE;
}

int XkbFindKeycodeByName(const XkbKeyboard* xkb, const char* name, Bool useAliases) {
    if (!xkb || !xkb->names || !xkb->names->keys) return 0;
    // The name array is indexed by keycode, and the lowest matching keycode wins. The comparison
    // covers XkbKeyNameLength bytes without stopping at a terminator, so name must supply that
    // many, padded as the stored names are.
    for (int i = xkb->minKeyCode; i <= xkb->maxKeyCode; i++)
        if (std::memcmp(xkb->names->keys[i].name, name, XkbKeyNameLength) == 0) return i;
    if (!useAliases) return 0;
    // Geometry aliases come before those in names. The first alias that matches settles the
    // result, even if its real name is not found and 0 comes back. Passing FALSE in the nested
    // call limits the search to one step, so aliases that point at each other cannot loop.
    if (xkb->geometry && xkb->geometry->keyAliases) {
        const XkbGeometry* g = xkb->geometry;
        for (int i = 0; i < g->numKeyAliases; i++)
            if (std::memcmp(g->keyAliases[i].aliasName, name, XkbKeyNameLength) == 0)
                return XkbFindKeycodeByName(xkb, g->keyAliases[i].realName, FALSE);
    }
    if (xkb->names->keyAliases) {
        const XkbNames* n = xkb->names;
        for (int i = 0; i < n->numKeyAliases; i++)
            if (std::memcmp(n->keyAliases[i].aliasName, name, XkbKeyNameLength) == 0)
                return XkbFindKeycodeByName(xkb, n->keyAliases[i].realName, FALSE);
    }
    return 0;
}

// Bits 0x04 and 0x08 both become symbols, and symbols become both again, while any nonzero Xkm
// mask also adds 0x80. So 0x04 converted there and back yields 0x8c.
unsigned XkbConvertGetByNameComponents(Bool toXkm, unsigned orig) {
    unsigned rtrn = 0;
    if (toXkm) {
        if (orig & 0x01) rtrn |= XkmTypesMask;
        if (orig & 0x02) rtrn |= XkmCompatMapMask;
        if (orig & 0x0c) rtrn |= XkmSymbolsMask;
        if (orig & 0x10) rtrn |= XkmIndicatorsMask;
        if (orig & 0x20) rtrn |= XkmKeyNamesMask;
        if (orig & 0x40) rtrn |= XkmGeometryMask;
    } else {
        if (orig & XkmTypesMask) rtrn |= 0x01;
        if (orig & XkmCompatMapMask) rtrn |= 0x02;
        if (orig & XkmSymbolsMask) rtrn |= 0x0c;
        if (orig & XkmIndicatorsMask) rtrn |= 0x10;
        if (orig & XkmKeyNamesMask) rtrn |= 0x20;
        if (orig & XkmGeometryMask) rtrn |= 0x40;
        if (orig) rtrn |= 0x80;
    }
    return rtrn;
}

// This request mask differs from the one above: either of its two lowest bits stands for types and
// symbols together. Going back, any nonzero mask sets 0x10, so XkmTypesMask gives 0x11, and
// converting that again gives 0x15.
unsigned XkbConvertXkbComponents(Bool toXkm, unsigned orig) {
    unsigned rtrn = 0;
    if (toXkm) {
        if (orig & 0x03) rtrn |= XkmTypesMask | XkmSymbolsMask;
        if (orig & 0x04) rtrn |= XkmCompatMapMask;
        if (orig & 0x08) rtrn |= XkmIndicatorsMask;
        if (orig & 0x10) rtrn |= XkmKeyNamesMask;
        if (orig & 0x20) rtrn |= XkmGeometryMask;
    } else {
        if (orig) rtrn |= 0x10;
        if (orig & XkmTypesMask) rtrn |= 0x01;
        if (orig & XkmCompatMapMask) rtrn |= 0x0c;
        if (orig & XkmSymbolsMask) rtrn |= 0x03;
        if (orig & XkmIndicatorsMask) rtrn |= 0x08;
        if (orig & XkmKeyNamesMask) rtrn |= 0x18;
        if (orig & XkmGeometryMask) rtrn |= 0x20;
    }
    return rtrn;
}

Bool XkbLookupGroupAndLevel(XkbKeyboard* xkb, int key, int* modsInOut, int* grpInOut,
                            int* lvlRtrn) {
    // These refusals leave all outputs untouched, unlike the case of a key without groups below,
    // which zeroes group and level.
    if (!xkb || !XkbKeycodeInRange(xkb, key) || !grpInOut || !xkb->clientMap ||
        !xkb->clientMap->keySymMap)
        return FALSE;
    const XkbSymMap& m = xkb->clientMap->keySymMap[key];
    int nGroups = XkbNumGroups(m.groupInfo);
    if (nGroups == 0) {
        *grpInOut = 0;
        if (lvlRtrn) *lvlRtrn = 0;
        return FALSE;
    }
    int group = *grpInOut;
    if (nGroups == 1) {
        group = 0;
    } else if (group < 0 || group >= nGroups) {
        // An out-of-range group follows the key's own policy, with clamping tested first. For
        // redirection, bits 4 and 5 hold the target: groupInfo 0x92 with two groups gives 1, while
        // 0xa2 gives 2, which is out of range and becomes 0.
        if (m.groupInfo & 0x40) {
            group = nGroups - 1;
        } else if (m.groupInfo & 0x80) {
            group = (m.groupInfo >> 4) & 0x03;
            if (group >= nGroups) group = 0;
        } else {
            // The remainder keeps the sign of the group, so -1 with three groups stays -1 and
            // needs the addition to become 2.
            group %= nGroups;
            if (group < 0) group += nGroups;
        }
    }
    *grpInOut = group;
    // Without modsInOut no level is worked out: *lvlRtrn stays as it was and the result is still
    // TRUE.
    if (modsInOut) {
        const XkbKeyType* type = XkbKeyKeyType(xkb, key, group);
        unsigned mods = static_cast<unsigned>(*modsInOut);
        unsigned preserve = 0;
        int level = 0;
        for (int i = 0; i < type->mapCount; i++) {
            const XkbKeyTypeEntry& e = type->map[i];
            // Only modifiers the type uses are compared, and they must match exactly. The first
            // active match wins; with none, level 0 stands.
            if (e.active && e.mods.mask == (type->mods.mask & mods)) {
                level = e.level;
                // The preserve array, when present, runs parallel to map. Preserved modifiers
                // survive the removal of the type's own: with type mask 0x03 and mods 0x05 the
                // result is 0x04, or 0x05 if 0x01 is preserved.
                if (type->preserve) preserve = type->preserve[i].mask;
                break;
            }
        }
        if (lvlRtrn) *lvlRtrn = level;
        *modsInOut = static_cast<int>((mods & ~type->mods.mask) | preserve);
    }
    return TRUE;
}

unsigned XkbMergeFile(XkbKeyboard*, XkbFileInfo) {
    return 17;
}

// Returns 2 for upper case, 1 for lower case and 0 for no case. Only the Latin-1 range is
// classified, and 0xd7 is excluded because it is the multiplication sign among the capitals.
unsigned _XkbKSCheckCase(KeySym sym) {
    if (sym >= 0x100) return 0;
    if ((sym >= 'A' && sym <= 'Z') || (sym >= 0xc0 && sym <= 0xde && sym != 0xd7)) return 2;
    if ((sym >= 'a' && sym <= 'z') || sym >= 0xe0) return 1;
    return 0;
}

int _XkbStrCaseCmp(const char* a, const char* b) {
    // Folds ASCII letters only, independent of locale.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    // At most 511 characters are compared, so strings that agree that far count as equal.
    for (int i = 0; i < 511; i++) {
        int ca = fold(static_cast<unsigned char>(a[i])),
            cb = fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        // Both strings end here, as the characters are known to be equal; going on would read past
        // the terminators.
        if (ca == 0) return 0;
    }
    return 0;
}
