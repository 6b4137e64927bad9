// The compatibility map and indicator requests: symbol interpretations and
// group compatibility modifiers, indicator state, maps and named
// indicators.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbreplies.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbwirereply.h"

namespace {

constexpr CARD8 X_kbSetCompatMap = 11, X_kbSetIndicatorMap = 14, X_kbSetNamedIndicator = 16;
// An interpretation on the wire is a 4-byte symbol, four single bytes and 8 action bytes. A group
// entry is two bytes and a 16-bit virtual modifier mask.
constexpr std::size_t SymInterpWireSize = 16, GroupWireSize = 4, IndicatorMapWireSize = 12;
// The sum of the names (0x04), maps (0x08) and state (0x10) parts, with the same values as the
// XkbXI_Indicator masks.
constexpr CARD32 XkbAllIndicatorParts = 0x1c, XkbIndicatorMapsPart = 0x08,
                 XkbIndicatorStatePart = 0x10;

// UseExtension, then the device; device is none when the result is not
// Success.
int Prologue(Client* client, InputDevice* (*lookup)(int, int*), InputDevice** device) {
    *device = nullptr;
    if (!XkbUsedExtension(client)) return BadAccess;
    // Every request handled here carries its device at byte 4, so the handlers read their own
    // fields from byte 6 on.
    const CARD16 spec = RequestView(client).Card16(4);
    int why = 0;
    *device = lookup(spec, &why);
    // The lookup leaves its reason for failing in why, which goes into the error together with the
    // device asked for.
    return *device ? Success : XkbBadKeyboard(client, why, spec);
}

XkbEventCause RequestCause(CARD8 minor, Client* client) {
    return {0, 0, static_cast<CARD8>(XkbReqCode), minor, client};
}

// Null when the device has no key class or no keyboard information; the Get handlers test for that
// instead of following the chain themselves.
XkbKeyboard* DescriptionOf(InputDevice* device) {
    return device->key && device->key->xkbInfo ? device->key->xkbInfo->description : nullptr;
}

// A missing description or compatibility map counts as zero interpretations, so range checks and
// replies need no separate case for it.
CARD16 NumInterpretations(const XkbKeyboard* xkb) {
    return xkb && xkb->compatMap ? xkb->compatMap->numSI : 0;
}

// The indicator map at p of the request (already in the server's order).
XkbIndicatorMap ReadIndicatorMap(const CARD8* p) {
    // Starts zeroed. The two wide fields are loaded as they stand, so for a swapped client
    // SwapIndicatorMap must have run on these bytes first.
    XkbIndicatorMap map{};
    map.flags = p[0];
    map.whichGroups = p[1];
    map.groups = p[2];
    map.whichMods = p[3];
    map.mods.mask = p[4];
    map.mods.realMods = p[5];
    map.mods.vmods = LoadAt<CARD16>(p + 6);
    map.controls = LoadAt<CARD32>(p + 8);
    return map;
}

// Bytes 0 to 5 are single-byte fields and need no swap. The swap is done in place, so it must run
// exactly once per map: a second call would undo the first.
void SwapIndicatorMap(CARD8* p) {
    SwapFieldAt<CARD16>(p, 6);
    SwapFieldAt<CARD32>(p, 8);
}

// The groups and mods fields are not looked at, so a map in which only those are set still counts
// as empty.
bool EmptyMap(const XkbIndicatorMap& map) {
    return !map.flags && !map.whichGroups && !map.whichMods && !map.controls;
}

// The record's flags name the device when it keeps its own state.
InputDevice* LedKeyboard(InputDevice* device, const XkbSrvLedInfo* sli) {
    return (sli->flags & XkbSLI_HasOwnState) ? device : inputInfo.keyboard;
}

// Room for total interpretations.  The allocator frees the ones there when
// it fails to grow them, so a larger array is made and filled here first.
int RoomForInterpretations(XkbKeyboard* xkb, unsigned total) {
    XkbCompatMap* compat = xkb->compatMap;
    // With no array to lose, or with enough room already, the allocator can be called directly and
    // its status is passed on.
    if (!compat || !compat->symInterpret || compat->sizeSI >= total)
        return SrvXkbAllocCompatMap(xkb, 0, total);
    XkbSymInterpret* grown = XcallocArray<XkbSymInterpret>(total);
    if (!grown) return BadAlloc;
    // Only the numSI entries in use are copied; the rest of the new array stays zero. The old
    // array is released after the copy, so a failed allocation above leaves the map as it was.
    // numSI itself is left for the caller to raise.
    std::memcpy(grown, compat->symInterpret, sizeof(XkbSymInterpret) * compat->numSI);
    Xfree(compat->symInterpret);
    compat->symInterpret = grown;
    // The caller refuses totals above 0xffff, so the cast drops no bits.
    compat->sizeSI = static_cast<CARD16>(total);
    return Success;
}

} // namespace

