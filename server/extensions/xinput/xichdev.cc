// ChangeKeyboardDevice and ChangePointerDevice: an extension device takes
// the place of a core device, which becomes an extension device.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/inputrequests.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"

namespace {

constexpr int X_ChangeKeyboardDevice = 11;
constexpr int X_ChangePointerDevice = 12;
constexpr int MappingKeyboard = 1;
constexpr int MappingPointer = 2;
constexpr CARD8 NewPointer = 0;
constexpr CARD8 NewKeyboard = 1;
constexpr CARD8 AlreadyGrabbed = 1;
constexpr CARD8 GrabFrozen = 4;

int Refuse(Client* client, int minor, int error) {
    SendXIError(client, minor, error);
    return Success;
}

void StatusReply(Client* client, CARD8 status) {
    CARD8 reply[32];
    StartXIReply(client, reply, 0);
    reply[8] = status;
    SendReply(client, xiBytesReplyLayout, reply, 32);
}

// 0, or the status that keeps dev from replacing the core device.
CARD8 ConflictStatus(Client* client, const InputDevice* dev, const InputDevice* core) {
    if (GrabbedByOther(dev, client) || GrabbedByOther(core, client)) return AlreadyGrabbed;
    if (FrozenByOther(dev, client) || FrozenByOther(core, client)) return GrabFrozen;
    return 0;
}

void AnnounceChange(InputDevice* dev, CARD8 request) {
    xEvent ev{};
    auto* b = reinterpret_cast<CARD8*>(&ev);
    b[0] = static_cast<CARD8>(ChangeDeviceNotify);
    b[1] = dev->id;
    StoreAt<CARD32>(b + 4, currentTime.milliseconds);
    b[8] = request;
    SendEventToAllWindows(dev, ChangeDeviceNotifyMask, &ev, 1);
}

} // namespace

void DeleteFocusClassDeviceStruct(InputDevice* dev) {
    if (!dev->focus) return;
    Xfree(dev->focus->trace);
    Xfree(dev->focus);
    dev->focus = nullptr;
}

int ProcXChangeKeyboardDevice(Client* client) {
    InputDevice* dev = LookupDeviceIntRec(client->requestBuffer[4]);
    if (!dev || dev->id >= MAX_DEVICES) return Refuse(client, X_ChangeKeyboardDevice, BadDevice);
    if (!dev->key) return Refuse(client, X_ChangeKeyboardDevice, BadMatch);
    InputDevice* xkbd = inputInfo.keyboard;
    if (!xkbd || !xkbd->focus) return Refuse(client, X_ChangeKeyboardDevice, BadDevice);
    if (CARD8 status = ConflictStatus(client, dev, xkbd)) {
        StatusReply(client, status);
        return Success;
    }
    // Everything that may fail is allocated before anything changes.
    const FocusClass* k = xkbd->focus;
    XPtr<Window*> trace;
    bool resize = !dev->focus || dev->focus->traceSize != k->traceSize;
    if (resize && k->traceSize > 0) {
        trace.reset(XallocArray<Window*>(static_cast<std::size_t>(k->traceSize)));
        if (!trace) return Refuse(client, X_ChangeKeyboardDevice, BadAlloc);
    }
    if (xinputDdx.ChangeKeyboardDevice(xkbd, dev) != Success)
        return Refuse(client, X_ChangeKeyboardDevice, BadDevice);
    if ((!dev->focus && !InitFocusClassDeviceStruct(dev)) ||
        (!dev->kbdfeed &&
         !InitKbdFeedbackClassDeviceStruct(dev, NoopDDA<int, InputDevice*, pointer, int>,
                                           NoopDDA<InputDevice*, KeyboardControl*>)))
        return Refuse(client, X_ChangeKeyboardDevice, BadAlloc);
    FocusClass* i = dev->focus;
    i->win = k->win;
    i->revert = k->revert;
    i->time = k->time;
    i->traceGood = k->traceGood;
    if (resize) {
        Xfree(i->trace);
        i->trace = trace.release();
        i->traceSize = k->traceSize;
    }
    if (k->traceGood > 0)
        std::memcpy(i->trace, k->trace, sizeof(Window*) * static_cast<std::size_t>(k->traceGood));
    RegisterOtherDevice(xkbd);
    _RegisterKeyboardDevice(dev);
    AnnounceChange(dev, NewKeyboard);
    KeyCode minKey = dev->key->curKeySyms.minKeyCode, maxKey = dev->key->curKeySyms.maxKeyCode;
    SendMappingNotify(MappingKeyboard, minKey, static_cast<unsigned>(maxKey - minKey + 1), client);
    StatusReply(client, 0);
    return Success;
}

int ProcXChangePointerDevice(Client* client) {
    RequestView req(client);
    unsigned xAxis = req.Card8(4), yAxis = req.Card8(5);
    InputDevice* dev = LookupDeviceIntRec(req.Card8(6));
    if (!dev || dev->id >= MAX_DEVICES) return Refuse(client, X_ChangePointerDevice, BadDevice);
    ValuatorClass* v = dev->valuator;
    if (!v || v->numAxes < 2 || xAxis >= static_cast<unsigned>(v->numAxes) ||
        yAxis >= static_cast<unsigned>(v->numAxes))
        return Refuse(client, X_ChangePointerDevice, BadMatch);
    InputDevice* xptr = inputInfo.pointer;
    if (!xptr) return Refuse(client, X_ChangePointerDevice, BadDevice);
    if (CARD8 status = ConflictStatus(client, dev, xptr)) {
        StatusReply(client, status);
        return Success;
    }
    if (xinputDdx.ChangePointerDevice(xptr, dev, static_cast<CARD8>(xAxis),
                                      static_cast<CARD8>(yAxis)) != Success)
        return Refuse(client, X_ChangePointerDevice, BadDevice);
    DeleteFocusClassDeviceStruct(dev);
    constexpr CARD8 noButtons[1] = {0};
    if ((!dev->button && !InitButtonClassDeviceStruct(dev, 0, noButtons)) ||
        (!dev->ptrfeed &&
         !InitPtrFeedbackClassDeviceStruct(dev, NoopDDA<InputDevice*, PointerControl*>)))
        return Refuse(client, X_ChangePointerDevice, BadAlloc);
    RegisterOtherDevice(xptr);
    _RegisterPointerDevice(dev);
    AnnounceChange(dev, NewPointer);
    SendMappingNotify(MappingPointer, 0, 0, client);
    StatusReply(client, 0);
    return Success;
}
