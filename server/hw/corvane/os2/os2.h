// Services of the OS/2 platform layer used by the OS layer.
#pragma once

#include <sys/time.h>

#include "base/fdmask.h"

// The server's select: waits until a descriptor below nfds in the read or
// write mask is ready or the time-out (null: none) passes. Returns the number
// of ready descriptors (read and write counted apart) with the masks reduced
// to them, 0 on time-out, or -1 with errno set (masks then left as given).
// nfds above the mask size is treated as the mask size.
int os2PseudoSelect(int nfds, FdMask* readMask, FdMask* writeMask, FdMask* exceptMask,
                    struct timeval* timeout);

// Registers, for this generation, the handlers that cut off a local client
// which opened the listening pipe but never announced its own within the
// connection set-up time-out.
void os2InitPipeWatch();
