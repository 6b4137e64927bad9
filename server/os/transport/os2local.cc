// The "local" transport over OS/2 named pipes: a listening pipe per display
// on which a client announces the name of its own pipe, which the server
// then opens.  Every pipe is attached to hPipeSem with its descriptor as key.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "base/fdmask.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/transport/os2local.h"
#include "os/transport/transpriv.h"

// Carries local connections over named pipes and offers them to the transport layer through the
// function table at the end. A listener is a non-blocking inbound pipe: accepting reads a length
// byte and a name from it, opens the pipe of that name as the connection, and frees the listener
// for the next client. A silent opener would keep the listener occupied, so listeners are kept in
// a list and the expiry pass cuts off those that have waited too long. The semaphore must exist
// before a pipe is attached, which is why opening a server creates it first.
HEV hPipeSem;

namespace {

// Cleared only once the semaphore exists, so a failed creation is tried again by the next open.
int first_time = 1;

constexpr int localFamily = 1; // the local family, as the socket layer numbers it
// Also the largest value of the announcement's length byte, so any announced name fits a buffer of
// maxPipeName + 1 with its terminator.
constexpr std::size_t maxPipeName = 255;

// The address of either end of a pipe.
struct Os2LocalAddr {
    CARD16 family;
    char name[14]; // "local", then zeros
};
static_assert(sizeof(Os2LocalAddr) == 16);

// What a listener keeps between calls: since when an opener has been
// attached without announcing itself (0: none).
struct Os2Listener {
    bool waiting;
    // Milliseconds from Now(), meaningful only while waiting is true; the flag, not a zero here,
    // tells whether an opener is pending.
    CARD32 since;
};
// Borrowed pointers: an entry is added when a server pipe is fully open and must be gone before
// its connection is freed, which _XSERVTransOs2Close sees to.
std::vector<TransportConnection*> listeners;

CARD32 (*clockProc)() = nullptr;

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days; compare two times only by
// unsigned subtraction.
CARD32 Now() {
    if (clockProc) return clockProc();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<CARD32>(static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                               static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL);
}

int init_server_pipes() {
    if (first_time) {
        APIRET rc = DosCreateEventSem(nullptr, &hPipeSem, DC_SEM_SHARED, FALSE);
        if (rc) {
            TransDiag("Os2OpenListener (init_server_pipes): Could not create pipe semaphore, "
                      "rc=%d\n",
                      static_cast<int>(rc));
            return 0;
        }
        first_time = 0;
    }
    return 1;
}

// Both blocks are held locally until both exist, so a failure leaves conn as it was; on success
// conn owns them.
bool MakeAddresses(TransportConnection* conn) {
    auto local = XPtrCallocArray<Os2LocalAddr>(1);
    auto peer = XPtrCallocArray<Os2LocalAddr>(1);
    if (!local || !peer) return false;
    for (Os2LocalAddr* a : {local.get(), peer.get()}) {
        a->family = localFamily;
        // Six bytes take in the terminator; the zeroed allocation supplies the rest of the 14.
        std::memcpy(a->name, "local", 6);
    }
    conn->addr = local.release();
    conn->addrlen = sizeof(Os2LocalAddr);
    conn->peeraddr = peer.release();
    conn->peeraddrlen = sizeof(Os2LocalAddr);
    return true;
}

// Frees memory only. A caller that already has a pipe handle must close it first, because the
// handle is not looked at here.
void FreeParts(TransportConnection* conn) {
    Xfree(conn->addr);
    Xfree(conn->peeraddr);
    Xfree(conn->priv);
    Xfree(conn);
}

void SetModes(int fd) {
    int fl = fcntl(fd, F_GETFL);
    // The flags already set are kept; when they cannot be read the mode is left alone, as writing
    // O_NONBLOCK by itself would drop them.
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A listener whose client has been dealt with takes the next one.
void ResetListener(TransportConnection* l) {
    HPIPE h = static_cast<HPIPE>(l->fd);
    // Disconnecting drops the present opener, and connecting makes the same pipe available again.
    // On a non-blocking pipe ERROR_PIPE_NOT_CONNECTED only means that nobody has opened it yet, so
    // it counts as success.
    DosDisConnectNPipe(h);
    APIRET rc = DosConnectNPipe(h);
    if (rc != NO_ERROR && rc != ERROR_PIPE_NOT_CONNECTED)
        TransDiag("Os2Accept: Unable to reconnect server pipe %d\n", l->fd);
    if (l->priv) static_cast<Os2Listener*>(l->priv)->waiting = false;
}

// A client names its own pipe: only a pipe name without ".." parts or
// control characters, which the stand-in keeps in its private namespace.
bool ClientPipeName(const char* name) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    const char* prefix = "\\PIPE\\";
    for (int i = 0; i < 6; i++) {
        char c = name[i];
        // Ends the check at the terminator, so a name shorter than the prefix is not read past its
        // end.
        if (!c) return false;
        // Positions 0 and 5 take either separator. The letters between are compared with bit 0x20
        // cleared, which folds case: 'p' is 0x70 and becomes 0x50, 'P'.
        if (i == 0 || i == 5 ? !sep(c) : (c & ~0x20) != prefix[i]) return false;
    }
    if (!name[6]) return false;
    for (const char* p = name; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
    // Looks at each part between separators: "\PIPE\a\..\b" is refused for its second part, while
    // "\PIPE\a..b" passes, since only a part of exactly two dots counts.
    for (const char* part = name + 6;;) {
        const char* end = part;
        while (*end && !sep(*end))
            end++;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!*end) return true;
        part = end + 1;
    }
}

// A name from a client, printable in the log.
void Printable(const char* name, char* out, std::size_t size) {
    std::size_t i = 0;
    // Stops one short of size to leave room for the terminator, so a long name is cut, not
    // overrun.
    for (; name[i] && i + 1 < size; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        out[i] = c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
    }
    out[i] = '\0';
}

} // namespace

