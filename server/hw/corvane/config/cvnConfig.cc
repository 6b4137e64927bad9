// The configuration file reader.  The file is a list of sections:
//
//   Section "Screen"          # comments run to the end of the line
//       Driver  "memory"
//       Modes   "800x600" "640x480"
//   EndSection
//
// Each entry is a keyword and its values on one line; keywords and names
// compare in any case, ignoring "_" and spaces.  Values are quoted strings
// and numbers (decimal, with a fraction where a value allows, or 0x hex);
// ranges are "lo-hi" lists separated by commas.  Everything read lives in
// one arena, freed at once.
#include "hw/corvane/config/cvnConfig.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/keyword.h"
#include "base/path.h"
#include "base/xalloc.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

// Turns the configuration text into settings and driver records. cvnConfig loads the file and
// hands it to cvnReadConfig, which snapshots the current state and then parses section by section
// through a Reader with one token of lookahead. Files, ServerFlags, Keyboard and Pointer mostly
// write the global settings as they go, while Device, Monitor and Screen are collected first and
// reach the drivers in Bind, after the end of the text. A fault makes each parser return false
// once Reader::Fail has written the message. The settings point into the arena, so cvnFreeConfig
// puts the snapshot back before it frees that memory.
constexpr std::size_t MaxString = 255;
// cvnConfig reads up to one byte more than this, which is how it notices a larger file.
constexpr std::size_t MaxFile = 1 << 20;
// Limits the joined path of all FontPath entries, not a single entry.
constexpr std::size_t MaxFontPath = 4096;
constexpr int MaxModeNames = 64;
constexpr int MaxDrivers = 8;

// --- the arena --------------------------------------------------------

struct alignas(16) Chunk {
    Chunk* next;
};
Chunk* arena = nullptr;

// The memory comes zeroed, and the parsers rely on it: a zero or null field means the keyword was
// not given. The chunk is pushed on the list that cvnFreeConfig empties.
void* ArenaAlloc(std::size_t size) {
    auto* chunk = static_cast<Chunk*>(Xcalloc(sizeof(Chunk) + size));
    if (!chunk) return nullptr;
    chunk->next = arena;
    arena = chunk;
    // The payload follows the header, which its alignment pads to 16 bytes, so the payload keeps a
    // 16-byte alignment relative to the chunk.
    return chunk + 1;
}

char* ArenaString(const char* s) {
    std::size_t n = std::strlen(s);
    auto* copy = static_cast<char*>(ArenaAlloc(n + 1));
    if (copy) std::memcpy(copy, s, n + 1);
    return copy;
}

// --- the records as built, put back by cvnFreeConfig -------------------

struct Saved {
    // Set while a snapshot is held; cvnFreeConfig restores nothing without it.
    bool valid;
    CvnInfoRec info;
    MouseDeviceRec mouse;
    // Whole records by value, so restoring one also takes back the pointers into the arena.
    ScreenDriverRec drivers[MaxDrivers];
    int numDrivers;
    const char* fontPath;
    const char* rgb;
    int pciFlags;
    Bool vidMode, vidModeNonLocal, modInDev, modInDevNonLocal, bestRefresh, mouseOpenFail;
} saved;

void Save() {
    // A second read before cvnFreeConfig keeps the first snapshot. Saving again would record
    // configured values, with their arena pointers, as the original ones.
    if (saved.valid) return;
    saved.valid = true;
    saved.info = cvnInfo;
    saved.mouse = mouse_dev;
    saved.numDrivers = 0;
    for (int i = 0; i < MaxDrivers && cvnScreens[i]; i++)
        saved.drivers[saved.numDrivers++] = *cvnScreens[i];
    saved.fontPath = defaultFontPath;
    saved.rgb = rgbPath;
    saved.pciFlags = cvnPCIFlags;
    saved.vidMode = cvnVidModeEnabled;
    saved.vidModeNonLocal = cvnVidModeAllowNonLocal;
    saved.modInDev = cvnMiscModInDevEnabled;
    saved.modInDevNonLocal = cvnMiscModInDevAllowNonLocal;
    saved.bestRefresh = cvnBestRefresh;
    saved.mouseOpenFail = cvnAllowMouseOpenFail;
}

// --- tokens -------------------------------------------------------------

enum class Tok { End, String, Number, Word, Dash, Comma };

// The text holds a string without its quotes, or the characters of a number, word or sign as
// written. It is empty at the end of the input.
struct Token {
    Tok kind = Tok::End;
    // There is no token for a line end; the parsers compare this number to find where an entry
    // stops.
    int line = 0;
    double number = 0;
    // False as soon as a decimal point was written, so 8.0 does not count as whole.
    bool integer = false;
    char text[MaxString + 1] = {};
};

