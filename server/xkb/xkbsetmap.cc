// SetMap: every section is measured, swapped and checked before anything
// changes; the parts are then applied to copies of the maps, so a failed
// allocation leaves the keyboard as it was, and the copies replace the
// maps in one step.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/swap/swap.h"
#include "os/os.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbmapreply.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr CARD8 X_kbSetMap = 9;
// ResizeTypes lets a request set a new number of key types instead of only rewriting existing
// ones. RecomputeActions makes ProcXkbSetMap rerun XkbUpdateActions over the keys whose symbols or
// modifier map changed.
constexpr CARD16 ResizeTypes = 0x01, RecomputeActions = 0x02;

// Takes the request's bytes in order, never past its end, swapping
// multi-byte values in place for a client of the other order.
class Reader {
  public:
    // reqLen counts four-byte units, so a reqLen of 9 gives 36 bytes, exactly the header that
    // ReadPlan takes first. The reader works directly in the client's request buffer and owns
    // nothing.
    explicit Reader(Client* client)
        : buf_(client->requestBuffer), size_(std::size_t{client->reqLen} * 4),
          swap_(client->swapped) {}
    CARD8* Take(std::size_t n) {
        // Comparing with what is left, rather than adding n to at_, avoids overflow for a large n,
        // and the subtraction cannot wrap while at_ is within size_, which Take preserves. Taking
        // zero bytes succeeds even at the very end, so an empty section is not mistaken for a
        // short request.
        if (n > size_ - at_) return nullptr;
        CARD8* p = buf_ + at_;
        at_ += n;
        return p;
    }
    CARD16 Fix16(CARD8* p) const {
        // The swap changes the buffer itself, so each value must go through here exactly once; a
        // second pass would undo the first. After that, plain LoadAt on the same bytes gives the
        // right value, which the Apply functions rely on.
        if (swap_) SwapFieldAt<CARD16>(p, 0);
        return LoadAt<CARD16>(p);
    }
    CARD32 Fix32(CARD8* p) const {
        if (swap_) SwapFieldAt<CARD32>(p, 0);
        return LoadAt<CARD32>(p);
    }
    void Seek(std::size_t at) { at_ = at; }
    std::size_t At() const { return at_; }
    std::size_t Size() const { return size_; }

  private:
    CARD8* buf_;
    std::size_t size_, at_ = 0;
    bool swap_;
};

// The scalar fields are copies, but entries and preserve point into the request buffer, so a
// TypeIn is usable only while that buffer holds this request. The 16-bit words behind the pointers
// have been swapped by ReadTypes.
struct TypeIn {
    CARD8 realMods, numLevels, mapCount;
    CARD16 vmods;
    const CARD8* entries;  // mapCount x (level, real, vmods)
    const CARD8* preserve; // mapCount x (mask, real, vmods), or none
};

struct KeySymsIn {
    CARD8 ktIndex[XkbNumKbdGroups];
    CARD8 groupInfo, width;
    CARD16 count;
    // Points at count four-byte symbols in the request buffer, already in the server's byte order
    // once ReadSyms has finished.
    const CARD8* syms;
};

// A list of per-key entries: the range and where the entries are.
struct KeyList {
    // count is the number of keys the range spans, while total is the number of entries that
    // follow. With first 20, count 10 and total 2, keys 20 to 29 are cleared and at most two of
    // them are then set.
    CARD8 first, count, total;
    const CARD8* entries;
};

// Everything a SetMap carries, read and checked.
struct Plan {
    CARD16 present, flags;
    CARD8 minKeyCode, maxKeyCode;
    CARD8 firstType, nTypes;
    // The number of types the request is checked against: the keyboard's own number, or firstType
    // + nTypes when ResizeTypes is set. Key type indexes must be below it.
    int numTypes;
    // Levels per type as they will be after the request: filled from the keyboard first, then
    // overwritten for each type the request carries, so that symbol widths are checked against the
    // new types.
    CARD8 levels[256];
    TypeIn types[256];
    CARD8 firstSym, nSyms;
    KeySymsIn syms[256];
    // Symbols per key as they will be after the request, groups times width. ReadSyms fills it and
    // ReadActions compares against it; keys that neither the request nor the current keyboard
    // covers stay at zero because the plan is allocated zeroed.
    int symCount[XkbPerKeyEntries];
    CARD8 firstAct, nActs;
    CARD8 actCount[XkbPerKeyEntries];
    const CARD8* actions;
    KeyList behaviors;
    CARD16 vmods;
    const CARD8* vmodValues;
    KeyList explicitKeys, modMap, vmodMap;
};

int Fail(Client* client, CARD32 value) {
    return XkbRequestFailure(client, BadValue, value);
}

