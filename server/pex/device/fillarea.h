// The fill-area pipeline: FillArea, FillArea2D, ExtFillArea and the
// fill-area-set forms.
#pragma once

#include <cstddef>

#include "pex/device/ddrender.h"

namespace pexdd {

// Polygon clipping plane after plane, each contour taken as closed (an
// edge back to its first vertex when the last differs); the output
// contours are closed.  mode 0: the model-clip half-spaces; other modes:
// the clipping cube.  Homogeneous points only: 0, 1 (out none) or
// BadAlloc.  With edge flags, the edges along a clip boundary are
// invisible.
int miClipFillArea(ddContext* context, ddPointList* in, ddPointList** out, CARD16 mode);
// The normal of the first vertex triple that gives one, (0, 0, 1) when none
// does.
void miFillAreaNormal(const ddPointList* list, float normal[3]);
// Kept (true) or culled as a whole by the facet normal's CC z.
bool miFillAreaKept(const ddPointList* list, const ddFacetList* facets, INT16 cullingMode);
// Lighting of a world-coordinate list: flat interpolation gives one lit
// facet colour and strips the vertex colours and normals, the others a
// lit colour per vertex.  0, BadAlloc or the lighting's status.
int miLightFillArea(ddRenderer* renderer, ddContext* context, ddPointList* in, ddFacetList* facets,
                    ddPointList** out, ddFacetList** outFacets);
int miFillArea(ddRenderer* renderer, ddElement* element);
// A FillArea or FillArea2D command of size bytes drawn straight from its
// bytes, when it is plain (no lighting, edges, depth cueing or model
// clipping) and lies inside the cube: what miFillArea returns, or 1 with
// nothing drawn when it needs the whole pipeline.
int miFillAreaCommand(ddRenderer* renderer, INT16 type, const CARD8* oc, std::size_t size);

} // namespace pexdd
