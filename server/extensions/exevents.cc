// The core's input-extension hooks, pointed at the extension.
#include "extensions/exevents.h"

#include "core/input/xinputhooks.h"
#include "extensions/xinput/xinput.h"

// Replaces the whole hook table with four functions of the input extension, so the core calls them
// through xinputHooks and needs no direct link.
void XInputInstallHooks() {
    xinputHooks = XInputHooks{
        .DeleteWindowFromAnyExtEvents = DeleteWindowFromAnyExtEvents,
        .MaybeSendDeviceMotionNotifyHint = MaybeSendDeviceMotionNotifyHint,
        .CheckDeviceGrabAndHintWindow = CheckDeviceGrabAndHintWindow,
        .DeviceFocusEvent = DeviceFocusEvent,
    };
}
