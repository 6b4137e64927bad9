// Adding a screen to screenInfo, for the display layer's InitOutput.
#pragma once

#include "base/misc.h"

struct Screen;

using ScreenInitProc = Bool (*)(int index, Screen* pScreen, int argc, char** argv);

// The new screen's index, or -1 when the table is full, memory is short or
// screenInit fails (screenInfo is then as it was).
int AddScreen(ScreenInitProc screenInit, int argc, char** argv);
