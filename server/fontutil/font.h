// Records and services of the font library that the core and the rendering
// layers use: fonts, glyphs, font path elements and their operations.
#pragma once

#include "base/misc.h"

struct Client;

// Status codes of the font library; they are not protocol errors.
constexpr int FONT_ALLOC_ERROR = 80;
constexpr int FONT_STILL_WORKING = 81;
constexpr int FONT_NAME_ALIAS = 82;
constexpr int FONT_BAD_NAME = 83;
constexpr int FONT_SUSPENDED = 84;
constexpr int FONT_SUCCESS = 85;
constexpr int FONT_BAD_PATH = 86;
constexpr int FONT_BAD_CHAR_RANGE = 87;
constexpr int FONT_BAD_FORMAT = 88;
constexpr int FONT_PATH_RESET_FAILED = 89;

// Glyph image format words: fields and the mask bits saying which are given.
constexpr CARD32 BitmapFormatByteOrderMask = 0x1;       // set: most significant byte first
constexpr CARD32 BitmapFormatBitOrderMask = 0x2;        // set: most significant bit first
constexpr CARD32 BitmapFormatImageRectMask = 0xc;       // 0: the glyph's own rectangle
constexpr CARD32 BitmapFormatScanlinePadMask = 0x300;   // 0..3: rows padded to 8, 16, 32, 64 bits
constexpr CARD32 BitmapFormatScanlineUnitMask = 0x3000; // 0..3: units of 8, 16, 32, 64 bits
constexpr CARD32 BitmapFormatMaskByte = 0x1;
constexpr CARD32 BitmapFormatMaskBit = 0x2;
constexpr CARD32 BitmapFormatMaskImageRectangle = 0x4;
constexpr CARD32 BitmapFormatMaskScanLinePad = 0x8;
constexpr CARD32 BitmapFormatMaskScanLineUnit = 0x10;

// Character encodings of get_glyphs and get_metrics.
enum FontEncoding { Linear8Bit = 0, TwoD8Bit = 1, Linear16Bit = 2, TwoD16Bit = 3 };

constexpr int LeftToRight = 0;
constexpr int RightToLeft = 1;

struct CharMetrics {
    INT16 leftSideBearing;
    INT16 rightSideBearing;
    INT16 characterWidth;
    INT16 ascent;
    INT16 descent;
    INT16 attributes;
};

// One glyph: metrics and image (ascent + descent rows, each padded as the
// font's format asked; null when the glyph has no ink).
struct CharInfo {
    CharMetrics metrics;
    char* bits;
};

struct FontProperty {
    Atom name;
    INT32 value; // an atom for string properties
};

struct FontInfo {
    CARD16 firstCol;
    CARD16 lastCol;
    CARD16 firstRow;
    CARD16 lastRow; // 0 for a single-row font
    CARD16 defaultCh;
    Bool noOverlap;
    Bool terminalFont;
    Bool constantMetrics;
    Bool constantWidth;
    Bool inkInside;
    Bool inkMetrics;
    Bool allExist;
    int drawDirection;
    Bool cachable;
    INT16 maxOverlap;
    CharMetrics minbounds;
    CharMetrics maxbounds;
    CharMetrics ink_minbounds;
    CharMetrics ink_maxbounds;
    INT16 fontAscent;
    INT16 fontDescent;
    int nprops;
    FontProperty* props;
    char* isStringProp; // one flag per property
};

struct FontPathElement;
struct Font;

using GetGlyphsProc = int (*)(Font* font, unsigned long count, const unsigned char* chars,
                              FontEncoding encoding, unsigned long* glyphCount, CharInfo** glyphs);
using GetMetricsProc = int (*)(Font* font, unsigned long count, const unsigned char* chars,
                               FontEncoding encoding, unsigned long* glyphCount, CharInfo** glyphs);

struct Font {
    int refcnt;
    FontInfo info;
    CARD32 format; // the glyph format the font was opened with
    GetGlyphsProc get_glyphs;
    GetMetricsProc get_metrics;
    void (*unload_font)(Font* font);
    void (*unload_glyphs)(Font* font); // may be null
    FontPathElement* fpe;
    pointer svrPrivate;
    pointer fontPrivate; // the reader's data
    pointer fpePrivate;  // the element type's data
    int maxPrivate;      // highest index devPrivates holds, -1 for none
    pointer* devPrivates;
};

struct FontPathElement {
    int name_length;
    char* name; // owned, NUL-terminated
    int type;   // index into the element-type table
    int refcount;
    pointer privateData; // owned by the element type
};

struct FontNames {
    int nnames;
    int size;
    int* length;
    char** names;
};

