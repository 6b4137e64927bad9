// Listeners, acceptance, refusal and closing of client connections.
#include "os/connection.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/dispatch/ddx.h"
#include "os/access.h"
#include "os/auth.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/transport/transport.h"
#include "os/xdmcp.h"

FdMask AllSockets, AllClients, EnabledDevices, WellKnownConnections;
FdMask ClientsWithInput, IgnoredClientsWithInput, ClientsWriteBlocked, OutputPending;
FdMask GrabImperviousClients, SavedAllClients, SavedAllSockets, SavedClientsWithInput;
FdMask LastSelectMask;
int ConnectionTranslation[fdMaskBits];
int lastfdesc;
int GrabInProgress;

namespace {

TransportConnection** ListenTransConns;
int* ListenTransFds;
int ListenTransCount;
Bool RunFromSmartParent;
pid_t ParentProcess;

// Any descriptor the masks can hold may serve a client, as far as the
// process may open that many.
int ComputeLastFdesc() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(fdMaskBits))
        return static_cast<int>(limit.rlim_cur);
    return fdMaskBits;
}

void NotifyParent() {
    if (RunFromSmartParent && ParentProcess > 0) kill(ParentProcess, SIGUSR1);
}

} // namespace

ClientConnection* AllocNewConnection(TransportConnection* trans, int fd, CARD32 connTime,
                                     ConnectionFlushProc flush, ConnectionCloseProc close) {
    if (trans && (fd >= lastfdesc || !FdMaskFits(fd))) return nullptr;
    auto oc = XPtrArray<ClientConnection>(1);
    if (!oc) return nullptr;
    *oc =
        ClientConnection{fd, nullptr, nullptr, 0, connTime, trans, nullptr, nullptr, close, flush};
    Client* client = NextAvailableClient(oc.get());
    if (!client) return nullptr;
    if (trans) {
        ConnectionTranslation[fd] = client->index;
        if (GrabInProgress) {
            FdMaskSet(SavedAllClients, fd);
            FdMaskSet(SavedAllSockets, fd);
        } else {
            FdMaskSet(AllClients, fd);
            FdMaskSet(AllSockets, fd);
        }
    }
    return oc.release();
}

Client* AllocLbxClientConnection(Client* proxyClient, LbxProxy* proxy, ConnectionFlushProc flush,
                                 ConnectionCloseProc close) {
    ClientConnection* own = proxyClient->connection;
    if (!own) return nullptr;
    auto oc = XPtrArray<ClientConnection>(1);
    if (!oc) return nullptr;
    *oc = ClientConnection{own->fd, nullptr, nullptr, 0, 0, nullptr, proxy, nullptr, close, flush};
    Client* client = NextAvailableClient(oc.get());
    if (!client) {
        FreeOsBuffers(oc.get());
        return nullptr;
    }
    (void)oc.release(); // the client holds it
    return client;
}

void LbxProxyConnection(Client* client, LbxProxy* proxy, ConnectionFlushProc flush,
                        ConnectionCloseProc close) {
    ClientConnection* oc = client->connection;
    if (!oc) return;
    (void)oc->Flush(client, oc, nullptr, 0);
    if (oc->output) CompactOutput(oc->output);
    oc->proxy = proxy;
    oc->Flush = flush;
    oc->Close = close;
}

void LbxEndProxyConnection(Client* client) {
    ClientConnection* oc = client->connection;
    if (!oc) return;
    oc->proxy = nullptr;
    oc->Flush = StandardFlushClient;
    oc->Close = CloseDownFileDescriptor;
}

