// GetNames and SetNames: the symbolic names of a keyboard's components,
// types and levels, indicators, virtual modifiers, groups, keys, aliases
// and radio groups.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbreplies.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

// Answers two requests about a keyboard's symbolic names: one packs the wanted names into a reply,
// the other checks new names and stores them. Reading is a two-pass job: XkbLayOutNames decides
// which sections exist and how many words they take, then WriteNames emits exactly those sections,
// so the two must agree on every count. Writing runs in stages: NamesPrologue finds the keyboard,
// CheckSetNames validates the body and records where its sections start, memory is obtained,
// ApplySetNames copies the values and NotifyNames sends the events. ApplySetNames has no failure
// path, so whatever can be refused must be refused before it.
constexpr CARD32 ComponentBits = 0x3f, TypeNames = 1u << 6, LevelNames = 1u << 7,
                 IndicatorNames = 1u << 8, KeyNames = 1u << 9, KeyAliases = 1u << 10,
                 VirtualModNames = 1u << 11, GroupNames = 1u << 12, RGNames = 1u << 13;
constexpr unsigned LedClassDefault = 0x300, LedIdDefault = 0x400;

// Follows both pointers without a test, so it is for a device that NamesPrologue has already
// resolved as a keyboard.
XkbKeyboard* DescriptionOf(InputDevice* device) {
    return device->key->xkbInfo->description;
}

// The names' six component atoms, in wire order.
Atom* ComponentAtom(XkbNames* names, int i) {
    // The position in this array is also the bit number in the which mask: bit 0 selects keycodes
    // and bit 5 compat. The index must stay within 0 to 5, and reordering the entries would change
    // the protocol.
    Atom* const atoms[] = {&names->keycodes,    &names->geometry, &names->symbols,
                           &names->physSymbols, &names->types,    &names->compat};
    return atoms[i];
}

// Used to turn a mask into the number of atoms that travel with it, since a set bit stands for one
// 4-byte atom.
int Bits(CARD32 mask) {
    return __builtin_popcount(mask);
}

// The outer remainder turns a padding of 4 into 0: n = 5 gives 3, while n = 8 gives 0.
std::size_t Pad(std::size_t n) {
    return (4 - n % 4) % 4;
}

// Bit i is set when entry i holds an atom, so {7, 0, 9} gives 5. The count must not exceed 32, the
// width of the mask.
template <typename T> CARD32 NonZero(const T* names, int count) {
    CARD32 mask = 0;
    for (int i = 0; i < count; i++)
        if (names[i]) mask |= 1u << i;
    return mask;
}

} // namespace

