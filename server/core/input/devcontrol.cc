// The core keyboard's and pointer's mapping and control requests, and the
// MappingNotify that tells every client of a mapping change.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/lbxhooks.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/inputrequests.h"
#include "core/input/sprite.h"
#include "core/input/xkbhooks.h"
#include "os/opaque.h"
#include "os/securityhooks.h"

namespace {

// Handles requests that read or change the state of the core keyboard and pointer held in
// inputInfo. The changing handlers validate the request first, work on a copy or a checked list,
// and then store the result in the device record. Mapping changes end in SendMappingNotify, which
// informs the keyboard extension, when enabled, and then the running clients. Control changes are
// passed to the device's CtrlProc instead, and replies are built in fixed-size records whose
// layout is asserted.
constexpr int MappingModifier = 0;
constexpr int MappingKeyboard = 1;
constexpr int MappingPointer = 2;
constexpr CARD8 MappingSuccess = 0;
constexpr CARD8 MappingBusy = 1;
constexpr CARD8 MappingFailed = 2;

// Shared by several replies, and the status byte changes meaning with them: a Mapping result for
// the set requests, keycodes per modifier or the number of buttons for the get requests.
struct StatusReply {
    BYTE type;
    CARD8 status;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 pad[24];
};
static_assert(sizeof(StatusReply) == 32);

struct GetPointerControlReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 accelNumerator, accelDenominator, threshold;
    CARD8 pad[18];
};
static_assert(sizeof(GetPointerControlReply) == 32);

// Longer than the basic 32 bytes: the 20 extra are the 5 words given as reply length in
// ProcGetKeyboardControl.
struct GetKeyboardControlReply {
    BYTE type;
    BOOL globalAutoRepeat;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 ledMask;
    CARD8 keyClickPercent, bellPercent;
    CARD16 bellPitch, bellDuration;
    CARD16 pad;
    CARD8 map[32];
};
static_assert(sizeof(GetKeyboardControlReply) == 52);

// Carries 8 bytes beyond the basic 32, hence the length of 2 words in ProcQueryKeymap.
struct QueryKeymapReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 map[32];
};
static_assert(sizeof(QueryKeymapReply) == 40);

// One bit per keycode, eight to a byte, lowest bit first: code 38 is byte 38 >> 3 = 4, bit 38 & 7
// = 6.
bool KeyDown(const KeyClass* key, unsigned code) {
    return key->down[code >> 3] & (1u << (code & 7));
}

} // namespace

// A nonzero entry out of range or repeated later in the list.
bool BadDeviceMap(const CARD8* list, int length, unsigned low, unsigned high, XID* errval) {
    for (int i = 0; i < length; i++) {
        if (!list[i]) continue;
        if (list[i] < low || list[i] > high) {
            *errval = list[i];
            return true;
        }
        for (int j = i + 1; j < length; j++)
            if (list[i] == list[j]) {
                *errval = list[i];
                return true;
            }
    }
    return false;
}

// True when each key that is held down and listed in map1 also appears in the same modifier's row
// of map2. Rows are width entries long, one per modifier, and column order does not matter. The
// test runs one way only, so ProcSetModifierMapping calls it twice with the maps swapped. With a
// width of 0 that map is never read.
bool AllModifierKeysAreUp(const KeyClass* key, const KeyCode* map1, int width1, const KeyCode* map2,
                          int width2) {
    for (int m = 0; m < NumModifiers; m++) {
        for (int i = 0; i < width1; i++) {
            KeyCode k = map1[m * width1 + i];
            // Zero marks an unused slot, and a key that is up may move freely.
            if (!k || !KeyDown(key, k)) continue;
            bool found = false;
            for (int j = 0; j < width2 && !found; j++)
                found = map2[m * width2 + j] == k;
            if (!found) return false;
        }
    }
    return true;
}

