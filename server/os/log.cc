// Messages and fatal errors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "base/report.h"
#include "core/dispatch/ddx.h"
#include "os/opaque.h"
#include "os/os.h"

const char* programName = "Xcorvane";

namespace {

void FatalMessage(const char* message) {
    FatalError("%s", message);
}

// The allocator and the other base services report through the log from
// the first allocation on.
[[maybe_unused]] const bool baseReportsToLog = (BaseSetReporters(VErrorF, FatalMessage), true);

} // namespace

void VErrorF(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}

void ErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void AuditF(const char* format, ...) {
    if (format[0] != ' ') {
        std::time_t now = std::time(nullptr);
        char stamp[64];
        // ctime's 24-character form without its newline.
        if (!ctime_r(&now, stamp)) stamp[0] = '\0';
        stamp[std::strcspn(stamp, "\n")] = '\0';
        ErrorF("AUDIT: %s: %d %s: ", stamp, static_cast<int>(getpid()), programName);
    }
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void Error(const char* text) {
    std::perror(text);
}

void AbortServer() {
    OsCleanup();
    ddxProcs.AbortDDX();
    std::fflush(stderr);
    if (CoreDump) std::abort();
    std::exit(1);
}

void FatalError(const char* format, ...) {
    // A fatal error raised while giving up must not recurse.
    static bool beenHere = false;
    // In one piece: another thread's log line must not split it.
    flockfile(stderr);
    ErrorF("\nFatal server error:\n");
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
    ErrorF("\n");
    funlockfile(stderr);
    if (beenHere) {
        std::fflush(stderr);
        std::_Exit(1);
    }
    beenHere = true;
    ddxProcs.OsVendorFatalError();
    AbortServer();
}
