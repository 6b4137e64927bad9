// The polyline pipeline and its two list stages.
#pragma once

#include <cstddef>

#include "pex/device/ddrender.h"

namespace pexdd {

// mode 0: against the model-clip half-spaces; other modes: the clipping
// cube.  Homogeneous points only.  0, 1 (not homogeneous, out none) or
// BadAlloc.  A vertex with a NaN value is outside the plane.
int miClipPolyLines(ddContext* context, ddPointList* in, ddPointList** out, CARD16 mode);
// Whether every vertex of a homogeneous list is inside every plane of the
// clipping cube as the clippers take them; false may also mean "not sure"
// (a value at infinity).
bool miInsideCube(const ddPointList* in);
// Depth cueing of a clipping-coordinate list: RGB float colours out.  0 or
// BadAlloc.
int miDepthCuePLine(ddRenderer* renderer, ddPointList* in, ddPointList** out);
// Depth cueing with base as the colour of vertices that have none.
int miDepthCueList(ddRenderer* renderer, ddPointList* in, ddPointList** out, const float base[3]);
// A colour's RGB values, an indexed one through the renderer's colour
// table; rgb is left as it is for what has none.
void miRgbOfColour(ddRenderer* renderer, const ddColourSpecifier& colour, float rgb[3]);
// Polyline, Polyline2D and PolylineSet.
int miPolyLines(ddRenderer* renderer, ddElement* element);

// A run: consecutive Polyline, Polyline2D and PolylineSet elements of one
// point type with nothing between them go down the pipeline as one list,
// which draws what each alone would have.  The loops that execute elements
// end the run before anything else and before they return.
//
// Whether an element of the type joins the renderer's run (drawing, the
// polyline handler in the table, no model clipping).
bool miJoinsPolylineRun(const ddRenderer* renderer, INT16 type);
// A Polyline or Polyline2D command of size bytes added straight from its
// bytes: 0 or BadAlloc (nothing added).
int miAddCommandToPolylineRun(ddRenderer* renderer, INT16 type, const CARD8* oc, std::size_t size);
// The Polyline or Polyline2D commands of the type that follow one that
// joined the run, from commands (bytes of them, at most most), added as
// miAddCommandToPolylineRun adds them: nothing between them changes what
// joining rests on.  How many were added and *used their bytes; it stops
// at a command of another type, one that does not fit, or one it cannot
// add, which is left to the caller.
CARD32 miAddPolylineCommands(ddRenderer* renderer, INT16 type, const CARD8* commands,
                             std::size_t bytes, CARD32 most, std::size_t* used);
// A parsed element added; drawn alone when the run cannot hold it.  0 or
// the pipeline's error.
int miAddElementToPolylineRun(ddRenderer* renderer, ddElement* element);
// Stored elements of from's type, from and those after it up to end (at
// most most), added as miAddElementToPolylineRun adds them, while the run
// (not empty) has room for them as they are: how many; *last the last one
// added.  It stops at the first it cannot add that way, left to the caller.
CARD32 miAddPolylineElements(ddRenderer* renderer, ddElement* from, const ddElement* end,
                             CARD32 most, ddElement** last);
// Draws and empties the run: 0 or the pipeline's error.
int miEndPolylineRun(ddRenderer* renderer);

} // namespace pexdd
