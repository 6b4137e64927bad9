// Live screen-saver and power-saving settings, read and written by the wait
// loop, and the saver's single entry point.
#pragma once

#include "base/misc.h"
#include "core/resource/timestamp.h"

// SaveScreens requests.
constexpr int ScreenSaverOn = 0;
constexpr int ScreenSaverOff = 1;
constexpr int ScreenSaverForcer = 2;
constexpr int ScreenSaverCycle = 3;
// ForceScreenSaver modes.
constexpr int ScreenSaverReset = 0;
constexpr int ScreenSaverActive = 1;

extern CARD32 ScreenSaverTime;     // idle ms before the saver starts; 0 off
extern CARD32 ScreenSaverInterval; // ms between pattern changes; 0 none
extern Bool ScreenSaverBlanking;   // prefer blanking
extern Bool ScreenSaverAllowExposures;
// When, counted from the saver's start, the pattern next changes: -1 never,
// 0 while the saver is not running.
extern INT32 timeTilFrob;
extern TimeStamp lastDeviceEventTime; // time of the last input event

extern Bool DPMSEnabled;
extern CARD32 DPMSStandbyTime; // ms; 0 disables the stage
extern CARD32 DPMSSuspendTime;
extern CARD32 DPMSOffTime;
extern CARD16 DPMSPowerLevel; // 0 on, 1 standby, 2 suspend, 3 off

void SaveScreens(int on, int mode);
