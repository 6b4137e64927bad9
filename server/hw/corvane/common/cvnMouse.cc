// The mouse: three buttons mapped one to one and the pointer layer's
// motion history; its reports move the sprite while it is the core pointer.
#include <cstring>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/waitfor.h"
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

// Three-button emulation: the first of buttons 1 and 3 is held back for the
// time-out; the other one inside it makes the pair the middle button.
enum EmulateState { Idle = 0, HoldingLeft = 1, Middle = 2, HoldingRight = 3, Passing = 4 };
constexpr int Left = 0x4, Right = 0x1, MiddleBit = 0x2, Pair = Left | Right;

OsTimerPtr emulateTimer = nullptr;
CARD32 emulateDeadline = 0;

// Posts the presses and releases that turn the last posted word into buttons.
void PostButtons(InputDevice* device, MouseDeviceRec* mouse, int buttons, CARD32 time) {
    const bool core = device == inputInfo.pointer;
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

int HeldBit(int state) {
    return state == HoldingLeft ? Left : Right;
}

// The held button's time is up: it goes out as itself.
void ReleaseHeld(CARD32 now) {
    MouseDeviceRec* mouse = cvnInfo.mouseDev;
    InputDevice* device = cvnInfo.pointerDevice;
    if (emulateTimer) TimerCancel(emulateTimer);
    if (!mouse || (mouse->emulateState != HoldingLeft && mouse->emulateState != HoldingRight))
        return;
    int held = HeldBit(mouse->emulateState);
    mouse->emulateState = Passing;
    if (device && device->on) {
        cvnInfo.inputPending = TRUE;
        PostButtons(device, mouse, mouse->lastButtons | held, now);
    }
}

CARD32 EmulateTimeUp(OsTimerPtr, CARD32 now, pointer) {
    ReleaseHeld(now);
    return 0;
}

void ForgetEmulation(MouseDeviceRec* mouse) {
    if (emulateTimer) {
        TimerFree(emulateTimer);
        emulateTimer = nullptr;
    }
    if (mouse) mouse->emulateState = Idle;
}

// The word to post for the raw buttons; may post the held button first.
int Emulate(InputDevice* device, MouseDeviceRec* mouse, int buttons, CARD32 now) {
    if (mouse->emulate3Timeout <= 0) {
        // No time to wait: the pair already down is the middle button.
        return (buttons & Pair) == Pair ? (buttons & ~Pair) | MiddleBit : buttons;
    }
    int& state = mouse->emulateState;
    if ((state == HoldingLeft || state == HoldingRight) &&
        static_cast<INT32>(now - emulateDeadline) >= 0)
        ReleaseHeld(now);
    int pair = buttons & Pair, rest = buttons & ~Pair;
    switch (state) {
    case Idle:
        if (pair == Pair) {
            state = Middle;
            return rest | MiddleBit;
        }
        if (pair) {
            state = pair == Left ? HoldingLeft : HoldingRight;
            emulateDeadline = now + static_cast<CARD32>(mouse->emulate3Timeout);
            emulateTimer =
                TimerSet(emulateTimer, TimerAbsolute, emulateDeadline, EmulateTimeUp, nullptr);
        }
        return rest;
    case HoldingLeft:
    case HoldingRight: {
        int held = HeldBit(state);
        if (pair == Pair) {
            TimerCancel(emulateTimer);
            state = Middle;
            return rest | MiddleBit;
        }
        if (pair == held) return rest;
        // Let go (or swapped for the other) inside the time-out: a click of
        // the held button.
        TimerCancel(emulateTimer);
        PostButtons(device, mouse, mouse->lastButtons | held, now);
        state = Idle;
        return Emulate(device, mouse, buttons, now);
    }
    case Middle:
        if (!pair) state = Idle;
        return pair ? rest | MiddleBit : rest;
    default: // Passing
        if (!pair) state = Idle;
        return buttons;
    }
}

} // namespace

// Acceleration is the pointer layer's; nothing to tell the mouse.
void cvnMseCtrl(InputDevice*, PointerControl*) {}

void cvnPostMotionEvent(int dx, int dy) {
    if (dx || dy) miPointerDeltaCursor(dx, dy, OsTimeInMillis());
}

// buttons: 0x4 button 1, 0x2 button 2, 0x1 button 3.  With emulation, 1
// and 3 pressed together (the second inside the time-out) are button 2.
void cvnPostMseEvent(InputDevice* device, int buttons, int dx, int dy) {
    cvnInfo.inputPending = TRUE;
    if (!device || !device->on) return;
    MouseDeviceRec* mouse = cvnInfo.mouseDev;
    CARD32 time = OsTimeInMillis();
    if (mouse && mouse->emulate3Buttons) buttons = Emulate(device, mouse, buttons, time);
    if (device == inputInfo.pointer)
        cvnPostMotionEvent(dx, dy);
    else
        PostDeviceMotion(device, dx, dy, time);
    PostButtons(device, mouse, buttons, time);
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
        ForgetEmulation(cvnInfo.mouseDev);
        device->on = TRUE;
        break;
    case DeviceOff:
    case DeviceClose:
        device->on = FALSE;
        ForgetEmulation(cvnInfo.mouseDev);
        break;
    default:
        break;
    }
    return Success;
}
