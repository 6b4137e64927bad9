// Stroke fonts as resources: the font record, its handle, opening,
// freeing with the text-font tables' references, and what the font
// requests answer.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "core/dispatch/client.h"

struct PexReplyBuffer;

// Font units: base line 0, half line 50, cap line 100.
constexpr float PexFontBaseLine = 0.0f, PexFontHalfLine = 50.0f, PexFontCapLine = 100.0f;
constexpr CARD32 PexDefaultGlyph = 42;
// Names a listing answers at most.
constexpr CARD16 PexMaxFontNames = 200;
constexpr std::size_t PexFontNameBytes = 80;

// The strokes of one glyph: paths of two-float points.
constexpr CARD32 DD_2D_POINT = 0x02;
struct ddCoord2DPoint {
    float x, y;
};
struct ddStrokePath {
    CARD32 numPoints;
    CARD32 maxData; // bytes of pts; 0 for an empty path
    ddCoord2DPoint* pts;
};
struct ddStrokeList {
    CARD32 type;
    CARD32 numLists;
    CARD32 maxLists;
    ddStrokePath* ddList; // null without paths
};

struct ddPEXFontChar {
    CARD32 glyphValue;
    float firstMetric;
    float width;
    CARD32 pointTotal;
    ddStrokeList strokes;
};

// The font-wide information as replies carry it, byte for byte.
struct PexFontInfo {
    CARD32 firstGlyph;
    CARD32 lastGlyph;
    CARD32 defaultGlyph;
    CARD8 allExist;
    CARD8 strokeFont;
    CARD16 unused;
    CARD32 numProps;
};
static_assert(sizeof(PexFontInfo) == 20);

struct PexFontProp {
    Atom name;
    Atom value;
};
static_assert(sizeof(PexFontProp) == 8);

struct ddPEXFont {
    char name[PexFontNameBytes];
    CARD32 numChars;
    float top, bottom, maxWidth;
    ddPEXFontChar** chars; // numChars entries, null = absent
    PexFontInfo info;
    PexFontProp* properties;  // info.numProps pairs
    INT32 useCount;           // text-font entries holding the font
    CARD32 freed;             // the resource is gone
    ddPEXFontChar* charBlock; // the records of the present characters, one block
};

struct PexFontHandle {
    XID id;
    CARD32 refcnt; // 1 from creation on
    ddPEXFont* font;
};

extern PexFontHandle* defaultPEXFont;

// Loads the font name (length bytes) into the handle: Success or an
// error, after which nothing of the font remains.
int OpenPEXFont(CARD32 length, const char* name, PexFontHandle* handle);
// The delete function of PEXFontType; leaves the default font alone while
// it is the default.
int FreePEXFont(pointer value, XID id);
// A text-font entry starts (remove 0) or stops holding the font; the
// last to let go of a closed font releases it.  Success.
int UpdateFontRefs(PexFontHandle* handle, int remove);

// Releases the font data of a record (not the record); for a record the
// loader filled, also half-way.
void PexReleaseFontData(ddPEXFont* font);
// First and last glyph, default glyph, all-exist and stroke flag from the
// loaded characters.
void PexCompleteFontInfo(ddPEXFont* font);

// Writes the information block and property pairs at the buffer's write
// position and sets its data size: Success or BadAlloc.
int QueryPEXFont(const PexFontHandle* handle, PexReplyBuffer* buffer);
// The matching names as STRINGs; with info, then their count and each
// one's information.  Success or an error; data size 0 on an error.
int ListPEXFonts(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                 PexReplyBuffer* buffer);
int ListPEXFontsPlus(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                     PexReplyBuffer* buffer);
