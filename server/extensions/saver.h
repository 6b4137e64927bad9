// MIT-SCREEN-SAVER: idle time and saver state, ScreenSaverNotify, and saver
// windows that a client describes and the server makes when the saver starts.
#pragma once

#include "base/misc.h"

extern CARD8 ScreenSaverReqCode;
extern int ScreenSaverEventBase;

// ScreenSaverNotify selection bits.
constexpr CARD32 ScreenSaverNotifyMask = 0x1;
constexpr CARD32 ScreenSaverCycleMask = 0x2;
// States of ScreenSaverNotify and QueryInfo.
constexpr CARD8 ScreenSaverStateOff = 0;
constexpr CARD8 ScreenSaverStateOn = 1;
constexpr CARD8 ScreenSaverStateCycle = 2;
constexpr CARD8 ScreenSaverStateDisabled = 3;
// Kinds of saver.
constexpr CARD8 ScreenSaverKindBlanked = 0;
constexpr CARD8 ScreenSaverKindInternal = 1;
constexpr CARD8 ScreenSaverKindExternal = 2;