// Works out a reply without writing it. Requested sections that the keyboard has no data for are
// dropped from which, so the mask sent back names just what follows, and words is the body length
// in 4-byte units.
XkbNamesLayout XkbLayOutNames(const XkbKeyboard* xkb, CARD32 which) {
    XkbNamesLayout l;
    const XkbNames* names = xkb->names;
    // Type and level names live in the client map, not in the names record, so they can still be
    // reported when that record is absent.
    if (!names) which &= TypeNames | LevelNames;
    const XkbClientMap* map = xkb->clientMap;
    if (!map || !map->types) which &= ~(TypeNames | LevelNames);
    // Component atoms are counted by requested bit, even where the atom is None, because
    // WriteNames sends the None as well.
    l.words += Bits(which & ComponentBits);
    if (which & (TypeNames | LevelNames)) {
        l.numTypes = map->numTypes;
        // A type without a level-name array adds no atoms here. WriteNames skips the same types,
        // otherwise the length would disagree with the body.
        for (int i = 0; i < map->numTypes; i++)
            if (map->types[i].levelNames) l.levelNames += map->types[i].numLevels;
    }
    if (which & TypeNames) l.words += l.numTypes;
    // The level counts are one byte per type, rounded up to whole words: 5 types take 2 words,
    // followed by one word per level name.
    if (which & LevelNames) l.words += (l.numTypes + 3) / 4 + l.levelNames;
    if (names) {
        l.indicators = NonZero(names->indicators, XkbNumIndicators);
        l.vmods = static_cast<CARD16>(NonZero(names->vmods, XkbNumVirtualMods));
        l.groups = static_cast<CARD8>(NonZero(names->groups, XkbNumKbdGroups));
        // Sizes are in words: a key name is 4 bytes and takes one, an alias is a pair of key names
        // and takes two, and the remaining entries are one atom each.
        const struct {
            CARD32 bit;
            bool present;
            std::size_t words;
        } parts[] = {
            {IndicatorNames, l.indicators != 0, static_cast<std::size_t>(Bits(l.indicators))},
            {VirtualModNames, l.vmods != 0, static_cast<std::size_t>(Bits(l.vmods))},
            {GroupNames, l.groups != 0, static_cast<std::size_t>(Bits(l.groups))},
            {KeyNames, names->keys != nullptr, static_cast<std::size_t>(XkbNumKeys(xkb))},
            {KeyAliases, names->keyAliases && names->numKeyAliases, 2u * names->numKeyAliases},
            {RGNames, names->radioGroups && names->numRadioGroups,
             static_cast<std::size_t>(names->numRadioGroups)},
        };
        for (const auto& part : parts) {
            if (!(which & part.bit)) continue;
            // An empty section loses its bit rather than being sent with no entries.
            if (!part.present) {
                which &= ~part.bit;
                continue;
            }
            l.words += part.words;
        }
        if (which & KeyAliases) l.numAliases = names->numKeyAliases;
        if (which & RGNames) l.numRadioGroups = static_cast<CARD8>(names->numRadioGroups);
    }
    // The masks were computed from the stored names whether or not the client asked for them. They
    // are cleared here because the reply head carries them, and a nonzero mask would announce
    // atoms that are not in the body.
    if (!(which & IndicatorNames)) l.indicators = 0;
    if (!(which & VirtualModNames)) l.vmods = 0;
    if (!(which & GroupNames)) l.groups = 0;
    if (!(which & (TypeNames | LevelNames))) l.numTypes = 0;
    if (!(which & LevelNames)) l.levelNames = 0;
    l.which = which;
    return l;
}

namespace {

// Emits the sections in the order the protocol fixes, trusting the layout for what is there. It
// must be given the layout computed from the same keyboard in the same state, since it neither
// rechecks pointers nor limits itself to the reply's size.
void WriteNames(WireWriter& w, const XkbKeyboard* xkb, const XkbNamesLayout& l) {
    XkbNames* names = xkb->names;
    for (int i = 0; i < 6; i++)
        if (l.which & (1u << i)) w.Put32(*ComponentAtom(names, i));
    const XkbClientMap* map = xkb->clientMap;
    if (l.which & TypeNames)
        for (int i = 0; i < l.numTypes; i++)
            w.Put32(map->types[i].name);
    // The count bytes for the whole set of types come first, then padding to a word, then the
    // atoms: with 5 types the atoms start 8 bytes on.
    if (l.which & LevelNames) {
        for (int i = 0; i < l.numTypes; i++)
            w.Put8(map->types[i].numLevels);
        w.Skip(Pad(l.numTypes));
        for (int i = 0; i < l.numTypes; i++)
            if (const Atom* levels = map->types[i].levelNames)
                for (int n = 0; n < map->types[i].numLevels; n++)
                    w.Put32(levels[n]);
    }
    // Sends atoms for set bits from the lowest up, so the client can match them to the mask: mask
    // 5 sends entry 0 and then entry 2.
    auto putSet = [&w](const Atom* atoms, CARD32 mask, int count) {
        for (int i = 0; i < count; i++)
            if (mask & (1u << i)) w.Put32(atoms[i]);
    };
    if (l.which & IndicatorNames) putSet(names->indicators, l.indicators, XkbNumIndicators);
    if (l.which & VirtualModNames) putSet(names->vmods, l.vmods, XkbNumVirtualMods);
    if (l.which & GroupNames) putSet(names->groups, l.groups, XkbNumKbdGroups);
    // The key names are indexed by keycode, so the copy starts at the lowest keycode in use and
    // not at element 0. They are characters and need no byte swapping.
    if (l.which & KeyNames)
        w.Bytes(&names->keys[xkb->minKeyCode], static_cast<std::size_t>(XkbNumKeys(xkb)) * 4);
    if (l.which & KeyAliases)
        for (int i = 0; i < l.numAliases; i++) {
            w.Bytes(names->keyAliases[i].realName, 4);
            w.Bytes(names->keyAliases[i].aliasName, 4);
        }
    if (l.which & RGNames)
        for (int i = 0; i < l.numRadioGroups; i++)
            w.Put32(names->radioGroups[i]);
}

// The shared head: UseExtension, the keyboard and the which mask.
int NamesPrologue(Client* client, InputDevice** device, CARD32* which) {
    *device = nullptr;
    // The device result stays null on every failing path; it is filled in only after the mask has
    // been accepted.
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4);
    int why = 0;
    InputDevice* found = _XkbLookupKeyboard(spec, &why);
    if (!found) return XkbBadKeyboard(client, why, spec);
    *which = req.Card32(8);
    // Unknown bits refuse the whole request. The error value carries a step number in its top
    // byte, as the later checks do, so a client can tell which test failed.
    if (*which & ~XkbAllNamesMask)
        return XkbRequestFailure(client, BadValue, 0x01000000u | (*which & 0xffc000));
    *device = found;
    return Success;
}

