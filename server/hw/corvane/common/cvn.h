// Entry points of the display-hardware layer called by the OS layer and core.
#pragma once

#include <cstddef>
#include <string>

#include "base/misc.h"

// Hands these entry points (with the OS/2 layer's select) to the core's
// display-layer table and the font libraries' registrars to the core.
// main() calls it before anything else, and so does every harness that
// runs the server's start-up in-process.
void cvnInstall();

// The bits per pixel -bpp asked for, -1 when not given.
extern int cvnbpp;

int ddxProcessArgument(int argc, char* argv[], int i);
void ddxUseMsg();
void OsVendorInit();
void OsVendorFatalError();
void AbortDDX();
void ddxGiveUp();

// Sets the power-saving level (0 on, 1 standby, 2 suspend, 3 off) on every
// screen and records it in DPMSPowerLevel.
void DPMSSet(int level);

struct ScreenInfo;
struct InputDevice;
struct ScreenDriverRec;
struct xEvent;
using KeyCode = CARD8;

// Fills the extensions' hook tables in the layers below; main calls it once,
// before the command line.
void InstallExtensionHooks();
// Start-up of each generation: screens, extensions, core devices.
void InitOutput(ScreenInfo* pScreenInfo, int argc, char* argv[]);
void InitExtensions(int argc, char* argv[]);
void InitInput(int argc, char* argv[]);

// Hands the queued input events to their devices; called whenever the
// input-check words differ.
void ProcessInputEvents();
// Appends one 32-byte event to the input queue.
void cvneqEnqueue(xEvent* event);
// Counts now as the time of the last input event (user activity).
void SetTimeSinceLastInputEvent();
// Appends an extension device's event and its DeviceValuator events, all
// of them or, when the queue has no room, none.
void cvneqEnqueueGroup(xEvent* events, int count);
// Opens the test input channel when the environment asks for it.
void cvnInitTestInput();
// The extension device tests ask for; none in a normal run.
void cvnInitTestDevice();
// Queues an event of the test device from the test input channel: type,
// detail, first axis, number of values, then the 32-bit values.
void cvnTestDeviceEvent(const CARD8* bytes, std::size_t length);
// Points the input extension at this layer's decisions about devices.
void cvnInstallXInputHooks();
// What an extension device's driver can change; a missing operation
// refuses the change.
struct DeviceResolutionControl;
struct CvnDeviceOps {
    int (*SwitchMode)(InputDevice* device, int mode);
    int (*Control)(InputDevice* device, const DeviceResolutionControl* control);
};
void cvnSetDeviceOps(InputDevice* device, const CvnDeviceOps* ops);
// Empties the queue and installs its head and tail as the input check.
void cvneqInit();

struct PointerControl;
// The LEDs from the lock states, to the console.
void cvnKbdLeds();
// One mouse report: buttons 0x4 button 1, 0x2 button 2, 0x1 button 3, and
// relative motion through the pointer layer; once another device is the
// core pointer, as the mouse's own extension events.
void cvnPostMseEvent(InputDevice* device, int buttons, int dx, int dy);
void cvnPostMotionEvent(int dx, int dy);
void cvnMseCtrl(InputDevice* device, PointerControl* ctrl);
// After every wait: the keyboard's and the mouse's readers, a requested
// console switch, then the queue when input is pending.
void cvnWakeup(pointer data, int result, pointer readmask);
// The console switch: away when the server owns the display (every screen
// left first), else back (every screen entered after), unless the current
// screen has direct graphics on.
void cvnVTSwitch();
// Every screen's driver leaves (FALSE) or enters (TRUE) the display.
void cvnEnterLeaveVTAll(Bool enter);
// One screen's driver leaves or enters the display for direct graphics.
void cvnScreenEnterLeaveVT(ScreenDriverRec* driver, Bool enter, int screenIndex);
// The switches cvnEnterLeaveVTAll and cvnScreenEnterLeaveVT made, oldest
// first: "L" a leave, "E" an enter, the last 64.  Any thread may ask.
std::string cvnEnterLeaveCalls();

// Device procedures of the core keyboard and pointer.
int cvnKbdProc(InputDevice* device, int what);
int cvnMseProc(InputDevice* device, int what);

Bool DPMSSupported();
Bool LegalModifier(unsigned key, InputDevice* device);
