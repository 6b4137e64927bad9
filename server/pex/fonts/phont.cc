/*
 * Finds stroke-font files by name or pattern and reads one into a font record. LoadPEXFontFile
 * looks for the lower-cased name in the directory, opens the entry, holds the header's counts
 * against the file size and then reads properties, characters and, through get_stroke, their
 * paths. The readers attach each allocation to the record at once, so on an error one call of
 * PexReleaseFontData clears whatever was loaded. pex_get_matching_names walks the same directory
 * with a pattern that pex_setup_wild_match splits and pex_is_matching tests. Both ways use one
 * directory path cached for the process.
 */
#include "pex/fonts/phont.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "base/path.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/property/atom.h"
#include "core/resource/dixutils.h"
#include "pex/device/dderror.h"
#include "pex/fonts/pexfont.h"

namespace {

// Owned here. The flag below is true only while this holds a copy.
char* font_dir_path = nullptr;
bool already_determined = false;

constexpr char Suffix[] = ".phont";
constexpr std::size_t SuffixLength = sizeof Suffix - 1;
// Room for any entry's font name.
constexpr std::size_t EntryNameBytes = sizeof(dirent::d_name) + 1;
// Positions in the file: the tables start at 256 although only 108 header bytes are read. A
// property is two 80-byte texts, a character entry two floats and a glyph offset, a glyph header
// three 32-bit numbers, and a path header starts with its point count.
constexpr std::uint64_t HeaderBytes = 108, TableStart = 256, PropertyBytes = 160,
                        CharEntryBytes = 12, GlyphHeaderBytes = 12, PathHeaderBytes = 8,
                        PointBytes = 8;

int FontError() {
    return PexErrorBase + PEXFontError;
}

// A NUL-terminated lower-cased copy of length bytes (Xfree it), or null.
char* Lowered(const char* text, std::size_t length) {
    auto* out = static_cast<char*>(Xalloc(static_cast<unsigned long>(length) + 1));
    if (!out) return nullptr;
    if (length)
        CopyISOLatin1Lowered(reinterpret_cast<unsigned char*>(out),
                             reinterpret_cast<const unsigned char*>(text),
                             static_cast<int>(length));
    out[length] = '\0';
    return out;
}

char* Copy(const char* text) {
    const std::size_t n = std::strlen(text);
    auto* out = static_cast<char*>(Xalloc(static_cast<unsigned long>(n) + 1));
    if (out) std::memcpy(out, text, n + 1);
    return out;
}

// The file's numbers have their low byte first; putting them together by shifts gives the same
// value on any host. Bytes 10 01 00 00 (hex) give 0x110, or 272.
CARD32 U32At(const CARD8* p) {
    return static_cast<CARD32>(p[0]) | static_cast<CARD32>(p[1]) << 8 |
           static_cast<CARD32>(p[2]) << 16 | static_cast<CARD32>(p[3]) << 24;
}

float FloatAt(const CARD8* p) {
    const CARD32 bits = U32At(p);
    float v;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool ReadExactly(std::FILE* file, void* to, std::uint64_t bytes) {
    return bytes == 0 || std::fread(to, 1, static_cast<std::size_t>(bytes), file) == bytes;
}

// Text of an 80-byte field up to its first NUL.
std::size_t FieldLength(const CARD8* field) {
    // A field without a NUL counts as full, so the text can take all its bytes and is not read
    // beyond them.
    const void* nul = std::memchr(field, 0, PexFontNameBytes);
    return nul ? static_cast<std::size_t>(static_cast<const CARD8*>(nul) - field)
               : PexFontNameBytes;
}

// The listed name (its case kept) of the first entry whose font name is
// the lowered request of length bytes: Success, the Font error, or BadAlloc.
int FindEntry(const char* dir, const char* lowered, std::size_t length, char** entry) {
    DIR* listing = opendir(dir);
    if (!listing) return FontError();
    int result = FontError();
    char fontName[EntryNameBytes];
    while (dirent* e = readdir(listing)) {
        // Comparing lengths first keeps a request with a NUL inside from matching a shorter name:
        // "ab", NUL, "c" has length 4, the entry's "ab" only 2.
        if (get_lowered_truncated_entry(e->d_name, fontName) && std::strlen(fontName) == length &&
            std::memcmp(fontName, lowered, length) == 0) {
            *entry = Copy(e->d_name);
            result = *entry ? Success : BadAlloc;
            break;
        }
    }
    closedir(listing);
    return result;
}

// Called with a count above 0 whose table is known to lie inside the file, which also bounds the
// allocation.
int ReadProperties(std::FILE* file, ddPEXFont* font, std::uint64_t count) {
    if (SetPEXFontFilePtr(file, TableStart)) return FontError();
    XPtr<CARD8> table(
        static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(count * PropertyBytes))));
    if (!table) return BadAlloc;
    if (!ReadExactly(file, table.get(), count * PropertyBytes)) return FontError();
    // Hung on the record before the atoms are made, so a failure in the loop leaves it for the
    // caller's release.
    font->properties = XcallocArray<PexFontProp>(static_cast<unsigned long>(count));
    int result = font->properties ? Success : BadAlloc;
    for (std::uint64_t i = 0; i < count && result == Success; i++) {
        const CARD8* name = table.get() + i * PropertyBytes;
        const CARD8* value = name + PexFontNameBytes;
        const Atom n = MakeAtom(reinterpret_cast<const char*>(name),
                                static_cast<unsigned>(FieldLength(name)), TRUE);
        const Atom v = MakeAtom(reinterpret_cast<const char*>(value),
                                static_cast<unsigned>(FieldLength(value)), TRUE);
        if (n == None || n == BAD_RESOURCE || v == None || v == BAD_RESOURCE)
            result = BadAlloc;
        else
            font->properties[i] = {n, v};
    }
    // The count is set only when every pair is filled; until then the record claims no properties.
    if (result == Success) font->info.numProps = static_cast<CARD32>(count);
    return result;
}