// Walks a SetNames request's sections, each item checked to lie inside
// the request before it is read; atoms come to the server's order in
// place.
class NamesReader {
  public:
    explicit NamesReader(Client* client)
        : client_(client), buf_(client->requestBuffer),
          size_(static_cast<std::size_t>(client->reqLen) * 4) {}

    // The sections start after the 28-byte fixed head that ReadFields decodes. The position only
    // moves forward past checked data, and the tests below subtract it from the size, so it must
    // never exceed the size.
    std::size_t at = 28;

    bool Has(std::size_t n) const { return n <= size_ - at; }
    // count atoms at the position, checked and moved past.
    int Atoms(std::size_t count) {
        // Dividing the remaining bytes, instead of multiplying the count, keeps the comparison
        // free of overflow.
        if (count > (size_ - at) / 4) return BadLength;
        for (std::size_t i = 0; i < count; i++, at += 4) {
            // The swap changes the request buffer itself, so a section may be walked only once; a
            // second walk would turn the atoms back. ApplySetNames depends on this and reads them
            // without swapping.
            if (client_->swapped) SwapFieldAt<CARD32>(buf_, at);
            const Atom atom = LoadAt<CARD32>(buf_ + at);
            // None is accepted because it is how a client clears a name.
            if (atom != None && !ValidAtom(atom)) return XkbRequestFailure(client_, BadAtom, atom);
        }
        return Success;
    }
    int Skip(std::size_t n) {
        if (!Has(n)) return BadLength;
        at += n;
        return Success;
    }
    const CARD8* Here() const { return buf_ + at; }
    std::size_t Size() const { return size_; }

  private:
    Client* client_;
    CARD8* buf_;
    std::size_t size_;
};

// Where each section of a checked SetNames begins.
struct NamesSections {
    // Byte offsets from the start of the request. An optional section's offset is set only when
    // its bit is in which, so it must not be used without testing that bit.
    std::size_t components, typeNames, levelCounts, levelNames, indicators, vmods, groups, keys,
        aliases, radioGroups;
};

struct SetNamesFields {
    CARD32 which;
    CARD16 vmods;
    CARD8 firstType, nTypes, firstKTLevel, nKTLevels;
    CARD32 indicators;
    CARD8 groups, nRadioGroups, firstKey, nKeys, nAliases;
};