void Configured(const char* format, ...) XC_PRINTF(1, 2);
void Configured(const char* format, ...) {
    if (!cvnVerbose) return;
    ErrorF("(**) ");
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

// Walks the text between two pointers, so no terminating NUL is needed. It owns neither the text
// nor the error buffer, and both must outlive it. Methods that return false have already written
// the message, so callers just pass the false on.
class Reader {
  public:
    Reader(const char* file, const char* text, std::size_t length, char* error,
           std::size_t errorSize)
        : file_(file), p_(text), end_(text + length), error_(error), errorSize_(errorSize) {}

    bool Fail(int line, const char* format, ...) XC_PRINTF(3, 4);

    // The next token, or false after a lexical fault.
    bool Next(Token& t) {
        // The looked-ahead token must be handed out first, or tokens would come out of order.
        if (peeked_) {
            t = peek_;
            peeked_ = false;
            return true;
        }
        return Lex(t);
    }
    // Repeated calls give the same token. The pointer refers to the reader's own buffer, which the
    // next fresh lookahead overwrites.
    bool Peek(Token*& t) {
        if (!peeked_) {
            if (!Lex(peek_)) return false;
            peeked_ = true;
        }
        t = &peek_;
        return true;
    }
    // True when another token follows on the line.
    bool MoreOnLine(int line, bool& more) {
        Token* t;
        if (!Peek(t)) return false;
        // A token on a later line stays in the lookahead and begins the next entry.
        more = t->kind != Tok::End && t->line == line;
        return true;
    }
    // The next token, which must be on the line and of the kind.
    bool Expect(int line, Tok kind, Token& t, const char* what) {
        bool more;
        // The line is checked before anything is consumed, so a missing value is reported against
        // its own entry and the next line is not swallowed.
        if (!MoreOnLine(line, more)) return false;
        if (!more) return Fail(line, "%s expected", what);
        // Cannot fail, because MoreOnLine has already read this token into the lookahead.
        Next(t);
        if (t.kind != kind) return Fail(line, "%s expected", what);
        return true;
    }
    bool String(int line, char*& out) {
        Token t;
        if (!Expect(line, Tok::String, t, "a quoted string")) return false;
        // Copied to the arena, since the token is a local that ends with this call while the
        // settings keep the pointer.
        out = ArenaString(t.text);
        return out || Fail(line, "out of memory");
    }
    bool Integer(int line, long lo, long hi, long& out) {
        Token t;
        if (!Expect(line, Tok::Number, t, "a number")) return false;
        // The comparison is made on the double, before the cast, so a value out of range is never
        // converted.
        if (!t.integer || t.number < lo || t.number > hi)
            return Fail(line, "%s: a whole number from %ld to %ld expected", t.text, lo, hi);
        out = static_cast<long>(t.number);
        return true;
    }
    bool Int(int line, int lo, int hi, int& out) {
        long v = 0;
        if (!Integer(line, lo, hi, v)) return false;
        // Loses nothing: both bounds are ints, and Integer has kept the value between them.
        out = static_cast<int>(v);
        return true;
    }
    // Whole and hex numbers are accepted too. There is no range check here; the callers make their
    // own.
    bool Real(int line, double& out) {
        Token t;
        if (!Expect(line, Tok::Number, t, "a number")) return false;
        out = t.number;
        return true;
    }
    // Nothing else may follow an entry on its line.
    bool EndOfEntry(int line) {
        Token* t;
        if (!Peek(t)) return false;
        if (t->kind != Tok::End && t->line == line) return Fail(line, "unexpected \"%s\"", t->text);
        return true;
    }
    const char* File() const { return file_; }

  private:
    bool Lex(Token& t);

    const char* file_;
    const char* p_;
    const char* end_;
    // Counted from 1 as the lexer passes each newline, so it runs ahead of the parser while a
    // token is looked ahead.
    int line_ = 1;
    char* error_;
    std::size_t errorSize_;
    Token peek_;
    bool peeked_ = false;
};

// Writes "file:line: " and then the message, cut to fit the buffer. It returns false in every
// case, so that a caller can write return Fail(...).
bool Reader::Fail(int line, const char* format, ...) {
    if (!errorSize_) return false;
    int n = std::snprintf(error_, errorSize_, "%s:%d: ", file_, line);
    // When the prefix alone fills the buffer, the message is left out; otherwise the remaining
    // size would wrap round below zero.
    if (n < 0 || static_cast<std::size_t>(n) >= errorSize_) return false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_ + n, errorSize_ - static_cast<std::size_t>(n), format, args);
    va_end(args);
    return false;
}

// The signs and the point let a mode flag such as +hsync, or a dotted name, scan as one word.
bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-' || c == '.';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// At the end of the text it succeeds with an End token, and does so again on each further call.
// False is kept for faults.
bool Reader::Lex(Token& t) {
    // Also clears the text buffer. The loops below store characters without a terminator and rely
    // on the zeros after them.
    t = Token{};
    for (;;) {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) {
            if (*p_ == '\n') line_++;
            p_++;
        }
        if (p_ < end_ && *p_ == '#') {
            while (p_ < end_ && *p_ != '\n')
                p_++;
            // The newline after a comment is left for the loop above, which counts it.
            continue;
        }
        break;
    }
    // Taken after the blanks, so it is the line on which the token itself begins.
    t.line = line_;
    if (p_ >= end_) return true;
    char c = *p_;
    if (c == '"') {
        std::size_t n = 0;
        for (p_++;; p_++) {
            // A string cannot run over a line end, so a forgotten quote is reported on its own
            // line instead of swallowing the following entries.
            if (p_ >= end_ || *p_ == '\n') return Fail(t.line, "unterminated string");
            if (*p_ == '"') break;
            // The text is used as a C string afterwards, and a NUL would silently cut it short.
            if (*p_ == '\0') return Fail(t.line, "a NUL byte in a string");
            if (n >= MaxString) return Fail(t.line, "a string longer than %zu bytes", MaxString);
            t.text[n++] = *p_;
        }
        p_++;
        t.kind = Tok::String;
        return true;
    }
    // A dash before a letter begins a word such as -hsync; any other is a range sign. In 31.5-48
    // the number stops at the dash, a digit follows, and the result is number, dash, number.
    if (c == ',' || (c == '-' && !(p_ + 1 < end_ && IsLetter(p_[1])))) {
        t.kind = c == ',' ? Tok::Comma : Tok::Dash;
        t.text[0] = c;
        p_++;
        return true;
    }
    if (IsDigit(c)) {
        std::size_t n = 0;
        // Hex letters are collected even for decimal numbers, so 8a is refused as one bad number
        // instead of being split into a number and a word.
        while (p_ < end_ && (IsDigit(*p_) || *p_ == '.' || *p_ == 'x' || *p_ == 'X' ||
                             (*p_ >= 'a' && *p_ <= 'f') || (*p_ >= 'A' && *p_ <= 'F'))) {
            if (n >= 32) return Fail(t.line, "a number too long");
            t.text[n++] = *p_++;
        }
        t.kind = Tok::Number;
        const char* s = t.text;
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            // At most eight hex digits, so the value fits in 32 bits.
            if (!s[2] || std::strlen(s + 2) > 8) return Fail(t.line, "bad number \"%s\"", s);
            unsigned long v = 0;
            for (const char* q = s + 2; *q; q++) {
                // Setting bit 0x20 lowers a letter: F becomes f and gives 15. A stray point gives
                // a negative result and a second x gives 33, so the range test below catches both.
                int d = IsDigit(*q) ? *q - '0' : (*q | 0x20) - 'a' + 10;
                if (d < 0 || d > 15) return Fail(t.line, "bad number \"%s\"", s);
                v = v * 16 + static_cast<unsigned long>(d);
            }
            t.number = static_cast<double>(v);
            t.integer = true;
            return true;
        }
        // The scale is zero until the point is seen, then the weight of the last decimal. For
        // 31.5, v goes 3, 31, then the scale drops to 0.1 and 5 adds 0.5.
        double v = 0, scale = 0;
        int digits = 0;
        for (const char* q = s; *q; q++) {
            if (*q == '.') {
                if (scale != 0) return Fail(t.line, "bad number \"%s\"", s);
                scale = 1;
                continue;
            }
            // Twelve digits at most, which a double holds exactly when the number is whole.
            if (!IsDigit(*q) || ++digits > 12) return Fail(t.line, "bad number \"%s\"", s);
            if (scale != 0) {
                scale /= 10;
                v += (*q - '0') * scale;
            } else {
                v = v * 10 + (*q - '0');
            }
        }
        t.number = v;
        t.integer = scale == 0;
        return true;
    }
    if (IsWordChar(c)) {
        std::size_t n = 0;
        while (p_ < end_ && IsWordChar(*p_)) {
            if (n >= MaxString) return Fail(t.line, "a word longer than %zu bytes", MaxString);
            t.text[n++] = *p_++;
        }
        t.kind = Tok::Word;
        return true;
    }
    return Fail(t.line, "unexpected character 0x%02x", static_cast<unsigned char>(c));
}

