// Reads compiled keymap files.  Each section is read whole into memory and
// parsed through a cursor that never passes its end, so no offset, size
// or count in the file can make a read leave the section.
#include "xkb/xkmread.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbtext.h"
#include "xkb/xkmbody.h"
#include "xkb/xkmwrite.h"

namespace {

using namespace xkm;

// Section types run from 0 to 6. This bounds the two tables indexed by type, and a type is
// compared with it before it is used as an index.
constexpr unsigned NumSectionTypes = 7;

// The place of a name in the table is its section type, as in sectionReaders, so the two must keep
// the same order. An unknown type still gets a printable name for the error state.
const char* SectionName(unsigned type) {
    static const char* const names[NumSectionTypes] = {
        "Types", "CompatMap", "Symbols", "Indicators", "KeyNames", "Geometry", "VirtualMods"};
    return type < NumSectionTypes ? names[type] : "unknown";
}

// Tells a description whose keycode range is already set from a fresh one, whose zero limits fail
// the first test.
bool HasRange(const XkbKeyboard* xkb) {
    return xkb->minKeyCode >= XkbMinLegalKeyCode && xkb->maxKeyCode >= xkb->minKeyCode;
}

// Two 16-bit masks say which virtual modifiers have a value and which have a name. The values
// follow as one byte per set bit, lowest bit first, then the names in the same order. Modifiers
// whose bits are clear keep what the description had.
int ReadVirtualMods(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmVirtualMods";
    unsigned bound = c.Get16(), named = c.Get16();
    if (c.Short()) return Fail(ErrBadLength, where);
    if (SrvXkbAllocServerMap(xkb, XkbVirtualModsMask, 0) != Success)
        return Fail(ErrBadAlloc, where);
    unsigned count = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (bound & (1u << i)) {
            xkb->serverMap->vmods[i] = static_cast<CARD8>(c.Get8());
            count++;
        }
    // The values are padded to a multiple of 4: five of them are followed by 3 bytes, eight by
    // none. Without the skip the first name would be read from the padding.
    c.Skip((4 - count % 4) % 4);
    if (SrvXkbAllocNames(xkb, 0, 0, 0) != Success) return Fail(ErrBadAlloc, where);
    std::string name;
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (!(named & (1u << i))) continue;
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        xkb->names->vmods[i] = AtomOf(name);
    }
    return c.Short() ? Fail(ErrBadLength, where) : 0;
}

// Reads the names of the keys from min to max and the key aliases. A description that already has
// a range may be extended downwards but not upwards; a fresh one takes the range of the file.
int ReadKeycodes(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmKeycodes";
    std::string name;
    if (!c.GetString(&name)) return Fail(ErrBadLength, where);
    unsigned min = c.Get8(), max = c.Get8(), aliases = c.Get8();
    c.Skip(1);
    if (c.Short()) return Fail(ErrBadLength, where);
    if (min < XkbMinLegalKeyCode || max < min) return Fail(ErrBadValue, where, min);
    // With a range of 8 to 255, a file covering 9 to 200 changes nothing, and one starting at 8
    // fits as well. Against a range ending at 200, a file whose max is 255 fails.
    if (HasRange(xkb)) {
        if (max > xkb->maxKeyCode) return Fail(ErrBadValue, where, max);
        if (min < xkb->minKeyCode) xkb->minKeyCode = static_cast<CARD8>(min);
    } else {
        xkb->minKeyCode = static_cast<CARD8>(min);
        xkb->maxKeyCode = static_cast<CARD8>(max);
    }
    // Four bytes per keycode, both ends included, and eight per alias. The range 8 to 255 has 248
    // keys and so needs 992 bytes before any alias.
    if (c.Remaining() < 4 * (max - min + 1) + 8 * size_t(aliases)) return Fail(ErrBadLength, where);
    if (SrvXkbAllocNames(xkb, XkbKeyNamesMask | XkbKeyAliasesMask, 0, aliases) != Success)
        return Fail(ErrBadAlloc, where);
    XkbNames* names = xkb->names;
    // An empty name leaves the one already set. The other readers treat their component's name the
    // same way.
    if (!name.empty()) names->keycodes = AtomOf(name);
    for (unsigned k = min; k <= max; k++)
        c.GetBytes(names->keys[k].name, XkbKeyNameLength);
    for (unsigned i = 0; i < aliases; i++) {
        c.GetBytes(names->keyAliases[i].realName, XkbKeyNameLength);
        c.GetBytes(names->keyAliases[i].aliasName, XkbKeyNameLength);
    }
    return c.Short() ? Fail(ErrBadLength, where) : 0;
}

