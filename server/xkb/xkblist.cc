// Component listing: a kind's prepared listing file when everything is
// asked for, else the keymap compiler in list mode, one listing line per
// name ("dp------ -------- file(map)").
#include "xkb/xkblist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "os/os.h"
#include "xkb/ddxload.h"
#include "xkb/xkbrequests.h"

namespace {

// Turns the six patterns into one pool of packed name entries. For each kind in turn,
// XkbDDXListComponent gets the listing text into a string and cuts it into lines,
// XkbParseListingLine splits flags from name, and _AddListComponent stores the name. The kinds
// share the pool, nPool, nFound and maxNames, so the pool is a single run in kind order and only
// counts tells where one kind ends. The first error stops the walk and leaves in the list what was
// added before it.
constexpr const char* componentDirs[XkbComponentKinds] = {"keymap", "keycodes", "types",
                                                          "compat", "symbols",  "geometry"};
// Command lines and paths, terminating zero included.
constexpr std::size_t PathMax = 1024;
constexpr std::size_t LineMax = 1023;
constexpr std::size_t MaxListing = std::size_t{4} << 20;

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// A pattern with "(" lists only when its first "(" has a ")" after it that
// ends the pattern.
bool Listable(const char* pattern) {
    if (!pattern || !*pattern) return false;
    const char* open = std::strchr(pattern, '(');
    if (!open) return true;
    const char* close = std::strchr(open, ')');
    // For example "us(dvorak)" passes, while "us(" and "us(a)b" list nothing.
    return close && close[1] == '\0';
}

bool ReadFile(const std::string& path, std::string* out) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char buf[4096];
    std::size_t n;
    // The size is tested after each read, so a file longer than MaxListing is not refused: the
    // text gathered so far is kept and the chunk just read is dropped.
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0 && out->size() < MaxListing)
        out->append(buf, n);
    std::fclose(file);
    return true;
}

// The listing of one kind for a pattern other than "*": the compiler's
// output, or false when it could not be run.
bool RunLister(int kind, const char* pattern, std::string* out) {
    std::string program;
    if (!XkbDDXCompilerProgram(&program)) return false;
    // A program named by its path that is not there cannot be started.
    if (program.find('/') != std::string::npos && access(program.c_str(), X_OK) != 0) return false;
    const char* base = XkbDDXBaseDirectory();
    const unsigned level = XkbDDXWarningLevel();
    char line[PathMax];
    // This text is only measured, not run: a pattern that makes it reach PathMax is refused below,
    // and the compiler gets the separate strings in args.
    const int n = base
                      ? std::snprintf(line, sizeof line, "%s/xkbcomp -R%s/%s -w %u -l -vlfhpR '%s'",
                                      base, base, componentDirs[kind], level, pattern)
                      : std::snprintf(line, sizeof line, "xkbcomp -R%s -w %u -l -vlfhpR '%s'",
                                      componentDirs[kind], level, pattern);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) return false;
    const std::string root =
        base ? std::string(base) + "/" + componentDirs[kind] : std::string(componentDirs[kind]);
    const std::vector<std::string> args{program, "-R" + root, "-w",   std::to_string(level),
                                        "-l",    "-vlfhpR",   pattern};
    const int status = XkbDDXRunCompiler(args, nullptr, XkbCompileTimeoutMs, out);
    if (status < 0) return false;
    // A compiler that ran but exited non-zero still counts as a listing, and its output is parsed
    // as usual.
    if (status != 0 && xkbDebugFlags) ErrorF("xkbcomp returned exit code %d\n", status);
    return true;
}

} // namespace

int XkbParseListingLine(const char* line, unsigned* flags, const char** name) {
    *name = nullptr;
    *flags = 0;
    if (line[0] == '#' || std::strncmp(line, "Warning:", 8) == 0 ||
        std::strncmp(line, "        ", 8) == 0)
        return Success;
    const char* p = line;
    // Each letter sets the bit of its column, whichever letter it is: "dp------ --------" gives
    // 0x0003, and a letter in the first column of the second group gives 0x0100. The terminating
    // zero is neither letter nor dash, so a line that is too short fails here before anything
    // behind it is read.
    for (int group = 0; group < 2; group++) {
        for (int i = 0; i < 8; i++, p++) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (std::isalpha(c))
                *flags |= 1u << (group * 8 + i);
            else if (c != '-')
                return BadImplementation;
        }
        if (!Blank(*p)) return BadImplementation;
        while (Blank(*p))
            p++;
    }
    *name = p;
    return Success;
}

