// Entry points of the display-hardware layer called by the OS layer and core.
#pragma once

#include "core/misc.h"

int ddxProcessArgument(int argc, char* argv[], int i);
void ddxUseMsg();
void OsVendorInit();
void OsVendorFatalError();
void AbortDDX();
void ddxGiveUp();

// Server time in milliseconds, wrapping at 32 bits; compare by signed difference.
CARD32 GetTimeInMillis();
