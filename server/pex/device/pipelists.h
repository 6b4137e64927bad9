// The pipeline's list stages on a renderer's context: each takes the next
// scratch header of a ring (the device list for device coordinates) and
// returns it through out, so callers never free a result.  0, 1 (a type the
// stage does not serve: the primitive is abandoned) or BadAlloc (out is
// already the header, holding what was done).
#pragma once

#include "pex/device/colour.h"
#include "pex/device/ddrender.h"

namespace pexdd {

// n may be none only for lists without normals; out is none on 1.
int miTransform(ddContext* context, ddPointList* in, ddPointList** out, const float m[4][4],
                const float (*n)[4], CARD16 outType);
int miFacetTransform(ddContext* context, ddFacetList* in, ddFacetList** out, const float n[4][4]);

int miConvertVertexColors(ddRenderer* renderer, ddPointList* in, INT16 colourModel,
                          ddPointList** out);
int miConvertFacetColors(ddRenderer* renderer, ddFacetList* in, INT16 colourModel,
                         ddFacetList** out);

int miAddEdgeFlag(ddContext* context, ddPointList* in, ddPointList** out);
int miRemoveInvisibleEdges(ddContext* context, ddPointList* in, ddPointList** out);

int miCopyPath(ddContext* context, ddPointList* in, ddPointList** out);
// groups: FilterCoords | FilterColour | FilterNormal | FilterEdge.
int miFilterPath(ddContext* context, ddPointList* in, ddPointList** out, CARD16 groups);

// The renderer's Colour and ColourApprox tables as conversions read them.
ColourTables RendererColourTables(const ddRenderer* renderer);

} // namespace pexdd
