// Element types, the font path, closing fonts and the QueryFont data.
#include "core/font/dixfonts.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/lbxhooks.h"
#include "core/screen/screen.h"
#include "os/opaque.h"

// Keeps the table of element types and the current font path, closes fonts, and fills in the font
// part of replies. InitFonts runs the registrars, whose RegisterFPEFunctions calls append to the
// table; an element's type is its index there. SetFontPathElements builds a new path beside the
// old one and swaps it in only when complete. Elements are reference counted, because open fonts
// and waiting requests can outlive the path that introduced them. FreeFonts tears down the path
// before the table, since freeing an element calls through it.
FpeFunctions* fpe_functions = nullptr;
int num_fpe_types = 0;
FontPathElement** font_path_elements = nullptr;
int num_fpes = 0;
FontPatternCache* patternCache = nullptr;
Font* defaultFont = nullptr;

namespace {
unsigned char* font_path_string = nullptr;

// The font libraries' registrars, as they were handed over.
constexpr int MaxFpeRegistrars = 8;
const FpeRegistrar* fpeRegistrars[MaxFpeRegistrars];
int numFpeRegistrars = 0;

void UseFPE(FontPathElement* fpe) {
    fpe->refcount++;
}
} // namespace

// Also used by the open and listing closures for their copies of the path.
void FreeFPE(FontPathElement* fpe) {
    // The path, a font with open references and the closures hold separate counts; the last holder
    // to let go frees the element and its name. The type is checked because the table may have
    // been emptied by then.
    if (--fpe->refcount != 0) return;
    if (fpe->type >= 0 && fpe->type < num_fpe_types) fpe_functions[fpe->type].free_fpe(fpe);
    Xfree(fpe->name);
    Xfree(fpe);
}

int FontToXError(int status) {
    switch (status) {
    case FONT_SUCCESS:
        return Success;
    case FONT_ALLOC_ERROR:
        return BadAlloc;
    case FONT_BAD_NAME:
    case FONT_BAD_PATH:
    // An alias that could not be followed, or a path that could not be
    // kept: both are names the server could not use.
    case FONT_NAME_ALIAS:
    case FONT_PATH_RESET_FAILED:
        return BadName;
    case FONT_BAD_FORMAT:
    case FONT_BAD_CHAR_RANGE:
        return BadValue;
    // A request ended while an element was still busy with it.
    case FONT_STILL_WORKING:
    case FONT_SUSPENDED:
        return BadImplementation;
    default:
        // Protocol codes pass through; nothing else may reach the wire.
        return status >= 0 && status <= 255 ? status : BadImplementation;
    }
}

// Appends one element type and returns its index, or -1 when the table cannot grow. The argument
// order differs from the order in which the fields are filled: free_fpe comes before reset_fpe
// here, and set_path_hook is last.
int RegisterFPEFunctions(
    Bool (*name_check)(const char*), int (*init_fpe)(FontPathElement*),
    void (*free_fpe)(FontPathElement*), int (*reset_fpe)(FontPathElement*),
    decltype(FpeFunctions::open_font) open_font, decltype(FpeFunctions::close_font) close_font,
    decltype(FpeFunctions::list_fonts) list_fonts,
    decltype(FpeFunctions::start_list_fonts_with_info) start_list_fonts_with_info,
    decltype(FpeFunctions::list_next_font_with_info) list_next_font_with_info,
    decltype(FpeFunctions::wakeup_fpe) wakeup_fpe, decltype(FpeFunctions::client_died) client_died,
    decltype(FpeFunctions::load_glyphs) load_glyphs,
    decltype(FpeFunctions::start_list_fonts_and_aliases) start_list_fonts_and_aliases,
    decltype(FpeFunctions::list_next_font_or_alias) list_next_font_or_alias,
    decltype(FpeFunctions::set_path_hook) set_path_hook) {
    // Growing may move the table, so no reference to an entry may be kept across a registration.
    // The result goes to a local first, so that a failure leaves the registered types in place.
    auto* table = XreallocArray(fpe_functions, static_cast<unsigned long>(num_fpe_types) + 1);
    if (!table) return -1;
    fpe_functions = table;
    FpeFunctions& f = fpe_functions[num_fpe_types];
    f.name_check = name_check;
    f.init_fpe = init_fpe;
    f.reset_fpe = reset_fpe;
    f.free_fpe = free_fpe;
    f.open_font = open_font;
    f.close_font = close_font;
    f.list_fonts = list_fonts;
    f.start_list_fonts_and_aliases = start_list_fonts_and_aliases;
    f.list_next_font_or_alias = list_next_font_or_alias;
    f.start_list_fonts_with_info = start_list_fonts_with_info;
    f.list_next_font_with_info = list_next_font_with_info;
    f.wakeup_fpe = wakeup_fpe;
    f.client_died = client_died;
    f.load_glyphs = load_glyphs;
    f.set_path_hook = set_path_hook;
    return num_fpe_types++;
}

