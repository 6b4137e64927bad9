// What the window code calls in parts of the core still to come: the
// sprite and focus (pointer confinement, cursor changes, focus events).
// None of them holds anything about a window yet, so each does nothing.
#include "core/input/devices.h"
#include "core/window/window.h"

void WindowHasNewCursor(Window*) {}
void CheckCursorConfinement(Window*) {}
