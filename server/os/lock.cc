// The lock file that keeps two servers off one display number.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "os/opaque.h"
#include "os/os.h"

namespace {

constexpr size_t LockPathMax = 260;
char LockFile[LockPathMax];
bool StillLocking = false;

void SleepSeconds(unsigned s) {
    struct timespec t {
        static_cast<time_t>(s), 0
    };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

int CreateExclusive(const char* name) {
    for (int tries = 0; tries < 3; tries++) {
        int fd = open(name, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) return fd;
        if (tries < 2) SleepSeconds(2);
    }
    return -1;
}

// Renaming onto an existing file must fail to keep the lock exclusive; a
// hard link does, where rename would replace the target.
bool MoveExclusive(const char* from, const char* to) {
    return link(from, to) == 0;
}

} // namespace

void LockServer() {
    if (nolock) return;
    const char* tmppath = std::getenv("TMP");
    if (!tmppath) FatalError("No TMP dir found\n");
    if (std::strlen(tmppath) + std::strlen(display) + 11 > LockPathMax)
        FatalError("Display name `%s' is too long\n", display);

    char tmp[LockPathMax];
    std::snprintf(tmp, sizeof tmp, "%s/cvn$%s.lck", tmppath, display);
    std::snprintf(LockFile, sizeof LockFile, "%s/cvn_%s.lck", tmppath, display);
    StillLocking = true;

    int fd = CreateExclusive(tmp);
    if (fd < 0) {
        unlink(tmp);
        fd = CreateExclusive(tmp);
        if (fd < 0) FatalError("Could not create lock file in %s\n", tmp);
    }
    char pid_str[12];
    std::snprintf(pid_str, sizeof pid_str, "%10d\n", static_cast<int>(getpid()));
    ssize_t written = write(fd, pid_str, 11);
    (void)written;
    close(fd);

    bool haveLock = false;
    for (int attempt = 0; attempt < 3 && !haveLock; attempt++) {
        if (MoveExclusive(tmp, LockFile)) {
            haveLock = true;
            break;
        }
        int lfd = open(LockFile, O_RDONLY);
        if (lfd < 0) {
            unlink(tmp);
            FatalError("Can't read lock file %s\n", LockFile);
        }
        char buf[12] = {};
        ssize_t got = read(lfd, buf, 11);
        if (got != 11) {
            unlink(LockFile);
            close(lfd);
            continue;
        }
        int l_pid = static_cast<int>(std::strtol(buf, nullptr, 10));
        close(lfd);
        // A pid that is not positive would address process groups, and our
        // own pid is a leftover from an earlier life of this process slot:
        // neither names another live server.
        if (l_pid <= 0 || l_pid == static_cast<int>(getpid())) {
            unlink(LockFile);
            continue;
        }
        errno = 0;
        int t = kill(l_pid, 0);
        if (t < 0 && errno == ESRCH) {
            unlink(LockFile);
            continue;
        }
        if ((t < 0 && errno == EPERM) || t == 0) {
            unlink(tmp);
            FatalError("Server is already active for display %s\n%s %s\n%s\n", display,
                       "\tIf this server is no longer running, remove", LockFile,
                       "\tand start again.");
        }
    }
    unlink(tmp);
    if (!haveLock) FatalError("Could not create server lock file: %s\n", LockFile);
    StillLocking = false;
}

void UnlockServer() {
    if (nolock || StillLocking || LockFile[0] == '\0') return;
    chmod(LockFile, 0600);
    unlink(LockFile);
    LockFile[0] = '\0';
}
