// The client's end of one connection: bounded waits on a non-blocking socket.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/wire.h"

namespace wire {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the events on fd until the deadline; false on time-out.
Status WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out again on each turn, so a poll cut short by a signal does not
        // start the full wait over.
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        // A negative time-out would make poll wait for ever. At zero it still looks once, so a
        // descriptor that is already ready counts even after the deadline.
        if (left < 0) left = 0;
        struct pollfd p {
            fd, events, 0
        };
        int n = poll(&p, 1, static_cast<int>(left));
        // POLLERR and POLLHUP land here too. Ok therefore means "try the call again", and the
        // caller's next send, recv or SO_ERROR query tells what happened.
        if (n > 0) return Status::Ok;
        if (n == 0) return Status::Timeout;
        if (errno != EINTR) return Status::IoError;
    }
}

// Adds O_NONBLOCK to the flags already set. Without it send and recv would block in the kernel and
// never reach the timed wait in WaitReady.
bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

Status Connection::ConnectDisplay(int display, ByteOrder order, Connection& out, Millis timeout) {
    // The highest display allowed is 59535, which gives port 65535; one more would wrap round in
    // ConnectPort's 16-bit cast.
    if (display < 0 || display > 65535 - TcpBasePort) return Status::Refused;
    return ConnectPort(TcpBasePort + display, order, out, timeout);
}

Status Connection::ConnectPort(int port, ByteOrder order, Connection& out, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Status::IoError;
    // From here c owns fd, so each early return below closes it, and out stays as it was until the
    // connection is made.
    Connection c(fd, order);
    // Must come before connect, which would otherwise block past the deadline instead of answering
    // EINPROGRESS.
    if (!SetNonBlocking(fd)) return Status::IoError;
    int one = 1;
    // Small requests go out at once instead of being held back to be merged. A failure here costs
    // speed alone, so the result is not looked at.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED) return Status::Refused;
        if (errno != EINPROGRESS) return Status::IoError;
        Status s = WaitReady(fd, POLLOUT, deadline);
        if (s != Status::Ok) return s;
        int err = 0;
        socklen_t len = sizeof err;
        // Being writable says that the attempt has ended, not how; SO_ERROR holds the outcome.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Status::IoError;
        if (err == ECONNREFUSED) return Status::Refused;
        if (err != 0) return Status::IoError;
    }
    out = std::move(c);
    return Status::Ok;
}

Status Connection::OpenDisplay(int display, ByteOrder order, Connection& out, SetupReply& reply,
                               std::string_view authName, std::string_view authData,
                               Millis timeout) {
    auto deadline = Clock::now() + timeout;
    // Set up in a local object, so that a failure at either step closes the socket and leaves out
    // alone.
    Connection c;
    Status s = ConnectDisplay(display, order, c, timeout);
    if (s != Status::Ok) return s;
    // One time-out covers both steps: with 5000 ms given and 1200 spent connecting, Setup gets
    // 3800.
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    s = c.Setup(reply, authName, authData, left < Millis{0} ? Millis{0} : left);
    if (s != Status::Ok) return s;
    out = std::move(c);
    return Status::Ok;
}

// Takes ownership of fd: the returned object closes it when destroyed, so the caller must not.
Connection Connection::Adopt(int fd, ByteOrder order) {
    SetNonBlocking(fd);
    return Connection(fd, order);
}

Connection::Connection(Connection&& other) noexcept
    : maxReplyBytes(other.maxReplyBytes), fd(other.fd), order(other.order), sent(other.sent),
      pending(std::move(other.pending)) {
    // Without this both objects would close the same descriptor number, which may by then belong
    // to something else.
    other.fd = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // On self-assignment Close would shut the very descriptor that is to be kept.
    if (this != &other) {
        // Lets go of the old socket and its unread bytes first; overwriting fd would leak it.
        Close();
        fd = other.fd;
        order = other.order;
        // The count moves along, so sequence numbers carry on from where other stood.
        sent = other.sent;
        maxReplyBytes = other.maxReplyBytes;
        pending = std::move(other.pending);
        other.fd = -1;
    }
    return *this;
}

Connection::~Connection() {
    Close();
}

// Can be called again at will, since fd is -1 after the first time. Bytes received but not handed
// out are dropped.
void Connection::Close() {
    if (fd >= 0) close(fd);
    fd = -1;
    pending.clear();
}

void Connection::ShutdownWrite() {
    if (fd >= 0) shutdown(fd, SHUT_WR);
}

// Loops because send may take just part of the bytes. After a time-out some of them may already
// have gone, and the caller is not told how many. An empty span is Ok without touching the socket.
Status Connection::SendRaw(std::span<const std::uint8_t> bytes, Millis timeout) {
    if (fd < 0) return Status::Closed;
    auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE, reported below as Closed, where a SIGPIPE
        // would end the test process.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Status s = WaitReady(fd, POLLOUT, deadline);
            if (s != Status::Ok) return s;
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return Status::Closed;
        return Status::IoError;
    }
    return Status::Ok;
}