// --- what the sections collect before the screens bind them -------------

constexpr int NumDeviceTokens = MEMBASE + 1;
// Indexed by token value, so the order has to follow the constants from CHIPSET to MEMBASE. Entry
// 0 is a filler, since 0 means that no keyword matched.
constexpr const char* deviceTokenNames[NumDeviceTokens] = {
    "", "Chipset", "Clocks", "Option", "VideoRam", "ClockProg", "BiosBase", "MemBase"};

struct Device {
    Device* next;
    char* id;
    int line;
    int used[NumDeviceTokens]; // the line of each keyword given, 0 when not
    char* chipset;
    int clocks;
    // In kHz, converted from the MHz of the file.
    int clock[MAXCLOCKS];
    OFlagSet options;
    int videoRam;
    char* clockprog;
    unsigned long biosBase, memBase;
};

struct Monitor {
    Monitor* next;
    int line;
    // The driver's monitor pointer is set to this record, so it must live as long as the driver
    // uses it.
    MonitorRec rec;
    // The tail of the list, so that modes keep the order of the file.
    ModeLineRec* lastMode;
};

// Names and numbers as written. The references to a Device and a Monitor are resolved later by
// Bind, which is why their lines are kept for its messages.
struct ScreenSection {
    ScreenSection* next;
    int line;
    char* driver;
    char* device;
    int deviceLine;
    char* monitor;
    int monitorLine;
    int depth, bpp;
    int weight[3];
    int visual;
    char* modes[MaxModeNames];
    int numModes;
    int virtualX, virtualY;
    int viewX, viewY;
    // Needed beside the coordinates because 0 0 is a valid viewport.
    bool viewport;
};

struct Sections {
    Device* devices = nullptr;
    Monitor* monitors = nullptr;
    ScreenSection* screens = nullptr;
    // Points at the link to fill next, which keeps the screens in file order. Devices and monitors
    // are pushed at the front instead.
    ScreenSection** lastScreen = &screens;
    char fontPath[MaxFontPath + 1] = {};
    bool haveFontPath = false;
};

// Gives zeroed memory and runs no constructor, so a type with other defaults, such as Sections,
// has to be assigned afterwards.
template <typename T> T* New() {
    return static_cast<T*>(ArenaAlloc(sizeof(T)));
}

// Only a bare word matches: a quoted "EndSection" is a value, not a keyword.
bool Is(const Token& t, const char* word) {
    return t.kind == Tok::Word && StrCaseCmp(t.text, word) == 0;
}

// Reads the body of a section, entry by entry, until EndSection.
template <typename Entry> bool Body(Reader& r, int sectionLine, Entry entry) {
    for (;;) {
        Token t;
        if (!r.Next(t)) return false;
        // Reported at the line where the section opened, because the end of the file says little
        // about which one was left open.
        if (t.kind == Tok::End) return r.Fail(sectionLine, "Section without EndSection");
        if (Is(t, "EndSection")) return r.EndOfEntry(t.line);
        if (t.kind != Tok::Word) return r.Fail(t.line, "a keyword expected, not \"%s\"", t.text);
        // The callback clears this for a keyword it does not know and still returns true; false
        // from it means that a message has already been written.
        bool known = true;
        if (!entry(t, known)) return false;
        if (!known) return r.Fail(t.line, "unknown keyword \"%s\"", t.text);
        // Checked here for each entry, so the callbacks need not look for leftover values
        // themselves.
        if (!r.EndOfEntry(t.line)) return false;
    }
}

