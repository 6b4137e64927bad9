// Input procedures and grab activation of the core devices.  Until windows,
// event delivery and grabs exist there is nobody an event could reach and
// nothing a client could grab, so events are dropped and grabs never start.
#include "core/input/devices.h"

void CoreProcessKeyboardEvent(xEvent*, InputDevice*, int) {}
void CoreProcessPointerEvent(xEvent*, InputDevice*, int) {}
void EnqueueEvent(xEvent*, InputDevice*, int) {}
void ActivatePointerGrab(InputDevice*, Grab*, TimeStamp, Bool) {}
void DeactivatePointerGrab(InputDevice*) {}
void ActivateKeyboardGrab(InputDevice*, Grab*, TimeStamp, Bool) {}
void DeactivateKeyboardGrab(InputDevice*) {}
