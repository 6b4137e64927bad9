// The engines that read images from windows and pixmaps and draw them
// into windows and pixmaps: the elements' private blocks, the run-time
// lookups, the window read with its obscured areas, and the line
// conversions between the screen's pixel sizes and canonical ones.
#pragma once

#include <cstddef>

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

struct Drawable;
struct GC;
struct Region;

constexpr CARD16 xieElemImportDrawable = 4, xieElemImportDrawablePlane = 5,
                 xieElemExportDrawable = 33, xieElemExportDrawablePlane = 34;

// The private block of the imports: the drawable found at preparation.
struct IDrawDef {
    CARD32 size;
    Drawable* drawable;
};

// The private block of the exports: the drawable and GC of the last lookup.
struct EDrawDef {
    CARD32 size;
    Drawable* drawable;
    GC* gc;
};

extern const EngineVector miDrawVec, miDrawPVec, EDrawVec, EDrawPVec;
// The vectors initialisation switches to: a line at a time through a
// conversion, and the transparent plane export.
extern const EngineVector miDrawAlignVec, EDrawAlignVec, EDrawPTransVec;

// The drawable the ID names now, through the executing client's cache;
// null after a flo error (or, with no error, when that client is gone).
Drawable* ValDrawable(FloDef* flo, PEDef* ped, XID id);
// The drawable and GC the IDs name now, the GC validated for the
// drawable; 0 after a flo error.
int DrawableAndGC(FloDef* flo, PEDef* ped, XID drawID, XID gcID, Drawable** ppDraw, GC** ppGC);

// Reads the rectangle into dst; parts of a window neither visible nor
// held by its backing store are the fill value and, when obscured is
// given, added to it in window coordinates.  False when the drawable no
// longer covers the rectangle.
bool XIEGetImage(Drawable* pDraw, CARD16 x, CARD16 y, CARD16 width, CARD16 height, unsigned format,
                 unsigned long planeMask, char* dst, CARD32 fill, Region* obscured);

// In-place line conversions from the screen's pixel sizes to canonical
// ones: n pixels of 3 bytes (least significant first) to 32-bit values,
// and n nibbles (high one first) to bytes.
void adjustStride24to32(CARD8* line, std::size_t n);
void adjustStride4to8(CARD8* line, std::size_t n);
// And back: the low 3 bytes of each 32-bit pixel, and bytes packed two a
// byte, high nibble first.  Both may work in place (dst == src).
void adjustStride32to24(CARD8* dst, const CARD8* src, std::size_t n);
void adjustStride8to4(CARD8* dst, const CARD8* src, std::size_t n);
