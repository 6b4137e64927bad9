// The input extension's registration, dispatch, event codes and masks,
// reply and event swapping, and its reset at the end of a generation.
#include <cstring>
#include <initializer_list>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "os/os.h"

int DeviceValuator = 0;
int DeviceKeyPress = 1;
int DeviceKeyRelease = 2;
int DeviceButtonPress = 3;
int DeviceButtonRelease = 4;
int DeviceMotionNotify = 5;
int DeviceFocusIn = 6;
int DeviceFocusOut = 7;
int ProximityIn = 8;
int ProximityOut = 9;
int DeviceStateNotify = 10;
int DeviceMappingNotify = 11;
int ChangeDeviceNotify = 12;
int DeviceKeyStateNotify = 13;
int DeviceButtonStateNotify = 14;

int BadDevice = 0;
int BadEvent = 1;
int BadMode = 2;
int DeviceBusy = 3;
int BadClass = 4;

int IReqCode = 0;
RESTYPE RT_INPUTCLIENT;
CARD8 event_base[7];

Mask DeviceStateNotifyMask;
Mask DevicePointerMotionMask;
Mask DevicePointerMotionHintMask;
Mask DeviceButtonMotionMask;
Mask DeviceFocusChangeMask;
Mask DeviceMappingNotifyMask;
Mask ChangeDeviceNotifyMask;
Mask DeviceButtonGrabMask;
Mask DeviceOwnerGrabButtonMask;

EventInfoRow EventInfo[MaxEventInfoRows];
int ExtEventIndex;
Mask ExtValidMasks[MAX_DEVICES];
Mask ExtExclusiveMasks[MAX_DEVICES];
Mask ExtPropagateMask[MAX_DEVICES];

DeviceTypeRow dev_type[NumDeviceTypes] = {
    {0, "KEYBOARD"},   {0, "MOUSE"},      {0, "TABLET"},    {0, "TOUCHSCREEN"}, {0, "TOUCHPAD"},
    {0, "BARCODE"},    {0, "BUTTONBOX"},  {0, "KNOB_BOX"},  {0, "ONE_KNOB"},    {0, "NINE_KNOB"},
    {0, "TRACKBALL"},  {0, "QUADRATURE"}, {0, "ID_MODULE"}, {0, "SPACEBALL"},   {0, "DATAGLOVE"},
    {0, "EYETRACKER"}, {0, "CURSORKEYS"}, {0, "FOOTMOUSE"},
};

