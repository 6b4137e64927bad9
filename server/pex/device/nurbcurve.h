// NURBS curves: each non-empty knot span inside the curve's parameter
// range becomes one polyline, stepped by forward differences on the span's
// power form; the polylines are drawn as polyline sets, a batch at a time.
#pragma once

#include "pex/device/ddcontext.h"
#include "pex/device/nurbs.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// The curve's tessellation into a scratch list of its point type (one
// sublist per span; the control polygon for orders 1 and above 10), by the
// context's curve approximation measured through m, as far as allowance
// points beyond the spans' ends go (then every span gets fewer steps).  *out is none, with
// status 0, for a curve whose counts do not agree or that has no knots or
// no control points.  0 or BadAlloc.
int tessellate_curve(ddContext* context, const ddNurbCurveOC* curve, ddPointList** out,
                     const float m[4][4], std::uint64_t allowance = kNurbNoDrawablePixels);

} // namespace pexdd
