// What a keyboard looks like: shapes, sections of rows of keys, overlays,
// doodads, colours, properties and key aliases.  Stored, sent and written,
// never interpreted.  Every array has a count in use and a count allocated.
#pragma once

#include "base/misc.h"
#include "xkb/xkbstr.h"

// Both strings are owned. SrvXkbAddGeomProperty looks entries up by name and replaces the value of
// a known one.
struct XkbGeomProperty {
    char* name;
    char* value;
};

// spec is an owned string and the lookup key; pixel is stored beside it and takes no part in the
// comparison.
struct XkbGeomColor {
    CARD32 pixel;
    char* spec;
};

struct XkbGeomPoint {
    INT16 x, y;
};

struct XkbGeomBounds {
    INT16 x1, y1, x2, y2;
};

// Owns points, of which the first numPoints are in use and sizePoints are allocated.
struct XkbGeomOutline {
    CARD16 numPoints, sizePoints, cornerRadius;
    XkbGeomPoint* points;
};

struct XkbGeomShape {
    Atom name;
    CARD16 numOutlines, sizeOutlines;
    XkbGeomOutline* outlines;
    // approx and primary are borrowed pointers into outlines, or null. The writer recognises them
    // by address, so they must be set to elements of this very array and set again if it moves.
    XkbGeomOutline* approx;
    XkbGeomOutline* primary;
    XkbGeomBounds bounds;
};

// Doodad kinds.
enum : CARD8 {
    // The writer switches on these values. A type outside them is written with just the name,
    // position and priority lines.
    XkbOutlineDoodad = 1,
    XkbSolidDoodad = 2,
    XkbTextDoodad = 3,
    XkbIndicatorDoodad = 4,
    XkbLogoDoodad = 5,
};

// One record for every kind; the kind decides which fields are used.
struct XkbGeomDoodad {
    Atom name;
    CARD8 type;
    CARD8 priority;
    INT16 top, left, angle;
    // Indexes into the geometry's colors and shapes, not pointers, so they survive a reallocation
    // of those arrays. The writer turns one past the end into an empty name.
    CARD16 colorIndex, shapeIndex;      // outline, solid, text (color), logo
    INT16 width, height;                // text
    // Owned, like font and logoName; the three are freed without looking at type.
    char* text;                         // text
    char* font;                         // text
    CARD16 onColorIndex, offColorIndex; // indicator
    char* logoName;                     // logo
};

// name is padded with zeros and has no terminator when full, so it must be read with
// XkbKeyNameLength as the bound.
struct XkbGeomKey {
    char name[XkbKeyNameLength];
    INT16 gap;
    CARD8 shapeIndex, colorIndex;
};

struct XkbGeomRow {
    INT16 top, left;
    CARD16 numKeys, sizeKeys;
    Bool vertical;
    XkbGeomKey* keys;
    XkbGeomBounds bounds;
};

// A key name pair: under is a key of the section's row and over is the name laid on it. Both
// follow the same unterminated form as a key's name.
struct XkbGeomOverlayKey {
    char over[XkbKeyNameLength];
    char under[XkbKeyNameLength];
};

// rowUnder is an index into the rows of the section beneath, not this row's place in the overlay.
// For example, an overlay's first row may have rowUnder 3.
struct XkbGeomOverlayRow {
    CARD16 rowUnder;
    CARD16 numKeys, sizeKeys;
    XkbGeomOverlayKey* keys;
};

struct XkbGeomSection;

struct XkbGeomOverlay {
    Atom name;
    // A back pointer to the containing section, not owned. Overlay rows and keys are validated
    // through it.
    XkbGeomSection* sectionUnder;
    CARD16 numRows, sizeRows;
    XkbGeomOverlayRow* rows;
    XkbGeomBounds* bounds;
};

// Owns its rows, doodads and overlays, and freeing a section frees what they hold in turn. Its
// doodads are separate from those of the geometry.
struct XkbGeomSection {
    Atom name;
    CARD8 priority;
    INT16 top, left;
    CARD16 width, height;
    INT16 angle;
    CARD16 numRows, numDoodads, numOverlays;
    CARD16 sizeRows, sizeDoodads, sizeOverlays;
    XkbGeomRow* rows;
    XkbGeomDoodad* doodads;
    XkbGeomBounds bounds;
    XkbGeomOverlay* overlays;
};

struct XkbGeometry {
    Atom name;
    CARD16 widthMM, heightMM;
    char* labelFont;
    // labelColor and baseColor are not owned. Freeing the colours through SrvXkbFreeGeometry sets
    // both to null.
    XkbGeomColor* labelColor;
    XkbGeomColor* baseColor;
    CARD16 sizeProperties, sizeColors, sizeShapes, sizeSections, sizeDoodads, sizeKeyAliases;
    CARD16 numProperties, numColors, numShapes, numSections, numDoodads, numKeyAliases;
    XkbGeomProperty* properties;
    XkbGeomColor* colors;
    XkbGeomShape* shapes;
    XkbGeomSection* sections;
    XkbGeomDoodad* doodads;
    XkbKeyAlias* keyAliases;
};