// Adding the same registrar twice succeeds without a second entry, so its types are not registered
// twice. The list is not cleared by FreeFonts, so a later InitFonts runs the same registrars
// again.
Bool AddFpeRegistrar(const FpeRegistrar* registrar) {
    for (int i = 0; i < numFpeRegistrars; i++)
        if (fpeRegistrars[i] == registrar) return TRUE;
    if (numFpeRegistrars == MaxFpeRegistrars) return FALSE;
    fpeRegistrars[numFpeRegistrars++] = registrar;
    return TRUE;
}

void InitFonts() {
    patternCache = MakeFontPatternCache();
    // More screens than video screens means that at least one is a printer, which selects the
    // printer registrars for the whole server. screenInfo must therefore be filled in before this
    // runs.
    bool printer = screenInfo.numScreens > screenInfo.numVideoScreens;
    for (int i = 0; i < numFpeRegistrars; i++) {
        void (*run)() = printer ? fpeRegistrars[i]->printer : fpeRegistrars[i]->video;
        if (run) run();
    }
}

void FreeFonts() {
    if (patternCache) FreeFontPatternCache(patternCache);
    patternCache = nullptr;
    FreeFontPath(font_path_elements, num_fpes, TRUE);
    font_path_elements = nullptr;
    num_fpes = 0;
    Xfree(fpe_functions);
    fpe_functions = nullptr;
    num_fpe_types = 0;
    Xfree(font_path_string);
    font_path_string = nullptr;
}

void FreeFontPath(FontPathElement** list, int n, Bool force) {
    if (force) {
        // Releasing the list then frees every element, wherever else it is
        // still referenced from.
        for (int i = 0; i < n; i++) {
            int found = 1;
            for (int j = i + 1; j < n; j++)
                if (list[j] == list[i]) found++;
            list[i]->refcount = found;
        }
    }
    for (int i = 0; i < n; i++)
        FreeFPE(list[i]);
    Xfree(list);
}

namespace {
FontPathElement* FindFPEInList(FontPathElement** list, int n, const unsigned char* name, int len) {
    for (int i = 0; i < n; i++)
        if (list[i]->name_length == len && std::memcmp(list[i]->name, name, len) == 0)
            return list[i];
    return nullptr;
}

// Types are asked in the order they registered, and the first to accept the name gets it, so
// registration order decides between types that would both take it.
int DetermineFPEType(const char* name) {
    for (int i = 0; i < num_fpe_types; i++)
        if (fpe_functions[i].name_check(name)) return i;
    return -1;
}

// Builds the new path from counted strings; the current one stays on any
// failure.
int SetFontPathElements(int npaths, const unsigned char* paths, int* bad) {
    auto fplist = XPtrArray<FontPathElement*>(npaths > 0 ? static_cast<unsigned long>(npaths) : 1);
    if (!fplist) {
        *bad = 0;
        return BadAlloc;
    }
    // Runs before any element is reset or created, and also when the new path is later rejected.
    for (int i = 0; i < num_fpe_types; i++)
        if (fpe_functions[i].set_path_hook) fpe_functions[i].set_path_hook();
    int err = Success;
    int valid = 0;
    for (; valid < npaths; valid++) {
        int len = *paths++;
        const unsigned char* name = paths;
        paths += len;
        // A name with a NUL in it would be read as a shorter one.
        if (len == 0 || std::memchr(name, 0, len)) {
            err = BadValue;
            break;
        }
        FontPathElement* fpe = FindFPEInList(font_path_elements, num_fpes, name, len);
        // An element already on the path is kept if it can be reset, along with whatever state it
        // holds. If the reset fails, a new element of the same name takes its slot, while the old
        // one lives on for as long as something else refers to it.
        if (fpe && fpe_functions[fpe->type].reset_fpe(fpe) == FONT_SUCCESS) {
            // One reference per slot: a name given twice that matches a current element puts the
            // same pointer in both slots and counts twice.
            UseFPE(fpe);
            fplist[valid] = fpe;
            continue;
        }
        auto fresh = XPtrArray<FontPathElement>(1);
        auto copy = XPtrArray<char>(static_cast<unsigned long>(len) + 1);
        if (!fresh || !copy) {
            err = BadAlloc;
            break;
        }
        std::memcpy(copy.get(), name, len);
        copy[len] = '\0';
        *fresh = FontPathElement{len, copy.get(), DetermineFPEType(copy.get()), 1, nullptr};
        // Whatever the element said, a path it cannot serve is a bad value.
        if (fresh->type < 0 || fpe_functions[fresh->type].init_fpe(fresh.get()) != FONT_SUCCESS) {
            err = BadValue;
            break;
        }
        // The element owns its name from here, and the list the element.
        fresh->name = copy.release();
        fplist[valid] = fresh.release();
    }
    if (err != Success) {
        *bad = valid;
        // Gives back what the finished slots took. Reused elements fall back to their earlier
        // count, while new ones drop from 1 to 0 and are freed.
        for (int i = 0; i < valid; i++)
            FreeFPE(fplist[i]);
        return err;
    }
    // Must come after the new references are taken. An element on both paths goes from 1 to 2 and
    // back to 1; releasing the old path first would take it to 0 and free it while the new list
    // still points at it.
    FreeFontPath(font_path_elements, num_fpes, FALSE);
    font_path_elements = fplist.release();
    num_fpes = npaths;
    // The cached names were resolved along the old path and could give a different font on the new
    // one.
    if (patternCache) EmptyFontPatternCache(patternCache);
    return Success;
}
} // namespace