// Replaces the key types of the description. The first four must be the required types, in this
// order and with their fixed widths, because FindType picks them by index and not by name.
int ReadKeyTypes(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmKeyTypes";
    static const char* const required[XkbNumRequiredTypes] = {"ONE_LEVEL", "TWO_LEVEL",
                                                              "ALPHABETIC", "KEYPAD"};
    std::string name;
    if (!c.GetString(&name)) return Fail(ErrBadLength, where);
    unsigned count = c.Get16();
    c.Skip(2);
    if (c.Short()) return Fail(ErrBadLength, where);
    if (!name.empty()) {
        if (SrvXkbAllocNames(xkb, 0, 0, 0) != Success) return Fail(ErrBadAlloc, where);
        xkb->names->types = AtomOf(name);
    }
    // A section without types is valid and leaves the existing ones alone; the replacement starts
    // only below this point.
    if (count == 0) return 0;
    if (count < XkbNumRequiredTypes) return Fail(ErrMissingReqTypes, where, count);
    // Each type takes at least its record and its name's length.
    if (c.Remaining() < 12 * size_t(count)) return Fail(ErrBadLength, where);
    // The file's types replace any the description had.
    SrvXkbFreeClientMap(xkb, XkbKeyTypesMask, FALSE);
    if (SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, count) != Success)
        return Fail(ErrBadAlloc, where, count);
    XkbClientMap* map = xkb->clientMap;
    map->numTypes = static_cast<CARD8>(count);
    for (unsigned t = 0; t < count; t++) {
        XkbKeyType& type = map->types[t];
        unsigned real = c.Get8(), levels = c.Get8(), vmods = c.Get16();
        unsigned entries = c.Get8(), levelNames = c.Get8(), preserve = c.Get8();
        c.Skip(1);
        if (c.Short()) return Fail(ErrBadLength, where);
        // The type at XkbOneLevelIndex must have one level and the other required ones exactly
        // two, so a third level on ALPHABETIC fails. Types after the required ones may have any
        // width but zero.
        unsigned wantLevels = t == XkbOneLevelIndex ? 1 : 2;
        if ((t < XkbNumRequiredTypes && levels != wantLevels) || levels == 0)
            return Fail(ErrBadTypeWidth, where, t);
        if (levelNames > levels) return Fail(ErrBadMatch, where, t);
        if (c.Remaining() < 4 * size_t(entries)) return Fail(ErrBadLength, where);
        if (entries && !(type.map = XcallocArray<XkbKeyTypeEntry>(entries)))
            return Fail(ErrBadValue, where, entries);
        type.mapCount = static_cast<CARD8>(entries);
        for (unsigned e = 0; e < entries; e++) {
            XkbKeyTypeEntry& entry = type.map[e];
            unsigned level = c.Get8(), er = c.Get8(), ev = c.Get16();
            // A level beyond the type's would select another key's symbols.
            if (level >= levels) return Fail(ErrBadValue, where, level);
            entry.level = static_cast<CARD8>(level);
            entry.mods = RealMods(er, ev);
            // An entry that uses only real modifiers takes effect at once. One that names virtual
            // modifiers starts inactive.
            entry.active = ev == 0;
        }
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        if (t < XkbNumRequiredTypes && name != required[t]) return Fail(ErrBadTypeName, where, t);
        type.name = AtomOf(name);
        // There is one preserve record for each map entry, in the same order, so a type without
        // entries has none to read even when the flag is set.
        if (preserve && entries) {
            if (!(type.preserve = XcallocArray<XkbMods>(entries))) return Fail(ErrBadMatch, where);
            for (unsigned e = 0; e < entries; e++) {
                // Read into a local first: the order in which a call's arguments are evaluated is
                // not fixed, and two reads inside one call could swap the fields.
                unsigned pr = c.Get8();
                c.Skip(1);
                type.preserve[e] = RealMods(pr, c.Get16());
            }
        }
        if (levelNames) {
            // Sized by levels, not by the names in the file, so each level has a slot. Slots past
            // levelNames stay zero, which is None.
            if (!(type.levelNames = XcallocArray<Atom>(levels))) return Fail(ErrBadAlloc, where);
            for (unsigned l = 0; l < levelNames; l++) {
                if (!c.GetString(&name)) return Fail(ErrBadLength, where);
                type.levelNames[l] = AtomOf(name);
            }
        }
        type.mods = RealMods(real, vmods);
        type.numLevels = static_cast<CARD8>(levels);
        if (c.Short()) return Fail(ErrBadLength, where);
    }
    return 0;
}

