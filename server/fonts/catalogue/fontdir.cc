// Reading a font directory's "fonts.dir" and "fonts.alias".
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"
#include "fonts/catalogue/fontdir.h"

namespace {
// Size of a path buffer, terminating NUL included, so the longest usable path has 1023 characters.
constexpr std::size_t MaxPath = 1024;

// The entries read so far: count in use out of size allocated. FontFileReadDirectory hands the
// array and its strings to the FontDirectory on success and frees them otherwise, including what a
// reader added before it failed.
struct Table {
    FontEntry* entries = nullptr;
    int count = 0;
    int size = 0;
};

char* Dup(const char* s, std::size_t n) {
    auto* d = static_cast<char*>(Xalloc(n + 1));
    if (!d) return nullptr;
    std::memcpy(d, s, n);
    d[n] = '\0';
    return d;
}

void FreeEntry(FontEntry& e) {
    Xfree(e.name);
    Xfree(e.fileName);
    Xfree(e.resolved);
}

// Adds an entry; names are lowered here.  False only when memory runs out.
bool Add(Table& t, const char* name, std::size_t nameLength, FontEntryType type, const char* file,
         std::size_t fileLength) {
    if (t.count == t.size) {
        // Room grows from 64 to 128, 256 and so on. The table keeps its old pointer and size until
        // the result has been checked, so after a failure the caller can still walk and free it.
        int size = t.size ? t.size * 2 : 64;
        auto* grown = XreallocArray(t.entries, static_cast<unsigned long>(size));
        if (!grown) return false;
        t.entries = grown;
        t.size = size;
    }
    // Zeroing leaves fileName null for an alias, resolved null for a bitmap, and font null until
    // the file is opened.
    FontEntry e{};
    e.name = static_cast<char*>(Xalloc(nameLength + 1));
    e.nameLength = static_cast<int>(nameLength);
    e.type = type;
    if (type == FONT_ENTRY_BITMAP) {
        e.fileName = Dup(file, fileLength);
    } else {
        e.resolved = static_cast<char*>(Xalloc(fileLength + 1));
        e.resolvedLength = static_cast<int>(fileLength);
    }
    if (!e.name || (!e.fileName && !e.resolved)) {
        FreeEntry(e);
        return false;
    }
    CopyISOLatin1Lowered(e.name, name, static_cast<int>(nameLength));
    if (e.resolved) CopyISOLatin1Lowered(e.resolved, file, static_cast<int>(fileLength));
    // Numbering runs on across both files. As "fonts.dir" is read first, a font wins over an alias
    // of the same name.
    e.order = t.count;
    t.entries[t.count++] = e;
    return true;
}

bool EndsWith(const char* s, std::size_t n, const char* suffix) {
    std::size_t k = std::strlen(suffix);
    return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}

// A file a directory may name: a plain name of a format we read, so that a
// directory is only ever used for its own font files.
bool FontFileNameSound(const char* s, std::size_t n) {
    // With no separator and no leading dot, the name cannot climb out of the directory as
    // "../x.pcf" would. The suffix test is case-sensitive, so "x.PCF" is refused too.
    if (n == 0 || s[0] == '.' || std::memchr(s, '/', n) || std::memchr(s, '\\', n) ||
        std::memchr(s, '\0', n))
        return false;
    return EndsWith(s, n, ".pcf") || EndsWith(s, n, ".pcf.gz") || EndsWith(s, n, ".bdf") ||
           EndsWith(s, n, ".bdf.gz");
}

struct Cursor {
    const char* p;
    const char* end;
    // Yields a pointer into the buffer and a length; the line is not NUL-terminated. A last line
    // without a newline still counts, and a trailing newline adds no empty line after it.
    bool NextLine(const char*& line, std::size_t& n) {
        if (p >= end) return false;
        line = p;
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* stop = nl ? static_cast<const char*>(nl) : end;
        n = static_cast<std::size_t>(stop - p);
        p = nl ? stop + 1 : end;
        if (n && line[n - 1] == '\r') n--;
        return true;
    }
};

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// Fails on an unreadable file, a malformed first line or lack of memory. Entries added before a
// failure stay in the table for the caller to free.
bool ReadFontsDir(const char* path, Table& t) {
    unsigned char* data;
    std::size_t length;
    if (FontFileReadAll(path, &data, &length) != FONT_SUCCESS) return false;
    Cursor in{reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + length};
    const char* line;
    std::size_t n;
    bool ok = in.NextLine(line, n);
    if (ok) {
        // The first line is the number of entries.
        std::size_t i = 0;
        while (i < n && Blank(line[i]))
            i++;
        std::size_t digits = i;
        while (i < n && line[i] >= '0' && line[i] <= '9')
            i++;
        ok = i > digits;
        while (i < n && Blank(line[i]))
            i++;
        // Only the form is checked: " 12 " passes, "12 fonts" and an empty line fail. The number
        // is not compared with the lines that follow.
        ok = ok && i == n;
    }
    while (ok && in.NextLine(line, n)) {
        std::size_t i = 0;
        while (i < n && Blank(line[i]))
            i++;
        // The first blank ends the file name and the rest, inner blanks included, is the font
        // name: "a.pcf  My Font " gives "a.pcf" and "My Font", which Add stores as "my font".
        std::size_t fileStart = i;
        while (i < n && !Blank(line[i]))
            i++;
        std::size_t fileLength = i - fileStart;
        while (i < n && Blank(line[i]))
            i++;
        std::size_t end = n;
        while (end > i && Blank(line[end - 1]))
            end--;
        std::size_t nameLength = end - i;
        // An unusable line is skipped with ok still true, so one bad line does not cost the whole
        // directory.
        if (fileLength == 0 || nameLength == 0 || nameLength > MAXFONTNAMELEN) continue;
        if (!FontFileNameSound(line + fileStart, fileLength)) continue;
        ok = Add(t, line + i, nameLength, FONT_ENTRY_BITMAP, line + fileStart, fileLength);
    }
    Xfree(data);
    return ok;
}

// One word of an alias line: quoted (with backslash escapes) or up to a blank.
bool AliasWord(const char*& p, const char* end, char* out, std::size_t& n) {
    while (p < end && Blank(*p))
        p++;
    if (p >= end) return false;
    n = 0;
    bool quoted = *p == '"';
    if (quoted) p++;
    while (p < end) {
        char c = *p;
        if (quoted ? c == '"' : Blank(c)) break;
        if (c == '\\' && p + 1 < end) c = *++p;
        // Up to 256 characters fit, one more than a name may have, so callers must still test the
        // length against MAXFONTNAMELEN. No NUL is written.
        if (n >= MAXFONTNAMELEN + 1) return false;
        out[n++] = c;
        p++;
    }
    if (quoted) {
        // A quoted word without its closing quote is no word, and neither is an empty pair of
        // quotes.
        if (p >= end) return false;
        p++;
    }
    return n > 0;
}

bool ReadFontsAlias(const char* path, Table& t) {
    unsigned char* data;
    std::size_t length;
    if (FontFileReadAll(path, &data, &length) != FONT_SUCCESS) return true; // optional
    Cursor in{reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + length};
    const char* line;
    std::size_t n;
    bool ok = true;
    // Taken before any alias is added. The FILE_NAMES_ALIASES loop stops here because only the
    // "fonts.dir" entries below this index have a fileName.
    int fonts = t.count;
    char alias[MAXFONTNAMELEN + 2], target[MAXFONTNAMELEN + 2];
    while (ok && in.NextLine(line, n)) {
        const char* p = line;
        const char* end = line + n;
        while (p < end && Blank(*p))
            p++;
        if (p == end || *p == '!') continue;
        std::size_t aliasLength, targetLength;
        if (!AliasWord(p, end, alias, aliasLength) || aliasLength > MAXFONTNAMELEN) continue;
        // A line with no usable second word is dropped, unless its first word is exactly this
        // upper-case keyword.
        if (!AliasWord(p, end, target, targetLength)) {
            if (aliasLength == 18 && std::memcmp(alias, "FILE_NAMES_ALIASES", 18) == 0) {
                // Each font is also known by its file name less the extensions.
                for (int i = 0; ok && i < fonts; i++) {
                    const char* file = t.entries[i].fileName;
                    // The base ends at the first dot, so "helvR12.pcf.gz" gives the alias
                    // "helvr12" once Add has lowered it.
                    std::size_t base = std::strcspn(file, ".");
                    ok = Add(t, file, base, FONT_ENTRY_ALIAS, t.entries[i].name,
                             static_cast<std::size_t>(t.entries[i].nameLength));
                }
            }
            continue;
        }
        if (targetLength > MAXFONTNAMELEN) continue;
        ok = Add(t, alias, aliasLength, FONT_ENTRY_ALIAS, target, targetLength);
    }
    Xfree(data);
    return ok;
}

// A missing file counts as time 0, which lets FontFileDirectoryChanged notice an alias file that
// appears later.
time_t ModTime(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mtime : 0;
}

// Adds no separator, so dir must already end in '/'.
bool Join(char* out, const char* dir, const char* file) {
    std::size_t d = std::strlen(dir), f = std::strlen(file);
    if (d + f + 1 > MaxPath) return false;
    std::memcpy(out, dir, d);
    std::memcpy(out + d, file, f + 1);
    return true;
}
} // namespace

