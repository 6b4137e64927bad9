// The screen record and the table of screens.
//
// Only the fields the core's registries and the wait-loop hooks use so far;
// geometry, visuals and the procedure slots arrive with the screen set-up.
#pragma once

#include <sys/time.h>

#include "core/client.h"
#include "core/privates.h"

struct Window;

using ScreenBlockHandlerProc = void (*)(int screenIndex, pointer blockData, struct timeval** pTimeout,
                                        pointer pReadmask);
using ScreenWakeupHandlerProc = void (*)(int screenIndex, pointer wakeupData, int result,
                                         pointer pReadmask);

struct Screen {
    int myNum;
    XID defColormap;
    PrivateSizes windowPrivates;  // totalSize starts at the Window record's size
    PrivateSizes gcPrivates;      // ... the GC record's
    ScreenBlockHandlerProc BlockHandler;
    ScreenWakeupHandlerProc WakeupHandler;
    pointer blockData;
    pointer wakeupData;
    DevUnion* devPrivates;
    PrivateSizes pixmapPrivates;  // ... the Pixmap record's, kept a multiple of 4
};

struct ScreenInfo {
    int numScreens;
    Screen* screens[MAXSCREENS];
};

extern ScreenInfo screenInfo;
extern Window* WindowTable[MAXSCREENS];  // the root window of each screen
