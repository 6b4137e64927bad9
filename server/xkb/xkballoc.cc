// Allocation, resizing and release of a keyboard description's parts.
// Counts are 8- or 16-bit fields: a size that would not fit is refused,
// never wrapped.
#include "xkb/xkballoc.h"

#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "xkb/xkbgeom.h"

namespace {

// Limits of the CARD16 and CARD8 count fields. They are long so that a sum can be compared before
// it is narrowed: 65530 entries plus 10 gives 65540 and is refused, where a CARD16 would have
// stored 4.
constexpr long Max16 = 0xffff;
constexpr long Max8 = 0xff;
constexpr CARD8 Shift = 1 << 0;
constexpr CARD8 Lock = 1 << 1;

// Holds when both ends are legal keycodes and in order. A zeroed keyboard fails, since its range
// is 0..0, so the range must be set before per-key parts are allocated.
bool LegalRange(const XkbKeyboard* xkb) {
    return xkb->minKeyCode >= XkbMinLegalKeyCode && xkb->maxKeyCode >= XkbMinLegalKeyCode &&
           xkb->maxKeyCode >= xkb->minKeyCode;
}

template <typename T> T* PerKeyArray() {
    // Sized for the whole keycode space, not for the keyboard's current range, so these arrays are
    // indexed by the keycode itself and never need to grow when the range widens.
    return XcallocArray<T>(XkbPerKeyEntries);
}

template <typename T> void ZeroFrom(T* array, long from, long to) {
    // The guard matters when an array shrinks: with from 5 and to 3 the negative difference would
    // turn into a huge unsigned size for memset.
    if (to > from) std::memset(static_cast<void*>(array + from), 0, sizeof(T) * (to - from));
}

// Grows array to n entries, clearing those from `used` on.  On failure the
// old array is freed and null returned.
template <typename T> T* GrowOrFree(T* array, long used, long n) {
    // The result must replace the caller's pointer even when it is null, because the old block is
    // gone by then. Callers also reset their counts on null, so that no count outlives its array.
    T* grown = array ? XreallocArray(array, static_cast<unsigned long>(n))
                     : XcallocArray<T>(static_cast<unsigned long>(n));
    // A failed reallocation leaves the old block allocated, so it has to be freed here.
    if (!grown) {
        Xfree(array);
        return nullptr;
    }
    // Without an old array the block came zeroed from the calloc branch, and `used` plays no part.
    if (array) ZeroFrom(grown, used, n);
    return grown;
}

// Clears the pointers as well, since the type itself often lives on: it may be refilled by a copy
// or stay as a spare entry in the types array.
void FreeTypeArrays(XkbKeyType& type) {
    Xfree(type.map);
    Xfree(type.preserve);
    Xfree(type.levelNames);
    type.map = nullptr;
    type.preserve = nullptr;
    type.levelNames = nullptr;
}

// Each type owns three arrays, so they go before the array that holds the types. The XkbClientMap
// itself stays, with both counts at 0.
void FreeTypes(XkbClientMap* map) {
    for (int i = 0; map->types && i < map->numTypes; i++)
        FreeTypeArrays(map->types[i]);
    Xfree(map->types);
    map->types = nullptr;
    map->numTypes = map->sizeTypes = 0;
}

// Does any group of the key use type t?
bool KeyUsesType(const XkbSymMap& m, int t) {
    // Two limits apply because the group count packed in groupInfo can be larger than the number
    // of entries in ktIndex.
    for (int g = 0; g < XkbNumGroups(m.groupInfo) && g < XkbNumKbdGroups; g++)
        if (m.ktIndex[g] == t) return true;
    return false;
}

// Widened to int so that a loop of the form k <= LastKey ends when the last keycode is 255; an
// 8-bit counter would wrap to 0 and go on.
int FirstKey(const XkbKeyboard* xkb) {
    return xkb->minKeyCode;
}
int LastKey(const XkbKeyboard* xkb) {
    return xkb->maxKeyCode;
}

// The canonical required types.
XkbKeyTypeEntry twoLevelMap[] = {{TRUE, 1, {Shift, Shift, 0}}};
// Shift selects level 1. Lock alone selects level 0, but has an entry of its own so that the
// preserve list can refer to it.
XkbKeyTypeEntry alphabeticMap[] = {{TRUE, 1, {Shift, Shift, 0}}, {TRUE, 0, {Lock, Lock, 0}}};
// Runs parallel to alphabeticMap: entry 1 keeps Lock among the modifiers after the level is
// chosen, so capitalization can still be applied to the symbol.
XkbMods alphabeticPreserve[] = {{0, 0, 0}, {Lock, Lock, 0}};

} // namespace

// Every part starts out null, and the alloc functions below attach them on demand.
// SrvXkbFreeKeyboard with freeAll releases the whole.
XkbKeyboard* SrvXkbAllocKeyboard() {
    auto* xkb = XcallocArray<XkbKeyboard>(1);
    if (xkb) xkb->deviceSpec = XkbCoreKbdSpec;
    return xkb;
}

// Frees the chosen parts, or with freeAll every part and the keyboard too. Each helper clears the
// keyboard's pointer to its part, so a keyboard that is kept can have the part allocated again.
void SrvXkbFreeKeyboard(XkbKeyboard* xkb, unsigned which, Bool freeAll) {
    if (!xkb) return;
    if (freeAll) which = XkbAllComponentsMask;
    // Level names hang off the key types, so they go along with the client map. When the names are
    // freed further down, SrvXkbFreeNames finds no client map and does not touch them a second
    // time.
    if (which & XkbClientMapMask) SrvXkbFreeClientMap(xkb, XkbAllClientInfoMask, TRUE);
    if (which & XkbServerMapMask) SrvXkbFreeServerMap(xkb, XkbAllServerInfoMask, TRUE);
    if (which & XkbCompatMapMask) SrvXkbFreeCompatMap(xkb, XkbAllCompatMask, TRUE);
    if (which & XkbIndicatorMapMask) SrvXkbFreeIndicatorMaps(xkb);
    if (which & XkbNamesMask) SrvXkbFreeNames(xkb, XkbAllNamesMask, TRUE);
    if ((which & XkbGeometryMask) && xkb->geometry) {
        SrvXkbFreeGeometry(xkb->geometry, XkbGeomAllMask, TRUE);
        // SrvXkbFreeGeometry is given the geometry and not the keyboard, so the keyboard's pointer
        // must be cleared here.
        xkb->geometry = nullptr;
    }
    if (which & XkbControlsMask) SrvXkbFreeControls(xkb, ~0u, TRUE);
    if (freeAll) Xfree(xkb);
}

