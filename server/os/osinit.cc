// Per-generation start-up of the OS layer and the termination signals.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "os/colors.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/waitfor.h"

// Prepares the process for serving: the first OsInit call settles descriptors 0 to 2, the process
// group, the server lock and the wake-up, and later calls repeat only the timer, vendor, allocator
// and colour steps. The signal handlers do no real work themselves. They leave a bit in
// dispatchException and wake the server, which acts on it outside the handler.
Bool OsDelayInitColors = FALSE;

void GiveUp(int) {
    // The flags are set before the wake-up, so that whoever wakes finds the reason already there;
    // fetch_or keeps any other bit that is pending.
    dispatchException.fetch_or(DispatchTerminate);
    isItTimeToYield = true;
    OsWakeUp();
}

void AutoResetServer(int) {
    dispatchException.fetch_or(DispatchReset);
    isItTimeToYield = true;
    OsWakeUp();
}

OsSigHandlerPtr OsSignal(int sig, OsSigHandlerPtr handler) {
    struct sigaction act {
    }, oact{};
    sigemptyset(&act.sa_mask);
    if (handler != SIG_IGN) sigaddset(&act.sa_mask, sig);
    // Without SA_RESTART, a blocking call that the signal interrupts can fail with EINTR instead
    // of resuming.
    act.sa_flags = 0;
    act.sa_handler = handler;
    sigaction(sig, &act, &oact);
    return oact.sa_handler;
}

namespace {

// Keeps descriptors 0 and 1 taken so that no socket lands on them.
void ReopenOnDevNull(int fd, int flags) {
    int null = open("/dev/null", flags);
    if (null < 0) return;
    if (null != fd) {
        dup2(null, fd);
        close(null);
    }
}

void RedirectStandardError() {
    if (write(2, "", 0) >= 0) return;
    char logName[128];
    std::snprintf(logName, sizeof logName, "/Corvane/lib/X11/adm/X%smsgs", display);
    FILE* log = std::fopen(logName, "a+");
    if (!log) log = std::fopen("/dev/null", "w");
    if (log) {
        int fd = fileno(log);
        // With descriptor 2 free, fopen may have landed on it; closing the log would then close
        // stderr again.
        if (fd != 2) {
            dup2(fd, 2);
            std::fclose(log);
        }
    }
    static char buffer[5120];
    std::setvbuf(stderr, buffer, _IOLBF, sizeof buffer);
}

} // namespace

void OsInit() {
    static bool been_here = false;
    if (!been_here) {
        std::fclose(stdin);
        std::fclose(stdout);
        ReopenOnDevNull(0, O_RDONLY);
        ReopenOnDevNull(1, O_WRONLY);
        RedirectStandardError();
        if (getpgrp() == 0) setpgid(0, 0);
        LockServer();
        OsInitWakeUp();
        been_here = true;
    }
    TimerInit();
    ddxProcs.OsVendorInit();
    OsInitAllocator();
    if (!OsDelayInitColors) OsInitColors();
}

void OsCleanup() {
    UnlockServer();
}
