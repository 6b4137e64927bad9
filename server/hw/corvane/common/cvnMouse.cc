// The core pointer's device procedure: three buttons mapped one to one and
// the pointer layer's motion history.
#include "base/protocol.h"
#include "core/input/devices.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/os.h"
#include "render/mipointer.h"

namespace {

constexpr int NumButtons = 3;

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
    cvnPostMotionEvent(dx, dy);
    int last = mouse ? mouse->lastButtons : 0;
    int change = (buttons ^ last) & 0x7;
    CARD32 time = GetTimeInMillis();
    constexpr int bits[] = {0x4, 0x2, 0x1};
    for (int i = 0; i < 3; i++) {
        if (!(change & bits[i])) continue;
        if (!device->button || i + 1 > device->button->numButtons) continue;
        xEvent event{};
        event.u.u.type = (buttons & bits[i]) ? ButtonPress : ButtonRelease;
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
