// The display's side of the display-manager protocol over UDP: finding a
// manager, requesting and confirming a session, keeping it alive and ending
// the generation when it ends.  Once a manager is chosen only its address
// and port are listened to, and each packet only in the state that waits
// for it, so a forged datagram changes nothing.
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/window/screensaver.h"
#include "os/access.h"
#include "os/auth.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/xdmcpconfig.h"
#include "os/xdmcppriv.h"

namespace {

// Both limits are in seconds. RecvAlive doubles the wait from 180 for an idle display: 360, 720
// and so on to 46080; the ninth doubling gives 92160 and is cut to 86400, one day.
constexpr int MaxKeepaliveDormancy = 86400;
constexpr int defaultKeepaliveDormancy = 180;
constexpr char unwillingText[] = "Host unwilling";

const Mechanism* authenticationInUse = nullptr; // null: no authentication

// The protocol's state.
int state = XDM_OFF;
// The manager whose Willing was taken. Requests, manages and keepalives go here, and ReceivePacket
// compares later senders with it.
sockaddr_in req_sockaddr;
socklen_t req_socklen = 0;
// Taken from Accept and sent back in Manage and KeepAlive. A Refuse or Failed with another ID is
// ignored, while an Alive with another ID ends the session.
CARD32 SessionID = 0;
// The descriptor of the client that turned the managed display into a running session; only its
// closing ends that session.
int sessionSocket = -1;
CARD16 DisplayNumber = 0;
// An absolute time in milliseconds on the OsTimeInMillis clock, or 0 when nothing is awaited.
CARD32 timeOutTime = 0;
// Time-outs in a row since the last accepted answer. It sets both the length of the next wait and
// the moment of giving up.
int timeOutRtx = 0;
int keepaliveDormancy = defaultKeepaliveDormancy;

int xdmcpSocket = -1;
// One buffer serves every outgoing packet, so a packet must be sent before the next one is
// started.
XdmcpBuffer outBuffer;
CARD8 inData[XDM_MAX_MSGLEN];

ssize_t RealSend(int fd, const void* data, size_t length, const sockaddr_in* to) {
    return sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(to), sizeof *to);
}
XdmcpSendProc sendProc = RealSend;

void XdmcpWarning(const char* text) {
    ErrorF("XDMCP warning: %s\n", text);
}

// The status is counted, not null-terminated, so its length is passed as width and precision to
// keep the print within its bytes.
[[noreturn]] void XdmcpFatal(const char* type, const ARRAY8& status) {
    int length = status.length;
    FatalError("XDMCP fatal error: %s %*.*s\n", type, length, length,
               status.data ? reinterpret_cast<const char*>(status.data) : "");
}

// The result borrows the string and must not be given to code that frees an ARRAY8.
ARRAY8 Text(const char* text) {
    ARRAY8 a;
    a.length = static_cast<CARD16>(std::strlen(text));
    a.data = reinterpret_cast<const CARD8*>(text);
    return a;
}

// The signed difference keeps the comparison right when the 32-bit clock wraps. With when
// 0xFFFFFFF0 and now 0x10 the difference is 32, so the time has passed. The two times must lie
// within 2^31 milliseconds, about 24 days, of each other.
bool Passed(CARD32 when, CARD32 now) {
    return static_cast<INT32>(now - when) >= 0;
}

// 0 means "no time-out", so a deadline landing on it moves by a millisecond.
CARD32 Deadline(CARD32 now, CARD32 seconds) {
    // The sum may wrap, which Passed allows for. At now = 4294965296 a wait of 2 seconds gives
    // exactly 0, and 1 is returned instead.
    CARD32 when = now + seconds * 1000;
    return when ? when : 1;
}

bool SameSender(const sockaddr_in& from, const sockaddr_in& expected) {
    return from.sin_family == AF_INET && from.sin_port == expected.sin_port &&
           from.sin_addr.s_addr == expected.sin_addr.s_addr;
}

