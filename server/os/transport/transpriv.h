// Shared by the files of the transport layer only.
#pragma once

#include "os/transport/transport.h"

// Prints "_XSERVTrans" and the message; errno is the same afterwards.
void TransDiag(const char* format, ...) XC_PRINTF(1, 2);

extern TransportRec TransSocketTCPFuncs;
extern TransportRec TransSocketINETFuncs;
extern TransSleepProc transSleep;