// Has to agree with what XkbWriteCompatMapReply writes. Two interpretations and groups 0x05 give
// 32 + 2 * 16 + 2 * 4 = 72 bytes.
std::size_t XkbCompatMapReplySize(CARD8 groups, CARD32 number) {
    return 32 + SymInterpWireSize * number +
           GroupWireSize * static_cast<unsigned>(std::popcount(groups));
}

// The caller must have checked first and number against the map. With a null xkb or compatMap,
// number must be 0, because the interpretation loop follows both pointers untested.
void XkbWriteCompatMapReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence, const XkbKeyboard* xkb,
                            CARD8 groups, CARD32 first, CARD32 number) {
    XkbWireOut head = out.Head();
    head.PutReplyHead(sequence, XkbCompatMapReplySize(groups, number));
    head.Put8(1, deviceId);
    head.Put8(8, groups);
    head.Put16(10, static_cast<CARD16>(first));
    head.Put16(12, static_cast<CARD16>(number));
    // The total held by the map, not the number sent, so a client that asked for a part learns how
    // many there are.
    head.Put16(14, NumInterpretations(xkb));
    std::size_t at = 32;
    for (CARD32 i = 0; i < number; i++, at += SymInterpWireSize) {
        const XkbSymInterpret& si = xkb->compatMap->symInterpret[first + i];
        out.Put32(at, static_cast<CARD32>(si.sym));
        out.Put8(at + 4, si.mods);
        out.Put8(at + 5, si.match);
        out.Put8(at + 6, si.virtualMod);
        out.Put8(at + 7, si.flags);
        for (unsigned b = 0; b < 8; b++)
            out.Put8(at + 8 + b, si.action.bytes[b]);
    }
    // Groups follow the last interpretation in ascending order, and an unselected group takes no
    // space: 0x05 puts group 2 directly after group 0.
    for (unsigned g = 0; g < XkbNumKbdGroups; g++) {
        if (!(groups & (1u << g))) continue;
        // Without a compatibility map a selected group is still written, as zeros, because the
        // reply size already counts it.
        const XkbMods mods = xkb && xkb->compatMap ? xkb->compatMap->groups[g] : XkbMods{};
        out.Put8(at, mods.mask);
        out.Put8(at + 1, mods.realMods);
        out.Put16(at + 2, mods.vmods);
        at += GroupWireSize;
    }
}

int ProcXkbGetCompatMap(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    RequestView req(client);
    const CARD8 groups = req.Card8(6) & 0x0f;
    const bool getAll = req.Card8(7);
    const XkbKeyboard* xkb = DescriptionOf(device);
    const CARD16 numSI = NumInterpretations(xkb);
    CARD32 first = req.Card16(8), number = req.Card16(10);
    // getAll overrides the range in the request. Otherwise the last entry must exist: with numSI
    // 10, first 8 and number 2 pass, while number 3 reaches entry 10 and is refused. When number
    // is 0, first is not checked, as no entry is read.
    if (getAll) {
        first = 0;
        number = numSI;
    } else if (number && first + number - 1 >= numSI) {
        // 32-bit sum: a 16-bit one could wrap below numSI.
        return XkbRequestFailure(client, BadValue, 0x05000000u | numSI);
    }
    XkbWireReply reply(client, XkbCompatMapReplySize(groups, number));
    if (!reply) return BadAlloc;
    XkbWriteCompatMapReply(reply, device->id, static_cast<CARD16>(client->sequence), xkb, groups,
                           first, number);
    return reply.Send(client, xkbCompatMapLayout);
}