// Goes over the table twice: once to check the offsets and count the characters present, once to
// read them. A table of 256 entries with 95 offsets gets 256 pointers but a single block of 95
// records.
int ReadCharacters(std::FILE* file, ddPEXFont* font, std::uint64_t tableAt,
                   std::uint64_t fileSize) {
    const std::uint64_t count = font->numChars;
    if (count == 0) return Success;
    if (SetPEXFontFilePtr(file, tableAt)) return FontError();
    XPtr<CARD8> table(
        static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(count * CharEntryBytes))));
    if (!table) return BadAlloc;
    if (!ReadExactly(file, table.get(), count * CharEntryBytes)) return FontError();
    std::uint64_t present = 0;
    for (std::uint64_t i = 0; i < count; i++) {
        // Offset 0 stands for a character the font lacks; its pointer stays null. The sum below is
        // 64 bits wide, so an offset near the 32-bit limit does not wrap to a small one.
        const CARD32 offset = U32At(table.get() + i * CharEntryBytes + 8);
        if (!offset) continue;
        // The glyph header must lie inside the file.
        if (offset + GlyphHeaderBytes > fileSize) return FontError();
        present++;
    }
    font->chars = XcallocArray<ddPEXFontChar*>(static_cast<unsigned long>(count));
    if (present) font->charBlock = XcallocArray<ddPEXFontChar>(static_cast<unsigned long>(present));
    if (!font->chars || (present && !font->charBlock)) return BadAlloc;
    ddPEXFontChar* next = font->charBlock;
    int result = Success;
    for (std::uint64_t i = 0; i < count && result == Success; i++) {
        const CARD8* entry = table.get() + i * CharEntryBytes;
        const CARD32 offset = U32At(entry + 8);
        if (!offset) continue;
        // Moves on under the same test that counted the records, so it stays within the block. The
        // pointer goes into chars before anything is read, so that a release finds strokes loaded
        // half-way.
        ddPEXFontChar* ch = next++;
        font->chars[i] = ch;
        ch->firstMetric = FloatAt(entry);
        ch->width = FloatAt(entry + 4);
        CARD8 header[GlyphHeaderBytes];
        // Leaves the file right behind the glyph header, where get_stroke expects it.
        if (SetPEXFontFilePtr(file, offset) || !ReadExactly(file, header, sizeof header)) {
            result = FontError();
            break;
        }
        ch->glyphValue = U32At(header);
        ch->strokes.type = DD_2D_POINT;
        ch->strokes.numLists = 0;
        // Carries the file's path count to get_stroke; numLists stays 0 until there is an array
        // for it.
        ch->strokes.maxLists = U32At(header + 4);
        ch->pointTotal = U32At(header + 8);
        // A glyph without paths keeps its record and metrics, which still give it a width in text
        // extents.
        if (ch->strokes.maxLists) {
            const int got = get_stroke(ch, file, fileSize);
            result = got == -2 ? FontError() : got ? BadAlloc : Success;
        }
    }
    return result;
}

} // namespace