// Reads the symbol interpretations, then the modifiers of each group whose bit is set in groups.
// Virtual modifiers are resolved through the description as it stands now, so their bindings have
// to be read before this section to count.
int ReadCompatMap(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmCompatMap";
    std::string name;
    if (!c.GetString(&name)) return Fail(ErrBadLength, where);
    if (!name.empty()) {
        if (SrvXkbAllocNames(xkb, 0, 0, 0) != Success) return Fail(ErrBadAlloc, where);
        xkb->names->compat = AtomOf(name);
    }
    unsigned count = c.Get16(), groups = c.Get8();
    c.Skip(1);
    // An interpretation takes 16 bytes: 4 for the symbol, 4 single-byte fields and 8 for the
    // action. Three of them need 48, checked before any room is allocated.
    if (c.Short() || c.Remaining() < 16 * size_t(count)) return Fail(ErrBadLength, where);
    if (SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, count) != Success)
        return Fail(ErrBadAlloc, where);
    XkbCompatMap* compat = xkb->compatMap;
    compat->numSI = static_cast<CARD16>(count);
    for (unsigned i = 0; i < count; i++) {
        XkbSymInterpret& si = compat->symInterpret[i];
        si.sym = c.Get32();
        si.mods = static_cast<CARD8>(c.Get8());
        si.match = static_cast<CARD8>(c.Get8());
        si.virtualMod = static_cast<CARD8>(c.Get8());
        si.flags = static_cast<CARD8>(c.Get8());
        c.GetBytes(si.action.bytes, sizeof si.action.bytes);
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (!(groups & (1u << g))) continue;
        unsigned real = c.Get8();
        c.Skip(1);
        unsigned vmods = c.Get16();
        compat->groups[g] = RealMods(real, vmods);
        // The mask becomes the real modifiers plus those the virtual ones are bound to; realMods
        // keeps only what the file named.
        if (vmods) compat->groups[g].mask = static_cast<CARD8>(real | XkbMaskForVMask(xkb, vmods));
    }
    return c.Short() ? Fail(ErrBadLength, where) : 0;
}

// Reads the mask of physical indicators, then count named maps. Each record carries its own
// indicator number, so maps may come in any order, and a number that appears twice keeps the later
// map.
int ReadIndicators(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmIndicators";
    unsigned count = c.Get8();
    c.Skip(3);
    CARD32 phys = c.Get32();
    if (c.Short()) return Fail(ErrBadLength, where);
    if (SrvXkbAllocIndicatorMaps(xkb) != Success) return Fail(ErrBadAlloc, "indicator rec");
    if (SrvXkbAllocNames(xkb, 0, 0, 0) != Success) return Fail(ErrBadAlloc, "indicator names");
    xkb->indicators->physIndicators = phys;
    std::string name;
    for (unsigned i = 0; i < count; i++) {
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        unsigned n = c.Get8();
        // Built in a local and stored only after the length and the number have been checked, so a
        // bad record never reaches the description.
        XkbIndicatorMap map{};
        map.flags = static_cast<CARD8>(c.Get8());
        map.whichMods = static_cast<CARD8>(c.Get8());
        unsigned real = c.Get8();
        map.mods = RealMods(real, c.Get16());
        map.whichGroups = static_cast<CARD8>(c.Get8());
        map.groups = static_cast<CARD8>(c.Get8());
        map.controls = c.Get32();
        if (c.Short()) return Fail(ErrBadLength, where);
        // Numbers count from 1 while the arrays count from 0: indicator 1 goes to slot 0. Zero is
        // refused, as it would index before the array.
        if (n < 1 || n > XkbNumIndicators) return Fail(ErrBadValue, where, n);
        xkb->indicators->maps[n - 1] = map;
        xkb->names->indicators[n - 1] = AtomOf(name);
    }
    return 0;
}

// The range is 0xff80 to 0xffbd, both included, so the keypad digit 0xffb0 is in it and F1,
// 0xffbe, lies just past it.
bool IsKeypad(KeySym sym) {
    return sym >= 0xff80 && sym <= 0xff80 + 61;
}

// The type a group gets: the named one when it exists, else one chosen
// from the width and the group's first two symbols; -1 when the chosen
// index is not a type of the description.
int FindType(const XkbKeyboard* xkb, Atom name, unsigned width, const KeySym* syms) {
    // The description may have no client map, or one without types. Either counts as zero types:
    // the name search finds nothing and the last test lets the chosen index through.
    const XkbClientMap* map = xkb->clientMap;
    unsigned numTypes = map && map->types ? map->numTypes : 0;
    if (name != None)
        for (unsigned i = 0; i < numTypes; i++)
            if (map->types[i].name == name) return static_cast<int>(i);
    // This remains the answer for a width of two or more when no symbols are given, or when they
    // are neither a case pair nor from the keypad.
    int found = XkbTwoLevelIndex;
    if (width < 2) {
        found = XkbOneLevelIndex;
    } else if (syms) {
        // At least two symbols must be readable here, which ReadSymbols ensures by passing them
        // only for widths of 2 and up. An empty second level makes the group one-level; "a" with
        // "A" makes it alphabetic, while "A" with "a" does not.
        if (syms[1] == NoSymbol)
            found = XkbOneLevelIndex;
        else if (_XkbKSCheckCase(syms[0]) == 1 && _XkbKSCheckCase(syms[1]) == 2)
            found = XkbAlphabeticIndex;
        else if (IsKeypad(syms[0]) || IsKeypad(syms[1]))
            found = XkbKeypadIndex;
    }
    // Without types of its own the description gets the required ones
    // later; with them, an index must name one.
    if (numTypes && static_cast<unsigned>(found) >= numTypes) return -1;
    return found;
}

