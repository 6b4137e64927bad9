// Named pipes over Unix-domain sockets in the private directory: a server
// pipe is a listening socket whose client, once it opens the pipe, replaces
// the listener on the same descriptor (one instance); the watcher thread
// posts the semaphores pipes are attached to.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os2/os2impl.h"

using os2impl::FoldName;
using os2impl::HasPrefix;

namespace {

enum class PipeState { Listening, Connected, Disconnected };

// Level bits the watcher posts on.
constexpr unsigned levelData = 1, levelSpace = 2, levelClosed = 4;
// Who may still take a listener's polled level.
constexpr unsigned useQuery = 1, useScan = 2;

struct Pipe {
    bool server = false;
    PipeState state = PipeState::Connected;
    std::string path; // server: the socket file
    int lockFd = -1;  // server: held while the pipe exists
    int spare = -1;   // server: the listener its client came through
    bool nowait = false;
    unsigned rearm = 0;   // levels a read or write lowered: looked at afresh
    unsigned seen = 0;    // the levels the last look found
    bool watched = false; // by the watcher thread, which a re-arm wakes
    // A listener's level as the last socket poll found it, for one pipe
    // query and one wait's scan after it, so neither polls it again.
    unsigned polledLevels = 0;
    unsigned polledUses = 0;
    HEV sem = 0;
    ULONG key = 0;
};

std::mutex pipeLock;
std::map<int, Pipe> pipes;
int wakeFds[2] = {-1, -1}; // the watcher's wake-up pipe
bool watcherStarted = false;
std::atomic<bool> watcherStop{false};
std::thread* watcher = nullptr;
unsigned tempCounter = 0;

constexpr std::size_t maxPipeName = 255;

// A 128-bit name for the socket file: every OS/2 name fits a socket path.
std::string HashName(const std::string& folded) {
    std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
    for (unsigned char c : folded) {
        a = (a ^ c) * 0x100000001b3ULL;
        b = (b ^ c) * 0x100000001b3ULL;
        b ^= b >> 29;
    }
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

// The socket file of a pipe name; refuses names outside "\PIPE\", with a
// ".." part, control characters or too long.
APIRET PipePath(const char* name, std::string& path) {
    if (!name || std::strlen(name) > maxPipeName) return ERROR_INVALID_NAME;
    std::string folded = FoldName(name);
    if (!HasPrefix(folded, "\\PIPE\\") || folded.size() == 6) return ERROR_INVALID_NAME;
    for (unsigned char c : folded)
        if (c < 0x20 || c == 0x7f) return ERROR_INVALID_NAME;
    for (std::size_t start = 6; start <= folded.size();) {
        std::size_t end = folded.find('\\', start);
        if (end == std::string::npos) end = folded.size();
        if (folded.compare(start, end - start, "..") == 0) return ERROR_INVALID_NAME;
        start = end + 1;
    }
    const char* root = os2PrivateDirectory();
    if (!root) return ERROR_PATH_NOT_FOUND;
    std::string dir = std::string(root) + "/pipe";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
    path = dir + "/" + HashName(folded);
    return NO_ERROR;
}

bool SocketAddress(const std::string& path, sockaddr_un& sun) {
    sun = {};
    sun.sun_family = AF_UNIX;
    if (path.size() >= sizeof sun.sun_path) return false;
    std::memcpy(sun.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket bound to path, put in place atomically so that a client never
// finds the name missing; listening, or (busy) closed at once so that
// openers are refused.
int BindOnto(const std::string& path, bool listening) {
    std::string temp = path + "." + std::to_string(getpid()) + "." + std::to_string(++tempCounter);
    sockaddr_un sun;
    if (!SocketAddress(temp, sun)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    unlink(temp.c_str());
    // Backlog 0: one opener waits for us, any other is told the pipe is busy.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0 ||
        (listening && listen(fd, 0) != 0) || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    if (listening) return fd;
    close(fd);
    return 0;
}

int Listen(const std::string& path) {
    return BindOnto(path, true);
}

bool Pending(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void WakeWatcherLocked() {
    if (wakeFds[1] >= 0) {
        char c = 0;
        (void)!write(wakeFds[1], &c, 1);
    }
}

Pipe* FindLocked(HFILE handle);

// After a read or a write the level it lowered may rise again before the
// watcher's next scan: that scan then posts for what it finds.
void RearmPipe(HFILE file, unsigned levels) {
    std::lock_guard<std::mutex> held(pipeLock);
    if (Pipe* p = FindLocked(file); p && p->sem) {
        p->rearm |= levels;
        if (p->watched) WakeWatcherLocked();
    }
}

// Puts other's socket behind fd, keeping the number.
bool Replace(int fd, int other) {
    bool ok = dup3(other, fd, O_CLOEXEC) >= 0;
    close(other);
    return ok;
}

// A client that opened a listening pipe is attached from the server's next
// call on: the opener replaces the listener, so no second one gets in.  The
// name is made busy first, and the listener kept: an opener that reached it
// meanwhile waits there for the next instance instead of being dropped.
void AttachLocked(int fd, Pipe& p) {
    if (!p.server || p.state != PipeState::Listening || !Pending(fd)) return;
    if (BindOnto(p.path, false) < 0) return;
    int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return;
    int listener = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listener < 0 || !Replace(fd, c)) {
        if (listener >= 0) close(listener);
        return;
    }
    if (p.spare >= 0) close(p.spare);
    p.spare = listener;
    p.state = PipeState::Connected;
    p.polledUses = 0;
    WakeWatcherLocked();
}

Pipe* FindLocked(HFILE handle) {
    auto it = pipes.find(static_cast<int>(handle));
    return it == pipes.end() ? nullptr : &it->second;
}

APIRET ErrnoRc(int e) {
    switch (e) {
    case EAGAIN:
        return ERROR_NO_DATA;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
        return ERROR_BROKEN_PIPE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_BAD_PIPE;
    }
}

unsigned Levels(int fd, PipeState state) {
    pollfd p = {fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    unsigned levels = 0;
    if (state == PipeState::Listening) return (p.revents & POLLIN) ? levelData : 0;
    if (state != PipeState::Connected) return 0;
    int n = 0;
    if ((p.revents & POLLIN) && ioctl(fd, FIONREAD, &n) == 0 && n > 0) levels |= levelData;
    if ((p.revents & POLLOUT) && !(p.revents & POLLHUP)) levels |= levelSpace;
    if (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) levels |= levelClosed;
    return levels;
}

// A listener's level from the socket poll just made, once per user: a
// connection it found waits until it is taken, and one that came since is
// seen by the wait's own poll.  Otherwise a poll of its own.
unsigned LevelsFor(int fd, Pipe& p, unsigned use) {
    if (p.state == PipeState::Listening && (p.polledUses & use)) {
        p.polledUses &= ~use;
        return p.polledLevels;
    }
    return Levels(fd, p.state);
}

// Posts a pipe's semaphore whenever one of its levels rises; falls are seen
// by the next scan (every 10 ms at the latest).
void Watch() {
    std::vector<pollfd> fds;
    std::vector<HEV> posts, leave;
    while (!watcherStop.load()) {
        fds.assign(1, {wakeFds[0], POLLIN, 0});
        posts.clear();
        leave.clear();
        {
            std::lock_guard<std::mutex> held(os2impl::lock);
            os2impl::MuxMembersLocked(leave);
        }
        os2impl::ScanPipes(fds, posts, &leave);
        for (HEV sem : posts)
            DosPostEventSem(sem);
        if (poll(fds.data(), fds.size(), 10) > 0 && (fds[0].revents & POLLIN)) {
            char sink[64];
            while (read(wakeFds[0], sink, sizeof sink) > 0) {
            }
        }
    }
}

// At exit, before the tables it reads are destroyed.
void StopWatcher() {
    watcherStop = true;
    {
        std::lock_guard<std::mutex> held(pipeLock);
        WakeWatcherLocked();
    }
    watcher->join();
}

} // namespace

namespace os2impl {

void ScanPipes(std::vector<pollfd>& fds, std::vector<HEV>& posts, const std::vector<HEV>* leave,
               bool trustQuietListeners) {
    std::lock_guard<std::mutex> held(pipeLock);
    for (auto& [fd, p] : pipes) {
        if (!p.sem) continue;
        if (leave) {
            p.watched = std::find(leave->begin(), leave->end(), p.sem) == leave->end();
            if (!p.watched) continue;
        }
        // A listener quiet at the last look is polled for a connection as it
        // is: one that came since ends the poll, and the rescan measures it.
        const bool quiet = trustQuietListeners && p.state == PipeState::Listening &&
                           !(p.polledUses & useScan) && !(p.seen & levelData) && !p.rearm;
        const unsigned levels = quiet   ? p.seen
                                : leave ? Levels(fd, p.state)
                                        : LevelsFor(fd, p, useScan);
        if (levels & ~(p.seen & ~p.rearm)) posts.push_back(p.sem);
        p.seen = levels;
        p.rearm = 0;
        // Nothing rises on a closed or disconnected pipe, whose hang-up
        // would end every poll at once.
        if ((levels & levelClosed) || p.state == PipeState::Disconnected) continue;
        short events = POLLRDHUP;
        if (!(levels & levelData)) events |= POLLIN;
        if (!(levels & levelSpace)) events |= POLLOUT;
        fds.push_back({fd, events, 0});
    }
}

void ListenerPollSet(std::vector<pollfd>& fds) {
    std::lock_guard<std::mutex> held(pipeLock);
    for (auto& [fd, p] : pipes)
        if (p.sem && p.state == PipeState::Listening) fds.push_back({fd, POLLIN, 0});
}

void TakeListenerLevels(const pollfd* fds, std::size_t count, bool forScan) {
    std::lock_guard<std::mutex> held(pipeLock);
    for (std::size_t i = 0; i < count; i++) {
        if (!(fds[i].events & POLLIN)) continue;
        Pipe* p = FindLocked(static_cast<HFILE>(fds[i].fd));
        if (!p || !p->sem || p->state != PipeState::Listening) continue;
        p->polledLevels = (fds[i].revents & POLLIN) ? levelData : 0;
        p->polledUses |= forScan ? useQuery | useScan : useQuery;
    }
}

bool OnlyListeningPipes() {
    std::lock_guard<std::mutex> held(pipeLock);
    for (auto& [fd, p] : pipes)
        if (p.sem && p.state != PipeState::Listening) return false;
    return true;
}

bool IsPipeName(const char* name) {
    return name && HasPrefix(FoldName(name), "\\PIPE\\");
}

APIRET PipeOpen(const char* name, HFILE* handle) {
    std::string path;
    if (APIRET rc = PipePath(name, path)) return rc;
    // A name whose server has gone (its lock is free) is no pipe.
    int lockFd = open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd < 0) return ERROR_PATH_NOT_FOUND;
    bool stale = flock(lockFd, LOCK_SH | LOCK_NB) == 0;
    close(lockFd);
    if (stale) return ERROR_PATH_NOT_FOUND;
    sockaddr_un sun;
    if (!SocketAddress(path, sun)) return ERROR_FILENAME_EXCED_RANGE;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_TOO_MANY_OPEN_FILES;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0) {
        int e = errno;
        close(fd);
        return e == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_PIPE_BUSY;
    }
    std::lock_guard<std::mutex> held(pipeLock);
    pipes[fd] = Pipe{};
    os2SetHandleFlags(fd, os2HandlePipe);
    *handle = static_cast<HFILE>(fd);
    return NO_ERROR;
}

bool PipeClose(int fd, APIRET* rc) {
    std::lock_guard<std::mutex> held(pipeLock);
    auto it = pipes.find(fd);
    if (it == pipes.end()) return false;
    Pipe& p = it->second;
    if (p.server) {
        unlink(p.path.c_str());
        close(p.lockFd);
        if (p.spare >= 0) close(p.spare);
    }
    pipes.erase(it);
    os2ForgetHandleFlags(fd);
    *rc = close(fd) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
    WakeWatcherLocked();
    return true;
}

} // namespace os2impl

APIRET DosCreateNPipe(const char* name, HPIPE* pipe, ULONG, ULONG pipeMode, ULONG, ULONG, ULONG) {
    if (!pipe) return ERROR_INVALID_PARAMETER;
    std::string path;
    if (APIRET rc = PipePath(name, path)) return rc;
    int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return ERROR_PATH_NOT_FOUND;
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd);
        return ERROR_PIPE_BUSY;
    }
    std::lock_guard<std::mutex> held(pipeLock);
    int fd = Listen(path);
    if (fd < 0) {
        close(lockFd);
        return ERROR_PATH_NOT_FOUND;
    }
    Pipe p;
    p.server = true;
    p.state = PipeState::Listening;
    p.path = path;
    p.lockFd = lockFd;
    p.nowait = pipeMode & NP_NOWAIT;
    pipes[fd] = p;
    os2SetHandleFlags(fd, os2HandlePipe);
    *pipe = static_cast<HPIPE>(fd);
    return NO_ERROR;
}

APIRET DosConnectNPipe(HPIPE pipe) {
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> held(pipeLock);
            Pipe* p = FindLocked(pipe);
            if (!p || !p->server) return ERROR_BAD_PIPE;
            fd = static_cast<int>(pipe);
            if (p->state == PipeState::Disconnected && p->spare >= 0 && Pending(p->spare)) {
                // The opener that queued behind the last client goes first.
                int c = accept4(p->spare, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0 && Replace(fd, c)) {
                    p->state = PipeState::Connected;
                    p->polledUses = 0;
                    WakeWatcherLocked();
                    return NO_ERROR;
                }
            }
            if (p->state == PipeState::Disconnected) {
                int s = Listen(p->path);
                if (s < 0 || !Replace(fd, s)) return ERROR_BAD_PIPE;
                if (p->spare >= 0) close(p->spare);
                p->spare = -1;
                p->state = PipeState::Listening;
                p->polledUses = 0;
                WakeWatcherLocked();
            }
            AttachLocked(fd, *p);
            if (p->state == PipeState::Connected) return NO_ERROR;
            if (p->nowait) return ERROR_PIPE_NOT_CONNECTED;
        }
        pollfd pfd = {fd, POLLIN, 0};
        poll(&pfd, 1, 50);
    }
}

