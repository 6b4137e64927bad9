// The select replacement, over poll(): descriptor masks in, ready masks out.
#include <cerrno>
#include <climits>
#include <poll.h>
#include <time.h>

#include "hw/corvane/os2/os2.h"
#include "hw/corvane/os2/os2console.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// The input threads write a byte here after each queue element, so that a
// wait in poll() ends as the queue semaphores' wait would.
int wakePipe[2] = {-1, -1};
std::once_flag wakeMade;

void MakeWakePipe() {
    std::call_once(wakeMade, [] {
        if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    });
}

// Made before main, so that it takes no descriptor number a caller of the
// select has just given up.
const bool wakeMadeEarly = (MakeWakePipe(), true);

} // namespace

void os2InputArrived() {
    MakeWakePipe();
    if (wakePipe[1] < 0) return;
    char byte = 0;
    // A full pipe already wakes the wait.
    ssize_t n = write(wakePipe[1], &byte, 1);
    (void)n;
}

int os2InputWakeFd() {
    MakeWakePipe();
    return wakePipe[0];
}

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

    // One entry per descriptor and the wake pipe; bounded by the mask size,
    // not by the caller.
    struct pollfd fds[fdMaskBits + 1];
    nfds_t count = 0;
    const int wakeFd = os2InputWakeFd();
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    // Input already queued ends the wait at once, and so does a popup to
    // recover from or a switch to do.  The threads that set those flags
    // poke the wake pipe after setting them.
    const bool queued = os2MouseQueueQuery() == 0 || os2KbdQueueQuery() == 0 ||
                        os2PopupErrorPending || cvnInfo.vtRequestsPending;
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
    if (queued) {
        ts = {0, 0};
        tsp = &ts;
    } else if (timeout) {
        ts.tv_sec = timeout->tv_sec;
        ts.tv_nsec = static_cast<long>(timeout->tv_usec) * 1000;
        tsp = &ts;
    }
    int n = ppoll(fds, count, tsp, nullptr);
    if (n < 0) return -1;
    // The screens are restored within the wait; a switch is done after it
    // by the display layer's wakeup handler.
    if (os2PopupErrorPending) os2RecoverFromPopup();

    FdMask readyRead{}, readyWrite{};
    int ready = 0;
    for (nfds_t i = 0; n > 0 && i < count; i++) {
        short rev = fds[i].revents;
        if (!rev) continue;
        n--;
        if (fds[i].fd == wakeFd && i == 0) {
            char drain[64];
            while (read(wakeFd, drain, sizeof drain) > 0) {
            }
            continue;
        }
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
