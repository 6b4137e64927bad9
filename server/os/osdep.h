// State shared by the connection, buffering and wait code of the OS layer.
#pragma once

#include "base/misc.h"
#include "os/fdmask.h"

struct Client;
struct ClientConnection;
struct TransportConnection;
struct LbxProxy;

constexpr int BUFSIZE = 4096;       // size of a fresh input or output buffer
constexpr int BUFWATERMARK = 8192;  // larger buffers are not pooled
constexpr int MAXBUFSIZE = 1 << 22; // the largest request, 4 MB
// A client whose unsent output passes this is closed, as one whose request
// passes MAXBUFSIZE is.
constexpr long MAXOUTPUTBACKLOG = 64L << 20;

struct RequestBuffer {
    RequestBuffer* next; // free list
    char* buffer;
    char* bufptr;   // the current request
    int bufcnt;     // valid bytes from buffer
    int lenLastReq; // bytes of the current request; 0 when none
    int size;
};

struct ReplyBuffer {
    ReplyBuffer* next; // free list
    int size;
    char* buf;
    int count;
    Bool nocompress;
};

using ConnectionFlushProc = int (*)(Client* client, ClientConnection* oc, const char* extra,
                                    int extraCount);
using ConnectionCloseProc = void (*)(Client* client);

struct ClientConnection {
    int fd;
    RequestBuffer* input;
    ReplyBuffer* output;
    XID auth_id;
    CARD32 conn_time; // acceptance time; 0 once the set-up is authorized
    TransportConnection* trans_conn;
    LbxProxy* proxy;
    pointer largereq;
    ConnectionCloseProc Close;
    ConnectionFlushProc Flush;
};

extern FdMask AllSockets, AllClients, EnabledDevices, WellKnownConnections;
extern FdMask ClientsWithInput, IgnoredClientsWithInput, ClientsWriteBlocked, OutputPending;
extern FdMask GrabImperviousClients, SavedAllClients, SavedAllSockets, SavedClientsWithInput;
extern FdMask LastSelectMask;
extern Bool AnyClientsWriteBlocked, NewOutputPending, CriticalOutputPending;
// Descriptor to client index; 0 for none.
extern int ConnectionTranslation[fdMaskBits];
extern int lastfdesc; // one past the highest descriptor a client may have
extern int GrabInProgress;
extern ReplyBuffer* FreeOutputs; // pool of idle output buffers
// Turns ended since the wait last polled with a client left ready on the
// guess that its socket holds more; the wait clears it when it polls.
extern int turnsWithoutPoll;

// A client record for an accepted connection on fd; null when the
// descriptor is out of range or no slot or memory is free.
ClientConnection* AllocNewConnection(TransportConnection* trans, int fd, CARD32 connTime,
                                     ConnectionFlushProc flush, ConnectionCloseProc close);
int StandardFlushClient(Client* client, ClientConnection* oc, const char* extra, int extraCount);
void CloseDownFileDescriptor(Client* client);
void FreeOsBuffers(ClientConnection* oc);
RequestBuffer* AllocateInputBuffer();
ReplyBuffer* AllocateOutputBuffer();

// The clock the timers and the wait read.
CARD32 OsTimeInMillis();
