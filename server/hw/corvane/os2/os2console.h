// The console: opening and giving it back, the OS/2 threads it starts, and
// the OS/2 command-line option.
#pragma once

#include "base/misc.h"
#include "hw/corvane/records/cvnRecords.h"
#include "platform/os2/os2.h"

struct xEvent;
struct Screen;
struct InputDevice;
struct PointerControl;
struct MouseDeviceRec;

// What the console calls in the display layer above it; that layer hands
// its procedures over (cvnInstall) before the first open.
struct Os2DisplayProcs {
    // Finds and reads the configuration file (called once, last, by the
    // first open).
    void (*cvnConfig)(int flags) = nullptr;
    // The input queue, mode zoom, the LEDs from the lock states, and the
    // mouse's reports and pointer control.
    void (*cvneqEnqueue)(xEvent* event) = nullptr;
    void (*cvnZoomViewport)(Screen* pScreen, int zoom) = nullptr;
    void (*cvnKbdLeds)() = nullptr;
    void (*cvnPostMseEvent)(InputDevice* device, int buttons, int dx, int dy) = nullptr;
    void (*cvnMseCtrl)(InputDevice* device, PointerControl* ctrl) = nullptr;
    // Every screen's driver leaves (FALSE) or enters (TRUE) the display.
    void (*cvnEnterLeaveVTAll)(Bool enter) = nullptr;
};
void os2InstallDisplayProcs(const Os2DisplayProcs& procs);

// Every generation: only the first opens anything (a missing X11ROOT ends
// the process with status 1); failures to take or set up the keyboard are
// fatal.
void cvnOpenConsole();
// At termination: the keyboard closed, the text mode back, popups allowed
// again.  A second call gives nothing more back (the handle stays set, and
// closing it again fails harmlessly).
void cvnCloseConsole();
// 1 when argv[i] is "-os2HRTimer" (exactly), else 0.
int cvnProcessArgument(int argc, char* argv[], int i);
void cvnUseMsg();
// The boot drive's lower-case letter (0x60 + its number) that popups are
// suppressed and allowed for; 0 when it cannot be asked.
ULONG os2BootDriveLetter();

// Console switches and popups.  The first generation's start waits until
// the server's session is in front; a later one until the user has come
// back to it.
void os2ServerVideoAccess();
// 1 while a switch in either direction is requested.
int cvnVTSwitchPending();
// The display layer's acknowledgements, after it has left its screens and
// before it re-enters them; both return 1.
int cvnVTSwitchAway();
int cvnVTSwitchTo();
// From the select: after a popup, every screen left and entered again
// (only while the server owns the display) and the screen saver off.
void os2RecoverFromPopup();
void os2CheckPopupPending();
// A popup has gone and the screens are to be restored (set by the
// hard-error thread, cleared by the recovery).
extern SharedFlag os2PopupErrorPending;
// What tests see of the switching: requests raised and answered, popups
// recovered, and the two state flags.  Any thread may ask.
struct Os2SwitchCounts {
    int requests;
    int answered;
    int recoveries;
    Bool waitingForAccess;
    Bool switchedAway;
};
Os2SwitchCounts os2SwitchCounts();

// Set by "-os2HRTimer": the select uses the high-resolution timer.
extern Bool os2HRTimerFlag;
// The keyboard queue's semaphore (posted when keys arrive) and the popup
// semaphore, 0 until made.
extern HEV hKbdSem;
extern HEV hevPopupPending;
// The mouse queue's semaphore (0 until the mouse is set up) and the one
// posted while the server's screen is in front.
extern HEV hMouseSem;
extern HEV hevServerHasFocus;

// The thread bodies started by the first open.
void os2VideoNotify(void*);
void os2HardErrorNotify(void*);

// The keyboard (monitor, queue, key events, console services).
void os2KbdMonitorThread(void*);
void os2KbdBitBucketThread(void*);
void cvnKbdEvents();
void os2PostKbdEvent(unsigned scan, Bool down);
int os2KbdQueueQuery();
void cvnSoundKbdBell(int loudness, int pitch, int duration);
void cvnSetKbdLeds(int leds);
int cvnGetKbdLeds();
int cvnKbdOn();
int cvnKbdOff();
void cvnKbdInit();
void cvnSetKbdRepeat(char rate);
// The last byte given to cvnSetKbdRepeat, -1 before any; any thread may ask.
int os2KbdRepeatByte();

// The mouse: the core pointer's procedure for "OsMouse", its reader and
// thread, and the serial-mouse hooks.
int cvnOsMouseProc(InputDevice* device, int what);
void cvnOsMouseEvents(MouseDeviceRec* mouse);
int os2MouseQueueQuery();
void os2MouseEventThread(void*);
void cvnMouseInit();
int cvnMouseOn(MouseDeviceRec* mouse);
int cvnMouseOff(MouseDeviceRec* mouse, Bool doClose);
void cvnSetMouseSpeed();
void cvnOsMouseOption();
// Ends the select's present wait: for a queue element, a switch request or
// a popup.
void os2InputArrived();
// The procedures the display layer handed over.
const Os2DisplayProcs& os2DisplayProcs();

// The OS/2 layer's progress and warning messages: through ErrorF unless
// -quiet was given.
void os2Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
