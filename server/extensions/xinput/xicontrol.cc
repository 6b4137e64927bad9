// An extension device's focus, valuator mode and values, and the device
// resolution control.
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/inputrequests.h"
#include "core/input/sprite.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"

namespace {

constexpr int X_SetDeviceMode = 5;
constexpr int X_GetDeviceFocus = 20;
constexpr int X_SetDeviceFocus = 21;
constexpr int X_SetDeviceValuators = 33;
constexpr int X_GetDeviceControl = 34;
constexpr int X_ChangeDeviceControl = 35;
constexpr int DeviceResolution = 1;
constexpr CARD8 AlreadyGrabbed = 1;

int NoModes(Client*, InputDevice*, int) {
    return BadMatch;
}

int NoValuatorSetting(Client*, InputDevice*, const int*, int, int) {
    return BadMatch;
}

int NoDeviceControl(Client*, InputDevice*, const DeviceResolutionControl*) {
    return BadMatch;
}

void SendStatus(Client* client, CARD8 status) {
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = status;
    SendReply(client, xiBytesReplyLayout, head, 32);
}

} // namespace

XInputControlHooks xinputControlDdx = {
    .SetDeviceMode = NoModes,
    .SetDeviceValuators = NoValuatorSetting,
    .ChangeDeviceControl = NoDeviceControl,
};

InputDevice* XIRequestDevice(Client* client, int minor, std::size_t at) {
    InputDevice* dev = LookupDeviceIntRec(client->requestBuffer[at]);
    if (!dev || dev->id >= MAX_DEVICES) {
        SendXIError(client, minor, BadDevice);
        return nullptr;
    }
    return dev;
}

void WriteXIDataReply(Client* client, const ReplyLayout& layout, CARD8* head, const CARD8* data,
                      std::size_t bytes) {
    std::size_t units = (bytes + 3) / 4;
    StoreAt<CARD32>(head + 4, static_cast<CARD32>(units));
    SendReply(client, layout, head, 32);
    WriteReplyData(client, static_cast<int>(units * 4), data);
}

void WriteXIDataReply(Client* client, const ReplyLayout& layout, CARD8* head,
                      ReplySwapProc swapProc, void* data, std::size_t bytes) {
    std::size_t units = (bytes + 3) / 4;
    StoreAt<CARD32>(head + 4, static_cast<CARD32>(units));
    SendReply(client, layout, head, 32);
    WriteReplyData(client, swapProc, static_cast<int>(units * 4), data);
}

int ProcXGetDeviceFocus(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_GetDeviceFocus, 4);
    if (!dev) return Success;
    FocusClass* focus = dev->focus;
    if (!focus) {
        SendXIError(client, X_GetDeviceFocus, BadDevice);
        return Success;
    }
    CARD8 head[32];
    StartXIReply(client, head, 0);
    CARD32 value;
    if (focus->win == FocusValue(None) || focus->win == FocusValue(PointerRoot) ||
        focus->win == FocusValue(FollowKeyboard))
        value = static_cast<CARD32>(reinterpret_cast<std::uintptr_t>(focus->win));
    else
        value = focus->win->drawable.id;
    StoreAt<CARD32>(head + 8, value);
    StoreAt<CARD32>(head + 12, focus->time.milliseconds);
    head[16] = static_cast<CARD8>(focus->revert);
    SendReply(client, xiDeviceFocusReplyLayout, head, 32);
    return Success;
}

int ProcXSetDeviceFocus(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_SetDeviceFocus, 13);
    if (!dev) return Success;
    if (!dev->focus) {
        SendXIError(client, X_SetDeviceFocus, BadDevice);
        return Success;
    }
    int status = SetInputFocus(client, dev, req.Card32(4), req.Card8(12), req.Card32(8), TRUE);
    if (status != Success) SendXIError(client, X_SetDeviceFocus, status);
    return Success;
}

int ProcXSetDeviceMode(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_SetDeviceMode, 4);
    if (!dev) return Success;
    if (!dev->valuator) {
        SendXIError(client, X_SetDeviceMode, BadMatch);
        return Success;
    }
    if (GrabbedByOther(dev, client)) {
        SendStatus(client, AlreadyGrabbed);
        return Success;
    }
    CARD8 mode = client->requestBuffer[5];
    int status = xinputControlDdx.SetDeviceMode(client, dev, mode);
    if (status != Success) {
        SendXIError(client, X_SetDeviceMode, status);
        return Success;
    }
    dev->valuator->mode = mode;
    SendStatus(client, Success);
    return Success;
}

