// The mouse: three buttons mapped one to one and the pointer layer's
// motion history; its reports move the sprite while it is the core pointer.
#include <cstring>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/os.h"
#include "render/mipointer.h"

namespace {

constexpr int NumButtons = 3;

// Replaced as the core pointer, the mouse is an extension device: its
// reports go to the clients that select its events and leave the sprite to
// the new core pointer.  Motion is relative, axes 0 and 1.
void PostDeviceMotion(InputDevice* device, int dx, int dy, CARD32 time) {
    if ((!dx && !dy) || !device->valuator || device->valuator->numAxes < 2) return;
    xEvent events[2] = {};
    auto* head = reinterpret_cast<CARD8*>(&events[0]);
    head[0] = static_cast<CARD8>(DeviceMotionNotify);
    std::memcpy(head + 4, &time, 4);
    head[DeviceIdAt] = static_cast<CARD8>(device->id | MoreEventsBit);
    auto* v = reinterpret_cast<CARD8*>(&events[1]);
    v[0] = static_cast<CARD8>(DeviceValuator);
    v[1] = device->id;
    v[DeviceValuatorCountAt] = 2;
    v[DeviceValuatorFirstAt] = 0;
    const INT32 values[2] = {dx, dy};
    std::memcpy(v + DeviceValuatorValuesAt, values, sizeof values);
    cvneqEnqueueGroup(events, 2);
}

void PostDeviceButton(InputDevice* device, bool press, int button, CARD32 time) {
    xEvent event{};
    auto* head = reinterpret_cast<CARD8*>(&event);
    head[0] = static_cast<CARD8>(press ? DeviceButtonPress : DeviceButtonRelease);
    head[1] = static_cast<CARD8>(button);
    std::memcpy(head + 4, &time, 4);
    head[DeviceIdAt] = device->id;
    cvneqEnqueueGroup(&event, 1);
}

} // namespace

// Acceleration is the pointer layer's; nothing to tell the mouse.
void cvnMseCtrl(InputDevice*, PointerControl*) {}

void cvnPostMotionEvent(int dx, int dy) {
    if (dx || dy) miPointerDeltaCursor(dx, dy, GetTimeInMillis());
}

// buttons: 0x4 button 1, 0x2 button 2, 0x1 button 3.  With emulation, 1
// and 3 held together are button 2.
void cvnPostMseEvent(InputDevice* device, int buttons, int dx, int dy) {
    cvnInfo.inputPending = TRUE;
    if (!device || !device->on) return;
    MouseDeviceRec* mouse = cvnInfo.mouseDev;
    if (mouse && mouse->emulate3Buttons && (buttons & 0x5) == 0x5) buttons = (buttons & ~0x5) | 0x2;
    const bool core = device == inputInfo.pointer;
    CARD32 time = GetTimeInMillis();
    if (core)
        cvnPostMotionEvent(dx, dy);
    else
        PostDeviceMotion(device, dx, dy, time);
    int last = mouse ? mouse->lastButtons : 0;
    int change = (buttons ^ last) & 0x7;
    constexpr int bits[] = {0x4, 0x2, 0x1};
    for (int i = 0; i < 3; i++) {
        if (!(change & bits[i])) continue;
        if (!device->button || i + 1 > device->button->numButtons) continue;
        const bool press = (buttons & bits[i]) != 0;
        if (!core) {
            PostDeviceButton(device, press, i + 1, time);
            continue;
        }
        xEvent event{};
        event.u.u.type = press ? ButtonPress : ButtonRelease;
        event.u.u.detail = static_cast<CARD8>(i + 1);
        int x, y;
        miPointerPosition(&x, &y);
        event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
        event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
        event.u.keyButtonPointer.time = time;
        cvneqEnqueue(&event);
    }
    if (mouse) mouse->lastButtons = buttons;
}

int cvnMseProc(InputDevice* device, int what) {
    switch (what) {
    case DeviceInit: {
        CARD8 buttonMap[NumButtons + 1];
        for (int i = 0; i <= NumButtons; i++)
            buttonMap[i] = static_cast<CARD8>(i);
        InitPointerDeviceStruct(device, buttonMap, NumButtons, miPointerGetMotionEvents, cvnMseCtrl,
                                miPointerGetMotionBufferSize());
        break;
    }
    case DeviceOn:
        device->on = TRUE;
        break;
    case DeviceOff:
    case DeviceClose:
        device->on = FALSE;
        break;
    default:
        break;
    }
    return Success;
}
