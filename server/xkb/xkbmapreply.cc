// The keyboard map reply's sections: one routine sizes them, another writes
// them, both from the same per-key counts so the buffer is filled exactly.
#include "xkb/xkbmapreply.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/protocol.h"
#include "core/swap/swap.h"

namespace {

// Measures and fills the body of the keyboard map reply in two passes over one header.
// XkbSizeMapSections clears the parts the keyboard has no data for, sets the totals and adds up
// the bytes. XkbWriteMapSections relies on those cleared bits and totals, so it must get the same
// header and an unchanged keyboard; its values go through a Writer, which swaps, pads and counts.
// XkbPutMapHeader also belongs after the sizing, since it copies the adjusted ranges. A change to
// a section's layout must be made in both passes.
constexpr std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// A key's symbol count, as both walks use it.
int SymCount(const XkbKeyboard* xkb, int key) {
    const XkbClientMap* map = xkb->clientMap;
    return map && map->keySymMap ? XkbKeyNumSyms(xkb, key) : 0;
}

// Never more than the store holds behind the key's first action.
int ActionCount(const XkbKeyboard* xkb, int key) {
    const XkbServerMap* server = xkb->serverMap;
    const int first = server->keyActions[key];
    // A zero index marks a key without actions, so slot 0 of the store is not used as a first
    // action. Otherwise the key has one action per symbol, cut at the end of the store: first 10,
    // numActions 12 and 4 symbols give 2.
    if (!first || !server->actions) return 0;
    return std::clamp(SymCount(xkb, key), 0, std::max(0, server->numActions - first));
}

// Clears the range along with the part's bit, so the header shows zero for the first key, count
// and total of a part that is not sent.
void Drop(XkbMapReplyHeader* rep, CARD16 part, XkbMapRange* range) {
    rep->present &= static_cast<CARD16>(~part);
    *range = {};
}

// Entries of a per-key byte or word array that are non-zero.
template <typename T> CARD16 NonZero(const T* values, const XkbMapRange& range) {
    CARD16 n = 0;
    for (int k = range.first; k < range.first + range.count; k++)
        if (values[k]) n++;
    return n;
}

// Writes values in the client's byte order, never past the buffer.
class Writer {
  public:
    Writer(CARD8* out, std::size_t size, bool swap) : out_(out), size_(size), swap_(swap) {}
    void Put8(CARD8 v) {
        if (Room(1)) out_[at_] = v;
        // The position advances even when the value did not fit, so Written tells what the
        // sections needed and a mismatch with the buffer size shows up.
        at_++;
    }
    void Put16(CARD16 v) {
        if (Room(2)) StoreAt<CARD16>(out_ + at_, swap_ ? Swap16(v) : v);
        at_ += 2;
    }
    void Put32(CARD32 v) {
        if (Room(4)) StoreAt<CARD32>(out_ + at_, swap_ ? Swap32(v) : v);
        at_ += 4;
    }
    void PutBytes(const void* p, std::size_t n) {
        if (Room(n)) std::memcpy(out_ + at_, p, n);
        at_ += n;
    }
    // Pads relative to the start of the buffer, which works because each section begins at a
    // multiple of 4: after 6 bytes, two zeros are added.
    void Pad() {
        while (at_ % 4)
            Put8(0);
    }
    std::size_t Written() const { return at_; }