// The values are matched to the struct's members by position, so the order here and in
// SetNamesFields must change together. The numbers are byte offsets in the request.
SetNamesFields ReadFields(const RequestView& req, CARD32 which) {
    return {which,         req.Card16(6), req.Card8(12),  req.Card8(13),
            req.Card8(14), req.Card8(15), req.Card32(16), req.Card8(20),
            req.Card8(21), req.Card8(22), req.Card8(23),  req.Card8(24)};
}

// Walks the body once in wire order, validating ranges against the current keyboard and recording
// section starts. It changes nothing in the keyboard, though atoms already passed may have been
// swapped in the buffer when it refuses.
int CheckSetNames(Client* client, const XkbKeyboard* xkb, const SetNamesFields& f,
                  NamesSections* s) {
    NamesReader r(client);
    // Without a client map the count is 0, so the range tests below refuse any type or level
    // section before the map is dereferenced.
    const int numTypes = xkb->clientMap ? xkb->clientMap->numTypes : 0;
    s->components = r.at;
    if (int rc = r.Atoms(Bits(f.which & ComponentBits)); rc != Success) return rc;
    if (f.which & TypeNames) {
        if (f.nTypes == 0) return XkbRequestFailure(client, BadValue, 0x02000000u);
        // The arithmetic is done in int and cannot wrap. With 6 types, first 4 and count 2 ends at
        // type 5 and passes; count 3 ends at 6 and is refused.
        if (f.firstType + f.nTypes - 1 >= numTypes)
            return XkbRequestFailure(client, BadValue,
                                     0x03000000u | (f.firstType << 16) | (f.nTypes << 8) |
                                         static_cast<CARD32>(numTypes));
        // Types 0 to 3 cannot be renamed through this request, though their level names can be set
        // below.
        if (f.firstType <= 3)
            return XkbRequestFailure(client, BadAccess, 0x04000000u | f.firstType);
        s->typeNames = r.at;
        if (int rc = r.Atoms(f.nTypes); rc != Success) return rc;
    }
    if (f.which & LevelNames) {
        if (f.nKTLevels == 0) return XkbRequestFailure(client, BadValue, 0x05000000u);
        if (f.firstKTLevel + f.nKTLevels - 1 >= numTypes)
            return XkbRequestFailure(client, BadValue,
                                     0x06000000u | (f.firstKTLevel << 16) | (f.nKTLevels << 8) |
                                         static_cast<CARD32>(numTypes));
        s->levelCounts = r.at;
        if (int rc = r.Skip(f.nKTLevels + Pad(f.nKTLevels)); rc != Success) return rc;
        s->levelNames = r.at;
        // Skip has already proved that the count bytes are inside the request, so stepping back
        // over them and their padding is valid: 5 counts lie 8 bytes behind the position.
        const CARD8* counts = r.Here() - (f.nKTLevels + Pad(f.nKTLevels));
        for (int i = 0; i < f.nKTLevels; i++) {
            const int type = f.firstKTLevel + i;
            const CARD8 levels = xkb->clientMap->types[type].numLevels;
            // A count of 0 leaves that type's level names alone and brings no atoms. Any other
            // count must equal the type's number of levels, so partial lists are refused.
            if (counts[i] == 0) continue;
            if (counts[i] != levels)
                return XkbRequestFailure(client, BadMatch,
                                         0x07000000u | (type << 16) | (levels << 8) | counts[i]);
            if (int rc = r.Atoms(counts[i]); rc != Success) return rc;
        }
    }
    const struct {
        CARD32 bit;
        CARD32 mask;
        CARD32 detail;
        std::size_t* start;
    } sets[] = {{IndicatorNames, f.indicators, 8, &s->indicators},
                {VirtualModNames, f.vmods, 9, &s->vmods},
                {GroupNames, f.groups, 10, &s->groups}};
    for (const auto& set : sets) {
        if (!(f.which & set.bit)) continue;
        // Asking for a section while naming no entries in it is a mismatch, not an empty update.
        if (set.mask == 0) return XkbRequestFailure(client, BadMatch, set.detail);
        *set.start = r.at;
        if (int rc = r.Atoms(Bits(set.mask)); rc != Success) return rc;
    }
    if (f.which & KeyNames) {
        if (f.firstKey < xkb->minKeyCode)
            return XkbRequestFailure(client, BadValue,
                                     0x0b000000u | (xkb->minKeyCode << 16) | f.firstKey);
        // The last key is first + count - 1: with a maximum of 255, first 250 and count 6 passes,
        // count 7 does not.
        if (f.nKeys == 0 || f.firstKey + f.nKeys - 1 > xkb->maxKeyCode)
            return XkbRequestFailure(client, BadValue,
                                     0x0c000000u | (xkb->maxKeyCode << 16) | (f.firstKey << 8) |
                                         f.nKeys);
        s->keys = r.at;
        if (int rc = r.Skip(std::size_t{4} * f.nKeys); rc != Success) return rc;
    }
    // Unlike the other counted sections, zero aliases is valid here: ApplySetNames takes it as a
    // request to remove the list.
    if (f.which & KeyAliases) {
        s->aliases = r.at;
        if (int rc = r.Skip(std::size_t{8} * f.nAliases); rc != Success) return rc;
    }
    if (f.which & RGNames) {
        if (f.nRadioGroups == 0) return XkbRequestFailure(client, BadValue, 0x0d000000u);
        s->radioGroups = r.at;
        if (int rc = r.Atoms(f.nRadioGroups); rc != Success) return rc;
    }
    // The sections must fill the request exactly; leftover bytes are refused as well as missing
    // ones.
    if (r.at != r.Size()) return XkbRequestFailure(client, BadLength, client->reqLen);
    return Success;
}

