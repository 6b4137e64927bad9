// The grab requests (active and passive, pointer and keyboard),
// AllowEvents, ChangeActivePointerGrab, GetMotionEvents, WarpPointer,
// SendEvent and RecolorCursor.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/inputrequests.h"
#include "core/input/sprite.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/opaque.h"
#include "os/securityhooks.h"

namespace {

// Success, or BadValue carrying the value when a one-bit field is not 0 or 1.
int CheckBoolean(Client* client, unsigned value) {
    if (value <= 1) return Success;
    client->errorValue = value;
    return BadValue;
}

constexpr CARD8 GrabSuccess = 0;
constexpr CARD8 AlreadyGrabbed = 1;
constexpr CARD8 GrabInvalidTime = 2;
constexpr CARD8 GrabNotViewable = 3;
constexpr CARD8 GrabFrozen = 4;
// These are bits 0, 1 and 15 of the 16-bit event mask: KeyPressMask, KeyReleaseMask and
// ExposureMask. A pointer grab may not ask for them.
constexpr Mask PointerGrabMaskBad = 0x8003;

struct GrabReply {
    BYTE type;
    CARD8 status;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 pad[24];
};
// The reply is written as raw bytes, so its layout must fill exactly the 32 bytes of a protocol
// reply.
static_assert(sizeof(GrabReply) == 32);

struct GetMotionEventsReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 nEvents;
    CARD8 pad[20];
};
static_assert(sizeof(GetMotionEventsReply) == 32);

// The core devices and the sprite exist from the first generation's input
// set-up on; a harness without them gets no grab.
bool CoreDevicesReady() {
    return inputInfo.pointer && inputInfo.keyboard && inputInfo.keyboard->key &&
           inputInfo.keyboard->focus && spriteTraceGood > 0;
}

// A usable time lies between the last grab time and the current time, with both ends accepted.
// Callers refresh currentTime first where a time just issued must not look as if it lies in the
// future.
bool StaleTime(TimeStamp time, TimeStamp grabTime) {
    return CompareTimeStamps(time, currentTime) == LATER ||
           CompareTimeStamps(time, grabTime) == EARLIER;
}

// Accepts AnyModifier alone or a mix of the low eight bits. 0x0005 passes, while 0x0105 and 0x8001
// are refused.
bool ModifiersBad(CARD16 modifiers) {
    return modifiers != AnyModifier && (modifiers & ~0xff);
}

// AnyKey passes although it is below the smallest keycode. The function leaves errorValue alone,
// so the caller has to set it before returning BadValue.
bool KeyBad(unsigned key) {
    InputDevice* keybd = inputInfo.keyboard;
    return key != AnyKey &&
           (key < keybd->key->curKeySyms.minKeyCode || key > keybd->key->curKeySyms.maxKeyCode);
}

// The optional confine-to window and cursor of a pointer grab, either None.
int LookupConfineAndCursor(Client* client, XID confineToId, XID cursorId, Window** confineTo,
                           Cursor** cursor) {
    // For None the output is left untouched, so callers must start both pointers at null.
    if (confineToId != None) {
        *confineTo = SecurityLookupWindow(confineToId, client, SecurityReadAccess);
        if (!*confineTo) return BadWindow;
    }
    if (cursorId != None) {
        *cursor = static_cast<Cursor*>(
            SecurityLookupIDByType(client, cursorId, RT_CURSOR, SecurityReadAccess));
        if (!*cursor) {
            client->errorValue = cursorId;
            return BadCursor;
        }
    }
    return Success;
}

// Refused grabs are answered here too: the status travels in a normal reply, and protocol errors
// are kept for bad arguments.
int SendGrabReply(Client* client, int major, CARD8 status) {
    auto reply = StartReply<GrabReply>(client);
    reply.status = status;
    WriteReply(client, major, &reply);
    return client->exceptionStatus;
}

} // namespace

// An ungrabbed device counts as free, and so does one grabbed by the same client, which lets a
// client replace its own grab.
bool GrabbedByOther(const InputDevice* dev, const Client* client) {
    return dev->grab && CLIENT_ID(dev->grab->resource) != client->index;
}