int ReadTypes(Client* client, const XkbKeyboard* xkb, Reader& in, Plan* plan) {
    const int numTypes = xkb->clientMap ? xkb->clientMap->numTypes : 0;
    // The current levels are recorded even when the request has no types, because ReadSyms needs
    // them to work out key widths in either case.
    for (int t = 0; t < numTypes; t++)
        plan->levels[t] = xkb->clientMap->types[t].numLevels;
    plan->numTypes = numTypes;
    if (!(plan->present & XkbKeyTypesMask)) return Success;
    const int first = plan->firstType, n = plan->nTypes;
    // A first type equal to numTypes is allowed and appends. Anything higher would leave a gap:
    // with 4 types, starting at 5 would leave type 4 undefined.
    if (first > numTypes) return Fail(client, 0x01000000u | (first << 16) | numTypes);
    if (plan->flags & ResizeTypes) {
        if (first + n < XkbNumRequiredTypes)
            return Fail(client, 0x02000000u | (first << 16) | (n << 8) | XkbNumRequiredTypes);
        // The description holds at most 255 types.
        if (first + n > 255)
            return Fail(client, 0x02000000u | (first << 16) | (n << 8) | XkbNumRequiredTypes);
        // With first 4 and n 2, six types count as present from here on, and key type indexes 0 to
        // 5 pass the later checks. Without ResizeTypes the same request on a keyboard of 4 types
        // fails with the value 6.
        plan->numTypes = first + n;
    } else if (first + n > numTypes) {
        return Fail(client, static_cast<CARD32>(first + n));
    }
    for (int i = 0; i < n; i++) {
        const int index = first + i;
        CARD8* head = in.Take(8);
        if (!head) return BadLength;
        TypeIn& type = plan->types[index];
        type.realMods = head[1];
        type.vmods = in.Fix16(head + 2);
        type.numLevels = head[4];
        type.mapCount = head[5];
        const bool preserve = head[6];
        if (!type.numLevels) return Fail(client, 0x04000000u | (index << 16));
        // Type 0 must have exactly one level and types 1 to 3 exactly two, so a request may
        // rewrite these types' modifiers and entries but not their shape.
        if (index == 0 && type.numLevels != 1) return Fail(client, 0x05000000u | type.numLevels);
        if (index >= 1 && index <= 3 && type.numLevels != 2)
            return Fail(client, 0x05000000u | (index << 16) | type.numLevels);
        CARD8* entries = in.Take(std::size_t{type.mapCount} * 4);
        if (!entries) return BadLength;
        type.entries = entries;
        for (int k = 0; k < type.mapCount; k++) {
            CARD8* e = entries + 4 * k;
            const CARD16 vmods = in.Fix16(e + 2);
            // An entry may only name modifiers that the type itself uses, real and virtual checked
            // separately, and its level counts from zero: a two-level type accepts 0 and 1.
            if (e[1] & ~type.realMods)
                return Fail(client, 0x06000000u | (k << 16) | (e[1] << 8) | type.realMods);
            if (vmods & ~type.vmods) return Fail(client, 0x07000000u | (k << 16) | vmods);
            if (e[0] >= type.numLevels)
                return Fail(client, 0x08000000u | (k << 16) | (type.numLevels << 8) | e[0]);
        }
        type.preserve = nullptr;
        if (preserve) {
            CARD8* kept = in.Take(std::size_t{type.mapCount} * 4);
            if (!kept) return BadLength;
            type.preserve = kept;
            for (int k = 0; k < type.mapCount; k++) {
                CARD8* p = kept + 4 * k;
                const CARD8* e = entries + 4 * k;
                const CARD16 vmods = in.Fix16(p + 2);
                // Preserved modifiers must be a subset of those in the entry with the same index.
                // The entry's word is read with LoadAt because the loop above has already swapped
                // it; calling Fix16 again would swap it back.
                if (p[1] & ~e[1]) return Fail(client, 0x09000000u | (k << 16) | (p[1] << 8) | e[1]);
                if (vmods & ~LoadAt<CARD16>(e + 2))
                    return Fail(client, 0x0a000000u | (k << 16) | vmods);
            }
        }
        plan->levels[index] = type.numLevels;
    }
    return Success;
}

// The widest type among a key's groups.
int Widest(const Plan* plan, const CARD8* ktIndex, int groups) {
    // Zero groups give a width of zero. For two groups whose types have 2 and 4 levels the result
    // is 4, so the key holds 8 symbols and the narrower group leaves part of its row unused.
    int widest = 0;
    for (int g = 0; g < groups; g++)
        widest = std::max<int>(widest, plan->levels[ktIndex[g]]);
    return widest;
}

// Keys the request leaves as they are still need types that exist.
int CheckKeptKeys(Client* client, const XkbKeyboard* xkb, Plan* plan, int from, int to,
                  CARD32 detail, bool check = true) {
    const XkbClientMap* map = xkb->clientMap;
    // The range is cut to the keyboard's current key codes, since only those have symbols to keep.
    // Even when check is false the loop runs, because it also records symCount for ReadActions.
    for (int k = std::max<int>(from, xkb->minKeyCode); k <= to && k <= xkb->maxKeyCode; k++) {
        if (!map || !map->keySymMap) continue;
        const XkbSymMap& m = map->keySymMap[k];
        const int groups = XkbNumGroups(m.groupInfo);
        for (int g = 0; g < groups; g++)
            if (check && m.ktIndex[g] >= plan->numTypes)
                return Fail(client, (detail << 24) | (k << 16) | (g << 8) | m.ktIndex[g]);
        // The width is worked out afresh from the planned levels, not taken from the stored key,
        // so a type that the request widens from 2 to 4 levels turns a one-group key from 2
        // symbols into 4 here.
        plan->symCount[k] = groups * Widest(plan, m.ktIndex, groups);
    }
    return Success;
}

