// What the window code calls in parts of the core still to come: the
// sprite and focus (pointer confinement, cursor changes, focus events),
// selections, properties, colormap installation and cursor records.  None
// of them holds anything about a window yet, so each does nothing.
#include "core/devices.h"
#include "core/window.h"

void WindowHasNewCursor(Window*) {}
void CheckCursorConfinement(Window*) {}
void WindowsRestructured() {}
void DoFocusEvents(InputDevice*, Window*, Window*, int) {}
void DeleteWindowFromAnySelections(Window*) {}
void DeleteAllWindowProperties(Window*) {}
// No colormap can be installed before colormaps exist.
Bool IsMapInstalled(XID, Window*) {
    return FALSE;
}
// No cursor can be looked up before cursors exist; the reference is taken
// by the cursor code once it does.
void UseCursor(Cursor*) {}