// A view of the mechanism's own name, empty when no authentication is in use; the caller does not
// own it.
ARRAY8 InUseName() {
    return authenticationInUse ? authenticationInUse->name : ARRAY8{};
}

// Size on the wire: a 16-bit length and the bytes. "MIT-unspecified" takes 2 + 15 = 17.
int Array8Size(const ARRAY8& a) {
    return 2 + a.length;
}

// One count byte and then each string. An empty list takes 1 byte; names of 3 and 5 bytes take 1 +
// 5 + 7 = 13.
int ListSize(const ArrayList& list) {
    int size = 1;
    for (int i = 0; i < list.count; i++)
        size += Array8Size(list.items[i]);
    return size;
}

// Sends whatever outBuffer holds. A missing socket, an error and a partial send all give false,
// and the senders below leave the retry to the time-out.
bool Send(const sockaddr_in* to) {
    if (xdmcpSocket < 0) return false;
    ssize_t sent = sendProc(xdmcpSocket, outBuffer.data, static_cast<size_t>(outBuffer.count), to);
    return sent == outBuffer.count;
}

// Header for a body of length bytes; false when it cannot be written.
bool Start(CARD16 opcode, int length) {
    // The header carries the body's length before the body is written, so each caller must work
    // out the exact size of what it writes afterwards.
    if (length < 0 || length > XDM_MAX_MSGLEN - XDM_HEADER_SIZE) return false;
    XdmcpHeader header{XDM_PROTOCOL_VERSION, opcode, static_cast<CARD16>(length)};
    return XdmcpWriteHeader(&outBuffer, &header);
}

void SendQuery() {
    CARD16 opcode;
    int next;
    switch (state) {
    case XDM_QUERY:
        opcode = QUERY;
        next = XDM_COLLECT_QUERY;
        break;
    case XDM_BROADCAST:
        opcode = BROADCAST_QUERY;
        next = XDM_COLLECT_BROADCAST_QUERY;
        break;
    // Of the states SendPacket passes on, only XDM_INDIRECT reaches this case.
    default:
        opcode = INDIRECT_QUERY;
        next = XDM_COLLECT_INDIRECT_QUERY;
        break;
    }
    if (Start(opcode, ListSize(AuthenticationNames)) &&
        XdmcpWriteARRAYofARRAY8(&outBuffer, AuthenticationNames.items, AuthenticationNames.count)) {
        if (state == XDM_BROADCAST) {
            for (int i = 0; i < NumBroadcastAddresses; i++)
                Send(&BroadcastAddresses[i]);
        } else {
            Send(&ManagerAddress);
        }
    }
    // The state moves on even if nothing went out. The deadline set by SendPacket then brings
    // Timeout, which turns the state back and queries again.
    state = next;
}

// Unlike the other senders, this one moves to the waiting state only after a complete send.
// Otherwise the state stays XDM_START_CONNECTION, which Timeout leaves as it is, so the request is
// built and tried again.
void SendRequest() {
    ARRAY8 authenName = InUseName();
    ARRAY8 authenData{};
    if (authenticationInUse && authenticationInUse->generator)
        authenticationInUse->generator(&authenticationInUse->data, &authenData, REQUEST);
    int nTypes = ConnectionAddresses.count;
    // The terms follow the order of the writes below. The types take a count byte and 2 bytes
    // each: one connection with a 4-byte address gives 3 bytes of types and 1 + 2 + 4 = 7 of
    // addresses. The sum is a long and is checked before it is narrowed for Start.
    long length = 2 + (1 + 2L * nTypes) + ListSize(ConnectionAddresses) + Array8Size(authenName) +
                  Array8Size(authenData) + ListSize(AuthorizationNames) +
                  Array8Size(ManufacturerDisplayID);
    if (length > XDM_MAX_MSGLEN) return;
    if (!Start(REQUEST, static_cast<int>(length)) || !XdmcpWriteCARD16(&outBuffer, DisplayNumber) ||
        !XdmcpWriteARRAY16(&outBuffer, ConnectionTypes, nTypes) ||
        !XdmcpWriteARRAYofARRAY8(&outBuffer, ConnectionAddresses.items, nTypes) ||
        !XdmcpWriteARRAY8(&outBuffer, &authenName) || !XdmcpWriteARRAY8(&outBuffer, &authenData) ||
        !XdmcpWriteARRAYofARRAY8(&outBuffer, AuthorizationNames.items, AuthorizationNames.count) ||
        !XdmcpWriteARRAY8(&outBuffer, &ManufacturerDisplayID))
        return;
    if (Send(&req_sockaddr)) state = XDM_AWAIT_REQUEST_RESPONSE;
}

