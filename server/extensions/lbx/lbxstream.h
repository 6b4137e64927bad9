// The operations of a proxy connection's stream method.  Every operation
// but init takes the handle init returned, which holds the stream's whole
// state, so a connection of any descriptor can carry one.
#pragma once

#include "base/misc.h"

struct iovec;

using LbxStreamInitProc = pointer (*)(int fd, int arg);
using LbxStreamStuffInputProc = Bool (*)(pointer stream, const char* data, int count);
using LbxStreamInputAvailProc = Bool (*)(pointer stream);
using LbxStreamFlushProc = int (*)(pointer stream);
using LbxStreamReadProc = int (*)(pointer stream, char* buf, int size);
using LbxStreamWriteVProc = int (*)(pointer stream, const struct iovec* iov, int count);
using LbxStreamSwitchProc = void (*)(pointer stream);
using LbxStreamFreeProc = void (*)(pointer stream);

// All null: the stream is not compressed.
struct LbxStreamOpts {
    LbxStreamInitProc streamCompInit;
    int streamCompInitArg;
    LbxStreamStuffInputProc streamCompStuffInput;
    LbxStreamInputAvailProc streamCompInputAvail;
    LbxStreamFlushProc streamCompFlush;
    LbxStreamReadProc streamCompRead;
    LbxStreamWriteVProc streamCompWriteV;
    LbxStreamSwitchProc streamCompOn;
    LbxStreamSwitchProc streamCompOff;
    LbxStreamFreeProc streamCompFreeHandle;
};
