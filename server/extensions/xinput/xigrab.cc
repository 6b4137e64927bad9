// Active and passive grabs of extension devices and AllowDeviceEvents:
// the requests are checked here and handed to the core's grab machinery.
#include <iterator>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/grab.h"
#include "core/input/inputrequests.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"
#include "os/securityhooks.h"

namespace {

// Turns requests to grab, ungrab and thaw extension devices into calls on the core grab code. Each
// handler reads its fields by byte offset and resolves the device ids, and the grab handlers turn
// the class list into an event mask; GrabKey and GrabButton then check the remaining values and
// build the passive grab. Helpers return an error code, often with the offending value left in
// client->errorValue, and the handlers send that code through Refuse and return Success. GrabMask
// differs in that its error has already gone out.
constexpr int X_GrabDevice = 13;
constexpr int X_UngrabDevice = 14;
constexpr int X_GrabDeviceKey = 15;
constexpr int X_UngrabDeviceKey = 16;
constexpr int X_GrabDeviceButton = 17;
constexpr int X_UngrabDeviceButton = 18;
constexpr int X_AllowDeviceEvents = 19;

// A modifier device byte naming the core keyboard.
constexpr CARD8 UseCoreKeyboard = 0xFF;
// GrabDevice, GrabDeviceKey and GrabDeviceButton: 20 bytes, then classes.
constexpr CARD32 GrabHeadUnits = 5;

// BadValue with the offending field as the client's error value.
int BadField(Client* client, unsigned value) {
    client->errorValue = value;
    return BadValue;
}

bool ModifiersBad(CARD16 modifiers) {
    // AnyModifier, 0x8000, is good only on its own: 0x8001 fails, as does any other value with a
    // bit above the low eight.
    return modifiers != AnyModifier && (modifiers & ~0xff);
}

// The extension device of this id, one the per-device masks can index.
InputDevice* GrabbableDevice(CARD8 id) {
    InputDevice* dev = LookupDeviceIntRec(id);
    // GrabMask indexes an array of MAX_DEVICES entries by dev->id, so a device past that counts as
    // not found.
    return dev && dev->id < MAX_DEVICES ? dev : nullptr;
}

int Refuse(Client* client, int minor, int error) {
    SendXIError(client, minor, error);
    return Success;
}

// The modifier device of a passive grab or ungrab: the core keyboard, or
// an extension device with keys.
int ModifierDevice(Client* client, CARD8 id, InputDevice** out) {
    // Tested before the lookup, so 0xFF can never name an extension device here.
    if (id == UseCoreKeyboard) {
        *out = inputInfo.keyboard;
        return *out ? Success : BadDevice;
    }
    InputDevice* dev = LookupDeviceIntRec(id);
    if (!dev) {
        client->errorValue = id;
        return BadDevice;
    }
    // Modifiers come from keys, so a device without them cannot supply any.
    if (!dev->key) return BadMatch;
    *out = dev;
    return Success;
}

Window* GrabWindow(Client* client, XID id) {
    Window* pWin = SecurityLookupWindow(id, client, SecurityReadAccess);
    // Nothing is sent here; each caller reports BadWindow in its own way.
    if (!pWin) client->errorValue = id;
    return pWin;
}

// The grab mask of dev from the request's class list; false once the
// list's error has gone out.
bool GrabMask(Client* client, const CARD32* list, int count, InputDevice* dev, int minor,
              Mask* mask) {
    MaskList tmp[MAX_DEVICES];
    // *mask stays unset on failure, so a caller must return without using it.
    if (CreateMaskFromList(client, list, count, tmp, dev, minor) != Success) return false;
    *mask = tmp[dev->id].mask;
    return true;
}

// A grab request's class list at byte 20, counted at countAt; dispatch has
// found the request to hold it.
const CARD32* ClassList(Client* client, std::size_t countAt) {
    RequestView req(client);
    // The list starts at 5 * 4 = 20 in each request, but the count moves: byte 12 for GrabDevice,
    // 8 for a key and 10 for a button.
    return req.Array<CARD32>(GrabHeadUnits * 4, req.Card16(countAt));
}

} // namespace

// The first failing check decides the error. No grab is created until all checks have passed, so
// the early returns have nothing to free.
int GrabButton(Client* client, InputDevice* dev, unsigned thisMode, unsigned otherMode,
               CARD16 modifiers, InputDevice* modifierDevice, unsigned button, XID windowId,
               unsigned ownerEvents, XID cursorId, XID confineToId, Mask eventMask) {
    // The two grab modes are 0, synchronous, and 1, asynchronous.
    if (thisMode > 1) return BadField(client, thisMode);
    if (otherMode > 1) return BadField(client, otherMode);
    if (ModifiersBad(modifiers)) return BadField(client, modifiers);
    if (ownerEvents > 1) return BadField(client, ownerEvents);
    Window* pWin = GrabWindow(client, windowId);
    if (!pWin) return BadWindow;
    Window* confineTo = nullptr;
    // None is a valid choice here and for the cursor, and leaves the pointer null;
    // ProcXGrabDeviceButton passes None for both.
    if (confineToId != None) {
        confineTo = GrabWindow(client, confineToId);
        if (!confineTo) return BadWindow;
    }
    Cursor* cursor = nullptr;
    if (cursorId != None) {
        cursor = static_cast<Cursor*>(
            SecurityLookupIDByType(client, cursorId, RT_CURSOR, SecurityReadAccess));
        if (!cursor) {
            client->errorValue = cursorId;
            return BadCursor;
        }
    }
    Grab* grab =
        CreateGrab(client->index, dev, pWin, eventMask, ownerEvents, static_cast<int>(thisMode),
                   static_cast<int>(otherMode), modifierDevice, modifiers, DeviceButtonPress,
                   static_cast<CARD16>(button), confineTo, cursor);
    if (!grab) return BadAlloc;
    return AddPassiveGrabToList(grab);
}

