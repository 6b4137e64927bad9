// Where the base services report: the OS layer installs its log and its
// fatal-error path; until it does, messages go to standard error.
#pragma once

#include <cstdarg>

#include "base/misc.h"

using BaseMessageProc = void (*)(const char* format, va_list args);
using BaseFatalProc = void (*)(const char* message);

void BaseSetReporters(BaseMessageProc message, BaseFatalProc fatal);
void BaseErrorF(const char* format, ...) XC_PRINTF(1, 2);
void BaseVErrorF(const char* format, va_list args);
// Never returns: the installed procedure ends the server.
[[noreturn]] void BaseFatalError(const char* message);