int SetFontPath(Client*, int npaths, const unsigned char* paths, int* error) {
    if (npaths == 0) {
        *error = 0;
        // An empty request restores the default path. Whatever goes wrong there, even a failed
        // allocation, is reported as BadName.
        return SetDefaultFontPath(defaultFontPath) == Success ? Success : BadName;
    }
    return SetFontPathElements(npaths, paths, error);
}

// Turns a comma-separated path into counted strings. For "a,bc" the buffer becomes 1 'a' 2 'b'
// 'c': each character moves up one place, and the slot of the preceding comma takes the length
// byte. An empty element, as in "a,,b", gets length 0 and is refused by SetFontPathElements with
// BadValue.
int SetDefaultFontPath(const char* path) {
    std::size_t len = std::strlen(path);
    auto counted = XPtrArray<unsigned char>(len + 2);
    if (!counted) return BadAlloc;
    int npaths = 1;
    std::size_t start = 0; // where the current element's length byte goes
    int err = Success;
    // Runs one step past the last character, so that the end of the string closes the final
    // element just as a comma closes the others.
    for (std::size_t i = 0; i <= len; i++) {
        if (i < len && path[i] != ',') {
            counted[i + 1] = static_cast<unsigned char>(path[i]);
            continue;
        }
        std::size_t elementLength = i - start;
        // The length is one byte: a longer element cannot be named.
        if (elementLength > 255) err = BadValue;
        counted[start] = static_cast<unsigned char>(elementLength);
        if (i < len) npaths++;
        start = i + 1;
    }
    int bad;
    if (err == Success) err = SetFontPathElements(npaths, counted.get(), &bad);
    return err;
}

// For the elements "a" and "bc" this writes 1 'a' 2 'b' 'c' and gives *count 2 and *length 3; the
// bytes to send are their sum, 5. The buffer belongs to this code and is reused, so the result
// holds only until the next call or FreeFonts. On a null return neither output is set.
const unsigned char* GetFontPath(int* count, int* length) {
    int len = 0;
    for (int i = 0; i < num_fpes; i++)
        len += font_path_elements[i]->name_length + 1;
    auto* c = XreallocArray(font_path_string, static_cast<unsigned long>(len) + 1);
    if (!c) return nullptr;
    font_path_string = c;
    *length = 0;
    for (int i = 0; i < num_fpes; i++) {
        const FontPathElement* fpe = font_path_elements[i];
        *c++ = static_cast<unsigned char>(fpe->name_length);
        std::memcpy(c, fpe->name, fpe->name_length);
        c += fpe->name_length;
        *length += fpe->name_length;
    }
    *count = num_fpes;
    return font_path_string;
}

int CloseFont(pointer value, XID) {
    auto* pFont = static_cast<Font*>(value);
    if (!pFont) return Success;
    if (--pFont->refcnt != 0) return Success;
    // The cache holds no reference of its own, so the font has to leave it before it is closed, or
    // a later OpenFont could be handed a dead one.
    if (patternCache) RemoveCachedFontPattern(patternCache, pFont);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        if (pScreen && pScreen->UnrealizeFont) pScreen->UnrealizeFont(pScreen, pFont);
    }
    if (pFont == defaultFont) defaultFont = nullptr;
    lbxHooks.LbxFreeFontTag(pFont);
    // Read before close_font, after which pFont is not touched again. The FreeFPE below returns
    // the reference taken when the font was first opened, and comes last because close_font still
    // needs the element.
    FontPathElement* fpe = pFont->fpe;
    if (fpe) {
        if (fpe->type >= 0 && fpe->type < num_fpe_types)
            fpe_functions[fpe->type].close_font(fpe, pFont);
        FreeFPE(fpe);
    }
    return Success;
}

