// The access list of each generation: "-ac" and the display's host file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/path.h"
#include "base/xalloc.h"
#include "os/accesspriv.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

// Every internet address the name resolves to.
void AddNamedHost(const char* name) {
    if (!*name) return;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in sin;
        std::memcpy(&sin, ai->ai_addr, sizeof sin);
        NewHost(&validhosts, FamilyInternet, 4, &sin.sin_addr);
    }
    freeaddrinfo(found);
}

} // namespace

void ResetHosts(const char* display) {
    AccessEnabled = defeatAccessControl ? FALSE : TRUE;
    LocalHostEnabled = FALSE;
    while (validhosts) {
        HOST* next = validhosts->next;
        Xfree(validhosts);
        validhosts = next;
    }

    if (std::strlen(display) + 25 > 261) FatalError("Display name `%s' is too long\n", display);
    char fname[262];
    std::snprintf(fname, sizeof fname, "/Corvane/lib/X11/X%s.hosts", display);
    const char* path = __XOS2RedirRoot(fname);
    std::FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) return;

    char line[120];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        char lower[sizeof line];
        size_t i = 0;
        for (; line[i]; i++)
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        lower[i] = '\0';
        if (std::strncmp(lower, "local:", 6) == 0)
            NewHost(&validhosts, FamilyLocalHost, 0, nullptr);
        else if (std::strncmp(lower, "inet:", 5) == 0)
            AddNamedHost(line + 5);
        else
            AddNamedHost(line);
    }
    std::fclose(file);
}
