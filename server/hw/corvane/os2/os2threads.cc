// The console-switch threads.  Until the console-switch handling is
// there, each waits in its first wait for ever, as it would on a console
// where nothing happens.
#include "hw/corvane/os2/os2console.h"

namespace {

void WaitForever() {
    HEV never = 0;
    if (DosCreateEventSem(nullptr, &never, 0, FALSE) == NO_ERROR)
        for (;;)
            DosWaitEventSem(never, SEM_INDEFINITE_WAIT);
    for (;;)
        DosSleep(SEM_INDEFINITE_WAIT);
}

} // namespace

void os2VideoNotify(void*) {
    WaitForever();
}

void os2HardErrorNotify(void*) {
    WaitForever();
}
