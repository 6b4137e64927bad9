// The display layer's entry points as the core and the OS layer call them.
// The display layer implements them under these names and hands them over
// with InstallDdxProcs before anything else runs, so that neither layer
// below links it; an entry it leaves null keeps its neutral default.
#pragma once

#include <sys/time.h>

#include "base/fdmask.h"
#include "base/misc.h"

struct ScreenInfo;
struct InputDevice;

struct DdxProcs {
    // Start-up of each generation: screens, extensions, core devices.
    void (*InitOutput)(ScreenInfo* pScreenInfo, int argc, char* argv[]);
    void (*InitExtensions)(int argc, char* argv[]);
    void (*InitInput)(int argc, char* argv[]);
    // Hands the queued input events to their devices.
    void (*ProcessInputEvents)();
    Bool (*DPMSSupported)();
    // Sets the power-saving level (0 on, 1 standby, 2 suspend, 3 off).
    void (*DPMSSet)(int level);
    // Process hooks of the OS layer: start-up, fatal errors, the command line.
    void (*OsVendorInit)();
    void (*OsVendorFatalError)();
    void (*AbortDDX)();
    int (*ddxProcessArgument)(int argc, char* argv[], int i);
    void (*ddxUseMsg)();
    // Whether the key may be a modifier (SetModifierMapping).
    Bool (*LegalModifier)(unsigned key, InputDevice* device);
    // The wait loop's select (see hw/corvane/os2/os2.h for its contract).
    int (*os2PseudoSelect)(int nfds, FdMask* readMask, FdMask* writeMask, FdMask* exceptMask,
                           struct timeval* timeout);
};

// Replaces the installed procedures; null entries get the defaults: no
// screens, devices or extensions, no input, no power saving, no arguments
// of its own, every key a legal modifier, and a select that finds nothing ready (EINTR).
void InstallDdxProcs(const DdxProcs& procs);
// The installed procedures, never null.
extern const DdxProcs& ddxProcs;
