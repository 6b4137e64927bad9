// Copies of vertex lists, whole or with only some per-vertex groups, into
// storage the caller gives (a scratch header of the context's ring).
#pragma once

#include "pex/device/ocforms.h"

namespace pexdd {

// Field groups of a filter.
enum : CARD16 {
    FilterCoords = 0x1,
    FilterColour = 0x2,
    FilterNormal = 0x4,
    FilterEdge = 0x8,
};

// Success or BadAlloc (out holds what was copied so far).
int CopyPathInto(const ddPointList* in, ddPointList* out);
// Groups asked for that the input lacks are left out without complaint.
int FilterPathInto(const ddPointList* in, ddPointList* out, CARD16 groups);

} // namespace pexdd
