// The input extension's entry points the rest of the server calls.
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/replyspec.h"
#include "core/input/inputstr.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"

struct Extension;
struct Window;

void XInputExtensionInit();

// Event codes of extension devices. Until the extension registers they
// hold their offsets from its first event.
extern int DeviceValuator;
extern int DeviceKeyPress;
extern int DeviceKeyRelease;
extern int DeviceButtonPress;
extern int DeviceButtonRelease;
extern int DeviceMotionNotify;
extern int DeviceFocusIn;
extern int DeviceFocusOut;
extern int ProximityIn;
extern int ProximityOut;
extern int DeviceStateNotify;
extern int DeviceMappingNotify;
extern int ChangeDeviceNotify;
extern int DeviceKeyStateNotify;
extern int DeviceButtonStateNotify;

// Error codes, offsets 0 to 4 until the extension registers.
extern int BadDevice;
extern int BadEvent;
extern int BadMode;
extern int DeviceBusy;
extern int BadClass;

extern int IReqCode;
extern RESTYPE RT_INPUTCLIENT;

// Valuator modes of a device.
constexpr CARD8 Relative = 0;
constexpr CARD8 Absolute = 1;

// Input classes, the indices of event_base.
constexpr int KeyClassIndex = 0;
constexpr int ButtonClassIndex = 1;
constexpr int ValuatorClassIndex = 2;
constexpr int FeedbackClassIndex = 3;
constexpr int ProximityClassIndex = 4;
constexpr int FocusClassIndex = 5;
constexpr int OtherClassIndex = 6;
extern CARD8 event_base[7];

// Class types: masks that no event code carries.
constexpr CARD8 DevicePointerMotionHint = 0;
constexpr CARD8 DeviceButton1Motion = 1;
constexpr CARD8 DeviceButtonMotion = 6;
constexpr CARD8 DeviceButtonGrab = 7;
constexpr CARD8 DeviceOwnerGrabButton = 8;
constexpr CARD8 NoExtensionEvent = 9;

// Masks handed out by FixExtensionEvents that other code needs by name.
extern Mask DeviceStateNotifyMask;
extern Mask DevicePointerMotionMask;
extern Mask DevicePointerMotionHintMask;
extern Mask DeviceButtonMotionMask;
extern Mask DeviceFocusChangeMask;
extern Mask DeviceMappingNotifyMask;
extern Mask ChangeDeviceNotifyMask;
extern Mask DeviceButtonGrabMask;
extern Mask DeviceOwnerGrabButtonMask;

// A class's mask, or a mask's classes.
struct EventInfoRow {
    Mask mask;
    CARD8 type;
};
constexpr int MaxEventInfoRows = 32;
extern EventInfoRow EventInfo[MaxEventInfoRows];
extern int ExtEventIndex;

extern Mask ExtValidMasks[MAX_DEVICES];
extern Mask ExtExclusiveMasks[MAX_DEVICES];
extern Mask ExtPropagateMask[MAX_DEVICES];

// The device type names and the atoms made for the first 15 of them.
struct DeviceTypeRow {
    Atom type;
    const char* name;
};
constexpr int NumDeviceTypes = 18;
constexpr int NumDeviceTypeAtoms = 15;
extern DeviceTypeRow dev_type[NumDeviceTypes];

void FixExtensionEvents(Extension* extension);
void RestoreExtensionEvents();
void IResetProc(Extension* extension);

// The enabled extension device of this id; never a core device.
InputDevice* LookupDeviceIntRec(CARD8 id);
// Gives a new extension device its type and a copy of its name.
void AssignTypeAndName(InputDevice* device, Atom type, const char* name);

int ProcIDispatch(Client* client);
int SProcIDispatch(Client* client);
void SReplyIDispatch(Client* client, int length, void* reply);
void SEventIDispatch(xEvent* from, xEvent* to);

// Selections (event classes to masks and back, windows' records).
struct MaskList {
    Mask mask;
    InputDevice* dev;
};
int CreateMaskFromList(Client* client, const CARD32* list, int count, MaskList* mask,
                       InputDevice* dev, int req);