// The string belongs to this cache; callers must not free it. The environment's text is copied
// because a later change of the environment may overwrite it.
const char* pex_get_font_directory_path() {
    if (already_determined) return font_dir_path;
    const char* env = std::getenv("PEX_FONTPATH");
    // A root too long to hold the path leaves no directory to list.
    const char* dir = env ? env : __XOS2RedirRoot("/Corvane/lib/X11/fonts/PEX");
    font_dir_path = Copy(dir ? dir : "");
    // Without its copy the directory is decided by the next operation.
    already_determined = font_dir_path != nullptr;
    return font_dir_path;
}

// Pointers handed out earlier are invalid after this.
void PexForgetFontDirectory() {
    already_determined = false;
    Xfree(font_dir_path);
    font_dir_path = nullptr;
}

int get_lowered_truncated_entry(const char* entry, char* output) {
    const std::size_t length = std::strlen(entry);
    // The length is tested first, since the subtraction would wrap for a shorter entry.
    // "Roman.phont" has 11 characters, less 6 leaves 5, and the name is "roman".
    if (length < SuffixLength || std::strcmp(entry + length - SuffixLength, Suffix) != 0) return 0;
    const std::size_t name = length - SuffixLength;
    if (name)
        CopyISOLatin1Lowered(reinterpret_cast<unsigned char*>(output),
                             reinterpret_cast<const unsigned char*>(entry), static_cast<int>(name));
    output[name] = '\0';
    return 1;
}

void ClosePEXFontFile(std::FILE* file) {
    if (file) std::fclose(file);
}

int SetPEXFontFilePtr(std::FILE* file, std::uint64_t offset) {
    // fseek takes a long; where that has 32 bits, a larger offset would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(LONG_MAX)) return -1;
    // Glyphs mostly follow each other: a seek to where the file stands
    // would only drop what is buffered.
    const long at = std::ftell(file);
    if (at >= 0 && static_cast<std::uint64_t>(at) == offset) return 0;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : -1;
}

// Takes the path count from maxLists and replaces the header's point total by the sum of the
// points read. On an error the paths read so far stay in the glyph for PexReleaseFontData.
int get_stroke(ddPEXFontChar* ch, std::FILE* file, std::uint64_t fileSize) {
    ddStrokeList& strokes = ch->strokes;
    const std::uint64_t paths = strokes.maxLists;
    ch->pointTotal = 0;
    strokes.type = DD_2D_POINT;
    strokes.numLists = 0;
    const long at = std::ftell(file);
    if (at < 0) return -1;
    // Follows the read position so that each count can be held against the bytes left. Dividing
    // those bytes avoids multiplying an unchecked count: 100 bytes left allow at most 12 path
    // headers.
    std::uint64_t position = static_cast<std::uint64_t>(at);
    // Every path has at least its header in the file.
    if (position > fileSize || paths > (fileSize - position) / PathHeaderBytes) return -2;
    // Cleared memory matters: once numLists is set, a release visits every path, and those not yet
    // read must have null points.
    strokes.ddList = XcallocArray<ddStrokePath>(static_cast<unsigned long>(paths));
    if (!strokes.ddList) return -1;
    strokes.numLists = static_cast<CARD32>(paths);
    for (std::uint64_t i = 0; i < paths; i++) {
        CARD8 header[PathHeaderBytes];
        if (!ReadExactly(file, header, sizeof header)) return -1;
        position += PathHeaderBytes;
        const std::uint64_t points = U32At(header);
        // An empty path is kept, with no points and a null array, so the paths keep their
        // positions.
        if (!points) continue;
        // With 24 bytes left, 3 points pass and 4 are refused before any memory is taken for them.
        if (points > (fileSize - position) / PointBytes) return -2;
        ddStrokePath& path = strokes.ddList[i];
        path.pts = XallocArray<ddCoord2DPoint>(static_cast<unsigned long>(points));
        if (!path.pts) return -1;
        path.maxData = static_cast<CARD32>(points * PointBytes);
        // The file's bytes are read into the array they end up in and converted in place. Both
        // floats of a point are taken before that point is stored, so nothing unread is
        // overwritten.
        CARD8* raw = reinterpret_cast<CARD8*>(path.pts);
        if (!ReadExactly(file, raw, points * PointBytes)) return -1;
        position += points * PointBytes;
        for (std::uint64_t k = 0; k < points; k++)
            path.pts[k] = {FloatAt(raw + k * PointBytes), FloatAt(raw + k * PointBytes + 4)};
        path.numPoints = static_cast<CARD32>(points);
        ch->pointTotal += static_cast<CARD32>(points);
    }
    return 0;
}

