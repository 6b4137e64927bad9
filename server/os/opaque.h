// Settings written by the command line; each has a compiled-in default.
#pragma once

#include "base/misc.h"

// As in the X protocol, bell and click are volumes in percent, pitch is in hertz and duration in
// milliseconds.
struct KeybdCtrlDefaults {
    int click;
    int bell;
    int bell_pitch;
    int bell_duration;
    Bool autoRepeat;
};
// Pointer motion beyond threshold is scaled by num/den, so 2 and 1 double it.
struct PtrCtrlDefaults {
    int num;
    int den;
    int threshold;
};

// Becomes part of the lock file's name, so LockServer ends the server when it and the TMP path are
// too long together.
extern const char* display;
extern KeybdCtrlDefaults defaultKeyboardControl;
extern PtrCtrlDefaults defaultPointerControl;
extern Bool defeatAccessControl;
extern int auditTrailLevel;
extern Bool permitOldBugs;
extern Bool disableBackingStore;
extern int defaultColorVisualClass;
extern const char* rgbPath;
// Makes AbortServer end in abort() instead of exit(1).
extern Bool CoreDump;
extern int monitorResolution;
extern Bool DPMSEnabledSwitch;
extern Bool DPMSDisabledSwitch;
extern const char* defaultCursorFont;
extern const char* defaultTextFont;
extern const char* defaultFontPath;
// Set when the command line names them; a configuration file then leaves them.
extern Bool fontPathFromCommandLine;
extern Bool rgbPathFromCommandLine;
// LockServer and UnlockServer both return at once when this is set.
extern Bool nolock;
extern Bool logoScreenSaver;
extern const char* protNoListen;
extern CARD32 defaultScreenSaverInterval;
extern CARD32 defaultScreenSaverTime;
extern Bool PartialNetwork;
extern Bool disableSaveUnders;
extern Bool terminateAtReset;
extern CARD32 TimeOutValue;
extern Bool noTestExtensions;
extern Bool defaultScreenSaverBlanking;
extern Bool defaultScreenSaverAllowExposures;
extern int defaultBackingStore;