// Reads the group names, then for each key its types, symbols, actions and behavior, and last the
// virtual modifier map. Type names are looked up among the types the description has at this
// moment, so the types section has to be read first for them to match.
int ReadSymbols(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmSymbols";
    std::string name;
    if (!c.GetString(&name)) return Fail(ErrBadLength, where);
    unsigned min = c.Get8(), max = c.Get8(), groupNames = c.Get8(), vmodEntries = c.Get8();
    if (c.Short()) return Fail(ErrBadLength, where);
    if (SrvXkbAllocNames(xkb, 0, 0, 0) != Success) return Fail(ErrBadAlloc, "physical names");
    XkbNames* names = xkb->names;
    if (!name.empty()) names->symbols = names->physSymbols = AtomOf(name);
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (!(groupNames & (1u << g))) continue;
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        names->groups[g] = AtomOf(name);
    }
    const char* range = "keys in symbol map";
    if (min < XkbMinLegalKeyCode || max < min) return Fail(ErrBadValue, range, min);
    // A limit that was never set takes the value in the file. After that the range may grow
    // downwards but not upwards, as in ReadKeycodes.
    if (xkb->minKeyCode < XkbMinLegalKeyCode) xkb->minKeyCode = static_cast<CARD8>(min);
    if (xkb->maxKeyCode < XkbMinLegalKeyCode) xkb->maxKeyCode = static_cast<CARD8>(max);
    if (min < xkb->minKeyCode) xkb->minKeyCode = static_cast<CARD8>(min);
    if (max > xkb->maxKeyCode) return Fail(ErrBadValue, range, max);
    if (xkb->maxKeyCode < xkb->minKeyCode) return Fail(ErrBadValue, range, xkb->minKeyCode);
    // Each key has at least its 4-byte head and each virtual modifier entry takes 4 bytes. Keys 8
    // to 255 with no entries need 992 bytes.
    if (c.Remaining() < 4 * (max - min + 1) + 4 * size_t(vmodEntries))
        return Fail(ErrBadLength, where);
    if (SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0) != Success)
        return Fail(ErrBadAlloc, "server map");
    if (SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, 0) != Success)
        return Fail(ErrBadAlloc, "client map");
    if (SrvXkbAllocControls(xkb, ~0u) != Success) return Fail(ErrBadAlloc, "controls");
    XkbClientMap* map = xkb->clientMap;
    XkbServerMap* server = xkb->serverMap;
    XkbControls* ctrls = xkb->controls;
    // The head of a key says what follows it. In flags, the low four bits announce a type name for
    // each group, 0x10 actions, 0x20 a behavior, and 0xc0 a setting for auto-repeat. These parts
    // come in file order, so none may be read earlier or later than here.
    for (unsigned k = min; k <= max; k++) {
        unsigned width = c.Get8(), groups = c.Get8(), modMap = c.Get8(), flags = c.Get8();
        if (c.Short()) return Fail(ErrBadLength, where);
        if (groups > XkbNumKbdGroups) return Fail(ErrBadValue, where, groups);
        const unsigned count = width * groups;
        // Two byte-sized factors can give a large product, so the total is bounded before it sizes
        // the symbols and actions.
        if (count > XkbMaxSymsPerKey) return Fail(ErrBadValue, where, width);
        Atom typeNames[XkbNumKbdGroups] = {None, None, None, None};
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            if (!(flags & (1u << g))) continue;
            if (!c.GetString(&name)) return Fail(ErrBadLength, where);
            // Looks the atom up without making one. A name that has no atom cannot be that of a
            // type in the description, so None loses nothing and the atom table does not grow.
            typeNames[g] = name.empty() ? None : XkbInternAtom(nullptr, name.c_str(), TRUE);
        }
        CARD8 explicitBits = 0;
        int types[XkbNumKbdGroups];
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            // This first pass settles the groups with a type name. The symbols are not read yet,
            // so what it picks for the others is provisional and is replaced after they are.
            types[g] = FindType(xkb, typeNames[g], width, nullptr);
            if (types[g] < 0) return Fail(ErrTypesNotDefined, where);
            // FindType falls back to a chosen type when the name is not found, so the name is
            // compared again. Only a real match marks the type as explicit; otherwise the second
            // pass picks one from the symbols.
            if (typeNames[g] != None && static_cast<unsigned>(types[g]) < map->numTypes &&
                map->types && map->types[types[g]].name == typeNames[g])
                explicitBits |= static_cast<CARD8>(1u << g);
        }
        // Either bit makes the setting explicit: 0x40, alone or with 0x80, turns repeat on, and
        // 0x80 alone turns it off. Key 38 is bit 6 of byte 4. With neither bit the key keeps its
        // current setting.
        if (flags & 0xc0) {
            if (flags & 0x40)
                ctrls->perKeyRepeat[k / 8] |= static_cast<CARD8>(1u << (k % 8));
            else
                ctrls->perKeyRepeat[k / 8] &= static_cast<CARD8>(~(1u << (k % 8)));
            explicitBits |= XkbExplicitAutoRepeatMask;
        }
        map->modMap[k] = static_cast<CARD8>(modMap);
        XkbSymMap& sm = map->keySymMap[k];
        KeySym* syms = nullptr;
        if (groups > 0) {
            // Only ever raised, so it ends up at least as large as the group count of the widest
            // key read.
            if (ctrls->numGroups < groups) ctrls->numGroups = static_cast<CARD8>(groups);
            if (c.Remaining() < 4 * size_t(count)) return Fail(ErrBadLength, where);
            if (!(syms = SrvXkbResizeKeySyms(xkb, static_cast<int>(k), count)))
                return Fail(ErrBadAlloc, where);
            for (unsigned i = 0; i < count; i++)
                syms[i] = c.Get32();
            sm.width = static_cast<CARD8>(width);
            sm.groupInfo = static_cast<CARD8>(groups);
            // There is one 8-byte action for each symbol, in the same order. Having them in the
            // file marks the key's interpretation as explicit.
            if (flags & 0x10) {
                if (c.Remaining() < 8 * size_t(count)) return Fail(ErrBadLength, where);
                XkbAction* acts = SrvXkbResizeKeyActions(xkb, static_cast<int>(k), count);
                if (!acts) return Fail(ErrBadAlloc, where);
                for (unsigned i = 0; i < count; i++)
                    c.GetBytes(acts[i].bytes, 8);
                explicitBits |= XkbExplicitInterpretMask;
            }
            syms = XkbKeySymsPtr(xkb, static_cast<int>(k));
        } else {
            // A key without groups still gives up the symbols it may have had from an earlier
            // read.
            SrvXkbResizeKeySyms(xkb, static_cast<int>(k), 0);
        }
        for (unsigned g = 0; g < XkbNumKbdGroups; g++) {
            // Second pass: types matched by name stay, the others are chosen from the symbols.
            if (explicitBits & (1u << g)) continue;
            // Symbols lie group after group, width apiece, so with a width of 3 the second group
            // starts at offset 3. Groups the key lacks and widths below 2 pass null, which keeps
            // FindType from reading symbols that are not there.
            const KeySym* groupSyms = g < groups && width >= 2 ? syms + g * width : nullptr;
            types[g] = FindType(xkb, None, width, groupSyms);
            if (types[g] < 0) return Fail(ErrTypesNotDefined, where);
        }
        for (int g = 0; g < XkbNumKbdGroups; g++)
            sm.ktIndex[g] = static_cast<CARD8>(types[g]);
        // Set here for each key, since the branch above stores them only when there are groups.
        sm.groupInfo = static_cast<CARD8>(groups);
        sm.width = static_cast<CARD8>(width);
        if (flags & 0x20) {
            server->behaviors[k].type = static_cast<CARD8>(c.Get8());
            server->behaviors[k].data = static_cast<CARD8>(c.Get8());
            c.Skip(2);
            explicitBits |= XkbExplicitBehaviorMask;
        }
        // Stored last, once the types, repeat, actions and behavior have all added their bits.
        server->explicitComponents[k] = explicitBits;
        if (c.Short()) return Fail(ErrBadLength, where);
    }
    for (unsigned i = 0; i < vmodEntries; i++) {
        unsigned key = c.Get8();
        c.Skip(1);
        server->vmodMap[key] = static_cast<CARD16>(c.Get16());
    }
    return c.Short() ? Fail(ErrBadLength, where) : 0;
}