// The operations of one font-path-element type, in record order.
struct FpeFunctions {
    Bool (*name_check)(const char* name);
    int (*init_fpe)(FontPathElement* fpe);
    int (*reset_fpe)(FontPathElement* fpe);
    void (*free_fpe)(FontPathElement* fpe);
    int (*open_font)(Client* client, FontPathElement* fpe, Mask flags, const char* name,
                     int namelen, CARD32 format, CARD32 fmask, XID id, Font** pFont,
                     char** aliasName, Font* non_cachable_font);
    void (*close_font)(FontPathElement* fpe, Font* font);
    int (*list_fonts)(Client* client, FontPathElement* fpe, const char* pat, int len, int max,
                      FontNames* names);
    int (*start_list_fonts_and_aliases)(Client* client, FontPathElement* fpe, const char* pat,
                                        int len, int max, pointer* privatep);
    int (*list_next_font_or_alias)(Client* client, FontPathElement* fpe, char** namep,
                                   int* namelenp, char** resolvedp, int* resolvedlenp,
                                   pointer privateData);
    int (*start_list_fonts_with_info)(Client* client, FontPathElement* fpe, const char* pat,
                                      int len, int max, pointer* privatep);
    int (*list_next_font_with_info)(Client* client, FontPathElement* fpe, char** namep,
                                    int* namelenp, FontInfo** pFontInfo, int* numFonts,
                                    pointer privateData);
    int (*wakeup_fpe)(FontPathElement* fpe, unsigned long* mask);
    void (*client_died)(Client* client, FontPathElement* fpe); // may be null
    int (*load_glyphs)(Client* client, Font* font, Bool range, unsigned int nchars, int itemSize,
                       const unsigned char* data); // may be null
    void (*set_path_hook)();                       // may be null
};

struct FontResolution {
    CARD16 x_resolution;
    CARD16 y_resolution;
    CARD16 point_size;
};

struct ExtentInfo {
    int drawDirection;
    int fontAscent;
    int fontDescent;
    int overallAscent;
    int overallDescent;
    int overallWidth;
    int overallLeft;
    int overallRight;
};

// Pattern cache: requested names of open fonts.
struct FontPatternCache;
FontPatternCache* MakeFontPatternCache();
void FreeFontPatternCache(FontPatternCache* cache);
void EmptyFontPatternCache(FontPatternCache* cache);
void CacheFontPattern(FontPatternCache* cache, const char* pattern, int length, Font* font);
Font* FindCachedFontPattern(FontPatternCache* cache, const char* pattern, int length);
void RemoveCachedFontPattern(FontPatternCache* cache, Font* font);

FontNames* MakeFontNamesRecord(unsigned int size);
int AddFontNamesName(FontNames* names, const char* name, int length);
void FreeFontNames(FontNames* names);

// Per-font privates.
int AllocateFontPrivateIndex();
void ResetFontPrivateIndex();
Bool _FontSetNewPrivate(Font* font, int index, pointer value);
inline pointer FontGetPrivate(const Font* font, int index) {
    return index >= 0 && index <= font->maxPrivate ? font->devPrivates[index] : nullptr;
}

int GetGlyphs(Font* font, unsigned long count, const unsigned char* chars, FontEncoding encoding,
              unsigned long* glyphCount, CharInfo** glyphs);
void QueryGlyphExtents(Font* font, CharInfo** charinfo, unsigned long count, ExtentInfo* info);
Bool QueryTextExtents(Font* font, unsigned long count, const unsigned char* chars,
                      ExtentInfo* info);

// Registration of the element types (once per generation, from InitFonts).
void FontFileRegisterFpeFunctions();
void FontFileCheckRegisterFpeFunctions();
void PrinterFontRegisterFpeFunctions();
void fs_register_fpe_functions();
void check_fs_register_fpe_functions();

// What a font library registers each generation: `video` when every screen
// is a video screen, `printer` when there are printer screens too.
struct FpeRegistrar {
    void (*video)();
    void (*printer)();
};
// Each library hands its registrar to the core at start-up.
void FontFileInstallRegistrar();
void fs_install_registrar();

// Provided by the core.
// Adds a registrar; InitFonts runs them in the order added. Adding one again
// changes nothing; FALSE when the list is full.
Bool AddFpeRegistrar(const FpeRegistrar* registrar);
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
    decltype(FpeFunctions::set_path_hook) set_path_hook);
using BlockHandlerProcPtr = void (*)(pointer data, struct timeval** pTimeout, pointer pReadmask);
int init_fs_handlers(FontPathElement* fpe, BlockHandlerProcPtr blockHandler);
void remove_fs_handlers(FontPathElement* fpe, BlockHandlerProcPtr blockHandler, Bool all);
XID GetNewFontClientID();
int StoreFontClientFont(Font* font, XID id);
Font* find_old_font(XID id);
void DeleteFontClientID(XID id);
int client_auth_generation(Client* client);
FontResolution* GetClientResolutions(int* num);
int GetDefaultPointSize();
Bool XpClientIsBitmapClient(Client* client);
Bool XpClientIsPrintClient(Client* client, FontPathElement* fpe);

// Within the library: a zeroed Font record with no privates, and its release.
Font* CreateFontRec();
void DestroyFontRec(Font* font);

// The core's table of registered element types.
extern FpeFunctions* fpe_functions;
extern int num_fpe_types;