  private:
    // The first test keeps the subtraction from wrapping once the position has passed the end.
    bool Room(std::size_t n) const { return at_ <= size_ && n <= size_ - at_; }
    CARD8* out_;
    std::size_t size_, at_ = 0;
    bool swap_;
};

// A type takes 8 bytes and each map entry 8 more; the preserve entries, 4 bytes each, follow after
// all the map entries. Two entries with preserve make 8 + 2 * 12 = 32 bytes, the same sum the
// sizing uses.
void WriteTypes(const XkbKeyboard* xkb, const XkbMapReplyHeader& rep, Writer& w) {
    for (int t = rep.firstType; t < rep.firstType + rep.nTypes; t++) {
        const XkbKeyType& type = xkb->clientMap->types[t];
        w.Put8(type.mods.mask);
        w.Put8(type.mods.realMods);
        w.Put16(type.mods.vmods);
        w.Put8(type.numLevels);
        w.Put8(type.mapCount);
        w.Put8(type.preserve ? 1 : 0);
        w.Put8(0);
        for (int e = 0; e < type.mapCount; e++) {
            const XkbKeyTypeEntry& entry = type.map[e];
            w.Put8(entry.active ? 1 : 0);
            w.Put8(entry.mods.mask);
            w.Put8(entry.level);
            w.Put8(entry.mods.realMods);
            w.Put16(entry.mods.vmods);
            w.Put16(0);
        }
        if (type.preserve)
            for (int e = 0; e < type.mapCount; e++) {
                w.Put8(type.preserve[e].mask);
                w.Put8(type.preserve[e].realMods);
                w.Put16(type.preserve[e].vmods);
            }
    }
}

// Each key in the range gets its 8-byte record even without symbols, and its symbols follow
// directly, 4 bytes each. A key with 2 symbols takes 16 bytes, so a reader must step by the count
// in each record.
void WriteSyms(const XkbKeyboard* xkb, const XkbMapRange& range, Writer& w) {
    const XkbClientMap* map = xkb->clientMap;
    for (int k = range.first; k < range.first + range.count; k++) {
        const XkbSymMap& m = map->keySymMap[k];
        const int n = SymCount(xkb, k);
        w.PutBytes(m.ktIndex, XkbNumKbdGroups);
        w.Put8(m.groupInfo);
        w.Put8(m.width);
        w.Put16(static_cast<CARD16>(n));
        for (int s = 0; s < n; s++)
            w.Put32(static_cast<CARD32>(map->syms[m.offset + s]));
    }
}

// Writes one count byte for each key in the range, zeros included, then padding, then the actions
// of the keys that have some. Three keys with 2, 0 and 1 actions give the bytes 2 0 1 0 and then
// three actions. The actions are copied as stored, without swapping.
void WriteActions(const XkbKeyboard* xkb, const XkbMapRange& range, Writer& w) {
    for (int k = range.first; k < range.first + range.count; k++)
        w.Put8(static_cast<CARD8>(ActionCount(xkb, k)));
    w.Pad();
    const XkbServerMap* server = xkb->serverMap;
    for (int k = range.first; k < range.first + range.count; k++)
        if (const int n = ActionCount(xkb, k))
            w.PutBytes(&server->actions[server->keyActions[k]],
                       static_cast<std::size_t>(n) * sizeof(XkbAction));
}

} // namespace