// The parts SrvXkbAllocGeometry makes room for.
constexpr unsigned XkbGeomPropertiesMask = 1 << 0;
constexpr unsigned XkbGeomColorsMask = 1 << 1;
constexpr unsigned XkbGeomShapesMask = 1 << 2;
constexpr unsigned XkbGeomSectionsMask = 1 << 3;
constexpr unsigned XkbGeomDoodadsMask = 1 << 4;
constexpr unsigned XkbGeomKeyAliasesMask = 1 << 5;
// Covers bits 0 to 5: 1 + 2 + 4 + 8 + 16 + 32 = 63 = 0x3f. A new part needs its bit added here, or
// freeing the whole geometry would skip it.
constexpr unsigned XkbGeomAllMask = 0x3f;

// A count is read just when its bit is set in which, and it means further elements, not a new
// total.
struct XkbGeometrySizes {
    unsigned which;
    CARD16 numProperties, numColors, numShapes, numSections, numDoodads, numKeyAliases;
};

// Growth: room for n more elements (nothing for n < 1); Success or BadAlloc
// (counts then 0).
int SrvXkbAllocGeomProps(XkbGeometry* geom, int n);
int SrvXkbAllocGeomColors(XkbGeometry* geom, int n);
int SrvXkbAllocGeomKeyAliases(XkbGeometry* geom, int n);
int SrvXkbAllocGeomShapes(XkbGeometry* geom, int n);
int SrvXkbAllocGeomSections(XkbGeometry* geom, int n);
int SrvXkbAllocGeomDoodads(XkbGeometry* geom, int n);
int SrvXkbAllocGeomOverlays(XkbGeomSection* section, int n);
int SrvXkbAllocGeomSectionDoodads(XkbGeomSection* section, int n);
int SrvXkbAllocGeomRows(XkbGeomSection* section, int n);
int SrvXkbAllocGeomOverlayRows(XkbGeomOverlay* overlay, int n);
int SrvXkbAllocGeomOverlayKeys(XkbGeomOverlayRow* row, int n);
int SrvXkbAllocGeomOutlines(XkbGeomShape* shape, int n);
int SrvXkbAllocGeomPoints(XkbGeomOutline* outline, int n);
int SrvXkbAllocGeomKeys(XkbGeomRow* row, int n);

// A geometry for the description (made when absent) with room for the
// sizes asked; on failure the description has no geometry.
int SrvXkbAllocGeometry(XkbKeyboard* xkb, const XkbGeometrySizes* sizes);

// The add functions return a pointer into the array, or null for bad arguments or lack of memory.
// That pointer lasts until the array next grows or is freed from. Strings are copied, so the
// caller keeps its own.
XkbGeomProperty* SrvXkbAddGeomProperty(XkbGeometry* geom, const char* name, const char* value);
XkbKeyAlias* SrvXkbAddGeomKeyAlias(XkbGeometry* geom, const char* aliasStr, const char* realStr);
XkbGeomColor* SrvXkbAddGeomColor(XkbGeometry* geom, const char* spec, unsigned pixel);
XkbGeomShape* SrvXkbAddGeomShape(XkbGeometry* geom, Atom name, int sz_outlines);
XkbGeomOutline* SrvXkbAddGeomOutline(XkbGeomShape* shape, int sz_points);
XkbGeomSection* SrvXkbAddGeomSection(XkbGeometry* geom, Atom name, int sz_rows, int sz_doodads,
                                     int sz_overlays);
XkbGeomRow* SrvXkbAddGeomRow(XkbGeomSection* section, int sz_keys);
XkbGeomKey* SrvXkbAddGeomKey(XkbGeomRow* row);
XkbGeomDoodad* SrvXkbAddGeomDoodad(XkbGeometry* geom, XkbGeomSection* section, Atom name);
XkbGeomOverlay* SrvXkbAddGeomOverlay(XkbGeomSection* section, Atom name, int sz_rows);
XkbGeomOverlayRow* SrvXkbAddGeomOverlayRow(XkbGeomOverlay* overlay, int row_under, int sz_keys);
XkbGeomOverlayKey* SrvXkbAddGeomOverlayKey(XkbGeomOverlay* overlay, XkbGeomOverlayRow* row,
                                           const char* over, const char* under);

// Frees elements first .. first + count - 1 (cut to the end) and moves the
// rest down; free-all, or an absent array, frees everything.
void SrvXkbFreeGeomProperties(XkbGeometry* geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomKeyAliases(XkbGeometry* geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomColors(XkbGeometry* geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomPoints(XkbGeomOutline* outline, int first, int count, Bool freeAll);
void SrvXkbFreeGeomOutlines(XkbGeomShape* shape, int first, int count, Bool freeAll);
void SrvXkbFreeGeomShapes(XkbGeometry* geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomOverlayKeys(XkbGeomOverlayRow* row, int first, int count, Bool freeAll);
void SrvXkbFreeGeomOverlayRows(XkbGeomOverlay* overlay, int first, int count, Bool freeAll);
void SrvXkbFreeGeomOverlays(XkbGeomSection* section, int first, int count, Bool freeAll);
void SrvXKbFreeGeomKeys(XkbGeomRow* row, int first, int count, Bool freeAll);
void SrvXKbFreeGeomRows(XkbGeomSection* section, int first, int count, Bool freeAll);
void SrvXkbFreeGeomSections(XkbGeometry* geom, int first, int count, Bool freeAll);
// Unlike its neighbours this takes the array itself and frees no range; the caller resets its
// pointer and counts.
void SrvXkbFreeGeomDoodads(XkbGeomDoodad* doodads, int count, Bool freeAll);
// which picks the parts to free. freeAll ignores it and releases the structure as well, so geom
// must not be used afterwards.
void SrvXkbFreeGeometry(XkbGeometry* geom, unsigned which, Bool freeAll);