int SrvXkbAllocControls(XkbKeyboard* xkb, unsigned) {
    if (!xkb) return BadMatch;
    // An existing block is kept with its contents, so a repeated call is harmless and resets
    // nothing.
    if (xkb->controls) return Success;
    xkb->controls = XcallocArray<XkbControls>(1);
    return xkb->controls ? Success : BadAlloc;
}

void SrvXkbFreeControls(XkbKeyboard* xkb, unsigned, Bool freeMap) {
    // The controls are one block with no parts to free singly, so without freeMap nothing happens.
    if (!xkb || !freeMap) return;
    Xfree(xkb->controls);
    xkb->controls = nullptr;
}

int SrvXkbAllocIndicatorMaps(XkbKeyboard* xkb) {
    if (!xkb) return BadMatch;
    if (xkb->indicators) return Success;
    xkb->indicators = XcallocArray<XkbIndicators>(1);
    return xkb->indicators ? Success : BadAlloc;
}

void SrvXkbFreeIndicatorMaps(XkbKeyboard* xkb) {
    if (!xkb) return;
    Xfree(xkb->indicators);
    xkb->indicators = nullptr;
}

// Makes sure the chosen client parts exist and that types has room for nTotalTypes. Parts already
// present are kept, and those allocated before a failure stay attached, so a later call takes up
// where this one stopped.
int SrvXkbAllocClientMap(XkbKeyboard* xkb, unsigned which, unsigned nTotalTypes) {
    // A total of 0 means that the types are left alone. Any other total must at least hold the
    // required types, which have fixed indices at the front of the array.
    if (!xkb || (nTotalTypes > 0 && nTotalTypes < XkbNumRequiredTypes)) return BadValue;
    if ((which & XkbKeySymsMask) && !LegalRange(xkb)) return BadValue;
    if (nTotalTypes > Max8) return BadAlloc;
    if (!xkb->clientMap) {
        xkb->clientMap = XcallocArray<XkbClientMap>(1);
        if (!xkb->clientMap) return BadAlloc;
    }
    XkbClientMap* map = xkb->clientMap;
    if ((which & XkbKeyTypesMask) && nTotalTypes > 0) {
        if (!map->types) {
            map->types = XcallocArray<XkbKeyType>(nTotalTypes);
            if (!map->types) return BadAlloc;
            // The request creates room, not types: sizeTypes takes the total while numTypes stays
            // 0 until entries are filled in.
            map->numTypes = 0;
            map->sizeTypes = static_cast<CARD8>(nTotalTypes);
        } else if (map->sizeTypes < nTotalTypes) {
            XkbKeyType* grown = XreallocArray(map->types, nTotalTypes);
            if (!grown) {
                // Each type's own arrays go with the array.
                FreeTypes(map);
                return BadAlloc;
            }
            // Entries past numTypes must be zero, because resizing and copying treat the pointers
            // they find in a type as arrays it owns.
            ZeroFrom(grown, map->numTypes, nTotalTypes);
            map->types = grown;
            map->sizeTypes = static_cast<CARD8>(nTotalTypes);
        }
    }
    if (which & XkbKeySymsMask) {
        if (!map->syms) {
            // Starts with one and a half symbols per key: the range 8..255 has 248 keys and gets
            // 372 slots.
            long size = static_cast<long>(XkbNumKeys(xkb)) * 15 / 10;
            map->syms = XcallocArray<KeySym>(static_cast<unsigned long>(size));
            if (!map->syms) {
                map->sizeSyms = 0;
                return BadAlloc;
            }
            map->sizeSyms = static_cast<CARD16>(size);
            // Slot 0 is taken from the start. Keys without symbols have offset 0, so that slot has
            // to remain a NoSymbol that belongs to no key.
            map->numSyms = 1;
        }
        if (!map->keySymMap) {
            map->keySymMap = PerKeyArray<XkbSymMap>();
            if (!map->keySymMap) return BadAlloc;
        }
    }
    if (which & XkbModifierMapMask) {
        if (!LegalRange(xkb)) return BadMatch;
        if (!map->modMap) {
            map->modMap = PerKeyArray<CARD8>();
            if (!map->modMap) return BadAlloc;
        }
    }
    return Success;
}

// With freeMap the mask is overridden, since freeing the map while keeping one of its parts would
// leak that part.
void SrvXkbFreeClientMap(XkbKeyboard* xkb, unsigned what, Bool freeMap) {
    if (!xkb || !xkb->clientMap) return;
    XkbClientMap* map = xkb->clientMap;
    if (freeMap) what = XkbAllClientInfoMask;
    if (what & XkbKeyTypesMask) FreeTypes(map);
    if (what & XkbKeySymsMask) {
        // The per-key offsets point into syms, so both go together; either one without the other
        // would be meaningless.
        Xfree(map->keySymMap);
        map->keySymMap = nullptr;
        Xfree(map->syms);
        map->syms = nullptr;
        map->sizeSyms = map->numSyms = 0;
    }
    if (what & XkbModifierMapMask) {
        Xfree(map->modMap);
        map->modMap = nullptr;
    }
    if (freeMap) {
        Xfree(map);
        xkb->clientMap = nullptr;
    }
}

// Makes sure the chosen server parts exist. For actions, nNewActions is the free room wanted
// behind those in use, not a total as it is for types in SrvXkbAllocClientMap.
int SrvXkbAllocServerMap(XkbKeyboard* xkb, unsigned which, unsigned nNewActions) {
    if (!xkb) return BadMatch;
    if (!xkb->serverMap) {
        xkb->serverMap = XcallocArray<XkbServerMap>(1);
        if (!xkb->serverMap) return BadAlloc;
    }
    XkbServerMap* map = xkb->serverMap;
    if (which & XkbExplicitComponentsMask) {
        if (!LegalRange(xkb)) return BadMatch;
        if (!map->explicitComponents && !(map->explicitComponents = PerKeyArray<CARD8>()))
            return BadAlloc;
    }
    if (which & XkbKeyActionsMask) {
        if (!LegalRange(xkb)) return BadMatch;
        // At least one free action is always provided: a request for 0 on an empty map gives a
        // store of 2, slot 0 and one free slot.
        long wanted = nNewActions < 1 ? 1 : static_cast<long>(nNewActions);
        if (!map->actions) {
            if (wanted + 1 > Max16) return BadAlloc;
            map->actions = XcallocArray<XkbAction>(static_cast<unsigned long>(wanted + 1));
            if (!map->actions) return BadAlloc;
            // Slot 0 is reserved, because a 0 in keyActions means that the key has no actions.
            map->numActions = 1;
            map->sizeActions = static_cast<CARD16>(wanted + 1);
        } else if (map->sizeActions - map->numActions < wanted) {
            // Grows to exactly what is asked for: with 8 of 10 slots in use and 5 wanted, 2 free
            // slots are too few and the new size is 13.
            long size = map->numActions + wanted;
            if (size > Max16) return BadAlloc;
            map->actions = GrowOrFree(map->actions, map->numActions, size);
            // GrowOrFree has already released the old store, so the counts must drop to 0 along
            // with the pointer.
            if (!map->actions) {
                map->numActions = map->sizeActions = 0;
                return BadAlloc;
            }
            map->sizeActions = static_cast<CARD16>(size);
        }
        // Zeroed entries are the right start, as each key then has no actions.
        if (!map->keyActions && !(map->keyActions = PerKeyArray<CARD16>())) return BadAlloc;
    }
    if (which & XkbKeyBehaviorsMask) {
        if (!LegalRange(xkb)) return BadMatch;
        if (!map->behaviors && !(map->behaviors = PerKeyArray<XkbBehavior>())) return BadAlloc;
    }
    if (which & XkbVirtualModMapMask) {
        if (!LegalRange(xkb)) return BadMatch;
        if (!map->vmodMap && !(map->vmodMap = PerKeyArray<CARD16>())) return BadAlloc;
    }
    return Success;
}

