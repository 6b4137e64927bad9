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
// What a screen's saver did (ScreenSaverStuff::blanked).
constexpr CARD8 SCREEN_IS_BLANKED = 0; // by the driver
constexpr CARD8 SCREEN_ISNT_SAVED = 1;
constexpr CARD8 SCREEN_IS_TILED = 2; // a saver window with the root background
constexpr CARD8 SCREEN_IS_BLACK = 3; // a black saver window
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
// What each generation starts DPMSEnabled with; a screen driver may turn
// it on.
extern Bool defaultDPMSEnabled;
extern CARD32 DPMSStandbyTime; // ms; 0 disables the stage
extern CARD32 DPMSSuspendTime;
extern CARD32 DPMSOffTime;
extern CARD16 DPMSPowerLevel; // 0 on, 1 standby, 2 suspend, 3 off

// Starts, cycles or stops the saver on every screen; mode (a
// ForceScreenSaver mode) matters only for ScreenSaverForcer.
void SaveScreens(int on, int mode);

struct Screen;
struct Window;
// Makes and maps the saver window of kind SCREEN_IS_TILED or
// SCREEN_IS_BLACK; FALSE when it cannot.
Bool TileScreenSaver(Screen* pScreen, int kind);
void DrawLogo(Window* pWin);
// The saver's random offsets and logo placement; tests replace it to get
// a fixed pattern.
using SaverRandomProc = unsigned (*)();
SaverRandomProc SetSaverRandom(SaverRandomProc proc);