bool Files(Reader& r, Sections& s, int line) {
    return Body(r, line, [&](const Token& t, bool& known) {
        char* value;
        if (Is(t, "FontPath")) {
            if (!r.String(t.line, value)) return false;
            std::size_t have = std::strlen(s.fontPath), add = std::strlen(value);
            // The extra one counts the comma, even for the first entry, and so leaves room for the
            // terminator in the array.
            if (have + add + 1 > MaxFontPath) return r.Fail(t.line, "the font path is too long");
            // Entries add up: "a" followed by "b" becomes "a,b". The copy below takes the
            // terminator along.
            if (have) s.fontPath[have++] = ',';
            std::memcpy(s.fontPath + have, value, add + 1);
            s.haveFontPath = true;
        } else if (Is(t, "RGBPath")) {
            if (!r.String(t.line, value)) return false;
            // The command line wins, but the value was still parsed, so a faulty entry is reported
            // either way.
            if (!rgbPathFromCommandLine) {
                rgbPath = value;
                Configured("RGBPath set to \"%s\"\n", value);
            }
        } else {
            known = false;
        }
        return true;
    });
}

bool ServerFlags(Reader& r, int line) {
    // A keyword stands alone on its line and stores the value given here. The Disable names
    // therefore write FALSE into a setting that means enabled.
    struct Flag {
        const char* name;
        Bool* target;
        Bool value;
    } flags[] = {
        {"DontZap", &cvnInfo.dontZap, TRUE},
        {"DontZoom", &cvnInfo.dontZoom, TRUE},
        {"DisableVidModeExtension", &cvnVidModeEnabled, FALSE},
        {"AllowNonLocalVidMode", &cvnVidModeAllowNonLocal, TRUE},
        {"DisableModInDev", &cvnMiscModInDevEnabled, FALSE},
        {"AllowNonLocalModInDev", &cvnMiscModInDevAllowNonLocal, TRUE},
        {"AllowMouseOpenFail", &cvnAllowMouseOpenFail, TRUE},
        {"BestRefresh", &cvnBestRefresh, TRUE},
    };
    return Body(r, line, [&](const Token& t, bool& known) {
        for (const Flag& f : flags)
            if (Is(t, f.name)) {
                *f.target = f.value;
                Configured("%s\n", f.name);
                return true;
            }
        if (Is(t, "PciFlags")) {
            if (!r.Int(t.line, 0, 3, cvnPCIFlags)) return false;
            Configured("PciFlags %d\n", cvnPCIFlags);
            return true;
        }
        known = false;
        return true;
    });
}

// The strings stored in cvnInfo are arena copies, so they are good until cvnFreeConfig puts the
// old record back.
bool Keyboard(Reader& r, int line) {
    struct Name {
        const char* keyword;
        char** target;
    } names[] = {
        {"VTInit", &cvnInfo.vtinit},         {"XkbRules", &cvnInfo.xkbrules},
        {"XkbModel", &cvnInfo.xkbmodel},     {"XkbLayout", &cvnInfo.xkblayout},
        {"XkbVariant", &cvnInfo.xkbvariant}, {"XkbOptions", &cvnInfo.xkboptions},
        {"XkbKeymap", &cvnInfo.xkbkeymap},   {"XkbKeycodes", &cvnInfo.xkbkeycodes},
        {"XkbTypes", &cvnInfo.xkbtypes},     {"XkbCompat", &cvnInfo.xkbcompat},
        {"XkbSymbols", &cvnInfo.xkbsymbols}, {"XkbGeometry", &cvnInfo.xkbgeometry},
    };
    return Body(r, line, [&](const Token& t, bool& known) {
        for (const Name& n : names)
            if (Is(t, n.keyword)) {
                // Written straight into the setting; a keyword given twice keeps the later string.
                if (!r.String(t.line, *n.target)) return false;
                Configured("Keyboard: %s \"%s\"\n", n.keyword, *n.target);
                return true;
            }
        if (Is(t, "AutoRepeat")) {
            // Both numbers are required, the delay first and the rate second.
            if (!r.Int(t.line, 0, 10000, cvnInfo.kbdDelay) ||
                !r.Int(t.line, 0, 1000, cvnInfo.kbdRate))
                return false;
            Configured("Keyboard: AutoRepeat %d %d\n", cvnInfo.kbdDelay, cvnInfo.kbdRate);
        } else if (Is(t, "ServerNumLock")) {
            cvnInfo.serverNumLock = TRUE;
            Configured("Keyboard: ServerNumLock\n");
        } else {
            known = false;
        }
        return true;
    });
}

bool Pointer(Reader& r, int line) {
    return Body(r, line, [&](const Token& t, bool& known) {
        if (Is(t, "Protocol")) {
            char* name;
            if (!r.String(t.line, name)) return false;
            // One protocol name is accepted; the comparison ignores case as for keywords.
            if (StrCaseCmp(name, "OsMouse") != 0)
                return r.Fail(t.line, "unknown mouse protocol \"%s\"", name);
            mouse_dev.mseType = P_OSMOUSE;
            Configured("Mouse: protocol \"%s\"\n", name);
        } else if (Is(t, "Device")) {
            if (!r.String(t.line, mouse_dev.mseDevice)) return false;
            Configured("Mouse: device \"%s\"\n", mouse_dev.mseDevice);
        } else if (Is(t, "BaudRate")) {
            if (!r.Int(t.line, 0, 115200, mouse_dev.baudRate)) return false;
        } else if (Is(t, "SampleRate")) {
            if (!r.Int(t.line, 0, 1000, mouse_dev.sampleRate)) return false;
        } else if (Is(t, "Resolution")) {
            if (!r.Int(t.line, 0, 10000, mouse_dev.resolution)) return false;
        } else if (Is(t, "Emulate3Buttons")) {
            mouse_dev.emulate3Buttons = TRUE;
            Configured("Mouse: Emulate3Buttons\n");
        } else if (Is(t, "Emulate3Timeout")) {
            if (!r.Int(t.line, 0, 10000, mouse_dev.emulate3Timeout)) return false;
            Configured("Mouse: Emulate3Timeout %d\n", mouse_dev.emulate3Timeout);
        } else if (Is(t, "ChordMiddle")) {
            mouse_dev.chordMiddle = TRUE;
            Configured("Mouse: ChordMiddle\n");
        } else {
            known = false;
        }
        return true;
    });
}