void SendMappingNotify(int request, unsigned firstKeyCode, unsigned count, Client* client) {
    // The keyboard extension hears of the change before the clients do. Pointer mappings do not
    // concern it.
    if (!noXkbExtension && (request == MappingModifier || request == MappingKeyboard))
        xkbHooks.XkbApplyMappingChange(inputInfo.keyboard, request,
                                       static_cast<KeyCode>(firstKeyCode),
                                       static_cast<CARD8>(count), client);
    xEvent event{};
    event.u.u.type = MappingNotify;
    event.u.mappingNotify.request = static_cast<CARD8>(request);
    // The key range has meaning only for keyboard changes; for the other kinds the fields stay
    // zero.
    if (request == MappingKeyboard) {
        event.u.mappingNotify.firstKeyCode = static_cast<CARD8>(firstKeyCode);
        event.u.mappingNotify.count = static_cast<CARD8>(count);
    }
    // Starts at 1 because slot 0 is the server's own client. Slots may be empty, and clients that
    // are not fully set up are skipped.
    for (int i = 1; i < currentMaxClients; i++) {
        Client* c = clients[i];
        if (!c || c->clientState != ClientStateRunning) continue;
        // The one event is reused, so the sequence number is set anew for each recipient.
        event.u.u.sequenceNumber = static_cast<CARD16>(c->sequence);
        WriteEventsToClient(c, 1, &event);
    }
}

// Replaces the whole modifier map. Problems with the request are X errors, while a held key or a
// refused modifier is reported as Busy or Failed in a normal reply with the old map kept.
int ProcSetModifierMapping(Client* client) {
    RequestView req(client);
    int n = req.Card8(1);
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->key) return BadImplementation;
    KeyClass* key = keybd->key;
    // The count byte is keycodes per modifier, so the list has one row of n for each modifier.
    int total = NumModifiers * n;
    const KeyCode* map = req.Array<KeyCode>(4, static_cast<std::size_t>(total));
    if (!map) return BadLength;
    // Scans from the end, so with several bad keycodes the last one in the list is reported.
    for (int i = total - 1; i >= 0; i--) {
        if (map[i] &&
            (map[i] < key->curKeySyms.minKeyCode || map[i] > key->curKeySyms.maxKeyCode)) {
            client->errorValue = map[i];
            return BadValue;
        }
    }
    if (!securityHooks.SecurityCheckDeviceAccess(client, keybd, TRUE)) return BadAccess;
    auto reply = StartReply<StatusReply>(client);
    // Both directions are needed: the first catches a held key that would stop being this
    // modifier, the second one that would become it. Either would leave the modifier state out of
    // step with the keys.
    if (!AllModifierKeysAreUp(key, key->modifierKeyMap, key->maxKeysPerModifier, map, n) ||
        !AllModifierKeysAreUp(key, map, n, key->modifierKeyMap, key->maxKeysPerModifier)) {
        reply.status = MappingBusy;
    } else {
        reply.status = MappingSuccess;
        for (int i = 0; i < total; i++)
            if (map[i] && !ddxProcs.LegalModifier(map[i], keybd)) {
                reply.status = MappingFailed;
                break;
            }
    }
    if (reply.status == MappingSuccess) {
        KeyCode* copy = nullptr;
        if (total) {
            // The list belongs to the request, so the device keeps its own copy. It is allocated
            // before the old map is freed, which leaves the old map in place on BadAlloc.
            copy = XallocArray<KeyCode>(static_cast<unsigned long>(total));
            if (!copy) return BadAlloc;
            std::memcpy(copy, map, static_cast<std::size_t>(total));
        }
        Xfree(key->modifierKeyMap);
        key->modifierKeyMap = copy;
        key->maxKeysPerModifier = static_cast<CARD8>(n);
        // Rebuilds the reverse table, from keycode to a mask of modifiers, so that it agrees with
        // the new list.
        std::memset(key->modifierMap, 0, sizeof key->modifierMap);
        // The row number i / n is the modifier's bit: with n = 2, entry 5 is in row 2 and sets bit
        // value 4. A key listed in several rows collects several bits. The division is reached
        // only when total, and so n, is above zero.
        for (int i = 0; i < total; i++)
            if (map[i]) key->modifierMap[map[i]] |= static_cast<CARD8>(1u << (i / n));
        lbxHooks.LbxFlushModifierMapTag();
        SendMappingNotify(MappingModifier, 0, 0, client);
    }
    WriteReply(client, X_SetModifierMapping, &reply);
    return client->exceptionStatus;
}

