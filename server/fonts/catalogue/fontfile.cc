// The local font-directory element types: plain, checking (bitmap clients
// only) and printer (print clients only).
#include <cstdlib>
#include <cstring>

#include "base/path.h"
#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"
#include "fonts/catalogue/fontdir.h"

namespace {
constexpr char PrinterPrefix[] = "PRINTER:";
constexpr std::size_t PrinterPrefixLength = sizeof PrinterPrefix - 1;

// Default glyph format when a caller leaves fields out.
constexpr CARD32 ListFormat = 0x200;
// Covers all five BitmapFormatMask bits, so every field of ListFormat counts as given. Its 0x200
// is the value 2 in the scanline pad field, rows padded to 32 bits; the other fields are 0.
constexpr CARD32 ListFormatMask = 0x1f;

// Valid only between a successful FontFileInitFPE and FontFileFreeFPE.
FontDirectory* Dir(FontPathElement* fpe) {
    return static_cast<FontDirectory*>(fpe->privateData);
}

Bool LocalNameCheck(const char* name) {
    return name[0] == '/';
}
Bool PrinterNameCheck(const char* name) {
    // The comparison covers 8 characters, so once it succeeds, reading the ninth is within the
    // string. "PRINTER:/fonts" passes, "PRINTER:fonts" does not.
    return std::strncmp(name, PrinterPrefix, PrinterPrefixLength) == 0 &&
           name[PrinterPrefixLength] == '/';
}

const char* DirectoryOf(FontPathElement* fpe) {
    const char* name = fpe->name;
    if (PrinterNameCheck(name)) name += PrinterPrefixLength;
    return __XOS2RedirRoot(name);
}

int FontFileInitFPE(FontPathElement* fpe) {
    // A name too long to be put below X11ROOT names no directory.
    const char* path = DirectoryOf(fpe);
    if (!path) return FONT_BAD_PATH;
    FontDirectory* dir = nullptr;
    int rc = FontFileReadDirectory(path, &dir);
    if (rc != FONT_SUCCESS) return rc;
    // Set only on success; a failed init leaves privateData as it was.
    fpe->privateData = dir;
    return FONT_SUCCESS;
}

int FontFileResetFPE(FontPathElement* fpe) {
    // A changed directory is read again by a new element.
    return FontFileDirectoryChanged(Dir(fpe)) ? FONT_PATH_RESET_FAILED : FONT_SUCCESS;
}

void FontFileFreeFPE(FontPathElement* fpe) {
    // Open fonts keep a pointer to their entry in fpePrivate, and FontFileCloseFont reads it, so
    // they must be closed before the directory is freed.
    FontFileFreeDir(Dir(fpe));
    fpe->privateData = nullptr;
}

bool HasWildcards(const char* s, int n) {
    return std::memchr(s, '*', static_cast<size_t>(n)) ||
           std::memchr(s, '?', static_cast<size_t>(n));
}

// The name must already be lowered, since the exact search compares bytes. A pattern takes the
// first match in sorted order, which may be an alias as well as a font.
FontEntry* Find(FontDirectory* dir, const char* lowered, int length) {
    if (!HasWildcards(lowered, length)) return FontFileFindName(dir, lowered, length);
    for (int i = 0; i < dir->nentries; i++)
        if (FontFileMatchName(dir->entries[i].name, dir->entries[i].nameLength, lowered, length))
            return &dir->entries[i];
    return nullptr;
}

int FontFileOpenFont(Client*, FontPathElement* fpe, Mask, const char* name, int namelen,
                     CARD32 format, CARD32 fmask, XID, Font** pFont, char** aliasName,
                     Font* non_cachable_font) {
    // A length of 256 still passes; with its NUL it just fills the 257-byte buffer.
    if (namelen <= 0 || namelen > MAXFONTNAMELEN + 1) return FONT_BAD_NAME;
    char lowered[MAXFONTNAMELEN + 2];
    CopyISOLatin1Lowered(lowered, name, namelen);
    FontDirectory* dir = Dir(fpe);
    FontEntry* entry = Find(dir, lowered, namelen);
    if (!entry) return FONT_BAD_NAME;
    // The caller gets the target name to look up itself. The string stays owned by the entry and
    // must not be freed.
    if (entry->type == FONT_ENTRY_ALIAS) {
        *aliasName = entry->resolved;
        return FONT_NAME_ALIAS;
    }
    // An open font is shared only if it was opened with the same format word. The reference count
    // is not touched here.
    if (entry->font && entry->font->format == format) {
        *pFont = entry->font;
        return FONT_SUCCESS;
    }
    // A font the caller already holds for this same entry is handed back whatever its format.
    if (non_cachable_font && non_cachable_font->fpePrivate == entry) {
        *pFont = non_cachable_font;
        return FONT_SUCCESS;
    }
    char path[1024];
    std::size_t d = std::strlen(dir->directory), f = std::strlen(entry->fileName);
    if (d + f + 1 > sizeof path) return FONT_BAD_NAME;
    std::memcpy(path, dir->directory, d);
    std::memcpy(path + d, entry->fileName, f + 1);
    Font* font = nullptr;
    int rc = BitmapOpenFontFile(path, format, fmask, &font);
    if (rc != FONT_SUCCESS) return rc; // a vanished file lets later elements try
    font->fpe = fpe;
    // Ties the font to its entry, for FontFileCloseFont and for the non_cachable_font test above.
    font->fpePrivate = entry;
    // The entry remembers one font at a time. If a font is open in one format and a second is
    // opened in another, the first stays remembered and the second is known only to its holder.
    if (!entry->font) entry->font = font;
    *pFont = font;
    return FONT_SUCCESS;
}

void FontFileCloseFont(FontPathElement*, Font* font) {
    auto* entry = static_cast<FontEntry*>(font->fpePrivate);
    // Cleared only if this is the remembered font; closing a second font in another format must
    // not make the entry forget the first. It is done before the unload, while the font can still
    // be read.
    if (entry && entry->font == font) entry->font = nullptr;
    font->unload_font(font);
}

// A listing in progress: the matching entries, at most as many as wanted.
struct Listing {
    FontDirectory* dir;
    // Indices into dir->entries. The listing does not own the directory, which must outlive it.
    int* entries;
    int count;
    int current;
};

int StartListing(FontPathElement* fpe, const char* pat, int len, int max, Listing** pList) {
    // A length out of range becomes an empty pattern. That matches only an empty name, which no
    // entry has, so the listing is empty.
    if (len < 0 || len > MAXFONTNAMELEN + 1) len = 0;
    char lowered[MAXFONTNAMELEN + 2];
    CopyISOLatin1Lowered(lowered, pat, len);
    FontDirectory* dir = Dir(fpe);
    auto* list = static_cast<Listing*>(Xcalloc(sizeof(Listing)));
    if (!list) return FONT_ALLOC_ERROR;
    list->dir = dir;
    // The smaller of the two bounds the array: max 100 with 30 entries gives room for 30. With a
    // max of zero or less no array is made and the listing stays empty.
    int room = max < dir->nentries ? max : dir->nentries;
    if (room > 0) {
        list->entries = XallocArray<int>(static_cast<unsigned long>(room));
        if (!list->entries) {
            Xfree(list);
            return FONT_ALLOC_ERROR;
        }
    }
    for (int i = 0; i < dir->nentries && list->count < room; i++)
        if (FontFileMatchName(dir->entries[i].name, dir->entries[i].nameLength, lowered, len))
            list->entries[list->count++] = i;
    *pList = list;
    return FONT_SUCCESS;
}

void FreeListing(Listing* list) {
    Xfree(list->entries);
    Xfree(list);
}

int FontFileListFonts(Client*, FontPathElement* fpe, const char* pat, int len, int max,
                      FontNames* names) {
    Listing* list;
    int rc = StartListing(fpe, pat, len, max, &list);
    if (rc != FONT_SUCCESS) return rc;
    for (int i = 0; i < list->count && rc == FONT_SUCCESS; i++) {
        const FontEntry& e = list->dir->entries[list->entries[i]];
        // Aliases are listed by their own names, without their targets. The first failure ends the
        // loop, but the listing is still freed below.
        rc = AddFontNamesName(names, e.name, e.nameLength);
    }
    FreeListing(list);
    return rc;
}

int FontFileStartListFonts(Client*, FontPathElement* fpe, const char* pat, int len, int max,
                           pointer* privatep) {
    Listing* list;
    int rc = StartListing(fpe, pat, len, max, &list);
    // The caller now holds the listing and passes it to one of the two "next" functions, which
    // frees it when it reports the end.
    if (rc == FONT_SUCCESS) *privatep = list;
    return rc;
}

int FontFileListNextFontOrAlias(Client*, FontPathElement*, char** namep, int* namelenp,
                                char** resolvedp, int* resolvedlenp, pointer privateData) {
    auto* list = static_cast<Listing*>(privateData);
    if (list->current >= list->count) {
        // FONT_BAD_NAME means the end, not an error. The listing is gone after it, so privateData
        // must not be passed in again.
        FreeListing(list);
        return FONT_BAD_NAME;
    }
    // The strings returned belong to the entry, so they last as long as the directory.
    FontEntry& e = list->dir->entries[list->entries[list->current++]];
    *namep = e.name;
    *namelenp = e.nameLength;
    if (e.type == FONT_ENTRY_ALIAS) {
        *resolvedp = e.resolved;
        *resolvedlenp = e.resolvedLength;
        return FONT_NAME_ALIAS;
    }
    return FONT_SUCCESS;
}

// Fills a listing's information record; its property arrays become the caller's.
int CopyInfo(const FontInfo& from, FontInfo* to) {
    *to = from;
    // The structure copy has just brought over the font's own array pointers. They are cleared
    // first so that no failure leaves the caller holding arrays it does not own.
    to->props = nullptr;
    to->isStringProp = nullptr;
    to->nprops = 0;
    if (from.nprops > 0) {
        auto n = static_cast<unsigned long>(from.nprops);
        to->props = XallocArray<FontProperty>(n);
        to->isStringProp = XallocArray<char>(n);
        if (!to->props || !to->isStringProp) {
            Xfree(to->props);
            Xfree(to->isStringProp);
            to->props = nullptr;
            to->isStringProp = nullptr;
            return FONT_ALLOC_ERROR;
        }
        std::memcpy(to->props, from.props, n * sizeof(FontProperty));
        std::memcpy(to->isStringProp, from.isStringProp, n);
        // Set only once both arrays are filled, so nprops is never above zero without them.
        to->nprops = from.nprops;
    }
    return FONT_SUCCESS;
}

int FontFileListNextFontWithInfo(Client*, FontPathElement*, char** namep, int* namelenp,
                                 FontInfo** pFontInfo, int* numFonts, pointer privateData) {
    auto* list = static_cast<Listing*>(privateData);
    int status = FONT_BAD_NAME;
    while (list->current < list->count) {
        // The index advances before anything can fail, so each "continue" below moves on to the
        // next entry. The number reported is how many entries are left, an upper limit because
        // unreadable files are skipped: the first of 5 reports 4.
        FontEntry& e = list->dir->entries[list->entries[list->current++]];
        *numFonts = list->count - list->current;
        // Here the roles are swapped compared with FontFileListNextFontOrAlias: the name returned
        // is the target, and the pFontInfo slot is reused to hold the alias as a char pointer. The
        // caller must check for FONT_NAME_ALIAS before reading it as a record.
        if (e.type == FONT_ENTRY_ALIAS) {
            *namep = e.resolved;
            *namelenp = e.resolvedLength;
            *reinterpret_cast<char**>(pFontInfo) = e.name;
            return FONT_NAME_ALIAS;
        }
        // A font already open supplies its information without its file being read again.
        Font* font = e.font;
        bool opened = false;
        if (!font) {
            char path[1024];
            std::size_t d = std::strlen(list->dir->directory), f = std::strlen(e.fileName);
            if (d + f + 1 > sizeof path) continue;
            std::memcpy(path, list->dir->directory, d);
            std::memcpy(path + d, e.fileName, f + 1);
            int rc = BitmapOpenFontFile(path, ListFormat, ListFormatMask, &font);
            if (rc == FONT_ALLOC_ERROR) {
                status = rc; // the listing ends here
                break;
            }
            if (rc != FONT_SUCCESS) continue; // an unreadable file is left out
            opened = true;
        }
        int rc = CopyInfo(font->info, *pFontInfo);
        // The properties have been copied by now, so a font opened only for this call can go. It
        // was never stored in the entry. A font found open belongs to others and stays.
        if (opened) font->unload_font(font);
        if (rc != FONT_SUCCESS) {
            status = rc;
            break;
        }
        *namep = e.name;
        *namelenp = e.nameLength;
        return FONT_SUCCESS;
    }
    // Whatever ends a listing frees it: the caller calls no more after that.
    FreeListing(list);
    return status;
}

// Nothing is ever left pending, since opening and listing finish within the call.
int FontFileWakeup(FontPathElement*, unsigned long*) {
    return FONT_SUCCESS;
}

// The checking and printer types offer their fonts only to some clients.
using Gate = bool (*)(Client*, FontPathElement*);
// A request without a client is let through here but refused by PrintClient.
bool BitmapClient(Client* client, FontPathElement*) {
    return !client || XpClientIsBitmapClient(client);
}
bool PrintClient(Client* client, FontPathElement* fpe) {
    return client && XpClientIsPrintClient(client, fpe);
}

// The gate is a template argument, so each instance is a plain function with the signature the
// operations table requires.
template <Gate gate>
int GatedOpenFont(Client* client, FontPathElement* fpe, Mask flags, const char* name, int namelen,
                  CARD32 format, CARD32 fmask, XID id, Font** pFont, char** aliasName, Font* ncf) {
    // To a refused client the font simply does not exist here.
    if (!gate(client, fpe)) return FONT_BAD_NAME;
    return FontFileOpenFont(client, fpe, flags, name, namelen, format, fmask, id, pFont, aliasName,
                            ncf);
}
template <Gate gate>
int GatedListFonts(Client* client, FontPathElement* fpe, const char* pat, int len, int max,
                   FontNames* names) {
    // Success with no names added, the same answer as when nothing matches.
    if (!gate(client, fpe)) return FONT_SUCCESS;
    return FontFileListFonts(client, fpe, pat, len, max, names);
}
template <Gate gate>
int GatedStartList(Client* client, FontPathElement* fpe, const char* pat, int len, int max,
                   pointer* privatep) {
    // A refused client still gets a real listing, but with room for none, so the "next" functions
    // work as usual and free it on their first call.
    return FontFileStartListFonts(client, fpe, pat, len, gate(client, fpe) ? max : 0, privatep);
}

template <Gate gate> void Register(Bool (*nameCheck)(const char*)) {
    // The arguments follow RegisterFPEFunctions, which takes free before reset and the with-info
    // pair before the alias pair, unlike the member order of FpeFunctions. Both kinds of listing
    // start with the same function because they share the Listing record.
    RegisterFPEFunctions(nameCheck, FontFileInitFPE, FontFileFreeFPE, FontFileResetFPE,
                         GatedOpenFont<gate>, FontFileCloseFont, GatedListFonts<gate>,
                         GatedStartList<gate>, FontFileListNextFontWithInfo, FontFileWakeup,
                         nullptr, nullptr, GatedStartList<gate>, FontFileListNextFontOrAlias,
                         nullptr);
}
bool Always(Client*, FontPathElement*) {
    return true;
}
} // namespace

void FontFileRegisterFpeFunctions() {
    Register<Always>(LocalNameCheck);
}
void FontFileCheckRegisterFpeFunctions() {
    // Accepts the same names as the plain type, so the registrar installs one or the other, not
    // both.
    Register<BitmapClient>(LocalNameCheck);
}
void PrinterFontRegisterFpeFunctions() {
    Register<PrintClient>(PrinterNameCheck);
}

namespace {
// With printer screens the printer type comes first, then the checking one.
void PrinterRegistrar() {
    PrinterFontRegisterFpeFunctions();
    FontFileCheckRegisterFpeFunctions();
}
// The first member serves servers with video screens only, the second those that have printer
// screens too.
const FpeRegistrar fontFileRegistrar = {FontFileRegisterFpeFunctions, PrinterRegistrar};
} // namespace

void FontFileInstallRegistrar() {
    AddFpeRegistrar(&fontFileRegistrar);
}
