// Asks a running server started with -snapshot FILE to write its screen to
// FILE as a PNG image, and waits until it has.
//
//   xcsnapshot :DISPLAY FILE    the server's process id from its lock file
//   xcsnapshot PID FILE
//
// Exits 0 once FILE is new, 1 after ten seconds without it or when the
// server takes no snapshots (it was started without -snapshot), 2 on bad
// usage.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The file's modification time, or 0 when it is not there.
long long Stamp(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return 0;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

long ParsePid(const char* text) {
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(text, &end, 10);
    while (end && (*end == ' ' || *end == '\n'))
        end++;
    if (errno || !end || *end || pid <= 0) return -1;
    return pid;
}

// The lock file holds the server's process id, padded with spaces.
long PidOfDisplay(const char* display) {
    // The server's temporary directory as it takes it.
    const char* tmp = std::getenv("TMP");
    if (!tmp || !tmp[0]) {
        tmp = std::getenv("TMPDIR");
        if (!tmp || tmp[0] != '/') tmp = "/tmp";
    }
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/cvn_%s.lck", tmp, display) >=
        static_cast<int>(sizeof path))
        return -1;
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "xcsnapshot: cannot read %s\n", path);
        return -1;
    }
    char text[32] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    char* start = text;
    while (*start == ' ')
        start++;
    return ParsePid(start);
}

// Whether the process catches the snapshot signal; true when that cannot
// be told.  A server started without a snapshot file ignores it.
bool CatchesSnapshotSignal(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
    std::FILE* f = std::fopen(path, "r");
    if (!f) return true;
    char line[256];
    bool caught = true;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "SigCgt:", 7) != 0) continue;
        unsigned long long mask = std::strtoull(line + 7, nullptr, 16);
        caught = (mask >> (SIGUSR2 - 1)) & 1;
        break;
    }
    std::fclose(f);
    return caught;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "use: xcsnapshot :DISPLAY|PID FILE\n");
        return 2;
    }
    long pid = argv[1][0] == ':' ? PidOfDisplay(argv[1] + 1) : ParsePid(argv[1]);
    if (pid <= 0) {
        std::fprintf(stderr, "xcsnapshot: no server process in %s\n", argv[1]);
        return 2;
    }
    if (!CatchesSnapshotSignal(pid)) {
        std::fprintf(stderr,
                     "xcsnapshot: the server (process %ld) takes no snapshots: start it with "
                     "-snapshot FILE\n",
                     pid);
        return 1;
    }
    const char* path = argv[2];
    long long before = Stamp(path);
    if (kill(static_cast<pid_t>(pid), SIGUSR2) != 0) {
        std::perror("xcsnapshot: kill");
        return 1;
    }
    for (int i = 0; i < 200; i++) {
        long long now = Stamp(path);
        if (now && now != before) return 0;
        timespec t{0, 50 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
    std::fprintf(stderr, "xcsnapshot: %s was not written\n", path);
    return 1;
}