namespace {

constexpr int NumEvents = 15;
constexpr int NumErrors = 5;
constexpr int NumMinors = 35;
constexpr CARD16 MajorVersion = 1;
constexpr CARD16 MinorVersion = 3;

Mask lastExtEventMask = 1;

// The event codes by offset from the first event.
int* const eventCodes[NumEvents] = {
    &DeviceValuator,      &DeviceKeyPress,       &DeviceKeyRelease,        &DeviceButtonPress,
    &DeviceButtonRelease, &DeviceMotionNotify,   &DeviceFocusIn,           &DeviceFocusOut,
    &ProximityIn,         &ProximityOut,         &DeviceStateNotify,       &DeviceMappingNotify,
    &ChangeDeviceNotify,  &DeviceKeyStateNotify, &DeviceButtonStateNotify,
};
int* const errorCodes[NumErrors] = {&BadDevice, &BadEvent, &BadMode, &DeviceBusy, &BadClass};

Mask GetNextExtEventMask() {
    if (lastExtEventMask == 0) FatalError("GetNextExtEventMask: no more events are available.");
    Mask mask = lastExtEventMask;
    lastExtEventMask <<= 1;
    for (Mask& valid : ExtValidMasks)
        valid |= mask;
    return mask;
}

void SetEventInfo(Mask mask, int type) {
    if (ExtEventIndex >= MaxEventInfoRows) return;
    EventInfo[ExtEventIndex].mask = mask;
    EventInfo[ExtEventIndex++].type = static_cast<CARD8>(type);
}

void SetMaskForExtEvent(Mask mask, int event) {
    SetEventInfo(mask, event);
    if (event < LASTEvent || event >= LAST_EVENT)
        FatalError("MaskForExtensionEvent: bogus event number");
    SetMaskForEvent(mask, event);
}

void AllowPropagateSuppress(Mask mask) {
    for (Mask& m : ExtPropagateMask)
        m |= mask;
}

void SetExclusiveAccess(Mask mask) {
    for (Mask& m : ExtExclusiveMasks)
        m |= mask;
}

void MakeDeviceTypeAtoms() {
    for (int i = 0; i < NumDeviceTypeAtoms; i++)
        dev_type[i].type =
            MakeAtom(dev_type[i].name, static_cast<unsigned>(std::strlen(dev_type[i].name)), TRUE);
}

// A mask that propagates and the events that carry it.
Mask PropagatingMask(std::initializer_list<int> events) {
    Mask mask = GetNextExtEventMask();
    for (int event : events)
        SetMaskForExtEvent(mask, event);
    AllowPropagateSuppress(mask);
    return mask;
}

int ProcXGetExtensionVersion(Client* client) {
    if (client->reqLen < 2) return BadLength;
    CARD16 nameLength = LoadAt<CARD16>(client->requestBuffer + 4);
    if (client->reqLen != (8u + nameLength + 3) / 4) return BadLength;
    CARD8 reply[32];
    StartXIReply(client, reply, 0);
    StoreAt<CARD16>(reply + 8, MajorVersion);
    StoreAt<CARD16>(reply + 10, MinorVersion);
    reply[12] = 1; // present
    WriteReply(client, IReqCode, 32, reply);
    return Success;
}

int SProcXGetExtensionVersion(Client* client) {
    SwapFields16(client->requestBuffer, 2);
    if (client->reqLen < 2) return BadLength;
    SwapFields16(client->requestBuffer, 4);
    return ProcXGetExtensionVersion(client);
}

// Requests whose handlers are not in this server yet.
int ProcXNotServed(Client* client) {
    SendErrorToClient(client, static_cast<unsigned>(IReqCode), client->requestBuffer[1], 0,
                      BadRequest);
    return Success;
}

struct Minor {
    RequestProc proc;
    RequestProc sproc;
};

constexpr Minor NotServed{ProcXNotServed, ProcXNotServed};

const Minor minors[NumMinors + 1] = {
    NotServed,
    {ProcXGetExtensionVersion, SProcXGetExtensionVersion},
    {ProcXListInputDevices, SProcXListInputDevices},
    {ProcXOpenDevice, SProcXOpenDevice},
    {ProcXCloseDevice, SProcXCloseDevice},
    {ProcXSetDeviceMode, SProcXSetDeviceMode},
    {ProcXSelectExtensionEvent, SProcXSelectExtensionEvent},
    {ProcXGetSelectedExtensionEvents, SProcXGetSelectedExtensionEvents},
    {ProcXChangeDeviceDontPropagateList, SProcXChangeDeviceDontPropagateList},
    {ProcXGetDeviceDontPropagateList, SProcXGetDeviceDontPropagateList},
    {ProcXGetDeviceMotionEvents, SProcXGetDeviceMotionEvents},
    {ProcXChangeKeyboardDevice, SProcXChangeKeyboardDevice},
    {ProcXChangePointerDevice, SProcXChangePointerDevice},
    {ProcXGrabDevice, SProcXGrabDevice},
    {ProcXUngrabDevice, SProcXUngrabDevice},
    {ProcXGrabDeviceKey, SProcXGrabDeviceKey},
    {ProcXUngrabDeviceKey, SProcXUngrabDeviceKey},
    {ProcXGrabDeviceButton, SProcXGrabDeviceButton},
    {ProcXUngrabDeviceButton, SProcXUngrabDeviceButton},
    {ProcXAllowDeviceEvents, SProcXAllowDeviceEvents},
    {ProcXGetDeviceFocus, SProcXGetDeviceFocus},
    {ProcXSetDeviceFocus, SProcXSetDeviceFocus},
    {ProcXGetFeedbackControl, SProcXGetFeedbackControl},
    {ProcXChangeFeedbackControl, SProcXChangeFeedbackControl},
    {ProcXGetDeviceKeyMapping, SProcXGetDeviceKeyMapping},
    {ProcXChangeDeviceKeyMapping, SProcXChangeDeviceKeyMapping},
    {ProcXGetDeviceModifierMapping, SProcXGetDeviceModifierMapping},
    {ProcXSetDeviceModifierMapping, SProcXSetDeviceModifierMapping},
    {ProcXGetDeviceButtonMapping, SProcXGetDeviceButtonMapping},
    {ProcXSetDeviceButtonMapping, SProcXSetDeviceButtonMapping},
    {ProcXQueryDeviceState, SProcXQueryDeviceState},
    {ProcXSendExtensionEvent, SProcXSendExtensionEvent},
    {ProcXDeviceBell, SProcXDeviceBell},
    {ProcXSetDeviceValuators, SProcXSetDeviceValuators},
    {ProcXGetDeviceControl, SProcXGetDeviceControl},
    {ProcXChangeDeviceControl, SProcXChangeDeviceControl},
};

// Reply fields beyond sequence and length that a client of the other byte
// order gets swapped, by minor opcode.
struct ReplyFields {
    CARD8 minor;
    CARD8 fields16[2];
    CARD8 fields32[2];
};
constexpr ReplyFields replyFields[] = {
    {1, {8, 10}, {}}, {7, {8, 10}, {}},  {9, {8}, {}},
    {10, {}, {8}},    {20, {}, {8, 12}}, {22, {8}, {}},
};
constexpr bool SwapsOnlyHead(int minor) {
    for (int m : {2, 3, 5, 11, 12, 13, 24, 26, 27, 28, 29, 30, 33, 34, 35})
        if (m == minor) return true;
    return false;
}

void SwapDeviceEvent(xEvent* from, xEvent* to) {
    CARD8 deviceId = reinterpret_cast<CARD8*>(from)[31];
    SKeyButtonPtrEvent(from, to);
    reinterpret_cast<CARD8*>(to)[31] = deviceId;
}

int DeleteInputClient(pointer value, XID id) {
    return InputClientGone(static_cast<Window*>(value), id);
}

void CopyEvent(xEvent* from, xEvent* to) {
    if (from != to) std::memcpy(to, from, sizeof(xEvent));
}

} // namespace