namespace {

// Connections being refused.  Each gets its refusal once its byte-order
// byte is in, or is closed after a short wait; the server never blocks on
// one, so silent connections at the client limit stall nobody.
struct Refusal {
    TransportConnection* trans;
    CARD32 deadline;
    const char* reason;
};
constexpr int MaxRefusals = 32;
constexpr CARD32 RefusalWaitMs = 200;
Refusal refusals[MaxRefusals];
int refusalCount;

// The refusal block in the byte order the client named ('l' or 'B');
// anything else gets nothing.
void SendRefusal(TransportConnection* trans, char byteOrder, const char* reason) {
    bool lsbFirst = byteOrder == 'l';
    if (!lsbFirst && byteOrder != 'B') return;
    const CARD16 reasonLength = static_cast<CARD16>(std::strlen(reason));
    const CARD16 units = static_cast<CARD16>((reasonLength + 3) / 4);
    auto put16 = [lsbFirst](char* at, CARD16 v) {
        at[lsbFirst ? 0 : 1] = static_cast<char>(v & 0xff);
        at[lsbFirst ? 1 : 0] = static_cast<char>(v >> 8);
    };
    char prefix[8];
    prefix[0] = 0; // failed
    prefix[1] = static_cast<char>(reasonLength);
    put16(prefix + 2, 11);
    put16(prefix + 4, 0);
    put16(prefix + 6, units);
    static char pad[3];
    struct iovec iov[3] = {
        {prefix, sizeof prefix},
        {const_cast<char*>(reason), reasonLength},
        {pad, static_cast<size_t>(units * 4 - reasonLength)},
    };
    (void)_XSERVTransWritev(trans, iov, 3);
    // Closing with unread input would reset the connection and could throw
    // the refusal away before the client reads it: take what has arrived.
    char sink[512];
    for (int i = 0; i < 16 && _XSERVTransRead(trans, sink, sizeof sink) > 0; i++) {
    }
}

void EndRefusal(int i) {
    _XSERVTransClose(refusals[i].trans);
    refusals[i] = refusals[--refusalCount];
}

// Answers the refusal when the byte-order byte is there; TRUE when done
// with the connection (answered, closed by the peer or failed).
Bool TryRefusal(TransportConnection* trans, const char* reason) {
    char byteOrder = 0;
    long got = _XSERVTransRead(trans, &byteOrder, 1);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return FALSE;
    if (got == 1) SendRefusal(trans, byteOrder, reason);
    return TRUE;
}

// Refuses the connection; byteOrder is 0 while the client has not sent it.
void QueueRefusal(TransportConnection* trans, const char* reason, char byteOrder) {
    if (byteOrder) {
        SendRefusal(trans, byteOrder, reason);
        _XSERVTransClose(trans);
        return;
    }
    // One the wait cannot watch gets only what has arrived already.
    if (TryRefusal(trans, reason) || !FdMaskFits(trans->fd)) {
        _XSERVTransClose(trans);
        return;
    }
    if (refusalCount == MaxRefusals) {
        int oldest = 0;
        for (int i = 1; i < refusalCount; i++)
            if (static_cast<INT32>(refusals[i].deadline - refusals[oldest].deadline) < 0)
                oldest = i;
        EndRefusal(oldest);
    }
    refusals[refusalCount++] = Refusal{trans, OsTimeInMillis() + RefusalWaitMs, reason};
}

constexpr char MaxClientsReason[] = "Maximum number of clients reached";

} // namespace

void AddRefusalsToMask(FdMask& mask, long long* waitMs) {
    CARD32 now = OsTimeInMillis();
    for (int i = 0; i < refusalCount; i++) {
        FdMaskSet(mask, refusals[i].trans->fd);
        INT32 left = static_cast<INT32>(refusals[i].deadline - now);
        long long ms = left > 0 ? left : 0;
        if (*waitMs < 0 || ms < *waitMs) *waitMs = ms;
    }
}

void ServeRefusals(FdMask& readable) {
    CARD32 now = OsTimeInMillis();
    for (int i = 0; i < refusalCount;) {
        int fd = refusals[i].trans->fd;
        Bool ready = FdMaskIsSet(readable, fd);
        FdMaskClear(readable, fd);
        if ((ready && TryRefusal(refusals[i].trans, refusals[i].reason)) ||
            static_cast<INT32>(refusals[i].deadline - now) <= 0)
            EndRefusal(i);
        else
            i++;
    }
}

void RefuseConnectionInSetUp(Client* client, const char* reason) {
    ClientConnection* oc = client->connection;
    if (!oc || !oc->trans_conn || oc->proxy) return;
    // The byte order is the current request's fifth byte (behind the
    // fake header) once the prefix has come.
    char byteOrder = 0;
    if (const RequestBuffer* oci = oc->input) {
        long gotnow = oci->bufcnt - (oci->bufptr - oci->buffer);
        if (gotnow >= 5) byteOrder = oci->bufptr[4];
    }
    TransportConnection* trans = oc->trans_conn;
    // The close that follows then only clears the masks.
    oc->trans_conn = nullptr;
    if (byteOrder != 'l' && byteOrder != 'B') byteOrder = 0;
    QueueRefusal(trans, reason, byteOrder);
}

