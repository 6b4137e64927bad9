// What the window code asks of the input extension.  The extension fills
// xinputHooks at start-up; until then, and in a server built without it, no
// window carries device grabs, focus or selections.
#pragma once

#include "base/misc.h"

struct Window;

struct XInputHooks {
    // Releases device grabs and focus on a dying window and, when asked,
    // its device event selections.
    void (*DeleteWindowFromAnyExtEvents)(Window* pWin, Bool freeResources);
};

extern XInputHooks xinputHooks;