APIRET DosDisConnectNPipe(HPIPE pipe) {
    std::lock_guard<std::mutex> held(pipeLock);
    Pipe* p = FindLocked(pipe);
    if (!p || !p->server) return ERROR_BAD_PIPE;
    if (p->state == PipeState::Disconnected) return NO_ERROR;
    // An unbound socket keeps the number: the client sees the end, openers
    // find the name busy.
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0 || !Replace(static_cast<int>(pipe), s)) return ERROR_BAD_PIPE;
    p->state = PipeState::Disconnected;
    p->polledUses = 0;
    WakeWatcherLocked();
    return NO_ERROR;
}

APIRET DosSetNPHState(HPIPE pipe, ULONG state) {
    std::lock_guard<std::mutex> held(pipeLock);
    Pipe* p = FindLocked(pipe);
    if (!p) return ERROR_INVALID_HANDLE;
    p->nowait = state & NP_NOWAIT;
    return NO_ERROR;
}

APIRET DosRead(HFILE file, void* buffer, ULONG length, ULONG* bytesRead) {
    if (!bytesRead || (length && !buffer)) return ERROR_INVALID_PARAMETER;
    *bytesRead = 0;
    const int fd = static_cast<int>(file);
    bool nowait;
    {
        std::lock_guard<std::mutex> held(pipeLock);
        Pipe* p = FindLocked(file);
        if (!p) return ERROR_INVALID_HANDLE;
        AttachLocked(fd, *p);
        if (p->state == PipeState::Listening)
            return p->nowait ? ERROR_NO_DATA : ERROR_PIPE_NOT_CONNECTED;
        if (p->state != PipeState::Connected) return ERROR_PIPE_NOT_CONNECTED;
        nowait = p->nowait;
    }
    for (;;) {
        ssize_t n = recv(fd, buffer, length, MSG_DONTWAIT);
        if (n >= 0) {
            *bytesRead = static_cast<ULONG>(n);
            RearmPipe(file, levelData);
            return NO_ERROR;
        }
        // The other end went with our bytes unread: it is gone all the same.
        if (errno == ECONNRESET) return NO_ERROR;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || nowait) return ErrnoRc(errno);
        pollfd pfd = {fd, POLLIN, 0};
        poll(&pfd, 1, -1);
    }
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG length, ULONG* bytesWritten) {
    if (!bytesWritten || (length && !buffer)) return ERROR_INVALID_PARAMETER;
    *bytesWritten = 0;
    const int fd = static_cast<int>(file);
    bool nowait;
    {
        std::lock_guard<std::mutex> held(pipeLock);
        Pipe* p = FindLocked(file);
        if (!p) return ERROR_INVALID_HANDLE;
        AttachLocked(fd, *p);
        if (p->state != PipeState::Connected) return ERROR_PIPE_NOT_CONNECTED;
        nowait = p->nowait;
    }
    for (;;) {
        ssize_t n = send(fd, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            *bytesWritten = static_cast<ULONG>(n);
            // Our own write posts nothing while room is left: only one that
            // found the pipe full has a level to rise again.
            if (static_cast<ULONG>(n) < length) RearmPipe(file, levelSpace);
            return NO_ERROR;
        }
        if (errno == EINTR) continue;
        // A full non-blocking pipe takes nothing and says so by the count.
        if (errno == EAGAIN && nowait) {
            RearmPipe(file, levelSpace);
            return NO_ERROR;
        }
        if (errno != EAGAIN) return ErrnoRc(errno);
        pollfd pfd = {fd, POLLOUT, 0};
        poll(&pfd, 1, -1);
    }
}