// Writes (or, when count is set, only counts in *n) the classes of mask.
CARD32* ClassFromMask(CARD32* buf, Mask mask, int maskndx, CARD16* n, Bool count);
int SelectForWindow(InputDevice* dev, Window* pWin, Client* client, Mask mask, Mask exclusive,
                    Mask validMasks);
int AddExtensionClient(Window* pWin, Client* client, Mask mask, int mskidx);
void RecalculateDeviceDeliverableEvents(Window* pWin);
int InputClientGone(Window* pWin, XID id);
int DeviceEventSuppressForWindow(Window* pWin, Client* client, Mask mask, int maskndx);
int SendEvent(Client* client, InputDevice* d, XID dest, Bool propagate, xEvent* ev, Mask mask,
              int count);
// SendExtensionEvent's destinations that are not window IDs.
constexpr XID PointerWindowDestination = 0;
constexpr XID InputFocusDestination = 1;
// A byte-swapped client's SendExtensionEvent after its fixed fields: the
// length against both counts, each event by its swapper (BadValue for a
// code without one), then the classes.
int SwapSentEvents(CARD8* request, std::size_t bytes);

int ProcXSelectExtensionEvent(Client* client);
int ProcXGetSelectedExtensionEvents(Client* client);
int ProcXChangeDeviceDontPropagateList(Client* client);
int ProcXGetDeviceDontPropagateList(Client* client);
int ProcXSendExtensionEvent(Client* client);

// A 32-byte reply head for the current request, the minor opcode in byte 1.
void StartXIReply(const Client* client, CARD8* reply, CARD32 length);

// The reply heads' fields after the length; the other replies carry only
// bytes there.
inline constexpr ReplyLayout xiBytesReplyLayout = ReplyLayout();
// Major and minor version.
inline constexpr ReplyLayout xiVersionReplyLayout = ReplyLayout().Card16(8, 10);
// This client's classes and all clients' classes.
inline constexpr ReplyLayout xiSelectedEventsReplyLayout = ReplyLayout().Card16(8, 10);
// The count of classes.
inline constexpr ReplyLayout xiDontPropagateReplyLayout = ReplyLayout().Card16(8);
// The count of events.
inline constexpr ReplyLayout xiMotionEventsReplyLayout = ReplyLayout().Card32(8);
// The focus window and the time it was set.
inline constexpr ReplyLayout xiDeviceFocusReplyLayout = ReplyLayout().Card32(8, 12);
// The count of feedbacks.
inline constexpr ReplyLayout xiFeedbackReplyLayout = ReplyLayout().Card16(8);
static_assert(ReplyFits(xiVersionReplyLayout, 32) && ReplyFits(xiSelectedEventsReplyLayout, 32) &&
              ReplyFits(xiDontPropagateReplyLayout, 32) &&
              ReplyFits(xiMotionEventsReplyLayout, 32) && ReplyFits(xiDeviceFocusReplyLayout, 32) &&
              ReplyFits(xiFeedbackReplyLayout, 32));
// The handlers' own errors: bad value 0, the request then succeeds.
void SendXIError(Client* client, int minor, int error);

// Sets the range and resolution of one axis of the device's valuators;
// an axis the device has not got is left alone.
void InitValuatorAxisStruct(InputDevice* device, int axis, int minValue, int maxValue,
                            int resolution, int minResolution, int maxResolution);
Bool InitProximityClassDeviceStruct(InputDevice* device);

// Device events: the device id in byte 31 of key, button, motion and
// proximity events and in byte 1 of the others, bit 7 set there while
// more events of the group follow.
constexpr std::size_t DeviceIdAt = 31;
constexpr CARD8 MoreEventsBit = 0x80;
// A DeviceValuator: state, count (at most 6), first axis and the values.
constexpr std::size_t DeviceValuatorStateAt = 2 + 2;
constexpr std::size_t DeviceValuatorCountAt = 6;
constexpr std::size_t DeviceValuatorFirstAt = 7;
constexpr std::size_t DeviceValuatorValuesAt = 8;
constexpr int MaxValuatorsPerEvent = 6;
// The valuator state of QueryDeviceState has a one-byte length of
// 4 + 4 per axis: no extension device may have more axes.
constexpr int MaxExtensionDeviceAxes = 62;