void SendManage() {
    // Session ID, display number and class: with a 15-byte class the body is 4 + 2 + 17 = 23
    // bytes.
    if (Start(MANAGE, 4 + 2 + Array8Size(DisplayClass)) &&
        XdmcpWriteCARD32(&outBuffer, SessionID) && XdmcpWriteCARD16(&outBuffer, DisplayNumber) &&
        XdmcpWriteARRAY8(&outBuffer, &DisplayClass))
        Send(&req_sockaddr);
    state = XDM_AWAIT_MANAGE_RESPONSE;
}

void SendKeepAlive() {
    if (Start(KEEPALIVE, 2 + 4) && XdmcpWriteCARD16(&outBuffer, DisplayNumber) &&
        XdmcpWriteCARD32(&outBuffer, SessionID))
        Send(&req_sockaddr);
    state = XDM_AWAIT_ALIVE_RESPONSE;
}

// The state chooses the packet, so callers set it first. The deadline is renewed whether or not
// the packet went out, which is what makes a lost or unsent packet be tried again.
void SendPacket() {
    switch (state) {
    case XDM_QUERY:
    case XDM_BROADCAST:
    case XDM_INDIRECT:
        SendQuery();
        break;
    case XDM_START_CONNECTION:
        SendRequest();
        break;
    case XDM_MANAGE:
        SendManage();
        break;
    case XDM_KEEPALIVE:
        SendKeepAlive();
        break;
    default:
        break;
    }
    // 2, 4, 8, 16, then 32 seconds.
    CARD32 seconds = timeOutRtx >= 4 ? 32 : CARD32{2} << timeOutRtx;
    timeOutTime = Deadline(OsTimeInMillis(), seconds);
}

// The answer must name the mechanism in use. Two empty names mean that no authentication was
// agreed, and that passes. Once a non-empty name has matched, authenticationInUse cannot be null;
// a mechanism without a validator fails.
Bool CheckAuthentication(const ARRAY8& name, const ARRAY8& data, int packetType) {
    ARRAY8 inUse = InUseName();
    if (!SameArray(inUse, name.data, name.length)) return FALSE;
    if (name.length == 0) return TRUE;
    return authenticationInUse->validator &&
           authenticationInUse->validator(&authenticationInUse->data, &data, packetType);
}

// An unknown name leaves no mechanism in use, just as an empty one does. If a name was registered
// twice, the later entry wins, since the loop runs to the end.
void SelectAuthentication(const ARRAY8& name) {
    authenticationInUse = nullptr;
    if (name.length == 0) return;
    for (int i = 0; i < NumMechanisms; i++)
        if (SameArray(mechanisms[i].name, name.data, name.length))
            authenticationInUse = &mechanisms[i];
}

// Asks the dispatcher for a reset and starts looking for a manager at once. The count is cleared
// before SendPacket so that the first wait is again 2 seconds.
void DeadSession(const char* reason) {
    ErrorF("XDM: %s, declaring session dead\n", reason);
    state = XDM_INIT_STATE;
    dispatchException |= DispatchReset;
    isItTimeToYield = true;
    timeOutTime = 0;
    timeOutRtx = 0;
    SendPacket();
}