APIRET DosPeekNPipe(HPIPE pipe, void* buffer, ULONG length, ULONG* bytesRead, AVAILDATA* avail,
                    ULONG* state) {
    if (!bytesRead || !avail || !state || (length && !buffer)) return ERROR_INVALID_PARAMETER;
    *bytesRead = 0;
    *avail = {};
    const int fd = static_cast<int>(pipe);
    std::lock_guard<std::mutex> held(pipeLock);
    Pipe* p = FindLocked(pipe);
    if (!p) return ERROR_INVALID_HANDLE;
    AttachLocked(fd, *p);
    if (p->state == PipeState::Listening) {
        *state = NP_STATE_LISTENING;
        return NO_ERROR;
    }
    if (p->state == PipeState::Disconnected) {
        *state = NP_STATE_DISCONNECTED;
        return NO_ERROR;
    }
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return ERROR_INVALID_HANDLE;
    avail->cbpipe = avail->cbmessage = static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n);
    if (length && n > 0) {
        ssize_t got = recv(fd, buffer, length, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) *bytesRead = static_cast<ULONG>(got);
    }
    pollfd pfd = {fd, POLLRDHUP, 0};
    bool closing = poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR));
    *state = closing ? NP_STATE_CLOSING : NP_STATE_CONNECTED;
    return NO_ERROR;
}

