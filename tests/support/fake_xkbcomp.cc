// A recording stand-in for the keymap compiler.  Its environment says what
// it does:
//   XC_FAKE_XKBCOMP_LOG      file it writes: "pid N", one "arg A" line per
//                            argument, "fds ..." (descriptors above 2 it
//                            found open), then "stdin:" and its input
//   XC_FAKE_XKBCOMP_FIXTURE  file copied to its last argument, created
//                            exclusively
//   XC_FAKE_XKBCOMP_STATUS   its exit status (0)
//   XC_FAKE_XKBCOMP_SLEEP_MS how long it waits before reading its input
//   XC_FAKE_XKBCOMP_NOREAD   set: it leaves its input unread
//   XC_FAKE_XKBCOMP_LISTING  file copied to its standard output (list
//                            mode: no fixture is copied)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string OpenDescriptors() {
    std::string list;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return "?";
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own) list += " " + std::to_string(fd);
    }
    closedir(d);
    return list;
}

bool Copy(const char* from, const char* to) {
    FILE* in = std::fopen(from, "rb");
    if (!in) return false;
    int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fclose(in);
        return false;
    }
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = ok && write(fd, buf, n) == static_cast<ssize_t>(n);
    std::fclose(in);
    return close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string fds = OpenDescriptors();
    const char* log = std::getenv("XC_FAKE_XKBCOMP_LOG");
    const char* fixture = std::getenv("XC_FAKE_XKBCOMP_FIXTURE");
    const char* status = std::getenv("XC_FAKE_XKBCOMP_STATUS");
    const char* sleepMs = std::getenv("XC_FAKE_XKBCOMP_SLEEP_MS");
    FILE* out = log ? std::fopen(log, "w") : nullptr;
    if (out) {
        std::fprintf(out, "pid %d\n", static_cast<int>(getpid()));
        for (int i = 0; i < argc; i++)
            std::fprintf(out, "arg %s\n", argv[i]);
        std::fprintf(out, "fds%s\n", fds.c_str());
        std::fflush(out);
    }
    if (sleepMs) usleep(static_cast<useconds_t>(std::atoi(sleepMs)) * 1000);
    if (out) std::fprintf(out, "stdin:");
    if (!std::getenv("XC_FAKE_XKBCOMP_NOREAD")) {
        char buf[4096];
        ssize_t n;
        while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0)
            if (out) std::fwrite(buf, 1, static_cast<size_t>(n), out);
    }
    if (out) std::fclose(out);
    if (const char* listing = std::getenv("XC_FAKE_XKBCOMP_LISTING")) {
        if (FILE* in = std::fopen(listing, "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
                std::fwrite(buf, 1, n, stdout);
            std::fclose(in);
        }
    } else if (fixture && argc > 1 && !Copy(fixture, argv[argc - 1])) {
        return 3;
    }
    return status ? std::atoi(status) : 0;
}
