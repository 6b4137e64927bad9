// This layer's say in opening and closing extension devices and in
// replacing the core devices.
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"
#include "render/mipointer.h"

namespace {

// The devices are all made at start-up.
void AddOtherInputDevices() {}

void OpenInputDevice(InputDevice* dev, Client*, int* status) {
    *status = Success;
    if (!dev->inited) {
        *status = BadDevice;
        return;
    }
    for (InputDevice* on = inputInfo.devices; on; on = on->next)
        if (on == dev) return;
    if (!EnableDevice(dev)) {
        *status = BadDevice;
        return;
    }
    dev->startup = FALSE;
}

void CloseInputDevice(InputDevice*, Client*) {
    ErrorF("ProcXCloseDevice to close or not ?\n");
}

// The layer's keyboard reader serves one keyboard only.
int ChangeKeyboardDevice(InputDevice*, InputDevice*) {
    return BadDevice;
}

// A device's own motion history while the pointer layer's stands in for it.
struct SavedMotion {
    bool saved;
    GetMotionProcPtr proc;
    int size;
};
SavedMotion savedMotion[MAX_DEVICES];

// The layer has no device that switches others, so only the axes decide.
int ChangePointerDevice(InputDevice* old, InputDevice* dev, CARD8 x, CARD8 y) {
    if (x != 0 || y != 1 || !dev->valuator || dev->id >= MAX_DEVICES || old->id >= MAX_DEVICES)
        return BadDevice;
    if (!old->focus && !InitFocusClassDeviceStruct(old)) return BadAlloc;
    if (SavedMotion& back = savedMotion[old->id]; back.saved && old->valuator) {
        old->valuator->GetMotionProc = back.proc;
        old->valuator->numMotionEvents = back.size;
        back = {};
    }
    savedMotion[dev->id] = {true, dev->valuator->GetMotionProc, dev->valuator->numMotionEvents};
    dev->valuator->GetMotionProc = miPointerGetMotionEvents;
    dev->valuator->numMotionEvents = miPointerGetMotionBufferSize();
    return Success;
}

} // namespace

void cvnInstallXInputHooks() {
    xinputDdx = XInputDdxHooks{
        .AddOtherInputDevices = AddOtherInputDevices,
        .OpenInputDevice = OpenInputDevice,
        .CloseInputDevice = CloseInputDevice,
        .ChangeKeyboardDevice = ChangeKeyboardDevice,
        .ChangePointerDevice = ChangePointerDevice,
    };
}
