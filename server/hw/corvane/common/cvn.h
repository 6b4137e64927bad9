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

// Sets the power-saving level (0 on, 1 standby, 2 suspend, 3 off) on every
// screen and records it in DPMSPowerLevel.
void DPMSSet(int level);
