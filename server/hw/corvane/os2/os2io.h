// I/O privilege, video-memory mapping and the interrupt flag, through the
// support driver's I/O device and memory-mapping device.
#pragma once

#include <cstdint>

#include "base/misc.h"

// Gains I/O privilege unless it is held; a missing or refusing driver ends
// the process with status 42.  Privilege is not counted: one disable ends
// it however many enables came before.
void cvnEnableIOPorts(int ScreenNum);
// Gives privilege up when it is held; failures are only logged.
void cvnDisableIOPorts(int ScreenNum);
// The driver grants every port at once: these do nothing.
void cvnClearIOPortList(int ScreenNum);
void cvnAddIOPorts(int ScreenNum, int count, const unsigned* ports);
void cvnDisableIOPrivs();

// Maps size bytes of physical memory at Base (Region is not used) and
// answers their address; any failure is fatal.  The first call sends
// later messages to the display's log, "cvn_<display>.log" in TMP.
pointer cvnMapVidMem(int ScreenNum, int Region, pointer Base, unsigned long Size);
void cvnUnMapVidMem(int ScreenNum, int Region, pointer Base, unsigned long Size);
// Linear frame buffers are supported.
int cvnLinearVidMem();

// Both need I/O privilege.  Disabling answers 1.
int cvnDisableInterrupts();
void cvnEnableInterrupts();

// Process state, 0 at load; tests set them back.
extern int ioEnabled;
extern int ErrRedir;
// Closes the mapping device so that the next mapping opens it again.
void cvnCloseMapDevice();