void Timeout() {
    timeOutRtx++;
    // The session is declared dead at the fourth time-out in a row, after four keepalives and
    // waits of 2 + 4 + 8 + 16 = 30 seconds. This test must come before the general limit, which
    // would only stop and wait for input.
    if (state == XDM_AWAIT_ALIVE_RESPONSE && timeOutRtx > 3) {
        DeadSession("too many keepalive retransmissions");
        return;
    }
    // Seven sends have gone unanswered, with waits of 2 + 4 + 8 + 16 + 32 + 32 + 32 = 126 seconds.
    // With no deadline left the protocol rests until XdmcpWakeupHandler sees input from a device.
    if (timeOutRtx >= 7) {
        ErrorF("XDM: too many retransmissions\n");
        state = XDM_AWAIT_USER_INPUT;
        timeOutTime = 0;
        timeOutRtx = 0;
        return;
    }
    // Each waiting state goes back to the state that sends its packet, and SendPacket repeats it
    // with the longer wait.
    switch (state) {
    case XDM_COLLECT_QUERY:
        state = XDM_QUERY;
        break;
    case XDM_COLLECT_BROADCAST_QUERY:
        state = XDM_BROADCAST;
        break;
    case XDM_COLLECT_INDIRECT_QUERY:
        state = XDM_INDIRECT;
        break;
    case XDM_AWAIT_REQUEST_RESPONSE:
        state = XDM_START_CONNECTION;
        break;
    case XDM_AWAIT_MANAGE_RESPONSE:
        state = XDM_MANAGE;
        break;
    case XDM_AWAIT_ALIVE_RESPONSE:
        state = XDM_KEEPALIVE;
        break;
    default:
        break;
    }
    SendPacket();
}

// ---- What arrives.  Each handler first checks that its state waits for the
// packet and that the sender is the one it may come from.

void RecvWilling(const sockaddr_in& from, XdmcpBuffer* in, CARD16 length) {
    if (state != XDM_COLLECT_QUERY && state != XDM_COLLECT_BROADCAST_QUERY &&
        state != XDM_COLLECT_INDIRECT_QUERY)
        return;
    // A directly queried manager must answer itself; a broadcast or an
    // indirect query may be answered by any manager.
    if (state == XDM_COLLECT_QUERY && !SameSender(from, ManagerAddress)) return;
    XdmcpWilling willing;
    // Decoding comes before any change, so a malformed packet leaves the search as it was.
    if (!XdmcpDecodeWilling(in, length, &willing)) return;
    timeOutRtx = 0;
    state = XDM_START_CONNECTION;
    req_sockaddr = from;
    req_socklen = sizeof from;
    // The mechanism must be chosen before SendPacket, because SendRequest puts its name and data
    // in the packet.
    SelectAuthentication(willing.authenticationName);
    SendPacket();
}

void RecvUnwilling(const sockaddr_in& from, XdmcpBuffer* in, CARD16 length) {
    // Only the manager this display named may refuse it.
    if (state != XDM_COLLECT_QUERY && state != XDM_COLLECT_INDIRECT_QUERY) return;
    if (!SameSender(from, ManagerAddress)) return;
    XdmcpUnwilling unwilling;
    if (!XdmcpDecodeUnwilling(in, length, &unwilling)) return;
    XdmcpFatal("Manager unwilling", Text(unwillingText));
}

