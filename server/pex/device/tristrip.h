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
// A TriangleStrip command of size bytes drawn straight from its bytes, when
// it is short and plain (no facet or vertex data, lighting, edges, depth
// cueing or model clipping) and lies inside the cube: what miTriangleStrip
// returns, or 1 with nothing drawn when it needs the whole pipeline.
int miTriangleStripCommand(ddRenderer* renderer, const CARD8* oc, std::size_t size);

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
