// State shared by the connection, buffering and wait code of the OS layer.
#pragma once

#include "base/fdmask.h"
#include "base/misc.h"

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
    int count; // bytes held from buf
    Bool nocompress;
    // Bytes at the front already sent; a slow reader's backlog is moved
    // only when the room behind it runs out.  0 outside StandardFlushClient.
    int start;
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
    RequestBuffer* largereq; // a request gathered in pieces (low-bandwidth proxies)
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
// Moves unsent output to the front of its buffer (start 0), for code that
// reads the buffer from its beginning.
void CompactOutput(ReplyBuffer* oco);
void CloseDownFileDescriptor(Client* client);
void FreeOsBuffers(ClientConnection* oc);
RequestBuffer* AllocateInputBuffer();
ReplyBuffer* AllocateOutputBuffer();

// Connections of the low-bandwidth extension.  A proxy's own connection
// keeps its transport; each client it carries gets a record on the same
// descriptor without one.
struct LbxOsHooks {
    // Sets or clears the ignore flag of a carried client; FALSE for a
    // client that no proxy carries.
    Bool (*SetIgnored)(Client* client, Bool ignored);
    // Counts a request of a carried client that is to be read again.
    void (*SetForBlock)(Client* client);
    // The client of the proxy's own connection, or null.
    Client* (*ProxyClient)(LbxProxy* proxy);
    // Reads through the proxy's decompressor; -2 when its stream is plain.
    int (*StreamRead)(LbxProxy* proxy, char* buf, int size);
};
extern LbxOsHooks lbxOsHooks;

// A client record on the proxy client's descriptor; null when no slot or
// memory is free.
Client* AllocLbxClientConnection(Client* proxyClient, LbxProxy* proxy, ConnectionFlushProc flush,
                                 ConnectionCloseProc close);
// Makes the client's connection that of a proxy: output so far goes out
// the ordinary way first.
void LbxProxyConnection(Client* client, LbxProxy* proxy, ConnectionFlushProc flush,
                        ConnectionCloseProc close);
// Gives a former proxy connection its ordinary operations back.
void LbxEndProxyConnection(Client* client);
// Serves input on the client's descriptor as this client's; with pending,
// as input ready to read, else the current turn ends.
void SwitchClientInput(Client* client, Bool pending);
void AvailableClientInput(Client* client);
// Appends bytes behind the client's buffered input as if read; FALSE when
// no buffer can be had.
Bool AppendFakeRequest(Client* client, const char* data, int count);
// Hands the bytes read past the current request to sink and drops them;
// FALSE when sink refused them.
Bool HandOverUnreadInput(Client* client, Bool (*sink)(pointer stream, const char* data, int count),
                         pointer stream);
// A request gathered in pieces: its buffer of size bytes, the pieces, and
// the whole as the current request (its length in bytes); when the pieces
// fall short the current request stays.
Bool AllocateLargeReqBuffer(Client* client, int size);
Bool AddToLargeReqBuffer(Client* client, const char* data, int size);
int PrepareLargeReqBuffer(Client* client);

// The clock the timers and the wait read.
CARD32 OsTimeInMillis();
