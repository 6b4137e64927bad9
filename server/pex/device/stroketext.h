// Stroke text at render time: a string laid out glyph by glyph in font
// units, the text matrix from font units to model coordinates, and the
// glyph strokes carried through the polyline clipper into the context's
// text procedure.  Annotation text is placed at its reference point in
// NPC, with an optional line from the point to the offset text.
#pragma once

#include <cstdint>

#include "pex/device/ddcontext.h"
#include "pex/device/ddfont.h"
#include "pex/device/ocforms.h"

namespace pexdd {

struct ddRenderer;

// One laid-out character: the pen after it and its strokes (a glyph
// without paths only moves the pen).
struct miTextPlacement {
    float x, y;
    const ddStrokeList* strokes;
};

// What a layout yields: placements (count of them, owned: released with
// miFreeTextLayout), the alignment point, and the longest path list of
// any placed glyph (for callers that view strokes as vertex lists).
struct miTextLayout {
    miTextPlacement* placements;
    CARD32 count;
    PexPoint2D align;
    CARD32 maxPaths;
};
void miFreeTextLayout(miTextLayout* layout);

// The attributes a layout reads: the text ones, or the annotation ones
// for path and alignment (font, expansion and spacing are shared).
struct miTextStyle {
    CARD16 path;
    PexTextAlignment alignment;
    float expansion; // as set; the layout uses its magnitude
    float spacing;
};
miTextStyle miTextStyleOf(const ddResolvedAttrs* attrs, bool annotation);

// Characters over all fragments of a stored text command (each count
// bounded by the command's bytes).
std::uint64_t miTextCharCount(const ddTextOC* text);

// Layout with the entry's fonts: Success or BadAlloc (layout empty).  The
// glyph loop runs once per code of the command, whatever the values.
int miLayoutText(const PexTextFontEntry& entry, const miTextStyle& style, const ddTextOC* text,
                 std::uint64_t total, miTextLayout* layout);
// The renderer's text-font entry at index: Success or the table's error.
int miTextFontEntry(ddRenderer* renderer, CARD16 index, PexTextFontEntry* entry);
// Layout through the renderer's table with the text (tx) or annotation
// (atx) path and alignment.
int tx_el_to_path(ddRenderer* renderer, ddContext* context, const ddTextOC* text,
                  std::uint64_t total, miTextLayout* layout);
int atx_el_to_path(ddRenderer* renderer, ddContext* context, const ddTextOC* text,
                   std::uint64_t total, miTextLayout* layout);

// The text matrix from font units to model coordinates (annotation: the
// annotation height and up vector).  False, with out untouched, when the
// up vector or the base vector has no direction (zero, NaN or infinite):
// such text is not drawn.  Parallel directions leave the plane out.
bool text2_xform(const float origin[2], const ddResolvedAttrs* attrs, PexPoint2D align,
                 float out[4][4], bool annotation);
bool text3_xform(const float origin[3], const float direction1[3], const float direction2[3],
                 const ddResolvedAttrs* attrs, PexPoint2D align, float out[4][4], bool annotation);
// The two direction vectors of annotation text in 3D.
extern const float Directions[2][3];

// The offset of placement k's strokes before the text matrix: the pen
// after the placement before it, the first one's own x on paths Up and
// Down, shifted by the first character's width on path Left.
void miGlyphOffset(const miTextLayout& layout, CARD32 k, const miTextStyle& style, float* tx,
                   float* ty);
// out = x . T(tx, ty) . E, E scaling x by expansion.
void miGlyphMatrix(const float x[4][4], float tx, float ty, float expansion, float out[4][4]);
// A glyph's strokes as a 2D vertex list over sublist headers the caller
// gives (at least strokes->numLists of them).
ddPointList miStrokesAsList(const ddStrokeList* strokes, ddPointSubList* headers);

// Text, Text2D, AnnotationText, AnnotationText2D: 0 or the first error of
// a step (BadAlloc when the layout or the connection line cannot be had).
int miText3D(ddRenderer* renderer, ddElement* element);
int miText2D(ddRenderer* renderer, ddElement* element);
int miAnnoText3D(ddRenderer* renderer, ddElement* element);
int miAnnoText2D(ddRenderer* renderer, ddElement* element);

// The text slot of the render table: the device list's sublists drawn as
// polylines through the text GC.
int miRenderText(ddRenderer* renderer, ddContext* context, ddPointList* list);
int miRenderTextProc(ddRenderer* renderer, ddContext* context, void* primitive);

} // namespace pexdd
