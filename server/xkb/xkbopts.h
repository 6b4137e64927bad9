// The keyboard extension's settings, most of them set from the command
// line, and its command-line hooks.
#pragma once

#include "base/misc.h"
#include "core/input/xkbhooks.h"

extern char* XkbInitialMap;
extern char* XkbDB;
extern Bool XkbAutoLoad;
extern Bool XkbWantAccessX;
extern CARD16 XkbDfltRepeatDelay;
extern CARD16 XkbDfltRepeatInterval;
extern CARD16 XkbDfltAccessXTimeout;
extern CARD32 XkbDfltAccessXTimeoutMask;
extern CARD32 XkbDfltAccessXTimeoutValues;
extern CARD16 XkbDfltAccessXTimeoutOptionsMask;
extern CARD16 XkbDfltAccessXTimeoutOptionsValues;
extern CARD32 XkbDfltAccessXFeedback;
extern CARD16 XkbDfltAccessXOptions;
extern const char* XkbBaseDirectory;

// The number of words taken at argv[i]: 0 when the option is not one of
// the extension's, -1 when its value is missing.
int XkbProcessArguments(int argc, char* argv[], int i);
void XkbUseMsg();
void XkbExtensionInit();
