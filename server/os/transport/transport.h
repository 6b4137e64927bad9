// Transport layer: one table of operations per kind of connection, and the
// generic calls through which the connection code opens listeners, accepts
// clients and moves bytes. Diagnostics are printed after "_XSERVTrans" and
// leave errno as the failing call set it.
#pragma once

#include <sys/uio.h>

#include "base/misc.h"

struct TransportConnection;

// TransportRec flags.
constexpr CARD32 transAlias = 1;    // repeats another row; no listener of its own
constexpr CARD32 transLocal = 2;    // the local (same machine) transport
constexpr CARD32 transQuiet = 4;    // a failing open prints nothing
constexpr CARD32 transNoListen = 8; // "-nolisten": make no listener

// TransportConnection flags.
constexpr CARD32 transListener = 1;

// CreateListener results.
constexpr int transCreateListenerFailed = -1;
constexpr int transAddrInUse = -2;
// Accept status.
constexpr int transAcceptOk = 0;
constexpr int transAcceptBadMalloc = -1;
constexpr int transAcceptFailed = -2;
constexpr int transAcceptMiscError = -3;
// ResetListener results.
constexpr int transResetNoop = 1;
constexpr int transResetNewFd = 2;
constexpr int transResetFailure = 3;
// SetOption options.
constexpr int transNonBlocking = 1;
constexpr int transCloseOnExec = 2;

// Host-address families given by _XSERVTransConvertAddress.
constexpr int transFamilyInternet = 0;
constexpr int transFamilyLocal = 256;

struct TransportRec {
    const char* name;
    CARD32 flags;
    TransportConnection* (*OpenCOTSServer)(TransportRec* trans, const char* protocol,
                                           const char* host, const char* port);
    TransportConnection* (*OpenCLTSServer)(TransportRec* trans, const char* protocol,
                                           const char* host, const char* port);
    int (*SetOption)(TransportConnection* conn, int option, int value);
    int (*CreateListener)(TransportConnection* conn, const char* port);
    int (*ResetListener)(TransportConnection* conn); // may be null
    TransportConnection* (*Accept)(TransportConnection* conn, int* status);
    int (*BytesReadable)(TransportConnection* conn, long* count);
    long (*Read)(TransportConnection* conn, char* buf, long size);
    long (*Write)(TransportConnection* conn, const char* buf, long size);
    long (*Readv)(TransportConnection* conn, struct iovec* iov, int count);
    long (*Writev)(TransportConnection* conn, struct iovec* iov, int count);
    int (*Disconnect)(TransportConnection* conn);
    int (*Close)(TransportConnection* conn);
    int (*CloseForCloning)(TransportConnection* conn);
    // The peer's effective user and group IDs, 0 when known; null for a
    // transport that cannot tell.
    int (*GetPeerCredentials)(TransportConnection* conn, CARD32* uid, CARD32* gid);
};

struct TransportConnection {
    TransportRec* transport;
    int index; // row of the socket family table
    pointer priv;
    CARD32 flags;
    int fd;     // -1 once the descriptor is closed
    char* port; // owned
    int family;
    pointer addr; // owned copies
    int addrlen;
    pointer peeraddr;
    int peeraddrlen;
};

struct TransportListEntry {
    const char* name;
    int id;
    TransportRec* transport; // null while the row's transport is not built in
};

int _XSERVTransParseAddress(const char* address, char** protocol, char** host, char** port);
TransportRec* _XSERVTransSelectTransport(const char* name);

TransportConnection* _XSERVTransOpenCOTSServer(const char* address);
TransportConnection* _XSERVTransOpenCLTSServer(const char* address);
int _XSERVTransSetOption(TransportConnection* conn, int option, int value);
int _XSERVTransCreateListener(TransportConnection* conn, const char* port);
int _XSERVTransResetListener(TransportConnection* conn);
TransportConnection* _XSERVTransAccept(TransportConnection* conn, int* status);
int _XSERVTransBytesReadable(TransportConnection* conn, long* count);
long _XSERVTransRead(TransportConnection* conn, char* buf, long size);
long _XSERVTransWrite(TransportConnection* conn, const char* buf, long size);
long _XSERVTransReadv(TransportConnection* conn, struct iovec* iov, int count);
long _XSERVTransWritev(TransportConnection* conn, struct iovec* iov, int count);
int _XSERVTransDisconnect(TransportConnection* conn);
int _XSERVTransClose(TransportConnection* conn);
int _XSERVTransCloseForCloning(TransportConnection* conn);
void _XSERVTransFreeConnInfo(TransportConnection* conn);

int _XSERVTransNoListen(const char* name);
int _XSERVTransIsLocal(TransportConnection* conn);
int _XSERVTransGetConnectionNumber(TransportConnection* conn);
int _XSERVTransGetPeerAddr(TransportConnection* conn, int* family, int* addrlen, pointer* addr);
int _XSERVTransGetMyAddr(TransportConnection* conn, int* family, int* addrlen, pointer* addr);
// The user and group IDs of the process at the other end: 0 when its
// transport knows them, -1 otherwise.
int _XSERVTransGetPeerCredentials(TransportConnection* conn, CARD32* uid, CARD32* gid);

int _XSERVTransMakeAllCOTSServerListeners(const char* port, int* partial, int* count,
                                          TransportConnection*** connections);
int _XSERVTransMakeAllCLTSServerListeners(const char* port, int* partial, int* count,
                                          TransportConnection*** connections);

int _XSERVTransGetHostname(char* buf, int size);
int _XSERVTransConvertAddress(int* family, int* addrlen, pointer* addr);

// The platform layer puts its local transport into the "local" row.
void _XSERVTransSetLocalTransport(TransportRec* local);
// How a retried bind waits (sleep by default); tests replace it.
using TransSleepProc = void (*)(unsigned seconds);
TransSleepProc _XSERVTransSetSleep(TransSleepProc proc);