void SrvXkbFreeServerMap(XkbKeyboard* xkb, unsigned what, Bool freeMap) {
    if (!xkb || !xkb->serverMap) return;
    XkbServerMap* map = xkb->serverMap;
    if (freeMap) what = XkbAllServerInfoMask;
    if (what & XkbExplicitComponentsMask) {
        Xfree(map->explicitComponents);
        map->explicitComponents = nullptr;
    }
    if (what & XkbKeyActionsMask) {
        // keyActions holds indices into actions, so the two are released as a pair.
        Xfree(map->keyActions);
        map->keyActions = nullptr;
        Xfree(map->actions);
        map->actions = nullptr;
        map->numActions = map->sizeActions = 0;
    }
    if (what & XkbKeyBehaviorsMask) {
        Xfree(map->behaviors);
        map->behaviors = nullptr;
    }
    if (what & XkbVirtualModMapMask) {
        Xfree(map->vmodMap);
        map->vmodMap = nullptr;
    }
    if (freeMap) {
        Xfree(map);
        xkb->serverMap = nullptr;
    }
}

int SrvXkbAllocCompatMap(XkbKeyboard* xkb, unsigned, unsigned nSI) {
    if (!xkb) return BadMatch;
    // nSI is the total capacity for interpretations; numSI, the number in use, is left to whoever
    // fills them in.
    if (nSI > Max16) return BadAlloc;
    if (!xkb->compatMap) {
        // The new map stays with its XPtr until it is complete, so a failure of the inner
        // allocation frees it and the keyboard never sees a half-made map.
        XPtr<XkbCompatMap> compat(XcallocArray<XkbCompatMap>(1));
        if (!compat) return BadAlloc;
        if (nSI > 0) {
            compat->symInterpret = XcallocArray<XkbSymInterpret>(nSI);
            if (!compat->symInterpret) return BadAlloc;
        }
        compat->sizeSI = static_cast<CARD16>(nSI);
        compat->numSI = 0;
        xkb->compatMap = compat.release();
        return Success;
    }
    XkbCompatMap* compat = xkb->compatMap;
    if (compat->sizeSI < nSI) {
        // Without an array no interpretation can be in use, so a count left over is dropped before
        // it could describe the blank entries allocated next.
        if (!compat->symInterpret) compat->numSI = 0;
        compat->symInterpret = GrowOrFree(compat->symInterpret, compat->numSI, nSI);
        if (!compat->symInterpret) {
            compat->numSI = compat->sizeSI = 0;
            return BadAlloc;
        }
        compat->sizeSI = static_cast<CARD16>(nSI);
    }
    return Success;
}

void SrvXkbFreeCompatMap(XkbKeyboard* xkb, unsigned which, Bool freeMap) {
    if (!xkb || !xkb->compatMap) return;
    XkbCompatMap* compat = xkb->compatMap;
    if (freeMap) which = XkbAllCompatMask;
    // The group maps are embedded in the struct and can only be zeroed; the interpretations are a
    // separate block.
    if (which & XkbGroupCompatMask) std::memset(compat->groups, 0, sizeof compat->groups);
    if (which & XkbSymInterpMask) {
        Xfree(compat->symInterpret);
        compat->symInterpret = nullptr;
        compat->numSI = compat->sizeSI = 0;
    }
    if (freeMap) {
        Xfree(compat);
        xkb->compatMap = nullptr;
    }
}

// Level names are stored in the client map's types and everything else in XkbNames, so level names
// are allocated only when types exist already.
int SrvXkbAllocNames(XkbKeyboard* xkb, unsigned which, int nTotalRG, int nTotalAliases) {
    if (!xkb) return BadMatch;
    if (!xkb->names) {
        xkb->names = XcallocArray<XkbNames>(1);
        if (!xkb->names) return BadAlloc;
    }
    XkbNames* names = xkb->names;
    if ((which & XkbKTLevelNamesMask) && xkb->clientMap && xkb->clientMap->types) {
        XkbClientMap* map = xkb->clientMap;
        for (int i = 0; i < map->numTypes; i++) {
            XkbKeyType& type = map->types[i];
            // Arrays that exist are kept, so names already set survive and a call repeated after a
            // failure fills in just the missing ones.
            if (type.levelNames || type.numLevels == 0) continue;
            type.levelNames = XcallocArray<Atom>(type.numLevels);
            if (!type.levelNames) return BadAlloc;
        }
    }
    if (which & XkbKeyNamesMask) {
        if (!LegalRange(xkb)) return BadValue;
        if (!names->keys && !(names->keys = PerKeyArray<XkbKeyName>())) return BadAlloc;
    }
    if ((which & XkbKeyAliasesMask) && nTotalAliases > 0) {
        if (nTotalAliases > Max8) return BadAlloc;
        // numKeyAliases is both the count and the only record of the array's size. A larger total
        // reallocates; a smaller one just lowers the count and keeps the block.
        if (!names->keyAliases || nTotalAliases > names->numKeyAliases) {
            long used = names->keyAliases ? names->numKeyAliases : 0;
            names->keyAliases = GrowOrFree(names->keyAliases, used, nTotalAliases);
            if (!names->keyAliases) {
                names->numKeyAliases = 0;
                return BadAlloc;
            }
        }
        names->numKeyAliases = static_cast<CARD8>(nTotalAliases);
    }
    if ((which & XkbRGNamesMask) && nTotalRG > 0) {
        // Radio groups follow the same scheme as the aliases, but their count is a CARD16 and so
        // has the higher limit.
        if (nTotalRG > Max16) return BadAlloc;
        if (!names->radioGroups || nTotalRG > names->numRadioGroups) {
            long used = names->radioGroups ? names->numRadioGroups : 0;
            names->radioGroups = GrowOrFree(names->radioGroups, used, nTotalRG);
            if (!names->radioGroups) {
                names->numRadioGroups = 0;
                return BadAlloc;
            }
        }
        names->numRadioGroups = static_cast<CARD16>(nTotalRG);
    }
    return Success;
}