int ReadSyms(Client* client, const XkbKeyboard* xkb, Reader& in, Plan* plan) {
    if (!(plan->present & XkbKeySymsMask)) {
        // Counts as they will be, for the actions' check.
        return CheckKeptKeys(client, xkb, plan, 0, 255, 0, false);
    }
    // With n equal to 0, last is first - 1, the loop does nothing, and the two CheckKeptKeys
    // calls, before and after it, together cover all the current keys.
    const int first = plan->firstSym, n = plan->nSyms, last = first + n - 1;
    if (last > plan->maxKeyCode)
        return Fail(client, 0x11000000u | (first << 16) | (n << 8) | plan->maxKeyCode);
    if (first < plan->minKeyCode)
        return Fail(client, 0x12000000u | (first << 16) | plan->minKeyCode);
    // Keys below the range keep their symbols, so their types must still exist under the new type
    // count; the call at the end does the same for keys above the range.
    if (int rc = CheckKeptKeys(client, xkb, plan, 0, first - 1, 0x13); rc != Success) return rc;
    for (int i = 0; i < n; i++) {
        const int key = first + i;
        CARD8* head = in.Take(8);
        if (!head) return BadLength;
        KeySymsIn& s = plan->syms[key];
        std::memcpy(s.ktIndex, head, XkbNumKbdGroups);
        s.groupInfo = head[4];
        s.width = head[5];
        s.count = in.Fix16(head + 6);
        // The low four bits of groupInfo hold the number of groups. They can express up to 15,
        // while ktIndex has room for XkbNumKbdGroups, so this test must come before the loop that
        // indexes ktIndex.
        const int groups = s.groupInfo & 0x0f;
        if (groups > XkbNumKbdGroups) return Fail(client, 0x14000000u | (key << 16) | groups);
        if (groups) {
            for (int g = 0; g < groups; g++)
                if (s.ktIndex[g] >= plan->numTypes)
                    return Fail(client, 0x15000000u | (key << 16) | (g << 8) | s.ktIndex[g]);
            // Width and count are sent by the client but must equal what the types imply. Types of
            // 2 and 3 levels in two groups need width 3 and count 6; anything else is refused, so
            // ApplySyms can size its store from count alone.
            if (s.width != Widest(plan, s.ktIndex, groups))
                return Fail(client, 0x16000000u | (key << 16) | s.width);
            if (s.count != s.width * groups)
                return Fail(client,
                            0x16000000u |
                                (((key << 16) | (s.count << 8) | (s.width * groups)) & 0xffffff));
        } else if (s.count) {
            return Fail(client, 0x17000000u | (key << 16) | s.count);
        }
        CARD8* syms = in.Take(std::size_t{s.count} * 4);
        if (!syms) return BadLength;
        for (int j = 0; j < s.count; j++)
            in.Fix32(syms + 4 * j);
        s.syms = syms;
        // Zero groups give zero here whatever width the client sent, so such a key can have no
        // actions either.
        plan->symCount[key] = s.width * groups;
    }
    return CheckKeptKeys(client, xkb, plan, last + 1, 255, 0x18);
}

int ReadActions(Client* client, Reader& in, Plan* plan) {
    if (!(plan->present & XkbKeyActionsMask)) return Success;
    const int first = plan->firstAct, n = plan->nActs;
    if (first + n - 1 > plan->maxKeyCode)
        return Fail(client, 0x21000000u | (first << 16) | (n << 8) | plan->maxKeyCode);
    if (first < plan->minKeyCode)
        return Fail(client, 0x22000000u | (first << 16) | plan->minKeyCode);
    // One count byte per key, padded to a multiple of four: 5 keys take 8 bytes. The pad bytes are
    // skipped without being looked at.
    CARD8* counts = in.Take((std::size_t{plan->nActs} + 3) & ~std::size_t{3});
    if (!counts) return BadLength;
    std::size_t total = 0;
    for (int i = 0; i < n; i++) {
        const int key = first + i;
        // A key has either no actions or exactly one per symbol, counted as the key will be after
        // this request. This needs symCount, so ReadSyms must have run first.
        if (counts[i] && counts[i] != plan->symCount[key])
            return Fail(client, 0x23000000u | (key << 16) | counts[i]);
        plan->actCount[key] = counts[i];
        total += counts[i];
    }
    // The actions of all the listed keys lie one after another without separators; ApplyActions
    // splits them up again using actCount.
    plan->actions = in.Take(total * sizeof(XkbAction));
    return plan->actions ? Success : BadLength;
}

// The range checks of a per-key list; a list of no keys is dropped.
int ListRange(Client* client, Plan* plan, CARD16 part, KeyList* list, CARD32 below, CARD32 above) {
    if (!list->count) {
        // Clearing the part's bit makes both the reader and ApplyLists pass over it. The caller
        // must therefore test the bit again after a successful return, before it takes any
        // entries.
        plan->present &= static_cast<CARD16>(~part);
        return Success;
    }
    const int first = list->first, last = first + list->count - 1;
    if (first < plan->minKeyCode)
        return Fail(client, (below << 24) | (first << 16) | plan->minKeyCode);
    if (last > plan->maxKeyCode)
        return Fail(client, (above << 24) | (last << 16) | plan->maxKeyCode);
    return Success;
}

int OutsideList(Client* client, const KeyList& list, CARD32 detail, int key) {
    const int first = list.first, last = first + list.count - 1;
    // Entries must name keys inside the announced range, because that range is what ApplyLists
    // clears and reports as changed; a key outside it would be altered without being reported.
    if (key < first || key > last)
        return Fail(client, (detail << 24) | (first << 16) | (last << 8) | key);
    return Success;
}

int ReadBehaviors(Client* client, const XkbKeyboard* xkb, Reader& in, Plan* plan) {
    KeyList& list = plan->behaviors;
    if (!(plan->present & XkbKeyBehaviorsMask)) return Success;
    if (int rc = ListRange(client, plan, XkbKeyBehaviorsMask, &list, 0x31, 0x32); rc != Success)
        return rc;
    if (!(plan->present & XkbKeyBehaviorsMask)) return Success;
    CARD8* entries = in.Take(std::size_t{list.total} * 4);
    if (!entries) return BadLength;
    list.entries = entries;
    const XkbBehavior* current = xkb->serverMap ? xkb->serverMap->behaviors : nullptr;
    for (int i = 0; i < list.total; i++) {
        const CARD8 key = entries[4 * i], type = entries[4 * i + 1], data = entries[4 * i + 2];
        if (int rc = OutsideList(client, list, 0x33, key); rc != Success) return rc;
        // A behavior marked permanent can only be restated: type and data must both equal what the
        // key has now. A keyboard with no behaviors counts as having type 0, which cannot match,
        // so the request is refused.
        if (type & XkbKB_Permanent) {
            const XkbBehavior had = current ? current[key] : XkbBehavior{};
            if (had.type != type || had.data != data)
                return Fail(client, 0x33000000u | (key << 16) | type);
        }
        // The permanent bit is removed so that the limits below hold for both kinds. For a radio
        // group only the low seven bits of data are the index, so 32 is the highest accepted
        // whatever the top bit is.
        const CARD8 kind = type & 0x7f;
        if (kind == XkbKB_RadioGroup && (data & 0x7f) > 32)
            return Fail(client, 0x34000000u | (key << 16) | (data << 8) | 32);
        if (kind == XkbKB_Overlay1 || kind == XkbKB_Overlay2) {
            if (data > xkb->maxKeyCode)
                return Fail(client, 0x35000000u | (data << 16) | 0x100 | xkb->maxKeyCode);
            if (data < xkb->minKeyCode)
                return Fail(client, 0x36000000u | (data << 16) | xkb->minKeyCode);
        }
    }
    return Success;
}

