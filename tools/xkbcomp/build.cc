// The compiled records turned into a keyboard description: key names,
// types (the built-in ones where the source gives none), the compatibility
// map, indicators, symbols, the modifier maps and the virtual modifiers
// that follow from them.
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/protocol.h"
#include "compiler.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbdflts.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"

namespace xkbcomp {

namespace {

// Builds a complete keyboard description from the parsed sections, filling in default types and a
// default compatibility map where the source has none. The order matters: key names come first
// because symbols, overlays and modifier maps look keys up by name, and types precede symbols
// because a key's width depends on the levels of its types. Interpretations are applied once
// symbols and modifier maps stand, and only then can virtual modifiers be resolved to real ones. A
// failure records a message and returns null, and the partly built description is freed by its
// owner object.
Atom AtomOf(const std::string& s) {
    return s.empty() ? None : MakeAtom(s.c_str(), static_cast<unsigned>(s.size()), TRUE);
}

// Shorter names are padded with zeros and longer ones cut. A name that fills the array has no
// terminating NUL, so it must not be read as a C string.
void CopyName(char out[XkbKeyNameLength], const std::string& name) {
    std::memset(out, 0, XkbKeyNameLength);
    std::memcpy(out, name.data(), std::min<size_t>(name.size(), XkbKeyNameLength));
}

// The position in this list is the type's slot number, which ChooseType relies on when it returns
// the fixed indexes.
constexpr const char* requiredTypes[XkbNumRequiredTypes] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC",
                                                            "KEYPAD"};

// Frees a description on every early return.
struct Owned {
    XkbKeyboard* xkb;
    ~Owned() {
        if (xkb) SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
    }
    // Hands the description to the caller and leaves null behind, so the destructor then frees
    // nothing.
    XkbKeyboard* Release() { return std::exchange(xkb, nullptr); }
};

int TypeIndex(const XkbKeyboard* xkb, const char* name) {
    // FALSE looks the atom up without creating it. The None test matters because an unknown name
    // would otherwise match a type that has no name.
    Atom a = MakeAtom(name, static_cast<unsigned>(std::strlen(name)), FALSE);
    if (a == None) return -1;
    for (int t = 0; t < xkb->clientMap->numTypes; t++)
        if (xkb->clientMap->types[t].name == a) return t;
    return -1;
}

// The type a group gets from its symbols when the source names none.
int ChooseType(const XkbKeyboard* xkb, const std::vector<KeySym>& syms) {
    size_t n = syms.size();
    // Trailing empty levels do not count towards the type, so a symbol followed by NoSymbol is one
    // level. An empty list also ends up as one level.
    while (n > 1 && syms[n - 1] == NoSymbol)
        n--;
    if (n <= 1) return XkbOneLevelIndex;
    if (n == 2) {
        KeySym lower = 0, upper = 0;
        XkbConvertCase(syms[0], &lower, &upper);
        // The order the server's own choice for core rows takes.
        if (XkbKSIsKeypad(syms[0]) || XkbKSIsKeypad(syms[1])) return XkbKeypadIndex;
        // The pair a, A passes. The last test keeps out a caseless symbol given twice, such as 1,
        // 1, whose lower and upper forms are equal and match both positions.
        if (lower == syms[0] && upper == syms[1] && lower != upper) return XkbAlphabeticIndex;
        return XkbTwoLevelIndex;
    }
    // For three or more symbols the first type with enough levels wins. If there is none, the
    // two-level type is used and Build widens the key to hold the remaining symbols.
    for (int t = 0; t < xkb->clientMap->numTypes; t++)
        if (xkb->clientMap->types[t].numLevels >= n) return t;
    return XkbTwoLevelIndex;
}

} // namespace

