// The device information requests: the button actions and the indicators
// of the keyboard and LED feedbacks of any input device.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbwirereply.h"

namespace {

// Reports and changes the button actions and indicator records of any input device.
// ForEachLedFeedback picks feedbacks by class and id, both for the query and for testing the
// entries of a change. The query sizes every part first and then fills one reply of exactly that
// length, making indicator records for feedbacks that have none. The change request walks its
// entries three times: CheckLedEntries validates them and swaps them in place, a second pass makes
// the records, and ApplyLedEntry installs and announces each one. The later passes therefore read
// host byte order and must step over entries by the same size rule.
constexpr CARD8 X_kbSetDeviceInfo = 25;
// IndicatorBits is the names, maps and state bits together (0x04 | 0x08 | 0x10), and
// DeviceFeatures adds the button actions.
constexpr CARD16 ButtonActions = 0x02, IndicatorNames = 0x04, IndicatorMaps = 0x08,
                 IndicatorState = 0x10, IndicatorBits = 0x1c, DeviceFeatures = 0x1e;
// The first two are wildcards a client may send; NoFeedback is what the reply carries when the
// device has no feedback of a kind.
constexpr CARD16 AllClasses = 0x500, AllIds = 0x600, NoFeedback = 0xff00;
constexpr unsigned AllIndicatorParts = 0x1c;
// Fixed sizes on the wire. An entry's 20 bytes are followed by 4 for each name and 12 for each
// map.
constexpr std::size_t LedEntrySize = 20, MapSize = 12, ActionSize = 8;

// One taken feedback: exactly one of the two is set.
struct LedFeedback {
    KbdFeedbackClass* kf = nullptr;
    LedFeedbackClass* lf = nullptr;
    // With kf null this reads through lf, so it may be called only once a feedback has been filled
    // in.
    XkbSrvLedInfo* Record() const { return kf ? kf->xkb_sli : lf->xkb_sli; }
};

// Calls take(feedback) for every feedback the class and id select, stopping
// with take's result when it is not Success.  found: any was taken;
// listed: a feedback list of the class exists.
template <typename Take>
int ForEachLedFeedback(InputDevice* device, unsigned ledClass, unsigned ledId, bool* found,
                       bool* listed, Take take) {
    *found = *listed = false;
    // The default class is the keyboard feedback if there is one, otherwise the LED feedback. With
    // neither it stays as it is and matches no list below, so both flags remain false.
    if (ledClass == XkbDfltXIClass) {
        if (device->kbdfeed)
            ledClass = XkbKbdFeedbackClass;
        else if (device->leds)
            ledClass = XkbLedFeedbackClass;
    }
    // Any id but the wildcard stops after the first match, but per list: all classes with the
    // default id can take one keyboard feedback and one LED feedback.
    const bool one = ledId != AllIds;
    auto wants = [&](unsigned id) {
        return ledId == AllIds || ledId == XkbDfltXIId || ledId == id;
    };
    if (ledClass == XkbKbdFeedbackClass || ledClass == AllClasses) {
        *listed |= device->kbdfeed != nullptr;
        for (KbdFeedbackClass* kf = device->kbdfeed; kf; kf = kf->next) {
            if (!wants(kf->ctrl.id)) continue;
            *found = true;
            if (int rc = take(LedFeedback{kf, nullptr}); rc != Success) return rc;
            if (one) break;
        }
    }
    if (ledClass == XkbLedFeedbackClass || ledClass == AllClasses) {
        *listed |= device->leds != nullptr;
        for (LedFeedbackClass* lf = device->leds; lf; lf = lf->next) {
            if (!wants(lf->ctrl.id)) continue;
            *found = true;
            if (int rc = take(LedFeedback{nullptr, lf}); rc != Success) return rc;
            if (one) break;
        }
    }
    return Success;
}

// The feedback's record, made with every part when it has none.
XkbSrvLedInfo* RecordOf(InputDevice* device, const LedFeedback& f) {
    // A null result means the allocation failed, not that the feedback is unknown.
    if (XkbSrvLedInfo* sli = f.Record()) return sli;
    return XkbAllocSrvLedInfo(device, f.kf, f.lf, AllIndicatorParts);
}

// If the class has feedbacks the id was wrong, otherwise the class was; the detail carries
// whichever value failed.
int NoFeedbackFailure(Client* client, bool listed, unsigned ledClass, unsigned ledId) {
    return listed ? XkbBadKeyboard(client, XkbDetailNoFeedback, static_cast<CARD16>(ledId))
                  : XkbBadKeyboard(client, XkbDetailNoClass, static_cast<CARD16>(ledClass));
}

// What an entry reports of a record.
struct LedEntry {
    XkbSrvLedInfo* sli;
    CARD32 names, maps;
    std::size_t Size() const {
        // Two names and one map give 20 + 8 + 12 = 40 bytes.
        return LedEntrySize + 4 * static_cast<unsigned>(std::popcount(names)) +
               MapSize * static_cast<unsigned>(std::popcount(maps));
    }
};

// Scans the record for names and maps in use and brings its presence masks up to date. The entry
// keeps the resulting masks, so Size and the later writing of the reply go by the same bits.
LedEntry EntryOf(XkbSrvLedInfo* sli, CARD16 wanted) {
    CARD32 names = 0, maps = 0;
    for (unsigned i = 0; i < XkbNumIndicators; i++) {
        if (sli->names && sli->names[i]) names |= 1u << i;
        if (sli->maps) {
            const XkbIndicatorMap& m = sli->maps[i];
            // A map counts as used when one of these four fields is set; groups or modifiers
            // alone, with nothing saying which state to look at, do not count.
            if (m.flags || m.whichGroups || m.whichMods || m.controls) maps |= 1u << i;
        }
    }
    // Bits are added and none removed, so an indicator already marked present is still reported
    // when its map is empty.
    sli->namesPresent |= names;
    sli->mapsPresent |= maps;
    return {sli, (wanted & IndicatorNames) ? sli->namesPresent : 0,
            (wanted & IndicatorMaps) ? sli->mapsPresent : 0};
}

// The name of the device as a counted string: its length in bytes.
std::size_t CountedSize(const char* name) {
    const std::size_t length = name ? std::strlen(name) : 0;
    // Two bytes of length, the text, then padding to a multiple of four: a name of 5 bytes takes
    // 8, and a null name takes 4.
    return (2 + length + 3) & ~std::size_t{3};
}

XkbKeyboard* KeyboardDescriptionFor(InputDevice* device) {
    // A device without keyboard state of its own borrows the core keyboard's description; null
    // when that has none either.
    InputDevice* keyboard = device->key && device->key->xkbInfo ? device : inputInfo.keyboard;
    return keyboard && keyboard->key && keyboard->key->xkbInfo ? keyboard->key->xkbInfo->description
                                                               : nullptr;
}

} // namespace

