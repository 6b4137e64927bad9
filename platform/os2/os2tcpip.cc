// The TCP/IP library "SO32DLL": its select entry over poll(), and the
// MuxWait's own poll of its last sockets and of the pipes, so that neither
// waits for another thread to hand it on.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/os2/os2impl.h"

namespace {

// What the last poll that found nothing ready looked at (guarded by
// os2impl::lock); never destroyed, as waits may still read it at exit.
auto& lastPoll = *new std::vector<pollfd>;

void Remember(const std::vector<pollfd>& fds) {
    std::lock_guard<std::mutex> held(os2impl::lock);
    lastPoll.assign(fds.begin(), fds.end());
}

// What the last wait's poll found on its sockets, for the zero-timeout
// select that follows it on the same thread: the sockets it found ready stay
// so until read, and one that rose since is found by the next pass.
thread_local std::vector<pollfd> waitResults;
thread_local bool waitResultsFresh = false;

// A waiting thread's own wake descriptor, poll set and pipe posts.
struct Poller {
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::vector<pollfd> fds, rescan;
    std::vector<HEV> posts;
    ~Poller() {
        if (wakeFd >= 0) close(wakeFd);
    }
};

Poller& ThisPoller() {
    thread_local Poller poller;
    return poller;
}

bool SameSockets(const std::vector<pollfd>& a, const std::vector<pollfd>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (a[i].fd != b[i].fd || a[i].events != b[i].events) return false;
    return true;
}

} // namespace

namespace os2impl {

bool PollSocketsLocked(std::unique_lock<std::mutex>& held, long long ms, bool& ready) {
    Poller& poller = ThisPoller();
    if (poller.wakeFd < 0) return false;
    poller.fds.assign(lastPoll.begin(), lastPoll.end());
    const std::size_t sockets = poller.fds.size();
    poller.fds.push_back({poller.wakeFd, POLLIN, 0});
    pollWakers.push_back(poller.wakeFd);
    held.unlock();
    poller.posts.clear();
    ScanPipes(poller.fds, poller.posts, nullptr, true);
    int n = 0;
    bool polled = false;
    if (poller.posts.empty()) {
        polled = true;
        n = poll(poller.fds.data(), poller.fds.size(),
                 ms < 0 ? -1 : static_cast<int>(std::min<long long>(ms, INT_MAX)));
        bool pipeRose = false;
        for (std::size_t i = sockets + 1; n > 0 && i < poller.fds.size(); i++)
            if (poller.fds[i].revents) pipeRose = true;
        if (pipeRose) {
            poller.rescan.clear();
            ScanPipes(poller.rescan, poller.posts);
        }
    }
    // Drained only when it rose: a post after the poll but before the
    // waker list forgets this thread just makes the next poll end at once.
    std::uint64_t posts;
    if (n > 0 && (poller.fds[sockets].revents & POLLIN))
        (void)!read(poller.wakeFd, &posts, sizeof posts);
    if (polled && n >= 0) {
        waitResults.assign(poller.fds.begin(), poller.fds.begin() + static_cast<long>(sockets));
        waitResultsFresh = true;
        // The listeners' answer too, for the pipe query that follows.
        TakeListenerLevels(poller.fds.data() + sockets + 1, poller.fds.size() - sockets - 1, false);
    }
    held.lock();
    pollWakers.erase(std::find(pollWakers.begin(), pollWakers.end(), poller.wakeFd));
    for (HEV sem : poller.posts)
        PostLocked(sem);
    for (std::size_t i = 0; n > 0 && i < sockets; i++) {
        const pollfd& p = poller.fds[i];
        if (p.revents & POLLNVAL) {
            // A descriptor closed since the poll is nobody's to wait for.
            for (pollfd& last : lastPoll)
                if (last.fd == p.fd) last.fd = -1;
        } else if (p.revents) {
            ready = true;
        }
    }
    return true;
}

} // namespace os2impl

int os2TcpSelect(int* sockets, int reads, int writes, int excepts, long timeout) {
    if (os2impl::Fault(Os2Fault::TcpSelect) || reads < 0 || writes < 0 || excepts < 0 ||
        (reads + writes + excepts > 0 && !sockets)) {
        errno = EINVAL;
        return -1;
    }
    const long total = static_cast<long>(reads) + writes + excepts;
    // Kept from call to call: the select polls many times a second.
    thread_local std::vector<pollfd> fds;
    fds.clear();
    for (long i = 0; i < total; i++) {
        if (os2SocketHandle(sockets[i]) < 0) return -1;
        short events = i < reads ? POLLIN : i < reads + writes ? POLLOUT : POLLPRI;
        fds.push_back({sockets[i], events, 0});
    }
    const bool fresh = std::exchange(waitResultsFresh, false);
    int n = -1;
    if (fresh && timeout == 0 && SameSockets(fds, waitResults)) {
        n = 0;
        for (std::size_t i = 0; i < fds.size(); i++)
            if ((fds[i].revents = waitResults[i].revents) != 0) n++;
    }
    // A poll that does not wait takes the listening pipes along: the pipe
    // check that follows it then needs no poll of its own.
    const std::size_t socketFds = fds.size();
    if (n < 0 && timeout == 0) os2impl::ListenerPollSet(fds);
    while (n < 0) {
        n = poll(fds.data(), fds.size(), timeout < 0 ? -1 : static_cast<int>(timeout));
        if (n < 0 && errno != EINTR) return -1;
    }
    if (fds.size() > socketFds) {
        os2impl::TakeListenerLevels(fds.data() + socketFds, fds.size() - socketFds);
        for (std::size_t i = socketFds; i < fds.size(); i++)
            if (fds[i].revents) n--;
        fds.resize(socketFds);
    }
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

bool os2WaitCoversSelect(const int* sockets, int reads, int writes) {
    if (reads < 0 || writes < 0 || (reads + writes > 0 && !sockets)) return false;
    if (ThisPoller().wakeFd < 0 || !os2impl::OnlyListeningPipes()) return false;
    std::lock_guard<std::mutex> held(os2impl::lock);
    // A clock that jumps to each wait's end leaves the sockets unpolled.
    if (os2impl::VirtualLocked() && os2impl::AutoAdvanceLocked()) return false;
    if (lastPoll.size() != static_cast<std::size_t>(reads) + static_cast<std::size_t>(writes))
        return false;
    for (std::size_t i = 0; i < lastPoll.size(); i++)
        if (lastPoll[i].fd != sockets[i] ||
            lastPoll[i].events != (static_cast<int>(i) < reads ? POLLIN : POLLOUT))
            return false;
    return true;
}

APIRET os2RegisterTcpIp() {
    const Os2ModuleEntry entries[] = {
        {"SELECT", 0, reinterpret_cast<PFN>(&os2TcpSelect)},
    };
    return os2RegisterModule("SO32DLL", "SO32DLL.DLL", entries, 1);
}