long _XSERVTransOs2Read(TransportConnection* conn, char* buf, long size);
long _XSERVTransOs2Write(TransportConnection* conn, const char* buf, long size);

// Each failing step undoes the ones before it: the handle is closed, then the parts are freed. The
// connection enters listeners only as the last step, so the list holds no half-built entry.
TransportConnection* _XSERVTransOs2OpenServer(TransportRec*, const char*, const char*,
                                              const char* port) {
    if (!init_server_pipes()) return nullptr;
    TransportConnection* conn =
        static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
    if (!conn) {
        TransDiag("Os2OpenServer: xcalloc(1,%d) failed\n",
                  static_cast<int>(sizeof(TransportConnection)));
        return nullptr;
    }
    // Zeroed memory would say descriptor 0, which is a valid one; -1 marks that there is none yet.
    conn->fd = -1;
    char name[maxPipeName + 1];
    int len;
    // A port that starts with a slash is used whole after the prefix, port "0" becomes
    // "\PIPE\cvn.0", and a null or empty port gets a fixed name.
    if (port && port[0] == '/')
        len = std::snprintf(name, sizeof name, "\\PIPE\\%s", port);
    else if (port && *port)
        len = std::snprintf(name, sizeof name, "\\PIPE\\cvn.%s", port);
    else
        len = std::snprintf(name, sizeof name, "\\PIPE\\corvane");
    // snprintf returns the length the full name needs, so a value above maxPipeName means it was
    // cut. The fixed name is short, so port is not null in this message.
    if (len < 0 || static_cast<std::size_t>(len) > maxPipeName) {
        TransDiag("Os2OpenServer: Pipe name for port %.32s... is longer than %d characters\n", port,
                  static_cast<int>(maxPipeName));
        FreeParts(conn);
        return nullptr;
    }
    HPIPE h = 0;
    // Inbound only: clients send announcements through this pipe, and the connection's traffic
    // uses the pipe they name. With a single instance allowed, a second server on the same name
    // fails here.
    APIRET rc =
        DosCreateNPipe(name, &h, NP_NOINHERIT | NP_ACCESS_INBOUND, NP_NOWAIT | 1, 8192, 0, 0);
    if (rc) {
        TransDiag("Os2OpenServer: Unable to create pipe %s, rc=%d\n", name, static_cast<int>(rc));
        TransDiag("\tProbable cause: there is already another XServer running on display :%s\n",
                  port ? port : "");
        FreeParts(conn);
        return nullptr;
    }
    rc = DosConnectNPipe(h);
    if (rc != NO_ERROR && rc != ERROR_PIPE_NOT_CONNECTED) {
        TransDiag("Os2OpenServer: Unable to connect to pipe %s\n", name);
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    // Zeroed, so the listener starts with no opener waiting.
    conn->priv = Xcalloc(sizeof(Os2Listener));
    if (!conn->priv || !MakeAddresses(conn)) {
        TransDiag("Os2OpenServer: Can't allocate space for the addr\n");
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    conn->index = static_cast<int>(h);
    conn->flags = transListener;
    conn->family = localFamily;
    conn->fd = _imphandle(static_cast<int>(h));
    // A descriptor beyond what an FdMask can hold could not be waited for, so the listener is
    // refused.
    if (conn->fd < 0 || !FdMaskFits(conn->fd)) {
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    // Has to follow _imphandle, because the key is the descriptor that call returns.
    rc = DosSetNPipeSem(h, hPipeSem, static_cast<ULONG>(conn->fd));
    if (rc) {
        TransDiag("Os2OpenCOTSServer: Could not attach sem %d to pipe %d, rc=%d\n",
                  static_cast<int>(hPipeSem), conn->fd, static_cast<int>(rc));
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    SetModes(conn->fd);
    listeners.push_back(conn);
    return conn;
}

// Both server kinds open the same pipe listener; protocol and host have no effect on the name.
TransportConnection* _XSERVTransOs2OpenCOTSServer(TransportRec* trans, const char* protocol,
                                                  const char* host, const char* port) {
    return _XSERVTransOs2OpenServer(trans, protocol, host, port);
}

TransportConnection* _XSERVTransOs2OpenCLTSServer(TransportRec* trans, const char* protocol,
                                                  const char* host, const char* port) {
    return _XSERVTransOs2OpenServer(trans, protocol, host, port);
}

// No option is supported, so every request is refused.
int _XSERVTransOs2SetOption(TransportConnection*, int, int) {
    return -1;
}

// Nothing is left to do: opening the server has already created and connected the pipe.
int _XSERVTransOs2CreateListener(TransportConnection*, const char*) {
    return 0;
}

// An announcement is one length byte and then that many name bytes, for example 11 followed by
// "\PIPE\c1234". Null is returned both for a failure and for an opener that has sent nothing yet.
// Status is written only on success, on a bad announcement and when the first allocation fails;
// the other null returns leave it as the caller had it.
TransportConnection* _XSERVTransOs2Accept(TransportConnection* l, int* status) {
    auto* conn = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
    if (!conn) {
        TransDiag("Os2Accept: xcalloc(1,%d) failed\n",
                  static_cast<int>(sizeof(TransportConnection)));
        *status = transAcceptBadMalloc;
        return nullptr;
    }
    conn->fd = -1;
    unsigned char length = 0;
    long got = _XSERVTransOs2Read(l, reinterpret_cast<char*>(&length), 1);
    if (got < 0 && errno == EAGAIN) {
        // Opened but not announced yet: the announcement wakes us again; one
        // that never comes is cut off by _XSERVTransOs2ExpireListeners.
        AVAILDATA avail;
        ULONG peeked = 0, state = 0;
        auto* wait = static_cast<Os2Listener*>(l->priv);
        // The time is taken only at the first look, so repeated wake-ups do not extend the
        // opener's deadline. The peek asks for 0 bytes: just the pipe's state matters, as EAGAIN
        // also comes when nobody is connected.
        if (wait && !wait->waiting &&
            DosPeekNPipe(static_cast<HPIPE>(l->fd), nullptr, 0, &peeked, &avail, &state) == 0 &&
            state == NP_STATE_CONNECTED) {
            wait->waiting = true;
            wait->since = Now();
        }
        FreeParts(conn);
        return nullptr;
    }
    char name[maxPipeName + 1];
    // The name must be there in full by now: a short read or EAGAIN here counts as a bad
    // announcement and the opener is dropped.
    if (got > 0 && length > 0) got = _XSERVTransOs2Read(l, name, length);
    if (got <= 0 || length == 0 || got != length) {
        *status = transAcceptMiscError;
        FreeParts(conn);
        ResetListener(l);
        return nullptr;
    }
    name[length] = '\0';
    HFILE h = 0;
    ULONG action = 0;
    // A zero byte inside the name makes strlen differ from length, and such a name is refused
    // because the checks and DosOpen would see only its front. DosOpen runs only when both checks
    // pass.
    APIRET rc = std::strlen(name) != length || !ClientPipeName(name)
                    ? ERROR_INVALID_NAME
                    : DosOpen(name, &h, &action, 0, 0, 1, 0x92, nullptr);
    if (rc) {
        char shown[maxPipeName + 1];
        // The name may have just failed the check for control characters, so the raw bytes must
        // not reach the log.
        Printable(name, shown, sizeof shown);
        TransDiag("Os2Accept: Open pipe %s to client failed, rc=%d\n", shown, static_cast<int>(rc));
        TransDiag("\tProbable cause: the client has exited or timed-out.\n");
        FreeParts(conn);
        ResetListener(l);
        return nullptr;
    }
    // Without this a client that stops reading could block the whole server in a write.
    rc = DosSetNPHState(h, NP_NOWAIT);
    if (rc) {
        TransDiag("Os2Accept: Could not set pipe to non-blocking mode, rc=%d\n",
                  static_cast<int>(rc));
        DosClose(h);
        FreeParts(conn);
        ResetListener(l);
        return nullptr;
    }
    // The client's own pipe is open, so the listener can serve others from here on; the failures
    // below therefore do not reset it again.
    ResetListener(l);
    if (!MakeAddresses(conn)) {
        TransDiag("Os2Accept: Can't allocate space for the addr\n");
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    conn->index = static_cast<int>(h);
    conn->family = localFamily;
    conn->fd = _imphandle(static_cast<int>(h));
    if (conn->fd < 0) {
        TransDiag("Os2Accept: Could not import pipe %d into EMX, errno=%d\n", static_cast<int>(h),
                  errno);
        TransDiag("\tProbable cause: EMX has run out of file handles.\n");
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    rc = DosSetNPipeSem(h, hPipeSem, static_cast<ULONG>(conn->fd));
    if (rc) {
        TransDiag("Os2OpenCOTSServer: Could not attach sem %d to pipe %d, rc=%d\n",
                  static_cast<int>(hPipeSem), conn->fd, static_cast<int>(rc));
        DosClose(h);
        FreeParts(conn);
        return nullptr;
    }
    SetModes(conn->fd);
    *status = transAcceptOk;
    return conn;
}

int _XSERVTransOs2BytesReadable(TransportConnection* conn, long* count) {
    AVAILDATA avail;
    ULONG peeked = 0, state = 0;
    APIRET rc = DosPeekNPipe(static_cast<HPIPE>(conn->fd), nullptr, 0, &peeked, &avail, &state);
    // A closing pipe is reported like a failed peek, as EPIPE with a count of 0.
    if (rc || state == NP_STATE_CLOSING) {
        *count = 0;
        errno = EPIPE;
        return -1;
    }
    errno = 0;
    *count = avail.cbpipe;
    return 0;
}

long _XSERVTransOs2Read(TransportConnection* conn, char* buf, long size) {
    // Cleared so that a caller testing errno after the call does not see an older error.
    errno = 0;
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    // A larger request is capped and simply ends as a short transfer.
    ULONG want = size > 0x7fffffffL ? 0x7fffffffU : static_cast<ULONG>(size);
    ULONG done = 0;
    APIRET rc = DosRead(static_cast<HFILE>(conn->fd), buf, want, &done);
    switch (rc) {
    case NO_ERROR:
        return static_cast<long>(done);
    // Nothing to read yet is no failure: EAGAIN tells the caller to come back, and Accept relies
    // on it to tell a silent opener from a broken one.
    case ERROR_PIPE_BUSY:
    case ERROR_NO_DATA:
        errno = EAGAIN;
        break;
    case ERROR_INVALID_HANDLE:
        errno = EBADF;
        break;
    case ERROR_BROKEN_PIPE:
    case ERROR_BAD_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
        errno = EPIPE;
        break;
    default: // the disk-full codes too
        errno = EINVAL;
    }
    return -1;
}

long _XSERVTransOs2Write(TransportConnection* conn, const char* buf, long size) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    ULONG want = size > 0x7fffffffL ? 0x7fffffffU : static_cast<ULONG>(size);
    ULONG done = 0;
    APIRET rc = DosWrite(static_cast<HFILE>(conn->fd), buf, want, &done);
    switch (rc) {
    case NO_ERROR:
        // A write of 0 bytes may return 0, but a full pipe must not: a loop that continues on any
        // count from 0 up, as in StandardFlushClient, would spin.
        if (done > 0 || want == 0) return static_cast<long>(done);
        errno = EAGAIN; // nothing fitted: never a count of 0
        break;
    // Full here means the pipe has no room at the moment, so the write can be tried again later.
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        errno = EAGAIN;
        break;
    case ERROR_INVALID_HANDLE:
        errno = EBADF;
        break;
    case ERROR_BROKEN_PIPE:
    case ERROR_BAD_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
        errno = EPIPE;
        break;
    default: // busy and no data too
        errno = EINVAL;
    }
    return -1;
}

namespace {

// Element by element: the bytes moved until a short transfer, or -1 when
// the first element moved nothing.
template <bool writing> long MoveVector(TransportConnection* conn, iovec* iov, int count) {
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    long total = 0;
    for (int i = 0; i < count; i++) {
        long len = static_cast<long>(iov[i].iov_len);
        // An empty element is passed over, so that it neither ends the loop nor reaches the pipe.
        if (len == 0) continue;
        long n;
        if constexpr (writing)
            n = _XSERVTransOs2Write(conn, static_cast<const char*>(iov[i].iov_base), len);
        else
            n = _XSERVTransOs2Read(conn, static_cast<char*>(iov[i].iov_base), len);
        // Bytes already moved must be reported, or the caller would send them twice. With elements
        // of 100 and 50 bytes and an error on the second, the result is 100 and the error shows on
        // the next call.
        if (n < 0) return total > 0 ? total : -1;
        total += n;
        // Going on after a short transfer would leave a gap in the stream: 100 bytes and then 20
        // of 50 give 120, and later elements wait.
        if (n < len) break;
    }
    return total;
}

} // namespace

long _XSERVTransOs2Readv(TransportConnection* conn, struct iovec* iov, int count) {
    long n = MoveVector<false>(conn, iov, count);
    // EINVAL stands for the errors Read has no code for; callers of the vector form see them as a
    // lost connection.
    if (n < 0 && errno == EINVAL) errno = EPIPE;
    return n;
}

long _XSERVTransOs2Writev(TransportConnection* conn, struct iovec* iov, int count) {
    long n = MoveVector<true>(conn, iov, count);
    if (n < 0 && errno == EINVAL) errno = EPIPE;
    if (n < 0 && errno == ENOSPC) errno = EAGAIN;
    return n;
}

// Does nothing and reports success; the pipe stays open until it is closed.
int _XSERVTransOs2Disconnect(TransportConnection*) {
    return 0;
}

int _XSERVTransOs2Close(TransportConnection* conn) {
    // Leaves the list first, so that the expiry pass cannot reach a closed listener. An accepted
    // connection is not in the list and passes through unchanged.
    for (std::size_t i = 0; i < listeners.size(); i++)
        if (listeners[i] == conn) {
            listeners.erase(listeners.begin() + static_cast<long>(i));
            break;
        }
    // Only priv is released; the connection and its two addresses still belong to the caller.
    Xfree(conn->priv);
    conn->priv = nullptr;
    int rc = 0;
    if (conn->fd >= 0) rc = DosClose(static_cast<HFILE>(conn->fd)) == NO_ERROR ? 0 : -1;
    // Makes a second close skip DosClose and return 0, so a reused handle number is not closed by
    // mistake.
    conn->fd = -1;
    return rc;
}

int _XSERVTransOs2CloseForCloning(TransportConnection* conn) {
    return _XSERVTransOs2Close(conn);
}

// Returns the milliseconds until the next listener is due, or -1 when none is waiting, so a caller
// can bound its sleep. With a timeout of 1000 and openers that have waited 400 and 900, the result
// is 100.
long _XSERVTransOs2ExpireListeners(CARD32 timeout) {
    long next = -1;
    CARD32 now = Now();
    for (TransportConnection* l : listeners) {
        auto* wait = static_cast<Os2Listener*>(l->priv);
        if (!wait || !wait->waiting) continue;
        // Unsigned subtraction stays right across the wrap: since 0xFFFFFFF0 and now 0x10 give 32.
        CARD32 waited = now - wait->since;
        if (waited >= timeout) {
            // This also clears waiting, so the listener no longer counts towards the next
            // deadline.
            ResetListener(l);
            continue;
        }
        long left = static_cast<long>(timeout - waited);
        if (next < 0 || left < next) next = left;
    }
    return next;
}

int _XSERVTransOs2GetPeerCredentials(TransportConnection* conn, CARD32* uid, CARD32* gid) {
    ULONG u = 0, g = 0;
    // A listener has no single peer to ask about. The results go to locals first, so uid and gid
    // are untouched when -1 is returned.
    if (conn->flags & transListener || conn->fd < 0 ||
        os2QueryNPipePeer(static_cast<HPIPE>(conn->fd), &u, &g) != NO_ERROR)
        return -1;
    *uid = u;
    *gid = g;
    return 0;
}

// Null brings back the monotonic clock. Changing clocks while an opener waits would compare times
// from two sources.
void _XSERVTransOs2SetClock(CARD32 (*clock)()) {
    clockProc = clock;
}

// constinit has the table filled in before any dynamic initializer runs, so start-up order does
// not matter to its users.
constinit TransportRec _XSERVTransOS2LocalFuncs = {
    .name = "local",
    .flags = transLocal,
    .OpenCOTSServer = _XSERVTransOs2OpenCOTSServer,
    .OpenCLTSServer = _XSERVTransOs2OpenCLTSServer,
    .SetOption = _XSERVTransOs2SetOption,
    .CreateListener = _XSERVTransOs2CreateListener,
    .ResetListener = nullptr,
    .Accept = _XSERVTransOs2Accept,
    .BytesReadable = _XSERVTransOs2BytesReadable,
    .Read = _XSERVTransOs2Read,
    .Write = _XSERVTransOs2Write,
    .Readv = _XSERVTransOs2Readv,
    .Writev = _XSERVTransOs2Writev,
    .Disconnect = _XSERVTransOs2Disconnect,
    .Close = _XSERVTransOs2Close,
    .CloseForCloning = _XSERVTransOs2CloseForCloning,
    .GetPeerCredentials = _XSERVTransOs2GetPeerCredentials,
};
