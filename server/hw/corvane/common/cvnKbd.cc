// The core keyboard's device procedure.  The console's keyboard is not
// reachable yet, so bell and controls have no hardware to act on.
#include "base/protocol.h"
#include "core/input/devices.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnKeymap.h"

namespace {

void cvnBell(int, InputDevice*, pointer, int) {}

void cvnKbdCtrl(InputDevice*, KeyboardControl*) {}

} // namespace

int cvnKbdProc(InputDevice* device, int what) {
    switch (what) {
    case DeviceInit: {
        KeySyms keySyms = cvnDefaultKeySyms();
        CARD8 modMap[256];
        cvnDefaultModifierMap(modMap);
        // Nothing to answer on failure: the core finds the classes missing.
        InitKeyboardDeviceStruct(device, &keySyms, modMap, cvnBell, cvnKbdCtrl);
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

Bool LegalModifier(unsigned, InputDevice*) {
    return TRUE;
}
