// The console: opening and giving it back, the OS/2 threads it starts, and
// the OS/2 command-line option.
#pragma once

#include "base/misc.h"
#include "platform/os2/os2.h"

// What the console calls in the display layer above it; that layer hands
// its procedures over (cvnInstall) before the first open.
struct Os2DisplayProcs {
    // Finds and reads the configuration file (called once, last, by the
    // first open).
    void (*cvnConfig)(int flags);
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
// Video access for the server's session; nothing to do before the chip
// layer is there.
void os2ServerVideoAccess();

// Set by "-os2HRTimer": the select uses the high-resolution timer.
extern Bool os2HRTimerFlag;
// The keyboard queue's semaphore (posted when keys arrive) and the popup
// semaphore, 0 until made.
extern HEV hKbdSem;
extern HEV hevPopupPending;

// The thread bodies started by the first open.
void os2VideoNotify(void*);
void os2HardErrorNotify(void*);
void os2KbdMonitorThread(void*);
void os2KbdBitBucketThread(void*);

// The OS/2 layer's progress and warning messages: through ErrorF unless
// -quiet was given.
void os2Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