int ProcGetModifierMapping(Client* client) {
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->key) return BadImplementation;
    KeyClass* key = keybd->key;
    // Eight modifiers times n one-byte keycodes make 2n words of four bytes, so the data needs no
    // padding.
    auto reply = StartReply<StatusReply>(client, 2u * key->maxKeysPerModifier);
    reply.status = key->maxKeysPerModifier; // keycodes per modifier
    WriteReply(client, X_GetModifierMapping, &reply);
    int size = NumModifiers * key->maxKeysPerModifier;
    WriteReplyData(client, size, key->modifierKeyMap);
    return client->exceptionStatus;
}

int ProcChangeKeyboardMapping(Client* client) {
    RequestView req(client);
    unsigned count = req.Card8(1);
    unsigned first = req.Card8(4);
    unsigned width = req.Card8(5);
    // Two words of header plus one word per keysym; the count must match exactly. With count 3 and
    // width 2 the request is 8 words long.
    if (static_cast<unsigned long>(client->reqLen) !=
        2ul + static_cast<unsigned long>(count) * width)
        return BadLength;
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->key) return BadImplementation;
    KeySyms& cur = keybd->key->curKeySyms;
    if (first < cur.minKeyCode || first > cur.maxKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    // The last keycode is first + count - 1. With a maximum of 255, first 250 and count 6 end at
    // 255 and pass, while count 7 ends at 256 and is refused.
    if (first + count - 1 > cur.maxKeyCode || width == 0) {
        client->errorValue = width;
        return BadValue;
    }
    if (!securityHooks.SecurityCheckDeviceAccess(client, keybd, TRUE)) return BadAccess;
    std::size_t n = static_cast<std::size_t>(count) * width;
    const CARD32* syms = req.Array<CARD32>(8, n);
    if (!syms && n) return BadLength;
    // A temporary owned by this function and freed on every return from here on; keysyms below
    // only borrows it.
    XPtr<KeySym> copy(XallocArray<KeySym>(n ? n : 1));
    if (!copy) return BadAlloc;
    if (n) std::memcpy(copy.get(), syms, n * sizeof(KeySym));
    KeySyms keysyms{copy.get(), static_cast<KeyCode>(first),
                    static_cast<KeyCode>(first + count - 1), static_cast<int>(width)};
    // An empty range changes nothing, so no client is notified.
    if (!count) return client->exceptionStatus;
    if (!SetKeySymsMap(&cur, &keysyms)) return BadAlloc;
    lbxHooks.LbxFlushKeyboardMapTag();
    // Sent after the new symbols are in place, so a client that reacts by asking for the mapping
    // gets the new one.
    SendMappingNotify(MappingKeyboard, first, count, client);
    return client->exceptionStatus;
}

// The list must cover exactly the device's buttons. Changing the entry of a button that is held
// down is refused with MappingBusy, and then no entry is changed.
int ProcSetPointerMapping(Client* client) {
    RequestView req(client);
    unsigned n = req.Card8(1);
    InputDevice* mouse = inputInfo.pointer;
    if (!mouse || !mouse->button) return BadImplementation;
    ButtonClass* button = mouse->button;
    if (n != button->numButtons) {
        client->errorValue = n;
        return BadValue;
    }
    const CARD8* map = req.Array<CARD8>(4, n);
    if (!map) return BadLength;
    XID errval = 0;
    // A byte cannot exceed 255 and zeros are skipped, so with these limits only a repeated button
    // number fails. Zero is how a button is disabled.
    if (BadDeviceMap(map, static_cast<int>(n), 1, 255, &errval)) {
        client->errorValue = errval;
        return BadValue;
    }
    auto reply = StartReply<StatusReply>(client);
    reply.status = MappingSuccess;
    for (unsigned i = 0; i < n; i++)
        if (button->map[i + 1] != map[i] && (button->down[(i + 1) >> 3] & (1u << ((i + 1) & 7))))
            reply.status = MappingBusy;
    if (reply.status == MappingSuccess) {
        for (unsigned i = 0; i < n; i++)
            button->map[i + 1] = map[i];
        SendMappingNotify(MappingPointer, 0, 0, client);
    }
    WriteReply(client, X_SetPointerMapping, &reply);
    return Success;
}

