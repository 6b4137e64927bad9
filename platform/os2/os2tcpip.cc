// The TCP/IP library "SO32DLL": its select entry over poll(), and the
// watch that lets a socket of its last poll end a MuxWait early.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os2/os2impl.h"

namespace {

// Never destroyed: the watcher may still wait when the process exits.
std::mutex& watchLock = *new std::mutex;
std::condition_variable& watchWake = *new std::condition_variable;
auto& lastPoll = *new std::vector<pollfd>; // guarded by watchLock
bool armed = false;                        // guarded by watchLock
unsigned generation = 0;                   // guarded by watchLock
bool watcherStarted = false;               // guarded by watchLock
int watchPipe[2] = {-1, -1};

void PokeWatcher() {
    char byte = 0;
    (void)!write(watchPipe[1], &byte, 1);
}

void Watch() {
    for (;;) {
        std::vector<pollfd> fds;
        unsigned seen;
        {
            std::unique_lock<std::mutex> held(watchLock);
            watchWake.wait(held, [] { return armed && !lastPoll.empty(); });
            // Drained while the set is read, so no later poke is lost.
            char sink[64];
            while (read(watchPipe[0], sink, sizeof sink) > 0) {
            }
            fds = lastPoll;
            seen = generation;
        }
        fds.push_back({watchPipe[0], POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) <= 0) continue;
        bool ready = false;
        std::vector<int> closed;
        for (std::size_t i = 0; i + 1 < fds.size(); i++) {
            if (fds[i].revents & ~POLLNVAL) ready = true;
            if (fds[i].revents & POLLNVAL) closed.push_back(fds[i].fd);
        }
        {
            std::lock_guard<std::mutex> held(watchLock);
            // A descriptor closed since the poll is nobody's to wait for.
            for (pollfd& p : lastPoll)
                for (int fd : closed)
                    if (p.fd == fd) p.fd = -1;
            if (!ready || !armed || seen != generation) continue;
            armed = false;
        }
        std::lock_guard<std::mutex> held(os2impl::lock);
        os2impl::socketsReady = true;
        os2impl::wake.notify_all();
    }
}

// What a poll that found nothing ready looked at.
void Remember(const std::vector<pollfd>& fds) {
    std::lock_guard<std::mutex> held(watchLock);
    if (!watcherStarted) {
        if (pipe2(watchPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
        std::thread(Watch).detach();
        watcherStarted = true;
    }
    lastPoll = fds;
    generation++;
}

} // namespace

namespace os2impl {

bool socketsReady = false;

void ArmSocketWatchLocked() {
    socketsReady = false;
    std::lock_guard<std::mutex> held(watchLock);
    if (!watcherStarted || lastPoll.empty()) return;
    armed = true;
    generation++;
    PokeWatcher();
    watchWake.notify_all();
}

void DisarmSocketWatchLocked() {
    std::lock_guard<std::mutex> held(watchLock);
    if (!armed) return;
    armed = false;
    // A poll holds on to its sockets: one the server closes after the wait
    // would stay open until the poll ends.
    PokeWatcher();
}

} // namespace os2impl

int os2TcpSelect(int* sockets, int reads, int writes, int excepts, long timeout) {
    if (os2impl::Fault(Os2Fault::TcpSelect) || reads < 0 || writes < 0 || excepts < 0 ||
        (reads + writes + excepts > 0 && !sockets)) {
        errno = EINVAL;
        return -1;
    }
    const long total = static_cast<long>(reads) + writes + excepts;
    std::vector<pollfd> fds;
    fds.reserve(static_cast<std::size_t>(total));
    for (long i = 0; i < total; i++) {
        if (os2SocketHandle(sockets[i]) < 0) return -1;
        short events = i < reads ? POLLIN : i < reads + writes ? POLLOUT : POLLPRI;
        fds.push_back({sockets[i], events, 0});
    }
    int n;
    do {
        n = poll(fds.data(), fds.size(), timeout < 0 ? -1 : static_cast<int>(timeout));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (n == 0 && timeout == 0) Remember(fds);
    int ready = 0;
    for (long i = 0; i < total; i++) {
        short rev = fds[static_cast<std::size_t>(i)].revents;
        if (rev & POLLNVAL) return -1;
        // Hang-up and error count as ready for reading and writing: the call
        // that follows reports them.
        short wanted = fds[static_cast<std::size_t>(i)].events | POLLHUP | POLLERR;
        if (fds[static_cast<std::size_t>(i)].events == POLLPRI) wanted = POLLPRI;
        if (rev & wanted)
            ready++;
        else
            sockets[i] = -1;
    }
    return ready;
}

APIRET os2RegisterTcpIp() {
    const Os2ModuleEntry entries[] = {
        {"SELECT", 0, reinterpret_cast<PFN>(&os2TcpSelect)},
    };
    return os2RegisterModule("SO32DLL", "SO32DLL.DLL", entries, 1);
}
