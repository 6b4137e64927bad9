// Moving vertex lists and facet normals from one coordinate space to the
// next by the context's matrices, into storage the caller gives (the
// context's scratch headers).
//
// Device coordinates are signed 16-bit: a value that is NaN (as 0 / 0
// after the division by w' = 0) becomes 0, and every other value beyond
// the range, infinities included, is clamped to -32768 or 32767.  The
// vertex is kept, so sublists keep their counts.
#pragma once

#include "pex/device/ocforms.h"

namespace pexdd {

// Into out: in by m (and its normals by n, or none), as outType.  Success;
// 1 for a pair of point types no loop serves (out untouched); BadAlloc with
// out holding the sublists done so far.
int TransformList(const ddPointList* in, ddPointList* out, const float m[4][4], const float (*n)[4],
                  CARD16 outType);
// Whether a loop serves the pair (outType as TransformOutputType gives it).
bool TransformSupported(CARD16 inType, CARD16 outType);
// The output type TransformList writes for the request: without normals
// when there is no normal matrix.
CARD16 TransformOutputType(CARD16 outType, bool haveNormalMatrix);

// Into out: the facets with their normals by n.  Success or BadAlloc; 1 for
// a facet type without normals, which needs no work: callers use the input.
int TransformFacets(const ddFacetList* in, ddFacetList* out, const float n[4][4]);
inline bool FacetsHaveNormals(CARD32 facetType) {
    return facetType >= DD_FACET_NORM && facetType <= DD_FACET_CIE_NORM;
}

// A device coordinate from a float: truncated, or rounded half away from
// zero; NaN and values out of range as above.
INT16 DeviceCoord(float v, bool round);

// Plain 2D or 3D vertices (count of them, packed floats) by mc into
// homogeneous cc and on by dc into device points, as TransformList would
// give them: whether all of them lie inside the clipping cube.
bool TransformInsideToDevice(const CARD8* in, bool twoD, CARD32 count, const float mc[4][4],
                             const float dc[4][4], float (*cc)[4], INT16 (*device)[2]);
// The same for segments: Polyline (or Polyline2D) commands of two
// vertices each, one after another from first, without the copy out of
// them.
bool TransformSegmentsInsideToDevice(const CARD8* first, bool twoD, CARD32 segments,
                                     const float mc[4][4], const float dc[4][4],
                                     INT16 (*device)[2]);

} // namespace pexdd
