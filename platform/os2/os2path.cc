// The stand-ins' private directory, the drive map and OS/2 paths as host
// paths.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os2/os2hooks.h"

namespace {
// Turns OS/2 paths into host paths through a map of drive letters, and keeps a per-user private
// directory that also holds the boot drive when it has no mapping. os2HostPath does the conversion
// and _chdir2 relies on it. The mutex guards the map and both directory strings. It is not
// recursive, so the helpers ending in Locked expect it held and must not call the public functions
// that take it.
std::mutex pathLock;
std::string privateDir; // empty until made
std::string testDir;    // set by tests
std::map<char, std::string> drives;

// A directory only this user can reach: ours, not a link, mode 0700.
bool Private(const std::string& dir) {
    struct stat st;
    // lstat reports a link itself, where stat would follow it. Mode 0750 & 077 leaves 050 and is
    // refused.
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

bool MakePrivate(const std::string& dir) {
    // An existing directory is accepted here, so the check that follows decides whether it may be
    // used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return Private(dir);
}

const char* PrivateLocked() {
    if (!testDir.empty()) return testDir.c_str();
    if (privateDir.empty()) {
        const char* base = std::getenv("TMPDIR");
        if (!base || base[0] != '/') base = "/tmp";
        std::string dir = std::string(base) + "/corvane-os2-" + std::to_string(geteuid());
        // A failure is not remembered: privateDir stays empty and the next call tries again.
        if (!MakePrivate(dir)) return nullptr;
        privateDir = dir;
    }
    return privateDir.c_str();
}

// The host directory of a drive; the boot drive's is made on first use.
bool DriveLocked(char letter, std::string& dir) {
    auto it = drives.find(letter);
    if (it != drives.end()) {
        dir = it->second;
        return true;
    }
    // Drive numbers count from 1, so 3 gives 'a' + 3 - 1 = 'c'. An explicit mapping was looked up
    // first and wins.
    if (letter != static_cast<char>('a' + os2BootDrive - 1)) return false;
    const char* root = PrivateLocked();
    if (!root) return false;
    dir = std::string(root) + "/c";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return true;
}

// Compares whole components: "/a/../b" matches, "/a..b" does not.
bool HasDotDot(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}
} // namespace

// Null when the directory could not be made. The pointer belongs to a static string, so a later
// os2SetPrivateDirectory can invalidate it.
const char* os2PrivateDirectory() {
    std::lock_guard<std::mutex> held(pathLock);
    return PrivateLocked();
}

void os2SetPrivateDirectory(const char* dir) {
    std::lock_guard<std::mutex> held(pathLock);
    testDir = dir ? dir : "";
}

APIRET os2MapDrive(char letter, const char* hostDirectory) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (letter < 'a' || letter > 'z') return ERROR_INVALID_DRIVE;
    std::lock_guard<std::mutex> held(pathLock);
    if (hostDirectory)
        drives[letter] = hostDirectory;
    else
        drives.erase(letter);
    return NO_ERROR;
}

APIRET os2HostPath(const char* path, char* out, std::size_t size) {
    if (!path || !out || size == 0) return ERROR_INVALID_PARAMETER;
    std::string rest(path);
    for (char& c : rest)
        if (c == '\\') c = '/';
    std::string host;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
        rest.erase(0, 2);
        if (HasDotDot(rest)) return ERROR_PATH_NOT_FOUND;
        std::lock_guard<std::mutex> held(pathLock);
        if (!DriveLocked(letter, host)) return ERROR_INVALID_DRIVE;
        // "c:foo" is taken from the drive's root, since no current directory is kept per drive.
        if (rest.empty() || rest[0] != '/') host += '/';
        host += rest;
    } else {
        host = rest;
    }
    // The terminator needs a byte too: a size of 10 takes at most 9 characters.
    if (host.size() >= size) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(out, host.c_str(), host.size() + 1);
    return NO_ERROR;
}

int _chdir2(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    std::string host(std::strlen(path) + 4096, '\0');
    if (APIRET rc = os2HostPath(path, host.data(), host.size())) {
        errno = rc == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ENOENT;
        return -1;
    }
    return chdir(host.c_str());
}

void os2StartEnvironment() {
    const char* tmp = std::getenv("TMP");
    if (tmp && tmp[0]) return;
    // Relative would point elsewhere once the server changes directory.
    const char* base = std::getenv("TMPDIR");
    if (!base || base[0] != '/') base = "/tmp";
    setenv("TMP", base, 1);
}
