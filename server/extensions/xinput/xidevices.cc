// The requests that list the input devices, open and close an extension
// device, and read a device's state and motion history.
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/grab.h"
#include "core/resource/resource.h"
#include "core/resource/timestamp.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"

namespace {

constexpr int X_ListInputDevices = 2;
constexpr int X_OpenDevice = 3;
constexpr int X_CloseDevice = 4;
constexpr int X_GetDeviceMotionEvents = 10;
constexpr int X_QueryDeviceState = 30;

constexpr CARD8 IsXPointer = 0;
constexpr CARD8 IsXKeyboard = 1;
constexpr CARD8 IsXExtensionDevice = 2;
constexpr int AxesPerValuatorInfo = 20;
constexpr std::size_t DeviceInfoBytes = 8;
constexpr std::size_t KeyInfoBytes = 8;
constexpr std::size_t ButtonInfoBytes = 4;
constexpr std::size_t StateRecordBytes = 36;

void NoOtherDevices() {}

void EnableOnOpen(InputDevice*, Client*, int* status) {
    *status = Success;
}

void NothingOnClose(InputDevice*, Client*) {}

int ValuatorInfos(int axes) {
    return (axes + AxesPerValuatorInfo - 1) / AxesPerValuatorInfo;
}

std::size_t ClassInfoBytes(const InputDevice* dev) {
    std::size_t bytes = 0;
    if (dev->key) bytes += KeyInfoBytes;
    if (dev->button) bytes += ButtonInfoBytes;
    if (dev->valuator) {
        int axes = dev->valuator->numAxes;
        bytes +=
            12 * static_cast<std::size_t>(axes) + 8 * static_cast<std::size_t>(ValuatorInfos(axes));
    }
    return bytes;
}

std::size_t NameLength(const InputDevice* dev) {
    std::size_t n = dev->name ? std::strlen(dev->name) : 0;
    return n > 255 ? 255 : n;
}

CARD8 UseOf(const InputDevice* dev) {
    if (dev == inputInfo.pointer) return IsXPointer;
    if (dev == inputInfo.keyboard) return IsXKeyboard;
    return IsXExtensionDevice;
}

// The class records of one device; returns how many.
CARD8 PutClassInfos(WireWriter& w, const InputDevice* dev) {
    CARD8 n = 0;
    if (const KeyClass* k = dev->key) {
        KeyCode min = k->curKeySyms.minKeyCode, max = k->curKeySyms.maxKeyCode;
        w.Put8(KeyClassIndex);
        w.Put8(KeyInfoBytes);
        w.Put8(min);
        w.Put8(max);
        w.Put16(static_cast<CARD16>(max - min + 1));
        w.Skip(2);
        n++;
    }
    if (const ButtonClass* b = dev->button) {
        w.Put8(ButtonClassIndex);
        w.Put8(ButtonInfoBytes);
        w.Put16(b->numButtons);
        n++;
    }
    if (const ValuatorClass* v = dev->valuator) {
        for (int first = 0; first < v->numAxes; first += AxesPerValuatorInfo) {
            int axes = v->numAxes - first;
            if (axes > AxesPerValuatorInfo) axes = AxesPerValuatorInfo;
            w.Put8(ValuatorClassIndex);
            w.Put8(static_cast<CARD8>(8 + 12 * axes));
            w.Put8(static_cast<CARD8>(axes));
            w.Put8(v->mode & Absolute);
            w.Put32(static_cast<CARD32>(v->numMotionEvents));
            for (int i = first; i < first + axes; i++) {
                w.Put32(static_cast<CARD32>(v->axes[i].resolution));
                w.Put32(static_cast<CARD32>(v->axes[i].min_value));
                w.Put32(static_cast<CARD32>(v->axes[i].max_value));
            }
            n++;
        }
    }
    return n;
}

template <typename Visit> void ForEachDevice(Visit&& visit) {
    for (InputDevice* list : {inputInfo.devices, inputInfo.off_devices})
        for (InputDevice* dev = list; dev; dev = dev->next)
            visit(dev);
}

// The client's selections and passive grabs of the device, on every
// window below root.
void ForgetClientsDevice(Window* root, InputDevice* dev, Client* client) {
    PreOrder(root, [&](Window* w) {
        if (w->optional && w->optional->inputMasks)
            for (InputClients* other = w->optional->inputMasks->inputClients; other;
                 other = other->next)
                if ((other->resource & CLIENT_BITS_MASK) == (client->idBase & CLIENT_BITS_MASK))
                    other->mask[dev->id] = 0;
        // Freeing a grab unlinks it: look again from the start.
        for (bool freed = true; freed;) {
            freed = false;
            for (Grab* g = w->optional ? w->optional->passiveGrabs : nullptr; g; g = g->next)
                if (g->device == dev && CLIENT_ID(g->resource) == client->index) {
                    FreeResource(g->resource, RT_NONE);
                    freed = true;
                    break;
                }
        }
        return WT_WALKCHILDREN;
    });
}

} // namespace

