// What the window code and event delivery ask of the input extension.  The
// extension fills xinputHooks at start-up; until then, and in a server built
// without it, no window carries device grabs, focus, hints or selections.
#pragma once

#include "base/misc.h"

struct Client;
struct Grab;
struct InputDevice;
struct Window;
struct xEvent;

struct XInputHooks {
    // Releases device grabs and focus on a dying window and, when asked,
    // its device event selections.
    void (*DeleteWindowFromAnyExtEvents)(Window* pWin, Bool freeResources);
    // Non-zero when this client, by its mask, must not get the device
    // motion event (a hint already sent); it then counts as delivered.
    int (*MaybeSendDeviceMotionNotifyHint)(xEvent* event, Mask mask);
    // After a device event reached a client on the window: hint windows
    // and implicit grabs of extension devices.
    void (*CheckDeviceGrabAndHintWindow)(Window* pWin, int type, xEvent* event, Grab* grab,
                                         Client* client, Mask deliveryMask);
    // Focus events of a device other than the core keyboard.
    void (*DeviceFocusEvent)(InputDevice* device, int type, int mode, int detail, Window* pWin);
};

extern XInputHooks xinputHooks;
