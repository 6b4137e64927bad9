// The select replacement's pieces, for its tests: the per-call work record
// and the steps the call is made of.
#pragma once

#include "base/fdmask.h"
#include "platform/os2/os2.h"

// A descriptor may be in both masks, so the socket list holds two entries
// for every descriptor a mask can name.
constexpr int os2SelectListSize = 2 * fdMaskBits;

struct SelectWorkRec {
    FdMask readCopy;
    FdMask writeCopy;
    bool readGiven;
    bool writeGiven;
    int sockets[os2SelectListSize];     // OS/2 socket numbers, reads first
    int descriptors[os2SelectListSize]; // the run-time descriptor of each
    int arguments[os2SelectListSize];   // the copy the TCP/IP select overwrites
    int readSockets;
    int writeSockets;
    int socketCount;
    int pipeCount;
    bool pipeWrite;
    int scanLimit;
};

// Fills the socket list and the pipe count from the mask copies; the socket
// count.
int os2_parse_select(SelectWorkRec* work, int nfds);
// Each marks the ready descriptors in the caller's masks: their number, or
// -1 with errno EBADF.
int os2_poll_sockets(SelectWorkRec* work, FdMask* readMask, FdMask* writeMask);
int os2_check_pipes(SelectWorkRec* work, FdMask* readMask, FdMask* writeMask);
ULONG os2_get_sys_millis();
void os2HighResTimerThread(void*);

// Posted by the timer thread; 0 until the first select.
extern HEV hHRTSem;
// The timer thread's id, 0 when it was not started.
extern TID HRT_Tid;