// Explicit components, modifier map and virtual-modifier map entries.
int ReadKeyList(Client* client, Reader& in, Plan* plan, CARD16 part, KeyList* list,
                std::size_t size, CARD32 detail) {
    if (!(plan->present & part)) return Success;
    if (int rc = ListRange(client, plan, part, list, detail, detail + 1); rc != Success) return rc;
    if (!(plan->present & part)) return Success;
    // Three two-byte entries take 6 bytes and are padded to 8, so the next section starts on a
    // four-byte boundary.
    const std::size_t bytes = std::size_t{list->total} * size;
    CARD8* entries = in.Take((bytes + 3) & ~std::size_t{3});
    if (!entries) return BadLength;
    list->entries = entries;
    for (int i = 0; i < list->total; i++) {
        CARD8* e = entries + size * i;
        // Two-byte entries are a key and a byte value and need no swapping. Four-byte entries hold
        // the key first and a 16-bit value at offset 2.
        if (size == 4) in.Fix16(e + 2);
        // The error details run upward from the caller's base: with 0x51, a range that starts too
        // low gives 0x51, one that ends too high 0x52, and an entry outside the range 0x53.
        if (int rc = OutsideList(client, *list, detail + 2, e[0]); rc != Success) return rc;
    }
    return Success;
}

int ReadPlan(Client* client, const XkbKeyboard* xkb, Plan* plan) {
    Reader in(client);
    CARD8* h = in.Take(36);
    if (!h) return BadLength;
    // The header's 16-bit fields are read without Fix16, so they must already be in the server's
    // byte order on entry. The sections after the header are swapped here, as they are read.
    plan->present = LoadAt<CARD16>(h + 6);
    plan->flags = LoadAt<CARD16>(h + 8);
    plan->minKeyCode = h[10];
    plan->maxKeyCode = h[11];
    plan->firstType = h[12];
    plan->nTypes = h[13];
    plan->firstSym = h[14];
    plan->nSyms = h[15];
    plan->firstAct = h[18];
    plan->nActs = h[19];
    plan->behaviors = {h[22], h[23], h[24], nullptr};
    plan->explicitKeys = {h[25], h[26], h[27], nullptr};
    plan->modMap = {h[28], h[29], h[30], nullptr};
    plan->vmodMap = {h[31], h[32], h[33], nullptr};
    plan->vmods = LoadAt<CARD16>(h + 34);
    if (plan->present & ~XkbMapAllParts)
        return Fail(client, 0x01000000u | (plan->present & 0xff00));
    // Only a client of major version 1 can ask for a different key range. For other clients the
    // keyboard's range silently replaces the one sent, and the later checks use that.
    if (plan->minKeyCode != xkb->minKeyCode || plan->maxKeyCode != xkb->maxKeyCode) {
        if (client->vMajor == 1) {
            const CARD32 range = (CARD32{plan->minKeyCode} << 16) | plan->maxKeyCode;
            if (plan->minKeyCode < XkbMinLegalKeyCode) return Fail(client, 0x02000000u | range);
            if (plan->maxKeyCode < plan->minKeyCode)
                return XkbRequestFailure(client, BadMatch, 0x03000000u | range);
        } else {
            plan->minKeyCode = xkb->minKeyCode;
            plan->maxKeyCode = xkb->maxKeyCode;
        }
    }
    // The sections lie in the buffer in exactly this order, with nothing but the reader's position
    // to mark where each begins. The order also serves the checks: types give the levels, levels
    // give the symbol counts, and these bound the actions.
    if (int rc = ReadTypes(client, xkb, in, plan); rc != Success) return rc;
    if (int rc = ReadSyms(client, xkb, in, plan); rc != Success) return rc;
    if (int rc = ReadActions(client, in, plan); rc != Success) return rc;
    if (int rc = ReadBehaviors(client, xkb, in, plan); rc != Success) return rc;
    if (plan->present & XkbVirtualModsMask) {
        // One byte is sent for each bit set in vmods, in rising bit order, then padded: vmods
        // 0x0015 has three bits set, so 3 bytes are padded to 4.
        const std::size_t n = static_cast<std::size_t>(std::popcount(plan->vmods));
        plan->vmodValues = in.Take((n + 3) & ~std::size_t{3});
        if (!plan->vmodValues) return BadLength;
    }
    if (int rc =
            ReadKeyList(client, in, plan, XkbExplicitComponentsMask, &plan->explicitKeys, 2, 0x51);
        rc != Success)
        return rc;
    if (int rc = ReadKeyList(client, in, plan, XkbModifierMapMask, &plan->modMap, 2, 0x61);
        rc != Success)
        return rc;
    if (int rc = ReadKeyList(client, in, plan, XkbVirtualModMapMask, &plan->vmodMap, 4, 0x71);
        rc != Success)
        return rc;
    // The sections must use up the request exactly. Bytes left over mean that the header and the
    // body disagree, so nothing is applied.
    if (in.At() != in.Size()) {
        ErrorF("Internal error! Bad length in XkbSetMap (after check)\n");
        client->errorValue = static_cast<CARD32>(in.At() - 36);
        return BadLength;
    }
    return Success;
}

