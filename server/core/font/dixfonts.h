// The core's side of fonts: element types and the font path, opening,
// sharing and closing fonts, listing, and text requests that may have to
// wait for a font server.
#pragma once

#include "base/misc.h"
#include "fontutil/font.h"

struct Client;
struct Drawable;
struct GC;

// Glyphs of every opened font: LSB first, rows padded to 32 bits, all
// five fields given.
constexpr CARD32 FontFormat = 0x200;
constexpr CARD32 FontFormatMask = 0x1f;
// Open flags of the server's own default font.
constexpr Mask DefaultFontOpenFlags = 31;
constexpr int MaxFontNameLength = 256;
// Aliases followed before a name counts as unknown.
constexpr int MaxAliasChain = 20;

// Wire layouts of the font replies.
struct xCharInfo {
    INT16 leftSideBearing;
    INT16 rightSideBearing;
    INT16 characterWidth;
    INT16 ascent;
    INT16 descent;
    CARD16 attributes;
};
struct xFontProp {
    CARD32 name;
    CARD32 value;
};
// QueryFont and ListFontsWithInfo share this 60-byte head.
struct xFontInfoReply {
    CARD8 type;
    CARD8 nameLength; // ListFontsWithInfo only
    CARD16 sequenceNumber;
    CARD32 length;
    xCharInfo minBounds;
    CARD32 walign1;
    xCharInfo maxBounds;
    CARD32 walign2;
    CARD16 minCharOrByte2;
    CARD16 maxCharOrByte2;
    CARD16 defaultChar;
    CARD16 nFontProps;
    CARD8 drawDirection;
    CARD8 minByte1;
    CARD8 maxByte1;
    CARD8 allCharsExist;
    INT16 fontAscent;
    INT16 fontDescent;
    CARD32 nCharInfosOrReplies; // QueryFont: metrics that follow; listing: fonts still to come
};
static_assert(sizeof(xCharInfo) == 12);
static_assert(sizeof(xFontProp) == 8);
static_assert(sizeof(xFontInfoReply) == 60);
using xQueryFontReply = xFontInfoReply;
using xListFontsWithInfoReply = xFontInfoReply;

struct xListFontsReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nFonts;
    CARD8 pad2[22];
};
static_assert(sizeof(xListFontsReply) == 32);

// Registry and path state, per generation.
extern FontPathElement** font_path_elements;
extern int num_fpes;
extern FontPatternCache* patternCache;
// The font of new GCs; none until the default font is opened.
extern Font* defaultFont;

int FontToXError(int status);

void InitFonts();
void FreeFonts();

// paths: count counted strings (length byte, bytes).  On failure *error is
// the index of the offending string.
int SetFontPath(Client* client, int npaths, const unsigned char* paths, int* error);
int SetDefaultFontPath(const char* path);
// Counted strings of the path; *count elements, *length name bytes.
const unsigned char* GetFontPath(int* count, int* length);
void FreeFontPath(FontPathElement** list, int n, Bool force);

int OpenFont(Client* client, XID fid, Mask flags, unsigned lenfname, const char* pfontname);
// CloseFont(value, id) is RT_FONT's delete function (core/resource.h).
int CloseFont(pointer value, XID id);
// Fills everything after the 8-byte head of a reply with room for the
// properties and nProtoCCIStructs metrics.
void QueryFont(Font* pFont, xQueryFontReply* pReply, int nProtoCCIStructs);
Bool SetDefaultFont(const char* defaultfontname);

// Elements that wait for a font server's answer.
void QueueFontWakeup(FontPathElement* fpe);
void RemoveFontWakeup(FontPathElement* fpe);
void FontWakeup(pointer data, int count, pointer LastSelectMask);

void DeleteClientFontStuff(Client* client);

int ListFonts(Client* client, const unsigned char* pattern, unsigned length, unsigned max_names);
int StartListFontsWithInfo(Client* client, int length, const unsigned char* pattern, int max_names);
int PolyText(Client* client, Drawable* pDraw, GC* pGC, const unsigned char* pElt,
             const unsigned char* endReq, int xorg, int yorg, int reqType, XID did);
int ImageText(Client* client, Drawable* pDraw, GC* pGC, int nChars, const unsigned char* data,
              int xorg, int yorg, int reqType, XID did);
int LoadGlyphs(Client* client, Font* pfont, unsigned nchars, int item_size,
               const unsigned char* data);

// Step functions run again after a wait; each answers true.
Bool doListFontsAndAliases(Client* client, pointer closure);
Bool doListFontsWithInfo(Client* client, pointer closure);
Bool doPolyText(Client* client, pointer closure);
Bool doImageText(Client* client, pointer closure);