// "lo-hi, value, ..." into at most max ranges.
bool Ranges(Reader& r, int line, SyncRange* ranges, int max, int& count) {
    count = 0;
    for (;;) {
        double lo, hi;
        if (!r.Real(line, lo)) return false;
        // A single value becomes a range of no width. "31.5, 35-48" gives 31.5 to 31.5 and 35 to
        // 48.
        hi = lo;
        Token* t;
        if (!r.Peek(t)) return false;
        if (t->kind == Tok::Dash && t->line == line) {
            Token dash;
            r.Next(dash);
            if (!r.Real(line, hi)) return false;
        }
        if (lo > hi) return r.Fail(line, "a range from %g down to %g", lo, hi);
        if (count >= max) return r.Fail(line, "more than %d ranges", max);
        ranges[count++] = SyncRange{static_cast<float>(lo), static_cast<float>(hi)};
        if (!r.Peek(t)) return false;
        // Without a comma the list is over. Anything else left on the line is reported by Body.
        if (t->kind != Tok::Comma || t->line != line) return true;
        Token comma;
        // The loop then demands another number on this line, so a trailing comma is an error.
        r.Next(comma);
    }
}

// Reads the name, the dot clock in MHz, four horizontal and four vertical timings, then any number
// of flags. Only the range of each number is checked here; cvnCheckMode tests their order when a
// driver takes the mode.
bool ModeLine(Reader& r, int line, Monitor& m) {
    auto* mode = New<ModeLineRec>();
    if (!mode) return r.Fail(line, "out of memory");
    double clock;
    if (!r.String(line, mode->name) || !r.Real(line, clock)) return false;
    if (clock < 0 || clock > 2000) return r.Fail(line, "a dot clock of %g MHz", clock);
    // Kept in kHz: 25.175 becomes 25175. Adding a half rounds to the nearest, since the product
    // may fall just below the whole number and the cast would cut it to 25174.
    mode->SynthClock = static_cast<int>(clock * 1000 + 0.5);
    // The order here is the order of the values in the file.
    int* timings[] = {&mode->HDisplay, &mode->HSyncStart, &mode->HSyncEnd, &mode->HTotal,
                      &mode->VDisplay, &mode->VSyncStart, &mode->VSyncEnd, &mode->VTotal};
    for (int* timing : timings)
        if (!r.Int(line, 0, 32767, *timing)) return false;
    struct Flag {
        const char* name;
        int bit;
    } flags[] = {{"+hsync", V_PHSYNC}, {"-hsync", V_NHSYNC},       {"+vsync", V_PVSYNC},
                 {"-vsync", V_NVSYNC}, {"interlace", V_INTERLACE}, {"doublescan", V_DBLSCAN}};
    for (;;) {
        bool more;
        if (!r.MoreOnLine(line, more)) return false;
        if (!more) break;
        Token t;
        r.Next(t);
        bool found = false;
        // Quoted and bare flags are both taken. A number fails here too, so a ninth timing is
        // reported as an unknown flag.
        if (t.kind == Tok::String || t.kind == Tok::Word)
            for (const Flag& f : flags)
                if (StrCaseCmp(t.text, f.name) == 0) {
                    mode->Flags |= f.bit;
                    found = true;
                }
        if (!found) return r.Fail(line, "unknown mode flag \"%s\"", t.text);
    }
    // Linked only once complete, so a faulty line leaves no half-read mode in the list.
    if (m.lastMode)
        m.lastMode->next = mode;
    else
        m.rec.Modes = mode;
    m.lastMode = mode;
    return true;
}

bool MonitorSection(Reader& r, Sections& s, int line) {
    auto* m = New<Monitor>();
    if (!m) return r.Fail(line, "out of memory");
    m->line = line;
    m->next = s.monitors;
    s.monitors = m;
    return Body(r, line, [&](const Token& t, bool& known) {
        if (Is(t, "Identifier")) return r.String(t.line, m->rec.id);
        if (Is(t, "VendorName")) return r.String(t.line, m->rec.vendor);
        if (Is(t, "ModelName")) return r.String(t.line, m->rec.model);
        // The count restarts at zero in Ranges, so a second HorizSync line replaces the first
        // instead of adding to it.
        if (Is(t, "HorizSync")) return Ranges(r, t.line, m->rec.hsync, MAX_HSYNC, m->rec.n_hsync);
        if (Is(t, "VertRefresh"))
            return Ranges(r, t.line, m->rec.vrefresh, MAX_VREFRESH, m->rec.n_vrefresh);
        if (Is(t, "ModeLine")) return ModeLine(r, t.line, *m);
        known = false;
        return true;
    });
}