// Checks the range and length, makes room, then stores the entries, so each error return comes
// before the first entry is overwritten. Event and recomputation come last, when the map holds its
// new contents.
int ProcXkbSetCompatMap(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    RequestView req(client);
    const bool recompute = req.Card8(7), truncate = req.Card8(8);
    const CARD8 groups = req.Card8(9) & 0x0f;
    const CARD32 first = req.Card16(10), number = req.Card16(12);
    XkbKeyboardServerInfo* xkbi = device->key->xkbInfo;
    XkbKeyboard* xkb = xkbi->description;
    const CARD16 numSI = NumInterpretations(xkb);
    // first may equal numSI, which appends; anything higher would leave a gap of entries nobody
    // set. When number is 0 and nothing is truncated, first is not used as an index and passes.
    if ((number || truncate) && first > numSI)
        return XkbRequestFailure(client, BadValue, 0x02000000u | numSI);
    // numSI is 16 bits: a larger total is refused before anything grows.
    if (first + number > 0xffff) return XkbRequestFailure(client, BadValue, 0x02000000u | numSI);
    // 16 bytes of fixed request, then the entries. Two interpretations and two groups make 16 + 32
    // + 8 = 56 bytes, a reqLen of 14. The loops below read the buffer by these counts, so the
    // length must match before they run.
    const std::uint64_t bytes = 16 + SymInterpWireSize * std::uint64_t{number} +
                                GroupWireSize * static_cast<unsigned>(std::popcount(groups));
    if (bytes / 4 != client->reqLen) return BadLength;
    // Growth is needed only when the range ends past numSI. Otherwise a missing map is still
    // created, because the code below uses it even when number is 0.
    if (number && first + number > numSI) {
        if (RoomForInterpretations(xkb, first + number) != Success) return BadAlloc;
    } else if (!xkb->compatMap && SrvXkbAllocCompatMap(xkb, 0, 0) != Success) {
        return BadAlloc;
    }
    // Read only now, since the allocation above may just have created the map.
    XkbCompatMap* compat = xkb->compatMap;
    // The local numSI still holds the old count. With 10 entries, first 4 and number 3, the count
    // stays 10, or becomes 7 with truncate; first 8 and number 5 make it 13 either way. Truncating
    // with number 0 cuts the list at first.
    if (number && first + number > numSI)
        compat->numSI = static_cast<CARD16>(first + number);
    else if (truncate)
        compat->numSI = static_cast<CARD16>(first + number);
    CARD8* buf = client->requestBuffer;
    std::size_t at = 16;
    for (CARD32 i = 0; i < number; i++, at += SymInterpWireSize) {
        // The symbol is the only field wider than a byte; it is swapped in the request buffer
        // before being loaded.
        if (client->swapped) SwapFieldAt<CARD32>(buf, at);
        XkbSymInterpret& si = compat->symInterpret[first + i];
        si.sym = LoadAt<CARD32>(buf + at);
        si.mods = buf[at + 4];
        si.match = buf[at + 5];
        si.virtualMod = buf[at + 6];
        si.flags = buf[at + 7];
        for (unsigned b = 0; b < 8; b++)
            si.action.bytes[b] = buf[at + 8 + b];
    }
    // at now stands just past the interpretations; the selected groups are packed there in
    // ascending order.
    for (unsigned g = 0; g < XkbNumKbdGroups; g++) {
        if (!(groups & (1u << g))) continue;
        if (client->swapped) SwapFieldAt<CARD16>(buf, at + 2);
        XkbMods& mods = compat->groups[g];
        mods.realMods = buf[at + 1];
        mods.vmods = LoadAt<CARD16>(buf + at + 2);
        // The mask byte sent by the client is ignored. The mask is worked out from the real
        // modifiers and those the virtual ones map to: real 0x01 with virtual modifiers that map
        // to 0x08 gives 0x09.
        mods.mask = static_cast<CARD8>(mods.realMods | XkbMaskForVMask(xkb, mods.vmods));
        at += GroupWireSize;
    }
    if (device->xkb_interest) {
        XkbCompatMapNotify ev{};
        ev.changedGroups = groups;
        ev.firstSI = static_cast<CARD16>(first);
        ev.nSI = static_cast<CARD16>(number);
        // Taken after the update, so it reports the count as grown or truncated.
        ev.nTotalSI = compat->numSI;
        XkbSendCompatMapNotify(device, &ev);
    }
    // Interpretations determine key actions, so the whole key range is updated from the new map.
    // The calls share one change record, which is sent only after the secondary effects and the
    // core description have been dealt with.
    if (recompute) {
        XkbChanges changes{};
        XkbEventCause cause = RequestCause(X_kbSetCompatMap, client);
        unsigned check = 0;
        XkbUpdateActions(device, xkb->minKeyCode, static_cast<CARD8>(XkbNumKeys(xkb)), &changes,
                         &check, &cause);
        if (check) XkbCheckSecondaryEffects(xkbi, check, &changes, &cause);
        XkbUpdateCoreDescription(device, FALSE);
        XkbSendNotification(device, &changes, &cause);
        XkbSendCoreMappingChanges(&changes);
    }
    return Success;
}