// The handle's record must come in zeroed: an error before the tables are read returns without a
// release, and a later one releases whatever pointers it finds.
int LoadPEXFontFile(CARD32 length, const char* name, PexFontHandle* handle) {
    ddPEXFont* font = handle->font;
    XPtr<char> lowered(Lowered(name, length));
    if (!lowered) return BadAlloc;
    // Without the directory's copy there is no memory, not no font.
    const char* dir = pex_get_font_directory_path();
    char* found = nullptr;
    const int err = dir ? FindEntry(dir, lowered.get(), length, &found) : BadAlloc;
    // Takes the string over before the error test; on an error it is still null.
    XPtr<char> entry(found);
    if (err != Success) return err;
    // Built whole, so a long directory never shortens to another file.
    const std::size_t dirLength = std::strlen(dir), entryLength = std::strlen(entry.get());
    // Two bytes more, for the slash and the final NUL.
    XPtr<char> path(
        static_cast<char*>(Xalloc(static_cast<unsigned long>(dirLength + entryLength + 2))));
    if (!path) return BadAlloc;
    std::memcpy(path.get(), dir, dirLength);
    path[dirLength] = '/';
    std::memcpy(path.get() + dirLength + 1, entry.get(), entryLength + 1);
    std::FILE* file = std::fopen(path.get(), "rb");
    if (!file) return FontError();
    struct stat st;
    // Only a regular file has a size that can bound the counts; a directory or device with a
    // fitting name is refused.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        ClosePEXFontFile(file);
        return FontError();
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);

    CARD8 header[HeaderBytes];
    if (!ReadExactly(file, header, sizeof header)) {
        ClosePEXFontFile(file);
        return FontError();
    }
    std::memset(font->name, 0, sizeof font->name);
    std::memcpy(font->name, header + 4, FieldLength(header + 4));
    font->top = FloatAt(header + 84);
    font->bottom = FloatAt(header + 88);
    font->maxWidth = FloatAt(header + 92);
    const std::uint64_t numChars = U32At(header + 96);
    // Read as signed, so a count with its top bit set is negative and refused below.
    const INT32 numProps = static_cast<INT32>(U32At(header + 100));

    // Every table lies inside the file before anything is allocated for it.
    int result = Success;
    // Three properties put the character table at 256 + 480 = 736. In a file of 1000 bytes that
    // leaves 264, room for 22 characters; a count of 23 is the Font error.
    const std::uint64_t tableAt =
        TableStart + PropertyBytes * static_cast<std::uint64_t>(numProps < 0 ? 0 : numProps);
    if (numProps < 0 || tableAt > fileSize || numChars > (fileSize - tableAt) / CharEntryBytes)
        result = FontError();
    // Set only once checked, because ReadCharacters sizes its arrays by it and PexReleaseFontData
    // walks by it.
    if (result == Success) font->numChars = static_cast<CARD32>(numChars);
    if (result == Success && numProps > 0)
        result = ReadProperties(file, font, static_cast<std::uint64_t>(numProps));
    if (result == Success) result = ReadCharacters(file, font, tableAt, fileSize);
    ClosePEXFontFile(file);
    if (result != Success) {
        PexReleaseFontData(font);
        return result;
    }
    // Comes last because it looks at the strokes loaded for each character.
    PexCompleteFontInfo(font);
    return Success;
}

