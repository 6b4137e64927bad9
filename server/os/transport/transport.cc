// The generic transport calls: opening by address, the operations of a
// connection's transport, and the listeners of all transports.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/report.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/transport/transpriv.h"

namespace {

// Names map to operation tables here. The table is writable because the "local" row has no
// transport until _XSERVTransSetLocalTransport sets one; until then a lookup of "local" answers
// null and the loops that make and count listeners skip the row.
TransportListEntry Xtransports[] = {
    {"tcp", 7, &TransSocketTCPFuncs},
    {"inet", 6, &TransSocketINETFuncs},
    {"local", 9, nullptr},
};

constexpr int transOpenCOTSClient = 1;
constexpr int transOpenCOTSServer = 2;
constexpr int transOpenCLTSClient = 3;
constexpr int transOpenCLTSServer = 4;

void DefaultSleep(unsigned seconds) {
    sleep(seconds);
}

// Parses the address, picks the transport by its protocol part and lets it open an endpoint. Null
// covers a bad address, an unknown protocol, an operation the transport lacks, and a failed open.
TransportConnection* TransOpen(int kind, const char* address) {
    char* protocol = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (!_XSERVTransParseAddress(address, &protocol, &host, &port)) {
        TransDiag("Open: Unable to Parse address %s\n", address);
        return nullptr;
    }
    XPtr<char> ownProtocol(protocol), ownHost(host), ownPort(port);
    TransportRec* trans = _XSERVTransSelectTransport(protocol);
    if (!trans) {
        TransDiag("Open: Unable to find transport for %s\n", protocol);
        return nullptr;
    }
    TransportConnection* conn = nullptr;
    switch (kind) {
    case transOpenCOTSServer:
        conn = trans->OpenCOTSServer ? trans->OpenCOTSServer(trans, protocol, host, port) : nullptr;
        break;
    case transOpenCLTSServer:
        conn = trans->OpenCLTSServer ? trans->OpenCLTSServer(trans, protocol, host, port) : nullptr;
        break;
    case transOpenCOTSClient:
    case transOpenCLTSClient:
        break; // a server opens no client endpoints
    default:
        TransDiag("Open: Unknown Open type %d\n", kind);
    }
    if (!conn) {
        if (!(trans->flags & transQuiet))
            TransDiag("Open: transport open failed for %s/%s:%s\n", protocol, host, port);
        return nullptr;
    }
    // SocketOpen leaves this null, yet calls such as _XSERVTransRead and _XSERVTransClose go
    // straight through it.
    conn->transport = trans;
    // The connection keeps the port; protocol and host go.
    conn->port = ownPort.release();
    return conn;
}

// The number of listeners a complete start makes: every real transport, and
// one for all local ones together.
int CompleteCount() {
    int complete = 0;
    bool local = false;
    for (const TransportListEntry& e : Xtransports) {
        if (!e.transport) continue;
        CARD32 f = e.transport->flags;
        // A table with "tcp" and one row flagged transLocal gives 2: "inet" is an alias and does
        // not count. After _XSERVTransNoListen("tcp") the same table gives 1.
        if (f & (transAlias | transNoListen)) continue;
        if (f & transLocal)
            local = true;
        else
            complete++;
    }
    return complete + (local ? 1 : 0);
}

// Hands the caller its own copy of an address. A length of 0 succeeds with a null address; if the
// allocation fails, the three results are left untouched.
int CopyAddress(const char* what, pointer from, int len, int* family, int fromFamily, int* addrlen,
                pointer* addr) {
    pointer copy = nullptr;
    if (len > 0) {
        copy = Xalloc(static_cast<unsigned long>(len));
        if (!copy) {
            TransDiag("%s: malloc failed\n", what);
            return -1;
        }
        std::memcpy(copy, from, static_cast<size_t>(len));
    }
    *family = fromFamily;
    *addrlen = len;
    *addr = copy;
    return 0;
}

using OpenProc = TransportConnection* (*)(const char*);

// Opens and binds a listener on each transport that may listen. A transport that fails is skipped
// and shows up only in partial; a port already in use undoes the whole start and answers -1. When
// count comes back above 0, the caller owns the array and the connections in it.
int MakeAllListeners(OpenProc open, bool stream, const char* port, int* partial, int* count,
                     TransportConnection*** connections) {
    // One slot per table row, and each row adds at most one listener, so n cannot pass the end.
    TransportConnection* made[sizeof Xtransports / sizeof Xtransports[0]];
    int n = 0;
    *partial = 0;
    *count = 0;
    *connections = nullptr;
    for (const TransportListEntry& e : Xtransports) {
        TransportRec* trans = e.transport;
        if (!trans || (trans->flags & (transAlias | transNoListen))) continue;
        char address[256];
        std::snprintf(address, sizeof address, "%s/:%s", trans->name, port ? port : "");
        TransportConnection* conn = open(address);
        if (!conn) {
            if (!(trans->flags & transQuiet))
                TransDiag("MakeAll%sServerListeners: failed to open listener for %s\n",
                          stream ? "COTS" : "CLTS", trans->name);
            continue;
        }
        int status = _XSERVTransCreateListener(conn, port);
        if (status == 0) {
            made[n++] = conn;
        } else if (status == transAddrInUse) {
            TransDiag("MakeAll%sServerListeners: server already running\n",
                      stream ? "COTS" : "CLTS");
            // The connection that found the port taken goes too.
            _XSERVTransClose(conn);
            // Listeners made earlier on other transports are closed too, so that a start that
            // fails leaves nothing bound.
            for (int i = 0; i < n; i++)
                _XSERVTransClose(made[i]);
            return -1;
        } else {
            TransDiag("MakeAll%sServerListeners: failed to create listener for %s\n",
                      stream ? "COTS" : "CLTS", trans->name);
            // Some failures have closed the socket already and some have not; CloseSocket accepts
            // both, and the record is freed here in either case.
            _XSERVTransClose(conn);
        }
    }
    *partial = n < CompleteCount();
    // No listener at all still answers 0, with count 0 and a null array, so the caller has to look
    // at count and not just at the result.
    if (n == 0) return 0;
    TransportConnection** array = XallocArray<TransportConnection*>(static_cast<unsigned long>(n));
    if (!array) {
        for (int i = 0; i < n; i++)
            _XSERVTransClose(made[i]);
        *partial = 0;
        return -1;
    }
    std::memcpy(array, made, sizeof(TransportConnection*) * static_cast<size_t>(n));
    *count = n;
    *connections = array;
    return 0;
}

} // namespace

