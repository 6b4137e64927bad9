// The triangle-strip pipeline: TriangleStrip and, rebuilt as strips, the
// quadrilateral mesh.  A strip of n vertices makes n - 2 triangles;
// triangle k has vertices k, k + 1, k + 2 and facet k of the facet list,
// counting on from strip to strip.  Every stage returns a scratch list of
// the context's rings through its out parameters: 0, 1 (a type the stage
// does not serve) or BadAlloc.
#pragma once

#include <cstddef>

#include "pex/device/ddrender.h"

namespace pexdd {

// TriangleStrip (type 95): the whole pipeline down to the context's
// triangle-strip procedure.  A list without a triangle draws nothing.
int miTriangleStrip(ddRenderer* renderer, ddElement* element);
// The TriangleStrip commands from commands (bytes of them, at most most)
// drawn as the whole pipeline would draw them one by one: the short plain
// ones (no facet or vertex data, lighting, edges, depth cueing or model
// clipping, at most 64 vertices) inside the cube and not cut by culling
// straight from their bytes, their vertices transformed together, the rest
// through the pipeline.  1 with nothing done when the state or the first
// command needs the whole pipeline, else what the last one drawn returned
// (an unparsable command is an output-command error).  *done: the commands
// dealt with, the failing one included unless it could not be parsed;
// *used: their bytes on success.  It stops at a command of another type,
// one that does not fit or one that is not short and plain.
int miTriangleStripCommands(ddRenderer* renderer, const CARD8* commands, std::size_t bytes,
                            CARD32 most, std::size_t* used, CARD32* done);

// Clipping that keeps strips: mode 0 against the model-clip half-spaces,
// other modes against the clipping cube.  Each cut triangle becomes a
// short run of strip vertices (degenerate triangles included) so that
// every output triangle has its own facet and keeps its orientation; the
// edges a plane makes are invisible.  Homogeneous points only (else 1,
// out none).  Without facets the out facet list is the input's.
int miClipTriStrip(ddContext* context, ddPointList* in, ddFacetList* facets, ddPointList** out,
                   ddFacetList** outFacets, CARD16 mode);

// Lighting in world coordinates: per facet (surface interpolation 1) into
// a facet colour per triangle, per vertex (2 to 4) into vertex colours.
int miLightTriStrip(ddRenderer* renderer, ddContext* context, ddPointList* in, ddFacetList* facets,
                    ddPointList** out, ddFacetList** outFacets);
// Facets with RGB colour and normal, one per triangle.
int Complete_TriFacetList(ddRenderer* renderer, ddPointList* in, ddFacetList* facets,
                          ddFacetList** out);
// Facets with the triangles' normals added (colour kept).  1 when the list
// has no triangle.
int Calculate_TriStrip_Facet_Normal(ddContext* context, ddPointList* in, ddFacetList* facets,
                                    ddFacetList** out);
// One three-vertex strip per triangle, all facing the same way.
int Breakup_TriStrip(ddContext* context, ddPointList* in, ddFacetList* facets, ddPointList** out,
                     ddFacetList** outFacets);
// Homogeneous vertices with RGB float colour and normal, taken from the
// facets (strip i: facet i) or the surface colour when they lack them.
int Calculate_TriStrip_Vertex_Color_and_Normal(ddRenderer* renderer, ddPointList* in,
                                               ddFacetList* facets, ddPointList** out);
// Culling in clipping coordinates (mode 1 drops triangles facing away,
// mode 2 those facing the viewer); a triangle whose normal's z is 0 or
// NaN faces neither way and is kept.  Kept runs become strips of their own.
int miCullTriStrip(ddContext* context, ddPointList* in, ddFacetList* facets, ddPointList** out,
                   ddFacetList** outFacets);
// Depth cueing in clipping coordinates: RGB float vertex colours out, or,
// for vertices without colour on RGB facets, the facet colours cued at
// their triangles' first vertices.
int miDepthCueTriStrip(ddRenderer* renderer, ddPointList* in, ddFacetList* facets,
                       ddPointList** out, ddFacetList** outFacets);

// A facet list with data to read (none is accepted).
bool miHasFacets(const ddFacetList* facets);
// The facet normal of triangle (a, b, c) at position k of its strip:
// (c - b) x (a - b) for even k, reversed for odd k, unit length, or zero
// for a degenerate triangle.
void miTriangleNormal(const float a[3], const float b[3], const float c[3], bool odd, float n[3]);

} // namespace pexdd