int ProcXSetDeviceValuators(Client* client) {
    RequestView req(client);
    unsigned first = req.Card8(5), count = req.Card8(6);
    InputDevice* dev = XIRequestDevice(client, X_SetDeviceValuators, 4);
    if (!dev) return Success;
    if (!dev->valuator) {
        SendXIError(client, X_SetDeviceValuators, BadMatch);
        return Success;
    }
    if (first + count > dev->valuator->numAxes) {
        SendXIError(client, X_SetDeviceValuators, BadValue);
        return Success;
    }
    if (GrabbedByOther(dev, client)) {
        SendStatus(client, AlreadyGrabbed);
        return Success;
    }
    // The layer gets the values in the server's order and aligned.
    int values[255];
    for (unsigned i = 0; i < count; i++)
        values[i] = static_cast<int>(req.Card32(8 + 4 * i));
    int status = xinputControlDdx.SetDeviceValuators(client, dev, values, static_cast<int>(first),
                                                     static_cast<int>(count));
    if (status != Success && status != AlreadyGrabbed) {
        SendXIError(client, X_SetDeviceValuators, status);
        return Success;
    }
    SendStatus(client, static_cast<CARD8>(status));
    return Success;
}

int ProcXGetDeviceControl(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_GetDeviceControl, 6);
    if (!dev) return Success;
    if (req.Card16(4) != DeviceResolution) {
        SendXIError(client, X_GetDeviceControl, BadValue);
        return Success;
    }
    ValuatorClass* v = dev->valuator;
    if (!v) {
        SendXIError(client, X_GetDeviceControl, BadMatch);
        return Success;
    }
    std::size_t axes = v->numAxes, bytes = 8 + 12 * axes;
    XPtr<CARD8> data(XcallocArray<CARD8>(bytes));
    if (!data) {
        SendXIError(client, X_GetDeviceControl, BadAlloc);
        return Success;
    }
    WireWriter w{data.get(), client->swapped != 0};
    w.Put16(DeviceResolution);
    w.Put16(static_cast<CARD16>(bytes));
    w.Put32(static_cast<CARD32>(axes));
    for (std::size_t i = 0; i < axes; i++)
        w.Put32(static_cast<CARD32>(v->axes[i].resolution));
    for (std::size_t i = 0; i < axes; i++)
        w.Put32(static_cast<CARD32>(v->axes[i].min_resolution));
    for (std::size_t i = 0; i < axes; i++)
        w.Put32(static_cast<CARD32>(v->axes[i].max_resolution));
    CARD8 head[32];
    StartXIReply(client, head, 0);
    WriteXIDataReply(client, xiBytesReplyLayout, head, data.get(), bytes);
    return Success;
}

int ProcXChangeDeviceControl(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_ChangeDeviceControl, 6);
    if (!dev) return Success;
    if (req.Card16(4) != DeviceResolution) {
        SendXIError(client, X_ChangeDeviceControl, BadValue);
        return Success;
    }
    // The record's length is the resolution control's own.
    std::size_t words = client->reqLen - 2;
    unsigned first = req.Card8(12), count = req.Card8(13);
    if (words < 2 || words != 2 + std::size_t{count}) return BadLength;
    // The record's own fields are still in the client's order.
    if (client->swapped) {
        SwapFieldAt<CARD16>(client->requestBuffer, 10);
        for (unsigned i = 0; i < count; i++)
            SwapFieldAt<CARD32>(client->requestBuffer, 16 + 4 * i);
    }
    ValuatorClass* v = dev->valuator;
    if (!v) {
        SendXIError(client, X_ChangeDeviceControl, BadMatch);
        return Success;
    }
    if (GrabbedByOther(dev, client)) {
        SendStatus(client, AlreadyGrabbed);
        return Success;
    }
    if (first + count > v->numAxes) {
        SendXIError(client, X_ChangeDeviceControl, BadValue);
        return Success;
    }
    CARD32 resolutions[255];
    for (unsigned i = 0; i < count; i++)
        resolutions[i] = req.Card32(16 + 4 * i);
    DeviceResolutionControl control{req.Card16(8), req.Card16(10), static_cast<CARD8>(first),
                                    static_cast<CARD8>(count), resolutions};
    int status = xinputControlDdx.ChangeDeviceControl(client, dev, &control);
    if (status == DeviceBusy) {
        SendStatus(client, static_cast<CARD8>(DeviceBusy));
        return Success;
    }
    if (status != Success) {
        SendXIError(client, X_ChangeDeviceControl, BadMatch);
        return Success;
    }
    for (unsigned i = 0; i < count; i++) {
        const AxisInfo& axis = v->axes[first + i];
        if (resolutions[i] < static_cast<CARD32>(axis.min_resolution) ||
            resolutions[i] > static_cast<CARD32>(axis.max_resolution)) {
            SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_ChangeDeviceControl,
                              resolutions[i], BadValue);
            return Success;
        }
    }
    for (unsigned i = 0; i < count; i++)
        v->axes[first + i].resolution = static_cast<int>(resolutions[i]);
    SendStatus(client, Success);
    return Success;
}