void SrvXkbFreeNames(XkbKeyboard* xkb, unsigned which, Bool freeMap) {
    if (!xkb || !xkb->names) return;
    XkbNames* names = xkb->names;
    if (freeMap) which = XkbAllNamesMask;
    // These arrays belong to the types, not to `names`, and go only while the client map still
    // exists. The types themselves stay usable, without level names.
    if ((which & XkbKTLevelNamesMask) && xkb->clientMap && xkb->clientMap->types) {
        for (int i = 0; i < xkb->clientMap->numTypes; i++) {
            Xfree(xkb->clientMap->types[i].levelNames);
            xkb->clientMap->types[i].levelNames = nullptr;
        }
    }
    if (which & XkbKeyNamesMask) {
        Xfree(names->keys);
        names->keys = nullptr;
        names->numKeys = 0;
    }
    if (which & XkbKeyAliasesMask) {
        Xfree(names->keyAliases);
        names->keyAliases = nullptr;
        names->numKeyAliases = 0;
    }
    if (which & XkbRGNamesMask) {
        Xfree(names->radioGroups);
        names->radioGroups = nullptr;
        names->numRadioGroups = 0;
    }
    if (freeMap) {
        Xfree(names);
        xkb->names = nullptr;
    }
}

// Makes a deep copy: `into` loses its old arrays and gets its own map, preserve and levelNames, so
// the two types can be changed and freed independently.
int SrvXkbCopyKeyType(const XkbKeyType* from, XkbKeyType* into) {
    if (!from || !into) return BadMatch;
    // Copying a type onto itself must not free what it copies.
    if (from == into) return Success;
    // Must come before the struct assignment, which overwrites the only pointers to the old
    // arrays.
    FreeTypeArrays(*into);
    *into = *from;
    // The assignment has just copied the source's pointers. They are cleared before the first
    // allocation, so a return on failure cannot leave both types owning the same arrays.
    into->map = nullptr;
    into->preserve = nullptr;
    into->levelNames = nullptr;
    if (from->map && from->mapCount > 0) {
        into->map = XallocArray<XkbKeyTypeEntry>(from->mapCount);
        if (!into->map) return BadAlloc;
        std::memcpy(into->map, from->map, sizeof(XkbKeyTypeEntry) * from->mapCount);
    }
    // preserve has one entry for each map entry, so mapCount is its length too.
    if (from->preserve && from->mapCount > 0) {
        into->preserve = XallocArray<XkbMods>(from->mapCount);
        if (!into->preserve) return BadAlloc;
        std::memcpy(into->preserve, from->preserve, sizeof(XkbMods) * from->mapCount);
    }
    if (from->levelNames && from->numLevels > 0) {
        into->levelNames = XallocArray<Atom>(from->numLevels);
        if (!into->levelNames) return BadAlloc;
        std::memcpy(into->levelNames, from->levelNames, sizeof(Atom) * from->numLevels);
    }
    return Success;
}

// Stops at the first failure; the types copied before it keep their new contents. The target
// entries must be valid or zeroed, since each copy frees what it finds there.
int SrvXkbCopyKeyTypes(const XkbKeyType* from, XkbKeyType* into, int num_types) {
    if (!from || !into || num_types < 0) return BadMatch;
    for (int i = 0; i < num_types; i++) {
        int rc = SrvXkbCopyKeyType(&from[i], &into[i]);
        if (rc != Success) return rc;
    }
    return Success;
}

// Writes the required types whose bits are set in `which` (bit i for type i) and replaces what
// those entries held. A keypadVMod outside the virtual modifier range, such as -1, means that
// there is none.
int SrvXkbInitCanonicalKeyTypes(XkbKeyboard* xkb, unsigned which, int keypadVMod) {
    if (!xkb) return BadMatch;
    int rc = SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, XkbNumRequiredTypes);
    if (rc != Success) return rc;
    // Local, unlike the other maps, because its second entry depends on keypadVMod. It starts out
    // inactive, with no modifiers.
    XkbKeyTypeEntry keypadMap[] = {{TRUE, 1, {Shift, Shift, 0}}, {FALSE, 1, {0, 0, 0}}};
    // Only a template: it points at static and stack arrays, so it is deep-copied and its pointers
    // must not reach the keyboard.
    XkbKeyType canonical[XkbNumRequiredTypes] = {
        {{0, 0, 0}, 1, 0, nullptr, nullptr, None, nullptr},
        {{Shift, Shift, 0}, 2, 1, twoLevelMap, nullptr, None, nullptr},
        {{Shift | Lock, Shift | Lock, 0}, 2, 2, alphabeticMap, alphabeticPreserve, None, nullptr},
        {{Shift, Shift, 0}, 2, 2, keypadMap, nullptr, None, nullptr},
    };
    if (keypadVMod >= 0 && keypadVMod < XkbNumVirtualMods) {
        // The index becomes a mask: keypadVMod 2 gives 1 << 2, or 4, which goes into both the
        // type's modifiers and its second map entry.
        auto vmod = static_cast<CARD16>(1u << keypadVMod);
        canonical[XkbKeypadIndex].mods.vmods = vmod;
        keypadMap[1].mods = {0, 0, vmod};
    }
    XkbClientMap* map = xkb->clientMap;
    for (int i = 0; i < XkbNumRequiredTypes; i++) {
        if (!(which & (1u << i))) continue;
        rc = SrvXkbCopyKeyType(&canonical[i], &map->types[i]);
        if (rc != Success) return rc;
    }
    // The count is raised but never lowered, so types that follow the required ones are kept.
    if (map->numTypes < XkbNumRequiredTypes) map->numTypes = XkbNumRequiredTypes;
    return Success;
}

