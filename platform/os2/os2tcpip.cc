// The TCP/IP library "SO32DLL": its select entry over poll().
#include <cerrno>
#include <poll.h>
#include <vector>

#include "platform/os2/os2impl.h"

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
