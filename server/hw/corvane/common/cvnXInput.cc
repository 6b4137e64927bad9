// This layer's say in opening and closing extension devices.
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"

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

} // namespace

void cvnInstallXInputHooks() {
    xinputDdx = XInputDdxHooks{
        .AddOtherInputDevices = AddOtherInputDevices,
        .OpenInputDevice = OpenInputDevice,
        .CloseInputDevice = CloseInputDevice,
    };
}
