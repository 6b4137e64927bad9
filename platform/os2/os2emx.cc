// The emx run-time pieces (revision, handle import, the per-handle flag word,
// socket lookup) and the module table behind DosLoadModule.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/os2/os2impl.h"

using os2impl::Fault;
using os2impl::FoldName;

// Keeps two tables under emxLock: a flag word for each descriptor and a list of registered
// modules. A descriptor's kind comes from its recorded flags or, failing that, from asking the
// system, and the socket lookup builds on that answer. Modules are registered first, found by
// folded name through DosLoadModule, and then queried by the handle it gave out. Injected faults
// are checked before emxLock is taken.
int _emx_rev = 50;

namespace {
std::mutex emxLock;
// Indexed by descriptor: the wait asks for every descriptor of its masks at
// every pass, so a lookup must not cost a system call or a tree walk.
constexpr std::uint64_t flagsRecorded = 1ull << 32;
// A zero element means nothing is recorded. The flagsRecorded bit tells that apart from a recorded
// flag word of 0.
std::vector<std::uint64_t> handleFlags;

struct Module {
    std::string name; // folded
    std::string path;
    std::vector<std::pair<std::string, Os2ModuleEntry>> entries;
    // Cleared instead of erasing the element, which would shift later modules and make their
    // handles name the wrong one.
    bool live = true;
};
// Handles are index + 1 and stay valid after an unregistration.
std::vector<Module> modules;

// Does not look at live, so a handle obtained before an unregistration still resolves. The pointer
// is good only while emxLock is held, since a registration may reallocate the vector.
Module* FindModuleLocked(HMODULE hmod) {
    if (hmod == 0 || hmod > modules.size()) return nullptr;
    return &modules[hmod - 1];
}

bool IsOpen(int fd) {
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}
} // namespace

// Gives back the same descriptor, not a duplicate, so there is still just one to close. An
// injected fault's value is not passed on; any nonzero one gives EMFILE.
int _imphandle(int handle) {
    if (Fault(Os2Fault::ImportHandle)) {
        errno = EMFILE;
        return -1;
    }
    if (!IsOpen(handle)) {
        errno = EBADF;
        return -1;
    }
    return handle;
}

void os2SetHandleFlags(int fd, ULONG flags) {
    if (fd < 0) return;
    std::lock_guard<std::mutex> held(emxLock);
    const auto at = static_cast<std::size_t>(fd);
    // Descriptors skipped by the growth get 0 and so count as unrecorded.
    if (at >= handleFlags.size()) handleFlags.resize(at + 1);
    handleFlags[at] = flagsRecorded | flags;
}

// DosClose calls this before close: once the number is free, another open may reuse it and would
// inherit the old flags.
void os2ForgetHandleFlags(int fd) {
    std::lock_guard<std::mutex> held(emxLock);
    if (fd >= 0 && static_cast<std::size_t>(fd) < handleFlags.size())
        handleFlags[static_cast<std::size_t>(fd)] = 0;
}

// A recorded word wins even when it is 0, so a socket marked without os2HandleSocket is not
// reported as one. Without a record fstat decides on each call, and its answer is not stored.
ULONG os2HandleFlags(int fd) {
    if (fd >= 0) {
        std::lock_guard<std::mutex> held(emxLock);
        if (static_cast<std::size_t>(fd) < handleFlags.size() &&
            (handleFlags[static_cast<std::size_t>(fd)] & flagsRecorded))
            return static_cast<ULONG>(handleFlags[static_cast<std::size_t>(fd)]);
    }
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 0;
    return S_ISSOCK(st.st_mode) ? os2HandleSocket : 0;
}

int os2SocketHandle(int fd) {
    if (!(os2HandleFlags(fd) & os2HandleSocket)) {
        errno = ENOTSOCK;
        return -1;
    }
    return fd;
}