// Returns the type with that name, resized to fit, or appends a new one. The pointer leads into
// the types array and is valid until that array is next reallocated.
XkbKeyType* SrvXkbAddKeyType(XkbKeyboard* xkb, Atom name, int map_count, Bool want_preserve,
                             int num_lvls) {
    if (!xkb || num_lvls < 1) return nullptr;
    // Looks the name up and resizes a match. It reads xkb->clientMap anew on each call because the
    // map may be created between its two uses.
    auto existing = [&]() -> XkbKeyType* {
        XkbClientMap* map = xkb->clientMap;
        for (int i = 0; map && map->types && i < map->numTypes; i++) {
            if (map->types[i].name != name) continue;
            if (SrvXkbResizeKeyType(xkb, i, map_count, want_preserve, num_lvls) != Success)
                return nullptr;
            return &map->types[i];
        }
        return nullptr;
    };
    if (XkbKeyType* type = existing()) return type;
    XkbClientMap* map = xkb->clientMap;
    // A new type may not land on an index reserved for a required type, so those are filled in
    // first.
    if (!map || !map->types || map->numTypes < XkbNumRequiredTypes) {
        // One more than required, so that the new type fits without another reallocation.
        if (SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, XkbNumRequiredTypes + 1) != Success)
            return nullptr;
        map = xkb->clientMap;
        unsigned missing = 0;
        // Sets a bit for each index not yet in use: with 1 type present and 4 required, bits 1 to
        // 3 give the mask 14, and type 0 is left as it is.
        for (int i = map->numTypes; i < XkbNumRequiredTypes; i++)
            missing |= 1u << i;
        if (SrvXkbInitCanonicalKeyTypes(xkb, missing, -1) != Success) return nullptr;
        if (XkbKeyType* type = existing()) return type;
    }
    // All three values go into CARD8 fields. This runs before any growth, so the numTypes + 1
    // below is at most 255.
    if (map_count < 0 || map_count > Max8 || num_lvls > Max8 || map->numTypes >= Max8)
        return nullptr;
    if (map->numTypes >= map->sizeTypes &&
        SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, map->numTypes + 1u) != Success)
        return nullptr;
    // Taken only now, because growing the array may have moved it. The entry is the first spare
    // one and is not counted yet.
    XkbKeyType& type = map->types[map->numTypes];
    type = XkbKeyType{};
    type.numLevels = static_cast<CARD8>(num_lvls);
    type.mapCount = static_cast<CARD8>(map_count);
    type.name = name;
    if (map_count > 0) {
        type.map = XcallocArray<XkbKeyTypeEntry>(static_cast<unsigned long>(map_count));
        if (want_preserve)
            type.preserve = XcallocArray<XkbMods>(static_cast<unsigned long>(map_count));
        if (!type.map || (want_preserve && !type.preserve)) {
            FreeTypeArrays(type);
            type = XkbKeyType{};
            return nullptr;
        }
    }
    // Counted last, so a failed allocation above leaves the list of types as it was.
    map->numTypes++;
    return &type;
}

// Changes a type's map size and level count, then brings the symbols of the keys that use it into
// line. Growing may lay out the whole symbol store again; shrinking blanks the dropped levels in
// place.
int SrvXkbResizeKeyType(XkbKeyboard* xkb, int type_ndx, int map_count, Bool want_preserve,
                        int new_num_lvls) {
    if (!xkb || !xkb->clientMap || !xkb->clientMap->types) return BadValue;
    XkbClientMap* map = xkb->clientMap;
    if (type_ndx < 0 || type_ndx >= map->numTypes || map_count < 0 || new_num_lvls < 1)
        return BadValue;
    // The required types have fixed level counts, one for the first and two for the other three,
    // so only their maps can be resized.
    if (type_ndx == XkbOneLevelIndex && new_num_lvls != 1) return BadMatch;
    if (type_ndx >= XkbTwoLevelIndex && type_ndx <= XkbKeypadIndex && new_num_lvls != 2)
        return BadMatch;
    if (map_count > Max8 || new_num_lvls > Max8) return BadAlloc;
    XkbKeyType& type = map->types[type_ndx];

    if (map_count > 0) {
        if (!type.map || type.mapCount < map_count) {
            type.map = GrowOrFree(type.map, type.map ? type.mapCount : 0, map_count);
            if (!type.map) {
                // map and preserve are parallel, so when one is lost the other goes too and
                // mapCount drops to 0.
                Xfree(type.preserve);
                type.preserve = nullptr;
                type.mapCount = 0;
                return BadAlloc;
            }
        }
        if (want_preserve) {
            // Still compares with the old mapCount, which is why the field is not updated until
            // both arrays have been handled; otherwise a preserve array that is too short would
            // look large enough.
            if (!type.preserve || type.mapCount < map_count) {
                type.preserve =
                    GrowOrFree(type.preserve, type.preserve ? type.mapCount : 0, map_count);
                if (!type.preserve) {
                    Xfree(type.map);
                    type.map = nullptr;
                    type.mapCount = 0;
                    return BadAlloc;
                }
            }
        } else {
            Xfree(type.preserve);
            type.preserve = nullptr;
        }
    } else {
        Xfree(type.map);
        Xfree(type.preserve);
        type.map = nullptr;
        type.preserve = nullptr;
    }
    type.mapCount = static_cast<CARD8>(map_count);

    if (new_num_lvls > type.numLevels || !type.levelNames) {
        long used = type.levelNames ? type.numLevels : 0;
        type.levelNames = GrowOrFree(type.levelNames, used, new_num_lvls);
        if (!type.levelNames) return BadAlloc;
    }

    const int oldLevels = type.numLevels;
    const int n = new_num_lvls;
    // With the same level count, or no symbols to move, only the number itself remains to be
    // stored.
    if (n == oldLevels || !map->keySymMap || !map->syms) {
        type.numLevels = static_cast<CARD8>(n);
        return Success;
    }
    // The keys that use the type in some group, among those laid out for it.
    bool uses[XkbPerKeyEntries] = {};
    for (int k = FirstKey(xkb); k <= LastKey(xkb); k++) {
        const XkbSymMap& m = map->keySymMap[k];
        // Worked out in advance, because the loop that moves the symbols changes widths. A key
        // narrower than the old level count was not laid out for this type and is left alone.
        uses[k] = m.width >= oldLevels && KeyUsesType(m, type_ndx);
    }
    if (n > oldLevels) {
        // Starts at 1 for the reserved slot 0.
        long total = 1;
        bool relay = false;
        for (int k = FirstKey(xkb); k <= LastKey(xkb); k++) {
            const XkbSymMap& m = map->keySymMap[k];
            int groups = XkbNumGroups(m.groupInfo);
            if (uses[k] && m.width < n) {
                // All groups of a key share one width, so they all widen even if just one uses the
                // type: 2 groups going from width 2 to 3 need 6 slots, not 4.
                total += static_cast<long>(groups) * n;
                relay = true;
            } else {
                total += static_cast<long>(groups) * m.width;
            }
        }
        if (relay) {
            // Adds a fifth as spare room for later appends: a total of 100 gives 120 slots.
            long size = total * 12 / 10;
            if (size > Max16) return BadAlloc;
            KeySym* syms = XcallocArray<KeySym>(static_cast<unsigned long>(size));
            // Up to here the old symbol store and numLevels are untouched, so the keys still match
            // the type's level count when this fails.
            if (!syms) return BadAlloc;
            long next = 1;
            for (int k = FirstKey(xkb); k <= LastKey(xkb); k++) {
                XkbSymMap& m = map->keySymMap[k];
                int groups = XkbNumGroups(m.groupInfo);
                const KeySym* old = &map->syms[m.offset];
                if (uses[k] && m.width < n) {
                    // Symbols sit at group * width + level, so each group is copied separately to
                    // its new place. Going from width 2 to 3, group 1 moves from slot 2 to slot 3
                    // of the key's area, and the added levels stay zero, which is NoSymbol.
                    for (int g = 0; g < groups; g++)
                        std::memcpy(&syms[next + g * n], &old[g * m.width],
                                    sizeof(KeySym) * m.width);
                    m.width = static_cast<CARD8>(n);
                } else {
                    std::memcpy(&syms[next], old, sizeof(KeySym) * groups * m.width);
                }
                // Uses the new width, as does the step of `next`. A key without symbols gets
                // offset 0, the reserved slot.
                m.offset = static_cast<CARD16>(groups * m.width != 0 ? next : 0);
                next += static_cast<long>(groups) * m.width;
            }
            // Every key in the range has been copied and has its new offset by now, so the old
            // store is no longer needed.
            Xfree(map->syms);
            map->syms = syms;
            map->sizeSyms = static_cast<CARD16>(size);
            map->numSyms = static_cast<CARD16>(next);
        }
        type.numLevels = static_cast<CARD8>(n);
        return Success;
    }
    // Shrinking: the levels beyond the new count go.
    for (int k = FirstKey(xkb); k <= LastKey(xkb); k++) {
        if (!uses[k]) continue;
        XkbSymMap& m = map->keySymMap[k];
        KeySym* syms = &map->syms[m.offset];
        for (int g = 0; g < XkbNumGroups(m.groupInfo) && g < XkbNumKbdGroups; g++) {
            // Other groups of the same key may use other types and keep all their levels.
            if (m.ktIndex[g] != type_ndx) continue;
            // The width stays, so nothing has to move. For width 3 and 2 remaining levels, group 1
            // loses slot 1 * 3 + 2 = 5 of the key's area.
            for (int l = std::min(oldLevels, n); l < m.width; l++)
                syms[g * m.width + l] = NoSymbol;
        }
    }
    type.numLevels = static_cast<CARD8>(n);
    return Success;
}