void FontFileFreeDir(FontDirectory* dir) {
    if (!dir) return;
    for (int i = 0; i < dir->nentries; i++)
        FreeEntry(dir->entries[i]);
    Xfree(dir->entries);
    Xfree(dir->directory);
    Xfree(dir);
}

int FontFileReadDirectory(const char* directory, FontDirectory** pDir) {
    std::size_t length = std::strlen(directory);
    // The two extra bytes are for a '/' that may have to be added and the NUL.
    if (length == 0 || length + 2 > MaxPath) return FONT_BAD_PATH;
    char dirPath[MaxPath], file[MaxPath];
    std::memcpy(dirPath, directory, length + 1);
    if (dirPath[length - 1] != '/') std::memcpy(dirPath + length++, "/", 2);
    struct stat st;
    if (stat(dirPath, &st) != 0 || !S_ISDIR(st.st_mode)) return FONT_BAD_PATH;

    Table t;
    bool ok = Join(file, dirPath, "fonts.dir") && ReadFontsDir(file, t);
    time_t dirTime = ok ? ModTime(file) : 0;
    ok = ok && Join(file, dirPath, "fonts.alias") && ReadFontsAlias(file, t);
    time_t aliasTime = ok ? ModTime(file) : 0;
    auto* dir = ok ? static_cast<FontDirectory*>(Xcalloc(sizeof(FontDirectory))) : nullptr;
    if (dir) dir->directory = Dup(dirPath, length);
    if (!dir || !dir->directory) {
        for (int i = 0; i < t.count; i++)
            FreeEntry(t.entries[i]);
        Xfree(t.entries);
        if (dir) Xfree(dir);
        return FONT_BAD_PATH;
    }
    // Sorted by name; of equal names the first line read wins.
    std::sort(t.entries, t.entries + t.count, [](const FontEntry& a, const FontEntry& b) {
        // This order, bytes first and then the shorter name, must stay the same as in
        // FontFileFindName, whose binary search depends on it: "fixed" comes before "fixed-bold".
        int common = std::min(a.nameLength, b.nameLength);
        int c = std::memcmp(a.name, b.name, static_cast<size_t>(common));
        if (c == 0) c = a.nameLength - b.nameLength;
        return c != 0 ? c < 0 : a.order < b.order;
    });
    int kept = 0;
    for (int i = 0; i < t.count; i++) {
        // Equal names are now neighbours, so comparing with the last kept entry finds every
        // duplicate. Kept records slide down over freed ones, taking their strings along.
        if (kept > 0 && t.entries[kept - 1].nameLength == t.entries[i].nameLength &&
            std::memcmp(t.entries[kept - 1].name, t.entries[i].name,
                        static_cast<size_t>(t.entries[i].nameLength)) == 0) {
            FreeEntry(t.entries[i]);
            continue;
        }
        t.entries[kept++] = t.entries[i];
    }
    dir->dirTime = dirTime;
    dir->aliasTime = aliasTime;
    dir->nentries = kept;
    // From here on the array must not move or be reordered: open fonts and listings refer to
    // entries by address or index.
    dir->entries = t.entries;
    *pDir = dir;
    return FONT_SUCCESS;
}

Bool FontFileDirectoryChanged(const FontDirectory* dir) {
    char file[MaxPath];
    // A path that no longer fits counts as changed. An alias file absent both then and now
    // compares 0 with 0 and counts as unchanged.
    if (!Join(file, dir->directory, "fonts.dir") || ModTime(file) != dir->dirTime) return TRUE;
    return !Join(file, dir->directory, "fonts.alias") || ModTime(file) != dir->aliasTime;
}
