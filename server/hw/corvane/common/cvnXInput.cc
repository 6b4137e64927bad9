// This layer's say in opening and closing extension devices.
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"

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

} // namespace

void cvnSetDeviceOps(InputDevice* device, const CvnDeviceOps* ops) {
    if (device->id < MAX_DEVICES) deviceOps[device->id] = ops;
}

void cvnInstallXInputHooks() {
    xinputDdx = XInputDdxHooks{
        .AddOtherInputDevices = AddOtherInputDevices,
        .OpenInputDevice = OpenInputDevice,
        .CloseInputDevice = CloseInputDevice,
    };
    xinputControlDdx = XInputControlHooks{
        .SetDeviceMode = SetDeviceMode,
        .SetDeviceValuators = SetDeviceValuators,
        .ChangeDeviceControl = ChangeDeviceControl,
    };
}
