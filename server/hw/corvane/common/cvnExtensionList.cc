// The extension list: the hooks each extension installs in the layers below
// before the command line is read, and the order of their start-up in each
// generation.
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
#include "os/opaque.h"
#include "pex/pex.h"
#include "xie/xie.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbopts.h"

namespace {

// The server has no GLX: its place in the list registers nothing.
void GlxExtensionInit() {}

} // namespace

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
