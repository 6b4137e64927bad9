// An extension input device for tests: keys 8 to 255, five buttons and a
// focus, added only when the environment variable XCORVANE_TEST_DEVICE is
// set, so a normal run has no extension device. Nothing drives it; tests
// reach it through the input extension's requests.
#include <cstdlib>

#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"

namespace {

constexpr KeyCode FirstKey = 8;
constexpr KeyCode LastKey = 255;
constexpr int Buttons = 5;

int TestDeviceProc(InputDevice* device, int what) {
    switch (what) {
    case DeviceInit: {
        KeySym map[LastKey - FirstKey + 1] = {};
        KeySyms keySyms{map, FirstKey, LastKey, 1};
        CARD8 modifiers[256] = {};
        CARD8 buttonMap[Buttons + 1];
        for (int i = 0; i <= Buttons; i++)
            buttonMap[i] = static_cast<CARD8>(i);
        if (!InitKeyClassDeviceStruct(device, &keySyms, modifiers) ||
            !InitButtonClassDeviceStruct(device, Buttons, buttonMap) ||
            !InitFocusClassDeviceStruct(device))
            return BadAlloc;
        AssignTypeAndName(device, dev_type[0].type, "test device");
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

} // namespace

void cvnInitTestDevice() {
    const char* wanted = std::getenv("XCORVANE_TEST_DEVICE");
    if (!wanted || !*wanted) return;
    if (!AddInputDevice(TestDeviceProc, TRUE)) ErrorF("cannot add the test device\n");
}
