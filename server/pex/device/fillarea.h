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
// The FillArea or FillArea2D commands of the type from commands (bytes of
// them, at most most) drawn as the whole pipeline would draw them one by
// one: the plain short ones (no lighting, edges, depth cueing or model
// clipping, at most 64 vertices) inside the cube straight from their
// bytes, their vertices transformed together, the rest through the
// pipeline.  1 with nothing done when the state or the first command needs
// the whole pipeline, else what the last one drawn returned
// (an unparsable command is an output-command error).  *done: the commands
// dealt with, the failing one included unless it could not be parsed;
// *used: their bytes on success.  It stops at a command of another type,
// one that does not fit or one that is not short.
int miFillAreaCommands(ddRenderer* renderer, INT16 type, const CARD8* commands, std::size_t bytes,
                       CARD32 most, std::size_t* used, CARD32* done);

} // namespace pexdd
