// The console stand-in's side doors: the profile a session starts with,
// failure injection, what tests and the control socket observe, and the
// control socket itself.
#pragma once

#include <string>

#include "platform/console/console.h"

// ---- Profile ---------------------------------------------------------------
// What the simulated machine's console is like.  Read once from the
// environment variable XCORVANE_CONSOLE before the first console call:
// comma-separated items
//   keyboard=ID        the hardware id KbdGetHWID answers (hex or decimal)
//   keyboard=fail:RC   KbdGetHWID fails with RC
//   handles=N          the process's file-handle limit (DosSetRelMaxFH)
//   fail=CALL:RC[:N]   every call of CALL after the first N (0) fails with RC
//   taken=NAME         another session holds the named event semaphore
//   buttons=N          the mouse's buttons (2 or 3; fail:RC: the question fails)
//   clock=virtual      the stand-in clock is virtual from 0 and moves only by
//                      the control socket's "advance"
//   timer=absent       no high-resolution timer driver ("TIMER0$") installed
// Unknown or malformed items are reported on standard error and skipped.
// The default: an enhanced keyboard (0xAB41), the real handle limit.
constexpr USHORT consoleDefaultKeyboard = 0xAB41;

enum class ConsoleCall {
    KbdGetFocus,
    KbdFreeFocus,
    KbdOpen,
    KbdClose,
    KbdSetCp,
    KbdGetHWID,
    VioGetMode,
    VioSetMode,
    VioDeRegister,
    KbdCharIn,
    KbdGetStatus,
    KbdSetStatus,
    DosMonOpen,
    DosMonReg,
    DosMonRead,
    DosMonWrite,
    DosMonClose,
    MouOpen,
    MouFlushQue,
    MouGetNumButtons,
    MouSetDevStatus,
    MouSetEventMask,
    MouReadEventQue,
    VioSavRedrawWait,
    VioModeWait,
    VioScrLock,
    VioScrUnLock,
    TimerIOCtl,
    Count
};
// The call's name as the profile and the records spell it.
const char* consoleCallName(ConsoleCall call);

// Applies profile items as the environment would (tests); false when an
// item was refused.  consoleReset comes first for a clean console.
bool consoleApplyProfile(const char* items);
// A fresh console: the text mode, no handles, no focus taken, no faults,
// counters cleared, the default keyboard id.  Only while nothing waits for
// the focus.
void consoleReset();

// The machine's other installed services: the TCP/IP library "SO32DLL" and
// the timer driver "TIMER0$" (present again after consoleReset).  Done
// before the first console call and by consoleReset.
void consoleInstallServices();
// Installs or removes the timer driver; false while it is open.
bool consoleSetTimerPresent(bool present);

// ---- Failure injection --------------------------------------------------------
// Every later call of that service but the first `after` fails with rc,
// until it is set back to 0.
void consoleInjectFault(ConsoleCall call, APIRET rc, int after = 0);
// KbdGetHWID answers id (rc 0) or fails with rc.
void consoleSetKeyboard(USHORT id, APIRET rc = NO_ERROR);

// The console's side of its input: what the user at it does.  A key is
// its scan code, pressed or released, with the E0 prefix or not; type is
// the key type of the device-driver flag word.  The monitor registered
// gets the packets (an E0 key first a type-2 prefix packet); none
// registered, the keys pass straight down.
void consoleKey(int scan, bool down, bool e0, int type = 0);
// Relative motion and OS/2 button state bits; dropped while the event
// mask is 0.
void consoleMouse(int dx, int dy, int state);
// Ends every waiting monitor or mouse read (tests: so their threads can go).
void consoleWakeReaders();

// The user switching: away to another session (the server's session gets a
// save notification) and back (a redraw); false when the server's session
// is already away, or already in front.  While it is away its keyboard
// monitor and mouse hear nothing.  Once its switch thread waits again
// after taking the save, the machine's hardware is the other session's
// (machineSetSessionAway) until that thread takes the redraw.
bool consoleSwitchAway();
bool consoleSwitchBack();
// A hard-error popup has covered the screen and gone.
void consolePopup();
// Moves the stand-in's virtual clock on by ms, then waits (a few seconds at
// most) until every wait that ran out has been answered and as many
// threads wait again as before.  False on the real clock.
bool consoleAdvanceClock(unsigned long ms);

// Internal: the injected fault of the call (counted when none), for the
// console's input side.
APIRET consoleCallFault(ConsoleCall call);
void consoleCallDone(ConsoleCall call);
void consoleResetInput();
void consoleResetSession();
bool consoleServerInFront();
void consoleSetButtons(int buttons);
struct ConsoleState;
void consoleInputState(ConsoleState& state);
void consoleSessionState(ConsoleState& state);

// ---- Observation ---------------------------------------------------------------
struct ConsoleState {
    int focus = -1;     // the handle holding the focus, -1 none
    int handles = 0;    // logical keyboards open
    int keyboard = -1;  // the last one opened and still open, -1 none
    int codePage = -1;  // the keyboard's code page as last set, -1 never
    VIOMODEINFO mode{}; // the mode the screen shows
    bool textMode = true;
    int calls[static_cast<int>(ConsoleCall::Count)] = {}; // successful calls
    bool popupsSuppressed = false;
    int threads = 0;      // threads the process has started
    bool monitor = false; // a monitor is registered
    int passed = 0;       // packets passed down the chain
    int leds = 0;         // the keyboard's shift state & 0x70
    int eventMask = 0;    // the mouse's event mask
    int mouseStatus = 0;  // the mouse's device status
    bool inFront = true;  // the server's session owns the screen
    bool screenLocked = false;
    bool handedOver = false; // the hardware is the other session's
    int switches = 0;        // save and redraw notifications not yet taken
    int popups = 0;          // popup notifications not yet taken
};
ConsoleState consoleQueryState();
// The state as the control socket's "state" answers it: one line of
// name=value items, ending in a newline.
std::string consoleStateLine();
// The text mode the console starts in (80x25, 16 colours).
VIOMODEINFO consoleTextMode();

// ---- Control socket ---------------------------------------------------------------
// One Unix-domain stream socket per display, "console.<display>" in the
// stand-ins' private directory; only this user may connect (the peer is
// checked as well).  Commands are lines of text, each answered by one line:
// "ok ..." or "error <reason>".  Started once; later calls do nothing; the
// socket goes when the process exits through exit().  False
// when the socket cannot be made (the console then works without it).
bool consoleStartControl(const char* display);
// The socket's path for the display, in size bytes; false when it does not fit
// or there is no private directory.
bool consoleControlPath(const char* display, char* path, std::size_t size);
// Answers one command line (without its newline) as the socket does.
std::string consoleCommand(const std::string& line);

// Items the process adds to the state line (" name=value" each), for what
// only it knows; run on the control socket's threads, so it reads only
// what is safe to read there.  Null adds none.
extern void (*consoleProcessState)(std::string& line);

// Tests: the user id a peer is taken to have (the seam for a peer of another
// user); null goes back to asking the socket.
extern bool (*consolePeerUid)(int fd, unsigned* uid);