namespace {
xCharInfo ProtoCharInfo(const CharMetrics& m) {
    return xCharInfo{m.leftSideBearing, m.rightSideBearing, m.characterWidth,
                     m.ascent,          m.descent,          static_cast<CARD16>(m.attributes)};
}
} // namespace

// The font-wide part of a QueryFont or ListFontsWithInfo reply, after its
// 8-byte head, and the properties behind it.
void FillFontInfoReply(const FontInfo& info, xFontInfoReply* reply) {
    // The reply's bounds are the ink bounds. The 8-byte head and nCharInfosOrReplies are left to
    // the caller.
    reply->minBounds = ProtoCharInfo(info.ink_minbounds);
    reply->maxBounds = ProtoCharInfo(info.ink_maxbounds);
    reply->walign1 = 0;
    reply->walign2 = 0;
    reply->minCharOrByte2 = info.firstCol;
    reply->maxCharOrByte2 = info.lastCol;
    reply->defaultChar = info.defaultCh;
    reply->nFontProps = static_cast<CARD16>(info.nprops);
    reply->drawDirection = static_cast<CARD8>(info.drawDirection);
    reply->minByte1 = static_cast<CARD8>(info.firstRow);
    reply->maxByte1 = static_cast<CARD8>(info.lastRow);
    reply->allCharsExist = info.allExist ? 1 : 0;
    reply->fontAscent = info.fontAscent;
    reply->fontDescent = info.fontDescent;
    // The properties start right behind the 60-byte structure at 8 bytes each, so the caller must
    // have allocated room for info.nprops of them.
    auto* props = reinterpret_cast<xFontProp*>(reply + 1);
    for (int i = 0; i < info.nprops; i++)
        props[i] = xFontProp{info.props[i].name, static_cast<CARD32>(info.props[i].value)};
}

void QueryFont(Font* pFont, xQueryFontReply* pReply, int nProtoCCIStructs) {
    const FontInfo& info = pFont->info;
    FillFontInfoReply(info, pReply);
    pReply->nCharInfosOrReplies = static_cast<CARD32>(nProtoCCIStructs);
    // The metrics follow the last property: with two properties they start at byte 60 + 2 * 8 =
    // 76, 12 bytes apiece.
    auto* out =
        reinterpret_cast<xCharInfo*>(reinterpret_cast<xFontProp*>(pReply + 1) + info.nprops);
    // Each character keeps its own slot: one the font lacks (left out, or
    // answered with the default character's glyph) is all zeros, as the
    // protocol has it, so later characters do not slide into its place.
    auto metricsOf = [pFont](unsigned row, unsigned col) -> CharInfo* {
        unsigned char ch[2] = {static_cast<unsigned char>(row), static_cast<unsigned char>(col)};
        CharInfo* ci = nullptr;
        unsigned long count = 0;
        pFont->get_metrics(pFont, 1, ch, TwoD16Bit, &count, &ci);
        return count ? ci : nullptr;
    };
    // The default character is a 16-bit code with the row in the high byte: 0x0141 is row 1,
    // column 0x41.
    CharInfo* defaultCI = metricsOf(info.defaultCh >> 8, info.defaultCh & 0xff);
    int written = 0;
    // Slots run row by row. With columns 0x20 to 0x22 and a first row of 0, row 1 column 0x21
    // lands in slot 1 * 3 + 1 = 4. The limit from the caller stops both loops, so the metrics
    // never run past the room it allowed.
    for (unsigned r = info.firstRow; r <= info.lastRow && written < nProtoCCIStructs; r++) {
        for (unsigned col = info.firstCol; col <= info.lastCol && written < nProtoCCIStructs;
             col++) {
            CharInfo* ci = metricsOf(r, col);
            // Compared by code, because the pointer alone cannot tell the default character itself
            // from one that merely falls back to its glyph.
            bool isDefault = ((r << 8) | col) == info.defaultCh;
            if (ci && (ci != defaultCI || isDefault))
                out[written++] = ProtoCharInfo(ci->metrics);
            else
                out[written++] = xCharInfo{};
        }
    }
    // Whatever the font could not report is sent as zeros, not as stale memory.
    if (written < nProtoCCIStructs)
        std::memset(out + written, 0,
                    static_cast<std::size_t>(nProtoCCIStructs - written) * sizeof(xCharInfo));
}

// Covers the elements of the current path. A client that dies during an open is also reported by
// OpenFontOnPath, to the element it was waiting on, which may have left the path since.
void DeleteClientFontStuff(Client* client) {
    for (int i = 0; i < num_fpes; i++) {
        FontPathElement* fpe = font_path_elements[i];
        if (fpe_functions[fpe->type].client_died) fpe_functions[fpe->type].client_died(client, fpe);
    }
}