template <typename T> bool CopyArray(T** into, const T* from, std::size_t n) {
    *into = nullptr;
    // An empty source is a success with a null copy, so callers must test the returned bool, not
    // the pointer, to detect failure. The copy is bytewise, which suits only types that own no
    // further memory.
    if (!from || !n) return true;
    *into = XallocArray<T>(n);
    if (!*into) return false;
    std::memcpy(static_cast<void*>(*into), from, sizeof(T) * n);
    return true;
}

// A keyboard holding its own copies of xkb's client and server maps (and
// nothing else); Release frees them unless they were taken.
class MapCopies {
  public:
    // Runs on each return from ProcXkbSetMap after the copies object exists. Before SwapInto it
    // frees the unused copies; after SwapInto the same members hold the keyboard's former maps,
    // and those are freed instead.
    ~MapCopies() {
        SrvXkbFreeClientMap(&xkb, 0, TRUE);
        SrvXkbFreeServerMap(&xkb, 0, TRUE);
    }
    bool Make(const XkbKeyboard* from) {
        xkb.minKeyCode = from->minKeyCode;
        xkb.maxKeyCode = from->maxKeyCode;
        // The controls are shared with the live keyboard, not copied. The destructor frees the two
        // maps only, so this pointer must never be freed through the copy.
        xkb.controls = from->controls;
        xkb.clientMap = XcallocArray<XkbClientMap>(1);
        xkb.serverMap = XcallocArray<XkbServerMap>(1);
        if (!xkb.clientMap || !xkb.serverMap) return false;
        if (const XkbClientMap* c = from->clientMap) {
            XkbClientMap* m = xkb.clientMap;
            if (c->types && c->sizeTypes) {
                // Key types own arrays of their own, so they go through SrvXkbCopyKeyTypes and not
                // CopyArray; a bytewise copy would leave both maps owning the same arrays. Slots
                // beyond numTypes stay zeroed.
                m->types = XcallocArray<XkbKeyType>(c->sizeTypes);
                if (!m->types) return false;
                m->sizeTypes = c->sizeTypes;
                m->numTypes = c->numTypes;
                if (SrvXkbCopyKeyTypes(c->types, m->types, c->numTypes) != Success) return false;
            }
            m->sizeSyms = c->sizeSyms;
            m->numSyms = c->numSyms;
            if (!CopyArray(&m->syms, c->syms, c->sizeSyms) ||
                !CopyArray(&m->keySymMap, c->keySymMap, XkbPerKeyEntries) ||
                !CopyArray(&m->modMap, c->modMap, XkbPerKeyEntries))
                return false;
        }
        if (const XkbServerMap* s = from->serverMap) {
            XkbServerMap* m = xkb.serverMap;
            m->numActions = s->numActions;
            m->sizeActions = s->sizeActions;
            std::memcpy(m->vmods, s->vmods, sizeof m->vmods);
            if (!CopyArray(&m->actions, s->actions, s->sizeActions) ||
                !CopyArray(&m->behaviors, s->behaviors, XkbPerKeyEntries) ||
                !CopyArray(&m->keyActions, s->keyActions, XkbPerKeyEntries) ||
                !CopyArray(&m->explicitComponents, s->explicitComponents, XkbPerKeyEntries) ||
                !CopyArray(&m->vmodMap, s->vmodMap, XkbPerKeyEntries))
                return false;
        }
        return true;
    }
    // Puts the copies in place of into's maps; the old ones go with this.
    void SwapInto(XkbKeyboard* into) {
        std::swap(xkb.clientMap, into->clientMap);
        std::swap(xkb.serverMap, into->serverMap);
    }

    XkbKeyboard xkb{};
};

void MergeRange(CARD16* changed, CARD16 part, CARD8* first, CARD8* num, int from, int count) {
    // Without this test an empty part would report key from - 1 as its last. For a real range its
    // two ends are enough, as the keys between them are contiguous.
    if (count <= 0) return;
    SrvXkbExtendRange(changed, part, from, first, num);
    SrvXkbExtendRange(changed, part, from + count - 1, first, num);
}

int ApplyTypes(const Plan& plan, XkbKeyboard* xkb, XkbMapChanges* mc) {
    const int end = plan.firstType + plan.nTypes;
    XkbClientMap* map = xkb->clientMap;
    if (map->sizeTypes < end &&
        SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, static_cast<unsigned>(end)) != Success)
        return BadAlloc;
    map = xkb->clientMap;
    // The count only grows here. When the request ends below the present number, the types after
    // it stay in the map.
    if (map->numTypes < end) map->numTypes = static_cast<CARD8>(end);
    for (int t = plan.firstType; t < end; t++) {
        const TypeIn& in = plan.types[t];
        // The resize comes before any field is written because it provides the map and preserve
        // arrays of the new size. The reference to the type is taken afterwards, from the map as
        // it then stands.
        if (SrvXkbResizeKeyType(xkb, t, in.mapCount, in.preserve != nullptr, in.numLevels) !=
            Success)
            return BadAlloc;
        XkbKeyType& type = map->types[t];
        type.mods.realMods = in.realMods;
        type.mods.vmods = in.vmods;
        type.mods.mask = static_cast<CARD8>(in.realMods | XkbMaskForVMask(xkb, in.vmods));
        type.numLevels = in.numLevels;
        type.mapCount = in.mapCount;
        for (int k = 0; k < in.mapCount; k++) {
            const CARD8* e = in.entries + 4 * k;
            XkbKeyTypeEntry& entry = type.map[k];
            const CARD16 vmods = LoadAt<CARD16>(e + 2);
            const unsigned mapped = XkbMaskForVMask(xkb, vmods);
            entry.level = e[0];
            entry.mods.realMods = e[1];
            entry.mods.vmods = vmods;
            entry.mods.mask = static_cast<CARD8>(e[1] | mapped);
            // An entry that names virtual modifiers which currently map to no real modifier is
            // switched off. Otherwise its mask would hold only the real part, and it would match
            // without the virtual modifier. An entry with no virtual modifiers is active.
            entry.active = !(vmods && !mapped);
            if (in.preserve) {
                const CARD8* p = in.preserve + 4 * k;
                const CARD16 pv = LoadAt<CARD16>(p + 2);
                type.preserve[k] = {static_cast<CARD8>(p[1] | XkbMaskForVMask(xkb, pv)), p[1], pv};
            }
        }
    }
    MergeRange(&mc->changed, XkbKeyTypesMask, &mc->firstType, &mc->numTypes, plan.firstType,
               plan.nTypes);
    return Success;
}