// Makes the device an extension device, processed by ProcessOtherEvent.
void RegisterOtherDevice(InputDevice* device);
void ProcessOtherEvent(xEvent* events, InputDevice* device, int count);
void DeviceFocusEvent(InputDevice* dev, int type, int mode, int detail, Window* pWin);
int MaybeSendDeviceMotionNotifyHint(xEvent* event, Mask mask);
void CheckDeviceGrabAndHintWindow(Window* pWin, int type, xEvent* event, Grab* grab, Client* client,
                                  Mask deliveryMask);
// Clears the device's hint window when this client would get the next hint.
void MaybeStopDeviceHint(InputDevice* dev, Client* client);
// Releases device grabs, focus and hints on a dying window and, when
// asked, its device event selections.
void DeleteWindowFromAnyExtEvents(Window* pWin, Bool freeResources);
void SendEventToAllWindows(InputDevice* dev, Mask mask, xEvent* ev, int count);

// What the display layer decides about extension devices; it installs its
// own at start-up.  Until then nothing is added, opening enables the
// device, closing does nothing and no core device is replaced.
struct XInputDdxHooks {
    void (*AddOtherInputDevices)();
    void (*OpenInputDevice)(InputDevice* dev, Client* client, int* status);
    void (*CloseInputDevice)(InputDevice* dev, Client* client);
    // Success when dev may take the core device's place, done on the
    // hardware side; until the layer says, nothing may.
    int (*ChangeKeyboardDevice)(InputDevice* keyboard, InputDevice* dev);
    int (*ChangePointerDevice)(InputDevice* pointer, InputDevice* dev, CARD8 x, CARD8 y);
};
extern XInputDdxHooks xinputDdx;

int ProcXListInputDevices(Client* client);
int ProcXOpenDevice(Client* client);
int ProcXCloseDevice(Client* client);
int ProcXGetDeviceMotionEvents(Client* client);
int ProcXQueryDeviceState(Client* client);

// The enabled extension device whose id is at this request offset, or
// none after a BadDevice error.
InputDevice* XIRequestDevice(Client* client, int minor, std::size_t at);
// Writes fields in the client's byte order as the record is filled.
struct WireWriter {
    CARD8* at;
    bool swapped;

    void Put8(CARD8 v) { *at++ = v; }
    void Put16(CARD16 v) {
        StoreAt<CARD16>(at, swapped ? Swap16(v) : v);
        at += 2;
    }
    void Put32(CARD32 v) {
        StoreAt<CARD32>(at, swapped ? Swap32(v) : v);
        at += 4;
    }
    void Bytes(const void* from, std::size_t n) {
        std::memcpy(at, from, n);
        at += n;
    }
    void Skip(std::size_t n) { at += n; }
};

// A reply head and its data, the data padded to whole units (the buffer
// holds them): data already in the client's order, or swapped by swapProc.
void WriteXIDataReply(Client* client, const ReplyLayout& layout, CARD8* head, const CARD8* data,
                      std::size_t bytes);
void WriteXIDataReply(Client* client, const ReplyLayout& layout, CARD8* head,
                      ReplySwapProc swapProc, void* data, std::size_t bytes);

// A device resolution control, its fields in the server's order.
struct DeviceResolutionControl {
    CARD16 control;
    CARD16 length;
    CARD8 first;
    CARD8 count;
    const CARD32* resolutions;
};

// What the display layer says to mode, valuator and control changes; until
// it installs its own every change is refused with BadMatch.
struct XInputControlHooks {
    int (*SetDeviceMode)(Client* client, InputDevice* dev, int mode);
    int (*SetDeviceValuators)(Client* client, InputDevice* dev, const int* values, int first,
                              int count);
    int (*ChangeDeviceControl)(Client* client, InputDevice* dev,
                               const DeviceResolutionControl* control);
};
extern XInputControlHooks xinputControlDdx;

int ProcXSetDeviceMode(Client* client);
int ProcXGetDeviceFocus(Client* client);
int ProcXSetDeviceFocus(Client* client);
int ProcXSetDeviceValuators(Client* client);
int ProcXGetDeviceControl(Client* client);
int ProcXChangeDeviceControl(Client* client);