// Gives the key room for `needed` symbols and returns its area, keeping the symbols it has. Only
// the offset is updated: width and groupInfo still describe the old area until the caller sets
// them. Other pointers into the store may be invalid afterwards.
KeySym* SrvXkbResizeKeySyms(XkbKeyboard* xkb, int key, int needed) {
    if (!xkb || !xkb->clientMap || !xkb->clientMap->syms || !xkb->clientMap->keySymMap || key < 0 ||
        key >= XkbPerKeyEntries || needed < 0)
        return nullptr;
    XkbClientMap* map = xkb->clientMap;
    XkbSymMap& km = map->keySymMap[key];
    // Returns the reserved slot rather than null, so that null keeps meaning failure.
    if (needed == 0) {
        km.offset = 0;
        return map->syms;
    }
    int present = XkbKeyNumSyms(xkb, key);
    if (present >= needed) return &map->syms[km.offset];
    // Appends behind the symbols in use: with numSyms 90, size 100 and 6 needed, the area starts
    // at 90 and numSyms becomes 96. The key's old area is left as a gap until the next rebuild.
    if (map->sizeSyms - map->numSyms >= needed) {
        KeySym* area = &map->syms[map->numSyms];
        std::memcpy(area, &map->syms[km.offset], sizeof(KeySym) * present);
        ZeroFrom(area, present, needed);
        km.offset = map->numSyms;
        map->numSyms = static_cast<CARD16>(map->numSyms + needed);
        return area;
    }
    // Rebuild: the store compacts and the key gets its area at the end of
    // its keycode's turn.
    int first = std::min<int>(FirstKey(xkb), key), last = std::max<int>(LastKey(xkb), key);
    long total = 1;
    for (int k = first; k <= last; k++)
        total += k == key ? needed : XkbKeyNumSyms(xkb, k);
    // Adds at least 32 slots so that small requests do not cause a rebuild each time: a store of
    // 372 with 4 needed grows to 404. The total wins if it is larger still.
    long size = std::max<long>(static_cast<long>(map->sizeSyms) + std::max(needed, 32), total);
    if (size > Max16) return nullptr;
    KeySym* syms = XcallocArray<KeySym>(static_cast<unsigned long>(size));
    if (!syms) return nullptr;
    long next = 1;
    for (int k = first; k <= last; k++) {
        int count = k == key ? needed : XkbKeyNumSyms(xkb, k);
        if (count == 0) continue;
        // The resized key has fewer symbols than needed at this point, so only those present are
        // copied; the rest of its area is already zero.
        int copy = k == key ? present : count;
        std::memcpy(&syms[next], &map->syms[map->keySymMap[k].offset], sizeof(KeySym) * copy);
        map->keySymMap[k].offset = static_cast<CARD16>(next);
        next += count;
    }
    Xfree(map->syms);
    map->syms = syms;
    map->sizeSyms = static_cast<CARD16>(size);
    map->numSyms = static_cast<CARD16>(next);
    // km refers to the key's entry in keySymMap, so its offset is the one the loop has just
    // stored.
    return &syms[km.offset];
}

