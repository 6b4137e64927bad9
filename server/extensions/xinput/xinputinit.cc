// The input extension's registration, dispatch, event codes and masks,
// reply and event swapping, and its reset at the end of a generation.
#include <array>
#include <cstring>
#include <initializer_list>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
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
    CARD8 reply[32];
    StartXIReply(client, reply, 0);
    StoreAt<CARD16>(reply + 8, MajorVersion);
    StoreAt<CARD16>(reply + 10, MinorVersion);
    reply[12] = 1; // present
    SendReply(client, xiVersionReplyLayout, reply, 32);
    return Success;
}

// Lengths that depend on a feedback class, a control or a mapping's counts
// are checked by the handlers after their other errors, as are
// SendExtensionEvent's two counts; dispatch checks the rest.  Minor 0 and
// those past the last are BadRequest.
constexpr std::array xinputRequests = {
    Request(1, ProcXGetExtensionVersion).Counted(2, 4, 2, 1).Card16(4).List(ListKind::Bytes),
    Request(2, ProcXListInputDevices).Exact(1),
    Request(3, ProcXOpenDevice).Exact(2),
    Request(4, ProcXCloseDevice).Exact(2),
    Request(5, ProcXSetDeviceMode).Exact(2),
    Request(6, ProcXSelectExtensionEvent)
        .Counted(3, 8, 2, 4)
        .Card32(4)
        .Card16(8)
        .List(ListKind::Card32s),
    Request(7, ProcXGetSelectedExtensionEvents).Exact(2).Card32(4),
    Request(8, ProcXChangeDeviceDontPropagateList)
        .Counted(3, 8, 2, 4)
        .Card32(4)
        .Card16(8)
        .List(ListKind::Card32s),
    Request(9, ProcXGetDeviceDontPropagateList).Exact(2).Card32(4),
    Request(10, ProcXGetDeviceMotionEvents).Exact(4).Card32(4, 8),
    Request(11, ProcXChangeKeyboardDevice).Exact(2),
    Request(12, ProcXChangePointerDevice).Exact(2),
    Request(13, ProcXGrabDevice)
        .Counted(5, 12, 2, 4)
        .Card32(4, 8)
        .Card16(12)
        .List(ListKind::Card32s),
    Request(14, ProcXUngrabDevice).Exact(3).Card32(4),
    Request(15, ProcXGrabDeviceKey)
        .Counted(5, 8, 2, 4)
        .Card32(4)
        .Card16(8, 10)
        .List(ListKind::Card32s),
    Request(16, ProcXUngrabDeviceKey).Exact(4).Card32(4).Card16(8),
    Request(17, ProcXGrabDeviceButton)
        .Counted(5, 10, 2, 4)
        .Card32(4)
        .Card16(10, 12)
        .List(ListKind::Card32s),
    Request(18, ProcXUngrabDeviceButton).Exact(4).Card32(4).Card16(8),
    Request(19, ProcXAllowDeviceEvents).Exact(3).Card32(4),
    Request(20, ProcXGetDeviceFocus).Exact(2),
    Request(21, ProcXSetDeviceFocus).Exact(4).Card32(4, 8),
    Request(22, ProcXGetFeedbackControl).Exact(2),
    Request(23, ProcXChangeFeedbackControl).AtLeast(3).Card32(4),
    Request(24, ProcXGetDeviceKeyMapping).Exact(2),
    Request(25, ProcXChangeDeviceKeyMapping).AtLeast(2).SwapListWith(SwapDeviceKeySyms),
    Request(26, ProcXGetDeviceModifierMapping).Exact(2),
    Request(27, ProcXSetDeviceModifierMapping).AtLeast(2),
    Request(28, ProcXGetDeviceButtonMapping).Exact(2),
    Request(29, ProcXSetDeviceButtonMapping).Counted(2, 5, 1, 1).List(ListKind::Bytes),
    Request(30, ProcXQueryDeviceState).Exact(2),
    Request(31, ProcXSendExtensionEvent)
        .AtLeast(4)
        .Card32(4)
        .Card16(10)
        .SwapListWith(SwapSentEvents),
    Request(32, ProcXDeviceBell).Exact(2),
    Request(33, ProcXSetDeviceValuators).Counted(2, 6, 1, 4).List(ListKind::Card32s),
    Request(34, ProcXGetDeviceControl).Exact(2).Card16(4),
    Request(35, ProcXChangeDeviceControl).AtLeast(2).Card16(4),
};
static_assert(AllConsistent(xinputRequests) && OpcodesDistinct(xinputRequests));

// The swapper of each minor opcode's reply; none for requests without one.
struct ReplySwapper {
    CARD8 minor;
    ReplySwapPtr swap;
};
constexpr ReplySwapper replySwappers[] = {
    {1, SwapReplyBy<xiVersionReplyLayout>},        {2, SwapReplyBy<xiBytesReplyLayout>},
    {3, SwapReplyBy<xiBytesReplyLayout>},          {5, SwapReplyBy<xiBytesReplyLayout>},
    {7, SwapReplyBy<xiSelectedEventsReplyLayout>}, {9, SwapReplyBy<xiDontPropagateReplyLayout>},
    {10, SwapReplyBy<xiMotionEventsReplyLayout>},  {11, SwapReplyBy<xiBytesReplyLayout>},
    {12, SwapReplyBy<xiBytesReplyLayout>},         {13, SwapReplyBy<xiBytesReplyLayout>},
    {20, SwapReplyBy<xiDeviceFocusReplyLayout>},   {22, SwapReplyBy<xiFeedbackReplyLayout>},
    {24, SwapReplyBy<xiBytesReplyLayout>},         {26, SwapReplyBy<xiBytesReplyLayout>},
    {27, SwapReplyBy<xiBytesReplyLayout>},         {28, SwapReplyBy<xiBytesReplyLayout>},
    {29, SwapReplyBy<xiBytesReplyLayout>},         {30, SwapReplyBy<xiBytesReplyLayout>},
    {33, SwapReplyBy<xiBytesReplyLayout>},         {34, SwapReplyBy<xiBytesReplyLayout>},
    {35, SwapReplyBy<xiBytesReplyLayout>},
};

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

int ProcIDispatch(Client* client) {
    return DispatchMinor(client, xinputRequests);
}

int SProcIDispatch(Client* client) {
    return SwappedDispatchMinor(client, xinputRequests);
}

// The extension's swap-table entry, for writers going by the major opcode:
// each reply swapped by the layout its handler sends it with.
void SReplyIDispatch(Client* client, int length, void* reply) {
    int minor = static_cast<CARD8*>(reply)[1];
    for (const ReplySwapper& row : replySwappers)
        if (row.minor == minor) return row.swap(client, length, reply);
    ErrorF("XINPUT confused sending swapped reply\n");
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
    DescribeExtensionRequests(extension->base, xinputRequests);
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
