// The window procedures of a one-bit screen: window privates, prepared
// background and border patterns, copies after moves, painting.
#pragma once

#include "base/misc.h"

struct Region;
struct Window;

Bool mfbCreateWindow(Window* pWin);
Bool mfbDestroyWindow(Window* pWin);
Bool mfbMapWindow(Window* pWin);
Bool mfbUnmapWindow(Window* pWin);
Bool mfbPositionWindow(Window* pWin, int x, int y);
Bool mfbChangeWindowAttributes(Window* pWin, Mask mask);
void mfbCopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc);
void mfbPaintWindow(Window* pWin, Region* pRegion, int what);
