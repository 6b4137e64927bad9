// This layer's say in opening and closing extension devices and in
// replacing the core devices.
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"
#include "render/mipointer.h"

namespace {

// By device id: the drivers' operations.
const CvnDeviceOps* deviceOps[MAX_DEVICES];

const CvnDeviceOps* OpsOf(const InputDevice* dev) {
    return dev->id < MAX_DEVICES ? deviceOps[dev->id] : nullptr;
}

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

int SetDeviceMode(Client*, InputDevice* dev, int mode) {
    const CvnDeviceOps* ops = OpsOf(dev);
    return ops && ops->SwitchMode ? ops->SwitchMode(dev, mode) : BadMatch;
}

int SetDeviceValuators(Client*, InputDevice*, const int*, int, int) {
    return BadMatch;
}

int ChangeDeviceControl(Client*, InputDevice* dev, const DeviceResolutionControl* control) {
    const CvnDeviceOps* ops = OpsOf(dev);
    return ops && ops->Control ? ops->Control(dev, control) : BadMatch;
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

void cvnSetDeviceOps(InputDevice* device, const CvnDeviceOps* ops) {
    if (device->id < MAX_DEVICES) deviceOps[device->id] = ops;
}

void cvnInstallXInputHooks() {
    xinputDdx = XInputDdxHooks{
        .AddOtherInputDevices = AddOtherInputDevices,
        .OpenInputDevice = OpenInputDevice,
        .CloseInputDevice = CloseInputDevice,
        .ChangeKeyboardDevice = ChangeKeyboardDevice,
        .ChangePointerDevice = ChangePointerDevice,
    };
    xinputControlDdx = XInputControlHooks{
        .SetDeviceMode = SetDeviceMode,
        .SetDeviceValuators = SetDeviceValuators,
        .ChangeDeviceControl = ChangeDeviceControl,
    };
}
