// The core devices of each generation.
#include "core/input/devices.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/os2/os2console.h"
#include "os/os.h"
#include "render/mipointer.h"

namespace {

void NoBlock(pointer, struct timeval**, pointer) {}

} // namespace

void InitInput(int, char*[]) {
    // The pointer's procedure follows the configured protocol.
    mouse_dev.mseProc = mouse_dev.mseType == P_OSMOUSE ? cvnOsMouseProc : cvnMseProc;
    mouse_dev.mseEvents = mouse_dev.mseType == P_OSMOUSE ? cvnOsMouseEvents : nullptr;
    cvnInfo.mouseDev = &mouse_dev;
    cvnInfo.kbdEvents = cvnKbdEvents;
    InputDevice* keyboard = _AddInputDevice(cvnKbdProc, TRUE);
    InputDevice* pointer = _AddInputDevice(mouse_dev.mseProc, TRUE);
    if (!keyboard || !pointer) FatalError("failed to add the core input devices\n");
    cvnInfo.kbdDevice = keyboard;
    cvnInfo.pointerDevice = pointer;
    _RegisterKeyboardDevice(keyboard);
    _RegisterPointerDevice(pointer);
    _miRegisterPointerDevice(screenInfo.screens[0], pointer);
    cvneqInit();
    RegisterBlockAndWakeupHandlers(NoBlock, cvnWakeup, nullptr);
    cvnInitTestInput();
    cvnInitTestDevice();
}