int GrabKey(Client* client, InputDevice* dev, unsigned thisMode, unsigned otherMode,
            CARD16 modifiers, InputDevice* modifierDevice, unsigned key, XID windowId,
            unsigned ownerEvents, Mask eventMask) {
    // The key range tested below comes from the key class, so a device without one has to be
    // refused first.
    KeyClass* k = dev->key;
    if (!k) return BadMatch;
    // Tested before thisMode, the reverse of GrabButton, so if both are out of range the client is
    // told of otherMode.
    if (otherMode > 1) return BadField(client, otherMode);
    if (thisMode > 1) return BadField(client, thisMode);
    // AnyKey is 0 and falls outside the range, so it is let through by name. With key codes 8 to
    // 255, 7 is refused and 0 is not.
    if (key != AnyKey && (key < k->curKeySyms.minKeyCode || key > k->curKeySyms.maxKeyCode))
        return BadField(client, key);
    if (ModifiersBad(modifiers)) return BadField(client, modifiers);
    if (ownerEvents > 1) return BadField(client, ownerEvents);
    Window* pWin = GrabWindow(client, windowId);
    if (!pWin) return BadWindow;
    // The two nulls at the end are the confining window and the cursor, which a key grab does not
    // take.
    Grab* grab = CreateGrab(client->index, dev, pWin, eventMask, ownerEvents,
                            static_cast<int>(thisMode), static_cast<int>(otherMode), modifierDevice,
                            modifiers, DeviceKeyPress, static_cast<CARD16>(key), nullptr, nullptr);
    if (!grab) return BadAlloc;
    return AddPassiveGrabToList(grab);
}

int ProcXGrabDevice(Client* client) {
    RequestView req(client);
    CARD16 count = req.Card16(12);
    const CARD32* list = ClassList(client, 12);
    InputDevice* dev = GrabbableDevice(req.Card8(17));
    if (!dev) return Refuse(client, X_GrabDevice, BadDevice);
    Mask mask;
    if (!GrabMask(client, list, count, dev, X_GrabDevice, &mask)) return Success;
    CARD8 status = 0;
    // There are two outcomes to keep apart: a bad rc goes out as an error with no reply, while
    // status travels in byte 8 of a normal reply.
    int rc = GrabDevice(client, dev, req.Card8(14), req.Card8(15), req.Card32(4), req.Card8(16),
                        req.Card32(8), mask, &status);
    if (rc != Success) return Refuse(client, X_GrabDevice, rc);
    CARD8 reply[32];
    StartXIReply(client, reply, 0);
    reply[8] = status;
    SendReply(client, xiBytesReplyLayout, reply, 32);
    return Success;
}

int ProcXUngrabDevice(Client* client) {
    RequestView req(client);
    InputDevice* dev = GrabbableDevice(req.Card8(8));
    if (!dev) return Refuse(client, X_UngrabDevice, BadDevice);
    // Has to precede the conversion and the comparisons. Against a stale currentTime, a stamp the
    // client has only just taken could pass for one in the future.
    UpdateCurrentTime();
    // Both comparisons are of full time stamps, so they hold across a wrap
    // of the millisecond clock.
    TimeStamp time = ClientTimeToServerTime(req.Card32(4));
    Grab* grab = dev->grab;
    // A request that fails a test is ignored without an error, so a client cannot release
    // another's grab. For a grab taken at 1000 with the clock at 5000, stamps of 900 and 6000 do
    // nothing, while 3000 releases it.
    if (grab && CLIENT_ID(grab->resource) == client->index &&
        CompareTimeStamps(time, currentTime) != LATER &&
        CompareTimeStamps(time, dev->grabTime) != EARLIER && dev->DeactivateGrab)
        dev->DeactivateGrab(dev);
    return Success;
}

int ProcXGrabDeviceKey(Client* client) {
    const CARD32* list = ClassList(client, 8);
    if (!list) return BadLength;
    RequestView req(client);
    CARD16 count = req.Card16(8);
    InputDevice* dev = GrabbableDevice(req.Card8(13));
    if (!dev) return Refuse(client, X_GrabDeviceKey, BadDevice);
    InputDevice* modifierDevice = nullptr;
    if (int rc = ModifierDevice(client, req.Card8(12), &modifierDevice); rc != Success)
        return Refuse(client, X_GrabDeviceKey, rc);
    Mask mask;
    if (!GrabMask(client, list, count, dev, X_GrabDeviceKey, &mask)) return Success;
    // Many of these arguments are plain integers, so a swapped pair would still compile; check the
    // order against GrabKey when changing either.
    int rc = GrabKey(client, dev, req.Card8(15), req.Card8(16), req.Card16(10), modifierDevice,
                     req.Card8(14), req.Card32(4), req.Card8(17), mask);
    if (rc != Success) return Refuse(client, X_GrabDeviceKey, rc);
    return Success;
}