// The features present, supported and not, the LED entries, the default
// feedbacks and the device type.
constexpr ReplyLayout deviceInfoLayout = ReplyLayout().Card16(8, 10, 12, 14, 22, 24).Card32(28);
static_assert(ReplyFits(deviceInfoLayout, 32));

int ProcXkbGetDeviceInfo(Client* client) {
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4);
    int why = 0;
    // Any input device will do here, not just keyboards, so the key, button and feedback classes
    // may each be null below.
    InputDevice* device = _XkbLookupAnyDevice(spec, &why);
    if (!device) return XkbBadKeyboard(client, why, spec);
    CARD16 wanted = req.Card16(6);
    const bool allButtons = req.Card8(8);
    CARD32 firstWanted = req.Card8(9), numWanted = req.Card8(10);
    const CARD16 ledClass = req.Card16(12), ledId = req.Card16(14);
    if (wanted & ~DeviceFeatures)
        return XkbRequestFailure(client, BadValue, 0x01000000u | (wanted & 0xffffe1u));
    // Parts the device cannot supply are dropped without an error, and the reply returns the
    // reduced mask so the client can tell. Button actions are also dropped when no button was
    // asked for.
    if (!device->button || (!allButtons && !numWanted)) wanted &= ~ButtonActions;
    if (!device->kbdfeed && !device->leds) wanted &= ~IndicatorBits;
    wanted &= ~XkbXIUnsupported;
    const CARD32 total = device->button ? device->button->numButtons : 0;
    CARD32 firstSent = 0, numSent = 0;
    if (wanted & ButtonActions) {
        if (allButtons) {
            firstWanted = 0;
            numWanted = total;
        }
        // Both numbers come from single bytes, so the sum cannot wrap. On a device with 5 buttons,
        // asking for 3 from index 3 is refused with 0x02050303: total, first, count.
        if (firstWanted + numWanted > total)
            return XkbRequestFailure(client, BadValue,
                                     0x02000000u | (total << 16) | (firstWanted << 8) | numWanted);
        // Buttons without an action are trimmed from both ends but kept in the middle. With
        // actions at indexes 1 and 3 of five, firstSent is 1 and numSent 3. If none has an action,
        // or no array exists, nothing is sent.
        if (const XkbAction* acts = device->button->xkb_acts) {
            CARD32 begin = firstWanted, end = firstWanted + numWanted;
            while (begin < end && acts[begin].any.type == XkbSA_NoAction)
                begin++;
            while (end > begin && acts[end - 1].any.type == XkbSA_NoAction)
                end--;
            firstSent = begin;
            numSent = end - begin;
        }
    }
    // Every entry is sized before anything is written, so the reply is
    // whole when it goes.
    LedEntry entries[64];
    int nEntries = 0;
    std::size_t ledBytes = 0;
    if (wanted & IndicatorBits) {
        bool found = false, listed = false;
        int rc =
            ForEachLedFeedback(device, ledClass, ledId, &found, &listed, [&](const LedFeedback& f) {
                // The array is fixed, so a device with more matching feedbacks than it holds gets
                // an error instead of a write past the end.
                if (nEntries == 64) return BadAlloc;
                XkbSrvLedInfo* sli = RecordOf(device, f);
                if (!sli) return BadAlloc;
                entries[nEntries] = EntryOf(sli, wanted);
                ledBytes += entries[nEntries++].Size();
                return Success;
            });
        if (rc != Success) return rc;
        // Reached only while indicator parts are still wanted, so a wrong class or id goes
        // unreported when the device has no such feedback at all.
        if (!found) return NoFeedbackFailure(client, listed, ledClass, ledId);
    }
    const std::size_t nameBytes = CountedSize(device->name);
    // This sum has to match what is written below: header, padded name, trimmed actions and the
    // sized entries.
    XkbWireReply reply(client, 32 + nameBytes + ActionSize * numSent + ledBytes);
    if (!reply) return BadAlloc;
    XkbWireOut head = reply.Head();
    head.Put8(1, device->id);
    head.Put16(8, wanted);
    head.Put16(10, DeviceFeatures);
    head.Put16(12, XkbXIUnsupported);
    head.Put16(14, static_cast<CARD16>(nEntries));
    head.Put8(16, static_cast<CARD8>(firstWanted));
    head.Put8(17, static_cast<CARD8>(numWanted));
    head.Put8(18, static_cast<CARD8>(firstSent));
    head.Put8(19, static_cast<CARD8>(numSent));
    head.Put8(20, static_cast<CARD8>(total));
    head.Put8(21, device->key && device->key->xkbInfo ? 1 : 0);
    head.Put16(22, device->kbdfeed ? static_cast<CARD16>(device->kbdfeed->ctrl.id) : NoFeedback);
    head.Put16(24, device->leds ? static_cast<CARD16>(device->leds->ctrl.id) : NoFeedback);
    head.Put32(28, device->type);
    std::size_t at = 32;
    const std::size_t length = device->name ? std::strlen(device->name) : 0;
    reply.Put16(at, static_cast<CARD16>(length));
    for (std::size_t i = 0; i < length; i++)
        reply.Put8(at + 2 + i, static_cast<CARD8>(device->name[i]));
    at += nameBytes;
    // numSent is nonzero only if the action array exists, so the array needs no test here.
    for (CARD32 b = 0; b < numSent; b++, at += ActionSize)
        for (unsigned i = 0; i < ActionSize; i++)
            reply.Put8(at + i, device->button->xkb_acts[firstSent + b].bytes[i]);
    for (int e = 0; e < nEntries; e++) {
        const LedEntry& entry = entries[e];
        const XkbSrvLedInfo* sli = entry.sli;
        reply.Put16(at, sli->ledClass);
        reply.Put16(at + 2, sli->ledId);
        reply.Put32(at + 4, entry.names);
        reply.Put32(at + 8, entry.maps);
        reply.Put32(at + 12, sli->physIndicators);
        reply.Put32(at + 16, sli->effectiveState);
        at += LedEntrySize;
        // Names go out in ascending indicator order with no gaps, and all of them before the first
        // map; the masks in the entry tell the client which indicators they belong to.
        for (unsigned i = 0; i < XkbNumIndicators; i++)
            if (entry.names & (1u << i)) {
                reply.Put32(at, sli->names[i]);
                at += 4;
            }
        for (unsigned i = 0; i < XkbNumIndicators; i++)
            if (entry.maps & (1u << i)) {
                reply.PutIndicatorMap(at, sli->maps[i]);
                at += MapSize;
            }
    }
    return reply.Send(client, deviceInfoLayout);
}