using SectionReaderProc = int (*)(BodyReader&, XkbKeyboard*);
// Indexed by section type, so the order is that of the type numbers. ReadBody does no range check
// of its own; its callers refuse types from NumSectionTypes up before they get there.
constexpr SectionReaderProc sectionReaders[NumSectionTypes] = {
    ReadKeyTypes, ReadCompatMap, ReadSymbols,    ReadIndicators,
    ReadKeycodes, ReadGeometry,  ReadVirtualMods};

// Removes what a failed section may have left, so that nothing half read
// is used as the component.
void DropComponent(XkbKeyboard* xkb, unsigned type) {
    // May be null when the section failed before any names were allocated, hence the tests below.
    XkbNames* names = xkb->names;
    switch (type) {
    case XkmTypesIndex:
        SrvXkbFreeClientMap(xkb, XkbKeyTypesMask, FALSE);
        if (names) names->types = None;
        break;
    case XkmCompatMapIndex:
        SrvXkbFreeCompatMap(xkb, XkbAllCompatMask, TRUE);
        if (names) names->compat = None;
        break;
    case XkmSymbolsIndex:
        // Takes only the symbols' share of the two maps: key types and the virtual modifiers'
        // bindings come from other sections and stay.
        SrvXkbFreeClientMap(xkb, XkbKeySymsMask | XkbModifierMapMask, FALSE);
        SrvXkbFreeServerMap(xkb,
                            XkbExplicitComponentsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask |
                                XkbVirtualModMapMask,
                            FALSE);
        if (names) {
            names->symbols = names->physSymbols = None;
            for (Atom& group : names->groups)
                group = None;
        }
        break;
    case XkmIndicatorsIndex:
        SrvXkbFreeIndicatorMaps(xkb);
        if (names)
            for (Atom& indicator : names->indicators)
                indicator = None;
        break;
    case XkmKeyNamesIndex:
        SrvXkbFreeNames(xkb, XkbKeyNamesMask | XkbKeyAliasesMask, FALSE);
        if (names) names->keycodes = None;
        break;
    case XkmGeometryIndex:
        SrvXkbFreeGeometry(xkb->geometry, XkbGeomAllMask, TRUE);
        xkb->geometry = nullptr;
        break;
    case XkmVirtualModsIndex:
        // The bindings are an array inside the server map and not an allocation of their own, so
        // they are zeroed in place.
        if (xkb->serverMap) std::memset(xkb->serverMap->vmods, 0, sizeof xkb->serverMap->vmods);
        if (names)
            for (Atom& vmod : names->vmods)
                vmod = None;
        break;
    }
}