int _AddListComponent(XkbComponentList* list, int kind, unsigned flags, const char* name,
                      Client* client) {
    // Once the list is full, a match still raises nFound but is neither stored nor added to
    // counts, so the number of names that did not fit can be told afterwards.
    if (list->nFound >= list->maxNames) {
        list->nFound++;
        return Success;
    }
    std::size_t length;
    if (const char* close = std::strchr(name, ')')) {
        length = static_cast<std::size_t>(close - name) + 1;
    } else if (const char* open = std::strchr(name, '(')) {
        length = static_cast<std::size_t>(open - name) + 1;
    } else {
        length = std::strlen(name);
        while (length && std::isspace(static_cast<unsigned char>(name[length - 1])))
            length--;
    }
    // Names come from lines of at most LineMax characters.
    if (length > LineMax) length = LineMax;
    // An entry is two 16-bit words, flags and length, then the name padded to an even size, which
    // keeps the next entry on an even offset. The 9 characters of "us(basic)" take 4 + 10 = 14
    // bytes.
    const std::size_t entry = 4 + ((length + 1) & ~std::size_t{1});
    if (entry > static_cast<std::size_t>(list->szPool - list->nPool)) {
        // Either step is at least as large as the entry, so growing once is enough.
        const std::size_t grow = entry > 1024 ? 2 * entry : 1024;
        const std::size_t size = static_cast<std::size_t>(list->szPool) + grow;
        CARD8* pool = list->pool ? static_cast<CARD8*>(Xrealloc(list->pool, size))
                                 : XcallocArray<CARD8>(size);
        if (!pool) return BadAlloc;
        list->pool = pool;
        list->szPool = static_cast<int>(size);
    }
    // Taken only after the growth, which may have moved the pool.
    CARD8* at = list->pool + list->nPool;
    CARD16 f = static_cast<CARD16>(flags), n = static_cast<CARD16>(length);
    if (client->swapped) {
        f = Swap16(f);
        n = Swap16(n);
    }
    StoreAt<CARD16>(at, f);
    StoreAt<CARD16>(at + 2, n);
    std::memcpy(at + 4, name, length);
    // The padding byte is cleared because fresh pool memory may hold old data.
    if (length & 1) at[4 + length] = 0;
    list->nPool += static_cast<int>(entry);
    list->counts[kind]++;
    list->nFound++;
    return Success;
}

int XkbDDXListComponent(InputDevice*, int kind, XkbComponentList* list, Client* client) {
    const char* pattern = list->patterns[kind];
    if (!Listable(pattern)) return Success;
    std::string listing;
    bool opened = false;
    if (std::strcmp(pattern, "*") == 0) {
        const char* base = XkbDDXBaseDirectory();
        char path[PathMax];
        const int n = base
                          ? std::snprintf(path, sizeof path, "%s/%s.dir", base, componentDirs[kind])
                          : std::snprintf(path, sizeof path, "%s.dir", componentDirs[kind]);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return BadImplementation;
        opened = ReadFile(path, &listing);
    }
    // A listing file that cannot be opened is no error by itself: the compiler is then run with
    // "*" as its pattern.
    if (!opened && !RunLister(kind, pattern, &listing)) return BadImplementation;
    // Reset only for a kind that is really listed; one whose pattern lists nothing keeps the count
    // the caller gave it.
    list->counts[kind] = 0;
    // One line at a time; a longer line is cut, its rest dropped with it.
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(at, std::min(end - at, LineMax));
        at = end + 1;
        unsigned flags = 0;
        const char* name = nullptr;
        if (int rc = XkbParseListingLine(line.c_str(), &flags, &name); rc != Success) return rc;
        if (!name) continue;
        if (int rc = _AddListComponent(list, kind, flags, name, client); rc != Success) return rc;
    }
    return Success;
}

int XkbDDXList(InputDevice* device, XkbComponentList* list, Client* client) {
    for (int kind = 0; kind < XkbComponentKinds; kind++)
        if (int rc = XkbDDXListComponent(device, kind, list, client); rc != Success) return rc;
    return Success;
}
