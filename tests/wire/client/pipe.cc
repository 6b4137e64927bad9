// The client's end of the named-pipe transport, over the OS/2 stand-in.
#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "client/wire.h"
#include "platform/os2/os2.h"

namespace wire {

std::string PrivatePipeName() {
    static std::atomic<unsigned> counter{0};
    // The process number keeps two programs apart, and the atomic increment gives two threads
    // different numbers.
    return "\\PIPE\\cvnclient." + std::to_string(getpid()) + "." + std::to_string(++counter);
}

int ConnectPipe(const std::string& listener, const std::string& own, Millis timeout) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    HPIPE mine = 0;
    // The private pipe must exist before its name is announced, as the server opens it on reading
    // the name. NP_NOWAIT makes the connect below answer at once rather than block.
    if (DosCreateNPipe(own.c_str(), &mine, NP_ACCESS_DUPLEX | NP_NOINHERIT, NP_NOWAIT | 1, 8192,
                       8192, 0) != NO_ERROR)
        return -1;
    HFILE l = 0;
    ULONG action = 0;
    APIRET rc;
    // One instance: wait while another client holds the listener.
    while ((rc = DosOpen(listener.c_str(), &l, &action, 0, 0, 1, 0x92, nullptr)) ==
               ERROR_PIPE_BUSY &&
           Clock::now() < deadline)
        pause();
    // The name's length travels in a single byte, so 255 is the longest that can be announced. The
    // listener is closed only if it was opened.
    if (rc != NO_ERROR || own.size() > 255) {
        if (rc == NO_ERROR) DosClose(l);
        DosClose(mine);
        return -1;
    }
    std::string announcement(1, static_cast<char>(own.size()));
    announcement += own;
    ULONG written = 0;
    rc = DosWrite(l, announcement.data(), static_cast<ULONG>(announcement.size()), &written);
    int fd = -1;
    if (rc == NO_ERROR && written == announcement.size()) {
        // ERROR_PIPE_NOT_CONNECTED means the server has not opened the pipe yet; it is asked again
        // every 5 ms until the deadline. Past that, fd stays -1.
        while ((rc = DosConnectNPipe(mine)) == ERROR_PIPE_NOT_CONNECTED && Clock::now() < deadline)
            pause();
        if (rc == NO_ERROR) fd = dup(static_cast<int>(mine));
    }
    DosClose(l);
    DosClose(mine); // the name goes; the connection stays with fd
    return fd;
}

Status Connection::OpenPipe(const std::string& listener, ByteOrder order, Connection& out,
                            SetupReply& reply, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    int fd = ConnectPipe(listener, PrivatePipeName(), timeout);
    // A time-out in ConnectPipe also comes out as Refused, since -1 does not tell the causes
    // apart.
    if (fd < 0) return Status::Refused;
    Connection c = Adopt(fd, order);
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    Status s = c.Setup(reply, {}, {}, left < Millis{0} ? Millis{0} : left);
    if (s != Status::Ok) return s;
    out = std::move(c);
    return Status::Ok;
}

} // namespace wire