APIRET os2RegisterModule(const char* name, const char* path, const Os2ModuleEntry* entries,
                         std::size_t count) {
    if (!name || !*name || !path || (count && !entries)) return ERROR_INVALID_PARAMETER;
    Module m;
    m.name = FoldName(name);
    m.path = path;
    // The copy is made before the lock is taken. An entry without a name is stored under an empty
    // one and can still be found by its ordinal.
    for (std::size_t i = 0; i < count; i++)
        m.entries.emplace_back(entries[i].name ? entries[i].name : "", entries[i]);
    std::lock_guard<std::mutex> held(emxLock);
    // Only live modules block a name, so an unregistered name can be registered again; it then
    // gets a new slot and a new handle.
    for (auto& other : modules)
        if (other.live && other.name == m.name) return ERROR_DUPLICATE_NAME;
    modules.push_back(std::move(m));
    return NO_ERROR;
}

void os2UnregisterModule(const char* name) {
    if (!name) return;
    std::string folded = FoldName(name);
    std::lock_guard<std::mutex> held(emxLock);
    for (auto& m : modules)
        if (m.live && m.name == folded) m.live = false;
}

APIRET DosLoadModule(char* failName, ULONG failLength, const char* module, HMODULE* hmod) {
    if (!module || !hmod) return ERROR_INVALID_PARAMETER;
    APIRET rc = Fault(Os2Fault::LoadModule);
    if (rc == NO_ERROR) {
        std::string folded = FoldName(module);
        std::lock_guard<std::mutex> held(emxLock);
        for (std::size_t i = 0; i < modules.size(); i++)
            if (modules[i].live && modules[i].name == folded) {
                *hmod = static_cast<HMODULE>(i + 1);
                return NO_ERROR;
            }
        rc = ERROR_MOD_NOT_FOUND;
    }
    // Reached both for an injected fault and for an unknown module. The name is cut to fit with
    // its terminator: "SO32DLL" with failLength 4 leaves "SO3".
    if (failName && failLength) {
        std::size_t n = std::min<std::size_t>(std::strlen(module), failLength - 1);
        std::memcpy(failName, module, n);
        failName[n] = '\0';
    }
    return rc;
}

// Only validates the handle. There is no load count, so the handle and its entries keep working
// afterwards.
APIRET DosFreeModule(HMODULE hmod) {
    std::lock_guard<std::mutex> held(emxLock);
    return FindModuleLocked(hmod) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, const char* name, PFN* entry) {
    if (!entry) return ERROR_INVALID_PARAMETER;
    if (APIRET rc = Fault(Os2Fault::QueryProcAddr)) return rc;
    std::lock_guard<std::mutex> held(emxLock);
    Module* m = FindModuleLocked(hmod);
    if (!m) return ERROR_INVALID_HANDLE;
    if (ordinal == 0 && !name) return ERROR_INVALID_PARAMETER;
    // A nonzero ordinal decides alone and name is ignored; with ordinal 0 the name must match
    // exactly, letter case included, unlike module names.
    for (auto& [entryName, e] : m->entries)
        if (ordinal ? e.ordinal == ordinal : entryName == name) {
            *entry = e.entry;
            return NO_ERROR;
        }
    return ERROR_PROC_NOT_FOUND;
}

APIRET DosQueryModuleName(HMODULE hmod, ULONG length, char* path) {
    if (!path) return ERROR_INVALID_PARAMETER;
    if (APIRET rc = Fault(Os2Fault::QueryModuleName)) return rc;
    std::lock_guard<std::mutex> held(emxLock);
    Module* m = FindModuleLocked(hmod);
    if (!m) return ERROR_INVALID_HANDLE;
    // Equality is refused too, because the terminator needs a byte: a path of 10 characters needs
    // a length of 11.
    if (m->path.size() >= length) return ERROR_BAD_LENGTH;
    std::memcpy(path, m->path.c_str(), m->path.size() + 1);
    return NO_ERROR;
}
