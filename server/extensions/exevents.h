// What the window code asks of the input extension.
#pragma once

#include "base/misc.h"

struct Window;

// Releases device grabs and focus on a dying window and, when asked, its
// device event selections.
void DeleteWindowFromAnyExtEvents(Window* pWin, Bool freeResources);

// Points the window code's input-extension hooks at this extension.
void XInputInstallHooks();
