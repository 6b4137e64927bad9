// One reading of a GC change for every framebuffer: which groups of drawing
// routines must be chosen again, whether the pattern needs rotating to a new
// origin and whether the raster op needs reducing again.  Each framebuffer
// states its dependencies as GCChangeRules; the choosing stays its own.
#pragma once

#include "core/gc/gc.h"

// Groups of operations chosen together.
enum GCGroup : unsigned {
    GCGroupText = 1u << 0,      // glyph routines
    GCGroupLine = 1u << 1,      // lines, segments, zero-width arcs, polygons
    GCGroupFillSpans = 1u << 2, // span fills
    GCGroupFillArea = 1u << 3,  // rectangle and arc fills, pushed pixels
    GCGroupCopy = 1u << 4,      // area copies
};
inline constexpr unsigned GCGroupFills = GCGroupFillSpans | GCGroupFillArea;
inline constexpr unsigned GCGroupDrawing = GCGroupText | GCGroupLine | GCGroupFills;
inline constexpr int GCComponentCount = 23;

struct GCChangeRules {
    unsigned groups[GCComponentCount] = {}; // by component bit: the groups it asks for
    Mask reduceRop = 0;                     // components the reduced raster op is read from
    Mask rotate = 0;                        // components that move or replace the pattern
    unsigned rotateWith = 0;                // groups whose choice needs the pattern rotated
    unsigned newDrawable = 0;               // groups a different drawable asks for
    unsigned oneRect = 0;     // groups a clip turning to or from one box asks for; 0: not kept
    unsigned ropMoved = 0;    // groups a reduced op that changed asks for
    bool patternOnly = false; // tile and stipple count only when there is a pattern pixmap
};

struct GCChange {
    unsigned groups = 0;
    bool rotate = false;
    bool reduceRop = false;
    bool newDrawable = false;
};

// Notes the drawable's origin in the GC, computes the composite clip when
// the clip or the drawable changed (keeping the one-box flag when the rules
// ask for it) and reads the changed components by the rules.
GCChange miDecodeGCChange(GC* pGC, Mask changes, Drawable* pDrawable, const GCChangeRules& rules);

// After the layer reduced the raster op: a different one asks for more.
inline void miNoteReducedRop(GCChange& change, const GCChangeRules& rules, int before, int after) {
    if (before != after) change.groups |= rules.ropMoved;
}

// Builds rules from component masks: each entry gives the groups of the
// components of its mask.
struct GCComponentGroups {
    Mask components;
    unsigned groups;
};
template <size_t N>
constexpr GCChangeRules miGCChangeRules(const GCComponentGroups (&by)[N], GCChangeRules rules) {
    for (const GCComponentGroups& e : by)
        for (int b = 0; b < GCComponentCount; b++)
            if (e.components & (Mask{1} << b)) rules.groups[b] |= e.groups;
    return rules;
}
