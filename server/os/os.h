// Process-level services of the OS layer: messages, fatal errors, signals,
// per-generation start-up, the lock file and small utilities.
#pragma once

#include <csignal>
#include <cstdarg>
#include <sys/time.h>

#include "base/misc.h"

void ProcessCommandLine(int argc, char* argv[]);
void UseMsg();

void ErrorF(const char* format, ...) XC_PRINTF(1, 2);
void VErrorF(const char* format, va_list args) XC_PRINTF(1, 0);
void AuditF(const char* format, ...) XC_PRINTF(1, 2);
[[noreturn]] void FatalError(const char* format, ...) XC_PRINTF(1, 2);
// Where standard error went before it was sent to a log: a fatal error is
// written there too, so that whoever started the server sees why it ended.
// -1 (the default) for none; the descriptor is the OS layer's from then on.
void OsKeepTerminal(int fd);
void Error(const char* text);

void GiveUp(int sig);
void AutoResetServer(int sig);
// Async-signal-safe: a handler that leaves work for the dispatcher calls it
// so that a wait already under way returns.
void OsWakeUp();
[[noreturn]] void AbortServer();

using OsSigHandlerPtr = void (*)(int);
OsSigHandlerPtr OsSignal(int sig, OsSigHandlerPtr handler);

// Server time in milliseconds, wrapping at 32 bits; compare by signed difference.
CARD32 GetTimeInMillis();

void OsInit();
void OsCleanup();
void LockServer();
void UnlockServer();

// For block handlers: shortens *wait (null means no limit) to ms.
void AdjustWaitForDelay(struct timeval** wait, unsigned long ms);
Bool VerifyDisplayName(const char* name);
int set_font_authorizations(char** authorizations, int* authlen, pointer client);

// Program name (argv[0] after its last '/'), used by the audit prefix.
extern const char* programName;
// Set by the display layer's vendor hook: the colour database is loaded by
// output initialisation rather than by OsInit.
extern Bool OsDelayInitColors;
