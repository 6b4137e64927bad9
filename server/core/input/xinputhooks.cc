// Without the input extension no window holds anything of it and no device
// but the core ones has events.
#include "core/input/xinputhooks.h"

namespace {

void NoDeviceEvents(Window*, Bool) {}
int NoHint(xEvent*, Mask) {
    return 0;
}
void NoGrabOrHint(Window*, int, xEvent*, Grab*, Client*, Mask) {}
void NoFocusEvent(InputDevice*, int, int, int, Window*) {}

} // namespace

XInputHooks xinputHooks = {
    .DeleteWindowFromAnyExtEvents = NoDeviceEvents,
    .MaybeSendDeviceMotionNotifyHint = NoHint,
    .CheckDeviceGrabAndHintWindow = NoGrabOrHint,
    .DeviceFocusEvent = NoFocusEvent,
};