Status Connection::Send(const Request& request, std::uint16_t* sequence, Millis timeout) {
    Bytes bytes = request.Finish();
    Status s = SendRaw(bytes, timeout);
    // Counted even when only part went out: the server may have seen it.
    sent++;
    // The first request gets 1, as the set-up goes through SendRaw and is not counted. The number
    // is cut to 16 bits, so request 65536 gets 0.
    if (sequence) *sequence = LastSequence();
    return s;
}

// Makes pending hold at least n bytes. What arrived before a time-out stays
// there, so a later call resumes the same unit.
Status Connection::Fill(std::size_t n, Clock::time_point deadline) {
    if (fd < 0 && pending.size() < n) return Status::Closed;
    std::uint8_t chunk[4096];
    while (pending.size() < n) {
        // Takes whatever is there, up to 4096 bytes, which may run past n; the surplus waits in
        // pending for the next unit. The deadline matters only once the socket is empty.
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            pending.insert(pending.end(), chunk, chunk + got);
            continue;
        }
        if (got == 0) return Status::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Status s = WaitReady(fd, POLLIN, deadline);
            if (s != Status::Ok) return s;
            continue;
        }
        if (errno == ECONNRESET) return Status::Closed;
        return Status::IoError;
    }
    return Status::Ok;
}

// Needs n to be no more than pending.size(), so callers run Fill(n) first and go on only when it
// answers Ok.
Bytes Connection::Take(std::size_t n) {
    Bytes out(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

Status Connection::ReadExact(std::span<std::uint8_t> into, Millis timeout) {
    Status s = Fill(into.size(), Clock::now() + timeout);
    if (s != Status::Ok) return s;
    Bytes got = Take(into.size());
    std::copy(got.begin(), got.end(), into.begin());
    return Status::Ok;
}

Status Connection::Setup(SetupReply& reply, std::string_view authName, std::string_view authData,
                         Millis timeout) {
    auto deadline = Clock::now() + timeout;
    // Sent raw because the set-up request has no sequence number; Send would shift the numbers of
    // all later requests.
    Status s = SendRaw(EncodeSetupRequest(order, authName, authData), timeout);
    if (s != Status::Ok) return s;
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    return ReadSetupReply(reply, left < Millis{0} ? Millis{0} : left);
}

Status Connection::ReadSetupReply(SetupReply& reply, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    Status s = Fill(8, deadline);
    if (s != Status::Ok) return s;
    // The head is read in place, not taken, so a time-out in the next Fill loses nothing. A length
    // field of 10 gives 8 + 40 = 48 bytes; the largest possible is 262148.
    std::size_t length = 8 + std::size_t{Get16(order, &pending[6])} * 4;
    s = Fill(length, deadline);
    if (s != Status::Ok) return s;
    std::optional<SetupReply> parsed = ParseSetupReply(order, Take(length));
    if (!parsed) return Status::Malformed;
    reply = std::move(*parsed);
    return Status::Ok;
}

Status Connection::ReadMessage(std::optional<Message>& message, Millis timeout) {
    // Emptied first, so that a failed call cannot leave an earlier message behind.
    message.reset();
    auto deadline = Clock::now() + timeout;
    Status s = Fill(32, deadline);
    if (s != Status::Ok) return s;
    std::size_t length = 32;
    // A first byte of 1 marks a reply, the one kind that can be longer than 32 bytes here.
    if (pending[0] == 1) {
        // Multiplied in 64 bits: a length of 0x40000000 would wrap to 0 in 32 bits and slip past
        // the limit below.
        std::uint64_t extra = std::uint64_t{Get32(order, &pending[4])} * 4;
        // Refused before any of the extra data is waited for. The head stays in pending, so the
        // next call meets it again.
        if (extra > maxReplyBytes) return Status::Malformed;
        length += static_cast<std::size_t>(extra);
        s = Fill(length, deadline);
        if (s != Status::Ok) return s;
    }
    message.emplace(order, Take(length));
    return Status::Ok;
}

Answer Connection::WaitFor(std::uint16_t sequence, Millis timeout) {
    Answer answer;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // The deadline covers the whole wait, so a steady stream of events cannot prolong it
        // beyond what was asked.
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        std::optional<Message> m;
        answer.status = ReadMessage(m, left < Millis{0} ? Millis{0} : left);
        // Messages gathered before the failure are returned with the status.
        if (answer.status != Status::Ok) return answer;
        // Worked out before m is moved from. An event may carry the awaited number too, but it is
        // filed under events and does not end the wait.
        bool ours = m->HasSequence() && m->Sequence() == sequence;
        switch (m->Kind()) {
        case MessageKind::Reply:
            if (ours) {
                answer.reply = std::move(m);
                return answer;
            }
            answer.otherReplies.push_back(std::move(*m));
            break;
        case MessageKind::Error:
            if (ours) {
                answer.error = std::move(m);
                return answer;
            }
            answer.otherErrors.push_back(std::move(*m));
            break;
        case MessageKind::Event:
            answer.events.push_back(std::move(*m));
            break;
        }
    }
}

} // namespace wire
