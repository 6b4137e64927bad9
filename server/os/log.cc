// Messages and fatal errors.
#include <algorithm>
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

int terminalFd = -1;

void WriteAll(int fd, const char* text, std::size_t length) {
    while (length) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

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

void OsKeepTerminal(int fd) {
    if (terminalFd >= 0 && terminalFd != fd) close(terminalFd);
    terminalFd = fd;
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
    if (terminalFd >= 0) {
        // The log keeps the whole text; the terminal gets what fits here.
        char text[2048];
        va_start(args, format);
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        const std::size_t length =
            n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof text - 1);
        std::fflush(stderr);
        WriteAll(terminalFd, "\nFatal server error:\n", 21);
        WriteAll(terminalFd, text, length);
        WriteAll(terminalFd, "\n", 1);
    }
    if (beenHere) {
        std::fflush(stderr);
        std::_Exit(1);
    }
    beenHere = true;
    ddxProcs.OsVendorFatalError();
    AbortServer();
}
