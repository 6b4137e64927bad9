// The TCP transport over the socket library (rows "tcp" and "inet").
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/fdmask.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/transport/transpriv.h"
#include "platform/os2/os2hooks.h"

namespace {

// One row per transport name: the arguments SocketOpen hands to socket(). The row's index is found
// by name when a server socket is opened, kept in the connection, and copied from the listener to
// each connection it accepts.
struct SocketFamilyRec {
    const char* name;
    int family;
    int devcotsname; // stream socket type
    int devcltsname; // datagram socket type
    int protocol;
};

constexpr SocketFamilyRec Sockettrans2devtab[] = {
    {"inet", AF_INET, SOCK_STREAM, SOCK_DGRAM, 0},
    {"tcp", AF_INET, SOCK_STREAM, SOCK_DGRAM, 0},
};

// Display numbers are added to this base: display 0 listens on port 6000, display 1 on 6001.
constexpr int X_TCP_PORT = 6000;
constexpr int bindRetries = 20;
constexpr int listenBacklog = 128;

int SocketSelectFamily(const char* name) {
    for (int i = 0; i < static_cast<int>(std::size(Sockettrans2devtab)); i++)
        if (std::strcmp(name, Sockettrans2devtab[i].name) == 0) return i;
    return -1;
}

// The run-time's flag word then tells the wait a socket without asking the
// system each time.
void MarkSocket(int fd) {
    os2SetHandleFlags(fd, os2HandleSocket);
}

// Closes the descriptor and marks it gone, so that a later Close of the
// record cannot close a descriptor reused by someone else.
int CloseSocket(TransportConnection* conn) {
    int rc = 0;
    // A record whose fd is already -1 passes through with result 0, so closing again after a
    // failed SocketCreateListener does no harm.
    if (conn->fd >= 0) {
        // The flags go before close(): once the number is free the system may hand it out again,
        // and the new owner's flags would be wiped.
        os2ForgetHandleFlags(conn->fd);
        rc = close(conn->fd);
    }
    conn->fd = -1;
    return rc;
}

// Makes a zeroed record around a new socket. Until release() at the end the smart pointer owns the
// record, so the failure paths free it just by returning; afterwards it is the caller's.
TransportConnection* SocketOpen(int index, int type) {
    const SocketFamilyRec& row = Sockettrans2devtab[index];
    auto conn = XPtrCallocArray<TransportConnection>(1);
    if (!conn) {
        TransDiag("SocketOpen: malloc failed\n");
        return nullptr;
    }
    conn->fd = socket(row.family, type, row.protocol);
    // A descriptor that no mask can hold is of no use to the wait.
    if (conn->fd < 0 || !FdMaskFits(conn->fd)) {
        TransDiag("SocketOpen: socket() failed for %s\n", row.name);
        CloseSocket(conn.get());
        return nullptr;
    }
    MarkSocket(conn->fd);
    if (row.family == AF_INET) {
        int one = 1;
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT. It has to be set before bind().
        setsockopt(conn->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    conn->index = index;
    conn->family = row.family;
    return conn.release();
}

// Only opens the socket. Host and port are ignored here; the port reaches bind() later through
// SocketINETCreateListener.
TransportConnection* SocketOpenCOTSServer(TransportRec* trans, const char*, const char*,
                                          const char*) {
    int index = SocketSelectFamily(trans->name);
    if (index < 0) {
        TransDiag("SocketOpenCOTSServer: Unable to determine socket type for %s\n", trans->name);
        return nullptr;
    }
    TransportConnection* conn = SocketOpen(index, Sockettrans2devtab[index].devcotsname);
    if (!conn) TransDiag("SocketOpenCOTSServer: Unable to open socket for %s\n", trans->name);
    return conn;
}

int SocketSetOption(TransportConnection*, int, int) {
    return -1;
}

// Reads an address of the socket into the record (own or peer).
int SocketINETGetAddr(TransportConnection* conn, bool peer) {
    const char* what = peer ? "SocketINETGetPeerAddr" : "SocketINETGetAddr";
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    int rc = peer ? getpeername(conn->fd, reinterpret_cast<sockaddr*>(&sa), &len)
                  : getsockname(conn->fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc < 0) {
        TransDiag("%s: %s() failed: %d\n", what, peer ? "getpeername" : "getsockname", errno);
        return -1;
    }
    // The call may report the full length of an address it had to cut short, so the length is
    // limited to what sa really holds before the copy.
    len = std::min<socklen_t>(len, sizeof sa);
    pointer copy = Xalloc(len);
    if (!copy) {
        TransDiag("%s: Can't allocate space for the addr\n", what);
        return -1;
    }
    std::memcpy(copy, &sa, len);
    if (peer) {
        Xfree(conn->peeraddr);
        conn->peeraddr = copy;
        conn->peeraddrlen = static_cast<int>(len);
    } else {
        Xfree(conn->addr);
        conn->addr = copy;
        conn->addrlen = static_cast<int>(len);
        // Only the socket's own address sets the family. A record made by SocketINETAccept starts
        // zeroed and gets its family here.
        conn->family = sa.ss_family;
    }
    return 0;
}

// Bind and listen; on failure the socket is closed, except when the port is
// taken (another server), which returns at once.
int SocketCreateListener(TransportConnection* conn, const sockaddr_in& sin) {
    int retry = bindRetries;
    // With 20 retries there are at most 21 calls of bind() and 20 sleeps, so with the default
    // sleep a lasting failure holds the caller for about 20 seconds.
    while (bind(conn->fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) < 0) {
        // No retry and no close here: the code travels up to MakeAllListeners, which closes this
        // connection and those it made before.
        if (errno == EADDRINUSE) return transAddrInUse;
        if (retry-- == 0) {
            TransDiag("SocketCreateListener: failed to bind listener\n");
            CloseSocket(conn);
            return transCreateListenerFailed;
        }
        transSleep(1);
    }
    linger off = {0, 0};
    setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    if (listen(conn->fd, listenBacklog) < 0) {
        TransDiag("SocketCreateListener: listen() failed\n");
        CloseSocket(conn);
        return transCreateListenerFailed;
    }
    conn->flags |= transListener;
    return 0;
}

// An empty text counts as digits, so a missing port takes the numeric path and means display 0.
bool AllDigits(const char* text) {
    for (; *text; text++)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// A port made of digits is a display number, anything else a service name looked up for TCP. After
// a failure the record still belongs to the caller, which must close it.
int SocketINETCreateListener(TransportConnection* conn, const char* port) {
    if (!port) port = "";
    char service[65];
    long portNumber = -1;
    if (AllDigits(port)) {
        // A display whose port would pass 65535 has no port: refused rather
        // than wrapped onto another display's.
        unsigned long value = 0;
        // The bound on value ends the loop early, so a long row of digits cannot overflow. With
        // the base added, 59535 is the last display accepted (port 65535); 59536 is refused.
        for (const char* d = port; *d && value <= 65535; d++)
            value = value * 10 + unsigned(*d - '0');
        if (value + X_TCP_PORT > 65535) {
            TransDiag("SocketINETCreateListener: no port for display %s\n", port);
            return transCreateListenerFailed;
        }
        value += X_TCP_PORT;
        std::snprintf(service, sizeof service, "%lu", value);
        portNumber = static_cast<long>(value);
    } else {
        std::snprintf(service, sizeof service, "%s", port);
        servent* entry = getservbyname(service, "tcp");
        if (!entry) {
            TransDiag("SocketINETCreateListener: Unable to get service for %s\n", service);
            return transCreateListenerFailed;
        }
        portNumber = ntohs(static_cast<CARD16>(entry->s_port));
    }

    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<CARD16>(portNumber));
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    int status = SocketCreateListener(conn, sin);
    if (status < 0) {
        TransDiag("SocketINETCreateListener: ...SocketCreateListener() failed\n");
        return status;
    }
    if (SocketINETGetAddr(conn, false) < 0) {
        TransDiag("SocketINETCreateListener: ...SocketINETGetAddr() failed\n");
        return transCreateListenerFailed;
    }
    return 0;
}

// Answers a new connection or null, with the outcome in status. The record's transport stays null
// here; _XSERVTransAccept sets it.
TransportConnection* SocketINETAccept(TransportConnection* listener, int* status) {
    auto conn = XPtrCallocArray<TransportConnection>(1);
    if (!conn) {
        TransDiag("SocketINETAccept: malloc failed\n");
        *status = transAcceptBadMalloc;
        return nullptr;
    }
    conn->fd = accept(listener->fd, nullptr, nullptr);
    if (conn->fd < 0) {
        TransDiag("SocketINETAccept: accept() failed\n");
        *status = transAcceptFailed;
        return nullptr;
    }
    MarkSocket(conn->fd);
    const char* failed = nullptr;
    if (SocketINETGetAddr(conn.get(), false) < 0)
        failed = "SocketINETAccept: ...SocketINETGetAddr() failed:\n";
    else if (SocketINETGetAddr(conn.get(), true) < 0)
        failed = "SocketINETAccept: ...SocketINETGetPeerAddr() failed:\n";
    if (failed) {
        TransDiag("%s", failed);
        // The smart pointer frees only the record, so the socket and the address already copied
        // are released by hand. The peer address needs nothing: reading it is the last step, and
        // its failure stores none.
        CloseSocket(conn.get());
        Xfree(conn->addr);
        *status = transAcceptMiscError;
        return nullptr;
    }
    conn->index = listener->index;
    *status = transAcceptOk;
    return conn.release();
}

int SocketBytesReadable(TransportConnection* conn, long* count) {
    int n = 0;
    int rc = ioctl(conn->fd, FIONREAD, &n);
    *count = rc < 0 ? 0 : n;
    return rc;
}

long SocketRead(TransportConnection* conn, char* buf, long size) {
    // A negative size would become a huge size_t in the cast below, so it is refused with EINVAL.
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    return recv(conn->fd, buf, static_cast<size_t>(size), 0);
}

long SocketWrite(TransportConnection* conn, const char* buf, long size) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    // A closed peer gives EPIPE here rather than a signal.
    return send(conn->fd, buf, static_cast<size_t>(size), MSG_NOSIGNAL);
}

// Moves the whole vector, continuing after short transfers: -1 when nothing
// moved, else the bytes moved before a failure or end of file.
template <bool writing> long SocketMoveVector(TransportConnection* conn, iovec* iov, int count) {
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    constexpr int window = 16; // pieces handed to one system call
    long moved = 0;
    int i = 0;
    size_t offset = 0; // into iov[i]
    while (true) {
        // Steps over finished and empty pieces, so the first piece handed on has at least one
        // byte. That makes a result of 0 from readv() mean end of file and not an empty request.
        while (i < count && offset >= iov[i].iov_len) {
            i++;
            offset = 0;
        }
        if (i >= count) return moved;
        // A copy of at most 16 pieces, so the caller's vector is left unchanged and a longer one,
        // say 40 pieces, takes at least three calls.
        iovec part[window];
        int n = 0;
        for (int j = i; j < count && n < window; j++, n++) {
            size_t skip = j == i ? offset : 0;
            part[n].iov_base = static_cast<char*>(iov[j].iov_base) + skip;
            part[n].iov_len = iov[j].iov_len - skip;
        }
        ssize_t done;
        if constexpr (writing) {
            msghdr msg{};
            msg.msg_iov = part;
            msg.msg_iovlen = static_cast<size_t>(n);
            done = sendmsg(conn->fd, &msg, MSG_NOSIGNAL);
        } else {
            done = readv(conn->fd, part, n);
        }
        // Bytes already moved win over the error, since the caller must learn how far the transfer
        // came.
        if (done < 0) return moved > 0 ? moved : -1;
        if (done == 0) return moved;
        moved += done;
        size_t left = static_cast<size_t>(done);
        // Advances i and offset by the bytes moved. With pieces of 10 and 20 bytes and 15 moved,
        // the first uses up 10 and the other 5 leave i at 1 and offset at 5; the next call then
        // asks for the remaining 15.
        while (left > 0) {
            size_t here = iov[i].iov_len - offset;
            if (left < here) {
                offset += left;
                left = 0;
            } else {
                left -= here;
                i++;
                offset = 0;
            }
        }
    }
}

long SocketReadv(TransportConnection* conn, iovec* iov, int count) {
    return SocketMoveVector<false>(conn, iov, count);
}

long SocketWritev(TransportConnection* conn, iovec* iov, int count) {
    return SocketMoveVector<true>(conn, iov, count);
}

// Ends both directions but keeps the descriptor, which stays taken until SocketClose.
int SocketDisconnect(TransportConnection* conn) {
    return shutdown(conn->fd, SHUT_RDWR);
}

int SocketClose(TransportConnection* conn) {
    return CloseSocket(conn);
}

// The generic layer tests OpenCLTSServer, ResetListener and GetPeerCredentials for null before
// calling them, so they may be left out. Operations such as Accept, Read and Close are called
// unchecked and must be set.
constexpr TransportRec SocketRow(const char* name, CARD32 flags) {
    return TransportRec{
        .name = name,
        .flags = flags,
        .OpenCOTSServer = SocketOpenCOTSServer,
        .OpenCLTSServer = nullptr,
        .SetOption = SocketSetOption,
        .CreateListener = SocketINETCreateListener,
        .ResetListener = nullptr,
        .Accept = SocketINETAccept,
        .BytesReadable = SocketBytesReadable,
        .Read = SocketRead,
        .Write = SocketWrite,
        .Readv = SocketReadv,
        .Writev = SocketWritev,
        .Disconnect = SocketDisconnect,
        .Close = SocketClose,
        .CloseForCloning = SocketClose,
        // A TCP peer's identity is not ours to know.
        .GetPeerCredentials = nullptr,
    };
}

} // namespace

// Both rows share the operations; "inet" only repeats "tcp". Constant-initialised.
constinit TransportRec TransSocketTCPFuncs = SocketRow("tcp", 0);
// The alias flag makes MakeAllListeners skip this row, which would otherwise try to bind the port
// that "tcp" has just taken. Opening by the name "inet" still works.
constinit TransportRec TransSocketINETFuncs = SocketRow("inet", transAlias);