std::size_t XkbSizeMapSections(const XkbKeyboard* xkb, XkbMapReplyHeader* rep) {
    const XkbClientMap* client = xkb->clientMap;
    const XkbServerMap* server = xkb->serverMap;
    std::size_t bytes = 0;
    rep->totalTypes = client && client->types ? client->numTypes : 0;
    // A part that is asked for but empty, or whose arrays are missing, loses its present bit here.
    // That bit is what keeps the writing pass away from the null pointers, so the tests must cover
    // each array that pass reads.
    if (!(rep->present & XkbKeyTypesMask) || !rep->nTypes || !client || !client->types) {
        rep->present &= static_cast<CARD16>(~XkbKeyTypesMask);
        rep->firstType = rep->nTypes = 0;
    } else {
        for (int t = rep->firstType; t < rep->firstType + rep->nTypes; t++) {
            const XkbKeyType& type = client->types[t];
            bytes += 8 + std::size_t{type.mapCount} * (type.preserve ? 12 : 8);
        }
    }
    if (!(rep->present & XkbKeySymsMask) || !rep->syms.count || !client || !client->keySymMap ||
        !client->syms) {
        Drop(rep, XkbKeySymsMask, &rep->syms);
    } else {
        std::size_t total = 0;
        for (int k = rep->syms.first; k < rep->syms.first + rep->syms.count; k++)
            total += static_cast<std::size_t>(SymCount(xkb, k));
        rep->syms.total = static_cast<CARD16>(total);
        bytes += std::size_t{8} * rep->syms.count + 4 * total;
    }
    if (!(rep->present & XkbKeyActionsMask) || !rep->acts.count || !server || !server->keyActions) {
        Drop(rep, XkbKeyActionsMask, &rep->acts);
    } else {
        std::size_t total = 0;
        for (int k = rep->acts.first; k < rep->acts.first + rep->acts.count; k++)
            total += static_cast<std::size_t>(ActionCount(xkb, k));
        rep->acts.total = static_cast<CARD16>(total);
        bytes += Pad4(rep->acts.count) + sizeof(XkbAction) * total;
    }
    if (!(rep->present & XkbKeyBehaviorsMask) || !rep->behaviors.count || !server ||
        !server->behaviors) {
        Drop(rep, XkbKeyBehaviorsMask, &rep->behaviors);
    } else {
        CARD16 n = 0;
        for (int k = rep->behaviors.first; k < rep->behaviors.first + rep->behaviors.count; k++)
            if (server->behaviors[k].type) n++;
        // The total counts the keys that have a behavior, not the keys in the range. When it is
        // zero the part stays present and adds no bytes.
        rep->behaviors.total = n;
        bytes += 4 * std::size_t{n};
    }
    if (!(rep->present & XkbVirtualModsMask) || !rep->virtualMods || !server) {
        rep->present &= static_cast<CARD16>(~XkbVirtualModsMask);
        rep->virtualMods = 0;
    } else {
        // One byte for each bit set in the mask: 5 virtual modifiers take 8 bytes with the
        // padding, all 16 take 16.
        bytes += Pad4(static_cast<std::size_t>(std::popcount(rep->virtualMods)));
    }
    if (!(rep->present & XkbExplicitComponentsMask) || !rep->explicitKeys.count || !server ||
        !server->explicitComponents) {
        Drop(rep, XkbExplicitComponentsMask, &rep->explicitKeys);
    } else {
        rep->explicitKeys.total = NonZero(server->explicitComponents, rep->explicitKeys);
        // Each non-zero entry is a key byte and a value byte: three of them make 6 bytes, padded
        // to 8.
        bytes += Pad4(2 * std::size_t{rep->explicitKeys.total});
    }
    if (!(rep->present & XkbModifierMapMask) || !rep->modMap.count || !client || !client->modMap) {
        Drop(rep, XkbModifierMapMask, &rep->modMap);
    } else {
        rep->modMap.total = NonZero(client->modMap, rep->modMap);
        bytes += Pad4(2 * std::size_t{rep->modMap.total});
    }
    if (!(rep->present & XkbVirtualModMapMask) || !rep->vmodMap.count || !server ||
        !server->vmodMap) {
        Drop(rep, XkbVirtualModMapMask, &rep->vmodMap);
    } else {
        rep->vmodMap.total = NonZero(server->vmodMap, rep->vmodMap);
        // The value is a 16-bit word here, so an entry is key, zero byte and word, and needs no
        // padding at the end.
        bytes += 4 * std::size_t{rep->vmodMap.total};
    }
    return bytes;
}