// Collects the values without knowing the driver. Whether a keyword suits it is decided in Bind,
// when a screen joins the two.
bool DeviceSection(Reader& r, Sections& s, int line) {
    auto* d = New<Device>();
    if (!d) return r.Fail(line, "out of memory");
    d->line = line;
    d->next = s.devices;
    s.devices = d;
    return Body(r, line, [&](const Token& t, bool& known) {
        if (Is(t, "Identifier")) return r.String(t.line, d->id);
        int token = 0;
        // Starts after the filler, so token stays 0 when no name matches.
        for (int i = CHIPSET; i < NumDeviceTokens; i++)
            if (Is(t, deviceTokenNames[i])) token = i;
        if (!token) {
            known = false;
            return true;
        }
        // Kept so that Bind can refuse the keyword at its own line when the driver does not take
        // it.
        d->used[token] = t.line;
        long value = 0;
        switch (token) {
        case CHIPSET:
            return r.String(t.line, d->chipset);
        case CLOCKS:
            // Takes clocks to the end of the line. The count is not reset, so several Clocks lines
            // add to one table.
            for (;;) {
                bool more;
                if (!r.MoreOnLine(t.line, more)) return false;
                if (!more) return true;
                double mhz;
                if (!r.Real(t.line, mhz)) return false;
                if (mhz <= 0 || mhz > 2000) return r.Fail(t.line, "a clock of %g MHz", mhz);
                // Tested before the store, which keeps the count within the array.
                if (d->clocks >= MAXCLOCKS) return r.Fail(t.line, "more than %d clocks", MAXCLOCKS);
                d->clock[d->clocks++] = static_cast<int>(mhz * 1000 + 0.5);
            }
        case OPTION: {
            char* name;
            if (!r.String(t.line, name)) return false;
            int option = cvnOptionToken(name);
            if (option < 0) return r.Fail(t.line, "unknown option \"%s\"", name);
            // Option lines add up, each setting one bit.
            OFLG_SET(option, &d->options);
            return true;
        }
        case VIDEORAM:
            return r.Int(t.line, 0, 1 << 22, d->videoRam);
        case CLOCKPROG: {
            if (!r.String(t.line, d->clockprog)) return false;
            bool more;
            // A number may follow the program name; it is checked for range and then dropped.
            if (!r.MoreOnLine(t.line, more)) return false;
            int ignored;
            return !more || r.Int(t.line, 0, 1 << 22, ignored);
        }
        case BIOSBASE:
            if (!r.Integer(t.line, 0, 0xffffffffL, value)) return false;
            d->biosBase = static_cast<unsigned long>(value);
            return true;
        // Only MEMBASE is left to reach this case.
        default:
            if (!r.Integer(t.line, 0, 0xffffffffL, value)) return false;
            d->memBase = static_cast<unsigned long>(value);
            return true;
        }
    });
}

// The position in the list is the X visual class stored as the default visual, from StaticGray 0
// to DirectColor 5, so the order matters.
constexpr const char* visualNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                       "PseudoColor", "TrueColor", "DirectColor"};

// "565" or 565: one digit per primary.
bool Weight(Reader& r, int line, int weight[3]) {
    Token t;
    if (!r.Next(t)) return false;
    // The digits are read from the token's text, not its value, so 565 and "565" both give 5, 6
    // and 5. The length test makes sure there are exactly three.
    if ((t.kind != Tok::Number && t.kind != Tok::String) || t.line != line ||
        std::strlen(t.text) != 3 || !IsDigit(t.text[0]) || !IsDigit(t.text[1]) ||
        !IsDigit(t.text[2]))
        return r.Fail(line, "a weight such as \"565\" expected");
    for (int i = 0; i < 3; i++)
        weight[i] = t.text[i] - '0';
    return true;
}

bool ScreenSectionBody(Reader& r, Sections& s, int line) {
    auto* sc = New<ScreenSection>();
    if (!sc) return r.Fail(line, "out of memory");
    sc->line = line;
    // The zeroed memory would mean StaticGray, so "not given" needs a value of its own.
    sc->visual = -1;
    *s.lastScreen = sc;
    // The next section will be hung on this one's link.
    s.lastScreen = &sc->next;
    return Body(r, line, [&](const Token& t, bool& known) {
        if (Is(t, "Driver")) return r.String(t.line, sc->driver);
        if (Is(t, "Device")) {
            sc->deviceLine = t.line;
            return r.String(t.line, sc->device);
        }
        if (Is(t, "Monitor")) {
            sc->monitorLine = t.line;
            return r.String(t.line, sc->monitor);
        }
        if (Is(t, "Depth")) {
            if (!r.Int(t.line, 1, 32, sc->depth)) return false;
            if (sc->depth != 8 && sc->depth != 15 && sc->depth != 16 && sc->depth != 24)
                return r.Fail(t.line, "depth %d: 8, 15, 16 or 24 expected", sc->depth);
            return true;
        }
        if (Is(t, "BitsPerPixel")) {
            if (!r.Int(t.line, 1, 32, sc->bpp)) return false;
            if (sc->bpp != 8 && sc->bpp != 16 && sc->bpp != 24 && sc->bpp != 32)
                return r.Fail(t.line, "%d bits per pixel: 8, 16, 24 or 32 expected", sc->bpp);
            return true;
        }
        if (Is(t, "Weight")) return Weight(r, t.line, sc->weight);
        if (Is(t, "Visual")) {
            Token v;
            // Taken with Next because the name may be quoted or bare, while Expect accepts one
            // kind. The line is therefore compared by hand.
            if (!r.Next(v)) return false;
            if (v.line == t.line && (v.kind == Tok::String || v.kind == Tok::Word))
                for (int i = 0; i < 6; i++)
                    if (StrCaseCmp(v.text, visualNames[i]) == 0) sc->visual = i;
            if (sc->visual < 0) return r.Fail(t.line, "unknown visual \"%s\"", v.text);
            return true;
        }
        if (Is(t, "Modes")) {
            for (;;) {
                bool more;
                if (!r.MoreOnLine(t.line, more)) return false;
                // The line must hold at least one name, since Bind takes a count of zero to mean
                // no Modes entry.
                if (!more) return sc->numModes > 0 || r.Fail(t.line, "a mode name expected");
                if (sc->numModes >= MaxModeNames)
                    return r.Fail(t.line, "more than %d modes", MaxModeNames);
                if (!r.String(t.line, sc->modes[sc->numModes])) return false;
                // Raised only after the name is stored, so the counted entries are all filled.
                sc->numModes++;
            }
        }
        if (Is(t, "Virtual"))
            return r.Int(t.line, 1, 32767, sc->virtualX) && r.Int(t.line, 1, 32767, sc->virtualY);
        if (Is(t, "ViewPort")) {
            sc->viewport = true;
            return r.Int(t.line, 0, 32767, sc->viewX) && r.Int(t.line, 0, 32767, sc->viewY);
        }
        known = false;
        return true;
    });
}