Atom AtomAt(const CARD8* buf, std::size_t at) {
    return LoadAt<CARD32>(buf + at);
}

// Copies checked values into place. It relies on CheckSetNames for offsets, ranges and atom order,
// and on ProcXkbSetNames for arrays large enough to hold them.
void ApplySetNames(XkbKeyboard* xkb, const CARD8* buf, const SetNamesFields& f,
                   const NamesSections& s) {
    XkbNames* names = xkb->names;
    std::size_t at = s.components;
    for (int i = 0; i < 6; i++)
        if (f.which & (1u << i)) {
            *ComponentAtom(names, i) = AtomAt(buf, at);
            at += 4;
        }
    XkbKeyType* types = xkb->clientMap ? xkb->clientMap->types : nullptr;
    if (f.which & TypeNames)
        for (int i = 0; i < f.nTypes; i++)
            types[f.firstType + i].name = AtomAt(buf, s.typeNames + 4 * i);
    if (f.which & LevelNames) {
        at = s.levelNames;
        for (int i = 0; i < f.nKTLevels; i++) {
            const CARD8 count = buf[s.levelCounts + i];
            XkbKeyType& type = types[f.firstKTLevel + i];
            // The position advances even when the type has no level-name array, otherwise the next
            // type would receive this one's atoms.
            for (int n = 0; n < count; n++, at += 4)
                if (type.levelNames) type.levelNames[n] = AtomAt(buf, at);
        }
    }
    const struct {
        CARD32 bit, mask;
        Atom* atoms;
        int count;
        std::size_t start;
    } sets[] = {{IndicatorNames, f.indicators, names->indicators, XkbNumIndicators, s.indicators},
                {VirtualModNames, f.vmods, names->vmods, XkbNumVirtualMods, s.vmods},
                {GroupNames, f.groups, names->groups, XkbNumKbdGroups, s.groups}};
    for (const auto& set : sets) {
        if (!(f.which & set.bit)) continue;
        at = set.start;
        // Atoms are packed without gaps, so the bit index chooses the destination while the
        // position counts just the atoms present.
        for (int i = 0; i < set.count; i++)
            if (set.mask & (1u << i)) {
                set.atoms[i] = AtomAt(buf, at);
                at += 4;
            }
    }
    if (f.which & KeyNames) std::memcpy(&names->keys[f.firstKey], buf + s.keys, 4u * f.nKeys);
    if (f.which & KeyAliases) {
        if (f.nAliases) {
            for (int i = 0; i < f.nAliases; i++) {
                std::memcpy(names->keyAliases[i].realName, buf + s.aliases + 8 * i, 4);
                std::memcpy(names->keyAliases[i].aliasName, buf + s.aliases + 8 * i + 4, 4);
            }
        } else {
            // The pointer and the count are cleared together, because readers use the count to
            // walk the array.
            Xfree(names->keyAliases);
            names->keyAliases = nullptr;
            names->numKeyAliases = 0;
        }
    }
    if (f.which & RGNames)
        for (int i = 0; i < f.nRadioGroups; i++)
            names->radioGroups[i] = AtomAt(buf, s.radioGroups + 4 * i);
}

