// Edge flags of vertex lists: giving every vertex one, and cutting
// polylines where an edge is invisible (the flag of vertex j is 0: the edge
// from j to j + 1 is not drawn).
#pragma once

#include "pex/device/colour.h"
#include "pex/device/ocforms.h"

namespace pexdd {

inline ListStep AddEdgeFlagStep(CARD16 pointType) {
    return (pointType & DD_EDGE) ? ListStep::Keep : ListStep::Work;
}
// Into out: every vertex followed by the flag 0xFFFFFFFF; sublists of fewer
// than two vertices dropped.  Success or BadAlloc.
int AddEdgeFlags(const ddPointList* in, ddPointList* out);

inline ListStep RemoveInvisibleEdgesStep(CARD16 pointType) {
    return (pointType & DD_EDGE) ? ListStep::Work : ListStep::Keep;
}
// Into out: the visible runs of two or more vertices, one sublist each,
// the flags kept.  Success or BadAlloc.
int RemoveInvisibleEdges(const ddPointList* in, ddPointList* out);

} // namespace pexdd
