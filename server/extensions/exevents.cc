// The input extension is not built yet: no window carries device grabs,
// focus or selections, so there is nothing to release.
#include "extensions/exevents.h"

#include "core/input/xinputhooks.h"

void DeleteWindowFromAnyExtEvents(Window*, Bool) {}

void XInputInstallHooks() {
    xinputHooks = XInputHooks{
        .DeleteWindowFromAnyExtEvents = DeleteWindowFromAnyExtEvents,
    };
}