// Extended-input and module sections belong to later work: kept, unread.
bool Skipped(Reader& r, int line) {
    for (;;) {
        // The tokens are still read by the lexer, so an unterminated string or a stray character
        // in a skipped section fails the whole file.
        Token t;
        if (!r.Next(t)) return false;
        if (t.kind == Tok::End) return r.Fail(line, "Section without EndSection");
        if (Is(t, "EndSection")) return r.EndOfEntry(t.line);
    }
}

bool ValidFor(const ScreenDriverRec* driver, int token) {
    // The driver's list ends with a zero; a driver without a list accepts no keyword.
    for (const int* v = driver->validTokens; v && *v; v++)
        if (*v == token) return true;
    return false;
}

// Each screen section configures the driver it names.
bool Bind(Reader& r, Sections& s) {
    // Screens are numbered in file order, and the number goes into the driver's tmpIndex.
    int order = 0;
    for (ScreenSection* sc = s.screens; sc; sc = sc->next) {
        if (!sc->driver) return r.Fail(sc->line, "a Screen section without a Driver");
        ScreenDriverRec* driver = nullptr;
        for (int i = 0; cvnScreens[i]; i++)
            if (StrCaseCmp(cvnScreens[i]->name, sc->driver) == 0) driver = cvnScreens[i];
        if (!driver) return r.Fail(sc->line, "unknown driver \"%s\"", sc->driver);
        // A driver has one record, and a second section would overwrite what the first one set.
        if (driver->configured)
            return r.Fail(sc->line, "a second Screen section for driver \"%s\"", sc->driver);
        Device* device = nullptr;
        if (sc->device) {
            // Devices were pushed at the front and the search runs to the end, so of two with the
            // same name the first in the file is used. Monitors are found the same way.
            for (Device* d = s.devices; d; d = d->next)
                if (d->id && StrCaseCmp(d->id, sc->device) == 0) device = d;
            if (!device) return r.Fail(sc->deviceLine, "no Device named \"%s\"", sc->device);
        }
        Monitor* monitor = nullptr;
        if (sc->monitor) {
            for (Monitor* m = s.monitors; m; m = m->next)
                if (m->rec.id && StrCaseCmp(m->rec.id, sc->monitor) == 0) monitor = m;
            if (!monitor) return r.Fail(sc->monitorLine, "no Monitor named \"%s\"", sc->monitor);
        }
        driver->configured = TRUE;
        driver->tmpIndex = order++;
        const char* name = driver->name;
        if (device) {
            // Done before the device's values are copied, so a keyword the driver does not take is
            // refused, not ignored.
            for (int token = CHIPSET; token < NumDeviceTokens; token++)
                if (device->used[token] && !ValidFor(driver, token))
                    return r.Fail(device->used[token], "\"%s\" is not valid for driver %s",
                                  deviceTokenNames[token], name);
            if (device->chipset) {
                driver->chipset = device->chipset;
                Configured("%s: chipset \"%s\"\n", name, device->chipset);
            }
            // A device without clocks leaves the driver's own table in place, as with the other
            // values not given.
            if (device->clocks) {
                driver->clocks = device->clocks;
                std::memcpy(driver->clock, device->clock, sizeof device->clock);
                Configured("%s: %d clocks\n", name, device->clocks);
            }
            // Replaces the whole set, so a device without Option lines clears the driver's
            // options.
            driver->options = device->options;
            if (device->videoRam) {
                driver->videoRam = device->videoRam;
                Configured("%s: videoram %dk\n", name, device->videoRam);
            }
            if (device->clockprog) {
                driver->clockprog = device->clockprog;
                // Lets cvnLookupMode add each mode's exact clock to the table instead of looking
                // for one within 2%.
                driver->clockOptions |= CLOCK_OPTION_PROGRAMABLE;
                Configured("%s: clock program \"%s\"\n", name, device->clockprog);
            }
            // Tested by the keyword's line, not the value, so an address of 0 can be given on
            // purpose.
            if (device->used[BIOSBASE]) driver->biosBase = device->biosBase;
            if (device->used[MEMBASE]) {
                driver->memBase = device->memBase;
                Configured("%s: memory base 0x%lx\n", name, device->memBase);
            }
        }
        if (monitor) {
            driver->monitor = &monitor->rec;
            Configured("%s: monitor \"%s\"\n", name, monitor->rec.id);
        }
        // -bpp overrides both: the screen says what it serves.
        if (sc->depth) {
            driver->depth = sc->depth;
            if (cvnbpp < 0) Configured("%s: depth %d\n", name, sc->depth);
        }
        if (sc->bpp) {
            driver->bitsPerPixel = sc->bpp;
            if (cvnbpp < 0) Configured("%s: %d bits per pixel\n", name, sc->bpp);
        }
        // A first digit of zero counts as no weight given.
        if (sc->weight[0]) {
            driver->weight = {sc->weight[0], sc->weight[1], sc->weight[2]};
            Configured("%s: weight %d%d%d\n", name, sc->weight[0], sc->weight[1], sc->weight[2]);
        }
        if (sc->visual >= 0) {
            driver->defaultVisual = sc->visual;
            Configured("%s: visual %s\n", name, visualNames[sc->visual]);
        }
        if (sc->numModes) {
            // The driver borrows the array inside the arena's record; cvnSetUpModes reads the
            // names from there.
            driver->modeNames = sc->modes;
            driver->numModeNames = sc->numModes;
        }
        // Virtual accepts nothing below 1, so zero means that the entry was absent.
        if (sc->virtualX) {
            driver->virtualX = sc->virtualX;
            driver->virtualY = sc->virtualY;
            Configured("%s: virtual %dx%d\n", name, sc->virtualX, sc->virtualY);
        }
        if (sc->viewport) {
            driver->frameX0 = sc->viewX;
            driver->frameY0 = sc->viewY;
            Configured("%s: viewport %d %d\n", name, sc->viewX, sc->viewY);
        }
    }
    return true;
}

} // namespace