// The counterpart of SrvXkbResizeKeySyms for actions. For 0 it drops the key's actions and returns
// null, so a null result is a failure only when `needed` was positive.
XkbAction* SrvXkbResizeKeyActions(XkbKeyboard* xkb, int key, int needed) {
    if (!xkb || !xkb->serverMap || !xkb->serverMap->keyActions || !xkb->serverMap->actions ||
        key < 0 || key >= XkbPerKeyEntries || needed < 0)
        return nullptr;
    XkbServerMap* map = xkb->serverMap;
    if (needed == 0) {
        map->keyActions[key] = 0;
        return nullptr;
    }
    auto symsOf = [&](int k) {
        return xkb->clientMap && xkb->clientMap->keySymMap ? XkbKeyNumSyms(xkb, k) : 0;
    };
    // No action count is stored per key; the symbol count stands for it. The test therefore holds
    // only while the key's groups and width still describe the area that was allocated for its
    // actions.
    if (map->keyActions[key] && symsOf(key) >= needed) return &map->actions[map->keyActions[key]];
    if (map->sizeActions - map->numActions >= needed) {
        map->keyActions[key] = map->numActions;
        map->numActions = static_cast<CARD16>(map->numActions + needed);
        XkbAction* area = &map->actions[map->keyActions[key]];
        // The area handed out here starts blank, and the caller fills it in.
        ZeroFrom(area, 0, needed);
        return area;
    }
    int first = std::min<int>(FirstKey(xkb), key), last = std::max<int>(LastKey(xkb), key);
    // Actions a key has, bounded by what the old store really holds.
    auto actionsOf = [&](int k) {
        if (!map->keyActions[k]) return 0;
        long room = static_cast<long>(map->numActions) - map->keyActions[k];
        // For example, with numActions 20, a key starting at 17 and 6 symbols, only 3 actions are
        // within the store, so 3 are counted and the copy stays inside it.
        return static_cast<int>(std::clamp<long>(symsOf(k), 0, std::max<long>(room, 0)));
    };
    long total = 1;
    for (int k = first; k <= last; k++)
        total += k == key ? needed : actionsOf(k);
    // Leaves 8 spare actions: 40 in use and 4 needed give 52.
    long size = std::max<long>(static_cast<long>(map->numActions) + needed + 8, total);
    if (size > Max16) return nullptr;
    XkbAction* actions = XcallocArray<XkbAction>(static_cast<unsigned long>(size));
    if (!actions) return nullptr;
    long next = 1;
    for (int k = first; k <= last; k++) {
        int count = k == key ? needed : actionsOf(k);
        // Keys without actions are skipped, so their index keeps the 0 that says so.
        if (count == 0) continue;
        int copy = k == key ? std::min(actionsOf(k), needed) : count;
        std::memcpy(&actions[next], &map->actions[map->keyActions[k]], sizeof(XkbAction) * copy);
        map->keyActions[k] = static_cast<CARD16>(next);
        next += count;
    }
    Xfree(map->actions);
    map->actions = actions;
    map->sizeActions = static_cast<CARD16>(size);
    map->numActions = static_cast<CARD16>(next);
    return &actions[map->keyActions[key]];
}

// Keeps one contiguous range per kind of change, so keys lying between two changed ones are
// reported too. If the bit for `kind` is not set, first and num are stale and the range starts
// again with this key.
void SrvXkbExtendRange(CARD16* changedMask, CARD16 kind, int key, CARD8* first, CARD8* num) {
    if (*changedMask & kind) {
        // Fixed before either field changes: first 10 and num 5 end at 14, so key 8 gives first 8
        // and num 7, while key 20 gives num 11.
        int last = *first + *num - 1;
        if (key < *first) {
            *num = static_cast<CARD8>(last - key + 1);
            *first = static_cast<CARD8>(key);
        } else if (key > last) {
            *num = static_cast<CARD8>(key - *first + 1);
        }
        return;
    }
    *first = static_cast<CARD8>(key);
    *num = 1;
    *changedMask = static_cast<CARD16>(*changedMask | kind);
}

void SrvXkbExtendRange(CARD32* changedMask, CARD32 kind, int key, CARD8* first, CARD8* num) {
    // Uses a one-bit local mask to carry over whether the range has been started, since a 32-bit
    // mask does not fit the other overload.
    CARD16 bit = (*changedMask & kind) ? 1 : 0;
    SrvXkbExtendRange(&bit, 1, key, first, num);
    *changedMask |= kind;
}

// Widens the keycode range and clears the keys that join it. An end that lies inside the current
// range is left where it is, so the range never narrows. With `changes` null the work is the same,
// but nothing is recorded.
int SrvXkbChangeKeycodeRange(XkbKeyboard* xkb, int minKC, int maxKC, XkbChanges* changes) {
    if (!xkb || minKC < XkbMinLegalKeyCode || maxKC > XkbMaxLegalKeyCode) return BadValue;
    if (maxKC < minKC) return BadMatch;
    XkbClientMap* cmap = xkb->clientMap;
    XkbServerMap* smap = xkb->serverMap;
    XkbNames* names = xkb->names;
    // Zeroes keys from..to of every per-key array present and widens the
    // matching change ranges over them.
    auto clearKeys = [&](int from, int to) {
        auto span = [&](auto* array) {
            // ZeroFrom stops before its last argument, while from..to includes both ends, hence
            // the + 1.
            if (array) ZeroFrom(array, from, to + 1);
            return array != nullptr;
        };
        auto extend = [&](bool present, CARD16 kind, CARD8* first, CARD8* num) {
            if (!present || !changes) return;
            // Adding the two ends is enough, because the range covers whatever lies between them.
            SrvXkbExtendRange(&changes->map.changed, kind, from, first, num);
            SrvXkbExtendRange(&changes->map.changed, kind, to, first, num);
        };
        XkbMapChanges* mc = changes ? &changes->map : nullptr;
        // Gives f a valid address to return when there are no changes to record; extend returns
        // before writing to it.
        CARD8 scratch[2];
        auto f = [&](CARD8 XkbMapChanges::*field) { return mc ? &(mc->*field) : &scratch[0]; };
        extend(span(cmap ? cmap->keySymMap : nullptr), XkbKeySymsMask,
               f(&XkbMapChanges::firstKeySym), f(&XkbMapChanges::numKeySyms));
        extend(span(cmap ? cmap->modMap : nullptr), XkbModifierMapMask,
               f(&XkbMapChanges::firstModMapKey), f(&XkbMapChanges::numModMapKeys));
        extend(span(smap ? smap->behaviors : nullptr), XkbKeyBehaviorsMask,
               f(&XkbMapChanges::firstKeyBehavior), f(&XkbMapChanges::numKeyBehaviors));
        extend(span(smap ? smap->keyActions : nullptr), XkbKeyActionsMask,
               f(&XkbMapChanges::firstKeyAction), f(&XkbMapChanges::numKeyActions));
        extend(span(smap ? smap->vmodMap : nullptr), XkbVirtualModMapMask,
               f(&XkbMapChanges::firstVModMapKey), f(&XkbMapChanges::numVModMapKeys));
        // The names have a change record of their own with a 32-bit mask, so they cannot go
        // through extend.
        if (span(names ? names->keys : nullptr) && changes) {
            SrvXkbExtendRange(&changes->names.changed, XkbKeyNamesMask, from,
                              &changes->names.firstKey, &changes->names.numKeys);
            SrvXkbExtendRange(&changes->names.changed, XkbKeyNamesMask, to,
                              &changes->names.firstKey, &changes->names.numKeys);
        }
    };
    if (minKC < xkb->minKeyCode) {
        if (changes) changes->map.minKeyCode = static_cast<CARD8>(minKC);
        // Needs the old minimum, so the field is updated afterwards. Going from 10 to 8 clears
        // keys 8 and 9.
        clearKeys(minKC, xkb->minKeyCode - 1);
        xkb->minKeyCode = static_cast<CARD8>(minKC);
    }
    if (maxKC > xkb->maxKeyCode) {
        if (changes) changes->map.maxKeyCode = static_cast<CARD8>(maxKC);
        clearKeys(xkb->maxKeyCode + 1, maxKC);
        xkb->maxKeyCode = static_cast<CARD8>(maxKC);
    }
    return Success;
}