// A key with actions has one per symbol: when its symbols change in number,
// its actions move to a store of the new count, the first ones kept.
bool FollowSymCount(XkbKeyboard* xkb, int key, int before) {
    XkbServerMap* server = xkb->serverMap;
    // An offset of zero in keyActions means that the key has no actions, so there is nothing to
    // carry over.
    if (!server || !server->keyActions || !server->actions || !server->keyActions[key]) return true;
    const int now = XkbKeyNumSyms(xkb, key);
    if (now == before) return true;
    const int kept = std::min(before, now);
    // The kept actions are set aside first because resizing may move or reuse the store they lie
    // in. If a key goes from 4 symbols to 2, the first two are kept; from 2 to 4, both are kept.
    XPtr<XkbAction> saved;
    if (kept) {
        saved.reset(XallocArray<XkbAction>(static_cast<unsigned long>(kept)));
        if (!saved) return false;
        std::memcpy(static_cast<void*>(saved.get()), &server->actions[server->keyActions[key]],
                    sizeof(XkbAction) * kept);
    }
    // Dropping the offset detaches the key from its former actions. A key left with no symbols
    // stops here, without any.
    server->keyActions[key] = 0;
    if (!now) return true;
    XkbAction* acts = SrvXkbResizeKeyActions(xkb, key, now);
    if (!acts) return false;
    if (kept) std::memcpy(static_cast<void*>(acts), saved.get(), sizeof(XkbAction) * kept);
    return true;
}

int ApplySyms(const Plan& plan, XkbKeyboard* xkb, XkbMapChanges* mc) {
    if (SrvXkbAllocClientMap(xkb, XkbKeySymsMask, 0) != Success) return BadAlloc;
    XkbClientMap* map = xkb->clientMap;
    for (int k = plan.firstSym; k < plan.firstSym + plan.nSyms; k++) {
        const KeySymsIn& in = plan.syms[k];
        // The old count must be read before groupInfo and width are overwritten below, since
        // XkbKeyNumSyms derives it from them. FollowSymCount needs the old and the new number.
        const int before = map->keySymMap ? XkbKeyNumSyms(xkb, k) : 0;
        if (in.count) {
            KeySym* syms = SrvXkbResizeKeySyms(xkb, k, in.count);
            if (!syms) return BadAlloc;
            for (int j = 0; j < in.count; j++)
                syms[j] = LoadAt<CARD32>(in.syms + 4 * j);
        } else {
            SrvXkbResizeKeySyms(xkb, k, 0);
        }
        XkbSymMap& m = map->keySymMap[k];
        std::memcpy(m.ktIndex, in.ktIndex, XkbNumKbdGroups);
        m.groupInfo = in.groupInfo;
        m.width = in.width;
        if (!FollowSymCount(xkb, k, before)) return BadAlloc;
    }
    MergeRange(&mc->changed, XkbKeySymsMask, &mc->firstKeySym, &mc->numKeySyms, plan.firstSym,
               plan.nSyms);
    return Success;
}

int ApplyActions(const Plan& plan, XkbKeyboard* xkb, XkbMapChanges* mc) {
    if (SrvXkbAllocServerMap(xkb, XkbKeyActionsMask, 0) != Success) return BadAlloc;
    const CARD8* next = plan.actions;
    for (int k = plan.firstAct; k < plan.firstAct + plan.nActs; k++) {
        const int n = plan.actCount[k];
        if (!n) {
            // A count of zero removes the key's actions and takes nothing from the request data,
            // so next stays where it is for the following key.
            xkb->serverMap->keyActions[k] = 0;
            continue;
        }
        XkbAction* acts = SrvXkbResizeKeyActions(xkb, k, n);
        if (!acts) return BadAlloc;
        std::memcpy(acts, next, sizeof(XkbAction) * n);
        next += sizeof(XkbAction) * n;
    }
    MergeRange(&mc->changed, XkbKeyActionsMask, &mc->firstKeyAction, &mc->numKeyActions,
               plan.firstAct, plan.nActs);
    return Success;
}

