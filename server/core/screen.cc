#include "core/screen.h"

ScreenInfo screenInfo;
Window* WindowTable[MAXSCREENS];