// Device mappings, announced with DeviceMappingNotify.
int SetButtonMapping(Client* client, InputDevice* dev, int nElts, const CARD8* map);
int SetModifierMapping(Client* client, InputDevice* dev, int len, int rlen, int numKeyPerModifier,
                       const KeyCode* inputMap, KeyClass** k);
int ChangeKeyMapping(Client* client, InputDevice* dev, unsigned len, int type, KeyCode firstKeyCode,
                     CARD8 keyCodes, CARD8 keySymsPerKeyCode, const KeySym* map);
void SendDeviceMappingNotify(CARD8 request, KeyCode firstKeyCode, CARD8 count, InputDevice* dev);
int ProcXGetDeviceKeyMapping(Client* client);
int ProcXChangeDeviceKeyMapping(Client* client);
// The key syms of a byte-swapped ChangeDeviceKeyMapping, when the request
// holds exactly as many as its counts say.
int SwapDeviceKeySyms(CARD8* request, std::size_t bytes);
int ProcXGetDeviceModifierMapping(Client* client);
int ProcXSetDeviceModifierMapping(Client* client);
int ProcXGetDeviceButtonMapping(Client* client);
int ProcXSetDeviceButtonMapping(Client* client);

// Feedbacks: each state record is written in the client's order and the
// cursor moved past it; each change sends its own error and stores
// nothing unless every field passed.
void CopySwapKbdFeedback(Client* client, KbdFeedbackClass* k, CARD8** buf);
void CopySwapPtrFeedback(Client* client, PtrFeedbackClass* p, CARD8** buf);
void CopySwapStringFeedback(Client* client, StringFeedbackClass* s, CARD8** buf);
void CopySwapIntegerFeedback(Client* client, IntegerFeedbackClass* i, CARD8** buf);
void CopySwapLedFeedback(Client* client, LedFeedbackClass* l, CARD8** buf);
void CopySwapBellFeedback(Client* client, BellFeedbackClass* b, CARD8** buf);
int ChangeKbdFeedback(Client* client, InputDevice* dev, Mask mask, KbdFeedbackClass* k,
                      CARD8* control);
int ChangePtrFeedback(Client* client, InputDevice* dev, Mask mask, PtrFeedbackClass* p,
                      CARD8* control);
int ChangeIntegerFeedback(Client* client, InputDevice* dev, Mask mask, IntegerFeedbackClass* i,
                          CARD8* control);
int ChangeStringFeedback(Client* client, InputDevice* dev, Mask mask, StringFeedbackClass* s,
                         CARD8* control);
int ChangeLedFeedback(Client* client, InputDevice* dev, Mask mask, LedFeedbackClass* l,
                      CARD8* control);
int ChangeBellFeedback(Client* client, InputDevice* dev, Mask mask, BellFeedbackClass* b,
                       CARD8* control);
int ProcXGetFeedbackControl(Client* client);
int ProcXChangeFeedbackControl(Client* client);
int ProcXDeviceBell(Client* client);

// Grabs of extension devices: the checks, then the core's passive grab.
int GrabButton(Client* client, InputDevice* dev, unsigned thisMode, unsigned otherMode,
               CARD16 modifiers, InputDevice* modifierDevice, unsigned button, XID windowId,
               unsigned ownerEvents, XID cursorId, XID confineToId, Mask eventMask);
int GrabKey(Client* client, InputDevice* dev, unsigned thisMode, unsigned otherMode,
            CARD16 modifiers, InputDevice* modifierDevice, unsigned key, XID windowId,
            unsigned ownerEvents, Mask eventMask);

int ProcXGrabDevice(Client* client);
int ProcXUngrabDevice(Client* client);
int ProcXGrabDeviceKey(Client* client);
int ProcXUngrabDeviceKey(Client* client);
int ProcXGrabDeviceButton(Client* client);
int ProcXUngrabDeviceButton(Client* client);
int ProcXAllowDeviceEvents(Client* client);

// Making an extension device the core keyboard or pointer.
void DeleteFocusClassDeviceStruct(InputDevice* dev);
int ProcXChangeKeyboardDevice(Client* client);
int ProcXChangePointerDevice(Client* client);