// A frozen device blocks the client in two cases: another client's grab holds it through
// sync.other, or its own state is one of the frozen ones and another client has it grabbed. A
// freeze caused by the client itself does not count.
bool FrozenByOther(const InputDevice* dev, const Client* client) {
    return dev->sync.frozen &&
           ((dev->sync.other && CLIENT_ID(dev->sync.other->resource) != client->index) ||
            (dev->sync.state >= SyncFrozenNoEvent && GrabbedByOther(dev, client)));
}

// A nonzero return is a protocol error and leaves status unset. On Success the outcome is in
// status, which may still be a refusal. thisMode goes into the keyboard bit of the flags and
// otherMode into the pointer bit, whatever dev is.
int GrabDevice(Client* client, InputDevice* dev, unsigned thisMode, unsigned otherMode,
               XID grabWindow, unsigned ownerEvents, CARD32 ctime, Mask mask, CARD8* status) {
    UpdateCurrentTime();
    if (int rc = CheckBoolean(client, thisMode)) return rc;
    if (int rc = CheckBoolean(client, otherMode)) return rc;
    if (int rc = CheckBoolean(client, ownerEvents)) return rc;
    Window* pWin = SecurityLookupWindow(grabWindow, client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    TimeStamp time = ClientTimeToServerTime(ctime);
    // The order decides which status is reported when several reasons apply. ProcGrabPointer tests
    // for frozen before the time, this function the other way round.
    if (GrabbedByOther(dev, client))
        *status = AlreadyGrabbed;
    else if (!pWin->realized)
        *status = GrabNotViewable;
    else if (StaleTime(time, dev->grabTime))
        *status = GrabInvalidTime;
    else if (FrozenByOther(dev, client))
        *status = GrabFrozen;
    else {
        Grab tempGrab{};
        tempGrab.window = pWin;
        // idBase carries the client's index, so CLIENT_ID on the grab later finds the owner
        // although no resource is created for an active grab.
        tempGrab.resource = client->idBase;
        tempGrab.flags =
            GrabFlags(ownerEvents, static_cast<int>(thisMode), static_cast<int>(otherMode));
        tempGrab.eventMask = mask;
        tempGrab.device = dev;
        dev->ActivateGrab(dev, &tempGrab, time, FALSE);
        *status = GrabSuccess;
    }
    return Success;
}

int ProcGrabPointer(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    UpdateCurrentTime();
    unsigned ownerEvents = req.Card8(1);
    XID grabWindow = req.Card32(4);
    Mask eventMask = req.Card16(8);
    unsigned pointerMode = req.Card8(10), keyboardMode = req.Card8(11);
    XID confineToId = req.Card32(12), cursorId = req.Card32(16);
    CARD32 ctime = req.Card32(20);
    if (int rc = CheckBoolean(client, pointerMode)) return rc;
    if (int rc = CheckBoolean(client, keyboardMode)) return rc;
    if (int rc = CheckBoolean(client, ownerEvents)) return rc;
    // With permitOldBugs set, the forbidden bits are let through here, while ProcGrabButton
    // refuses them in either case.
    if ((eventMask & PointerGrabMaskBad) && !permitOldBugs) {
        client->errorValue = eventMask;
        return BadValue;
    }
    Window* pWin = SecurityLookupWindow(grabWindow, client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    Window* confineTo = nullptr;
    Cursor* cursor = nullptr;
    if (int rc = LookupConfineAndCursor(client, confineToId, cursorId, &confineTo, &cursor))
        return rc;
    InputDevice* device = inputInfo.pointer;
    TimeStamp time = ClientTimeToServerTime(ctime);
    CARD8 status;
    // As in GrabDevice, the first matching reason wins. A confine window must be realized and also
    // have a nonempty borderSize, otherwise the pointer would have no place to stay.
    if (GrabbedByOther(device, client))
        status = AlreadyGrabbed;
    else if (!pWin->realized ||
             (confineTo && !(confineTo->realized && miRegionNotEmpty(&confineTo->borderSize))))
        status = GrabNotViewable;
    else if (FrozenByOther(device, client))
        status = GrabFrozen;
    else if (StaleTime(time, device->grabTime))
        status = GrabInvalidTime;
    else {
        // The old grab's cursor is remembered before ActivateGrab installs the new grab. Its
        // reference is given up only afterwards, so the cursor remains valid while the switch
        // takes place.
        Grab* oldGrab = device->grab;
        Cursor* oldCursor = oldGrab ? oldGrab->cursor : nullptr;
        // Only a grab that drops the confinement has to release the pointer to the whole root
        // here.
        if (oldGrab && oldGrab->confineTo && !confineTo)
            ConfineCursorToWindow(GetCurrentRootWindow(), FALSE, FALSE);
        Grab tempGrab{};
        tempGrab.cursor = cursor;
        tempGrab.resource = client->idBase;
        tempGrab.flags =
            GrabFlags(ownerEvents, static_cast<int>(keyboardMode), static_cast<int>(pointerMode));
        tempGrab.window = pWin;
        tempGrab.eventMask = eventMask;
        tempGrab.confineTo = confineTo;
        tempGrab.device = device;
        device->ActivateGrab(device, &tempGrab, time, FALSE);
        if (oldCursor) FreeCursor(oldCursor, 0);
        status = GrabSuccess;
    }
    return SendGrabReply(client, X_GrabPointer, status);
}

namespace {

// Ends the client's own grab of the device unless the time is stale.
int UngrabDevice(Client* client, InputDevice* dev) {
    if (!CoreDevicesReady()) return BadImplementation;
    UpdateCurrentTime();
    TimeStamp time = ClientTimeToServerTime(RequestView(client).Card32(4));
    // A stale time, a missing grab and a grab of another client are all ignored without an error.
    // The ownership test keeps one client from ending another's grab.
    if (!StaleTime(time, dev->grabTime) && dev->grab &&
        CLIENT_ID(dev->grab->resource) == client->index)
        dev->DeactivateGrab(dev);
    return Success;
}

} // namespace

int ProcUngrabPointer(Client* client) {
    return UngrabDevice(client, inputInfo.pointer);
}

int ProcChangeActivePointerGrab(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    XID cursorId = req.Card32(4);
    CARD32 ctime = req.Card32(8);
    Mask eventMask = req.Card16(12);
    if ((eventMask & PointerGrabMaskBad) && !permitOldBugs) {
        client->errorValue = eventMask;
        return BadValue;
    }
    Cursor* newCursor = nullptr;
    if (cursorId != None) {
        newCursor = static_cast<Cursor*>(
            SecurityLookupIDByType(client, cursorId, RT_CURSOR, SecurityReadAccess));
        if (!newCursor) {
            client->errorValue = cursorId;
            return BadCursor;
        }
    }
    InputDevice* device = inputInfo.pointer;
    Grab* grab = device->grab;
    // Unlike a bad cursor or mask, having no grab of one's own is no error; the request then does
    // nothing.
    if (!grab || CLIENT_ID(grab->resource) != client->index) return Success;
    TimeStamp time = ClientTimeToServerTime(ctime);
    if (StaleTime(time, device->grabTime)) return Success;
    Cursor* oldCursor = grab->cursor;
    grab->cursor = newCursor;
    // The new reference is taken before the old one is dropped. If both are the same cursor with a
    // count of 2, it goes to 3 and back to 2 and never reaches zero on the way.
    if (newCursor) newCursor->refcnt++;
    // Posted while the old cursor still has its reference, so the cursor on display is replaced
    // before it can be freed.
    PostNewCursor();
    if (oldCursor) FreeCursor(oldCursor, 0);
    grab->eventMask = eventMask;
    return Success;
}

int ProcGrabKeyboard(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    InputDevice* keybd = inputInfo.keyboard;
    // This is the answer when the access check refuses the client: it sees an ordinary failed
    // grab, not an error. Otherwise GrabDevice overwrites it.
    CARD8 status = AlreadyGrabbed;
    if (securityHooks.SecurityCheckDeviceAccess(client, keybd, TRUE)) {
        // The keyboard mode at byte 13 is passed first, as thisMode, and the pointer mode at byte
        // 12 second. The event mask is fixed because the request carries none.
        int result =
            GrabDevice(client, keybd, req.Card8(13), req.Card8(12), req.Card32(4), req.Card8(1),
                       req.Card32(8), KeyPressMask | KeyReleaseMask, &status);
        if (result != Success) return result;
    }
    return SendGrabReply(client, X_GrabKeyboard, status);
}

int ProcUngrabKeyboard(Client* client) {
    return UngrabDevice(client, inputInfo.keyboard);
}

int ProcAllowEvents(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    unsigned mode = req.Card8(1);
    TimeStamp time = ClientTimeToServerTime(req.Card32(4));
    InputDevice* mouse = inputInfo.pointer;
    InputDevice* keybd = inputInfo.keyboard;
    // The mode picks the device and the state that AllowSome is asked for: 0 to 2 act on the
    // pointer, 3 to 7 on the keyboard. Modes 6 and 7 pass the states that concern both devices,
    // with the keyboard as starting point.
    switch (mode) {
    case 0:
        AllowSome(client, time, mouse, SyncThawed);
        break;
    case 1:
        AllowSome(client, time, mouse, SyncFreezeNextEvent);
        break;
    case 2:
        AllowSome(client, time, mouse, SyncNotGrabbed);
        break;
    case 3:
        AllowSome(client, time, keybd, SyncThawed);
        break;
    case 4:
        AllowSome(client, time, keybd, SyncFreezeNextEvent);
        break;
    case 5:
        AllowSome(client, time, keybd, SyncNotGrabbed);
        break;
    case 6:
        AllowSome(client, time, keybd, SyncThawedBoth);
        break;
    case 7:
        AllowSome(client, time, keybd, SyncFreezeBothNextEvent);
        break;
    default:
        client->errorValue = mode;
        return BadValue;
    }
    return Success;
}

int ProcGrabButton(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    unsigned ownerEvents = req.Card8(1);
    XID grabWindow = req.Card32(4);
    Mask eventMask = req.Card16(8);
    unsigned pointerMode = req.Card8(10), keyboardMode = req.Card8(11);
    XID confineToId = req.Card32(12), cursorId = req.Card32(16);
    unsigned button = req.Card8(20);
    CARD16 modifiers = req.Card16(22);
    if (int rc = CheckBoolean(client, pointerMode)) return rc;
    if (int rc = CheckBoolean(client, keyboardMode)) return rc;
    // The order of the checks decides which error and errorValue a request with several bad fields
    // reports.
    if (ModifiersBad(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    if (int rc = CheckBoolean(client, ownerEvents)) return rc;
    if (eventMask & PointerGrabMaskBad) {
        client->errorValue = eventMask;
        return BadValue;
    }
    Window* pWin = SecurityLookupWindow(grabWindow, client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    Window* confineTo = nullptr;
    Cursor* cursor = nullptr;
    if (int rc = LookupConfineAndCursor(client, confineToId, cursorId, &confineTo, &cursor))
        return rc;
    // Added after the mask check, so with permitOldBugs the grab gets button events even if the
    // client did not ask for them.
    if (permitOldBugs) eventMask |= ButtonPressMask | ButtonReleaseMask;
    // The keyboard is passed as the modifier device, because the modifiers that must be held for
    // this button grab come from there.
    Grab* grab = CreateGrab(client->index, inputInfo.pointer, pWin, eventMask, ownerEvents,
                            static_cast<int>(keyboardMode), static_cast<int>(pointerMode),
                            inputInfo.keyboard, modifiers, ButtonPress, static_cast<CARD16>(button),
                            confineTo, cursor);
    if (!grab) return BadAlloc;
    // The result of adding the grab to the window becomes the result of the request, so a refusal
    // there reaches the client as an error.
    return AddPassiveGrabToList(grab);
}

int ProcUngrabButton(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    CARD16 modifiers = req.Card16(8);
    if (ModifiersBad(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    // This grab is only a pattern that describes what to remove: client, device, window,
    // modifiers, type and detail. It lives on the stack and is not put on the window.
    Grab temp{};
    temp.resource = client->idBase;
    temp.device = inputInfo.pointer;
    temp.window = pWin;
    temp.modifiersDetail.exact = modifiers;
    temp.modifierDevice = inputInfo.keyboard;
    temp.type = ButtonPress;
    temp.detail.exact = req.Card8(1);
    return DeletePassiveGrabFromList(&temp) ? Success : BadAlloc;
}

int ProcGrabKey(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    unsigned ownerEvents = req.Card8(1);
    CARD16 modifiers = req.Card16(8);
    unsigned key = req.Card8(10);
    unsigned pointerMode = req.Card8(11), keyboardMode = req.Card8(12);
    if (int rc = CheckBoolean(client, ownerEvents)) return rc;
    if (int rc = CheckBoolean(client, pointerMode)) return rc;
    if (int rc = CheckBoolean(client, keyboardMode)) return rc;
    // The range comes from the keyboard's current keysym map, so whether a keycode is accepted
    // depends on the map in force when the request arrives.
    if (KeyBad(key)) {
        client->errorValue = key;
        return BadValue;
    }
    if (ModifiersBad(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    // A key grab has no mask, confine window or cursor in its request, hence the fixed key mask
    // and the two nulls. The keyboard serves both as grabbed device and as modifier device.
    Grab* grab = CreateGrab(client->index, inputInfo.keyboard, pWin, KeyPressMask | KeyReleaseMask,
                            ownerEvents, static_cast<int>(keyboardMode),
                            static_cast<int>(pointerMode), inputInfo.keyboard, modifiers, KeyPress,
                            static_cast<CARD16>(key), nullptr, nullptr);
    if (!grab) return BadAlloc;
    return AddPassiveGrabToList(grab);
}

int ProcUngrabKey(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    unsigned key = req.Card8(1);
    CARD16 modifiers = req.Card16(8);
    if (KeyBad(key)) {
        client->errorValue = key;
        return BadValue;
    }
    if (ModifiersBad(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    // The fields must describe the grab the way ProcGrabKey passed it to CreateGrab, with the same
    // device, modifier device and type, so that the two can be matched.
    Grab temp{};
    temp.resource = client->idBase;
    temp.device = inputInfo.keyboard;
    temp.window = pWin;
    temp.modifiersDetail.exact = modifiers;
    temp.modifierDevice = inputInfo.keyboard;
    temp.type = KeyPress;
    temp.detail.exact = static_cast<CARD16>(key);
    return DeletePassiveGrabFromList(&temp) ? Success : BadAlloc;
}

int ProcGetMotionEvents(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    InputDevice* mouse = inputInfo.pointer;
    // Reading the history also lets the device end a pending motion hint for this client.
    if (mouse->valuator && mouse->valuator->motionHintWindow) MaybeStopHint(mouse, client);
    TimeStamp start = ClientTimeToServerTime(req.Card32(8));
    TimeStamp stop = ClientTimeToServerTime(req.Card32(12));
    int size = mouse->valuator ? mouse->valuator->numMotionEvents : 0;
    XPtr<TimeCoord> coords;
    CARD32 nEvents = 0;
    // An interval that runs backwards or starts in the future, or a device without history, is no
    // error: the reply then has zero events.
    if (CompareTimeStamps(start, stop) != LATER && CompareTimeStamps(start, currentTime) != LATER &&
        size > 0) {
        if (CompareTimeStamps(stop, currentTime) == LATER) stop = currentTime;
        // Heap, not stack: the history size is the device's.
        coords = XPtr<TimeCoord>(XallocArray<TimeCoord>(static_cast<unsigned long>(size)));
        if (!coords) return BadAlloc;
        int count = mouse->valuator->GetMotionProc(mouse, coords.get(), start.milliseconds,
                                                   stop.milliseconds, pWin->drawable.pScreen);
        // The loop must not read beyond the allocated entries, so a larger count from the device
        // is cut to size.
        if (count > size) count = size;
        // The window's area includes its border. With x 100, width 50 and border 2, root positions
        // 98 to 151 are kept; 152 is already outside.
        int xmin = pWin->drawable.x - pWin->borderWidth;
        int xmax = pWin->drawable.x + pWin->drawable.width + pWin->borderWidth;
        int ymin = pWin->drawable.y - pWin->borderWidth;
        int ymax = pWin->drawable.y + pWin->drawable.height + pWin->borderWidth;
        for (int i = 0; i < count; i++) {
            TimeCoord c = coords[i];
            if (c.x >= xmin && c.x < xmax && c.y >= ymin && c.y < ymax) {
                c.x = static_cast<INT16>(c.x - pWin->drawable.x);
                c.y = static_cast<INT16>(c.y - pWin->drawable.y);
                // Kept entries are packed toward the front of the same array. nEvents never
                // exceeds i, so no unread entry is overwritten.
                coords[nEvents++] = c;
            }
        }
    }
    // The length counts 4-byte units and each TimeCoord takes 8 bytes, so three events make a
    // length of 6.
    auto reply = StartReply<GetMotionEventsReply>(client, nEvents * 2);
    reply.nEvents = nEvents;
    WriteReply(client, X_GetMotionEvents, &reply);
    if (nEvents)
        WriteReplyData(client, SwapTimeCoordWrite, static_cast<int>(nEvents * sizeof(TimeCoord)),
                       coords.get());
    return Success;
}

int ProcWarpPointer(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    XID srcId = req.Card32(4), dstId = req.Card32(8);
    int srcX = req.Int16(12), srcY = req.Int16(14);
    int srcW = req.Card16(16), srcH = req.Card16(18);
    int dstX = req.Int16(20), dstY = req.Int16(22);
    Window* dest = nullptr;
    if (dstId != None) {
        dest = SecurityLookupWindow(dstId, client, SecurityReadAccess);
        if (!dest) return BadWindow;
    }
    int x = sprite.phys.x, y = sprite.phys.y;
    Screen* newScreen;
    if (srcId != None) {
        Window* source = SecurityLookupWindow(srcId, client, SecurityReadAccess);
        if (!source) return BadWindow;
        int winX = source->drawable.x, winY = source->drawable.y;
        // The warp happens only if the pointer is now in the visible part of the source rectangle;
        // otherwise the request quietly succeeds. A width or height of 0 means no limit on that
        // side. With winX 100, srcX 10 and srcW 20, x from 110 to 130 passes.
        if (source->drawable.pScreen != sprite.phys.pScreen || x < winX + srcX || y < winY + srcY ||
            (srcW != 0 && winX + srcX + srcW < x) || (srcH != 0 && winY + srcY + srcH < y) ||
            !PointInWindowIsVisible(source, x, y))
            return Success;
    }
    // With a destination window the offsets count from its origin, without one from the present
    // pointer position.
    if (dest) {
        x = dest->drawable.x;
        y = dest->drawable.y;
        newScreen = dest->drawable.pScreen;
    } else {
        newScreen = sprite.phys.pScreen;
    }
    x += dstX;
    y += dstY;
    // Clamping to the screen comes first, then to the limits of the sprite, so a confined pointer
    // cannot be warped out of its area. The upper bounds are exclusive: width 800 gives at most
    // 799.
    if (x < 0) x = 0;
    if (x >= newScreen->width) x = newScreen->width - 1;
    if (y < 0) y = 0;
    if (y >= newScreen->height) y = newScreen->height - 1;
    if (newScreen == sprite.phys.pScreen) {
        const Box& lim = sprite.physLimits;
        if (x < lim.x1) x = lim.x1;
        if (x >= lim.x2) x = lim.x2 - 1;
        if (y < lim.y1) y = lim.y1;
        if (y >= lim.y2) y = lim.y2 - 1;
        newScreen->SetCursorPosition(newScreen, x, y, TRUE);
    } else if (!PointerConfinedToScreen()) {
        NewCurrentScreen(newScreen, x, y);
    }
    return Success;
}

int ProcSendEvent(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    unsigned propagate = req.Card8(1);
    XID destination = req.Card32(4);
    Mask eventMask = req.Card32(8);
    // Exactly the 32 event bytes of the request, copied out of it.
    xEvent event;
    // The event begins after 12 bytes of request fields, and a null result means that the request
    // is too short to hold it.
    const CARD8* bytes = req.Array<CARD8>(12, sizeof event);
    if (!bytes) return BadLength;
    std::memcpy(&event, bytes, sizeof event);
    // An event received and sent on still carries the sent flag; it is set
    // again on delivery.
    const unsigned sent = event.u.u.type;
    // The bit is cleared before the range test, which would otherwise take a forwarded core event
    // for an unknown type. The untouched byte in sent is what the client gets back as errorValue.
    event.u.u.type &= static_cast<CARD8>(~SendEventBit);
    unsigned type = event.u.u.type;
    // Valid are core events, which begin after the error and reply types, and extension events
    // from 64 up to the types handed out so far. Errors and replies cannot be sent this way.
    if (!((type > X_Reply && type < LASTEvent) ||
          (type >= 64 && type < static_cast<unsigned>(lastEvent)))) {
        client->errorValue = sent;
        return BadValue;
    }
    if (type == ClientMessage && event.u.u.detail != 8 && event.u.u.detail != 16 &&
        event.u.u.detail != 32 && !permitOldBugs) {
        client->errorValue = event.u.u.detail;
        return BadValue;
    }
    // lastEventMask is a single bit, so or-ing it with itself minus one gives every bit up to it.
    // If it were 1 << 3, the allowed mask would be 8 | 7 = 15 and bit 4 would be refused.
    if ((eventMask & ~(lastEventMask | (lastEventMask - 1))) && !permitOldBugs) {
        client->errorValue = eventMask;
        return BadValue;
    }
    Window* pWin;
    Window* effectiveFocus = nullptr;
    if (destination == 0) { // PointerWindow
        pWin = GetSpriteWindow();
    } else if (destination == 1) { // InputFocus
        Window* inputFocus = inputInfo.keyboard->focus->win;
        if (inputFocus == FocusValue(None)) return Success;
        // PointerRoot is a marker and must be replaced by a real window before the tree tests
        // below. None has returned already, since nobody can receive the event.
        if (inputFocus == FocusValue(PointerRoot)) inputFocus = GetCurrentRootWindow();
        Window* under = GetSpriteWindow();
        // If the pointer is inside the focus window, delivery starts at the window under the
        // pointer and may climb as far as the focus. Otherwise it starts and ends at the focus
        // window.
        if (inputFocus == under || IsParent(inputFocus, under)) {
            effectiveFocus = inputFocus;
            pWin = under;
        } else {
            effectiveFocus = pWin = inputFocus;
        }
    } else {
        pWin = SecurityLookupWindow(destination, client, SecurityReadAccess);
    }
    if (!pWin) return BadWindow;
    if (int rc = CheckBoolean(client, propagate)) return rc;
    // Set only after all checks, so every delivered copy is marked as sent by a client.
    event.u.u.type |= SendEventBit;
    if (propagate) {
        for (; pWin; pWin = pWin->parent) {
            // The climb ends at the first window where someone takes the event, or at the focus
            // window after it has been tried. For a window destination effectiveFocus is null, so
            // the walk can reach the root.
            if (DeliverEventsToWindow(pWin, &event, 1, eventMask, nullptr, 0)) return Success;
            if (pWin == effectiveFocus) return Success;
            // Each window removes the event types it does not let pass to its ancestors. Once none
            // is left the walk must stop, because an empty mask would be delivered as
            // NoEventFilter, meaning to the owner.
            eventMask &= ~wDontPropagateMask(pWin);
            if (!eventMask) break;
        }
    } else {
        DeliverEventsToWindow(pWin, &event, 1, eventMask, nullptr, 0);
    }
    return Success;
}

int ProcRecolorCursor(Client* client) {
    if (!CoreDevicesReady()) return BadImplementation;
    RequestView req(client);
    XID id = req.Card32(4);
    // Write access is asked for here, whereas the grab requests need only read access to use a
    // cursor.
    auto* cursor =
        static_cast<Cursor*>(SecurityLookupIDByType(client, id, RT_CURSOR, SecurityWriteAccess));
    if (!cursor) {
        client->errorValue = id;
        return BadCursor;
    }
    // The colours change in the shared cursor record, so every window and grab that uses this
    // cursor is affected.
    cursor->foreRed = req.Card16(8);
    cursor->foreGreen = req.Card16(10);
    cursor->foreBlue = req.Card16(12);
    cursor->backRed = req.Card16(14);
    cursor->backGreen = req.Card16(16);
    cursor->backBlue = req.Card16(18);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        // Every screen is told about the new colours, but the last argument is true only for the
        // screen that shows this cursor at the moment.
        pScreen->RecolorCursor(pScreen, cursor,
                               cursor == GetSpriteCursor() && pScreen == sprite.phys.pScreen);
    }
    return Success;
}
