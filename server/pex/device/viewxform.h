// The view and device transforms: NPC to device coordinates from the
// renderer's subvolume and viewport, the view table's clip mapping, and
// the clip the context's GCs get from the viewport and the clip list.
#pragma once

#include "base/protocol.h"

struct Rectangle;

namespace pexdd {

struct ddRenderer;
struct ddViewEntry;

// The GC clip of a viewport drawn on a drawable of the height: the
// viewport rectangle alone for an empty clip list, else each clip
// rectangle (y from the bottom) cut to the viewport.  Rectangles with a
// maximum below their minimum, and cuts that leave nothing, are skipped.
// *rects is Xalloc'd (none when *count is 0); BadAlloc.
int miViewportClipRects(const ddRenderer* renderer, int drawableHeight, ::Rectangle** rects,
                        int* count);

// NPC to CC and its inverse for a view entry's clip flags and limits
// (none: the unit map).
void miViewClipMatrices(const ddViewEntry* entry, float npcToCc[4][4], float ccToNpc[4][4]);

} // namespace pexdd