void RecvAccept(XdmcpBuffer* in, CARD16 length) {
    if (state != XDM_AWAIT_REQUEST_RESPONSE) return;
    XdmcpAccept accept;
    if (!XdmcpDecodeAccept(in, length, &accept)) return;
    timeOutRtx = 0;
    // An Accept that fails the check ends the server; it is not skipped to wait for another one.
    if (!CheckAuthentication(accept.authenticationName, accept.authenticationData, ACCEPT))
        XdmcpFatal("Authentication Failure", accept.authenticationName);
    AugmentSelf(&req_sockaddr, static_cast<int>(req_socklen));
    const char* name = reinterpret_cast<const char*>(accept.authorizationName.data);
    const char* data = reinterpret_cast<const char*>(accept.authorizationData.data);
    Bool added;
    // A mechanism with its own addAuth installs the authorization in place of the general routine.
    if (authenticationInUse && authenticationInUse->addAuth)
        added = authenticationInUse->addAuth(accept.authorizationName.length, name,
                                             accept.authorizationData.length, data);
    else
        added = AddAuthorization(accept.authorizationName.length, name,
                                 accept.authorizationData.length, data);
    // Without the manager's authorization nobody but the host list gets
    // in: local access is never opened in its place.
    if (!added && accept.authorizationName.length)
        XdmcpWarning("the session's authorization could not be installed");
    // The ID has to be stored before SendPacket, as SendManage writes it into the packet.
    SessionID = accept.sessionID;
    state = XDM_MANAGE;
    SendPacket();
}

void RecvDecline(XdmcpBuffer* in, CARD16 length) {
    if (state != XDM_AWAIT_REQUEST_RESPONSE) return;
    XdmcpDecline decline;
    if (!XdmcpDecodeDecline(in, length, &decline)) return;
    timeOutRtx = 0;
    // A Decline that fails the check is not believed: the state stays, and the request is repeated
    // at the time-out.
    if (CheckAuthentication(decline.authenticationName, decline.authenticationData, DECLINE))
        XdmcpFatal("Session declined", decline.status);
}

void RecvRefuse(XdmcpBuffer* in, CARD16 length) {
    if (state != XDM_AWAIT_MANAGE_RESPONSE) return;
    XdmcpRefuse refuse;
    if (!XdmcpDecodeRefuse(in, length, &refuse) || refuse.sessionID != SessionID) return;
    timeOutRtx = 0;
    // A refused session ID is not fatal. The display asks the same manager for a new session and
    // will get a new ID with the next Accept.
    state = XDM_START_CONNECTION;
    SendPacket();
}

void RecvFailed(XdmcpBuffer* in, CARD16 length) {
    if (state != XDM_AWAIT_MANAGE_RESPONSE) return;
    XdmcpFailed failed;
    if (!XdmcpDecodeFailed(in, length, &failed) || failed.sessionID != SessionID) return;
    XdmcpFatal("Session failed", failed.status);
}

void RecvAlive(XdmcpBuffer* in, CARD16 length) {
    if (state != XDM_AWAIT_ALIVE_RESPONSE) return;
    XdmcpAlive alive;
    if (!XdmcpDecodeAlive(in, length, &alive)) return;
    timeOutRtx = 0;
    if (alive.sessionRunning && alive.sessionID == SessionID) {
        state = XDM_RUN_SESSION;
        CARD32 now = OsTimeInMillis();
        // The signed difference is negative when the last device event is later than now, and then
        // the wait is not lengthened.
        INT32 idle = static_cast<INT32>(now - lastDeviceEventTime.milliseconds);
        // With a dormancy of 180, a display idle for 200000 ms is past 180000 ms, so the next
        // keepalive waits 360 seconds. Input from a device brings it back to 180.
        if (idle > 0 && static_cast<long long>(idle) > keepaliveDormancy * 1000LL) {
            keepaliveDormancy <<= 1;
            if (keepaliveDormancy > MaxKeepaliveDormancy) keepaliveDormancy = MaxKeepaliveDormancy;
        }
        // Nothing is sent here, so the deadline of the next keepalive is set directly and not by
        // SendPacket.
        timeOutTime = Deadline(now, static_cast<CARD32>(keepaliveDormancy));
    } else {
        DeadSession("Alive respose indicates session dead");
    }
}

