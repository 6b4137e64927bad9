// The control socket: lets tests and tools/ act on a running server's
// console as its user would.  Threads of the stand-in accept peers and
// answer their lines; the server's threads never wait for them.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"

namespace {

// Accepts connections on a Unix stream socket and turns each text line into a call on the console
// hooks. consoleStartControl binds the socket and starts Listen on a detached thread, which gives
// every admitted peer its own thread running Serve. Serve checks the peer's user, splits the bytes
// into lines and sends back what consoleCommand returns, a text starting with "ok" or "error".
// Commands run on the peer's thread, so a slow one holds up only that peer's later lines.
constexpr std::size_t maxLine = 1024;
constexpr int maxPeers = 8;
// Only the one listener thread raises this, so its test against maxPeers and the later increment
// need no common lock; peer threads only lower it.
std::atomic<int> peers{0};

std::mutex startLock;
bool started = false;
char socketPath[sizeof(sockaddr_un::sun_path)];
pid_t owner = 0;

// Only the process that made the socket removes it.
void RemoveSocket() {
    // A forked child inherits the exit handler but has another process id, so its exit leaves the
    // server's socket in place.
    if (getpid() == owner) unlink(socketPath);
}

bool SocketPeerUid(int fd, unsigned* uid) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    *uid = cred.uid;
    return true;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the whole process. A send may take only part of the text, hence the loop.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// One peer: its lines until it closes; an over-long line ends the session.
void Serve(int fd) {
    unsigned uid = 0;
    bool (*peer)(int, unsigned*) = consolePeerUid ? consolePeerUid : SocketPeerUid;
    if (!peer(fd, &uid) || uid != geteuid()) {
        WriteAll(fd, "error refused\n");
        return;
    }
    std::string pending;
    char buffer[512];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Text after the last newline is dropped when the peer closes.
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t nl;
        // One recv can bring several lines or part of one: "popup\nsta" runs popup and leaves
        // "sta" for the next read.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            WriteAll(fd, consoleCommand(line));
        }
        // Tested after the complete lines are answered, so it measures only the unfinished rest:
        // 1024 bytes may wait, 1025 end the session.
        if (pending.size() > maxLine) {
            WriteAll(fd, "error line too long\n");
            return;
        }
    }
}

void Listen(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        if (peers >= maxPeers) {
            WriteAll(fd, "error busy\n");
            close(fd);
            continue;
        }
        // Counted before the thread starts, so the next accept already sees this peer. The thread
        // closes its socket before counting down.
        peers++;
        std::thread([fd] {
            Serve(fd);
            close(fd);
            peers--;
        }).detach();
    }
}