namespace {

// The feedback an entry names, without making its record.
bool FindEntryFeedback(InputDevice* device, unsigned ledClass, unsigned ledId, LedFeedback* out) {
    bool found = false, listed = false;
    // An entry in a request must name one feedback. Replacing the wildcards with 0xffff makes them
    // compare as an ordinary class or id; the default values still work.
    ForEachLedFeedback(device, ledClass == AllClasses ? 0xffff : ledClass,
                       ledId == AllIds ? 0xffff : ledId, &found, &listed,
                       [&](const LedFeedback& f) {
                           *out = f;
                           return Success;
                       });
    return found;
}

// Checks the LED entries (swapping them in place for a client of the other
// byte order); at: where they start, then where they end.
int CheckLedEntries(Client* client, InputDevice* device, CARD16 count, std::size_t* at) {
    CARD8* buf = client->requestBuffer;
    const std::size_t size = RequestView(client).Size();
    for (CARD16 e = 0; e < count; e++) {
        // Compares against what is left of the request. *at must not lie beyond size on entry, or
        // the unsigned subtraction would wrap; ProcXkbSetDeviceInfo checks that before calling.
        if (size - *at < LedEntrySize) return BadLength;
        CARD8* p = buf + *at;
        // The fields are swapped before they are first read, and the buffer keeps the result. The
        // later passes rely on this and must not swap again.
        if (client->swapped) {
            SwapFields16(p, 0, 2);
            SwapFields32(p, 4, 8, 12, 16);
        }
        LedFeedback f;
        if (!FindEntryFeedback(device, LoadAt<CARD16>(p), LoadAt<CARD16>(p + 2), &f))
            return BadLength;
        const CARD32 names = LoadAt<CARD32>(p + 4), maps = LoadAt<CARD32>(p + 8);
        const std::size_t nNames = static_cast<unsigned>(std::popcount(names)),
                          nMaps = static_cast<unsigned>(std::popcount(maps));
        *at += LedEntrySize;
        // The room for all the names is checked at once, so the loop can swap and read without
        // testing each step.
        if ((size - *at) / 4 < nNames) return BadLength;
        for (std::size_t i = 0; i < nNames; i++, *at += 4) {
            if (client->swapped) SwapFieldAt<CARD32>(buf, *at);
            const Atom atom = LoadAt<CARD32>(buf + *at);
            // None is accepted as a name; ApplyLedEntry stores it and leaves that indicator's
            // presence bit clear.
            if (atom != None && !ValidAtom(atom)) return XkbRequestFailure(client, BadAtom, atom);
        }
        if ((size - *at) / MapSize < nMaps) return BadLength;
        for (std::size_t i = 0; i < nMaps; i++, *at += MapSize) {
            CARD8* m = buf + *at;
            // The first six fields of a map are single bytes; just the virtual modifiers at 6 and
            // the controls at 8 have a byte order.
            if (client->swapped) {
                SwapFieldAt<CARD16>(m, 6);
                SwapFieldAt<CARD32>(m, 8);
            }
            // The byte choosing which group state to look at may use bits 1 to 3, and the one for
            // modifiers, at 3, bits 0 to 4. A value of 0x11 here gives 0x21000011.
            if (m[1] & 0xf1)
                return XkbRequestFailure(client, BadValue, 0x21000000u | (m[1] & 0xf1));
            if (m[3] & 0xe0)
                return XkbRequestFailure(client, BadValue, 0x22000000u | (m[3] & 0xe0));
        }
    }
    return Success;
}

// Installs one checked entry at p; returns its size.
std::size_t ApplyLedEntry(InputDevice* device, XkbSrvLedInfo* sli, const CARD8* p, CARD16 change,
                          XkbEventCause* cause) {
    const CARD32 names = LoadAt<CARD32>(p + 4), maps = LoadAt<CARD32>(p + 8),
                 state = LoadAt<CARD32>(p + 16);
    // q walks the variable part. It has to pass over names and maps even when they are not
    // installed, because the maps follow the names and the size returned is the distance covered.
    const CARD8* q = p + LedEntrySize;
    CARD32 namesChanged = 0, mapsChanged = 0, stateChanged = 0;
    if (change & IndicatorNames) {
        // Old and new are joined so that names being removed count as changed too: 0x3 present and
        // 0x4 sent report 0x7.
        namesChanged = sli->namesPresent | names;
        std::memset(sli->names, 0, sizeof(Atom) * XkbNumIndicators);
        if (names) {
            sli->namesPresent = 0;
            for (unsigned i = 0; i < XkbNumIndicators; i++) {
                if (!(names & (1u << i))) continue;
                sli->names[i] = LoadAt<CARD32>(q);
                if (sli->names[i]) sli->namesPresent |= 1u << i;
                q += 4;
            }
        }
    } else {
        q += 4 * static_cast<unsigned>(std::popcount(names));
    }
    if (change & IndicatorMaps) {
        mapsChanged = sli->mapsPresent | maps;
        // Presence follows the mask the client sent, so an all-zero map still counts as present.
        // The memset clears the maps it left out.
        sli->mapsPresent = maps;
        std::memset(sli->maps, 0, sizeof(XkbIndicatorMap) * XkbNumIndicators);
        for (unsigned i = 0; i < XkbNumIndicators; i++) {
            if (!(maps & (1u << i))) continue;
            XkbIndicatorMap& m = sli->maps[i];
            m.flags = q[0];
            m.whichGroups = q[1];
            m.groups = q[2];
            m.whichMods = q[3];
            m.mods.mask = q[4];
            m.mods.realMods = q[5];
            m.mods.vmods = LoadAt<CARD16>(q + 6);
            m.controls = LoadAt<CARD32>(q + 8);
            q += MapSize;
        }
    } else {
        q += MapSize * static_cast<unsigned>(std::popcount(maps));
    }
    if (change & IndicatorState) {
        // Just the lights that differ from what is shown now are touched. With effectiveState 0x5
        // and a state of 0x6, bits 0 and 1 change: explicitState drops bit 0, gains bit 1 and
        // keeps the rest.
        stateChanged = sli->effectiveState ^ state;
        sli->explicitState = (sli->explicitState & ~stateChanged) | (state & stateChanged);
    }
    XkbChanges changes{};
    XkbExtensionDeviceNotify ed{};
    ed.unsupported = XkbXIUnsupported;
    // Each step adds what it did to ed and changes, and the flush at the end sends the events for
    // the whole entry together.
    if (namesChanged) XkbApplyLedNameChanges(device, sli, namesChanged, &ed, &changes, cause);
    if (mapsChanged) XkbApplyLedMapChanges(device, sli, mapsChanged, &ed, &changes, cause);
    if (stateChanged) XkbApplyLedStateChanges(device, sli, stateChanged, &ed, &changes, cause);
    // A record with state of its own reports against its own device, any other against the core
    // keyboard.
    InputDevice* keyboard = (sli->flags & XkbSLI_HasOwnState) ? device : inputInfo.keyboard;
    XkbFlushLedEvents(device, keyboard, sli, &ed, &changes, cause);
    return static_cast<std::size_t>(q - p);
}

} // namespace