// The effective indicator state.
constexpr ReplyLayout indicatorStateLayout = ReplyLayout().Card32(8);

int ProcXkbGetIndicatorState(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    XkbSrvLedInfo* sli =
        XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, XkbIndicatorStatePart);
    if (!sli) return BadAlloc;
    ExtReply reply(client);
    reply.Put8(1, device->id);
    reply.Put32(8, sli->effectiveState);
    reply.Send(client, indicatorStateLayout);
    return client->exceptionStatus;
}

// Each selected indicator adds 12 bytes: which 0x05 gives 32 + 24 = 56.
std::size_t XkbIndicatorMapReplySize(CARD32 which) {
    return 32 + IndicatorMapWireSize * static_cast<unsigned>(std::popcount(which));
}

// leds must not be null. Maps are packed in ascending indicator order, and which is echoed so the
// client can match each one to its indicator.
void XkbWriteIndicatorMapReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence,
                               const XkbIndicators* leds, CARD32 which) {
    XkbWireOut head = out.Head();
    head.PutReplyHead(sequence, XkbIndicatorMapReplySize(which));
    head.Put8(1, deviceId);
    head.Put32(8, which);
    head.Put32(12, leds->physIndicators);
    std::size_t at = 32;
    for (unsigned i = 0; i < XkbNumIndicators; i++) {
        if (!(which & (1u << i))) continue;
        out.PutIndicatorMap(at, leds->maps[i]);
        at += IndicatorMapWireSize;
    }
}

int ProcXkbGetIndicatorMap(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    const CARD32 which = RequestView(client).Card32(8);
    const XkbKeyboard* xkb = DescriptionOf(device);
    const XkbIndicators* leds = xkb ? xkb->indicators : nullptr;
    if (!leds) return BadMatch;
    XkbWireReply reply(client, XkbIndicatorMapReplySize(which));
    if (!reply) return BadAlloc;
    XkbWriteIndicatorMapReply(reply, device->id, static_cast<CARD16>(client->sequence), leds,
                              which);
    return reply.Send(client, xkbIndicatorMapLayout);
}