// Reads the header that stands in front of a section. It leaves the file at the first byte of the
// body, which ReadBody and XkmReadFileSectionName count on, so nothing may move the file in
// between.
bool ReadHeader(FILE* file, const XkmSectionInfo& toc, XkmSectionInfo* header) {
    uint8_t b[XkmSectionHeaderSize];
    if (std::fseek(file, toc.offset, SEEK_SET) != 0 || std::fread(b, 1, sizeof b, file) != sizeof b)
        return false;
    BodyReader c(b, sizeof b);
    header->type = static_cast<CARD16>(c.Get16());
    header->format = static_cast<CARD16>(c.Get16());
    header->size = static_cast<CARD16>(c.Get16());
    header->offset = static_cast<CARD16>(c.Get16());
    return true;
}

// Each section header repeats its table entry. If any field differs, the offset does not lead to
// the section it claims, and the callers stop before parsing it.
bool SameEntry(const XkmSectionInfo& a, const XkmSectionInfo& b) {
    return a.type == b.type && a.format == b.format && a.size == b.size && a.offset == b.offset;
}

// Reads the section whose header was just read: its bytes consumed, or -1.
int ReadBody(FILE* file, const XkmSectionInfo& toc, XkbKeyboard* xkb) {
    // The size in the table includes the header. A smaller size gives an empty body and not a
    // wrapped difference.
    size_t bodySize = toc.size > XkmSectionHeaderSize ? toc.size - XkmSectionHeaderSize : 0;
    std::vector<uint8_t> body(bodySize);
    size_t got = bodySize ? std::fread(body.data(), 1, bodySize, file) : 0;
    // Bounded by what was really read. In a file that ends early the reader runs short and fails
    // with a bad length.
    BodyReader c(body.data(), got);
    int rc = sectionReaders[toc.type](c, xkb);
    // Counts the header in, so callers can compare it with toc.size: a size of 108 means a body of
    // 100 bytes, and a reader that stops after 96 gives 104.
    return rc < 0 ? -1 : static_cast<int>(XkmSectionHeaderSize + c.Pos());
}

} // namespace

// Makes the atom if there is none yet, unlike the lookup of type names in ReadSymbols.
Atom xkm::AtomOf(const std::string& name) {
    return name.empty() ? None : XkbInternAtom(nullptr, name.c_str(), FALSE);
}

// A failure in MakeAtom comes back as None, so callers have a single value to test for no atom.
Atom XkbInternAtom(Display*, const char* name, Bool onlyIfExists) {
    if (!name) return None;
    Atom atom = MakeAtom(name, std::strlen(name), !onlyIfExists);
    return atom == BAD_RESOURCE ? None : atom;
}

// The copy comes from Xalloc, so its owner releases it with Xfree. Null for a null string or when
// memory runs out.
char* _XkbDupString(const char* str) {
    if (!str) return nullptr;
    size_t len = std::strlen(str) + 1;
    char* copy = static_cast<char*>(Xalloc(len));
    if (copy) std::memcpy(copy, str, len);
    return copy;
}

