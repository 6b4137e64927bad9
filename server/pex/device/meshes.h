// QuadrilateralMesh and SOFAS, rebuilt piece by piece as TriangleStrip and
// FillAreaSet commands in a temporary command record and the context's
// scratch lists, and run through the rendering execute table.  The same
// pieces serve other primitives that draw facets (surfaces).
#pragma once

#include "pex/device/ddrender.h"

namespace pexdd {

// QuadrilateralMesh (type 96): row r - 1 and row r interleaved as one
// strip per row, each quadrilateral's facet twice.  0, BadAlloc or the
// first non-zero result of a row; rows drawn stay drawn.
int miQuadMesh(ddRenderer* renderer, ddElement* element);
// SOFAS (type 97): each set as a FillAreaSet of copies of the shared
// vertices it indexes (an index beyond them is skipped), with its facet
// and, with edge data, one edge flag per vertex use.
int miSOFAS(ddRenderer* renderer, ddElement* element);

// Temporary commands: an element header and the stored form behind it,
// as the handlers expect; none when the allocation fails.  Free with
// miFreeTempCommand (none is accepted).
ddElement* miNewTempTriStrip();
ddElement* miNewTempFillAreaSet(CARD16 shape, CARD8 contourHint);
void miFreeTempCommand(ddElement* command);

// Copies the list headers into the command and runs it through
// InitExecuteOCTable; facets may be none.
int miRunTempTriStrip(ddRenderer* renderer, ddElement* command, const ddPointList* points,
                      ddFacetList* facets);
int miRunTempFillAreaSet(ddRenderer* renderer, ddElement* command, const ddPointList* points,
                         ddFacetList* facets);

// The next vertex header of the ring with numLists sublists, sublist i
// holding room for counts[i] vertices of pointType (numPoints set to
// counts[i]); flags is the list's second word.  0 or BadAlloc.
int miScratchSublists(ddContext* context, CARD16 pointType, CARD16 flags, const CARD32* counts,
                      CARD32 numLists, ddPointList** out);
// The next facet header with room for count facets of the type (numFacets
// set).  0 or BadAlloc.
int miScratchFacetList(ddContext* context, CARD32 facetType, CARD32 count, ddFacetList** out);

} // namespace pexdd