void StartXIReply(const Client* client, CARD8* reply, CARD32 length) {
    std::memset(reply, 0, 32);
    reply[0] = X_Reply;
    reply[1] = client->requestBuffer[1];
    StoreAt<CARD16>(reply + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(reply + 4, length);
}

void SendXIError(Client* client, int minor, int error) {
    SendErrorToClient(client, static_cast<unsigned>(IReqCode), static_cast<unsigned>(minor), 0,
                      error);
}

// Length errors go back to the dispatcher, which reports the client's
// error value: it starts at 0 for every request.
int ProcIDispatch(Client* client) {
    client->errorValue = 0;
    CARD8 minor = client->requestBuffer[1];
    if (minor < 1 || minor > NumMinors) {
        SendXIError(client, minor, BadRequest);
        return Success;
    }
    return minors[minor].proc(client);
}

int SProcIDispatch(Client* client) {
    client->errorValue = 0;
    CARD8 minor = client->requestBuffer[1];
    if (minor < 1 || minor > NumMinors) {
        SendXIError(client, minor, BadRequest);
        return Success;
    }
    return minors[minor].sproc(client);
}

void SReplyIDispatch(Client* client, int length, void* reply) {
    auto* bytes = static_cast<CARD8*>(reply);
    int minor = bytes[1];
    const ReplyFields* fields = nullptr;
    for (const ReplyFields& row : replyFields)
        if (row.minor == minor) fields = &row;
    if (!fields && !SwapsOnlyHead(minor)) {
        // Only this extension's handlers write through here.
        ErrorF("XINPUT confused sending swapped reply\n");
        return;
    }
    SwapFields16(bytes, 2);
    SwapFields32(bytes, 4);
    if (fields) {
        for (CARD8 at : fields->fields16)
            if (at) SwapFieldAt<CARD16>(bytes, at);
        for (CARD8 at : fields->fields32)
            if (at) SwapFieldAt<CARD32>(bytes, at);
    }
    WriteToClient(client, length, reinterpret_cast<const char*>(bytes));
}

void SEventIDispatch(xEvent* from, xEvent* to) {
    int type = from->u.u.type & 0x7f;
    CopyEvent(from, to);
    auto* b = reinterpret_cast<CARD8*>(to);
    if (type == DeviceValuator) {
        SwapFields16(b, 2, 4);
        for (int i = 0; i < 6; i++)
            SwapFieldAt<CARD32>(b, 8 + 4 * i);
    } else if (type == DeviceKeyPress || type == DeviceKeyRelease || type == DeviceButtonPress ||
               type == DeviceButtonRelease || type == DeviceMotionNotify || type == ProximityIn ||
               type == ProximityOut) {
        SwapDeviceEvent(from, to);
    } else if (type == DeviceFocusIn || type == DeviceFocusOut) {
        SwapFields16(b, 2);
        SwapFields32(b, 4, 8);
    } else if (type == DeviceStateNotify) {
        SwapFields16(b, 2);
        SwapFields32(b, 4, 20, 24, 28);
    } else if (type == DeviceKeyStateNotify || type == DeviceButtonStateNotify) {
        SwapFields16(b, 2);
    } else if (type == DeviceMappingNotify) {
        SwapFields16(b, 2);
        SwapFields32(b, 8);
    } else if (type == ChangeDeviceNotify) {
        SwapFields16(b, 2);
        SwapFields32(b, 4);
    } else {
        // The swap vector names this function for the 15 codes only.
        ErrorF("XInputExtension: Impossible event!\n");
    }
}

void FixExtensionEvents(Extension* extension) {
    for (int i = 0; i < NumEvents; i++)
        *eventCodes[i] = extension->eventBase + i;
    for (int* code : errorCodes)
        *code += extension->errorBase;

    event_base[KeyClassIndex] = static_cast<CARD8>(DeviceKeyPress);
    event_base[ButtonClassIndex] = static_cast<CARD8>(DeviceButtonPress);
    event_base[ValuatorClassIndex] = static_cast<CARD8>(DeviceMotionNotify);
    event_base[ProximityClassIndex] = static_cast<CARD8>(ProximityIn);
    event_base[FocusClassIndex] = static_cast<CARD8>(DeviceFocusIn);
    event_base[OtherClassIndex] = static_cast<CARD8>(DeviceStateNotify);

    PropagatingMask({DeviceKeyPress});
    PropagatingMask({DeviceKeyRelease});
    PropagatingMask({DeviceButtonPress});
    PropagatingMask({DeviceButtonRelease});
    PropagatingMask({ProximityIn, ProximityOut});

    DeviceStateNotifyMask = GetNextExtEventMask();
    SetMaskForExtEvent(DeviceStateNotifyMask, DeviceStateNotify);

    DevicePointerMotionMask = PropagatingMask({DeviceMotionNotify});

    DevicePointerMotionHintMask = GetNextExtEventMask();
    SetEventInfo(DevicePointerMotionHintMask, DevicePointerMotionHint);
    // Motion while button 1 to 5 is down: the button state bits.
    for (int button = 1; button <= 5; button++)
        SetEventInfo(GetNextExtEventMask(), DeviceButton1Motion + button - 1);

    DeviceButtonMotionMask = GetNextExtEventMask();
    SetEventInfo(DeviceButtonMotionMask, DeviceButtonMotion);

    DeviceFocusChangeMask = GetNextExtEventMask();
    SetMaskForExtEvent(DeviceFocusChangeMask, DeviceFocusIn);
    SetMaskForExtEvent(DeviceFocusChangeMask, DeviceFocusOut);

    DeviceMappingNotifyMask = GetNextExtEventMask();
    SetMaskForExtEvent(DeviceMappingNotifyMask, DeviceMappingNotify);

    ChangeDeviceNotifyMask = GetNextExtEventMask();
    SetMaskForExtEvent(ChangeDeviceNotifyMask, ChangeDeviceNotify);

    DeviceButtonGrabMask = GetNextExtEventMask();
    SetEventInfo(DeviceButtonGrabMask, DeviceButtonGrab);
    SetExclusiveAccess(DeviceButtonGrabMask);

    DeviceOwnerGrabButtonMask = GetNextExtEventMask();
    SetEventInfo(DeviceOwnerGrabButtonMask, DeviceOwnerGrabButton);

    SetEventInfo(0, NoExtensionEvent);
}

void RestoreExtensionEvents() {
    IReqCode = 0;
    for (int i = 0; i < ExtEventIndex; i++) {
        int type = EventInfo[i].type;
        if (type >= LASTEvent && type < LAST_EVENT) SetMaskForEvent(0, type);
        EventInfo[i] = {};
    }
    ExtEventIndex = 0;
    lastExtEventMask = 1;
    for (int i = 0; i < NumEvents; i++)
        *eventCodes[i] = i;
    for (int i = 0; i < NumErrors; i++)
        *errorCodes[i] = i;
}

void IResetProc(Extension*) {
    if (IReqCode > 0) ReplySwapVector[static_cast<std::size_t>(IReqCode)] = ReplyNotSwappd;
    for (int i = 0; i < NumEvents; i++)
        if (*eventCodes[i] >= EXTENSION_EVENT_BASE && *eventCodes[i] < LAST_EVENT)
            EventSwapVector[static_cast<std::size_t>(*eventCodes[i])] = NotImplemented;
    RestoreExtensionEvents();
}

void XInputExtensionInit() {
    Extension* extension = AddExtension("XInputExtension", NumEvents, NumErrors, ProcIDispatch,
                                        SProcIDispatch, IResetProc, StandardMinorOpcode);
    if (!extension) FatalError("IExtensionInit: AddExtensions failed\n");
    IReqCode = extension->base;
    MakeDeviceTypeAtoms();
    RT_INPUTCLIENT = CreateNewResourceType(DeleteInputClient);
    FixExtensionEvents(extension);
    ReplySwapVector[static_cast<std::size_t>(IReqCode)] = SReplyIDispatch;
    for (int i = 0; i < NumEvents; i++)
        EventSwapVector[static_cast<std::size_t>(*eventCodes[i])] = SEventIDispatch;
}

InputDevice* LookupDeviceIntRec(CARD8 id) {
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
        if (dev->id == id) {
            if (dev == inputInfo.keyboard || dev == inputInfo.pointer) return nullptr;
            return dev;
        }
    return nullptr;
}

void AssignTypeAndName(InputDevice* device, Atom type, const char* name) {
    device->type = type;
    std::size_t length = std::strlen(name);
    auto* copy = XallocArray<char>(length + 1);
    if (!copy) return;
    std::memcpy(copy, name, length + 1);
    Xfree(device->name);
    device->name = copy;
}