// szLeds is only capacity and numLeds stays 0, whereas nButtons is the real number of buttons,
// each starting with a zeroed action.
XkbDeviceInfo* SrvXkbAllocDeviceInfo(unsigned deviceSpec, unsigned nButtons, unsigned szLeds) {
    if (nButtons > Max16 || szLeds > Max16) return nullptr;
    XPtr<XkbDeviceInfo> devi(XcallocArray<XkbDeviceInfo>(1));
    if (!devi) return nullptr;
    devi->deviceSpec = static_cast<CARD16>(deviceSpec);
    devi->defaultKbdFeedback = XkbXINone;
    devi->defaultLedFeedback = XkbXINone;
    if (nButtons > 0) {
        devi->buttonActions = XcallocArray<XkbAction>(nButtons);
        if (!devi->buttonActions) return nullptr;
        devi->numButtons = static_cast<CARD16>(nButtons);
    }
    if (szLeds > 0) {
        devi->leds = XcallocArray<XkbDeviceLedInfo>(szLeds);
        if (!devi->leds) {
            // The XPtr releases only the XkbDeviceInfo itself, so the button actions must be freed
            // by hand on this path.
            Xfree(devi->buttonActions);
            return nullptr;
        }
        devi->sizeLeds = static_cast<CARD16>(szLeds);
    }
    return devi.release();
}

void SrvXkbFreeDeviceInfo(XkbDeviceInfo* devi, unsigned which, Bool freeDevI) {
    if (!devi) return;
    if (freeDevI) {
        which = XkbXI_AllDeviceFeaturesMask;
        Xfree(devi->name);
        devi->name = nullptr;
    }
    if (which & XkbXI_ButtonActionsMask) {
        Xfree(devi->buttonActions);
        devi->buttonActions = nullptr;
        devi->numButtons = 0;
    }
    if (which & XkbXI_IndicatorsMask) {
        // Only the full mask frees the records. A partial one keeps them, and numLeds with them,
        // and zeroes data inside each.
        if ((which & XkbXI_IndicatorsMask) == XkbXI_IndicatorsMask) {
            Xfree(devi->leds);
            devi->leds = nullptr;
            devi->numLeds = devi->sizeLeds = 0;
        } else {
            for (int i = 0; devi->leds && i < devi->numLeds; i++) {
                XkbDeviceLedInfo& led = devi->leds[i];
                if (which & XkbXI_IndicatorMapsMask)
                    std::memset(led.maps, 0, sizeof led.maps);
                else
                    std::memset(led.names, 0, sizeof led.names);
            }
        }
    }
    if (freeDevI) Xfree(devi);
}

// Finds the record for this class and id, or appends one, so a pair is not entered twice. Growth
// can move the array, which makes pointers from earlier calls invalid.
XkbDeviceLedInfo* SrvXkbAddDeviceLedInfo(XkbDeviceInfo* devi, unsigned ledClass, unsigned ledId) {
    if (!devi || (ledClass > 0xff && ledClass != XkbDfltXIClass) ||
        (ledId > 0xff && ledId != XkbDfltXIId))
        return nullptr;
    for (int i = 0; devi->leds && i < devi->numLeds; i++)
        if (devi->leds[i].ledClass == ledClass && devi->leds[i].ledId == ledId)
            return &devi->leds[i];
    if (!devi->leds || devi->numLeds >= devi->sizeLeds) {
        // Doubles the capacity, 1, 2, 4 and so on, so adding many records takes few reallocations.
        long size = devi->sizeLeds ? 2L * devi->sizeLeds : 1;
        if (size > Max16) return nullptr;
        XkbDeviceLedInfo* grown =
            devi->leds ? XreallocArray(devi->leds, static_cast<unsigned long>(size))
                       : XcallocArray<XkbDeviceLedInfo>(static_cast<unsigned long>(size));
        if (!grown) {
            Xfree(devi->leds);
            devi->leds = nullptr;
            devi->numLeds = devi->sizeLeds = 0;
            return nullptr;
        }
        // Read before devi->leds is replaced below: it separates a grown array, whose first
        // sizeLeds records are kept, from a new one that is set up entirely.
        long from = devi->leds ? devi->sizeLeds : 0;
        for (long i = from; i < size; i++) {
            grown[i] = XkbDeviceLedInfo{};
            grown[i].ledClass = grown[i].ledId = XkbXINone;
        }
        devi->leds = grown;
        devi->sizeLeds = static_cast<CARD16>(size);
    }
    XkbDeviceLedInfo& led = devi->leds[devi->numLeds++];
    led = XkbDeviceLedInfo{};
    led.ledClass = static_cast<CARD16>(ledClass);
    led.ledId = static_cast<CARD16>(ledId);
    return &led;
}

// Sets the exact number of button actions. Existing ones are kept up to the new total and added
// ones are zeroed.
int SrvXkbResizeDeviceButtonActions(XkbDeviceInfo* devi, unsigned newTotal) {
    if (!devi || newTotal > Max8) return BadValue;
    // An equal count is enough only if the array really exists; otherwise it is allocated below.
    if (newTotal == devi->numButtons && (newTotal == 0 || devi->buttonActions)) return Success;
    if (newTotal == 0) {
        Xfree(devi->buttonActions);
        devi->buttonActions = nullptr;
        devi->numButtons = 0;
        return Success;
    }
    long used = devi->buttonActions ? devi->numButtons : 0;
    // Also serves to shrink: going from 5 to 3 cuts the block, and nothing is zeroed because
    // `used` is past the new end.
    devi->buttonActions = GrowOrFree(devi->buttonActions, used, newTotal);
    if (!devi->buttonActions) {
        devi->numButtons = 0;
        return BadAlloc;
    }
    devi->numButtons = static_cast<CARD16>(newTotal);
    return Success;
}
