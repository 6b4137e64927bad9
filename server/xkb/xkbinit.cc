// Registers nothing until the keyboard extension lands; its hooks go into
// the core's table all the same.
#include "xkb/xkbdevice.h"
#include "xkb/xkbopts.h"

void XkbExtensionInit() {}

void XkbInstallHooks() {
    xkbHooks = XkbHooks{
        .XkbInitDevice = XkbInitDevice,
        .XkbFinishDeviceInit = XkbFinishDeviceInit,
        .XkbFreeInfo = XkbFreeInfo,
        .XkbFreeSrvLedInfo = XkbFreeSrvLedInfo,
        .XkbRemoveResourceClient = XkbRemoveResourceClient,
        .ProcessKeyboardEvent = ProcessKeyboardEvent,
        .ProcessPointerEvent = ProcessPointerEvent,
        .XkbProcessArguments = XkbProcessArguments,
        .XkbUseMsg = XkbUseMsg,
    };
}
