// The display layer's table and the defaults of its empty entries.
#include "core/dispatch/ddx.h"

#include <cerrno>
#include <time.h>

namespace {

void NoOutput(ScreenInfo*, int, char*[]) {}
void NoArguments(int, char*[]) {}
void Nothing() {}
Bool NoPowerSaving() {
    return FALSE;
}
void NoPowerLevel(int) {}
int NoArgument(int, char*[], int) {
    return 0;
}

Bool AnyKeyModifier(unsigned, InputDevice*) {
    return TRUE;
}

// Nothing is ready: the time-out is waited out; without one the caller is
// sent round its loop at once.
int NothingReady(int, FdMask*, FdMask*, FdMask*, struct timeval* timeout) {
    if (!timeout) {
        errno = EINTR;
        return -1;
    }
    struct timespec ts = {timeout->tv_sec, static_cast<long>(timeout->tv_usec) * 1000};
    nanosleep(&ts, nullptr);
    return 0;
}

constexpr DdxProcs defaults = {
    .InitOutput = NoOutput,
    .InitExtensions = NoArguments,
    .InitInput = NoArguments,
    .ProcessInputEvents = Nothing,
    .DPMSSupported = NoPowerSaving,
    .DPMSSet = NoPowerLevel,
    .OsVendorInit = Nothing,
    .OsVendorFatalError = Nothing,
    .AbortDDX = Nothing,
    .ddxProcessArgument = NoArgument,
    .ddxUseMsg = Nothing,
    .LegalModifier = AnyKeyModifier,
    .os2PseudoSelect = NothingReady,
};

DdxProcs installed = defaults;

template <typename P> void Take(P& slot, P given, P fallback) {
    slot = given ? given : fallback;
}

} // namespace

const DdxProcs& ddxProcs = installed;

void InstallDdxProcs(const DdxProcs& procs) {
    Take(installed.InitOutput, procs.InitOutput, defaults.InitOutput);
    Take(installed.InitExtensions, procs.InitExtensions, defaults.InitExtensions);
    Take(installed.InitInput, procs.InitInput, defaults.InitInput);
    Take(installed.ProcessInputEvents, procs.ProcessInputEvents, defaults.ProcessInputEvents);
    Take(installed.DPMSSupported, procs.DPMSSupported, defaults.DPMSSupported);
    Take(installed.DPMSSet, procs.DPMSSet, defaults.DPMSSet);
    Take(installed.OsVendorInit, procs.OsVendorInit, defaults.OsVendorInit);
    Take(installed.OsVendorFatalError, procs.OsVendorFatalError, defaults.OsVendorFatalError);
    Take(installed.AbortDDX, procs.AbortDDX, defaults.AbortDDX);
    Take(installed.ddxProcessArgument, procs.ddxProcessArgument, defaults.ddxProcessArgument);
    Take(installed.ddxUseMsg, procs.ddxUseMsg, defaults.ddxUseMsg);
    Take(installed.LegalModifier, procs.LegalModifier, defaults.LegalModifier);
    Take(installed.os2PseudoSelect, procs.os2PseudoSelect, defaults.os2PseudoSelect);
}