// Works in two passes: the first swaps and checks each selected map, the second stores them. A bad
// value in the last map therefore leaves the earlier indicators unchanged.
int ProcXkbSetIndicatorMap(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    const CARD32 which = RequestView(client).Card32(8);
    if (!which) return Success;
    // In 4-byte units: 3 for the fixed part and 3 for each map, so which 0x05 needs a length of 9.
    if (client->reqLen != 3 + 3 * static_cast<CARD32>(std::popcount(which))) return BadLength;
    XkbSrvLedInfo* sli =
        XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, XkbIndicatorMapsPart);
    if (!sli || !sli->maps) return BadAlloc;
    CARD8* buf = client->requestBuffer;
    std::size_t at = 12;
    for (unsigned i = 0; i < XkbNumIndicators; i++) {
        if (!(which & (1u << i))) continue;
        CARD8* p = buf + at;
        if (client->swapped) SwapIndicatorMap(p);
        // Only bits 1 to 3 are accepted here, and only the low five bits of the modifier byte
        // below. The error value holds the indicator in its top byte and the offending bits at the
        // bottom: indicator 2 with 0x12 gives 0x02000010.
        if (p[1] & 0xf1) return XkbRequestFailure(client, BadValue, (i << 24) | (p[1] & 0xf1));
        if (p[3] & 0xe0) return XkbRequestFailure(client, BadValue, (i << 24) | (p[3] & 0xe0));
        at += IndicatorMapWireSize;
    }
    const XkbKeyboard* xkb = DescriptionOf(device);
    // Back to the first map. The first pass has already put the bytes in the server's order, so
    // they must not be swapped again.
    at = 12;
    for (unsigned i = 0; i < XkbNumIndicators; i++) {
        if (!(which & (1u << i))) continue;
        XkbIndicatorMap map = ReadIndicatorMap(buf + at);
        // The mask byte gives both; the real-modifier byte is not used.
        map.mods.realMods = map.mods.mask;
        if (map.mods.vmods)
            map.mods.mask =
                static_cast<CARD8>(map.mods.mask | XkbMaskForVMask(xkb, map.mods.vmods));
        sli->maps[i] = map;
        at += IndicatorMapWireSize;
    }
    XkbEventCause cause = RequestCause(X_kbSetIndicatorMap, client);
    // The new maps are already in place; which tells the call the indicators whose maps were set.
    XkbApplyLedMapChanges(device, sli, which, nullptr, nullptr, &cause);
    return Success;
}

// The map's virtual modifiers; the name and the map's controls.
constexpr ReplyLayout namedIndicatorLayout = ReplyLayout().Card16(22).Card32(8, 24);
static_assert(ReplyFits(namedIndicatorLayout, 32));

// An unknown name is not an error: the reply then has 0 in the found byte and 255 as the index.
int ProcXkbGetNamedIndicator(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupLedDevice, &device); rc != Success) return rc;
    RequestView req(client);
    const CARD16 ledClass = req.Card16(6), ledId = req.Card16(8);
    const Atom name = req.Card32(12);
    if (name == None || !ValidAtom(name)) return XkbRequestFailure(client, BadAtom, name);
    // No parts are asked for, so names or maps may be absent; the search below tests both before
    // using them.
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, ledClass, ledId, 0);
    if (!sli) return BadAlloc;
    int index = -1;
    if (sli->names && sli->maps)
        for (int i = 0; i < XkbNumIndicators && index < 0; i++)
            if (sli->names[i] == name) index = i;
    ExtReply reply(client);
    reply.Put8(1, device->id);
    reply.Put32(8, name);
    // The index for a name that is not found; a match overwrites it below.
    reply.Put8(15, 255);
    if (index >= 0) {
        const CARD32 bit = 1u << index;
        const XkbIndicatorMap& map = sli->maps[index];
        reply.Put8(12, 1);
        reply.Put8(13, (sli->effectiveState & bit) ? 1 : 0);
        reply.Put8(14, (sli->physIndicators & bit) ? 1 : 0);
        reply.Put8(15, static_cast<CARD8>(index));
        reply.Put8(16, map.flags);
        reply.Put8(17, map.whichGroups);
        reply.Put8(18, map.groups);
        reply.Put8(19, map.whichMods);
        reply.Put8(20, map.mods.mask);
        reply.Put8(21, map.mods.realMods);
        reply.Put16(22, map.mods.vmods);
        reply.Put32(24, map.controls);
    }
    // Set whether or not the name was found.
    reply.Put8(28, 1);
    reply.Send(client, namedIndicatorLayout);
    return client->exceptionStatus;
}