// A zero-filled array of n entries when the one there (count entries)
// cannot hold them; false when it cannot be made.
template <typename T> bool RoomFor(const T* have, int count, int n, XPtr<T>* fresh) {
    // True with fresh left empty means the existing array will do. For example 6 entries against a
    // count of 4 makes a new array, while 3 against 4 does not. Old entries are not carried over,
    // as the request replaces the list from the start.
    if (n <= 0 || (have && n <= count)) return true;
    fresh->reset(XcallocArray<T>(static_cast<unsigned long>(n)));
    return static_cast<bool>(*fresh);
}

void NotifyNames(InputDevice* device, Client* client, const XkbKeyboard* xkb,
                 const SetNamesFields& f) {
    // Starts zeroed, so sections that were not changed are reported with empty ranges and masks.
    XkbNamesNotify nn{};
    nn.changed = static_cast<CARD16>(f.which);
    if (f.which & TypeNames) {
        nn.firstType = f.firstType;
        nn.nTypes = f.nTypes;
    }
    if (f.which & LevelNames) nn.nLevelNames = f.nTypes;
    if (f.which & RGNames) nn.nRadioGroups = f.nRadioGroups;
    if (f.which & KeyAliases) nn.nAliases = f.nAliases;
    if (f.which & VirtualModNames) nn.changedVirtualMods = f.vmods;
    if (f.which & GroupNames) nn.changedGroupNames = f.groups;
    if (f.which & IndicatorNames) nn.changedIndicators = f.indicators;
    if (f.which & KeyNames) {
        nn.firstKey = f.firstKey;
        nn.nKeys = f.nKeys;
    }
    XkbSendNamesNotify(device, &nn);
    // The remaining event concerns indicators, so other name changes end here.
    if (!(f.which & IndicatorNames)) return;
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, LedClassDefault, LedIdDefault, 0x1c);
    if (!sli) return;
    // Recomputed from the full set of stored names, not from the request's mask, since a request
    // may clear some names and leave others untouched.
    sli->namesPresent = NonZero(xkb->names->indicators, XkbNumIndicators);
    XkbExtensionDeviceNotify ed{};
    ed.reason = XkbXI_IndicatorNamesMask;
    ed.ledClass = 0;
    ed.ledID = sli->kf ? static_cast<CARD16>(sli->kf->ctrl.id) : 0;
    ed.ledsDefined = sli->namesPresent | sli->mapsPresent;
    ed.ledState = sli->effectiveState;
    ed.supported = static_cast<CARD16>(~XkbXIUnsupported & 0x1f);
    ed.unsupported = XkbXIUnsupported;
    XkbSendExtensionDeviceNotify(device, client, &ed);
}

} // namespace

// The 32-byte head plus the body: a layout of 3 words needs 44 bytes.
std::size_t XkbNamesReplySize(const XkbNamesLayout& layout) {
    return 32 + layout.words * 4;
}

void XkbWriteNamesReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence, const XkbKeyboard* xkb,
                        const XkbNamesLayout& l, CARD8 firstKey, CARD8 nKeys) {
    // The head in the server's order, the names in the client's.
    WireWriter head{out.Data(), false};
    head.Put8(X_Reply);
    head.Put8(deviceId);
    head.Put16(sequence);
    head.Put32(static_cast<CARD32>(l.words));
    head.Put32(l.which);
    // The counts and masks come from the layout, so they describe what WriteNames is about to send
    // and not what the client asked for.
    head.Put8(xkb->minKeyCode);
    head.Put8(xkb->maxKeyCode);
    head.Put8(l.numTypes);
    head.Put8(l.groups);
    head.Put16(l.vmods);
    head.Put8(firstKey);
    head.Put8(nKeys);
    head.Put32(l.indicators);
    head.Put8(l.numRadioGroups);
    head.Put8(l.numAliases);
    head.Put16(l.levelNames);
    // The head fields above take 28 bytes, but the body starts at 32, so a separate writer is
    // placed there.
    WireWriter w{out.Data() + 32, out.Swapped()};
    WriteNames(w, xkb, l);
}

int ProcXkbGetNames(Client* client) {
    InputDevice* device = nullptr;
    CARD32 which = 0;
    if (int rc = NamesPrologue(client, &device, &which); rc != Success) return rc;
    const XkbKeyboard* xkb = DescriptionOf(device);
    // The layout is computed once and used for both the allocation and the writing, which keeps
    // the two sizes equal.
    const XkbNamesLayout l = XkbLayOutNames(xkb, which);
    XkbWireReply reply(client, XkbNamesReplySize(l));
    if (!reply) return BadAlloc;
    XkbWriteNamesReply(reply, device->id, static_cast<CARD16>(client->sequence), xkb, l,
                       xkb->minKeyCode, static_cast<CARD8>(XkbNumKeys(xkb)));
    return reply.Send(client, xkbNamesLayout);
}

int ProcXkbSetNames(Client* client) {
    InputDevice* device = nullptr;
    CARD32 which = 0;
    if (int rc = NamesPrologue(client, &device, &which); rc != Success) return rc;
    XkbKeyboard* xkb = DescriptionOf(device);
    const SetNamesFields f = ReadFields(RequestView(client), which);
    NamesSections sections{};
    if (int rc = CheckSetNames(client, xkb, f, &sections); rc != Success) return rc;
    // An empty mask is still checked for length, then succeeds without allocating or sending an
    // event.
    if (!which) return Success;
    // Every allocation comes before the first change.  The names allocator
    // frees an alias or radio-group array it fails to grow, so larger ones
    // are made here and put in place only once nothing else can fail.
    const XkbNames* had = xkb->names;
    XPtr<XkbKeyAlias> aliases;
    XPtr<Atom> radioGroups;
    if (((which & KeyAliases) && !RoomFor(had ? had->keyAliases : nullptr,
                                          had ? had->numKeyAliases : 0, f.nAliases, &aliases)) ||
        ((which & RGNames) &&
         !RoomFor(had ? had->radioGroups : nullptr, had ? had->numRadioGroups : 0, f.nRadioGroups,
                  &radioGroups)))
        return BadAlloc;
    // A type without level names keeps none: their atoms are skipped.
    if (SrvXkbAllocNames(xkb, which & ~(LevelNames | KeyAliases | RGNames), 0, 0) != Success)
        return BadAlloc;
    // Read again after the allocation, since the keyboard may have had no names record when the
    // earlier pointer was taken.
    XkbNames* names = xkb->names;
    if ((which & KeyAliases) && f.nAliases) {
        // Null when the existing array was large enough. Otherwise ownership passes from the local
        // holder to the names record after the old array is freed.
        if (aliases) {
            Xfree(names->keyAliases);
            names->keyAliases = aliases.release();
        }
        names->numKeyAliases = f.nAliases;
    }
    if (which & RGNames) {
        if (radioGroups) {
            Xfree(names->radioGroups);
            names->radioGroups = radioGroups.release();
        }
        names->numRadioGroups = f.nRadioGroups;
    }
    // The arrays and counts must be in place before this copy, and the events follow it because
    // they report the stored state.
    ApplySetNames(xkb, client->requestBuffer, f, sections);
    NotifyNames(device, client, xkb, f);
    return Success;
}
