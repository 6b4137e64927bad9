// Acts on a running server's simulated console as a user at it would:
// sends one command to the console's control socket and prints the answer.
//
//   xcconsole :DISPLAY COMMAND...   for example: xcconsole :1 state
//
// Exits 0 when the console answers "ok", 1 when it answers an error, 2 on
// bad usage or when no console of that display answers.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/consolehooks.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "use: xcconsole :DISPLAY COMMAND...\n");
        return 2;
    }
    const char* display = argv[1][0] == ':' ? argv[1] + 1 : argv[1];
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (!consoleControlPath(display, addr.sun_path, sizeof addr.sun_path)) {
        std::fprintf(stderr, "xcconsole: no console socket path for display %s\n", display);
        return 2;
    }
    std::string line;
    for (int i = 2; i < argc; i++) {
        if (std::strchr(argv[i], '\n')) {
            std::fprintf(stderr, "xcconsole: a command is one line\n");
            return 2;
        }
        if (i > 2) line += ' ';
        line += argv[i];
    }
    line += '\n';
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "xcconsole: cannot reach %s: %s\n", addr.sun_path,
                     std::strerror(errno));
        return 2;
    }
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::perror("xcconsole: send");
        return 2;
    }
    // One line answers one command.
    std::string answer;
    char c;
    while (answer.size() < 65536 && read(fd, &c, 1) == 1) {
        answer += c;
        if (c == '\n') break;
    }
    close(fd);
    if (answer.empty()) {
        std::fprintf(stderr, "xcconsole: no answer\n");
        return 2;
    }
    std::fputs(answer.c_str(), stdout);
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