// Tells whether the file starts with the magic number. It reads four bytes and does not go back,
// while XkmReadTOC expects to start at the magic itself, so a caller using both on one file has to
// rewind between them.
Bool XkmProbe(FILE* file) {
    uint8_t b[4];
    if (!file || std::fread(b, 1, 4, file) != 4) return FALSE;
    uint32_t magic = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    if (magic == XkmFileMagic) return TRUE;
    // The low byte of the magic is the version. If only that byte differs, the error state says
    // so; a file of another kind returns FALSE without setting it.
    if ((magic & ~0xffu) == (XkmFileMagic & ~0xffu)) Fail(ErrBadFileVersion, "XkmProbe", b[0]);
    return FALSE;
}

// Reads the magic, the fixed file fields and the section table from the current position. toc must
// have room for maxTOC entries, and larger tables are cut to that. On failure fileInfo and toc may
// be partly filled.
Bool XkmReadTOC(FILE* file, XkmFileInfo* fileInfo, int maxTOC, XkmSectionInfo* toc) {
    uint8_t b[12];
    if (!file || std::fread(b, 1, 4, file) != 4) {
        Fail(ErrBadFileType, "XkmReadTOC", 0);
        return FALSE;
    }
    uint32_t magic = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    if (magic != XkmFileMagic) {
        if ((magic & ~0xffu) == (XkmFileMagic & ~0xffu))
            Fail(ErrBadFileVersion, "XkmReadTOC", b[0]);
        else
            Fail(ErrBadFileType, "XkmReadTOC", magic);
        return FALSE;
    }
    if (std::fread(b, 1, 8, file) != 8) {
        Fail(ErrBadLength, "XkmReadTOC");
        return FALSE;
    }
    fileInfo->type = b[0];
    fileInfo->minKeyCode = b[1];
    fileInfo->maxKeyCode = b[2];
    fileInfo->numTOC = b[3];
    fileInfo->present = static_cast<CARD16>(b[4] | b[5] << 8);
    int entries = fileInfo->numTOC < maxTOC ? fileInfo->numTOC : maxTOC;
    // A negative maxTOC reads no entries, and keeps the count stored below from wrapping to a
    // large one.
    if (entries < 0) entries = 0;
    for (int i = 0; i < entries; i++) {
        if (std::fread(b, 1, 8, file) != 8) {
            Fail(ErrBadLength, "XkmReadTOC");
            return FALSE;
        }
        toc[i] = XkmSectionInfo{
            static_cast<CARD16>(b[0] | b[1] << 8), static_cast<CARD16>(b[2] | b[3] << 8),
            static_cast<CARD16>(b[4] | b[5] << 8), static_cast<CARD16>(b[6] | b[7] << 8)};
    }
    // Only the entries read are there to be found.
    fileInfo->numTOC = static_cast<CARD8>(entries);
    return TRUE;
}

// Returns the first entry of the type, as a pointer into toc, or null. It trusts numTOC, which
// XkmReadTOC has cut to the entries it filled.
XkmSectionInfo* XkmFindTOCEntry(XkmFileInfo* fileInfo, XkmSectionInfo* toc, unsigned type) {
    for (int i = 0; i < fileInfo->numTOC; i++)
        if (toc[i].type == type) return &toc[i];
    return nullptr;
}

// Loads one section into a description that may already be in use. Unlike XkmReadFile, it neither
// updates result->defined nor restores the keycode range on failure.
Bool XkmReadFileSection(FILE* file, XkmSectionInfo* toc, XkbFileInfo* result,
                        unsigned* loadedRtrn) {
    if (!result || !result->xkb || !file || !toc) {
        Fail(ErrBadMatch, "XkmReadFileSection");
        return FALSE;
    }
    XkmSectionInfo header;
    if (!ReadHeader(file, *toc, &header) || !SameEntry(header, *toc)) {
        Fail(ErrIllegalContents, "XkmReadFileSection");
        return FALSE;
    }
    if (toc->type >= NumSectionTypes) {
        Fail(ErrNotImpl, SectionName(toc->type));
        return FALSE;
    }
    XkbKeyboard* xkb = result->xkb;
    // Noted before the read, because afterwards a geometry made by the failed read could not be
    // told from an older one.
    const bool hadGeometry = xkb->geometry != nullptr;
    int consumed = ReadBody(file, *toc, xkb);
    if (consumed < 0) {
        // A geometry made by this read goes with it; other parts belong to
        // a description in use and stay as the reader left them.
        if (toc->type == XkmGeometryIndex && !hadGeometry) DropComponent(xkb, XkmGeometryIndex);
        return FALSE;
    }
    // Set before the size check: the section has been parsed into the description even if its size
    // turns out not to match, in which case the bit is set and the result is still FALSE.
    if (loadedRtrn) *loadedRtrn |= 1u << toc->type;
    // A reader that stops early leaves bytes over. The difference goes into the error data as an
    // unsigned number, so 4 bytes left over appear as -4 wrapped.
    if (consumed != toc->size) {
        Fail(ErrBadLength, SectionName(toc->type), static_cast<unsigned>(consumed - toc->size));
        return FALSE;
    }
    return TRUE;
}