// Finds the indicator by name, or claims a free one, then sets its map and explicit state as
// asked. The masks of what changed decide which apply calls run at the end.
int ProcXkbSetNamedIndicator(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupLedDevice, &device); rc != Success) return rc;
    RequestView req(client);
    const CARD16 ledClass = req.Card16(6), ledId = req.Card16(8);
    const Atom name = req.Card32(12);
    const bool setState = req.Card8(16), on = req.Card8(17), setMap = req.Card8(18),
               createMap = req.Card8(19);
    if (name == None || !ValidAtom(name)) return XkbRequestFailure(client, BadAtom, name);
    // Both bytes are checked even when setMap is off, and before anything is stored. The top byte
    // of the error value tells them apart: 0x10 for groups, 0x11 for modifiers.
    const CARD8 whichGroups = req.Card8(22), whichMods = req.Card8(24);
    if (whichGroups & 0xf1)
        return XkbRequestFailure(client, BadValue, 0x10000000u | (whichGroups & 0xf1));
    if (whichMods & 0xe0)
        return XkbRequestFailure(client, BadValue, 0x11000000u | (whichMods & 0xe0));
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, ledClass, ledId, XkbAllIndicatorParts);
    if (!sli || !sli->names || !sli->maps) return BadAlloc;
    CARD32 namesChanged = 0, mapsChanged = 0, stateChanged = 0;
    int index = -1;
    for (int i = 0; i < XkbNumIndicators && index < 0; i++)
        if (sli->names[i] == name) index = i;
    // An unknown name without createMap, or with no free indicator left, ends in Success and
    // changes nothing.
    if (index < 0) {
        if (!createMap) return Success;
        for (int i = 0; i < XkbNumIndicators && index < 0; i++)
            if (sli->names[i] == None && EmptyMap(sli->maps[i])) index = i;
        if (index < 0) return Success;
        // The slot had no name and an empty map, so an unnamed indicator whose map is in use is
        // not taken over. Name and namesPresent bit are set together to stay in step.
        sli->names[index] = name;
        namesChanged |= 1u << index;
        sli->namesPresent |= 1u << index;
    }
    const CARD32 bit = 1u << index;
    // A reference, so the flags test below sees the new flags when this same request also sets the
    // map.
    XkbIndicatorMap& map = sli->maps[index];
    if (setMap) {
        map.flags = req.Card8(21);
        map.whichGroups = whichGroups;
        map.groups = req.Card8(23);
        map.whichMods = whichMods;
        map.mods.mask = map.mods.realMods = req.Card8(25);
        map.mods.vmods = req.Card16(26);
        map.controls = req.Card32(28);
        mapsChanged |= bit;
    }
    // A map flagged XkbIM_NoExplicit cannot be switched by request, so the state part is skipped
    // without an error.
    if (setState && !(map.flags & XkbIM_NoExplicit)) {
        if (on)
            sli->explicitState |= bit;
        else
            sli->explicitState &= ~bit;
        // The bits in which the effective state differs from the new explicit one. Effective 0x05
        // and explicit 0x07 give 0x02; switching on an indicator already lit adds no bit for it.
        stateChanged |= sli->effectiveState ^ sli->explicitState;
    }
    XkbEventCause cause = RequestCause(X_kbSetNamedIndicator, client);
    XkbChanges changes{};
    // One event and one change record are passed through the apply calls and flushed once at the
    // end, after names, map and state have been handled in that order.
    XkbExtensionDeviceNotify ed{};
    if (namesChanged) XkbApplyLedNameChanges(device, sli, namesChanged, &ed, &changes, &cause);
    if (mapsChanged) XkbApplyLedMapChanges(device, sli, mapsChanged, &ed, &changes, &cause);
    if (stateChanged) XkbApplyLedStateChanges(device, sli, stateChanged, &ed, &changes, &cause);
    XkbFlushLedEvents(device, LedKeyboard(device, sli), sli, &ed, &changes, &cause);
    return Success;
}
