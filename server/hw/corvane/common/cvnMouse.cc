// The core pointer's device procedure: three buttons mapped one to one and
// the pointer layer's motion history.
#include "base/protocol.h"
#include "core/input/devices.h"
#include "hw/corvane/common/cvn.h"
#include "render/mipointer.h"

namespace {

constexpr int NumButtons = 3;

// No mouse device is reachable yet to take acceleration settings.
void cvnMseCtrl(InputDevice*, PointerControl*) {}

} // namespace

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
