// Text laid out in font units along a path, its bounds, concatenation
// point and alignment point.
#pragma once

#include <cstddef>

#include "base/protocol.h"

struct PexFontHandle;
struct PexReplyBuffer;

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

// The kinds of object a text-extents query may name.
constexpr int PexExtentsOfWks = 0, PexExtentsOfLut = 6, PexExtentsOfRenderer = 9;

// The layout's bounds become the aligned ones; cpt and align get the
// concatenation and alignment points.
void micalc_cpt_and_align(float top, float bottom, float maxWidth, float* xmin, float* xmax,
                          float* ymin, float* ymax, CARD16 path, float expansion,
                          PexTextAlignment alignment, PexPoint2D* cpt, PexPoint2D* align);

// The strings of a request lie inside its bytes: count strings of a
// 32-bit fragment count and the fragments, each an 8-byte header, its
// codes and their padding; a code width other than 1, 2 or 4 bytes has no
// size.  Success or BadLength.
int PexCheckTextStrings(const CARD8* strings, std::size_t bytes, CARD32 count);

// One 24-byte extent record per string, from the entry's fonts, into the
// buffer at its write position; the strings checked already.  Success or
// BadAlloc.
int PexTextExtentsOfEntry(const PexTextFontEntry& entry, CARD16 path, float expansion,
                          float spacing, float height, PexTextAlignment alignment, CARD32 count,
                          const CARD8* strings, PexReplyBuffer* buffer);

// The extents through the text-font table of an object of the given kind
// (its entry at fontIndex).  Success or an error code.
int QueryPEXTextExtents(void* object, int kind, CARD16 fontIndex, CARD16 path, float expansion,
                        float spacing, float height, PexTextAlignment alignment, CARD32 count,
                        const CARD8* strings, PexReplyBuffer* buffer);
