// The stroke font records that text is laid out and drawn with: glyphs,
// their strokes, the font's information and its resource handle; and the
// text path, alignment and text-font entry the layout reads.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "core/dispatch/client.h"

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

enum PexTextPath : CARD16 { PEXPathRight = 0, PEXPathLeft = 1, PEXPathUp = 2, PEXPathDown = 3 };
enum PexVAlign : CARD16 {
    PEXValignNormal = 0,
    PEXValignTop = 1,
    PEXValignCap = 2,
    PEXValignHalf = 3,
    PEXValignBase = 4,
    PEXValignBottom = 5
};
enum PexHAlign : CARD16 {
    PEXHalignNormal = 0,
    PEXHalignLeft = 1,
    PEXHalignCenter = 2,
    PEXHalignRight = 3
};

struct PexTextAlignment {
    CARD16 vertical;
    CARD16 horizontal;
};

struct PexPoint2D {
    float x, y;
};

// The fonts of one text-font entry; places beyond numFonts hold the
// default font.
constexpr CARD32 PexMaxEntryFonts = 16;
struct PexTextFontEntry {
    CARD32 numFonts;
    PexFontHandle* fonts[PexMaxEntryFonts];
};

// The layout's bounds become the aligned ones; cpt and align get the
// concatenation and alignment points.
void micalc_cpt_and_align(float top, float bottom, float maxWidth, float* xmin, float* xmax,
                          float* ymin, float* ymax, CARD16 path, float expansion,
                          PexTextAlignment alignment, PexPoint2D* cpt, PexPoint2D* align);