Bool cvnReadConfig(const char* file, const char* text, std::size_t length, char* error,
                   std::size_t errorSize) {
    // Has to come before any parsing, because the sections change the global settings as they are
    // read. After a failure those changes stay until cvnFreeConfig is called.
    Save();
    if (errorSize) error[0] = '\0';
    Reader r(file, text, length, error, errorSize);
    // The screen sections point into it, so it lives in the arena.
    auto* s = New<Sections>();
    if (!s) return r.Fail(1, "out of memory");
    *s = Sections{};
    // The assignment copied a pointer to the temporary's own list head; without this line the
    // first screen would be written into an object that no longer exists.
    s->lastScreen = &s->screens;
    for (;;) {
        Token t;
        if (!r.Next(t)) return FALSE;
        if (t.kind == Tok::End) break;
        if (!Is(t, "Section")) return r.Fail(t.line, "Section expected, not \"%s\"", t.text);
        char* name;
        // The section name must be the last thing on its line.
        if (!r.String(t.line, name) || !r.EndOfEntry(t.line)) return FALSE;
        bool ok;
        if (StrCaseCmp(name, "Files") == 0)
            ok = Files(r, *s, t.line);
        else if (StrCaseCmp(name, "ServerFlags") == 0)
            ok = ServerFlags(r, t.line);
        else if (StrCaseCmp(name, "Keyboard") == 0)
            ok = Keyboard(r, t.line);
        else if (StrCaseCmp(name, "Pointer") == 0)
            ok = Pointer(r, t.line);
        else if (StrCaseCmp(name, "Monitor") == 0)
            ok = MonitorSection(r, *s, t.line);
        else if (StrCaseCmp(name, "Device") == 0)
            ok = DeviceSection(r, *s, t.line);
        else if (StrCaseCmp(name, "Screen") == 0)
            ok = ScreenSectionBody(r, *s, t.line);
        else if (StrCaseCmp(name, "XInput") == 0 || StrCaseCmp(name, "Module") == 0)
            ok = Skipped(r, t.line);
        else
            return r.Fail(t.line, "unknown section \"%s\"", name);
        if (!ok) return FALSE;
    }
    // Applied once the whole text has parsed, with the entries of all Files sections joined. A
    // path from the command line takes precedence.
    if (s->haveFontPath && !fontPathFromCommandLine) {
        defaultFontPath = s->fontPath;
        Configured("FontPath set to \"%s\"\n", s->fontPath);
    }
    // Left to the end, so a Screen may name a Device or Monitor that is defined after it.
    return Bind(r, *s) ? TRUE : FALSE;
}

void cvnFreeConfig() {
    if (saved.valid) {
        cvnInfo = saved.info;
        mouse_dev = saved.mouse;
        for (int i = 0; i < saved.numDrivers; i++) {
            ScreenDriverRec* driver = cvnScreens[i];
            // The ring's modes are the driver's own copies.
            if (ModeLineRec* mode = driver->modes) {
                // Opens the ring into a list that ends in null, so the walk below stops after the
                // last mode.
                mode->prev->next = nullptr;
                while (mode) {
                    // Read before the mode is freed, since the link lies inside it.
                    ModeLineRec* next = mode->next;
                    cvnFreeMode(mode);
                    mode = next;
                }
            }
            *driver = saved.drivers[i];
        }
        defaultFontPath = saved.fontPath;
        rgbPath = saved.rgb;
        cvnPCIFlags = saved.pciFlags;
        cvnVidModeEnabled = saved.vidMode;
        cvnVidModeAllowNonLocal = saved.vidModeNonLocal;
        cvnMiscModInDevEnabled = saved.modInDev;
        cvnMiscModInDevAllowNonLocal = saved.modInDevNonLocal;
        cvnBestRefresh = saved.bestRefresh;
        cvnAllowMouseOpenFail = saved.mouseOpenFail;
        // Lets the next cvnReadConfig take a fresh snapshot.
        saved.valid = false;
    }
    // Comes last: until the records above were put back, they pointed into this memory. The next
    // link is read before each chunk is freed.
    while (arena) {
        Chunk* next = arena->next;
        Xfree(arena);
        arena = next;
    }
}

void cvnConfig(int) {
    const char* env = std::getenv("CVNCONFIG");
    const bool named = env && *env;
    const char* name = named ? env : __XOS2RedirRoot("/Corvane/lib/X11/CVNConfig");
    std::FILE* f = name ? std::fopen(name, "rb") : nullptr;
    if (!f) {
        // A file named in the environment must exist. When the default one cannot be opened, the
        // server quietly keeps its built-in settings.
        if (named) FatalError("Cannot open the configuration file %s", env);
        return;
    }
    // The name may be a buffer the next redirection overwrites.
    char file[512];
    std::snprintf(file, sizeof file, "%s", name);
    auto* text = static_cast<char*>(Xalloc(MaxFile + 1));
    if (!text) FatalError("Out of memory reading %s", file);
    // Asks for one byte beyond the limit: a length of MaxFile + 1 shows that the file is larger,
    // without having to measure it first.
    std::size_t length = std::fread(text, 1, MaxFile + 1, f);
    // Must be asked before the stream is closed.
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad || length > MaxFile) {
        Xfree(text);
        FatalError("%s: %s", file,
                   bad ? "cannot be read" : "larger than a configuration file can be");
    }
    char error[512];
    Configured("Using the configuration file %s\n", file);
    Bool ok = cvnReadConfig(file, text, length, error, sizeof error);
    // Can go before the result is looked at: strings worth keeping were copied to the arena, and
    // the message is in a local buffer.
    Xfree(text);
    if (!ok) FatalError("%s", error);
}