// Takes one datagram for each wakeup. What is dropped here or in a handler leaves the deadline
// alone, so the normal retry still happens.
void ReceivePacket() {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got = recvfrom(xdmcpSocket, inData, sizeof inData, 0,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A failed receive returns -1 and is caught by the same test as a packet too short for a
    // header.
    if (got < XDM_HEADER_SIZE || fromLength != sizeof from) return;
    XdmcpBuffer in;
    in.data = inData;
    in.size = sizeof inData;
    in.count = static_cast<int>(got);
    XdmcpHeader header;
    if (!XdmcpReadHeader(&in, &header) || header.version != XDM_PROTOCOL_VERSION) return;
    // Before a manager is chosen only Willing and Unwilling are taken; after
    // it, only what comes from that manager's address and port.
    bool chosen = state == XDM_AWAIT_REQUEST_RESPONSE || state == XDM_AWAIT_MANAGE_RESPONSE ||
                  state == XDM_AWAIT_ALIVE_RESPONSE;
    if (chosen && !SameSender(from, req_sockaddr)) return;
    switch (header.opcode) {
    case WILLING:
        RecvWilling(from, &in, header.length);
        break;
    case UNWILLING:
        RecvUnwilling(from, &in, header.length);
        break;
    case ACCEPT:
        RecvAccept(&in, header.length);
        break;
    case DECLINE:
        RecvDecline(&in, header.length);
        break;
    case REFUSE:
        RecvRefuse(&in, header.length);
        break;
    case FAILED:
        RecvFailed(&in, header.length);
        break;
    case ALIVE:
        RecvAlive(&in, header.length);
        break;
    default:
        break;
    }
}

void OpenSocket() {
    // The socket must not block: ReceivePacket runs inside the server's wakeup handler, and a wait
    // there would stall every client.
    xdmcpSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (xdmcpSocket < 0) {
        XdmcpWarning("UDP socket creation failed");
        return;
    }
    int on = 1;
    // Failure is only a warning, since queries to a single host do not need the option.
    if (setsockopt(xdmcpSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        XdmcpWarning("UDP set broadcast socket-option failed");
}

// Used at start and at every reset. The first packet goes out at once, so the state must already
// be the initial one.
void StartProtocol() {
    RegisterBlockAndWakeupHandlers(XdmcpBlockHandler, XdmcpWakeupHandler, nullptr);
    timeOutRtx = 0;
    SendPacket();
}

} // namespace

void XdmcpSetAuthentication(const ARRAY8* name) {
    SelectAuthentication(*name);
}

// Does nothing unless an option chose a way to find a manager. The class, the display number and
// the socket must be ready before StartProtocol, which sends immediately.
void XdmcpInit() {
    state = XDM_INIT_STATE;
    if (state == XDM_OFF) return;
    RegisterAuthorizations();
    XdmcpRegisterDisplayClass(defaultDisplayClass,
                              static_cast<int>(std::strlen(defaultDisplayClass)));
    AccessUsingXdmcp();
    DisplayNumber = static_cast<CARD16>(std::atoi(display));
    OpenSocket();
    StartProtocol();
}

// The socket, the display class and the display number from XdmcpInit are kept; only the search
// for a manager starts again.
void XdmcpReset() {
    state = XDM_INIT_STATE;
    if (state == XDM_OFF) return;
    StartProtocol();
}

// The first client admitted after Manage makes the session run; later ones find another state and
// change nothing. The deadline set for Manage stays in force, so a first keepalive goes out then
// unless client activity moves it.
void XdmcpOpenDisplay(int fd) {
    if (state != XDM_AWAIT_MANAGE_RESPONSE) return;
    state = XDM_RUN_SESSION;
    sessionSocket = fd;
    // The keepalive count starts afresh with the session.
    timeOutRtx = 0;
}

// Other clients may come and go. Only the session's own descriptor counts, whether or not a
// keepalive is outstanding.
void XdmcpCloseDisplay(int sock) {
    if ((state != XDM_RUN_SESSION && state != XDM_AWAIT_ALIVE_RESPONSE) || sessionSocket != sock)
        return;
    state = XDM_INIT_STATE;
    // With -once the server ends; otherwise it resets, and XdmcpReset sends the first packet of
    // the new search.
    dispatchException |= OneSession ? DispatchTerminate : DispatchReset;
    isItTimeToYield = true;
}

void XdmcpBlockHandler(pointer, struct timeval** wt, pointer pReadmask) {
    if (state == XDM_OFF) return;
    FdMaskSet(*static_cast<FdMask*>(pReadmask), xdmcpSocket);
    if (!timeOutTime) return;
    CARD32 now = OsTimeInMillis();
    // A deadline already behind gives 0. Subtracting it directly would wrap to a wait of nearly 50
    // days.
    unsigned long left = Passed(timeOutTime, now) ? 0 : timeOutTime - now;
    AdjustWaitForDelay(wt, left);
}

void XdmcpWakeupHandler(pointer, int result, pointer pReadmask) {
    if (state == XDM_OFF) return;
    auto* mask = static_cast<FdMask*>(pReadmask);
    if (result > 0) {
        if (FdMaskIsSet(*mask, xdmcpSocket)) {
            ReceivePacket();
            // The bit is cleared once the packet is handled, so that the mask no longer shows this
            // descriptor as ready.
            FdMaskClear(*mask, xdmcpSocket);
        }
        FdMask ready;
        // Input from a device restarts a search that had given up, or puts the keepalive interval
        // back to its default. This comes before the client test below, which uses the new
        // interval for its deadline.
        FdMaskAnd(ready, *mask, EnabledDevices);
        if (!FdMaskIsEmpty(ready)) {
            if (state == XDM_AWAIT_USER_INPUT) {
                state = XDM_INIT_STATE;
                timeOutRtx = 0;
                SendPacket();
            } else if (state == XDM_RUN_SESSION) {
                keepaliveDormancy = defaultKeepaliveDormancy;
            }
        }
        // Activity of the session's clients puts the keepalive off; a
        // datagram from anyone else does not.
        FdMaskAnd(ready, *mask, AllClients);
        if (!FdMaskIsEmpty(ready) && state == XDM_RUN_SESSION)
            timeOutTime = Deadline(OsTimeInMillis(), static_cast<CARD32>(keepaliveDormancy));
    } else if (timeOutTime && Passed(timeOutTime, OsTimeInMillis())) {
        // The end of the quiet period is not a lost packet: it starts a keepalive without raising
        // the retransmission count. In the other states a passed deadline is a missing answer.
        if (state == XDM_RUN_SESSION) {
            state = XDM_KEEPALIVE;
            SendPacket();
        } else {
            Timeout();
        }
    }
}

XdmcpStatus XdmcpGetStatus() {
    return XdmcpStatus{state,     timeOutTime,   timeOutRtx, keepaliveDormancy,
                       SessionID, sessionSocket, xdmcpSocket};
}

// Null puts the real sender back. The previous one is returned so that the caller can restore it.
XdmcpSendProc XdmcpSetSendProc(XdmcpSendProc send) {
    XdmcpSendProc old = sendProc;
    sendProc = send ? send : RealSend;
    return old;
}

void XdmcpDiscard() {
    if (xdmcpSocket >= 0) close(xdmcpSocket);
    xdmcpSocket = -1;
    XdmcpDisposeBuffer(&outBuffer);
    XdmcpDiscardSettings();
    state = XDM_OFF;
    // The pointer leads into the mechanisms table, whose names and data XdmcpDiscardSettings has
    // just freed.
    authenticationInUse = nullptr;
    req_sockaddr = sockaddr_in{};
    req_socklen = 0;
    SessionID = 0;
    sessionSocket = -1;
    timeOutTime = 0;
    timeOutRtx = 0;
    keepaliveDormancy = defaultKeepaliveDormancy;
    sendProc = RealSend;
}