std::size_t XkbWriteMapSections(const XkbKeyboard* xkb, const XkbMapReplyHeader& rep, CARD8* out,
                                std::size_t size, bool swap) {
    Writer w(out, size, swap);
    const XkbServerMap* server = xkb->serverMap;
    // The order of the sections is part of the layout: nothing in the bytes marks where one
    // begins, so a reader finds it from the counts and totals of those before it.
    if ((rep.present & XkbKeyTypesMask) && rep.nTypes) WriteTypes(xkb, rep, w);
    if ((rep.present & XkbKeySymsMask) && rep.syms.count) WriteSyms(xkb, rep.syms, w);
    if ((rep.present & XkbKeyActionsMask) && rep.acts.count) WriteActions(xkb, rep.acts, w);
    if ((rep.present & XkbKeyBehaviorsMask) && rep.behaviors.total) {
        const XkbMapRange& r = rep.behaviors;
        for (int k = r.first; k < r.first + r.count; k++)
            if (server->behaviors[k].type) {
                w.Put8(static_cast<CARD8>(k));
                w.Put8(server->behaviors[k].type);
                w.Put8(server->behaviors[k].data);
                w.Put8(0);
            }
    }
    if ((rep.present & XkbVirtualModsMask) && rep.virtualMods) {
        for (int i = 0; i < XkbNumVirtualMods; i++)
            if (rep.virtualMods & (1u << i)) w.Put8(server->vmods[i]);
        w.Pad();
    }
    if ((rep.present & XkbExplicitComponentsMask) && rep.explicitKeys.total) {
        const XkbMapRange& r = rep.explicitKeys;
        for (int k = r.first; k < r.first + r.count; k++)
            if (server->explicitComponents[k]) {
                w.Put8(static_cast<CARD8>(k));
                w.Put8(server->explicitComponents[k]);
            }
        w.Pad();
    }
    if ((rep.present & XkbModifierMapMask) && rep.modMap.total) {
        const XkbMapRange& r = rep.modMap;
        for (int k = r.first; k < r.first + r.count; k++)
            if (xkb->clientMap->modMap[k]) {
                w.Put8(static_cast<CARD8>(k));
                w.Put8(xkb->clientMap->modMap[k]);
            }
        w.Pad();
    }
    if ((rep.present & XkbVirtualModMapMask) && rep.vmodMap.total) {
        const XkbMapRange& r = rep.vmodMap;
        for (int k = r.first; k < r.first + r.count; k++)
            if (server->vmodMap[k]) {
                w.Put8(static_cast<CARD8>(k));
                w.Put8(0);
                w.Put16(server->vmodMap[k]);
            }
    }
    return w.Written();
}

void XkbPutMapHeader(const XkbMapReplyHeader& rep, CARD8 deviceId, CARD16 sequence, CARD32 words,
                     CARD8 out[40]) {
    // Gives the bytes that are not set below, 8, 9 and 37, the value zero.
    std::memset(out, 0, 40);
    auto put16 = [&](std::size_t at, CARD16 v) { StoreAt<CARD16>(out + at, v); };
    out[0] = X_Reply;
    out[1] = deviceId;
    put16(2, sequence);
    // The length counts the 4-byte words after the first 32 bytes, so the 40-byte header itself
    // adds 2.
    StoreAt<CARD32>(out + 4, 2 + words);
    out[10] = rep.minKeyCode;
    out[11] = rep.maxKeyCode;
    put16(12, rep.present);
    out[14] = rep.firstType;
    out[15] = rep.nTypes;
    out[16] = rep.totalTypes;
    out[17] = rep.syms.first;
    put16(18, rep.syms.total);
    out[20] = rep.syms.count;
    out[21] = rep.acts.first;
    put16(22, rep.acts.total);
    out[24] = rep.acts.count;
    const XkbMapRange* bytes3[] = {&rep.behaviors, &rep.explicitKeys, &rep.modMap, &rep.vmodMap};
    std::size_t at = 25;
    for (const XkbMapRange* r : bytes3) {
        out[at++] = r->first;
        out[at++] = r->count;
        // These totals fit in a byte: a key adds at most one entry, and the count of keys is
        // itself a byte.
        out[at++] = static_cast<CARD8>(r->total);
    }
    put16(38, rep.virtualMods);
}