void CreateWellKnownSockets() {
    InstallConnectionAuthFuncs();
    FdMaskZero(AllSockets);
    FdMaskZero(AllClients);
    FdMaskZero(LastSelectMask);
    FdMaskZero(ClientsWithInput);
    for (int& index : ConnectionTranslation)
        index = 0;
    FdMaskZero(WellKnownConnections);
    lastfdesc = ComputeLastFdesc();

    // The display number as the transports take it; one too large for any
    // port stays too large (no overflow) and the transports refuse it.
    char port[20];
    long number = std::strtol(display, nullptr, 10);
    if (number < 0 || number > 99999) number = 99999;
    std::snprintf(port, sizeof port, "%ld", number);

    // Before the first listener: a peer that sees the port open may signal at
    // once, and must find the handlers in place.
    OsSignal(SIGPIPE, SIG_IGN);
    OsSignal(SIGHUP, AutoResetServer);
    OsSignal(SIGINT, GiveUp);
    OsSignal(SIGTERM, GiveUp);

    if (protNoListen && _XSERVTransNoListen(protNoListen) != 0)
        FatalError("Failed to disable listen for %s", protNoListen);

    int partial = 0;
    if (_XSERVTransMakeAllCOTSServerListeners(port, &partial, &ListenTransCount,
                                              &ListenTransConns) == 0 &&
        ListenTransCount >= 1) {
        if (partial && !PartialNetwork) FatalError("Failed to establish all listening sockets");
        ListenTransFds = XallocArray<int>(static_cast<unsigned long>(ListenTransCount));
        if (!ListenTransFds) FatalError("Failed to establish all listening sockets");
        for (int i = 0; i < ListenTransCount; i++) {
            int fd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
            ListenTransFds[i] = fd;
            FdMaskSet(WellKnownConnections, fd);
            if (!_XSERVTransIsLocal(ListenTransConns[i])) DefineSelf(fd);
        }
    }
    if (FdMaskIsEmpty(WellKnownConnections))
        FatalError(
            "Cannot establish any listening sockets - Make sure an X server isn't already running");

    AllSockets = WellKnownConnections;
    ResetHosts(display);

    // A parent that started us with SIGUSR1 ignored waits for it as the
    // sign that connections are accepted.
    if (OsSignal(SIGUSR1, SIG_IGN) == SIG_IGN) RunFromSmartParent = TRUE;
    ParentProcess = getppid();
    NotifyParent();
    XdmcpInit();
}

void ResetWellKnownSockets() {
    ResetOsBuffers();
    for (int i = 0; i < ListenTransCount;) {
        int status = _XSERVTransResetListener(ListenTransConns[i]);
        if (status == transResetFailure) {
            FdMaskClear(WellKnownConnections, ListenTransFds[i]);
            FdMaskClear(AllSockets, ListenTransFds[i]);
            _XSERVTransClose(ListenTransConns[i]);
            ListenTransCount--;
            ListenTransConns[i] = ListenTransConns[ListenTransCount];
            ListenTransFds[i] = ListenTransFds[ListenTransCount];
            continue;
        }
        if (status == transResetNewFd) {
            int fd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
            FdMaskClear(WellKnownConnections, ListenTransFds[i]);
            FdMaskClear(AllSockets, ListenTransFds[i]);
            ListenTransFds[i] = fd;
            FdMaskSet(WellKnownConnections, fd);
            FdMaskSet(AllSockets, fd);
        }
        i++;
    }
    ResetAuthorization();
    ResetHosts(display);
    NotifyParent();
    XdmcpReset();
}

void CloseWellKnownConnections() {
    for (int i = 0; i < ListenTransCount; i++) {
        FdMaskClear(WellKnownConnections, ListenTransFds[i]);
        FdMaskClear(AllSockets, ListenTransFds[i]);
        _XSERVTransClose(ListenTransConns[i]);
    }
    while (refusalCount)
        EndRefusal(refusalCount - 1);
    Xfree(ListenTransConns);
    Xfree(ListenTransFds);
    ListenTransConns = nullptr;
    ListenTransFds = nullptr;
    ListenTransCount = 0;
}