// The head ends at the first star and the tail starts behind the last. For "a*b?c*d" the length is
// 7, head 1 and tail 6, leaving "b?c" between the stars; without a star all three equal the
// length.
void pex_setup_wild_match(const char* pattern, int* head, int* tail, int* length) {
    const int n = static_cast<int>(std::strlen(pattern));
    *length = n;
    *head = n;
    *tail = n;
    for (int i = 0; i < n; i++)
        if (pattern[i] == '*') {
            if (*head == n) *head = i;
            *tail = i + 1;
        }
}

// Takes the three numbers from pex_setup_wild_match for the same pattern. "axbycd" against
// "a*b?c*d": "a" is the head, "b?c" is tried at 1, found at 2 and leaves 5 as the next place, and
// "d" matches the tail there.
bool pex_is_matching(const char* name, const char* pattern, int head, int tail, int length) {
    const int nameLength = static_cast<int>(std::strlen(name));
    auto same = [](char p, char c) { return p == '?' || p == c; };
    // The head, character by character; "?" never matches the end.
    for (int i = 0; i < head; i++)
        if (i >= nameLength || !same(pattern[i], name[i])) return false;
    // Without a star the head was the whole pattern, so the name must end there too.
    if (head == length) return nameLength == length;
    int at = head; // where the name is still to be matched
    int p = head + 1;
    while (p < tail) {
        // The segment pattern[p, end) before the next star.
        int end = p;
        while (end < tail && pattern[end] != '*')
            end++;
        const int segment = end - p;
        if (segment > 0) {
            int start = at;
            for (;;) {
                if (start + segment > nameLength) return false;
                int k = 0;
                while (k < segment && same(pattern[p + k], name[start + k]))
                    k++;
                if (k == segment) break;
                // The next place the segment's first character can start.
                start++;
                if (pattern[p] != '?')
                    while (start < nameLength && name[start] != pattern[p])
                        start++;
            }
            // Taking the leftmost place leaves the most room for what follows, so no earlier
            // choice has to be undone.
            at = start + segment;
        }
        p = end + 1;
    }
    const int tailLength = length - tail;
    // The tail may not reuse characters already matched: "ab*ba" refuses "aba", as the head takes
    // 2 and only 1 of the needed 2 is left.
    if (tailLength > nameLength - at) return false;
    for (int k = 0; k < tailLength; k++)
        if (!same(pattern[tail + k], name[nameLength - tailLength + k])) return false;
    return true;
}

// Names come out lower-cased and without suffix, in the form LoadPEXFontFile looks for. Entries
// that differ only in case give the same name twice.
int pex_get_matching_names(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                           char*** names) {
    *count = 0;
    *names = nullptr;
    // A pattern holding a NUL is cut there, as the C text it becomes.
    XPtr<char> lowered(Lowered(pattern, length));
    if (!lowered) return 0;
    // Sized for the most names there can be, whatever the maximum; limit below keeps n inside it.
    XPtr<char*> list = XPtrCallocArray<char*>(PexMaxFontNames);
    const char* dir = pex_get_font_directory_path();
    DIR* listing = list && dir ? opendir(dir) : nullptr;
    if (!listing) return 0;
    int head, tail, patternLength;
    pex_setup_wild_match(lowered.get(), &head, &tail, &patternLength);
    const CARD32 limit = maximum < PexMaxFontNames ? maximum : PexMaxFontNames;
    CARD32 n = 0;
    char fontName[EntryNameBytes];
    bool failed = false;
    // The limit is tested before an entry is read, so a maximum of 0 succeeds with an empty array.
    while (n < limit) {
        dirent* e = readdir(listing);
        if (!e) break;
        if (!get_lowered_truncated_entry(e->d_name, fontName)) continue;
        if (!pex_is_matching(fontName, lowered.get(), head, tail, patternLength)) continue;
        char* copy = Copy(fontName);
        if (!copy) {
            failed = true;
            break;
        }
        list[n++] = copy;
    }
    closedir(listing);
    // The array frees itself on return, but not the strings in it.
    if (failed) {
        for (CARD32 i = 0; i < n; i++)
            Xfree(list[i]);
        return 0;
    }
    *count = n;
    *names = list.release();
    return 1;
}