int ProcGetPointerMapping(Client* client) {
    InputDevice* mouse = inputInfo.pointer;
    if (!mouse || !mouse->button) return BadImplementation;
    unsigned n = mouse->button->numButtons;
    // Reply length in words, rounded up: 5 buttons need (5 + 3) / 4 = 2 words.
    auto reply = StartReply<StatusReply>(client, (n + 3) / 4);
    reply.status = static_cast<CARD8>(n);
    WriteReply(client, X_GetPointerMapping, &reply);
    // Zeroed, so the padding bytes sent after the last button hold no stray stack contents. For 5
    // buttons 8 bytes go out, the last 3 zero.
    CARD8 data[256 + 4] = {};
    std::memcpy(data, &mouse->button->map[1], n);
    WriteReplyData(client, static_cast<int>((n + 3) / 4 * 4), data);
    return Success;
}

// Applies a list of settings selected by the bits of vmask. Each set bit stands for one 32-bit
// value, and the values follow in ascending bit order.
int ProcChangeKeyboardControl(Client* client) {
    RequestView req(client);
    Mask vmask = req.Card32(4);
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->kbdfeed || !keybd->key) return BadImplementation;
    if (!securityHooks.SecurityCheckDeviceAccess(client, keybd, TRUE)) return BadAccess;
    // Changes gather in this copy and are stored after the loop, so a bad value found halfway does
    // not leave part of the list in the device's control record.
    KeyboardControl ctrl = keybd->kbdfeed->ctrl;
    int led = -1, key = -1;
    bool repeatChanged = false;
    Mask ledAffect = 0, ledValues = 0;
    std::size_t at = 8;
    // Visits the set bits from the lowest up, clearing one each round. For 0x30 the first round
    // handles 0x10 and the second 0x20, so the light's number is known before its mode is applied;
    // the key at 0x40 likewise precedes 0x80.
    for (Mask rest = vmask; rest; rest &= rest - 1) {
        Mask bit = rest & (~rest + 1);
        CARD32 value = req.Card32(at);
        at += 4;
        switch (bit) {
        case 0x01:
        case 0x02: {
            // Only the low byte counts and it is signed: 0xff becomes -1 and selects the default,
            // while 0x80 becomes -128 and is refused.
            int t = static_cast<INT8>(value & 0xff);
            if (t == -1)
                t = bit == 0x01 ? defaultKeyboardControl.click : defaultKeyboardControl.bell;
            if (t < 0 || t > 100) {
                client->errorValue = static_cast<XID>(t);
                return BadValue;
            }
            (bit == 0x01 ? ctrl.click : ctrl.bell) = t;
            break;
        }
        case 0x04:
        case 0x08: {
            // The same scheme with 16 bits: 0xffff selects the default, other negatives are
            // refused, and there is no upper limit beyond the type's.
            int t = static_cast<INT16>(value & 0xffff);
            if (t == -1)
                t = bit == 0x04 ? defaultKeyboardControl.bell_pitch
                                : defaultKeyboardControl.bell_duration;
            if (t < 0) {
                client->errorValue = static_cast<XID>(t);
                return BadValue;
            }
            (bit == 0x04 ? ctrl.bell_pitch : ctrl.bell_duration) = t;
            break;
        }
        case 0x10:
            led = static_cast<int>(value & 0xff);
            if (led < 1 || led > 32) {
                client->errorValue = static_cast<XID>(led);
                return BadValue;
            }
            // A light's number is meaningless without a mode to set it to. The test looks at the
            // full mask because the mode comes later in the list.
            if (!(vmask & 0x20)) return BadMatch;
            break;
        case 0x20: {
            if (value > 1) {
                client->errorValue = value;
                return BadValue;
            }
            // Lights count from 1, so light 3 gives 1 << 2 = 4. With no light named, all bits are
            // affected.
            Mask bits = led == -1 ? ~Mask{0} : Mask{1} << (led - 1);
            ctrl.leds = value ? (ctrl.leds | bits) : (ctrl.leds & ~bits);
            // Remembers which lights were asked for and their values, because with the keyboard
            // extension on ctrl.leds is discarded below and these two are passed on instead.
            ledAffect |= bits;
            ledValues = value ? (ledValues | bits) : (ledValues & ~bits);
            break;
        }
        case 0x40:
            key = static_cast<int>(value & 0xff);
            if (key < keybd->key->curKeySyms.minKeyCode ||
                key > keybd->key->curKeySyms.maxKeyCode) {
                client->errorValue = static_cast<XID>(key);
                return BadValue;
            }
            // As with lights, a key needs a repeat mode to go with it.
            if (!(vmask & 0x80)) return BadMatch;
            break;
        case 0x80: {
            if (value > 2) {
                client->errorValue = value;
                return BadValue;
            }
            repeatChanged = true;
            // Without a key the global switch is set, where 2 means the default; with a key only
            // its bit in the per-key table changes.
            if (key == -1) {
                ctrl.autoRepeat = value == 2 ? defaultKeyboardControl.autoRepeat : value;
            } else {
                if (!noXkbExtension)
                    xkbHooks.XkbDisableComputedAutoRepeats(keybd, static_cast<unsigned>(key));
                CARD8 bitOf = static_cast<CARD8>(1u << (key & 7));
                CARD8& byte = ctrl.autoRepeats[key >> 3];
                if (value == 0)
                    byte &= static_cast<CARD8>(~bitOf);
                else if (value == 1)
                    byte |= bitOf;
                // The default is no per-key bits.
                else
                    byte &= static_cast<CARD8>(~bitOf);
            }
            break;
        }
        default:
            client->errorValue = vmask;
            return BadValue;
        }
    }
    // The keyboard extension decides which lights may be set explicitly.
    if (!noXkbExtension) ctrl.leds = keybd->kbdfeed->ctrl.leds;
    keybd->kbdfeed->ctrl = ctrl;
    // key is still -1 here when the change was global. The call comes after the record is stored,
    // since it is given the new global setting.
    if (repeatChanged && !noXkbExtension)
        xkbHooks.XkbSetRepeatKeys(keybd, key, keybd->kbdfeed->ctrl.autoRepeat);
    keybd->kbdfeed->CtrlProc(keybd, &keybd->kbdfeed->ctrl);
    if (ledAffect && !noXkbExtension)
        xkbHooks.XkbSetIndicators(keybd, static_cast<CARD32>(ledAffect),
                                  static_cast<CARD32>(ledValues), client);
    return Success;
}