// Returns a description the caller owns, or null after Fail. The defined mask is stored only on
// success, and definedRtrn may be null.
XkbKeyboard* Compiler::Build(unsigned* definedRtrn) {
    const bool hasKeycodes = have[int(Kind::Keycodes)], hasTypes = have[int(Kind::Types)];
    const bool hasCompat = have[int(Kind::Compat)], hasSymbols = have[int(Kind::Symbols)];
    label_.clear();
    if (hasSymbols && !hasKeycodes) {
        Fail("symbols need keycodes");
        return nullptr;
    }
    Owned own{SrvXkbAllocKeyboard()};
    XkbKeyboard* xkb = own.xkb;
    if (!xkb) {
        Fail("out of memory");
        return nullptr;
    }
    unsigned defined = 0;
    auto oom = [&]() -> XkbKeyboard* {
        Fail("out of memory");
        return nullptr;
    };

    // Keycodes.
    int minKey = keycodes.minimum, maxKey = keycodes.maximum;
    // A negative limit means the source set none, and it is then taken from the keys: codes 9 and
    // 120 alone give the range 9 to 120.
    for (const auto& [name, code] : keycodes.keys) {
        if (keycodes.minimum < 0) minKey = minKey < 0 ? code : std::min(minKey, code);
        if (keycodes.maximum < 0) maxKey = std::max(maxKey, code);
    }
    // Reached with a negative value only when there is neither a limit nor a key to derive one
    // from.
    if (minKey < 0) minKey = XkbMinLegalKeyCode;
    if (maxKey < 0) maxKey = XkbMaxLegalKeyCode;
    if (minKey > maxKey) {
        Fail("minimum keycode above maximum");
        return nullptr;
    }
    // Can fail only against a limit the source states, since a derived one already covers the
    // codes. It has to precede the use of codes as indexes into the key names.
    for (const auto& [name, code] : keycodes.keys)
        if (code < minKey || code > maxKey) {
            Fail("key <" + name + "> outside the keycode range");
            return nullptr;
        }
    xkb->minKeyCode = static_cast<CARD8>(minKey);
    xkb->maxKeyCode = static_cast<CARD8>(maxKey);
    if (SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, static_cast<int>(keycodes.aliases.size())) !=
        Success)
        return oom();
    XkbNames* names = xkb->names;
    if (hasKeycodes) {
        if (keycodes.aliases.size() > 255) {
            Fail("too many aliases");
            return nullptr;
        }
        for (const auto& [name, code] : keycodes.keys)
            CopyName(names->keys[code].name, name);
        for (size_t a = 0; a < keycodes.aliases.size(); a++) {
            CopyName(names->keyAliases[a].aliasName, keycodes.aliases[a].first);
            CopyName(names->keyAliases[a].realName, keycodes.aliases[a].second);
        }
        names->keycodes = AtomOf(keycodes.name);
        defined |= XkmKeyNamesMask;
    }
    bool anyLed = false;
    for (const auto& led : keycodes.leds)
        anyLed |= led.has_value();
    // Indicators in the compatibility section need the maps too, even if the keycodes name none,
    // because they are stored in xkb->indicators further down.
    if (anyLed || (hasCompat && !compat.leds.empty())) {
        if (SrvXkbAllocIndicatorMaps(xkb) != Success) return oom();
        for (int i = 0; i < XkbNumIndicators; i++) {
            const auto& led = keycodes.leds[static_cast<size_t>(i)];
            if (!led) continue;
            names->indicators[i] = AtomOf(led->name);
            // Bit i stands for indicator i; a virtual one keeps its name but leaves the bit clear.
            if (!led->isVirtual) xkb->indicators->physIndicators |= 1u << i;
        }
        defined |= XkmIndicatorsMask;
    }

    // Key types: the four required ones first.
    if (!hasTypes) {
        if (XkbInstallDefaultTypes(xkb) != Success) return oom();
    } else {
        // The index in this list becomes the type's slot. The four required types come first, with
        // null for one the source lacks, and the others follow in source order.
        std::vector<const TypeDef*> order;
        std::vector<int> fromDefault; // required slots the source leaves out
        for (int r = 0; r < XkbNumRequiredTypes; r++) {
            auto found = std::find_if(types.types.begin(), types.types.end(),
                                      [&](const TypeDef& d) { return d.name == requiredTypes[r]; });
            order.push_back(found == types.types.end() ? nullptr : &*found);
        }
        // Compares addresses, not names, so a second definition of a required type is kept as an
        // additional type.
        for (const TypeDef& d : types.types)
            if (std::find(order.begin(), order.end(), &d) == order.end()) order.push_back(&d);
        if (order.size() > 255) {
            Fail("too many types");
            return nullptr;
        }
        // A set of default types is built only if a required slot is empty. It stays alive until
        // the copy loop is done and is then freed.
        Owned dflt{nullptr};
        if (std::find(order.begin(), order.end(), nullptr) != order.end()) {
            dflt.xkb = SrvXkbAllocKeyboard();
            if (!dflt.xkb || XkbInstallDefaultTypes(dflt.xkb) != Success) return oom();
        }
        if (SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, static_cast<unsigned>(order.size())) !=
            Success)
            return oom();
        XkbClientMap* map = xkb->clientMap;
        for (size_t t = 0; t < order.size(); t++) {
            const TypeDef* d = order[t];
            int rc;
            if (!d) {
                rc = SrvXkbCopyKeyType(&dflt.xkb->clientMap->types[t], &map->types[t]);
            } else {
                // Levels count from zero, so the number needed is the highest one mentioned plus
                // one: an entry for level 2 makes three levels. A type without entries or names
                // has one.
                int levels = 1;
                for (const auto& e : d->entries)
                    levels = std::max(levels, e.level + 1);
                for (const auto& [level, name] : d->levelNames)
                    levels = std::max(levels, level + 1);
                // Slot 0 must have exactly one level and the other three required slots exactly
                // two, as code that picks these types by index expects.
                if (t < XkbNumRequiredTypes && levels != (t == 0 ? 1 : 2)) {
                    Fail("type \"" + d->name + "\" has the wrong number of levels");
                    return nullptr;
                }
                std::vector<XkbKeyTypeEntry> entries;
                std::vector<XkbMods> preserve;
                bool preserves = false;
                for (const auto& e : d->entries) {
                    // An entry that uses virtual modifiers starts inactive, because their real
                    // modifiers are not known yet. The loop at the end of Build settles it.
                    entries.push_back({e.mods.vmods == 0,
                                       static_cast<CARD8>(e.level),
                                       {e.mods.real, e.mods.real, e.mods.vmods}});
                    // The preserve list runs parallel to the entries, so an entry without one gets
                    // an empty element to keep the indexes in step. The list is passed on only if
                    // at least one entry has a preserve.
                    ModSpec p = e.preserve.value_or(ModSpec{});
                    preserves |= e.preserve.has_value();
                    preserve.push_back({p.real, p.real, p.vmods});
                }
                std::vector<Atom> levelNames(static_cast<size_t>(levels), None);
                for (const auto& [level, name] : d->levelNames)
                    levelNames[static_cast<size_t>(level)] = AtomOf(name);
                XkbKeyType from{};
                from.mods = {d->mods.real, d->mods.real, d->mods.vmods};
                from.numLevels = static_cast<CARD8>(levels);
                from.mapCount = static_cast<CARD8>(entries.size());
                // The structure only borrows the local vectors, so they must remain untouched
                // until the copy call below has returned.
                from.map = entries.empty() ? nullptr : entries.data();
                from.preserve = preserves ? preserve.data() : nullptr;
                from.name = AtomOf(d->name);
                from.levelNames = levelNames.data();
                rc = SrvXkbCopyKeyType(&from, &map->types[t]);
            }
            if (rc != Success) return oom();
        }
        // TypeIndex and ChooseType search up to this count, so it has to be set before symbols are
        // handled.
        map->numTypes = static_cast<CARD8>(order.size());
        names->types = AtomOf(types.name);
    }
    defined |= XkmTypesMask;

    // Compatibility map.
    if (!hasCompat) {
        if (XkbInstallDefaultCompat(xkb) != Success) return oom();
    } else {
        const unsigned n = static_cast<unsigned>(compat.interps.size());
        // Asks for room for at least one interpretation even when the source has none; numSI below
        // still records the true count.
        if (SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, std::max(n, 1u)) != Success) return oom();
        for (unsigned s = 0; s < n; s++) {
            const InterpDef& d = compat.interps[s];
            xkb->compatMap->symInterpret[s] = {d.sym,  d.flags,      d.match,
                                               d.mods, d.virtualMod, d.action};
        }
        xkb->compatMap->numSI = static_cast<CARD16>(n);
        // A group the source does not mention gets an empty modifier set.
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            ModSpec m = compat.groups[static_cast<size_t>(g)].value_or(ModSpec{});
            xkb->compatMap->groups[g] = {m.real, m.real, m.vmods};
        }
        for (const LedMapDef& led : compat.leds) {
            const Atom name = AtomOf(led.name);
            int slot = -1;
            // A slot already carrying the name is preferred, so a map joins the indicator the
            // keycodes declared. Otherwise the second loop takes the first unnamed slot; it does
            // nothing once slot is set.
            for (int i = 0; i < XkbNumIndicators && slot < 0; i++)
                if (names->indicators[i] == name) slot = i;
            for (int i = 0; i < XkbNumIndicators && slot < 0; i++)
                if (names->indicators[i] == None) slot = i;
            if (slot < 0) {
                Fail("no indicator left for \"" + led.name + "\"");
                return nullptr;
            }
            names->indicators[slot] = name;
            xkb->indicators->maps[slot] = led.map;
        }
        names->compat = AtomOf(compat.name);
    }
    defined |= XkmCompatMapMask;

    // Symbols.
    if (SrvXkbAllocClientMap(xkb, XkbKeySymsMask | XkbModifierMapMask, 0) != Success ||
        SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0) != Success ||
        SrvXkbAllocControls(xkb, ~0u) != Success)
        return oom();
    XkbClientMap* map = xkb->clientMap;
    XkbServerMap* smap = xkb->serverMap;
    // Returns 0 for an unknown name, which cannot be mistaken for a key because legal keycodes
    // start at 8. TRUE lets aliases match as well.
    auto codeOf = [&](const std::string& name) -> int {
        char key[XkbKeyNameLength];
        CopyName(key, name);
        return XkbFindKeycodeByName(xkb, key, TRUE);
    };
    int maxGroups = 1;
    if (hasSymbols) {
        for (const KeyDef& k : symbols.keys) {
            const int code = codeOf(k.name);
            if (code == 0) {
                warnings_.push_back("key <" + k.name + "> has no keycode; ignored");
                continue;
            }
            // The last group with symbols or actions sets the count. If only groups 1 and 3 are
            // given, the key has three groups and the empty second one becomes one-level.
            int nGroups = 0, types[XkbNumKbdGroups] = {};
            for (int g = 0; g < XkbNumKbdGroups; g++)
                if (k.groups[g].syms || k.groups[g].acts) nGroups = g + 1;
            int width = 1;
            CARD8 expl = 0;
            for (int g = 0; g < nGroups; g++) {
                const KeyDef::Group& grp = k.groups[g];
                if (grp.type) {
                    types[g] = TypeIndex(xkb, grp.type->c_str());
                    if (types[g] < 0) {
                        Fail("key <" + k.name + ">: unknown type \"" + *grp.type + "\"");
                        return nullptr;
                    }
                    // Bit g records that the source chose this group's type, which keeps automatic
                    // type selection from replacing it.
                    expl |= static_cast<CARD8>(1u << g);
                } else {
                    types[g] = ChooseType(xkb, grp.syms.value_or(std::vector<KeySym>{}));
                }
                // All groups of a key share one width, the largest that any type, symbol list or
                // action list needs. A group of two levels beside one of four symbols gives width
                // 4 and eight slots.
                width = std::max<int>(width, map->types[types[g]].numLevels);
                if (grp.syms) width = std::max<int>(width, static_cast<int>(grp.syms->size()));
                if (grp.acts) width = std::max<int>(width, static_cast<int>(grp.acts->size()));
            }
            if (width > XkbMaxKeyTypeWidth) {
                Fail("key <" + k.name + "> too wide");
                return nullptr;
            }
            KeySym* syms = SrvXkbResizeKeySyms(xkb, code, width * nGroups);
            if (!syms) return oom();
            XkbSymMap& km = map->keySymMap[code];
            km.width = static_cast<CARD8>(width);
            km.groupInfo = static_cast<CARD8>(nGroups | k.groupInfo.value_or(0));
            for (int g = 0; g < XkbNumKbdGroups; g++)
                km.ktIndex[g] = static_cast<CARD8>(g < nGroups ? types[g] : 0);
            syms = XkbKeySymsPtr(xkb, code);
            // Group g starts at g * width. Filling first leaves NoSymbol in the levels that a
            // shorter list does not reach.
            std::fill(syms, syms + width * nGroups, NoSymbol);
            bool acts = false;
            for (int g = 0; g < nGroups; g++) {
                if (const auto& s = k.groups[g].syms)
                    std::copy(s->begin(), s->end(), syms + g * width);
                acts |= k.groups[g].acts.has_value();
            }
            if (acts) {
                XkbAction* a = SrvXkbResizeKeyActions(xkb, code, width * nGroups);
                if (!a) return oom();
                std::fill(a, a + width * nGroups, XkbAction{});
                for (int g = 0; g < nGroups; g++)
                    if (const auto& list = k.groups[g].acts)
                        std::copy(list->begin(), list->end(), a + g * width);
                // Marks the actions as explicit, so that applying the compatibility map later does
                // not overwrite them.
                expl |= XkbExplicitInterpretMask;
            }
            maxGroups = std::max(maxGroups, nGroups);
            if (k.repeat) {
                expl |= XkbExplicitAutoRepeatMask;
                // One bit per keycode: code 38 is bit 6 of byte 4. The explicit flag goes on
                // whether repeat is turned on or off.
                CARD8& bits = xkb->controls->perKeyRepeat[code / 8];
                bits = static_cast<CARD8>(*k.repeat ? bits | (1u << (code % 8))
                                                    : bits & ~(1u << (code % 8)));
            }
            if (k.vmods) {
                expl |= XkbExplicitVModMapMask;
                smap->vmodMap[code] = *k.vmods;
            }
            if (k.behavior) {
                XkbBehavior b = *k.behavior;
                // The overlay key is named in the source but stored as a keycode. An unknown name
                // here fails the build, whereas an unknown key being defined is only warned about.
                if (!k.overlayKey.empty()) {
                    int over = codeOf(k.overlayKey);
                    if (over == 0) {
                        Fail("key <" + k.name + ">: unknown overlay key <" + k.overlayKey + ">");
                        return nullptr;
                    }
                    b.data = static_cast<CARD8>(over);
                }
                smap->behaviors[code] = b;
                expl |= XkbExplicitBehaviorMask;
            }
            smap->explicitComponents[code] = expl;
        }
        for (const auto& e : symbols.modMap) {
            int code = 0;
            if (e.sym) {
                // Takes the lowest keycode whose first symbol matches, so other keys with that
                // symbol are not mapped. This needs the symbols of all keys in place, hence a
                // separate loop after them.
                for (int k = xkb->minKeyCode; k <= xkb->maxKeyCode && !code; k++)
                    if (XkbKeyNumSyms(xkb, k) > 0 && XkbKeySymsPtr(xkb, k)[0] == *e.sym) code = k;
            } else {
                code = codeOf(e.key);
            }
            if (code == 0) {
                warnings_.push_back("modifier_map names a key that is not there; ignored");
                continue;
            }
            // Bits are added, not assigned, because several entries may name the same key.
            map->modMap[code] |= static_cast<CARD8>(1u << e.mod);
        }
        for (int g = 0; g < XkbNumKbdGroups; g++)
            if (const auto& n = symbols.groupNames[static_cast<size_t>(g)])
                names->groups[g] = AtomOf(*n);
        names->symbols = names->physSymbols = AtomOf(symbols.name);
        defined |= XkmSymbolsMask;
    }
    xkb->controls->numGroups = static_cast<CARD8>(maxGroups);
    // When TakeGeometry returns null, the geometry stays unset and its bit is not reported as
    // defined.
    if (have[int(Kind::Geometry)] && (xkb->geometry = TakeGeometry())) {
        XkbGeometry* g = xkb->geometry;
        g->name = AtomOf(geometryName.empty() ? "unnamed" : geometryName);
        // Colors are held as indexes until now and become pointers into the finished geometry's
        // own array. A negative index means no color was chosen.
        g->baseColor = baseColor_ >= 0 ? &g->colors[baseColor_] : nullptr;
        g->labelColor = labelColor_ >= 0 ? &g->colors[labelColor_] : nullptr;
        names->geometry = g->name;
        defined |= XkmGeometryMask;
    }

    // Interpretations give the remaining keys their actions and virtual
    // modifiers; the virtual modifiers' real modifiers follow.
    for (int k = xkb->minKeyCode; k <= xkb->maxKeyCode; k++)
        if (XkbKeyNumSyms(xkb, k) > 0)
            SrvXkbApplyCompatMapToKey(xkb, static_cast<KeyCode>(k), nullptr);
    // A virtual modifier takes the real modifiers of the keys that carry it, unless the source
    // binds it directly. If its only key has modMap 0x10, it becomes 0x10. Running this before the
    // compatibility pass would miss keys that get their virtual modifiers from an interpretation.
    for (int v = 0; v < XkbNumVirtualMods; v++) {
        CARD8 real = 0;
        for (int k = xkb->minKeyCode; k <= xkb->maxKeyCode; k++)
            if (smap->vmodMap[k] & (1u << v)) real |= map->modMap[k];
        smap->vmods[v] = vmodBindings[static_cast<size_t>(v)].value_or(real);
        names->vmods[v] = AtomOf(vmodNames[static_cast<size_t>(v)]);
        if (names->vmods[v] != None || smap->vmods[v]) defined |= XkmVirtualModsMask;
    }
    // The mask 0xffff covers all sixteen virtual modifiers, so the modifier masks derived from
    // them are recomputed before the loop below reads them.
    SrvXkbApplyVirtualModChanges(xkb, 0xffff, nullptr);
    for (int t = 0; t < map->numTypes; t++)
        for (int e = 0; e < map->types[t].mapCount; e++) {
            XkbKeyTypeEntry& entry = map->types[t].map[e];
            // An entry whose virtual modifiers resolved to nothing has a zero mask. Left active,
            // it would match when no modifier is held and select the wrong level.
            entry.active = entry.mods.vmods == 0 || entry.mods.mask != 0;
        }
    if (definedRtrn) *definedRtrn = defined;
    // The description must leave its owner here, or the destructor would free what the caller
    // receives.
    return own.Release();
}

} // namespace xkbcomp