// The layout is not that of ProcXGrabDeviceKey: device, modifier device, class count and modifiers
// are at bytes 8, 9, 10 and 12 here, but at 13, 12, 8 and 10 there.
int ProcXGrabDeviceButton(Client* client) {
    const CARD32* list = ClassList(client, 10);
    if (!list) return BadLength;
    RequestView req(client);
    CARD16 count = req.Card16(10);
    InputDevice* dev = GrabbableDevice(req.Card8(8));
    if (!dev) return Refuse(client, X_GrabDeviceButton, BadDevice);
    InputDevice* modifierDevice = nullptr;
    if (int rc = ModifierDevice(client, req.Card8(9), &modifierDevice); rc != Success)
        return Refuse(client, X_GrabDeviceButton, rc);
    Mask mask;
    if (!GrabMask(client, list, count, dev, X_GrabDeviceButton, &mask)) return Success;
    int rc = GrabButton(client, dev, req.Card8(14), req.Card8(15), req.Card16(12), modifierDevice,
                        req.Card8(16), req.Card32(4), req.Card8(17), None, None, mask);
    if (rc != Success) return Refuse(client, X_GrabDeviceButton, rc);
    return Success;
}

namespace {

// UngrabDeviceKey and UngrabDeviceButton share their layout: the grabbed
// device must have the class the grab is of.
int UngrabPassive(Client* client, int minor, int type) {
    RequestView req(client);
    InputDevice* dev = GrabbableDevice(req.Card8(12));
    if (!dev) return Refuse(client, minor, BadDevice);
    // minor alone decides between keys and buttons, and type is only copied into the grab below,
    // so callers must pass a matching pair.
    bool keys = minor == X_UngrabDeviceKey;
    // The key range test further down reads through dev->key and relies on this check.
    if (keys ? !dev->key : !dev->button) return Refuse(client, minor, BadMatch);
    InputDevice* modifierDevice = nullptr;
    if (int rc = ModifierDevice(client, req.Card8(10), &modifierDevice); rc != Success)
        return Refuse(client, minor, rc);
    Window* pWin = GrabWindow(client, req.Card32(4));
    if (!pWin) return Refuse(client, minor, BadWindow);
    unsigned detail = req.Card8(11);
    if (keys && detail != AnyKey &&
        (detail < dev->key->curKeySyms.minKeyCode || detail > dev->key->curKeySyms.maxKeyCode))
        return Refuse(client, minor, BadField(client, detail));
    CARD16 modifiers = req.Card16(8);
    if (ModifiersBad(modifiers)) return Refuse(client, minor, BadField(client, modifiers));
    // A pattern to find grabs by, not a grab to be installed. Fields not set below are zero, and
    // it lives only until this function returns.
    Grab temp{};
    // The ID base names no particular grab; it carries whose grabs are meant.
    temp.resource = client->idBase;
    temp.device = dev;
    temp.window = pWin;
    temp.type = static_cast<CARD8>(type);
    temp.modifierDevice = modifierDevice;
    temp.modifiersDetail.exact = modifiers;
    temp.detail.exact = static_cast<CARD16>(detail);
    if (!DeletePassiveGrabFromList(&temp)) return Refuse(client, minor, BadAlloc);
    return Success;
}

} // namespace

int ProcXUngrabDeviceKey(Client* client) {
    return UngrabPassive(client, X_UngrabDeviceKey, DeviceKeyPress);
}

int ProcXUngrabDeviceButton(Client* client) {
    return UngrabPassive(client, X_UngrabDeviceButton, DeviceButtonPress);
}

int ProcXAllowDeviceEvents(Client* client) {
    RequestView req(client);
    InputDevice* dev = GrabbableDevice(req.Card8(9));
    if (!dev) return Refuse(client, X_AllowDeviceEvents, BadDevice);
    // The core thaw state of each mode.
    constexpr int states[] = {SyncThawed,     SyncFreezeNextEvent, SyncNotGrabbed,
                              SyncThawOthers, SyncThawedBoth,      SyncFreezeBothNextEvent};
    unsigned mode = req.Card8(8);
    // The mode is the table index, so the table must keep the order of the protocol's mode
    // numbers: mode 2 gives SyncNotGrabbed, and 6 is past the end and refused. An unsigned mode
    // needs no lower test.
    if (mode >= std::size(states))
        return Refuse(client, X_AllowDeviceEvents, BadField(client, mode));
    // The client's time stamp is converted relative to the server's clock, so the clock is brought
    // up to date first.
    UpdateCurrentTime();
    AllowSome(client, ClientTimeToServerTime(req.Card32(4)), dev, states[mode]);
    return Success;
}