TransSleepProc transSleep = DefaultSleep;

// Printing may change errno, so it is saved and restored: a caller can report a failed call and
// still pass on its errno.
void TransDiag(const char* format, ...) {
    int saved = errno;
    BaseErrorF("_XSERVTrans");
    va_list args;
    va_start(args, format);
    BaseVErrorF(format, args);
    va_end(args);
    errno = saved;
}

// Null brings back DefaultSleep. The previous procedure is returned so that a caller can restore
// it later.
TransSleepProc _XSERVTransSetSleep(TransSleepProc proc) {
    TransSleepProc old = transSleep;
    transSleep = proc ? proc : DefaultSleep;
    return old;
}

void _XSERVTransSetLocalTransport(TransportRec* local) {
    for (TransportListEntry& e : Xtransports)
        if (std::strcmp(e.name, "local") == 0) e.transport = local;
}

TransportRec* _XSERVTransSelectTransport(const char* name) {
    constexpr size_t maxName = 20;
    char lower[maxName + 1];
    size_t len = std::strlen(name);
    // Up to 20 characters plus the terminating zero fit in lower; a longer name would overrun it
    // and matches no row anyway.
    if (len > maxName) return nullptr;
    // Running up to and including len copies the terminating zero. Only A to Z are folded,
    // whatever the locale, so "TCP" finds "tcp".
    for (size_t i = 0; i <= len; i++) {
        char c = name[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const TransportListEntry& e : Xtransports)
        if (std::strcmp(lower, e.name) == 0) return e.transport;
    return nullptr;
}

TransportConnection* _XSERVTransOpenCOTSServer(const char* address) {
    return TransOpen(transOpenCOTSServer, address);
}

// The socket rows have no OpenCLTSServer, so for "tcp" and "inet" this answers null.
TransportConnection* _XSERVTransOpenCLTSServer(const char* address) {
    return TransOpen(transOpenCLTSServer, address);
}

int _XSERVTransSetOption(TransportConnection* conn, int option, int value) {
    switch (option) {
    case transNonBlocking: {
        // Writes must never wait for a slow client: its socket goes
        // non-blocking and the rest of its output is kept for later.
        int fl = fcntl(conn->fd, F_GETFL);
        if (fl < 0) return -1;
        // Only the one bit changes; the other status flags just read are written back as they
        // were.
        fl = value ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
        return fcntl(conn->fd, F_SETFL, fl) < 0 ? -1 : 0;
    }
    case transCloseOnExec:
        return fcntl(conn->fd, F_SETFD, FD_CLOEXEC) < 0 ? -1 : 0;
    default:
        return 0;
    }
}

int _XSERVTransCreateListener(TransportConnection* conn, const char* port) {
    return conn->transport->CreateListener(conn, port);
}

int _XSERVTransResetListener(TransportConnection* conn) {
    // Rows without the operation, such as the TCP ones, have nothing to reset.
    if (!conn->transport->ResetListener) return transResetNoop;
    return conn->transport->ResetListener(conn);
}

TransportConnection* _XSERVTransAccept(TransportConnection* conn, int* status) {
    TransportConnection* fresh = conn->transport->Accept(conn, status);
    // SocketINETAccept fills in the record but not this link; without it the first read or close
    // would go through a null pointer.
    if (fresh) fresh->transport = conn->transport;
    return fresh;
}

int _XSERVTransBytesReadable(TransportConnection* conn, long* count) {
    return conn->transport->BytesReadable(conn, count);
}

long _XSERVTransRead(TransportConnection* conn, char* buf, long size) {
    return conn->transport->Read(conn, buf, size);
}

long _XSERVTransWrite(TransportConnection* conn, const char* buf, long size) {
    return conn->transport->Write(conn, buf, size);
}

long _XSERVTransReadv(TransportConnection* conn, struct iovec* iov, int count) {
    return conn->transport->Readv(conn, iov, count);
}

long _XSERVTransWritev(TransportConnection* conn, struct iovec* iov, int count) {
    return conn->transport->Writev(conn, iov, count);
}

int _XSERVTransDisconnect(TransportConnection* conn) {
    return conn->transport->Disconnect(conn);
}

int _XSERVTransClose(TransportConnection* conn) {
    // The transport closes first because it needs the record, which is then freed with its
    // addresses and port. The connection must not be used afterwards, whatever the result.
    int result = conn->transport->Close(conn);
    _XSERVTransFreeConnInfo(conn);
    return result;
}

int _XSERVTransCloseForCloning(TransportConnection* conn) {
    int result = conn->transport->CloseForCloning(conn);
    _XSERVTransFreeConnInfo(conn);
    return result;
}

void _XSERVTransFreeConnInfo(TransportConnection* conn) {
    Xfree(conn->addr);
    Xfree(conn->peeraddr);
    Xfree(conn->port);
    Xfree(conn);
}

int _XSERVTransNoListen(const char* name) {
    TransportRec* trans = _XSERVTransSelectTransport(name);
    if (!trans) {
        TransDiag("TRANS(TransNoListen): unable to find transport: %s\n", name);
        return -1;
    }
    // Marks just the named row, and must come before the listeners are made to have an effect on
    // them. CompleteCount leaves marked rows out too, so switching a transport off does not make a
    // start partial.
    trans->flags |= transNoListen;
    return 0;
}

int _XSERVTransIsLocal(TransportConnection* conn) {
    return conn->family == AF_UNIX;
}

int _XSERVTransGetConnectionNumber(TransportConnection* conn) {
    return conn->fd;
}

// The address is a copy the caller must free. A connection whose peer address was never read, such
// as a TCP listener, gives length 0 and null.
int _XSERVTransGetPeerAddr(TransportConnection* conn, int* family, int* addrlen, pointer* addr) {
    return CopyAddress("GetPeerAddr", conn->peeraddr, conn->peeraddrlen, family, conn->family,
                       addrlen, addr);
}

int _XSERVTransGetMyAddr(TransportConnection* conn, int* family, int* addrlen, pointer* addr) {
    return CopyAddress("GetMyAddr", conn->addr, conn->addrlen, family, conn->family, addrlen, addr);
}

int _XSERVTransGetPeerCredentials(TransportConnection* conn, CARD32* uid, CARD32* gid) {
    // A transport that cannot tell who its peer is, such as TCP, also gives -1, and uid and gid
    // are then left unset.
    if (!conn || !conn->transport || !conn->transport->GetPeerCredentials) return -1;
    return conn->transport->GetPeerCredentials(conn, uid, gid);
}

int _XSERVTransMakeAllCOTSServerListeners(const char* port, int* partial, int* count,
                                          TransportConnection*** connections) {
    return MakeAllListeners(_XSERVTransOpenCOTSServer, true, port, partial, count, connections);
}

// Rows without OpenCLTSServer fail to open and are skipped, so when "tcp" is the one transport
// that may listen this answers 0 with count 0 and partial set.
int _XSERVTransMakeAllCLTSServerListeners(const char* port, int* partial, int* count,
                                          TransportConnection*** connections) {
    return MakeAllListeners(_XSERVTransOpenCLTSServer, false, port, partial, count, connections);
}