int ProcGetKeyboardControl(Client* client) {
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->kbdfeed) return BadImplementation;
    const KeyboardControl& ctrl = keybd->kbdfeed->ctrl;
    // The 5 words are what this reply holds beyond the basic 32 bytes, and the explicit size
    // passed to WriteReply below sends them along.
    auto reply = StartReply<GetKeyboardControlReply>(client, 5);
    reply.globalAutoRepeat = static_cast<BOOL>(ctrl.autoRepeat);
    reply.ledMask = static_cast<CARD32>(ctrl.leds);
    reply.keyClickPercent = static_cast<CARD8>(ctrl.click);
    reply.bellPercent = static_cast<CARD8>(ctrl.bell);
    reply.bellPitch = static_cast<CARD16>(ctrl.bell_pitch);
    reply.bellDuration = static_cast<CARD16>(ctrl.bell_duration);
    std::memcpy(reply.map, ctrl.autoRepeats, 32);
    WriteReply(client, X_GetKeyboardControl, static_cast<int>(sizeof reply), &reply);
    return Success;
}

int ProcBell(Client* client) {
    // The byte is signed, from -100 to 100, and adjusts the base volume rather than replacing it.
    int percent = static_cast<INT8>(RequestView(client).Card8(1));
    if (percent < -100 || percent > 100) {
        client->errorValue = static_cast<XID>(percent);
        return BadValue;
    }
    InputDevice* keybd = inputInfo.keyboard;
    // With no keyboard feedback to ring, the request quietly succeeds.
    if (!keybd || !keybd->kbdfeed) return Success;
    int base = keybd->kbdfeed->ctrl.bell;
    // Positive values move the base toward 100, negative ones toward 0. With a base of 50, percent
    // 50 gives 50 - 25 + 50 = 75 and -50 gives 50 - 25 = 25; 100 and -100 give 100 and 0.
    int volume = percent >= 0 ? base - base * percent / 100 + percent : base + base * percent / 100;
    if (noXkbExtension)
        keybd->kbdfeed->BellProc(volume, keybd, &keybd->kbdfeed->ctrl, 0);
    else
        xkbHooks.XkbHandleBell(keybd, volume, client);
    return Success;
}