Bool EstablishNewConnections(Client*, pointer closure) {
    FdMask ready;
    FdMaskAnd(ready, *static_cast<FdMask*>(closure), WellKnownConnections);
    if (FdMaskIsEmpty(ready)) return TRUE;

    CARD32 now = OsTimeInMillis();
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (!client) continue;
        ClientConnection* oc = client->connection;
        if ((oc && oc->conn_time && now - oc->conn_time >= TimeOutValue) ||
            (client->exceptionStatus && !client->clientGone))
            CloseDownClient(client);
    }

    FdMaskForEach(ready, [](int fd) {
        int l = 0;
        while (l < ListenTransCount && ListenTransFds[l] != fd)
            l++;
        if (l == ListenTransCount) return;
        int status;
        TransportConnection* trans = _XSERVTransAccept(ListenTransConns[l], &status);
        if (!trans) return;
        int newfd = _XSERVTransGetConnectionNumber(trans);
        _XSERVTransSetOption(trans, transNonBlocking, 1);
        // Output is gathered and written once per flush already; holding
        // back the tail of a reply for the peer's delayed ack only stalls it.
        if (trans->family == AF_INET) {
            int one = 1;
            setsockopt(newfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        if (!AllocNewConnection(trans, newfd, OsTimeInMillis(), StandardFlushClient,
                                CloseDownFileDescriptor)) {
            QueueRefusal(trans, MaxClientsReason, 0);
        }
    });
    return TRUE;
}

void CloseDownFileDescriptor(Client* client) {
    ClientConnection* oc = client->connection;
    int fd = oc->fd;
    if (oc->trans_conn) {
        _XSERVTransDisconnect(oc->trans_conn);
        _XSERVTransClose(oc->trans_conn);
        oc->trans_conn = nullptr;
    }
    if (!FdMaskFits(fd)) return;
    ConnectionTranslation[fd] = 0;
    FdMaskClear(AllSockets, fd);
    FdMaskClear(AllClients, fd);
    FdMaskClear(ClientsWithInput, fd);
    FdMaskClear(IgnoredClientsWithInput, fd);
    FdMaskClear(GrabImperviousClients, fd);
    if (GrabInProgress) {
        FdMaskClear(SavedAllClients, fd);
        FdMaskClear(SavedAllSockets, fd);
        FdMaskClear(SavedClientsWithInput, fd);
    }
    FdMaskClear(ClientsWriteBlocked, fd);
    if (FdMaskIsEmpty(ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    FdMaskClear(OutputPending, fd);
}

void CloseDownConnection(Client* client) {
    ClientConnection* oc = client->connection;
    if (!oc) return;
    if (oc->output && oc->output->count) oc->Flush(client, oc, nullptr, 0);
    XdmcpCloseDisplay(oc->fd);
    oc->Close(client);
    FreeOsBuffers(oc);
    Xfree(oc);
    client->connection = nullptr;
    if (auditTrailLevel > 1) AuditF("client %d disconnected\n", client->index);
}

void CheckConnections() {
    FdMask candidates = AllClients;
    FdMaskForEach(candidates, [](int fd) {
        FdMask one{};
        FdMaskSet(one, fd);
        struct timeval zero = {0, 0};
        int r;
        do {
            FdMask probe = one;
            r = ddxProcs.os2PseudoSelect(fd + 1, &probe, nullptr, nullptr, &zero);
        } while (r < 0 && errno == EINTR);
        if (r >= 0 || errno != EBADF) return;
        int index = ConnectionTranslation[fd];
        if (index && clients[index]) CloseDownClient(clients[index]);
    });
}

int ClientConnectionNumber(Client* client) {
    return client->connection ? client->connection->fd : -1;
}

Bool ClientPeerCredentials(Client* client, CARD32* uid, CARD32* gid) {
    ClientConnection* oc = client ? client->connection : nullptr;
    if (!oc || oc->proxy || !oc->trans_conn) return FALSE;
    return _XSERVTransGetPeerCredentials(oc->trans_conn, uid, gid) == 0 ? TRUE : FALSE;
}

XID AuthorizationIDOfClient(Client* client) {
    return client->connection ? client->connection->auth_id : 0;
}