APIRET DosSetNPipeSem(HPIPE pipe, HEV sem, ULONG key) {
    if (sem) {
        std::lock_guard<std::mutex> held(os2impl::lock);
        if (!os2impl::FindEventLocked(sem)) return ERROR_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> held(pipeLock);
    Pipe* p = FindLocked(pipe);
    if (!p) return ERROR_INVALID_HANDLE;
    if (sem && !watcherStarted) {
        if (pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
        watcher = new std::thread(Watch);
        watcherStarted = true;
        std::atexit(StopWatcher);
    }
    p->sem = sem;
    p->key = key;
    p->seen = 0;
    WakeWatcherLocked();
    return NO_ERROR;
}

APIRET DosQueryNPipeSemState(HEV sem, PIPESEMSTATE* buffer, ULONG length) {
    const ULONG capacity = length / sizeof(PIPESEMSTATE);
    if (!buffer || capacity == 0) return ERROR_BUFFER_OVERFLOW;
    ULONG used = 0;
    bool overflow = false;
    auto put = [&](BYTE status, ULONG key, ULONG bytes) {
        if (used + 1 >= capacity) {
            overflow = true;
            return;
        }
        buffer[used++] = {status, 0, static_cast<std::uint16_t>(key),
                          static_cast<std::uint16_t>(bytes > 0xFFFF ? 0xFFFF : bytes)};
    };
    {
        std::lock_guard<std::mutex> held(pipeLock);
        for (auto& [fd, p] : pipes) {
            if (!sem || p.sem != sem) continue;
            unsigned levels = LevelsFor(fd, p, useQuery);
            int n = 0;
            if (p.state == PipeState::Connected && ioctl(fd, FIONREAD, &n) != 0) n = 0;
            if (levels & levelData) put(NPSS_RDATA, p.key, static_cast<ULONG>(n));
            if (levels & levelSpace) put(NPSS_WSPACE, p.key, 0);
            if (levels & levelClosed) put(NPSS_CLOSE, p.key, 0);
        }
    }
    buffer[used] = {NPSS_EOI, 0, 0, 0};
    return overflow ? ERROR_BUFFER_OVERFLOW : NO_ERROR;
}

APIRET os2QueryNPipePeer(HPIPE pipe, ULONG* uid, ULONG* gid) {
    if (!uid || !gid) return ERROR_INVALID_PARAMETER;
    const int fd = static_cast<int>(pipe);
    std::lock_guard<std::mutex> held(pipeLock);
    Pipe* p = FindLocked(pipe);
    if (!p) return ERROR_INVALID_HANDLE;
    AttachLocked(fd, *p);
    if (p->state != PipeState::Connected) return ERROR_PIPE_NOT_CONNECTED;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return ERROR_BAD_PIPE;
    *uid = peer.uid;
    *gid = peer.gid;
    return NO_ERROR;
}