// Changes acceleration and threshold independently, each only if its flag is set. Values whose
// flag is 0 are not checked at all.
int ProcChangePointerControl(Client* client) {
    RequestView req(client);
    InputDevice* mouse = inputInfo.pointer;
    if (!mouse || !mouse->ptrfeed) return BadImplementation;
    // Work on a copy, so that a bad threshold after a good acceleration leaves the device as it
    // was.
    PointerControl ctrl = mouse->ptrfeed->ctrl;
    int num = req.Int16(4), den = req.Int16(6), threshold = req.Int16(8);
    CARD8 doAccel = req.Card8(10), doThreshold = req.Card8(11);
    if (doAccel > 1) {
        client->errorValue = doAccel;
        return BadValue;
    }
    if (doThreshold > 1) {
        client->errorValue = doThreshold;
        return BadValue;
    }
    if (doAccel) {
        // -1 asks for the default, and the range check then covers the default too. A numerator of
        // 0 is allowed.
        if (num == -1) num = defaultPointerControl.num;
        if (num < 0) {
            client->errorValue = static_cast<XID>(num);
            return BadValue;
        }
        if (den == -1) den = defaultPointerControl.den;
        // The denominator must be at least 1, as it divides.
        if (den < 1) {
            client->errorValue = static_cast<XID>(den);
            return BadValue;
        }
        ctrl.num = num;
        ctrl.den = den;
    }
    if (doThreshold) {
        if (threshold == -1) threshold = defaultPointerControl.threshold;
        if (threshold < 0) {
            client->errorValue = static_cast<XID>(threshold);
            return BadValue;
        }
        ctrl.threshold = threshold;
    }
    mouse->ptrfeed->ctrl = ctrl;
    // The driver is given the stored record, so it has to be updated first.
    mouse->ptrfeed->CtrlProc(mouse, &mouse->ptrfeed->ctrl);
    return Success;
}

int ProcGetPointerControl(Client* client) {
    auto reply = StartReply<GetPointerControlReply>(client);
    InputDevice* mouse = inputInfo.pointer;
    // Without a pointer or its feedback the reply reports the defaults instead of an error.
    const PointerControl* ctrl = mouse && mouse->ptrfeed ? &mouse->ptrfeed->ctrl : nullptr;
    reply.accelNumerator = static_cast<CARD16>(ctrl ? ctrl->num : defaultPointerControl.num);
    reply.accelDenominator = static_cast<CARD16>(ctrl ? ctrl->den : defaultPointerControl.den);
    reply.threshold = static_cast<CARD16>(ctrl ? ctrl->threshold : defaultPointerControl.threshold);
    WriteReply(client, X_GetPointerControl, &reply);
    return Success;
}

int ProcQueryKeymap(Client* client) {
    auto reply = StartReply<QueryKeymapReply>(client, 2);
    InputDevice* keybd = inputInfo.keyboard;
    // The key state is copied only if there is a keyboard and the client may access it. Otherwise
    // the reply still goes out with Success, so a client sees no error.
    if (keybd && keybd->key && securityHooks.SecurityCheckDeviceAccess(client, keybd, TRUE))
        std::memcpy(reply.map, keybd->key->down, 32);
    WriteReply(client, X_QueryKeymap, static_cast<int>(sizeof reply), &reply);
    return Success;
}