XInputDdxHooks xinputDdx = {
    .AddOtherInputDevices = NoOtherDevices,
    .OpenInputDevice = EnableOnOpen,
    .CloseInputDevice = NothingOnClose,
    .ChangeKeyboardDevice = [](InputDevice*, InputDevice*) { return BadDevice; },
    .ChangePointerDevice = [](InputDevice*, InputDevice*, CARD8, CARD8) { return BadDevice; },
};

int ProcXListInputDevices(Client* client) {
    xinputDdx.AddOtherInputDevices();
    std::size_t devices = 0, classBytes = 0, nameBytes = 1;
    ForEachDevice([&](InputDevice* dev) {
        devices++;
        classBytes += ClassInfoBytes(dev);
        nameBytes += 1 + NameLength(dev);
    });
    std::size_t total = devices * DeviceInfoBytes + classBytes + nameBytes;
    XPtr<CARD8> data(XcallocArray<CARD8>((total + 3) / 4 * 4));
    if (!data) {
        SendXIError(client, X_ListInputDevices, BadAlloc);
        return Success;
    }
    WireWriter infos{data.get(), client->swapped != 0};
    WireWriter classes{data.get() + devices * DeviceInfoBytes, client->swapped != 0};
    WireWriter names{classes.at + classBytes, client->swapped != 0};
    ForEachDevice([&](InputDevice* dev) {
        infos.Put32(dev->type);
        infos.Put8(dev->id);
        infos.Put8(PutClassInfos(classes, dev));
        infos.Put8(UseOf(dev));
        infos.Skip(1);
        std::size_t n = NameLength(dev);
        names.Put8(static_cast<CARD8>(n));
        if (n) names.Bytes(dev->name, n);
    });
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = static_cast<CARD8>(inputInfo.numDevices);
    WriteXIDataReply(client, xiBytesReplyLayout, head, data.get(), total);
    return Success;
}

int ProcXOpenDevice(Client* client) {
    CARD8 id = client->requestBuffer[4];
    if ((inputInfo.pointer && id == inputInfo.pointer->id) ||
        (inputInfo.keyboard && id == inputInfo.keyboard->id)) {
        SendXIError(client, X_OpenDevice, BadDevice);
        return Success;
    }
    InputDevice* dev = LookupDeviceIntRec(id);
    bool enable = false;
    if (!dev) {
        for (dev = inputInfo.off_devices; dev && dev->id != id; dev = dev->next) {
        }
        if (!dev) {
            SendXIError(client, X_OpenDevice, BadDevice);
            return Success;
        }
        enable = true;
    }
    int status = Success;
    xinputDdx.OpenInputDevice(dev, client, &status);
    if (status != Success) {
        SendXIError(client, X_OpenDevice, status);
        return Success;
    }
    if (enable && dev->inited && dev->startup) EnableDevice(dev);

    CARD8 classes[2 * 7];
    std::size_t n = 0;
    auto add = [&](int cls) {
        classes[n++] = static_cast<CARD8>(cls);
        classes[n++] = event_base[cls];
    };
    if (dev->key) add(KeyClassIndex);
    if (dev->button) add(ButtonClassIndex);
    if (dev->valuator) add(ValuatorClassIndex);
    if (dev->kbdfeed || dev->ptrfeed || dev->intfeed || dev->stringfeed || dev->bell || dev->leds)
        add(FeedbackClassIndex);
    if (dev->focus) add(FocusClassIndex);
    if (dev->proximity) add(ProximityClassIndex);
    add(OtherClassIndex);
    CARD8 data[16] = {};
    std::memcpy(data, classes, n);
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = static_cast<CARD8>(n / 2);
    WriteXIDataReply(client, xiBytesReplyLayout, head, data, n);
    return Success;
}

int ProcXCloseDevice(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_CloseDevice, 4);
    if (!dev) return Success;
    if (dev->grab && CLIENT_ID(dev->grab->resource) == client->index && dev->DeactivateGrab)
        dev->DeactivateGrab(dev);
    for (int i = 0; i < screenInfo.numScreens; i++)
        ForgetClientsDevice(WindowTable[i], dev, client);
    xinputDdx.CloseInputDevice(dev, client);
    return Success;
}