// The per-key byte or word lists: cleared over their range, then set.
int ApplyLists(const Plan& plan, XkbKeyboard* xkb, XkbMapChanges* mc) {
    if (plan.present & XkbKeyBehaviorsMask) {
        if (SrvXkbAllocServerMap(xkb, XkbKeyBehaviorsMask, 0) != Success) return BadAlloc;
        const KeyList& l = plan.behaviors;
        // Keys in the range that have no entry end up with no behavior. When a key is listed
        // twice, the later entry wins, as the list is applied in order; the other lists below work
        // the same way.
        std::memset(&xkb->serverMap->behaviors[l.first], 0, sizeof(XkbBehavior) * l.count);
        for (int i = 0; i < l.total; i++)
            xkb->serverMap->behaviors[l.entries[4 * i]] = {l.entries[4 * i + 1],
                                                           l.entries[4 * i + 2]};
        MergeRange(&mc->changed, XkbKeyBehaviorsMask, &mc->firstKeyBehavior, &mc->numKeyBehaviors,
                   l.first, l.count);
    }
    if (plan.present & XkbVirtualModsMask) {
        int at = 0;
        for (int i = 0; i < XkbNumVirtualMods; i++) {
            if (!(plan.vmods & (1u << i))) continue;
            // Values are packed, so at advances only for bits that are set: with vmods 0x0005, the
            // first byte goes to modifier 0 and the second to modifier 2. Only values that really
            // differ are reported as changed.
            const CARD8 v = plan.vmodValues[at++];
            if (xkb->serverMap->vmods[i] != v) {
                xkb->serverMap->vmods[i] = v;
                mc->vmods = static_cast<CARD16>(mc->vmods | (1u << i));
                mc->changed |= XkbVirtualModsMask;
            }
        }
    }
    if (plan.present & XkbExplicitComponentsMask) {
        if (SrvXkbAllocServerMap(xkb, XkbExplicitComponentsMask, 0) != Success) return BadAlloc;
        const KeyList& l = plan.explicitKeys;
        std::memset(&xkb->serverMap->explicitComponents[l.first], 0, l.count);
        for (int i = 0; i < l.total; i++)
            xkb->serverMap->explicitComponents[l.entries[2 * i]] = l.entries[2 * i + 1];
        MergeRange(&mc->changed, XkbExplicitComponentsMask, &mc->firstKeyExplicit,
                   &mc->numKeyExplicit, l.first, l.count);
    }
    if (plan.present & XkbModifierMapMask) {
        if (SrvXkbAllocClientMap(xkb, XkbModifierMapMask, 0) != Success) return BadAlloc;
        const KeyList& l = plan.modMap;
        std::memset(&xkb->clientMap->modMap[l.first], 0, l.count);
        for (int i = 0; i < l.total; i++)
            xkb->clientMap->modMap[l.entries[2 * i]] = l.entries[2 * i + 1];
        MergeRange(&mc->changed, XkbModifierMapMask, &mc->firstModMapKey, &mc->numModMapKeys,
                   l.first, l.count);
    }
    if (plan.present & XkbVirtualModMapMask) {
        if (SrvXkbAllocServerMap(xkb, XkbVirtualModMapMask, 0) != Success) return BadAlloc;
        const KeyList& l = plan.vmodMap;
        std::memset(&xkb->serverMap->vmodMap[l.first], 0, sizeof(CARD16) * l.count);
        for (int i = 0; i < l.total; i++)
            xkb->serverMap->vmodMap[l.entries[4 * i]] = LoadAt<CARD16>(l.entries + 4 * i + 2);
        MergeRange(&mc->changed, XkbVirtualModMapMask, &mc->firstVModMapKey, &mc->numVModMapKeys,
                   l.first, l.count);
    }
    return Success;
}

// Every part applied to the copies.
int ApplyPlan(const Plan& plan, XkbKeyboard* xkb, XkbChanges* changes) {
    XkbMapChanges* mc = &changes->map;
    // The range comes first because the parts were checked against the new one and may write to
    // keys that the old range did not have.
    if (plan.minKeyCode != xkb->minKeyCode || plan.maxKeyCode != xkb->maxKeyCode)
        if (int rc = SrvXkbChangeKeycodeRange(xkb, plan.minKeyCode, plan.maxKeyCode, changes);
            rc != Success)
            return rc;
    if (plan.present & XkbKeyTypesMask)
        if (int rc = ApplyTypes(plan, xkb, mc); rc != Success) return rc;
    // Symbols are applied after types, so the widths rest on the new levels, and before actions,
    // so FollowSymCount first carries old actions along and ApplyActions then replaces those the
    // request gives.
    if (plan.present & XkbKeySymsMask)
        if (int rc = ApplySyms(plan, xkb, mc); rc != Success) return rc;
    if (plan.present & XkbKeyActionsMask)
        if (int rc = ApplyActions(plan, xkb, mc); rc != Success) return rc;
    return ApplyLists(plan, xkb, mc);
}

// The radio-group table the new behaviors need, or none when the current
// one is large enough; sized by the index key processing uses.
int RadioGroupsFor(const Plan& plan, const XkbKeyboardServerInfo* xkbi, XPtr<XkbRadioGroup>* out,
                   int* count) {
    *count = 0;
    if (!(plan.present & XkbKeyBehaviorsMask)) return Success;
    // Starting at -1 means that behaviors without a radio group ask for nothing, even when the
    // keyboard has no table at all.
    int wanted = -1;
    for (int i = 0; i < plan.behaviors.total; i++)
        if (plan.behaviors.entries[4 * i + 1] == XkbKB_RadioGroup)
            wanted = std::max(wanted, plan.behaviors.entries[4 * i + 2] & 0x7f);
    // The index is used directly, so group 5 needs 6 entries: a table of 6 is kept, while one of 5
    // is replaced. The new table starts zeroed and takes over the old entries, so existing groups
    // keep their state.
    if (wanted < xkbi->numRadioGroups) return Success;
    *out = XPtrCallocArray<XkbRadioGroup>(static_cast<unsigned long>(wanted + 1));
    if (!*out) return BadAlloc;
    if (xkbi->radioGroups)
        std::memcpy(out->get(), xkbi->radioGroups, sizeof(XkbRadioGroup) * xkbi->numRadioGroups);
    *count = wanted + 1;
    return Success;
}

} // namespace