// Whole-word numbers within [low, high]; hex with 0x.
bool Int(const std::string& word, long low, long high, long& value) {
    // strtol would read an empty word as a valid 0, so "type=" with nothing after it is refused
    // here.
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 also reads a leading 0 as octal, so "010" is 8. The value is written even when the
    // function returns false.
    value = std::strtol(word.c_str(), &end, 0);
    return !errno && *end == '\0' && value >= low && value <= high;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        std::size_t end = line.find_first_of(" \t", at);
        // For the last word end is npos; substr clamps the length, and the next search from npos
        // ends the loop.
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// "key SCAN press|release [e0] [type=N]"
std::string Key(const std::vector<std::string>& w) {
    long scan, type = 0;
    if (w.size() < 3 || w.size() > 5 || !Int(w[1], 1, 127, scan))
        return "error use: key SCAN press|release [e0] [type=N]\n";
    if (w[2] != "press" && w[2] != "release") return "error press or release\n";
    bool e0 = false;
    for (std::size_t i = 3; i < w.size(); i++) {
        // A second "e0" fails this test and then the type= one, so it is an error. A repeated
        // type= is allowed and the last one counts.
        if (w[i] == "e0" && !e0)
            e0 = true;
        else if (w[i].rfind("type=", 0) != 0 || !Int(w[i].substr(5), 0, 63, type))
            return "error use: key SCAN press|release [e0] [type=N]\n";
    }
    consoleKey(static_cast<int>(scan), w[2] == "press", e0, static_cast<int>(type));
    return "ok\n";
}

// "mouse DX DY STATE"
std::string Mouse(const std::vector<std::string>& w) {
    long dx, dy, state;
    // These ranges match the casts and the 0x7F mask in consoleMouse, so no accepted value is cut
    // there.
    if (w.size() != 4 || !Int(w[1], -32768, 32767, dx) || !Int(w[2], -32768, 32767, dy) ||
        !Int(w[3], 0, 0x7F, state))
        return "error use: mouse DX DY STATE\n";
    consoleMouse(static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(state));
    return "ok\n";
}

// "switch away" and "switch back": the user changing sessions.
std::string Switch(const std::vector<std::string>& w) {
    if (w.size() == 2 && w[1] == "away")
        return consoleSwitchAway() ? "ok\n" : "error the server's session is away\n";
    if (w.size() == 2 && w[1] == "back")
        return consoleSwitchBack() ? "ok\n" : "error the server's session is in front\n";
    return "error use: switch away|back\n";
}

// "advance MS": the virtual clock on, once every thread has seen it.
std::string Advance(const std::vector<std::string>& w) {
    long ms;
    if (w.size() != 2 || !Int(w[1], 0, 3600000, ms)) return "error use: advance MS\n";
    // An "ok" means the clock was moved; the wait for the woken threads gives up after five
    // seconds of real time.
    if (!consoleAdvanceClock(static_cast<unsigned long>(ms))) return "error the clock is real\n";
    return "ok\n";
}

} // namespace

bool (*consolePeerUid)(int fd, unsigned* uid) = nullptr;

bool consoleControlPath(const char* display, char* path, std::size_t size) {
    const char* dir = os2PrivateDirectory();
    // Refusing a slash keeps the name a single file inside the private directory.
    if (!dir || !display || !*display || std::strchr(display, '/')) return false;
    int n = std::snprintf(path, size, "%s/console.%s", dir, display);
    // snprintf returns the length it wanted to write, so a result equal to size already means a
    // truncated path.
    return n > 0 && static_cast<std::size_t>(n) < size;
}

std::string consoleCommand(const std::string& line) {
    std::size_t start = line.find_first_not_of(" \t");
    std::string command = start == std::string::npos ? "" : line.substr(start);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
        command.pop_back();
    // Compared with the whole trimmed command, so "state x" is unknown, as is "popup x" below.
    if (command == "state") return "ok " + consoleStateLine();
    if (command.empty()) return "error empty command\n";
    std::vector<std::string> words = Words(command);
    if (words[0] == "key") return Key(words);
    if (words[0] == "mouse") return Mouse(words);
    if (words[0] == "switch") return Switch(words);
    if (command == "popup") {
        consolePopup();
        return "ok\n";
    }
    if (words[0] == "advance") return Advance(words);
    return "error unknown command\n";
}

bool consoleStartControl(const char* display) {
    std::lock_guard<std::mutex> held(startLock);
    // Once started, later calls succeed without looking at display.
    if (started) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (!consoleControlPath(display, addr.sun_path, sizeof addr.sun_path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket left by an earlier server of this display (the display's
    // lock file keeps two from running at once); nothing else is removed.
    struct stat st;
    // bind fails if the path exists. lstat doesn't follow a symbolic link, so a link or an
    // ordinary file stays and makes bind fail.
    if (lstat(addr.sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(addr.sun_path);
    // The mode is set between bind and listen: until listen succeeds no peer can connect, so none
    // gets in under the wider mode.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(addr.sun_path, 0600) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    std::thread(Listen, fd).detach();
    // The path and owner are set before the exit handler that reads them is registered.
    std::memcpy(socketPath, addr.sun_path, sizeof socketPath);
    owner = getpid();
    std::atexit(RemoveSocket);
    started = true;
    return true;
}
