// The select replacement, over poll(): descriptor masks in, ready masks out.
#include <cerrno>
#include <climits>
#include <poll.h>
#include <time.h>

#include "hw/corvane/os2/os2.h"

int os2PseudoSelect(int nfds, FdMask* readMask, FdMask* writeMask, FdMask* exceptMask,
                    struct timeval* timeout) {
    if (nfds < 0 ||
        (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0 || timeout->tv_usec >= 1000000))) {
        errno = EINVAL;
        return -1;
    }
    if (nfds > fdMaskBits) nfds = fdMaskBits;

    FdMask none{};
    const FdMask& wantRead = readMask ? *readMask : none;
    const FdMask& wantWrite = writeMask ? *writeMask : none;

    // One entry per descriptor; bounded by the mask size, not by the caller.
    struct pollfd fds[fdMaskBits];
    nfds_t count = 0;
    for (int word = 0; word < fdMaskWords && word * 32 < nfds; word++) {
        CARD32 bits = wantRead.bits[word] | wantWrite.bits[word];
        while (bits) {
            int fd = word * 32 + mffs(bits) - 1;
            bits &= bits - 1;
            if (fd >= nfds) break;
            short events = 0;
            if (FdMaskIsSet(wantRead, fd)) events |= POLLIN;
            if (FdMaskIsSet(wantWrite, fd)) events |= POLLOUT;
            fds[count++] = {fd, events, 0};
        }
    }

    struct timespec ts;
    struct timespec* tsp = nullptr;
    if (timeout) {
        ts.tv_sec = timeout->tv_sec;
        ts.tv_nsec = static_cast<long>(timeout->tv_usec) * 1000;
        tsp = &ts;
    }
    int n = ppoll(fds, count, tsp, nullptr);
    if (n < 0) return -1;

    FdMask readyRead{}, readyWrite{};
    int ready = 0;
    for (nfds_t i = 0; n > 0 && i < count; i++) {
        short rev = fds[i].revents;
        if (!rev) continue;
        n--;
        // select() refuses a closed descriptor outright; so do we.
        if (rev & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        // Hang-up and error count as ready: the read or write then reports it.
        if ((fds[i].events & POLLIN) && (rev & (POLLIN | POLLHUP | POLLERR))) {
            FdMaskSet(readyRead, fds[i].fd);
            ready++;
        }
        if ((fds[i].events & POLLOUT) && (rev & (POLLOUT | POLLHUP | POLLERR))) {
            FdMaskSet(readyWrite, fds[i].fd);
            ready++;
        }
    }
    if (readMask) *readMask = readyRead;
    if (writeMask) *writeMask = readyWrite;
    // Exceptional conditions are not watched; the mask comes back empty.
    if (exceptMask) FdMaskZero(*exceptMask);
    return ready;
}