int ProcXGetDeviceMotionEvents(Client* client) {
    RequestView req(client);
    InputDevice* dev = LookupDeviceIntRec(req.Card8(12));
    if (!dev || dev->id >= MAX_DEVICES) {
        SendXIError(client, X_GetDeviceMotionEvents, BadDevice);
        return Success;
    }
    ValuatorClass* v = dev->valuator;
    if (!v || v->numAxes == 0) {
        SendXIError(client, X_GetDeviceMotionEvents, BadMatch);
        return Success;
    }
    if (v->motionHintWindow) MaybeStopDeviceHint(dev, client);
    UpdateCurrentTime();
    TimeStamp start = ClientTimeToServerTime(req.Card32(4));
    TimeStamp stop = ClientTimeToServerTime(req.Card32(8));
    std::size_t entryBytes = 4 + 4 * std::size_t{v->numAxes};
    XPtr<CARD8> buffer;
    std::size_t events = 0;
    bool none =
        CompareTimeStamps(start, stop) == LATER || CompareTimeStamps(start, currentTime) == LATER;
    if (!none && v->numMotionEvents > 0 && v->GetMotionProc) {
        if (CompareTimeStamps(stop, currentTime) == LATER) stop = currentTime;
        std::uint64_t bytes = std::uint64_t(v->numMotionEvents) * entryBytes;
        if (bytes > INT32_MAX) {
            SendXIError(client, X_GetDeviceMotionEvents, BadAlloc);
            return Success;
        }
        buffer.reset(XallocArray<CARD8>(static_cast<std::size_t>(bytes)));
        if (!buffer) {
            SendXIError(client, X_GetDeviceMotionEvents, BadAlloc);
            return Success;
        }
        // The history procedure writes the entries' own layout.
        int got = v->GetMotionProc(dev, reinterpret_cast<TimeCoord*>(buffer.get()),
                                   start.milliseconds, stop.milliseconds, nullptr);
        if (got > 0)
            events = static_cast<std::size_t>(got < v->numMotionEvents ? got : v->numMotionEvents);
    }
    std::size_t bytes = events * entryBytes;
    CARD8 head[32];
    StartXIReply(client, head, 0);
    StoreAt<CARD32>(head + 8, static_cast<CARD32>(events));
    head[12] = static_cast<CARD8>(v->numAxes);
    head[13] = v->mode & Absolute;
    // Each entry is a time and its axes, all 32-bit.
    WriteXIDataReply(client, xiMotionEventsReplyLayout, head, Swap32Write, buffer.get(), bytes);
    return Success;
}

int ProcXQueryDeviceState(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_QueryDeviceState, 4);
    if (!dev) return Success;
    ValuatorClass* v = dev->valuator;
    if (v && v->motionHintWindow) MaybeStopDeviceHint(dev, client);
    if (v && v->numAxes > MaxExtensionDeviceAxes) {
        // Its record's one-byte length could not say how long it is.
        SendXIError(client, X_QueryDeviceState, BadImplementation);
        return Success;
    }
    std::size_t total = (dev->key ? StateRecordBytes : 0) + (dev->button ? StateRecordBytes : 0) +
                        (v ? 4 + 4 * std::size_t{v->numAxes} : 0);
    XPtr<CARD8> data(total ? XcallocArray<CARD8>(total) : nullptr);
    if (total && !data) {
        SendXIError(client, X_QueryDeviceState, BadAlloc);
        return Success;
    }
    WireWriter w{data.get(), client->swapped != 0};
    CARD8 n = 0;
    if (const KeyClass* k = dev->key) {
        w.Put8(KeyClassIndex);
        w.Put8(StateRecordBytes);
        w.Put8(static_cast<CARD8>(k->curKeySyms.maxKeyCode - k->curKeySyms.minKeyCode + 1));
        w.Skip(1);
        w.Bytes(k->down, 32);
        n++;
    }
    if (const ButtonClass* b = dev->button) {
        w.Put8(ButtonClassIndex);
        w.Put8(StateRecordBytes);
        w.Put8(b->numButtons);
        w.Skip(1);
        w.Bytes(b->down, 32);
        n++;
    }
    if (v) {
        w.Put8(ValuatorClassIndex);
        w.Put8(static_cast<CARD8>(4 + 4 * v->numAxes));
        w.Put8(static_cast<CARD8>(v->numAxes));
        w.Put8(v->mode);
        for (int i = 0; i < v->numAxes; i++)
            w.Put32(static_cast<CARD32>(v->axisVal[i]));
        n++;
    }
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = n;
    WriteXIDataReply(client, xiBytesReplyLayout, head, data.get(), total);
    return Success;
}
