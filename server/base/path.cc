/*
 * Builds file names in front of which a directory may go: $X11ROOT for rooted paths, the current
 * directory for relative command-line names. The formatting variant fills its own static buffer
 * and passes it to the plain one, which returns it unchanged or copies it into a second static
 * buffer. Callers on several threads would share both buffers.
 */
#include "base/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr std::size_t RedirMax = 300;
}

const char* __XOS2RedirRoot(const char* path) {
    static char redirected[RedirMax];
    if (!path || (path[0] != '/' && path[0] != '\\')) return path;
    const char* root = std::getenv("X11ROOT");
    if (!root) return path;
    std::size_t rootLength = std::strlen(root);
    // With a root of 200 characters, a path of 98 still fits and one of 99 gives null.
    std::size_t pathLength = std::strlen(path);
    // A path cut short, or left outside the root, would name another file.
    if (rootLength + pathLength + 2 > RedirMax) return nullptr;
    std::memcpy(redirected, root, rootLength);
    std::memcpy(redirected + rootLength, path, pathLength + 1);
    return redirected;
}

const char* __XOS2RedirRoot1(const char* format, const char* a, const char* b, const char* c) {
    // Outlives the call: an unchanged path is returned as this buffer.
    static char formatted[RedirMax];
    int n = std::snprintf(formatted, sizeof formatted, format, a, b, c);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof formatted) return nullptr;
    return __XOS2RedirRoot(formatted);
}

const char* CommandLinePath(const char* name) {
    if (!name || !*name || name[0] == '/') return name;
    // A null buffer makes getcwd allocate one, hence the free below.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return name;
    std::size_t cwdLength = std::strlen(cwd), nameLength = std::strlen(name);
    auto* joined = static_cast<char*>(std::malloc(cwdLength + nameLength + 2));
    if (joined) {
        std::memcpy(joined, cwd, cwdLength);
        joined[cwdLength] = '/';
        std::memcpy(joined + cwdLength + 1, name, nameLength + 1);
    }
    std::free(cwd);
    return joined ? joined : name;
}
