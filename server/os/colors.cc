// The colour-name database: a text file of "red green blue name" lines,
// loaded once into a hash table of lower-cased names.
#include "os/colors.h"

#include <cstdio>
#include <cstring>

#include "base/path.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

struct dbEntry {
    dbEntry* link;
    unsigned short red;
    unsigned short green;
    unsigned short blue;
    char name[1]; // the name follows, in the same allocation
};

constexpr int HASHSIZE = 511;
constexpr int LineMax = 5120;

dbEntry* hashTab[HASHSIZE];
bool was_here = false;

// ISO Latin-1 upper-case letters to lower case.
unsigned char Lowered(unsigned char c) {
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

dbEntry* lookup(const char* name, unsigned len, bool create) {
    // Short names are lowered on the stack; request names can be long.
    char small[64];
    char* lowered = len < sizeof small ? small : static_cast<char*>(Xalloc(len + 1UL));
    if (!lowered) return nullptr;
    CARD32 h = 0;
    for (unsigned i = 0; i < len; i++) {
        unsigned char c = Lowered(static_cast<unsigned char>(name[i]));
        lowered[i] = static_cast<char>(c);
        h = h * 16 + static_cast<CARD32>(static_cast<INT32>(static_cast<INT8>(c)));
        if (h & 0xf0000000u) h = (h ^ (h >> 24)) & h;
    }
    lowered[len] = '\0';

    dbEntry** prev = &hashTab[h % HASHSIZE];
    dbEntry* entry = *prev;
    while (entry && std::strcmp(entry->name, lowered) != 0) {
        prev = &entry->link;
        entry = entry->link;
    }
    if (!entry && create) {
        entry = static_cast<dbEntry*>(Xalloc(sizeof(dbEntry) + len));
        if (entry) {
            entry->link = nullptr;
            entry->red = entry->green = entry->blue = 0;
            std::memcpy(entry->name, lowered, len + 1UL);
            *prev = entry;
        }
    }
    if (lowered != small) Xfree(lowered);
    return entry;
}

} // namespace

Bool OsInitColors() {
    if (was_here) return TRUE;

    char path[1024];
    int n = std::snprintf(path, sizeof path, "%s.txt", rgbPath);
    const char* file =
        n > 0 && static_cast<size_t>(n) < sizeof path ? __XOS2RedirRoot(path) : nullptr;
    FILE* rgb = file ? std::fopen(file, "r") : nullptr;
    if (!rgb) {
        ErrorF("Couldn't open RGB_DB '%s'\n", rgbPath);
        return FALSE;
    }

    XPtr<char> lineBuffer(static_cast<char*>(Xalloc(LineMax)));
    XPtr<char> nameBuffer(static_cast<char*>(Xalloc(LineMax)));
    char* line = lineBuffer.get();
    char* name = nameBuffer.get();
    if (!line || !name) {
        std::fclose(rgb);
        return FALSE;
    }
    int lineno = 0;
    while (std::fgets(line, LineMax, rgb)) {
        lineno++;
        int red, green, blue;
        if (std::sscanf(line, "%d %d %d %[^\n\r]\n", &red, &green, &blue, name) == 4) {
            if (red >= 0 && red <= 0xff && green >= 0 && green <= 0xff && blue >= 0 &&
                blue <= 0xff) {
                if (dbEntry* entry = lookup(name, static_cast<unsigned>(std::strlen(name)), true)) {
                    entry->red = static_cast<unsigned short>(red * 0x101);
                    entry->green = static_cast<unsigned short>(green * 0x101);
                    entry->blue = static_cast<unsigned short>(blue * 0x101);
                }
            } else {
                ErrorF("Value out of range: %s:%d\n", file, lineno);
            }
        } else if (line[0] && line[0] != '\n' && line[0] != '#' && line[0] != '!') {
            ErrorF("Syntax Error: %s:%d\n", file, lineno);
        }
    }
    std::fclose(rgb);
    was_here = true;
    return TRUE;
}

Bool OsLookupColor(int, const char* name, unsigned len, unsigned short* pred,
                   unsigned short* pgreen, unsigned short* pblue) {
    dbEntry* entry = lookup(name, len, false);
    if (!entry) return FALSE;
    *pred = entry->red;
    *pgreen = entry->green;
    *pblue = entry->blue;
    return TRUE;
}