// Checks the whole request, then allocates, then changes, so a malformed request leaves the device
// as it was.
int ProcXkbSetDeviceInfo(Client* client) {
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4);
    int why = 0;
    InputDevice* device = _XkbLookupAnyDevice(spec, &why);
    if (!device) return XkbBadKeyboard(client, why, spec);
    const CARD32 first = req.Card8(6), number = req.Card8(7);
    const CARD16 change = req.Card16(8), nEntries = req.Card16(10);
    if (change & ~DeviceFeatures)
        return XkbRequestFailure(client, BadValue, 0x01000000u | (change & 0xffffe1u));
    if (change & ButtonActions) {
        if (!device->button)
            return XkbRequestFailure(client, XkbKeyboardErrorCode, (XkbDetailNoClass << 24) | 0x01);
        const CARD32 count = device->button->numButtons;
        if (first + number > count)
            return XkbRequestFailure(client, BadMatch,
                                     0x02000000u | (first << 16) | (number << 8) | count);
    }
    // The action block is counted from the button number even when the button bit is clear, so the
    // entries start at the same place in all three passes.
    std::size_t at = 12 + ActionSize * number;
    // Has to come before CheckLedEntries, which subtracts this offset from the size.
    if (at > req.Size()) return BadLength;
    if (change & IndicatorBits)
        if (int rc = CheckLedEntries(client, device, nEntries, &at); rc != Success) return rc;
    // The length must match exactly. Without an indicator bit the entries are not walked, so any
    // bytes after the actions are refused.
    if (at != req.Size()) return BadLength;
    // Everything that must be made is made before the first change.
    if ((change & ButtonActions) && !device->button->xkb_acts) {
        // Zeroed memory means no action, so buttons outside the range being set do nothing.
        device->button->xkb_acts = XcallocArray<XkbAction>(device->button->numButtons);
        if (!device->button->xkb_acts) return BadAlloc;
    }
    const CARD8* buf = client->requestBuffer;
    if (change & IndicatorBits) {
        std::size_t e = 12 + ActionSize * number;
        for (CARD16 i = 0; i < nEntries; i++) {
            const CARD8* p = buf + e;
            XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, LoadAt<CARD16>(p), LoadAt<CARD16>(p + 2),
                                                   AllIndicatorParts);
            // ApplyLedEntry clears and fills both arrays without testing them, so they must exist
            // for every entry before the first one is installed.
            if (!sli || !sli->names || !sli->maps) return BadAlloc;
            e += LedEntrySize + 4 * static_cast<unsigned>(std::popcount(LoadAt<CARD32>(p + 4))) +
                 MapSize * static_cast<unsigned>(std::popcount(LoadAt<CARD32>(p + 8)));
        }
    }
    XkbExtensionDeviceNotify ed{};
    if (change & ButtonActions) {
        const XkbKeyboard* xkb = KeyboardDescriptionFor(device);
        for (CARD32 b = 0; b < number; b++) {
            XkbAction& act = device->button->xkb_acts[first + b];
            std::memcpy(act.bytes, buf + 12 + ActionSize * b, ActionSize);
            // An action may name virtual modifiers; this works out its real ones from the keyboard
            // description. Without a description the bytes stay as sent.
            if (act.any.type != XkbSA_NoAction && xkb) XkbSetActionKeyMods(xkb, &act, 0);
        }
        ed.reason |= ButtonActions;
        ed.firstBtn = static_cast<CARD8>(first);
        ed.nBtns = static_cast<CARD8>(number);
        ed.supported = DeviceFeatures;
        ed.unsupported = XkbXIUnsupported;
    }
    if (change & IndicatorBits) {
        XkbEventCause cause{0, 0, static_cast<CARD8>(XkbReqCode), X_kbSetDeviceInfo, client};
        std::size_t e = 12 + ActionSize * number;
        for (CARD16 i = 0; i < nEntries; i++) {
            const CARD8* p = buf + e;
            // Finds the record the previous pass found or made.
            XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, LoadAt<CARD16>(p), LoadAt<CARD16>(p + 2),
                                                   AllIndicatorParts);
            e += ApplyLedEntry(device, sli, p, change, &cause);
        }
    }
    // reason is set by the button branch alone; indicator changes were already announced by
    // ApplyLedEntry, entry by entry.
    if (change && ed.reason) XkbSendExtensionDeviceNotify(device, client, &ed);
    return Success;
}
