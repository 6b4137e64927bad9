// The core devices of each generation and the extension list.
#include "core/input/devices.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "extensions/appgroup.h"
#include "extensions/dbe/dbe.h"
#include "extensions/exevents.h"
#include "extensions/extinit.h"
#include "extensions/glxvisuals.h"
#include "extensions/lbx/lbxexts.h"
#include "extensions/record/record.h"
#include "extensions/security.h"
#include "extensions/shm.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/os2/os2console.h"
#include "os/opaque.h"
#include "os/os.h"
#include "pex/pex.h"
#include "render/mipointer.h"
#include "xie/xie.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbopts.h"

namespace {

// The server has no GLX: its place in the list registers nothing.
void GlxExtensionInit() {}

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

// Once, before the command line is read: the security and keyboard
// extensions parse options of their own, screen set-up asks for visuals and
// shared-memory operations, and the low-bandwidth list sees every extension
// the first generation registers. The keyboard extension is on unless "-kb"
// turns it off.
void InstallExtensionHooks() {
    noXkbExtension = FALSE;
    LbxInstallHooks();
    SecurityInstallHooks();
    XagInstallHooks();
    XInputInstallHooks();
    cvnInstallXInputHooks();
    XkbInstallHooks();
    ShmInstallHooks();
    GlxInstallHooks();
}

// The order fixes the extensions' opcodes and event and error bases.
void InitExtensions(int, char*[]) {
    ShapeExtensionInit();
    ShmExtensionInit();
    PexExtensionInit();
    XInputExtensionInit();
    if (!noTestExtensions) XTestExtensionInit();
    BigReqExtensionInit();
    MITMiscExtensionInit();
    ScreenSaverExtensionInit();
    XieInit();
    SyncExtensionInit();
    if (!noXkbExtension) XkbExtensionInit();
    XCMiscExtensionInit();
    if (!noTestExtensions) RecordExtensionInit();
    LbxExtensionInit();
    DbeExtensionInit();
    XagExtensionInit();
    SecurityExtensionInit();
    CorvaneVidModeExtensionInit();
    CorvaneMiscExtensionInit();
    CorvaneDGAExtensionInit();
    DPMSExtensionInit();
    GlxExtensionInit();
}