// Gets a section's name without parsing the rest. The caller owns the string returned. Null means
// no name or a failure.
char* XkmReadFileSectionName(FILE* file, XkmSectionInfo* toc) {
    if (!file || !toc) return nullptr;
    switch (toc->type) {
    case XkmVirtualModsIndex:
    case XkmIndicatorsIndex:
        // These sections start with masks or counts and have no name of their own, so this is no
        // error and the error state is left alone.
        return nullptr;
    case XkmTypesIndex:
    case XkmCompatMapIndex:
    case XkmSymbolsIndex:
    case XkmKeyNamesIndex:
    case XkmGeometryIndex:
        break;
    default:
        Fail(ErrNotImpl, SectionName(toc->type));
        return nullptr;
    }
    XkmSectionInfo header;
    if (!ReadHeader(file, *toc, &header) || !SameEntry(header, *toc)) {
        Fail(ErrIllegalContents, "XkmReadFileSectionName");
        return nullptr;
    }
    // The name is the body's first field: its length and at most 99 bytes.
    uint8_t b[2 + NameBuffer];
    size_t got = std::fread(b, 1, sizeof b, file);
    size_t limit = toc->size > XkmSectionHeaderSize ? toc->size - XkmSectionHeaderSize : 0;
    // Limited by both the bytes read and the section's size, so the name of a tiny section is not
    // filled up from whatever follows it in the file.
    BodyReader c(b, got < limit ? got : limit);
    std::string name;
    size_t len = c.Get16();
    if (c.Short()) return nullptr;
    // GetString would demand the whole padded string, which the buffer may not hold: a length of
    // 150 would fail with only 100 bytes after the length field. Here the name is cut to 99
    // characters instead.
    size_t keep = len < NameBuffer - 1 ? len : NameBuffer - 1;
    if (c.Remaining() < keep) return nullptr;
    name.assign(reinterpret_cast<const char*>(b + 2),
                strnlen(reinterpret_cast<char*>(b + 2), keep));
    return _XkbDupString(name.c_str());
}

// Loads the sections in need and want and returns the bits of those not loaded, so 0 means that
// all of them were. need differs from want only in the check against the file's present mask: a
// missing need stops the read at once, a missing want just stays in the result.
unsigned XkmReadFile(FILE* file, unsigned need, unsigned want, XkbFileInfo* result) {
    unsigned asked = need | want;
    XkmFileInfo fileInfo{};
    XkmSectionInfo toc[XkmMaxTOCEntries];
    if (!file || !result || !XkmReadTOC(file, &fileInfo, XkmMaxTOCEntries, toc)) return asked;
    if (need & ~fileInfo.present) {
        Fail(ErrIllegalContents, "XkmReadFile", need & ~fileInfo.present);
        return asked;
    }
    result->type = fileInfo.type;
    // An existing description is added to; otherwise one is made, and it stays in result whatever
    // happens below.
    if (!result->xkb && !(result->xkb = SrvXkbAllocKeyboard())) {
        Fail(ErrBadAlloc, "XkmReadFile");
        return asked;
    }
    XkbKeyboard* xkb = result->xkb;
    for (int i = 0; i < fileInfo.numTOC; i++) {
        const XkmSectionInfo& entry = toc[i];
        XkmSectionInfo header;
        // Headers are checked even for sections nobody asked for, so one that disagrees with the
        // table ends the loop. Sections loaded before it are kept.
        if (!ReadHeader(file, entry, &header) || !SameEntry(header, entry)) {
            Fail(ErrIllegalContents, "XkmReadFile", entry.type);
            break;
        }
        // The type is compared first, so that the shift stays in range. A bit is cleared once its
        // section is loaded, so a second section of that type is passed over; after a failed one
        // it is tried.
        if (entry.type >= NumSectionTypes || !(asked & (1u << entry.type))) continue;
        // The keycode and symbol readers may widen the range before they fail, so it is saved here
        // and put back.
        const CARD8 minKey = xkb->minKeyCode, maxKey = xkb->maxKeyCode;
        int consumed = ReadBody(file, entry, xkb);
        if (consumed < 0) {
            DropComponent(xkb, entry.type);
            // The component is dropped even if it came from an earlier read, so its bit must not
            // stay set. The bit in asked remains, which reports the failure to the caller.
            result->defined &= ~(1u << entry.type);
            xkb->minKeyCode = minKey;
            xkb->maxKeyCode = maxKey;
            continue;
        }
        asked &= ~(1u << entry.type);
        result->defined |= 1u << entry.type;
        // Unlike in XkmReadFileSection, a size that does not match only sets the error state; the
        // section counts as loaded. An error code may therefore be set even when 0 is returned.
        if (consumed != entry.size)
            Fail(ErrBadLength, SectionName(entry.type),
                 static_cast<unsigned>(consumed - entry.size));
    }
    return asked;
}
