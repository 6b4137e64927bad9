// A screen in plain memory: the display layer's screen until a driver
// sets up the hardware's.
#pragma once

#include "base/misc.h"

struct Screen;
struct ScreenInfo;

constexpr int cvnMemScreenWidth = 1024;
constexpr int cvnMemScreenHeight = 768;
constexpr int cvnMemScreenDepth = 24;

// Fills the image formats the memory screen uses.
void cvnMemScreenFormats(ScreenInfo* pScreenInfo);
Bool cvnMemScreenInit(int index, Screen* pScreen, int argc, char** argv);
// Fills the screen's window, GC, font, cursor and colormap procedures.
void cvnMemScreenProcs(Screen* pScreen);