int ProcXkbSetMap(Client* client) {
    if (!XkbUsedExtension(client)) return BadAccess;
    const CARD16 spec = LoadAt<CARD16>(client->requestBuffer + 4);
    int why = 0;
    InputDevice* device = _XkbLookupKeyboard(spec, &why);
    if (!device) return XkbBadKeyboard(client, why, spec);
    XkbKeyboardServerInfo* xkbi = device->key->xkbInfo;
    XkbKeyboard* xkb = xkbi->description;
    // The plan holds arrays for 256 types and keys, too much to put comfortably on the stack. It
    // must start zeroed, because parts that are absent leave their counts and pointers untouched.
    XPtr<Plan> plan = XPtrCallocArray<Plan>(1);
    if (!plan) return BadAlloc;
    if (int rc = ReadPlan(client, xkb, plan.get()); rc != Success) return rc;

    XkbChanges changes{};
    MapCopies copies;
    if (!copies.Make(xkb)) return BadAlloc;
    if (int rc = ApplyPlan(*plan, &copies.xkb, &changes); rc != Success) return rc;
    XPtr<XkbRadioGroup> radio;
    int radioCount = 0;
    // Allocated before the live keyboard is touched, since new behaviors could otherwise refer to
    // groups beyond the end of the present table.
    if (RadioGroupsFor(*plan, xkbi, &radio, &radioCount) != Success) return BadAlloc;

    // Nothing below can fail.
    const CARD8 oldMin = xkb->minKeyCode, oldMax = xkb->maxKeyCode;
    const bool newRange = copies.xkb.minKeyCode != oldMin || copies.xkb.maxKeyCode != oldMax;
    if (newRange) {
        // The maps were already moved to the new range on the copies, which carry no key names.
        // This temporary keyboard lends only the live names, with the old range, so that they are
        // adjusted without going through the maps again.
        XkbKeyboard names{};
        names.minKeyCode = oldMin;
        names.maxKeyCode = oldMax;
        names.names = xkb->names;
        SrvXkbChangeKeycodeRange(&names, copies.xkb.minKeyCode, copies.xkb.maxKeyCode, &changes);
        xkb->minKeyCode = copies.xkb.minKeyCode;
        xkb->maxKeyCode = copies.xkb.maxKeyCode;
    }
    copies.SwapInto(xkb);
    if (radio) {
        // Only the old table itself is freed; its entries were copied into the new one by
        // RadioGroupsFor. radioCount is at most 33, because group indexes above 32 were refused,
        // so it fits the CARD8.
        Xfree(xkbi->radioGroups);
        xkbi->radioGroups = radio.release();
        xkbi->numRadioGroups = static_cast<CARD8>(radioCount);
    }
    XkbEventCause cause{0, 0, static_cast<CARD8>(XkbReqCode), X_kbSetMap, client};
    if ((plan->present & XkbKeySymsMask) && xkb->controls) {
        int groups = 0;
        // The keyboard's number of groups is the largest of any key, so all keys are scanned, not
        // just those in the request: narrowing one key changes nothing while another still has
        // more groups.
        for (int k = xkb->minKeyCode; k <= xkb->maxKeyCode; k++)
            groups = std::max(groups, XkbNumGroups(xkb->clientMap->keySymMap[k].groupInfo));
        if (groups != xkb->controls->numGroups) {
            // The controls are copied before the change because the notification is computed from
            // the difference between old and new. It is sent only when XkbComputeControlsNotify
            // finds something to report.
            const XkbControls old = *xkb->controls;
            xkb->controls->numGroups = static_cast<CARD8>(groups);
            XkbControlsNotify cn{};
            if (XkbComputeControlsNotify(device, &old, xkb->controls, &cn)) {
                cn.keycode = 0;
                cn.eventType = 0;
                cn.requestMajor = static_cast<CARD8>(XkbReqCode);
                cn.requestMinor = X_kbSetMap;
                XkbSendControlsNotify(device, &cn);
            }
        }
    }
    if (plan->flags & RecomputeActions) {
        const XkbMapChanges& mc = changes.map;
        const bool syms = mc.changed & XkbKeySymsMask, mods = mc.changed & XkbModifierMapMask;
        if (syms || mods) {
            int first = syms ? mc.firstKeySym : mc.firstModMapKey;
            int last = syms ? mc.firstKeySym + mc.numKeySyms - 1
                            : mc.firstModMapKey + mc.numModMapKeys - 1;
            // XkbUpdateActions takes one contiguous range, so the two are joined, including any
            // gap between them: symbols on keys 10 to 12 and a modifier map change on key 50 give
            // first 10, last 50 and a count of 41.
            if (syms && mods) {
                first = std::min<int>(first, mc.firstModMapKey);
                last = std::max<int>(last, mc.firstModMapKey + mc.numModMapKeys - 1);
            }
            unsigned check = 0;
            XkbUpdateActions(device, static_cast<KeyCode>(first),
                             static_cast<CARD8>(last - first + 1), &changes, &check, &cause);
            if (check) XkbCheckSecondaryEffects(xkbi, check, &changes, &cause);
        }
    }
    if (newRange) {
        // A changed key range is announced as a new keyboard in place of the separate map changes,
        // with the old range included so that clients can compare. Otherwise the collected changes
        // go out as map notifications, followed by the core mapping changes.
        XkbNewKeyboardNotify nkn{};
        nkn.deviceID = nkn.oldDeviceID = device->id;
        nkn.minKeyCode = xkb->minKeyCode;
        nkn.maxKeyCode = xkb->maxKeyCode;
        nkn.oldMinKeyCode = oldMin;
        nkn.oldMaxKeyCode = oldMax;
        nkn.requestMajor = static_cast<CARD8>(XkbReqCode);
        nkn.requestMinor = X_kbSetMap;
        nkn.changed = 1;
        XkbSendNewKeyboardNotify(device, &nkn);
        XkbUpdateCoreDescription(device, FALSE);
    } else {
        XkbSendNotification(device, &changes, &cause);
        XkbUpdateCoreDescription(device, FALSE);
        XkbSendCoreMappingChanges(&changes);
    }
    return client->exceptionStatus;
}
